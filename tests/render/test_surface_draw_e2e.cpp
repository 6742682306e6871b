// Surfaces in pictures of batch runs of the real program: ubiquitin's filled contoured surface
// and its dots written in all four formats, the PostScript and EPS rendered by Ghostscript without
// a message, the PNG covered where the molecule stands, and the dot count reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "tests/render/batch_run.h"
#include "tests/render/picture_files.h"
#include "tests/runtime/child_run.h"

namespace {

int shell(const std::string &command) { return std::system(command.c_str()); }

struct surface_run : batch_run {
  std::string ghostscript(const std::string &name, bool eps)
  {
    const std::string log = dir / "gs.txt";
    shell("cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m " +
          (eps ? "-dEPSCrop -r72 " : "-r72 ") + "-sOutputFile=g.png " + name + " >" + log + " 2>&1");
    return read_file_text(log);
  }
};

TEST(SurfacePictures, UbiquitinSurfaceAndDotsInAllFourFormats)
{
  const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  if (shell("command -v gs >/dev/null") != 0) GTEST_SKIP() << "Ghostscript missing";
  surface_run b;
  b.run("open_receptor " + pdb +
        "\nmesh_display 1\nmesh_style 1\nmesh_colour 1\ndot_display 1\nprint_png s.png\nprint_jpeg s.jpg\n"
        "print_ps s.ps\nprint_eps s.eps\n");
  ASSERT_EQ(b.status, 0) << b.out;
  std::smatch dots;
  ASSERT_TRUE(std::regex_search(b.out, dots, std::regex("Drawn ([0-9]+) dots\\.\n"))) << b.out;
  EXPECT_GT(std::stoi(dots[1]), 1000);
  const decoded png = read_png(b.dir / "s.png");
  ASSERT_EQ(png.width, 732) << b.out;
  // The molecule stands at the view's centre: its middle is covered, by surface or dots.
  const unsigned char *corner = png.at(0, 0), *centre = png.at(png.width / 2, png.height / 2);
  EXPECT_FALSE(corner[0] == centre[0] && corner[1] == centre[1] && corner[2] == centre[2]);
  EXPECT_TRUE(std::ifstream(b.dir / "s.jpg").good());
  EXPECT_EQ(b.ghostscript("s.ps", false), "");
  EXPECT_EQ(b.ghostscript("s.eps", true), "");
  EXPECT_NE(read_file_text(b.dir / "s.ps").find("showpage"), std::string::npos);
}

// The filled surface and the van der Waals spheres of ubiquitin cover nearly the same pixels.
TEST(SurfacePictures, FilledSurfaceCoversTheSpheres)
{
  const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  surface_run a, b;
  a.run("open_receptor " + pdb + "\nmolecular_axis 0\nmesh_display 1\nmesh_style 1\nprint_png p.png\n");
  b.run("open_receptor " + pdb + "\nmolecular_axis 0\nmodel_display 1\nprint_png p.png\n");
  const decoded surface = read_png(a.dir / "p.png"), spheres = read_png(b.dir / "p.png");
  ASSERT_EQ(surface.width, 732) << a.out;
  ASSERT_EQ(spheres.width, 732) << b.out;
  auto shown = [](const decoded &p, int x, int y) {
    const unsigned char *c = p.at(x, y), *bg = p.at(0, 0);
    return c[0] != bg[0] || c[1] != bg[1] || c[2] != bg[2];
  };
  long both = 0, either = 0;
  for (int y = 0; y < surface.height; y++)
    for (int x = 0; x < surface.width; x++) {
      const bool s = shown(surface, x, y), v = shown(spheres, x, y);
      both += s && v;
      either += s || v;
    }
  ASSERT_GT(either, 1000);
  EXPECT_GE(static_cast<double>(both) / either, 0.8) << both << " of " << either;
}

// Pixels of a hue: bluish (blue well above red and green) or reddish (red well above both).
struct hues {
  int blue = 0, red = 0, lit = 0;
};
hues hues_of(const decoded &p)
{
  hues h;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const int r = p.at(x, y)[0], g = p.at(x, y)[1], b = p.at(x, y)[2];
      h.lit += r + g + b > 0;
      h.blue += b > r + 40 && b > g + 40;
      h.red += r > g + 60 && r > b + 60;
    }
  return h;
}

}  // namespace

