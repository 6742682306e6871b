// Molecules drawn by batch runs of the real program, checked on the decoded pictures: the four
// atom styles of real proteins in every format, lone ions on the pixels computed from the file
// alone, bond halves in their atom colours in PNG and EPS, sphere and licorice sizes, the
// wireframe stand-in while a button is held, the radial cut-off and atom labels as EPS text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_rgb.h"
#include "tests/common/pdb_atoms.h"
#include "tests/render/picture_files.h"
#include "tests/render/ps_text.h"
#include "tests/render/batch_run.h"
#include "tests/runtime/child_run.h"

namespace {

const int W = 732, H = 532;
const std::string quiet = "display_score 0\ndisplay_axes 0\n";

int shell(const std::string &command) { return std::system(command.c_str()); }
bool have_tools(void) { return shell("command -v gs >/dev/null && command -v convert >/dev/null") == 0; }
bool readable(const std::string &path) { return !path.empty() && std::ifstream(path).good(); }

struct batch : batch_run {
  std::string path(const std::string &name) const { return dir / name; }
  decoded png(const std::string &name) const { return read_png(dir / name); }
  // Ghostscript's raster of a PostScript or EPS file; its messages come back in *log.
  decoded ghostscript(const std::string &name, bool eps, std::string *log)
  {
    const std::string png = name + ".gs.png", messages = dir / "gs.txt";
    shell("cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m " +
          (eps ? "-dEPSCrop -r72 " : "-r72 ") + "-sOutputFile=" + png + " " + name + " >" + messages + " 2>&1");
    *log = read_file_text(messages);
    return read_png(dir / png);
  }
};

bool lit(const unsigned char *p) { return p[0] || p[1] || p[2]; }

double lit_share(const decoded &p)
{
  size_t n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) n += lit(p.at(x, y));
  return static_cast<double>(n) / (static_cast<double>(p.width) * p.height);
}

