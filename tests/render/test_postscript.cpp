// PostScript and EPS pictures: the writer's header, page fit, number format, line packing and
// raster image, and the conversion of hand-made GL feedback buffers (markers, texts, vertex
// colours, depth order).  Ghostscript renders the files, and the pixels are checked where the
// drawing must land.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "render/qov_image.h"
#include "render/qov_postscript.h"
#include "tests/common/count_of.h"
#include "tests/common/dir_names.h"
#include "tests/common/message_capture.h"
#include "tests/render/picture_files.h"
#include "tests/render/ps_text.h"
#include "tests/runtime/child_run.h"

namespace {

// Besides being a test colour, this is the default background of feedback::print. body_of relies
// on it, since a longer background colour breaks the rectangle's line.
const double kBlack[3] = {0, 0, 0};

// A newline at the end gives no extra empty element: "a\nb\n" becomes {"a", "b"}. So lines.back()
// is the last line of text, which the trailer checks count back from.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Measured without the newline; 0 for an empty text. The tests hold the writer to 80 with it.
size_t longest_line(const std::string &text)
{
  size_t n = 0;
  for (const std::string &line : lines_of(text)) n = std::max(n, line.size());
  return n;
}

// Compares whole lines, so it also checks where the writer broke them. body_of is the opposite: it
// makes the line breaks vanish.
bool has_line(const std::string &text, const std::string &line)
{
  for (const std::string &l : lines_of(text))
    if (l == line) return true;
  return false;
}

// The drawing after the header (what follows the background rectangle, up to the trailer) as its
// items, one blank between them.
std::string body_of(const std::string &text)
{
  // The rectangle must end on one line for this to be found. With a black or white background it
  // does; with 0.125 0.5 0.75 the break falls before "closepath", and body_of would give "(no
  // body)".
  const std::string rect = "X0 Y0 L closepath fill";
  size_t at = text.find(rect);
  // The last "grestore" is taken, because the trailer ends with one and an earlier one in the
  // drawing must not cut the body short.
  size_t end = text.rfind("grestore");
  // Differs from "" on purpose: an empty body is a valid result (character 0 draws nothing), while
  // a file that was not written must fail the comparison.
  if (at == std::string::npos || end == std::string::npos || end < at) return "(no body)";
  std::istringstream in(text.substr(at + rect.size(), end - at - rect.size()));
  std::string items;
  for (std::string w; in >> w;) items += (items.empty() ? "" : " ") + w;
  return items;
}

// Renders a file with Ghostscript at 72 dpi (one pixel a unit); EPS cropped to its bounding box.
// Empty `log` and a decoded picture, or what Ghostscript said.
struct rendering {
  int status = -1;
  std::string log;
  decoded picture;
};

bool have_ghostscript() { return access("/usr/bin/gs", X_OK) == 0; }

// The output names are fixed, so a second call in the same directory writes over gs.png and
// gs.log. The rendering returned earlier keeps its own decoded picture and text.
rendering ghostscript(const temp_dir &dir, const std::string &file, bool eps)
{
  rendering r;
  program_run run;
  // -dNOPAUSE and -dBATCH stop Ghostscript from waiting for a key after a page or for input at the
  // end, which would hang the test. -q keeps its start-up text out of the log.
  run.args = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72"};
  if (eps) run.args.push_back("-dEPSCrop");
  run.args.push_back("-sOutputFile=" + (dir / "gs.png"));
  run.args.push_back(file);
  run.stdout_path = dir / "gs.log";
  r.status = run_program(run);
  r.log = read_file_text(dir / "gs.log");
  r.picture = read_png(dir / "gs.png");
  return r;
}

// A picture written by `draw` between open and close; its text.
template <class F>
std::string written(const temp_dir &dir, const char *name, int eps, const double bg[3], int w, int h, F draw)
{
  // When the open fails nothing is drawn or closed, and the empty text makes body_of return "(no
  // body)".
  if (!qov_ps_open((dir / name).c_str(), eps, bg, w, h)) return "";
  draw();
  // Closed before the file is read back, so that the trailer is in the text.
  qov_ps_close();
  return read_file_text(dir / name);
}

// ---- Hand-made feedback buffers ----

struct vertex {
  // The colour defaults to black so that GL_3D buffers, which hold no colours, can be written with
  // positions alone.
  float x, y, z;
  float r = 0, g = 0, b = 0;
};

// Builds by hand the float stream that OpenGL would put in a feedback buffer: a token, then its
// values. `type` decides how many floats a vertex takes, 3 for GL_3D and 7 for GL_3D_COLOR. Set it
// before the first vertex, because put() uses it while appending and print() passes it on for the
// whole buffer.
struct feedback {
  int type = GL_3D_COLOR;
  std::vector<float> v;

