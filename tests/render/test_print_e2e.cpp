// Pictures from batch runs of the real program, drawn in the off-screen view (no X server) and
// checked by decoding them: libpng for PNG, ImageMagick for JPEG, Ghostscript for PostScript and
// EPS; the EPS text itself for the key list, the header and the raster block. Also the refusals:
// unwritable paths, a write that fails part-way, view sizes out of range and no OpenGL at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_rgb.h"
#include "tests/render/picture_files.h"
#include "tests/render/ps_text.h"
#include "tests/runtime/child_run.h"

namespace {

const char key_list[] = "ESC=Exit, F=Full-Screen (G=GUI), P=Projection, B=Background.";

int shell(const std::string &command) { return std::system(command.c_str()); }

struct batch {
  temp_dir dir;
  std::string out;
  int status = -1;

  // Runs bin/qov -noexec on the macro in the working directory dir; `prefix` runs before it in
  // the shell (limits, traps).
  void run(const std::string &macro, std::map<std::string, std::string> env = {}, const std::string &prefix = "")
  {
    write_file_text(dir / "m.mac", macro);
    program_run r;
    r.args = {"/bin/sh", "-c", prefix + " exec \"$0\" -noexec -e m.mac", QOV_TEST_BIN};
    r.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
    for (auto &kv : env) r.set_env[kv.first] = kv.second;
    r.unset_env = {"QOV_LOG", "QOV_CACHE"};
    r.cwd = dir.path;
    r.stdout_path = dir / "out.txt";
    status = run_program(r);
    out = read_file_text(dir / "out.txt");
  }
  bool exists(const std::string &name) const { return std::ifstream(dir / name).good(); }
  std::string text(const std::string &name) const { return read_file_text(dir / name); }
  // Renders a PostScript or EPS file with Ghostscript; its messages come back.
  std::string ghostscript(const std::string &name, const std::string &png, bool eps)
  {
    const std::string log = dir / "gs.txt";
    shell("cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m " +
          (eps ? "-dEPSCrop -r72 " : "-r72 ") + "-sOutputFile=" + png + " " + name + " >" + log + " 2>&1");
    return read_file_text(log);
  }
};

bool have_tools(void) { return shell("command -v gs >/dev/null && command -v convert >/dev/null") == 0; }

size_t longest_line(const std::string &text)
{
  size_t longest = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
  return longest;
}

void expect_corners(const decoded &p, const unsigned char rgb[3], const char *what)
{
  const int xs[2] = {0, p.width - 1}, ys[2] = {0, p.height - 1};
  for (int x : xs)
    for (int y : ys)
      for (int k = 0; k < 3; k++) EXPECT_EQ(p.at(x, y)[k], rgb[k]) << what << " corner " << x << "," << y;
}

TEST(PicturesWithoutAWindow, StartScreenInAllFourFormats)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
  batch b;
  b.run("print_png a.png\nprint_jpeg a.jpg\nprint_ps a.ps\ndisplay_score 0\nprint_eps a.eps\n"
        "print_eps s.eps.gz\n");
  ASSERT_EQ(b.status, 0) << b.out;
  // Each picture is logged as it is written, in every format.
  size_t logged = 0;
  for (const char *line : {"\nWriting PNG file: a.png\n", "\nWriting JPEG file: a.jpg\n",
                           "\nWriting Display Postscript file: a.ps\n", "\nWriting EPS file: a.eps\n",
                           "\nWriting EPS file: s.eps.gz\n"}) {
    logged = b.out.find(line, logged);
    ASSERT_NE(logged, std::string::npos) << line << b.out;
  }
  const decoded png = read_png(b.dir / "a.png");
  ASSERT_EQ(png.width, 732);
  ASSERT_EQ(png.height, 532);
  const unsigned char black[3] = {0, 0, 0};
  expect_corners(png, black, "PNG");
  // The key list in white at the bottom left, nothing in the upper half but the centred logo
  // (480 x 320, drawn by tools/make_logo.py).
  int white_low = 0, lit_high = 0;
  for (int y = 0; y < png.height; y++)
    for (int x = 0; x < png.width; x++) {
      const unsigned char *p = png.at(x, y);
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255, lit = p[0] || p[1] || p[2];
      const bool logo = x >= 366 - 240 && x < 366 + 240 && y >= 266 - 160 && y < 266 + 160;
      if (white && y > 480 && x < 520) white_low++;
      if (lit && y < 266 && !logo) lit_high++;
    }
  EXPECT_GT(white_low, 200);
  EXPECT_EQ(lit_high, 0);
  // JPEG within a mean absolute difference of 4 of the PNG (decoded by ImageMagick).
  ASSERT_EQ(shell("cd '" + b.dir.path + "' && convert a.jpg -depth 8 rgb:a.rgb"), 0);
  const std::string jpeg = b.text("a.rgb");
  ASSERT_EQ(jpeg.size(), png.rows.size());
  double total = 0;
  for (size_t k = 0; k < jpeg.size(); k++) total += std::abs(static_cast<unsigned char>(jpeg[k]) - png.rows[k]);
  EXPECT_LE(total / jpeg.size(), 4.0);
  // EPS: the header, the page, the key list spelt by its one-character strings.
  const std::string eps = b.text("a.eps");
  EXPECT_EQ(eps.rfind("%!PS-Adobe-2.0 EPSF-1.2\n", 0), 0u);
  EXPECT_NE(eps.find("%%BoundingBox: 0 0 732 532\n"), std::string::npos);
  EXPECT_EQ(eps.find("showpage"), std::string::npos);
  EXPECT_LE(longest_line(eps), 80u);
  EXPECT_EQ(text_by_x(eps), key_list);
  EXPECT_NE(eps.find("(\\() S"), std::string::npos);
  // The PostScript page (key list twice while the score is shown) and the EPS render cleanly.
  const std::string ps = b.text("a.ps");
  EXPECT_NE(ps.find("showpage"), std::string::npos);
  EXPECT_LE(longest_line(ps), 80u);
  EXPECT_EQ(b.ghostscript("a.ps", "ps.png", false).find("Error"), std::string::npos);
  EXPECT_EQ(b.ghostscript("a.eps", "eps.png", true).find("Error"), std::string::npos);
  const decoded rendered = read_png(b.dir / "eps.png");
  EXPECT_EQ(rendered.width, 732);
  EXPECT_EQ(rendered.height, 532);
  EXPECT_EQ(shell("gzip -t '" + (b.dir / "s.eps.gz") + "'"), 0);
}