std::vector<unsigned char> table_rgb(const char *name)
{
  const int n = qov_rgb_s2n(name);
  unsigned char rgb[3];
  qov_rgb_n2b(n, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

bool is_colour(const unsigned char *p, const std::vector<unsigned char> &c)
{
  return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
}

// Centre (continuous pixel coordinates, y down) and count of the pixels of one colour.
struct blob {
  double x = 0, y = 0;
  int n = 0;
};
blob colour_blob(const decoded &p, const std::vector<unsigned char> &c)
{
  blob b;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (is_colour(p.at(x, y), c)) {
        b.x += x + 0.5;
        b.y += y + 0.5;
        b.n++;
      }
  if (b.n) b.x /= b.n, b.y /= b.n;
  return b;
}

// Lit pixels of a picture, dilated by one pixel when asked.
std::vector<bool> mask(const decoded &p, bool dilate)
{
  std::vector<bool> m(static_cast<size_t>(p.width) * p.height, false);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (!lit(p.at(x, y))) continue;
      for (int dy = -dilate; dy <= dilate; dy++)
        for (int dx = -dilate; dx <= dilate; dx++) {
          const int u = x + dx, v = y + dy;
          if (u >= 0 && v >= 0 && u < p.width && v < p.height) m[static_cast<size_t>(v) * p.width + u] = true;
        }
    }
  return m;
}

// Share of the lit pixels of a that the dilated mask of b covers.
double covered(const decoded &a, const decoded &b)
{
  const std::vector<bool> ma = mask(a, false), mb = mask(b, true);
  size_t n = 0, in = 0;
  for (size_t k = 0; k < ma.size(); k++)
    if (ma[k]) n++, in += mb[k];
  return n ? static_cast<double>(in) / n : 0.0;
}

// The colours of the EPS strokes "NL ... EL", as RGB triples 0..1 in the file's three decimals.
std::set<std::vector<double>> stroke_colours(const std::string &eps)
{
  std::istringstream in(eps);
  std::vector<std::string> recent;
  std::vector<double> colour = {0, 0, 0};
  std::set<std::vector<double>> strokes;
  auto number = [](const std::string &w) { return w.find_first_not_of("0123456789.-") == std::string::npos; };
  for (std::string word; in >> word;) {
    const size_t n = recent.size();
    if (word == "RGB" && n >= 3 && number(recent[n - 3]) && number(recent[n - 2]) && number(recent[n - 1]))
      colour = {std::stod(recent[n - 3]), std::stod(recent[n - 2]), std::stod(recent[n - 1])};
    else if (word == "BLK")
      colour = {0, 0, 0};
    else if (word == "WHT")
      colour = {1, 1, 1};
    else if (word == "NL")
      strokes.insert(colour);
    recent.push_back(word);
  }
  return strokes;
}

std::vector<double> unit_rgb(const std::vector<unsigned char> &c)
{
  std::vector<double> v;
  for (unsigned char b : c) v.push_back(std::round(b / 255.0 * 1000.0) / 1000.0);
  return v;
}

// ---- Real proteins in the four atom styles ------------------------------------------------------

struct style {
  const char *name, *macro;
};
const style styles[] = {
    {"wire", "molecule_display 1\nmodel_display 0\n"},
    {"spheres", "molecule_display 0\nmodel_display 1\nsolid_style 1\n"},
    {"ballstick", "molecule_display 0\nmodel_display 1\nsolid_style 2\n"},
    {"licorice", "molecule_display 0\nmodel_display 1\nsolid_style 3\n"},
};

// Draws the protein in each style to every picture format: the pictures decode to the window's
// size, differ between styles, and light more of the frame from wire to licorice to spheres.
void draw_in_every_style_and_format(const std::string &pdb)
{
  batch b;
  std::string macro = "open_receptor " + pdb + "\n" + quiet;
  for (const style &s : styles) {
    const std::string n = s.name;
    macro += std::string(s.macro) + "print_png " + n + ".png\nprint_jpeg " + n + ".jpg\nprint_ps " + n +
             ".ps\nprint_eps " + n + ".eps\n";
  }
  b.run(macro);
  ASSERT_EQ(b.status, 0) << pdb << "\n" << b.out;
  std::map<std::string, decoded> png;
  std::map<std::string, double> share;
  for (const style &s : styles) {
    const std::string n = s.name;
    png[n] = b.png(n + ".png");
    ASSERT_EQ(png[n].width, W) << pdb << " " << n;
    ASSERT_EQ(png[n].height, H);
    share[n] = lit_share(png[n]);
    // The JPEG decodes to the PNG's size; PostScript and EPS render without error.
    EXPECT_EQ(shell("cd '" + b.dir.path + "' && convert " + n + ".jpg -depth 8 rgb:" + n + ".rgb"), 0);
    EXPECT_EQ(b.text(n + ".rgb").size(), png[n].rows.size()) << n;
    for (const char *kind : {".ps", ".eps"}) {
      std::string log;
      const decoded r = b.ghostscript(n + kind, std::string(kind) == ".eps", &log);
      EXPECT_EQ(log.find("Error"), std::string::npos) << pdb << " " << n << kind << "\n" << log;
      EXPECT_GT(r.width, 0) << n << kind;
    }
    // The wireframe is drawn as vectors, the solid models as an embedded image.
    const bool raster = b.text(n + ".eps").find("colorimage\n") != std::string::npos;
    EXPECT_EQ(raster, n != "wire") << pdb << " " << n;
  }
  for (const style &s : styles)
    for (const style &t : styles)
      if (&s < &t) {
        EXPECT_NE(png[s.name].rows, png[t.name].rows) << pdb << ": " << s.name << " = " << t.name;
      }
  EXPECT_GT(share["spheres"], share["licorice"]) << pdb;
  EXPECT_GT(share["licorice"], share["wire"]) << pdb;
  EXPECT_GT(share["wire"], 0.01) << pdb;
}

TEST(MoleculesDrawn, UbiquitinInEveryAtomStyleAndFormat)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
  if (!readable(ubiquitin_file())) GTEST_SKIP() << "1ubq missing: " << ubiquitin_file();
  draw_in_every_style_and_format(ubiquitin_file());
}