  // The code and each value travel as separate pass-through tokens, as separate glPassThrough
  // calls would leave them. A line width of 2 takes four floats: token, code, token, 2.
  void pass(float code, std::initializer_list<float> values)
  {
    v.push_back(GL_PASS_THROUGH_TOKEN);
    v.push_back(code);
    for (float x : values) {
      v.push_back(GL_PASS_THROUGH_TOKEN);
      v.push_back(x);
    }
  }
  // The text marker: n = len / 4 + 1 words of raw bytes, zero-padded.
  void text(const std::string &s)
  {
    // The extra word leaves room for at least one zero byte after the text: "" and "abc" take 1
    // word, "abcd" takes 2, the second all zeros.
    int n = (int)s.size() / 4 + 1;
    std::vector<unsigned char> bytes((size_t)n * 4, 0);
    memcpy(bytes.data(), s.data(), s.size());
    v.push_back(GL_PASS_THROUGH_TOKEN);
    v.push_back(QOV_PASS_STRING);
    v.push_back(GL_PASS_THROUGH_TOKEN);
    v.push_back((float)n);
    for (int k = 0; k < n; k++) {
      // The four bytes are copied as a bit pattern, not converted to a number, unlike the count n
      // above, which is passed as a float value.
      float word;
      memcpy(&word, &bytes[4 * k], 4);
      v.push_back(GL_PASS_THROUGH_TOKEN);
      v.push_back(word);
    }
  }
  void put(const vertex &p)
  {
    v.insert(v.end(), {p.x, p.y, p.z});
    // The 1.0 is alpha, the fourth colour component in a GL_3D_COLOR vertex. Leaving it out would
    // shift all that follows by one float.
    if (type == GL_3D_COLOR) v.insert(v.end(), {p.r, p.g, p.b, 1.0f});
  }
  void point(const vertex &p) { token(GL_POINT_TOKEN, {p}); }
  void bitmap(const vertex &p) { token(GL_BITMAP_TOKEN, {p}); }
  void line(const vertex &a, const vertex &b) { token(GL_LINE_TOKEN, {a, b}); }
  // A polygon is the one primitive here that stores its vertex count, as a float after the token.
  // Points, bitmaps and lines have a fixed count, so token() writes none.
  void polygon(std::initializer_list<vertex> ps)
  {
    v.push_back(GL_POLYGON_TOKEN);
    v.push_back((float)ps.size());
    for (const vertex &p : ps) put(p);
  }
  void token(float code, std::initializer_list<vertex> ps)
  {
    v.push_back(code);
    for (const vertex &p : ps) put(p);
  }
  // Returns what qov_print returns: the tests expect 1 when a picture was written and 0 when there
  // was nothing to draw.
  int print(const std::string &file, int eps = 1, int w = 100, int h = 80, const double *bg = kBlack) const
  {
    return qov_print(file.c_str(), eps, bg, w, h, type, (int)v.size(), v.data());
  }
};

}  // namespace

// ---- Writer ----

TEST(PostScript, EpsHeaderBoundingBoxAndTrailer)
{
  temp_dir dir;
  std::string eps = written(dir, "a.eps", 1, kBlack, 732, 532, [] {});
  std::vector<std::string> lines = lines_of(eps);
  // Guards the indexing from both ends of `lines` below.
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "%!PS-Adobe-2.0 EPSF-1.2");
  EXPECT_TRUE(has_line(eps, "%%Creator: Qov 4.5"));
  EXPECT_TRUE(has_line(eps, "%%Title: " + (dir / "a.eps")));
  EXPECT_TRUE(has_line(eps, "%%BoundingBox: 0 0 732 532"));
  EXPECT_TRUE(has_line(eps, "/X1 732 def"));
  EXPECT_TRUE(has_line(eps, "/Y1 532 def"));
  // An EPS picture is placed on a page by the document that includes it, so it must not eject the
  // page itself. The plain PostScript file below does have showpage.
  EXPECT_EQ(eps.find("showpage"), std::string::npos);
  EXPECT_EQ(eps.find("clippath"), std::string::npos);
  EXPECT_EQ(lines.back(), "%%EOF");
  EXPECT_EQ(lines[lines.size() - 3], "grestore");
  EXPECT_EQ(lines[lines.size() - 2], "end");
  EXPECT_LE(longest_line(eps), 80u);

  std::string ps = written(dir, "a.ps", 0, kBlack, 640, 480, [] {});
  EXPECT_EQ(lines_of(ps)[0], "%!PS-Adobe-2.0");
  // The page fit works with one unit more than the picture, 640 + 1 and 480 + 1, while the
  // bounding box keeps 640 and 480.
  EXPECT_TRUE(has_line(ps, "/UW 641 def"));
  EXPECT_TRUE(has_line(ps, "/UH 481 def"));
  EXPECT_TRUE(has_line(ps, "   90 rotate"));
  EXPECT_TRUE(has_line(ps, "showpage"));
  EXPECT_TRUE(has_line(ps, "%%BoundingBox: 0 0 640 480"));
}