TEST(PicturesWithoutAWindow, BackgroundColourFillsPngAndEps)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript missing";
  const int colour = qov_rgb_s2n("blue");
  ASSERT_GE(colour, 0);
  unsigned char rgb[3];
  qov_rgb_n2b(colour, rgb);
  batch b;
  b.run("background_colour " + std::to_string(colour) + "\nprint_png b.png\ndisplay_score 0\nprint_eps b.eps\n");
  expect_corners(read_png(b.dir / "b.png"), rgb, "PNG");
  EXPECT_EQ(b.ghostscript("b.eps", "b_eps.png", true).find("Error"), std::string::npos);
  expect_corners(read_png(b.dir / "b_eps.png"), rgb, "EPS");
}

TEST(PicturesWithoutAWindow, EmptyViewPrintsNothing)
{
  batch b;
  b.run("no_logo\ndisplay_score 0\nprint_eps n.eps\nprint_png later.png\n");
  EXPECT_NE(b.out.find("Nothing to print.\n"), std::string::npos) << b.out;
  EXPECT_FALSE(b.exists("n.eps"));
  EXPECT_TRUE(b.exists("later.png"));
}

TEST(PicturesWithoutAWindow, ResizedViewGivesResizedPicturesAndATurnedPage)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript missing";
  batch b;
  b.run("resize_window 640 480\nprint_png r.png\nprint_ps r.ps\n");
  const decoded png = read_png(b.dir / "r.png");
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 480);
  const std::string ps = b.text("r.ps");
  EXPECT_NE(ps.find("/UW 641 def"), std::string::npos);
  EXPECT_NE(ps.find("/UH 481 def"), std::string::npos);
  // On the portrait page the wider-than-tall picture stands turned: its black background is
  // taller than wide.
  ASSERT_EQ(b.ghostscript("r.ps", "r_ps.png", false).find("Error"), std::string::npos);
  const decoded page = read_png(b.dir / "r_ps.png");
  ASSERT_GT(page.width, 0);
  int x0 = page.width, x1 = -1, y0 = page.height, y1 = -1;
  for (int y = 0; y < page.height; y++)
    for (int x = 0; x < page.width; x++)
      if (!page.at(x, y)[0] && !page.at(x, y)[1] && !page.at(x, y)[2]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, x0);
  EXPECT_GT(y1 - y0, x1 - x0);
}

