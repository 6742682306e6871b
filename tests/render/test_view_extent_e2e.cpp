// How big molecules are drawn, checked on pictures of batch runs of the real program: it depends
// neither on where the file puts them nor, for what is shown, on the shape of the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/common/bm5_files.h"
#include "tests/render/batch_run.h"
#include "tests/render/picture_files.h"

namespace {

const std::string examples = QOV_TEST_ROOT "/examples/";
const std::string receptor_file = examples + "1AY7_receptor_unbound.pdb";
const std::string ligand_file = examples + "1AY7_ligand_unbound.pdb";
const std::string quiet = "display_score 0\ndisplay_axes 0\n";
// Cartoons take their secondary structure from the project's stride program, not one on the PATH.
const std::map<std::string, std::string> project_stride = {
    {"QOV_STRIDE", std::string(QOV_TEST_BIN).substr(0, std::string(QOV_TEST_BIN).rfind('/')) + "/stride"}};

// The PDB file moved by d Angstrom along a slanted direction (0.48, -0.6, 0.64): every atom record's
// coordinates rewritten, the TER records and the rest kept as they are.
std::string shifted(const std::string &path, double d)
{
  std::ifstream in(path);
  std::string line, text;
  const double dir[3] = {0.48, -0.6, 0.64};
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) {
      char xyz[40];
      double v[3];
      for (int k = 0; k < 3; k++) v[k] = std::stod(line.substr(30 + 8 * k, 8)) + d * dir[k];
      snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", v[0], v[1], v[2]);
      line.replace(30, 24, xyz);
    }
    text += line + "\n";
  }
  return text;
}

// A long molecule: the PDB file's atoms three times over as chains A, B and C, each copy moved d
// Angstrom further along the slanted direction (0.48, -0.6, 0.64), a TER record after each.
std::string chained(const std::string &path, double d)
{
  const double dir[3] = {0.48, -0.6, 0.64};
  std::string text;
  for (int k = 0; k < 3; k++) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
      char xyz[40];
      double v[3];
      for (int j = 0; j < 3; j++) v[j] = std::stod(line.substr(30 + 8 * j, 8)) + k * d * dir[j];
      snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", v[0], v[1], v[2]);
      line.replace(30, 24, xyz);
      line[21] = static_cast<char>('A' + k);
      text += line + "\n";
    }
    text += "TER\n";
  }
  return text + "END\n";
}

// The smallest rectangle holding every lit (not black) pixel; empty when none is.
struct extent {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

extent lit_extent(const decoded &p)
{
  extent e;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char *c = p.at(x, y);
      if (!(c[0] || c[1] || c[2])) continue;
      if (x < e.left) e.left = x;
      if (x > e.right) e.right = x;
      if (y < e.top) e.top = y;
      if (y > e.bottom) e.bottom = y;
    }
  return e;
}

std::string describe(const extent &e)
{
  std::ostringstream s;
  s << e.width() << " x " << e.height() << " at (" << e.left << ", " << e.top << ")";
  return s.str();
}

}  // namespace

// One molecule and a receptor-ligand pair, as filed (TER records and all) and moved 100, 500 and
// 1000 A away, are drawn the same size at the default view: within 3 pixels each way.
TEST(ViewExtent, MoleculesFarFromTheOriginAreDrawnAtTheirOwnSize)
{
  for (const bool pair : {false, true}) {
    SCOPED_TRACE(pair ? "receptor and ligand" : "receptor alone");
    extent filed;
    for (const double d : {0.0, 100.0, 500.0, 1000.0}) {
      SCOPED_TRACE("moved " + std::to_string(static_cast<int>(d)) + " A");
      batch_run b;
      write_file_text(b.dir / "r.pdb", shifted(receptor_file, d));
      write_file_text(b.dir / "l.pdb", shifted(ligand_file, d));
      b.run("open_receptor r.pdb\n" + std::string(pair ? "open_ligand l.pdb\n" : "") + quiet + "print_png a.png\n");
      ASSERT_EQ(b.status, 0) << b.out;
      const extent e = lit_extent(read_png(b.dir / "a.png"));
      ASSERT_FALSE(e.empty()) << b.out;
      if (d == 0.0) {
        filed = e;
        // A molecule fills a good part of the view's height.
        EXPECT_GT(e.height(), 532 / 2) << describe(e);
        continue;
      }
      EXPECT_NEAR(e.width(), filed.width(), 3) << describe(e) << " against " << describe(filed);
      EXPECT_NEAR(e.height(), filed.height(), 3) << describe(e) << " against " << describe(filed);
    }
  }
}