TEST(PostScript, BackgroundLinePackingAndNumberFormat)
{
  temp_dir dir;
  std::string black = written(dir, "k.eps", 1, kBlack, 10, 10, [] {});
  const std::string rect = "1 LW BLK newpath X0 Y0 M X0 Y1 L X1 Y1 L X1 Y0 L X0 Y0 L closepath fill";
  // Pins the length that the line packing is judged by: 71 characters fit within 80, so the black
  // rectangle stays on one line.
  EXPECT_EQ(rect.size(), 71u);
  EXPECT_TRUE(has_line(black, rect));

  const double bg[3] = {0.125, 0.5, 0.75};
  std::string grey = written(dir, "g.eps", 1, bg, 10, 10, [] {});
  // The three numbers make the prefix 15 characters longer than "BLK" does. Up to "X0 Y0 L" the
  // line has 71 characters, and " closepath" would make it 81, so the break comes there.
  EXPECT_TRUE(has_line(grey, "1 LW 0.125 0.5 0.75 RGB newpath X0 Y0 M X0 Y1 L X1 Y1 L X1 Y0 L X0 Y0 L"));
  EXPECT_TRUE(has_line(grey, "closepath fill"));
  const double white[3] = {1, 1, 1};
  EXPECT_TRUE(has_line(written(dir, "w.eps", 1, white, 10, 10, [] {}),
                       "1 LW WHT newpath X0 Y0 M X0 Y1 L X1 Y1 L X1 Y0 L X0 Y0 L closepath fill"));

  // Numbers are rounded to three decimals and lose their trailing zeros: 1234.5678 gives 1234.568
  // and 3.0 gives 3. A small negative value rounds to zero but keeps its sign, hence "-0".
  struct Case {
    double value;
    const char *text;
  } cases[] = {{12.5, "12.5"}, {3.0, "3"},     {0.25, "0.25"},      {-0.0001, "-0"},
               {100, "100"},   {0, "0"},       {1234.5678, "1234.568"}, {-7.1, "-7.1"}};
  for (const Case &c : cases) {
    // The rectangle's own "1 LW" lies before the part that body_of returns, so the body holds just
    // the width under test.
    std::string body = body_of(written(dir, "n.eps", 1, kBlack, 10, 10, [&] { qov_ps_linewidth(c.value); }));
    EXPECT_EQ(body, std::string(c.text) + " LW") << c.value;
  }
}

TEST(PostScript, ColoursAreWrittenOnlyWhenTheyChange)
{
  temp_dir dir;
  // near_a is 0.00005 away from a in red, below the limit; b is 0.001 away in green, above it, and
  // has to be written.
  const double a[3] = {0.2, 0.4, 0.6}, near_a[3] = {0.20005, 0.4, 0.6}, b[3] = {0.2, 0.401, 0.6};
  std::string body = body_of(written(dir, "c.eps", 1, kBlack, 10, 10, [&] {
    qov_ps_colour(a);
    qov_ps_colour(a);
    qov_ps_colour(near_a);  // within 1e-4: the same colour
    qov_ps_colour(b);
    // Black was the background's colour too, but other colours have been set since, so it must be
    // written again.
    qov_ps_colour(kBlack);
  }));
  EXPECT_EQ(body, "0.2 0.4 0.6 RGB 0.2 0.401 0.6 RGB BLK");
}

TEST(PostScript, DrawingOperatorsAndEscapedCharacters)
{
  temp_dir dir;
  // The depth of r is not zero, to show that the third coordinate stays out of the text: the
  // corner comes out as "5 6 L".
  const double p[3] = {1, 2, 0}, q[3] = {3.5, 4, 0}, r[3] = {5, 6, 0.5};
  const double quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // std::function lets lambdas of different types share one array. They capture the points by
  // reference, so the points must outlive the loop below.
  struct Case {
    std::function<void()> draw;
    const char *text;
  } cases[] = {
      {[&] { qov_ps_point(p); }, "NC 1 2 EC"},
      {[&] { qov_ps_line(p, q); }, "NL 1 2 M 3.5 4 L EL"},
      {[&] { qov_ps_newline(p, q); }, "NL 1 2 M 3.5 4 L EL"},
      {[&] { qov_ps_poly3(p, q, r); }, "NT 1 2 M 3.5 4 L 5 6 L ET"},
      {[&] { qov_ps_polyn(4, quad); }, "NP 0 0 M 1 0 L 1 1 L 0 1 L EP"},
      {[&] { qov_ps_pointsize(2); }, "2 FR"},
      {[&] { qov_ps_char(p, 'a'); }, "1 2 M (a) S"},
      {[&] { qov_ps_char(p, '('); }, "1 2 M (\\() S"},
      {[&] { qov_ps_char(p, ')'); }, "1 2 M (\\)) S"},
      {[&] { qov_ps_char(p, '\\'); }, "1 2 M (\\\\) S"},
      {[&] { qov_ps_char(p, '\n'); }, "1 2 M (\\012) S"},
      {[&] { qov_ps_char(p, 0); }, ""},
  };
  for (const Case &c : cases) {
    // A new file for each case, so no colour, width or size state carries over from the one
    // before.
    std::string body = body_of(written(dir, "d.eps", 1, kBlack, 10, 10, c.draw));
    EXPECT_EQ(body, c.text);
  }
}