// A plain PostScript page holds the picture turned when it is wider than tall, else upright, scaled
// to the page and centred, and its background fills exactly the picture's area: Ghostscript
// renders the page and the EPS of the same view; the painted area of the page has the picture's
// size at that scale and lies centred; and sampled rows and columns of the EPS, wherever they show
// background, show it on the page at the matching place.
TEST(PicturesWithoutAWindow, PostScriptPageBackgroundFillsThePictureInBothOrientations)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript missing";
  const int colour = qov_rgb_s2n("blue");
  ASSERT_GE(colour, 0);
  unsigned char bg[3];
  qov_rgb_n2b(colour, bg);
  struct Case {
    int width, height;
  } cases[] = {{732, 532}, {900, 200}, {532, 732}, {300, 300}, {1500, 2300}};
  for (const Case &c : cases) {
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    SCOPED_TRACE(size);
    batch b;
    b.run("background_colour " + std::to_string(colour) + "\nresize_window " + std::to_string(c.width) + " " +
          std::to_string(c.height) + "\nprint_ps v.ps\nprint_eps v.eps\n");
    ASSERT_EQ(b.ghostscript("v.ps", "page.png", false).find("Error"), std::string::npos) << b.out;
    ASSERT_EQ(b.ghostscript("v.eps", "eps.png", true).find("Error"), std::string::npos);
    const decoded page = read_png(b.dir / "page.png"), eps = read_png(b.dir / "eps.png");
    ASSERT_EQ(eps.width, c.width);
    ASSERT_EQ(eps.height, c.height);
    ASSERT_GT(page.width, 0);
    auto is_bg = [&bg](const unsigned char *p) { return p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]; };
    auto is_paper = [](const unsigned char *p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; };

    // The painted area: everything on the page that is not paper.
    int c0 = page.width, c1 = -1, r0 = page.height, r1 = -1;
    for (int y = 0; y < page.height; y++)
      for (int x = 0; x < page.width; x++)
        if (!is_paper(page.at(x, y))) c0 = std::min(c0, x), c1 = std::max(c1, x), r0 = std::min(r0, y), r1 = std::max(r1, y);
    ASSERT_GE(c1, c0);
    const int bw = c1 - c0 + 1, bh = r1 - r0 + 1;
    // At 72 dpi a page pixel is a point; the picture (one unit of margin in its scale) fits the page.
    const bool turned = c.width > c.height;
    const double across = turned ? c.height : c.width, along = turned ? c.width : c.height;
    const double scale = std::min(page.width / (across + 1), page.height / (along + 1));
    EXPECT_NEAR(bw, across * scale, 2.0);
    EXPECT_NEAR(bh, along * scale, 2.0);
    EXPECT_NEAR((c0 + c1 + 1) / 2.0, page.width / 2.0, scale + 1);
    EXPECT_NEAR((r0 + r1 + 1) / 2.0, page.height / 2.0, scale + 1);

    // Every fourth row and column of the EPS: a background pixel amid background (two page pixels
    // around it) is background on the page.  Turned, the picture's x runs up the page and its y to
    // the left.
    const int r = 2 + (int)(2 / scale);
    int compared = 0, differ = 0;
    for (int j = r; j < eps.height - r; j++)
      for (int i = r; i < eps.width - r; i++) {
        if (j % 4 && i % 4) continue;
        bool plain = true;
        for (int dy = -r; dy <= r && plain; dy++)
          for (int dx = -r; dx <= r && plain; dx++) plain = is_bg(eps.at(i + dx, j + dy));
        if (!plain) continue;
        const double u = (i + 0.5) / c.width, v = (j + 0.5) / c.height;  // from the top left
        const int x = c0 + (int)((turned ? v : u) * bw), y = r0 + (int)((turned ? 1 - u : v) * bh);
        compared++;
        differ += !is_bg(page.at(std::min(x, c1), std::min(y, r1)));
      }
    EXPECT_GT(compared, c.width * c.height / 8);
    EXPECT_EQ(differ, 0) << "of " << compared;
  }
}

TEST(PicturesWithoutAWindow, ShownSolidModelMakesTheEpsRasterEqualToThePng)
{
  struct Case {
    const char *setting;
  } cases[] = {{"model_display 1"}, {"display_cartoon 1"}, {"mesh_display 1"}};
  for (const Case &c : cases) {
    batch b;
    b.run(std::string(c.setting) + "\nprint_png p.png\nprint_eps p.eps\n");
    const decoded png = read_png(b.dir / "p.png");
    ASSERT_EQ(png.width, 732) << c.setting << "\n" << b.out;
    const std::string eps = b.text("p.eps");
    const size_t start = eps.find("colorimage\n");
    ASSERT_NE(start, std::string::npos) << c.setting;
    std::vector<unsigned char> bytes;
    for (size_t k = start + 11; k + 1 < eps.size() && bytes.size() < png.rows.size();) {
      if (!std::isxdigit(static_cast<unsigned char>(eps[k]))) {
        k++;
        continue;
      }
      bytes.push_back(static_cast<unsigned char>(std::stoi(eps.substr(k, 2), nullptr, 16)));
      k += 2;
    }
    ASSERT_EQ(bytes.size(), png.rows.size()) << c.setting;
    // The block holds the bottom row first; the PNG the top row first.
    const size_t row = static_cast<size_t>(png.width) * 3;
    bool same = true;
    for (int y = 0; y < png.height && same; y++)
      same = std::equal(bytes.begin() + y * row, bytes.begin() + (y + 1) * row,
                        png.rows.begin() + (png.height - 1 - y) * row);
    EXPECT_TRUE(same) << c.setting;
  }
}