// Tall, wide and large windows show the whole molecule, and the whole receptor-ligand pair (centred
// on its midpoint, in a run without a window as in one): no lit pixel on the picture's border, and
// the molecules still span more than half the picture one way.
TEST(ViewExtent, EveryWindowShapeShowsTheWholeScene)
{
  struct Case {
    int width, height;
  } cases[] = {{300, 900}, {900, 300}, {1500, 2300}, {732, 532}};
  for (const bool pair : {false, true})
    for (const Case &c : cases) {
      const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
      SCOPED_TRACE(size + (pair ? ", receptor and ligand" : ", receptor alone"));
      batch_run b;
      b.run("open_receptor " + receptor_file + "\n" + (pair ? "open_ligand " + ligand_file + "\n" : "") +
            "resize_window " + std::to_string(c.width) + " " + std::to_string(c.height) + "\n" + quiet +
            "print_png a.png\n");
      ASSERT_EQ(b.status, 0) << b.out;
      const decoded p = read_png(b.dir / "a.png");
      ASSERT_EQ(p.width, c.width);
      ASSERT_EQ(p.height, c.height);
      const extent e = lit_extent(p);
      ASSERT_FALSE(e.empty()) << b.out;
      EXPECT_GT(e.left, 0) << describe(e);
      EXPECT_GT(e.top, 0) << describe(e);
      EXPECT_LT(e.right, c.width - 1) << describe(e);
      EXPECT_LT(e.bottom, c.height - 1) << describe(e);
      EXPECT_GT(std::max(2 * e.width() - c.width, 2 * e.height() - c.height), 0) << describe(e);
    }
}

namespace {

// The window shapes and both projections, one picture each from one batch run on the macro's
// molecules: every picture has a margin on every side (at least 2 % of its smaller side) and the
// molecules in its middle (the margins on opposite sides equal within 4 % of that side, + 2 px).
void expect_centred_with_margins(const std::string &open_lines, const std::string &what)
{
  const struct {
    int width, height;
  } shapes[] = {{800, 600}, {300, 900}, {900, 300}, {1500, 1000}};
  std::string macro = open_lines + quiet;
  for (const auto &s : shapes)
    for (int projection : {0, 1})
      macro += "resize_window " + std::to_string(s.width) + " " + std::to_string(s.height) + "\nprojection_type " +
               std::to_string(projection) + "\nprint_png " + std::to_string(s.width) + "x" +
               std::to_string(s.height) + "_" + std::to_string(projection) + ".png\n";
  batch_run b;
  b.run(macro);
  ASSERT_EQ(b.status, 0) << b.out;
  for (const auto &s : shapes)
    for (int projection : {0, 1}) {
      const std::string name =
          std::to_string(s.width) + "x" + std::to_string(s.height) + "_" + std::to_string(projection) + ".png";
      SCOPED_TRACE(what + ", " + name);
      const decoded p = read_png(b.dir / name);
      ASSERT_EQ(p.width, s.width);
      ASSERT_EQ(p.height, s.height);
      const extent e = lit_extent(p);
      ASSERT_FALSE(e.empty()) << b.out;
      const int left = e.left, right = s.width - 1 - e.right, top = e.top, bottom = s.height - 1 - e.bottom;
      const double least = 0.02 * std::min(s.width, s.height);
      for (int margin : {left, right, top, bottom}) EXPECT_GE(margin, std::max(least, 1.0)) << describe(e);
      EXPECT_LE(std::abs(left - right), 0.04 * s.width + 2) << describe(e);
      EXPECT_LE(std::abs(top - bottom), 0.04 * s.height + 2) << describe(e);
    }
}

}  // namespace

// At the default view the whole of a long molecule (three copies of the receptor along a slanted
// line, 115 A end to end), of a receptor-ligand pair and of one receptor is drawn inside the
// picture, with room to spare on every side and as much above as below, in orthographic and in
// perspective projection (which shows what stands nearer the viewer larger).
TEST(ViewExtent, TheDefaultViewCentresTheMoleculesWithAMarginOnEverySide)
{
  batch_run files;
  write_file_text(files.dir / "long.pdb", chained(receptor_file, 35.0));
  expect_centred_with_margins("open_receptor " + (files.dir / "long.pdb") + "\n", "long molecule");
  expect_centred_with_margins("open_receptor " + receptor_file + "\nopen_ligand " + ligand_file + "\n",
                              "receptor and ligand");
  expect_centred_with_margins("open_receptor " + receptor_file + "\n", "receptor alone");
}

// The long complex of the docking benchmark, whose top reached the picture's first row at 800 x 600.
TEST(ViewExtent, TheLongBenchmarkComplexKeepsItsMargins)
{
  const std::string complex = bm5_file("1N2C_target.pdb");
  if (complex.empty()) GTEST_SKIP() << "1N2C_target.pdb is not in " << bm5_place();
  expect_centred_with_margins("open_complex " + complex + "\n", "1N2C");
}