TEST(PostScript, RasterImageHexBlockIsThePixelsBottomRowFirst)
{
  temp_dir dir;
  // Left half yellow, right half teal in the bottom rows; magenta above.
  qov_image image = qov_image_alloc(30, 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 30; x++) {
      // Three bytes a pixel and no padding between rows: pixel (15, 2) starts at byte 3 * (2 * 30
      // + 15) = 225.
      unsigned char *p = image.pixels + 3 * (y * 30 + x);
      unsigned char c[3] = {255, 255, 0};
      if (y < 10 && x >= 15) c[0] = 0, c[1] = 128, c[2] = 128;
      if (y >= 10) c[0] = 255, c[1] = 0, c[2] = 255;
      memcpy(p, c, 3);
    }
  std::string eps = written(dir, "r.eps", 1, kBlack, 30, 20, [&] { qov_ps_image(image, 0, 0); });
  std::vector<std::string> lines = lines_of(eps);
  auto start = std::find_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("readhexstring") != std::string::npos; });
  ASSERT_NE(start, lines.end());
  // The matrix maps the unit square to 30 by 20 samples with a positive y scale, which is why the
  // first row of data is the bottom one.
  EXPECT_EQ(*start, "30 20 8 [ 30 0 0 20 0 0 ] {currentfile row readhexstring pop} false 3 colorimage");
  std::string hex;
  // The hex digits run from the line after the operator to the next "grestore". They are joined
  // because a pixel may be split over two lines.
  for (auto it = start + 1; it != lines.end() && *it != "grestore"; ++it) {
    EXPECT_LE(it->size(), 80u);
    hex += *it;
  }
  // 600 pixels of 3 bytes at 2 digits each make 3600. Asserted first, since the loop below cuts
  // digit pairs up to that length.
  ASSERT_EQ(hex.size(), 30u * 20 * 3 * 2);
  for (size_t i = 0; i < 30 * 20 * 3; i++)
    ASSERT_EQ(std::stoi(hex.substr(2 * i, 2), nullptr, 16), image.pixels[i]) << "byte " << i;
  EXPECT_LE(longest_line(eps), 80u);

  // The text has been checked by now; just the rendering needs Ghostscript.
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  rendering r = ghostscript(dir, dir / "r.eps", true);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("Error"), std::string::npos) << r.log;
  ASSERT_EQ(r.picture.width, 30);
  ASSERT_EQ(r.picture.height, 20);
  struct Probe {
    int x, y;  // in the picture's units, y up
  } probes[] = {{3, 3}, {25, 3}, {3, 16}, {25, 16}};
  for (const Probe &p : probes) {
    const unsigned char *want = image.pixels + 3 * (p.y * 30 + p.x);
    // The decoded picture counts rows from the top and the image from the bottom, so y = 3 is read
    // from row 16.
    const unsigned char *got = r.picture.at(p.x, 19 - p.y);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], want[c], 2) << p.x << "," << p.y;
  }
  qov_image_free(&image);
}

TEST(PostScript, OpenFailureIsReportedAndNoFileMade)
{
  temp_dir dir;
  MessageCapture messages;
  // The directory does not exist, so the open fails whatever rights the test runs with, and the
  // system's reason is predictable.
  EXPECT_EQ(qov_ps_open("/nonexistent/d/a.eps", 1, kBlack, 10, 10), 0);
  EXPECT_EQ(messages.str(), "*Error* Failed to open Postscript file: /nonexistent/d/a.eps.\n** [No such file or directory]\n");
  EXPECT_EQ(qov_ps_close(), 0);  // nothing open
}

// ---- Feedback conversion ----