// The same for two larger proteins: minutes under the sanitizers on two cores, so with the heavy
// tests of the release build.
TEST(MoleculesDrawnHeavy, LargerProteinsInEveryAtomStyleAndFormat)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
  int tried = 0;
  for (const std::string &pdb : {tii_file(), bm5_file("2SNI_r_u.pdb")}) {
    if (!readable(pdb)) continue;
    tried++;
    draw_in_every_style_and_format(pdb);
  }
  if (!tried) GTEST_SKIP() << "neither protein file found";
}

TEST(MoleculesDrawn, OneColourForTheMoleculeLightsTheSpheresInIt)
{
  if (!readable(ubiquitin_file())) GTEST_SKIP() << "1ubq missing";
  batch b;
  b.run("open_receptor " + ubiquitin_file() + "\n" + quiet + "molecule_display 0\nmodel_display 1\nsolid_style 1\n" +
        "molecule_colour_id " + std::to_string(qov_rgb_s2n("red")) + "\nprint_png red.png\n");
  const decoded p = b.png("red.png");
  ASSERT_EQ(p.width, W) << b.out;
  const unsigned char *c = p.at(W / 2, H / 2);
  EXPECT_GT(c[0], 2 * c[1]);
  EXPECT_GT(c[0], 2 * c[2]);
  EXPECT_GT(c[0], 0);
}

// ---- Placement and colours from the file alone ------------------------------------------------

// Four ions whose centroid is the origin: PDB z runs right, y up and -x towards the viewer, at
// W / 40 pixels an Angstrom; each cross is drawn unlit in the ion's table colour.
TEST(MoleculesDrawn, IonCrossesLandOnTheirProjectedPixels)
{
  batch b;
  write_file_text(b.path("ions.pdb"),
                  "HETATM    1 ZN    ZN A   1       2.000   3.000  -4.000  1.00  0.00          ZN\n"
                  "HETATM    2 MG    MG A   2      -1.000  -5.000   6.000  1.00  0.00          MG\n"
                  "HETATM    3 FE    FE A   3       4.000   4.000   4.000  1.00  0.00          FE\n"
                  "HETATM    4 NA    NA A   4      -5.000  -2.000  -6.000  1.00  0.00          NA\n"
                  "END\n");
  b.run("open_receptor ions.pdb\n" + quiet + "ortho_width 40\nprint_png ions.png\n");
  const decoded p = b.png("ions.png");
  ASSERT_EQ(p.width, W) << b.out;
  struct Case {
    const char *colour;
    double y, z;
  } cases[] = {{"SlateGray", 3, -4}, {"ForestGreen", -5, 6}, {"DarkOrange", 4, 4}, {"blue", -2, -6}};
  const double scale = W / 40.0;
  for (const Case &c : cases) {
    const blob ion = colour_blob(p, table_rgb(c.colour));
    EXPECT_GT(ion.n, 40) << c.colour;  // two arms 1 A long, 2 px wide
    EXPECT_NEAR(ion.x, W / 2.0 + c.z * scale, 1.0) << c.colour;
    EXPECT_NEAR(ion.y, H / 2.0 - c.y * scale, 1.0) << c.colour;
  }
}