// A new ligand opened beside a receptor drawn with solid surfaces and cartoons turns the receptor
// to face it; the receptor's cartoon, drawn once before, must turn with its atoms.  After the new
// ligand and Home the picture is, pixel for pixel, that of a run which opened the receptor and the
// new ligand from the start, and nothing drawn touches its border.
TEST(ViewExtent, HomeAfterANewLigandShowsTheCartoonWithItsMolecule)
{
  struct Case {
    std::string receptor, first_ligand, new_ligand;
  } cases[] = {
      {bm5_file("7CEI_r_u.pdb"), ligand_file, bm5_file("7CEI_l_u.pdb")},
      {"/usr/share/freesasa/test-data/1a0q.pdb", ligand_file, bm5_file("7CEI_l_u.pdb")},
      {bm5_file("2SNI_r_u.pdb"), bm5_file("2SNI_l_u.pdb"), ligand_file},
  };
  const std::string shown = quiet + "mesh_display 1\nmesh_style 1\ndisplay_cartoon 1\n";
  int ran = 0;
  for (const Case &c : cases) {
    if (c.receptor.empty() || c.new_ligand.empty() || c.first_ligand.empty() || access(c.receptor.c_str(), R_OK) != 0)
      continue;
    SCOPED_TRACE(c.receptor + " with " + c.new_ligand);
    ran++;
    batch_run b;
    b.run("open_receptor " + c.receptor + "\nopen_ligand " + c.first_ligand + "\n" + shown + "print_png before.png\n" +
          "open_ligand " + c.new_ligand + "\nselect_home_view\nprint_png home.png\n",
          project_stride);
    ASSERT_EQ(b.status, 0) << b.out;
    batch_run fresh;
    fresh.run("open_receptor " + c.receptor + "\nopen_ligand " + c.new_ligand + "\n" + shown + "print_png fresh.png\n",
              project_stride);
    ASSERT_EQ(fresh.status, 0) << fresh.out;
    const decoded home = read_png(b.dir / "home.png"), want = read_png(fresh.dir / "fresh.png");
    ASSERT_EQ(home.width, 732);
    ASSERT_EQ(want.width, 732);
    size_t differ = 0;
    for (size_t i = 0; i < home.rows.size() && i < want.rows.size(); i++) differ += home.rows[i] != want.rows[i];
    EXPECT_EQ(differ, 0u) << "of " << home.rows.size() << " colour values";
    const extent e = lit_extent(home);
    ASSERT_FALSE(e.empty());
    EXPECT_GT(e.left, 0) << describe(e);
    EXPECT_GT(e.top, 0) << describe(e);
    EXPECT_LT(e.right, home.width - 1) << describe(e);
    EXPECT_LT(e.bottom, home.height - 1) << describe(e);
  }
  if (!ran) GTEST_SKIP() << "no receptor of the cases on this machine (" << bm5_place() << ")";
}

// Home frames everything shown, however far it reaches beyond the atom centres: a surface contoured
// with a large probe, large spheres, wide cartoons, dots of a large probe.  Each drawn once (so that
// its surface is made), then Home: no lit pixel on the picture's border, and the scene still spans
// more than half the picture one way.
TEST(ViewExtent, HomeFramesSurfacesSpheresAndCartoonsAsDrawn)
{
  struct Case {
    const char *what, *lines;
  } cases[] = {
      {"surface of probe 8", "mesh_display 1\nmesh_style 1\nmesh_viewing_probe 8\n"},
      {"spheres three times their size", "model_display 1\nsolid_style 1\nsolid_sphere_size 3\n"},
      {"cartoons 12 A wide", "display_cartoon 1\ncartoon_width 12\n"},
      {"dots of probe 6", "dot_display 1\ndot_probe 6\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    batch_run b;
    b.run("open_receptor " + receptor_file + "\nopen_ligand " + ligand_file + "\n" + quiet + c.lines +
          "print_png drawn.png\nselect_home_view\nprint_png home.png\n",
          project_stride);
    ASSERT_EQ(b.status, 0) << b.out;
    const decoded p = read_png(b.dir / "home.png");
    const extent e = lit_extent(p);
    ASSERT_FALSE(e.empty()) << b.out;
    EXPECT_GT(e.left, 0) << describe(e);
    EXPECT_GT(e.top, 0) << describe(e);
    EXPECT_LT(e.right, p.width - 1) << describe(e);
    EXPECT_LT(e.bottom, p.height - 1) << describe(e);
    EXPECT_GT(std::max(2 * e.width() - p.width, 2 * e.height() - p.height), 0) << describe(e);
  }
}