TEST(Feedback, BuffersWithoutPrimitivesOrOfOtherTypesWriteNoFile)
{
  temp_dir dir;
  // Holds each kind of item that draws nothing: markers, a text without bitmaps, and the two pixel
  // tokens, which carry a vertex all the same.
  feedback only_markers;
  only_markers.pass(QOV_PASS_LINE_WIDTH, {2});
  only_markers.pass(QOV_PASS_COLOUR, {1, 0, 0});
  only_markers.text("abc");
  only_markers.token(GL_DRAW_PIXEL_TOKEN, {{1, 1, 0}});
  only_markers.token(GL_COPY_PIXEL_TOKEN, {{1, 1, 0}});
  MessageCapture messages;
  EXPECT_EQ(only_markers.print(dir / "m.eps"), 0);
  EXPECT_EQ(messages.str(), "*Warning* Nothing to print.\n");
  EXPECT_EQ(qov_print((dir / "n.eps").c_str(), 1, kBlack, 10, 10, GL_3D_COLOR, 0, nullptr), 0);

  feedback point;
  point.point({1, 1, 0.5});
  // Drops the warnings gathered so far, so the comparison below sees those of the GL_2D call
  // alone.
  captured.clear();
  EXPECT_EQ(qov_print((dir / "t.eps").c_str(), 1, kBlack, 10, 10, GL_2D, (int)point.v.size(), point.v.data()), 0);
  EXPECT_EQ(messages.str(), "*Warning* Requested feedback mode not supported in qov_print\n");
  // Checked last, so it covers all three refused prints: none may leave even an empty file.
  EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(Feedback, DepthOrderDrawsTheFarthestFirst)
{
  temp_dir dir;
  feedback f;
  // GL_3D vertices have no colours, so no RGB items get between the operators searched for below.
  f.type = GL_3D;
  f.polygon({{10, 10, 0.5}, {50, 10, 0.5}, {30, 40, 0.5}});  // key 0.5
  f.line({10, 10, 0.5}, {50, 40, 0.6});                       // key 0.99 x 0.5: nearer than the triangle
  f.polygon({{1, 1, 0.9}, {2, 1, 0.2}, {2, 2, 0.5}});         // key 0.2
  f.point({5, 5, 0.3});                                       // behind that triangle
  f.point({6, 6, 0.1});                                       // in front of it
  ASSERT_EQ(f.print(dir / "d.eps"), 1);
  std::string body = body_of(read_file_text(dir / "d.eps"));
  // The order expected from falling keys. A primitive's key is its smallest depth, so the triangle
  // with 0.9, 0.2 and 0.5 counts as 0.2. The line's 0.99 x 0.5 = 0.495 puts it just after the
  // triangle it shares a depth with.
  std::vector<size_t> at = {body.find("NT 10 10 M"), body.find("NL 10 10 M"), body.find("NC 5 5 EC"),
                            body.find("NT 1 1 M"), body.find("NC 6 6 EC")};
  // Needed before the order check: npos is the largest size_t, so a missing last item would still
  // look sorted.
  for (size_t k = 0; k < at.size(); k++) ASSERT_NE(at[k], std::string::npos) << k << "\n" << body;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << body;
  // No markers: the first primitive sets point size and line width 1 once.
  EXPECT_EQ(count_of(body, "1 FR"), 1);
  EXPECT_EQ(count_of(body, "1 LW"), 1);
}

TEST(Feedback, MarkersGiveWidthsSizesAndColours)
{
  temp_dir dir;
  feedback f;
  // The depths below fall from 0.9 to 0.6, so sorting keeps the order of emission and the markers
  // can be followed in the output.
  f.type = GL_3D;
  f.line({0, 0, 0.9}, {10, 0, 0.9});  // before any marker: takes the first width and size announced
  f.pass(QOV_PASS_LINE_WIDTH, {3});
  f.pass(QOV_PASS_POINT_SIZE, {4});
  f.pass(QOV_PASS_COLOUR, {0.2f, 0.4f, 0.6f});
  f.point({1, 1, 0.8});
  f.pass(QOV_PASS_COLOUR, {0.2f, 0.4f, 0.6f});  // the same values again
  f.point({2, 2, 0.7});
  f.pass(QOV_PASS_LINE_WIDTH, {1.5f});
  f.line({0, 5, 0.6}, {10, 5, 0.6});
  f.pass(4096, {});  // no marker code
  MessageCapture messages;
  ASSERT_EQ(f.print(dir / "m.eps"), 1);
  std::string body = body_of(read_file_text(dir / "m.eps"));
  // The size and width come before the first line although their markers were passed after it. The
  // repeated colour adds nothing between the two points, and 1.5 LW appears just before the line
  // it belongs to.
  EXPECT_EQ(body,
            "4 FR 3 LW NL 0 0 M 10 0 L EL 0.2 0.4 0.6 RGB NC 1 1 EC NC 2 2 EC 1.5 LW NL 0 5 M 10 5 L EL");
  // The message shows the bits of the float, not its value: 4096 is 2 to the 12th, stored as
  // 0x45800000.
  EXPECT_NE(messages.str().find("*Warning* Print token.f 0X45800000 not recognised. **\n"), std::string::npos)
      << messages.str();
}

TEST(Feedback, VertexColoursAreAveragedAndFollowTheMarkerColour)
{
  temp_dir dir;
  feedback f;
  f.pass(QOV_PASS_COLOUR, {255, 128, 0});  // a packed-colour call passes bytes
  // Each component is averaged over the four corners: red (1 + 0 + 0 + 1) / 4 = 0.5, and likewise
  // green and blue. The polygon gets one flat colour.
  f.polygon({{0, 0, 0.5, 1, 0, 0}, {8, 0, 0.5, 0, 1, 0}, {8, 8, 0.5, 0, 0, 1}, {0, 8, 0.5, 1, 1, 1}});
  f.line({0, 0, 0.2, 1, 0, 0}, {5, 5, 0.2, 0, 0, 1});
  f.point({3, 3, 0.1, 0, 1, 0});
  ASSERT_EQ(f.print(dir / "v.eps"), 1);
  std::string body = body_of(read_file_text(dir / "v.eps"));
  // The marker's colour is written as passed, then replaced by the vertex colour before anything
  // is drawn with it.
  EXPECT_EQ(body,
            "1 FR 1 LW 255 128 0 RGB 0.5 0.5 0.5 RGB NP 0 0 M 8 0 L 8 8 L 0 8 L EP 0.5 0 0.5 RGB NL 0 0 M 5 5 L EL "
            "0 1 0 RGB NC 3 3 EC");
  // Colours are four doubles apart. The alphas 0.3 and 0.9 must not leak into the mean: red is (1
  // + 0) / 2, blue (0 + 1) / 2.
  double colours[8] = {1, 0, 0, 0.3, 0, 0, 1, 0.9}, mean[3];
  rgb_average(2, colours, mean);
  EXPECT_EQ(mean[0], 0.5);
  EXPECT_EQ(mean[1], 0);
  EXPECT_EQ(mean[2], 0.5);
  float values[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  double out[2];
  // get_span copies from the cursor and moves it on: starting at 1 it takes 2.5 and 3.5 and stops
  // at 3. A count of 0 leaves the cursor where it is.
  int cursor = 1;
  get_span(2, values, &cursor, out);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(out[0], 2.5);
  EXPECT_EQ(out[1], 3.5);
  get_span(0, values, &cursor, out);
  EXPECT_EQ(cursor, 3);
}

TEST(Feedback, TextsComeBackOneCharacterPerBitmap)
{
  temp_dir dir;
  // The last text is longer than what is kept: 100 of its 120 characters are drawn, and the
  // bitmaps after those add none.
  struct Case {
    std::string text;
    int bitmaps;
    std::string shown;  // the characters drawn, in order of x
  } cases[] = {
      {"", 1, ""},
      {"abcd", 5, "abcd"},  // the fifth bitmap meets the zero word
      {"Esc=(x)\\", 8, "Esc=(x)\\"},
      {std::string(120, 'q'), 120, std::string(100, 'q')},
  };
  for (const Case &c : cases) {
    feedback f;
    f.text(c.text);
    // Placed 7 units apart, so the x position tells which character of the text a bitmap stands
    // for.
    for (int k = 0; k < c.bitmaps; k++) f.bitmap({(float)(10 + 7 * k), 20, 0.4f});  // equal depths
    ASSERT_EQ(f.print(dir / "t.eps", 1, 1000, 40), 1);
    std::string body = body_of(read_file_text(dir / "t.eps"));
    // Each drawn character: "x y M (c) S"; equal depths come out last emitted first.
    std::vector<std::pair<double, std::string>> chars;
    // Splitting at blanks works because none of these texts contains one; a drawn blank "( )"
    // would fall into two words.
    std::istringstream in(body);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    for (size_t i = 0; i + 4 < words.size(); i++)
      if (words[i + 2] == "M" && words[i + 4] == "S") {
        // Removes the parentheses, then the escape: "(\()" becomes "\(" and then "(". An escaped
        // backslash ends as a single one in the same way.
        std::string s = words[i + 3].substr(1, words[i + 3].size() - 2);
        if (s.size() == 2 && s[0] == '\\') s = s.substr(1);
        chars.push_back({std::stod(words[i]), s});
      }
    if (chars.size() > 1) {
      EXPECT_GT(chars.front().first, chars.back().first) << "reverse order at equal depth";
    }
    // Sorting by x undoes the drawing order and gives back the text as it reads.
    std::sort(chars.begin(), chars.end());
    std::string shown;
    for (const auto &ch : chars) shown += ch.second;
    EXPECT_EQ(shown, c.shown) << body;
  }
  feedback early;  // a bitmap before any text marker draws nothing
  early.bitmap({1, 1, 0.5});
  // Still returns 1: the bitmap counts as a primitive, so the file is written, with no character
  // in it.
  ASSERT_EQ(early.print(dir / "e.eps"), 1);
  EXPECT_EQ(count_of(read_file_text(dir / "e.eps"), ") S"), 0);
}

// A font may draw no bitmap for some characters (blanks): the characters its bitmaps did not take
// are shown after the text's last bitmap, so the picture keeps every character of each text.
TEST(Feedback, TextsKeepEveryCharacterWhenTheFontDrawsFewerBitmaps)
{
  temp_dir dir;
  // In the first case 13 bitmaps meet 14 characters, so one is left over for the end; in the
  // second, 13 meet 15. The 90 bitmaps of the last text leave 10 more to add, up to the limit of
  // 100.
  struct Case {
    std::vector<std::string> texts;
    std::vector<int> bitmaps;  // per text
    std::string runs;          // the shown runs ("M" then "(c) S" items), left to right, joined by '|'
  } cases[] = {
      {{"Receptor: 1HPV"}, {13}, "Receptor: 1HPV"},
      {{"Frame Rate: 0/s", "X"}, {13, 1}, "Frame Rate: 0/s|X"},
      {{"ab (c)"}, {1}, "ab (c)"},
      {{"abc", "de"}, {3, 2}, "abc|de"},       // as many bitmaps as characters: nothing added
      {{"abc", "de"}, {0, 2}, "de"},           // a text with no bitmap is not drawn at all
      {{std::string(120, 'q')}, {90}, std::string(100, 'q')},
  };
  for (const Case &c : cases) {
    feedback f;
    for (size_t t = 0; t < c.texts.size(); t++) {
      f.text(c.texts[t]);
      // Each text has its own height, 20 and then 50. The sort and the '|' below tell the texts
      // apart by it.
      for (int k = 0; k < c.bitmaps[t]; k++) f.bitmap({(float)(10 + 7 * k), (float)(20 + 30 * t), 0.4f});
    }
    ASSERT_EQ(f.print(dir / "t.eps", 1, 1000, 200), 1);
    std::vector<ps_run> runs = ps_runs(body_of(read_file_text(dir / "t.eps")));
    std::sort(runs.begin(), runs.end(), [](const ps_run &a, const ps_run &b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::string shown;
    for (size_t k = 0; k < runs.size(); k++) shown += (k && runs[k].y != runs[k - 1].y ? "|" : "") + runs[k].text;
    EXPECT_EQ(shown, c.runs) << c.texts[0];
  }
}

TEST(Feedback, DamagedBuffersAreReadSafely)
{
  temp_dir dir;
  feedback f;
  f.point({1, 1, 0.5});
  f.v.push_back(1234.5f);  // no token
  f.point({2, 2, 0.5});
  // The size up to here covers both points and the stray number, so the cut can be placed relative
  // to the polygon.
  size_t whole = f.v.size();
  f.polygon({{0, 0, 0.1}, {5, 0, 0.1}, {5, 5, 0.1}});
  MessageCapture messages;
  // Cut inside the polygon: the two points are drawn, the polygon is not.
  ASSERT_EQ(qov_print((dir / "c.eps").c_str(), 1, kBlack, 10, 10, GL_3D_COLOR, (int)whole + 5, f.v.data()), 1);
  std::string body = body_of(read_file_text(dir / "c.eps"));
  EXPECT_EQ(count_of(body, "EC"), 2);
  EXPECT_EQ(count_of(body, "NT"), 0);
  // One warning for the stray float, after which reading goes on and finds the second point.
  EXPECT_EQ(count_of(messages.str(), "*Warning* Feedback code.f 0X449A5000 not recognised.\n"), 1) << messages.str();

  feedback g;  // a polygon that claims more vertices than the buffer holds, a text longer than it
  g.point({1, 1, 0.5});
  // Claims a billion vertices with two floats left. The result must still be 1, for the point
  // before it.
  g.v.insert(g.v.end(), {GL_POLYGON_TOKEN, 1e9f, 0, 0});
  ASSERT_EQ(g.print(dir / "g.eps"), 1);
  feedback h;
  h.point({1, 1, 0.5});
  // A text marker that announces a million words and then ends.
  h.v.insert(h.v.end(), {GL_PASS_THROUGH_TOKEN, QOV_PASS_STRING, GL_PASS_THROUGH_TOKEN, 1e6f});
  ASSERT_EQ(h.print(dir / "h.eps"), 1);
}

TEST(Feedback, ConvertedPicturesRenderInGhostscript)
{
  if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  temp_dir dir;
  // A name longer than a line keeps its title comment whole.
  std::string sub = dir / std::string(90, 'd');
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  feedback f;
  f.pass(QOV_PASS_POINT_SIZE, {6});
  f.pass(QOV_PASS_LINE_WIDTH, {8});
  f.polygon({{10, 10, 0.5, 1, 0, 0}, {90, 10, 0.5, 1, 0, 0}, {90, 50, 0.5, 1, 0, 0}, {10, 50, 0.5, 1, 0, 0}});
  f.line({20, 70, 0.5, 0, 1, 0}, {80, 70, 0.5, 0, 1, 0});
  f.point({50, 30, 0.1, 0, 0, 1});  // nearest: on top of the red square
  f.text("(A)\\");
  for (int k = 0; k < 4; k++) f.bitmap({(float)(5 + 10 * k), 85, 0.0f, 1, 1, 1});
  const double bg[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(f.print(sub + "/f.eps", 1, 100, 100, bg), 1);
  std::string eps = read_file_text(sub + "/f.eps");
  EXPECT_TRUE(has_line(eps, "%%Title: " + sub + "/f.eps"));
  for (const std::string &line : lines_of(eps))
    if (line.rfind("%%Title: ", 0) != 0) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  rendering r = ghostscript(dir, sub + "/f.eps", true);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("Error"), std::string::npos) << r.log;
  ASSERT_EQ(r.picture.width, 100);
  ASSERT_EQ(r.picture.height, 100);
  struct Probe {
    int x, y;  // y up
    unsigned char rgb[3];
  } probes[] = {
      {15, 15, {255, 0, 0}},    // the square
      {85, 45, {255, 0, 0}},
      {50, 30, {0, 0, 255}},    // the point, radius 6
      {53, 30, {0, 0, 255}},
      {50, 70, {0, 255, 0}},    // the line, 4 units wide
      {50, 71, {0, 255, 0}},
      {50, 60, {127, 127, 127}},  // background
      {3, 3, {127, 127, 127}},
  };
  for (const Probe &p : probes) {
    // Rows are counted from the top, so y = 15 is row 84. The tolerance of 2 allows for rounding:
    // the background's 0.5 * 255 = 127.5 may become 127 or 128.
    const unsigned char *got = r.picture.at(p.x, 99 - p.y);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], p.rgb[c], 2) << p.x << "," << p.y << " component " << c;
  }
  // The text: something white near the characters' base line, nothing white elsewhere.
  int white = 0;
  // The top 15 rows are y 85 to 99, where the characters stand on their base line. Testing red and
  // blue together rules out the grey background and the coloured shapes.
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 50; x++) white += r.picture.at(x, y)[0] > 200 && r.picture.at(x, y)[2] > 200;
  EXPECT_GT(white, 10);

  // The page of a plain PostScript file, turned to fit: renders, background in the middle.
  ASSERT_EQ(f.print(dir / "f.ps", 0, 640, 480, bg), 1);
  rendering page = ghostscript(dir, dir / "f.ps", false);
  ASSERT_EQ(page.status, 0) << page.log;
  EXPECT_EQ(page.log.find("Error"), std::string::npos) << page.log;
  ASSERT_GT(page.picture.width, 0);
  // A picture wider than tall is turned to fit the page: the red square, 80 wide and 40 tall in
  // the picture, spans twice as many rows as columns on the page.
  int left = page.picture.width, right = -1, top = page.picture.height, bottom = -1;
  for (int y = 0; y < page.picture.height; y++)
    for (int x = 0; x < page.picture.width; x++) {
      const unsigned char *p = page.picture.at(x, y);
      // Keeps nearly pure red pixels alone, so the blue point, the green line and the grey do not
      // widen the box around the square.
      if (p[0] < 250 || p[1] > 5 || p[2] > 5) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  // With no red pixel, right stays -1 and left the page width, and the ratio below would mean
  // nothing.
  ASSERT_GE(right, left);
  EXPECT_NEAR((double)(bottom - top + 1) / (right - left + 1), 2.0, 0.1);
}

TEST(Feedback, CompressedNamesGiveGzipFiles)
{
  temp_dir dir;
  feedback f;
  f.point({1, 1, 0.5});
  ASSERT_EQ(f.print(dir / "s.eps.gz"), 1);
  program_run run;
  run.args = {"gzip", "-t", dir / "s.eps.gz"};
  run.stdout_path = dir / "gzip.log";
  EXPECT_EQ(run_program(run), 0) << read_file_text(dir / "gzip.log");
  // Unpacking replaces s.eps.gz with s.eps, which is read next; the -t test above has to come
  // first.
  run.args = {"gzip", "-d", dir / "s.eps.gz"};
  ASSERT_EQ(run_program(run), 0);
  EXPECT_EQ(read_file_text(dir / "s.eps").rfind("%!PS-Adobe-2.0 EPSF-1.2\n", 0), 0u);
}

TEST(Feedback, VectorPassReportsOverflowAndTooSmallBuffers)
{
  temp_dir dir;
  MessageCapture messages;
  // Static, because the lambda captures nothing and can still reach it. Reset on the next line in
  // case the test runs more than once in a process.
  static int calls;
  calls = 0;
  auto overflow = [](float *, int) {
    calls++;
    // A negative count is how OpenGL reports that the feedback did not fit in the buffer.
    return -1;
  };
  EXPECT_EQ(qov_ps_feedback((dir / "o.eps").c_str(), 1, kBlack, 10, 10, 4000, overflow), 0);
  EXPECT_EQ(messages.str(), "*Error* Sorry, the scene is too complicated to print (16MB max).\n");
  EXPECT_EQ(qov_ps_feedback((dir / "z.eps").c_str(), 1, kBlack, 10, 10, 0, overflow), 0);
  EXPECT_EQ(calls, 1) << "no buffer, no pass";
  EXPECT_TRUE(names_in(dir.path).empty());

  // Static for the same reason as `calls`, and emptied first so that a repeated run does not add a
  // second point.
  static feedback scene;
  scene.v.clear();
  scene.point({3, 4, 0.5, 1, 0, 0});
  // Follows the contract of a pass: it returns the number of floats written, or -1 without writing
  // when they exceed the capacity.
  auto draw = [](float *buffer, int capacity) {
    if ((int)scene.v.size() > capacity) return -1;
    std::copy(scene.v.begin(), scene.v.end(), buffer);
    return (int)scene.v.size();
  };
  EXPECT_EQ(qov_ps_feedback((dir / "p.eps").c_str(), 1, kBlack, 10, 10, 4000, draw), 1);
  EXPECT_NE(read_file_text(dir / "p.eps").find("1 0 0 RGB NC 3 4 EC"), std::string::npos);
}