// A glycine's N and CA 1.46 A apart along PDB y: the lower half of the line is the nitrogen's
// colour, the upper half the carbon's, in the PNG and in the EPS strokes; Ghostscript's raster of
// the EPS covers the same pixels (PostScript lines are half as wide).
TEST(MoleculesDrawn, BondHalvesTakeTheirAtomColoursInPngAndEps)
{
  if (!have_tools()) GTEST_SKIP() << "Ghostscript missing";
  batch b;
  write_file_text(b.path("gly.pdb"),
                  "ATOM      1  N   GLY A   1       0.000  -0.730   0.000  1.00  0.00           N\n"
                  "ATOM      2  CA  GLY A   1       0.000   0.730   0.000  1.00  0.00           C\n"
                  "END\n");
  b.run("open_receptor gly.pdb\n" + quiet + "ortho_width 10\nprint_png gly.png\nprint_eps gly.eps\n");
  const decoded p = b.png("gly.png");
  ASSERT_EQ(p.width, W) << b.out;
  const std::vector<unsigned char> nitrogen = table_rgb("RoyalBlue"), carbon = table_rgb("grey70");
  const double half = 0.73 * W / 10.0;
  const int x = W / 2, quarter = static_cast<int>(H / 2.0 + half / 2.0), three = static_cast<int>(H / 2.0 - half / 2.0);
  EXPECT_TRUE(is_colour(p.at(x, quarter), nitrogen));
  EXPECT_TRUE(is_colour(p.at(x - 1, quarter), nitrogen));
  EXPECT_TRUE(is_colour(p.at(x, three), carbon));
  const std::set<std::vector<double>> strokes = stroke_colours(b.text("gly.eps"));
  EXPECT_EQ(strokes, (std::set<std::vector<double>>{unit_rgb(nitrogen), unit_rgb(carbon)}));
  std::string log;
  const decoded ps = b.ghostscript("gly.eps", true, &log);
  ASSERT_EQ(ps.width, W) << log;
  EXPECT_GE(covered(p, ps), 0.9);
  EXPECT_GE(covered(ps, p), 0.9);
}

// One zinc ion at the view centre: its licorice disc is 2 cylinder_size wide, its sphere doubles
// with the sphere size; the quality changes the outline, not the width.
TEST(MoleculesDrawn, SphereAndLicoriceDiscsHaveTheirSetDiameters)
{
  batch b;
  write_file_text(b.path("zn.pdb"), "HETATM    1 ZN    ZN A   1       5.000   6.000   7.000  1.00  0.00          ZN\nEND\n");
  b.run("open_receptor zn.pdb\n" + quiet +
        "ortho_width 10\nmolecule_display 0\nmodel_display 1\nsolid_style 3\nprint_png lic.png\n"
        "solid_style 1\nprint_png s1.png\nsolid_sphere_size 2\nprint_png s2.png\n"
        "solid_resolution 0\nprint_png q0.png\nsolid_resolution 3\nprint_png q3.png\n");
  auto width = [&](const std::string &name) {
    const decoded p = b.png(name);
    int first = -1, last = -1;
    for (int x = 0; x < p.width; x++)
      if (lit(p.at(x, H / 2))) {
        if (first < 0) first = x;
        last = x;
      }
    return first < 0 ? 0 : last - first + 1;
  };
  ASSERT_EQ(b.png("lic.png").width, W) << b.out;
  EXPECT_NEAR(width("lic.png"), 2 * 0.3 * W / 10.0, 2.0);
  EXPECT_NEAR(width("s2.png"), 2.0 * width("s1.png"), 2.0);
  EXPECT_NEAR(width("q0.png"), width("s2.png"), 2.0);
  EXPECT_NEAR(width("q3.png"), width("s2.png"), 2.0);
  EXPECT_NE(b.png("q0.png").rows, b.png("q3.png").rows);
}

// ---- Display lists and the settings they are drawn with ----------------------------------------

TEST(MoleculesDrawn, HeldButtonWithoutMotionFillShowsTheWireframe)
{
  if (!readable(ubiquitin_file())) GTEST_SKIP() << "1ubq missing";
  batch b;
  b.run("open_receptor " + ubiquitin_file() + "\n" + quiet + "motion_fill 0\nprint_png wire.png\n" +
        "molecule_display 0\nmodel_display 1\nsolid_style 1\nprint_png spheres.png\nbutton_active 1\n"
        "print_png held.png\nbutton_active 0\nprint_png released.png\n");
  const decoded wire = b.png("wire.png"), held = b.png("held.png");
  ASSERT_EQ(held.width, W) << b.out;
  EXPECT_EQ(held.rows, wire.rows);
  EXPECT_EQ(b.png("released.png").rows, b.png("spheres.png").rows);
  EXPECT_NE(held.rows, b.png("spheres.png").rows);
}