// The receptor alone stands at the docking-frame origin, the view's centre once the volume is set
// about the view's axis (the fitted one is centred on the drawn atoms): its 20 A centre line runs
// from the centre along the view's x, in the foreground colour, the same in PNG and EPS.
TEST(PicturesWithoutAWindow, ReceptorCentreLineRunsFromTheViewCentre)
{
  const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  batch b;
  b.run("open_receptor " + pdb + "\nmolecular_axis 1\northo_width 60\nprint_png c.png\nprint_eps c.eps\n");
  const decoded png = read_png(b.dir / "c.png");
  ASSERT_EQ(png.width, 732) << b.out;
  const std::string eps = b.text("c.eps");
  // (The colour is set before the line only when it changes: the axis arrows may leave it white.)
  const size_t at = eps.find("NL 366 266 M ");
  ASSERT_NE(at, std::string::npos);
  const double x1 = std::stod(eps.substr(at + 13));
  EXPECT_GT(x1, 400.0);
  // The PNG's white run on a row next to the centre (the line lies on a pixel boundary).
  int first = -1, last = -1;
  for (int y = 264; y <= 267 && first < 0; y++)
    for (int x = 0; x < png.width; x++) {
      const unsigned char *p = png.at(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        if (first < 0) first = x;
        last = x;
      }
    }
  EXPECT_NEAR(first, 366, 1);
  EXPECT_NEAR(last, x1, 1.5);
}

TEST(PicturesWithoutAWindow, BadPathsAndSizesAreRefusedAndTheRunGoesOn)
{
  batch b;
  write_file_text(b.dir / "plain", "a regular file\n");
  b.run("print_png /nonexistent/d/a.png\nprint_png plain/a.png\nresize_window -1 5\nresize_window 20000 20000\n"
        "print_png k.png\n");
  EXPECT_NE(b.out.find("Failed to create PNG file: /nonexistent/d/a.png.\n** [No such file or directory]\n"),
            std::string::npos)
      << b.out;
  EXPECT_NE(b.out.find("Failed to create PNG file: plain/a.png.\n** [Not a directory]\n"), std::string::npos);
  EXPECT_NE(b.out.find("View size -1 x 5 is outside 1 to "), std::string::npos);
  EXPECT_NE(b.out.find("View size 20000 x 20000 is outside 1 to "), std::string::npos);
  const decoded png = read_png(b.dir / "k.png");
  EXPECT_EQ(png.width, 732);
  EXPECT_EQ(png.height, 532);  // Two failed pictures and two refused sizes: a script sees them in the status.
  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.out.find("\n4 errors were reported.\n"), std::string::npos);
}

TEST(PicturesWithoutAWindow, FailedRewriteKeepsTheOlderPicture)
{
  batch b;
  write_file_text(b.dir / "old.jpg", "older picture\n");
  // A 4 KB file-size limit: the log fits, the JPEG of the start screen does not; the PNG of the
  // blank view after it does.
  b.run("print_jpeg old.jpg\nno_logo\nprint_png after.png\n", {}, "trap '' XFSZ; ulimit -f 4;");
  EXPECT_EQ(b.text("old.jpg"), "older picture\n");
  EXPECT_NE(b.out.find("*Error* JPEG: Output file write error"), std::string::npos) << b.out;
  EXPECT_TRUE(b.exists("after.png"));
  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.out.find("\n1 error was reported.\n"), std::string::npos);
  EXPECT_EQ(shell("ls -A '" + b.dir.path + "' | grep -v -x -e m.mac -e out.txt -e old.jpg -e after.png"), 256);
}

TEST(PicturesWithoutAWindow, WithoutOpenGlEachPictureIsRefused)
{
  batch b;
  b.run("print_png x.png\nprint_eps x.eps\nprint_info\n", {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent"}});
  size_t count = 0;
  for (size_t at = b.out.find("Failed to make an off-screen OpenGL view: "); at != std::string::npos;
       at = b.out.find("Failed to make an off-screen OpenGL view: ", at + 1))
    count++;
  EXPECT_EQ(count, 2u) << b.out;
  EXPECT_FALSE(b.exists("x.png"));
  EXPECT_FALSE(b.exists("x.eps"));
  EXPECT_NE(b.out.find("Qov stopping"), std::string::npos);  EXPECT_EQ(b.status, 2);
  EXPECT_NE(b.out.find("\n2 errors were reported.\n"), std::string::npos);
}

}  // namespace