// Dots and contoured surfaces in the colours their settings give: dots by atom by default (the
// dot panel's "Atom Colours") and in one colour once one is chosen; the wireframe surface in the
// mesh colouring whatever the dot colour; points in the dot colour, or by the mesh colouring when
// the dots go by atom. By atom, ubiquitin's oxygens show red and its nitrogens blue.
TEST(SurfacePictures, DotsAndWireSurfacesTakeTheirColourSettings)
{
  const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  struct Case {
    const char *name, *settings;
    bool by_atom;  // red and blue pixels, else none of either
  } cases[] = {
      {"dots", "dot_display 1\n", true},
      {"yellow_dots", "dot_display 1\ndot_colour_name yellow\n", false},
      {"dots_by_atom_again", "dot_display 1\ndot_colour_name yellow\nprint_png y.png\ndot_colour_id 0\n", true},
      {"wire", "mesh_display 1\nmesh_style 0\nmesh_colour 1\n", true},
      {"wire_yellow_dots", "dot_colour_name yellow\nmesh_display 1\nmesh_style 0\nmesh_colour 1\n", true},
      {"points", "mesh_display 1\nmesh_style 3\nmesh_colour 1\n", true},
      {"yellow_points", "dot_colour_name yellow\nmesh_display 1\nmesh_style 3\nmesh_colour 1\n", false},
  };
  for (const Case &c : cases) {
    surface_run b;
    b.run("open_receptor " + pdb + "\ndisplay_score 0\ndisplay_axes 0\nmolecular_axis 0\nmolecule_display 0\n" +
          c.settings + "print_png p.png\n");
    const decoded p = read_png(b.dir / "p.png");
    ASSERT_EQ(p.width, 732) << c.name << "\n" << b.out;
    const hues h = hues_of(p);
    EXPECT_GT(h.lit, 3000) << c.name;
    if (c.by_atom) {
      EXPECT_GT(h.red, h.lit / 50) << c.name << ": oxygens";
      EXPECT_GT(h.blue, h.lit / 100) << c.name << ": nitrogens";
    } else {
      EXPECT_EQ(h.red + h.blue, 0) << c.name << ": one colour";
    }
  }
}

// `dot_colour_name Atom Id`, the two words of the name for atom colours, draws the dots in their
// atoms' colours: after another colour it gives back the very picture of the dots by atom (the
// default, and the dot panel's "Atom Colours"); `dot_colour_name red` still draws red dots only.
TEST(SurfacePictures, DotColourNameAtomIdDrawsTheAtomColours)
{
  const std::string pdb = "/usr/share/freesasa/test-data/1ubq.pdb";
  if (!std::ifstream(pdb).good()) GTEST_SKIP() << pdb << " missing";
  const char *settings[] = {"", "dot_colour_name yellow\ndot_colour_name Atom Id\n", "dot_colour_name red\n",
                            "dot_colour_name yellow\ndot_colour_id 0\n"};
  decoded pictures[4];
  for (int k = 0; k < 4; k++) {
    surface_run b;
    b.run("open_receptor " + pdb + "\ndisplay_score 0\ndisplay_axes 0\nmolecular_axis 0\nmolecule_display 0\n" +
          "dot_display 1\n" + settings[k] + "print_png p.png\n");
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(count_of_text(b.out, "*Warning*"), 0) << b.out;
    pictures[k] = read_png(b.dir / "p.png");
    ASSERT_EQ(pictures[k].width, 732) << settings[k] << b.out;
  }
  EXPECT_TRUE(pictures[1].rows == pictures[0].rows);
  EXPECT_TRUE(pictures[1].rows == pictures[3].rows);
  const hues by_atom = hues_of(pictures[1]), red = hues_of(pictures[2]);
  EXPECT_GT(by_atom.blue, by_atom.lit / 100);  // the nitrogens
  EXPECT_GT(red.red, red.lit / 2);
  EXPECT_EQ(red.blue, 0);
}