TEST(MoleculesDrawn, RadialCutoffKeepsTheWireframeInsideItsCircle)
{
  if (!readable(ubiquitin_file())) GTEST_SKIP() << "1ubq missing";
  batch b;
  b.run("open_receptor " + ubiquitin_file() + "\n" + quiet +
        "ortho_width 40\nprint_png all.png\nradial_distance 8\nradial_cutoff 1\nprint_png cut.png\n");
  const decoded all = b.png("all.png"), cut = b.png("cut.png");
  ASSERT_EQ(cut.width, W) << b.out;
  const double radius = 8.0 * W / 40.0 + 2.0;
  int inside = 0, outside = 0, outside_before = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const bool far = std::hypot(x + 0.5 - W / 2.0, y + 0.5 - H / 2.0) > radius;
      if (lit(cut.at(x, y))) (far ? outside : inside)++;
      if (far && lit(all.at(x, y))) outside_before++;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside_before, 1000);  // the uncut molecule reaches beyond the circle
}

// The CA of a one-residue molecule labelled through its residue: model id, chain, residue id,
// residue name and atom name, drawn as EPS text beside the atom.
TEST(MoleculesDrawn, ResidueLabelIsEpsTextBesideTheAtom)
{
  batch b;
  write_file_text(b.path("gly.pdb"),
                  "ATOM      1  N   GLY A   7       0.000  -0.730   0.000  1.00  0.00           N\n"
                  "ATOM      2  CA  GLY A   7       0.000   0.730   0.000  1.00  0.00           C\n"
                  "END\n");
  b.run("open_receptor gly.pdb\n" + quiet + "ortho_width 10\nmolecule_residue_id 1\nprint_eps l.eps\n");
  const std::string eps = b.text("l.eps");
  ASSERT_FALSE(eps.empty()) << b.out;
  EXPECT_EQ(text_by_x(eps), "[0]A-7:GLY-CA");  // a file without MODEL records has model id 0
  EXPECT_EQ(eps.find("colorimage\n"), std::string::npos);
}

}  // namespace

// Atom labels take the foreground colour, and follow it when it changes after they were drawn:
// black labels on a white background, then yellow ones on black, counted as pixels of the
// foreground colour against the same pictures unlabelled (the molecule has neither colour).
TEST(MoleculesDrawn, LabelsTakeTheForegroundColour)
{
  batch b;
  write_file_text(b.path("gly.pdb"),
                  "ATOM      1  N   GLY A   7       0.000  -0.730   0.000  1.00  0.00           N\n"
                  "ATOM      2  CA  GLY A   7       0.000   0.730   0.000  1.00  0.00           C\n"
                  "END\n");
  struct scheme {
    const char *background, *foreground;
  } schemes[] = {{"white", "black"}, {"black", "yellow"}};
  std::string macro = "open_receptor gly.pdb\n" + quiet + "ortho_width 10\nmolecule_residue_id 1\nprint_png first.png\n";
  for (int labelled : {1, 0}) {
    if (!labelled) macro += "molecule_residue_id 0\n";
    for (const scheme &s : schemes)
      macro += "background_colour " + std::to_string(qov_rgb_s2n(s.background)) + "\nforeground_colour " +
               std::to_string(qov_rgb_s2n(s.foreground)) + "\nprint_png " + s.foreground +
               std::to_string(labelled) + ".png\n";
  }
  b.run(macro);
  ASSERT_EQ(b.status, 0) << b.out;
  for (const scheme &s : schemes) {
    const std::vector<unsigned char> fg = table_rgb(s.foreground), bg = table_rgb(s.background);
    int shown[2] = {0, 0};
    for (int labelled : {0, 1}) {
      const decoded p = b.png(s.foreground + std::to_string(labelled) + ".png");
      ASSERT_EQ(p.width, W) << b.out;
      EXPECT_TRUE(is_colour(p.at(0, 0), bg)) << s.background;
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) shown[labelled] += is_colour(p.at(x, y), fg);
    }
    EXPECT_EQ(shown[0], 0) << s.foreground << ": the molecule alone";
    EXPECT_GE(shown[1], 60) << s.foreground << " labels on " << s.background;
  }
}
