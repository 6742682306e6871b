// The molecule drawers in the off-screen view: the colour rule and ring atoms, the wireframe's
// water and zinc cases counted in the feedback buffer, the pick names of every hit, the GL state
// each drawer leaves, zero-length bonds, the depth colour of a one-atom model, and the display
// lists a frame compiles.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "render/qov_primitives.h"
#include "render/qov_render.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/pdb_atoms.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

// Values a call leaves in the feedback buffer (GL_3D_COLOR).
std::vector<float> feedback(const std::function<void()> &call)
{
  std::vector<float> buffer(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  qov_gl_set_mode(GL_FEEDBACK);
  call();
  const int n = qov_gl_set_mode(GL_RENDER);
  buffer.resize(n > 0 ? n : 0);
  return buffer;
}

struct tokens {
  int lines = 0, polygons = 0, points = 0;
  std::vector<std::vector<float>> markers;  // pass-through runs, each from its code
  bool finite = true;
};

tokens count(const std::vector<float> &v)
{
  tokens t;
  for (size_t k = 0; k < v.size();) {
    const float code = v[k];
    size_t values = 0;
    if (code == GL_POLYGON_TOKEN) {
      t.polygons++;
      values = 1 + 7 * static_cast<size_t>(v[k + 1]);
    } else if (code == GL_LINE_TOKEN || code == GL_LINE_RESET_TOKEN) {
      t.lines++;
      values = 14;
    } else if (code == GL_POINT_TOKEN) {
      t.points++;
      values = 7;
    } else if (code == GL_BITMAP_TOKEN || code == GL_DRAW_PIXEL_TOKEN || code == GL_COPY_PIXEL_TOKEN) {
      values = 7;
    } else if (code == GL_PASS_THROUGH_TOKEN) {
      if (v[k + 1] >= 4097 && v[k + 1] <= 4100) t.markers.push_back({v[k + 1]});
      else if (!t.markers.empty()) t.markers.back().push_back(v[k + 1]);
      values = 1;
    }
    for (size_t j = k + 1; j <= k + values && j < v.size(); j++)
      if (!std::isfinite(v[j])) t.finite = false;
    k += 1 + values;
  }
  return t;
}

bool readable_file(const std::string &path) { return std::ifstream(path).good(); }

class DrawMolecule : public MoleculeSlotsTest {
protected:
  void SetUp() override
  {
    qov_init_state();
    MoleculeSlotsTest::SetUp();
    gs.view_width_px = 200;
    gs.view_height_px = 200;
    if (qov_offscreen_use(200, 200)) GTEST_SKIP() << "no off-screen OpenGL view";
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-20, 20, -20, 20, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    setup_platonic();
    qov_delete_primitives();
    qov_create_primitives(0);
  }
  void TearDown() override
  {
    qov_delete_primitives();
    MoleculeSlotsTest::TearDown();
  }
  qov_molecule *open(const std::string &text)
  {
    qov_molecule *m = &molecule[0];
    EXPECT_EQ(open_molecule(m, 0, 1, file("m.pdb", text).c_str()), 1);
    qov_model_setup_one(m);
    return m;
  }
};

const char water_with_h[] =
    "HETATM    1  O   HOH A   1       0.000   0.000   0.000  1.00  0.00           O\n"
    "HETATM    2  H1  HOH A   1       0.957   0.000   0.000  1.00  0.00           H\n"
    "HETATM    3  H2  HOH A   1      -0.240   0.927   0.000  1.00  0.00           H\n";
const char water[] = "HETATM    1  O   HOH A   1       0.000   0.000   0.000  1.00  0.00           O\n";
const char zinc[] = "HETATM    1 ZN    ZN A   1       1.000   2.000   3.000  1.00  0.00          ZN\n";
const char glycine[] =
    "ATOM      1  N   GLY A   1       0.000  -0.730   0.000  1.00  0.00           N\n"
    "ATOM      2  CA  GLY A   1       0.000   0.730   0.000  1.00  0.00           C\n";
const char collapsed_glycine[] =
    "ATOM      1  N   GLY A   1       1.000   1.000   1.000  1.00  0.00           N\n"
    "ATOM      2  CA  GLY A   1       1.000   1.000   1.000  1.00  0.00           C\n";

TEST_F(DrawMolecule, ColourRuleAndRingAtoms)
{
  qov_molecule *m = open(glycine);
  pdb_select(m->pdb_slot);
  float c[4];
  auto current = [&] {
    glGetFloatv(GL_CURRENT_COLOR, c);
    return std::vector<float>(c, c + 3);
  };
  auto table = [](int n) {
    float f[3];
    qov_rgb_n2f(n, f);
    return std::vector<float>(f, f + 3);
  };
  const int red = qov_rgb_s2n("red");
  set_atom_colour(0, red);
  EXPECT_EQ(current(), table(red));
  set_atom_colour(0, -4);
  EXPECT_EQ(current(), table(red));  // -4 leaves the colour in force
  set_atom_colour(0, -1);
  EXPECT_EQ(current(), table(pdb_atom_colour(0)));
  EXPECT_EQ(current(), table(qov_rgb_s2n("RoyalBlue")));

  struct Ring {
    const char *residue, *atom;
    int ring;
  } rings[] = {{"TYR", "CZ", 1}, {"TYR", "OH", 0}, {"PRO", "CG", 0}, {"TYR1", "CZ", 0}, {"+A", "C1*", 1},
               {"U", "C1*", 0},  {"DA", "C1*", 1}, {"DT", "C5", 1},   {"TRP", "CH2", 1},  {"HIS", "CB", 0}};
  for (const Ring &r : rings) EXPECT_EQ(is_aromatic_atom(r.residue, r.atom), r.ring) << r.residue << " " << r.atom;
  struct Row {
    const char *residue;
    int row;
  } rows[] = {{"PHE", 0}, {"PRO", 2}, {"TRP", 4}, {"+A", 5}, {"G", 6}, {"+T", 8}, {"DT", 8}, {"DC", 7}, {"ALA", -1}};
  for (const Row &r : rows) EXPECT_EQ(amin_index(r.residue), r.row) << r.residue;
}

// A water whose O-H bonds are in the structure draws nothing without hydrogens, and its oxygen
// gets no cross; a water without hydrogens gets a cross in the solvent colour; a zinc ion gets a
// cross two pixels wide, and nothing with the hetero atoms hidden.
TEST_F(DrawMolecule, WireframeWaterAndZincCases)
{
  struct Case {
    const char *pdb;
    int show_hetero, lines;
    bool wide;
  } cases[] = {{water_with_h, 1, 0, false}, {water, 1, 3, false}, {zinc, 1, 3, true}, {zinc, 0, 0, false}};
  for (const Case &c : cases) {
    close_molecule(&molecule[0]);
    qov_molecule *m = open(c.pdb);
    m->show_hydrogen = 0;
    m->show_hetero = c.show_hetero;
    m->solvent_colour = qov_rgb_s2n("cyan");
    const tokens t = count(feedback([&] { draw_molecule(m, 0); }));
    EXPECT_EQ(t.lines, c.lines) << c.pdb;
    bool wide = false;
    for (const auto &mk : t.markers) wide |= mk.size() == 2 && mk[0] == 4097 && mk[1] == 2.0f;
    if (c.wide) {
      EXPECT_TRUE(wide) << c.pdb;
    }
    if (c.pdb == water) {
      float cyan[3];
      qov_rgb_n2f(m->solvent_colour, cyan);
      ASSERT_FALSE(t.markers.empty());
      EXPECT_EQ(t.markers.back(), (std::vector<float>{4099, cyan[0], cyan[1], cyan[2]}));
    }
  }
}

// Every hit of a selection pass carries slot, model, chain, residue and atom; labels add none.
TEST_F(DrawMolecule, PickNamesOfEveryStyleAndNoLabels)
{
  if (!readable_file(ubiquitin_file())) GTEST_SKIP() << "1ubq missing";
  qov_molecule *m = &molecule[0];
  ASSERT_EQ(open_molecule(m, 0, 1, ubiquitin_file().c_str()), 1);
  qov_model_setup_one(m);
  post_molecule_residues(m, 1);
  for (int style : {0, 1, 2, 3}) {
    std::vector<GLuint> hits(1 << 20);
    glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
    qov_gl_set_mode(GL_SELECT);
    glInitNames();
    draw_molecule(m, style);
    const int n = qov_gl_set_mode(GL_RENDER);
    ASSERT_GT(n, 10) << style;
    size_t k = 0;
    int atoms = 0;
    for (int h = 0; h < n; h++) {
      const GLuint names = hits[k];
      ASSERT_EQ(names, 5u) << "style " << style << " hit " << h;
      EXPECT_EQ(hits[k + 3], 0u);  // slot
      EXPECT_EQ(hits[k + 4], 1u);  // model
      atoms += hits[k + 7] < 805u;
      k += 3 + names;
    }
    EXPECT_EQ(atoms, n);
  }
}

// After every drawer, in every render mode, no GL error and the attribute, matrix and name stacks
// are as before; the structure's transform is back.
TEST_F(DrawMolecule, DrawersLeaveTheGlStateAsFound)
{
  qov_molecule *m = open(std::string(glycine) + zinc + water);
  post_molecule_label(m, 1, 1);
  m->show_hydrogen = 1;
  qov_transform before;
  pdb_select(m->pdb_slot);
  pdb_get_transform(&before);
  std::vector<GLuint> hits(4096);
  for (int mode : {GL_RENDER, GL_FEEDBACK, GL_SELECT})
    for (int style : {-3, 0, 1, 2, 3, 4, 5, 6, 7}) {
      for (int scheme : {0, 1}) {
        m->solid_colour_scheme = scheme;
        while (glGetError() != GL_NO_ERROR) {
        }
        GLint attrib = 0, matrix = 0, names = 0;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matrix);
        std::vector<float> buffer(1 << 16);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
        glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
        qov_gl_set_mode(mode);
        glGetIntegerv(GL_NAME_STACK_DEPTH, &names);
        draw_molecule(m, style);
        GLint attrib2 = 0, matrix2 = 0, names2 = 0;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib2);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matrix2);
        glGetIntegerv(GL_NAME_STACK_DEPTH, &names2);
        qov_gl_set_mode(GL_RENDER);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "mode " << mode << " style " << style;
        EXPECT_EQ(attrib2, attrib);
        EXPECT_EQ(matrix2, matrix);
        EXPECT_EQ(names2, names);
      }
    }
  qov_transform after;
  pdb_select(m->pdb_slot);
  pdb_get_transform(&after);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
}

// A bond whose atoms coincide draws no cylinder and no NaN; its spheres are still drawn.
TEST_F(DrawMolecule, ZeroLengthBondDrawsNothing)
{
  qov_molecule *m = open(collapsed_glycine);
  const tokens sticks = count(feedback([&] { draw_molecule(m, 2); }));
  EXPECT_TRUE(sticks.finite);
  EXPECT_EQ(sticks.polygons, 2 * 60);  // two quality-0 spheres, no cylinder facets
  close_molecule(m);
  m = open(glycine);
  EXPECT_EQ(count(feedback([&] { draw_molecule(m, 2); })).polygons, 2 * 60 + 2 * 2 * 2 * 6);
}

// The only enabled atom lies on the centroid: the depth colour takes d = 0.
TEST_F(DrawMolecule, DepthColourOfAModelOnItsCentroid)
{
  qov_molecule *m = open(zinc);
  m->solid_colour_scheme = 1;
  draw_molecule(m, 1);
  float c[4];
  glGetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_FLOAT_EQ(c[0], 0.8f);
  EXPECT_FLOAT_EQ(c[1], 0.25f);
  EXPECT_FLOAT_EQ(c[2], 0.0f);
}

// A frame with its lists in place compiles none; dropping the atom lists (as a style command
// does) compiles those two again and keeps the cartoon's.
TEST_F(DrawMolecule, FramesCompileOnlyMissingLists)
{
  qov_molecule *m = open(glycine);
  m->display = 1;
  m->model_display = 1;
  m->solid_style = 1;
  m->cartoon_display = 1;
  gs.display_mode = 1;
  qov_register_render_reads(qov_render_reads{});
  auto frame = [] {
    draw_main_scene(0);
    std::vector<unsigned char> pixels(200 * 200 * 3);
    glReadPixels(0, 0, 200, 200, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const std::vector<unsigned char> first = frame();
  const int32_t wire = m->wire_dlist, solid = m->solid_dlist, cartoon = m->cartoon_dlist;
  ASSERT_TRUE(wire && solid && cartoon);
  // A setting changed without dropping a list shows nothing new: the lists are replayed.
  m->colour_scheme = qov_rgb_s2n("red");
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(m->wire_dlist, wire);
  EXPECT_EQ(m->solid_dlist, solid);
  EXPECT_EQ(m->cartoon_dlist, cartoon);
  delete_molecule_atoms(m);
  EXPECT_NE(frame(), first);
  EXPECT_TRUE(m->wire_dlist && m->solid_dlist);
  EXPECT_EQ(m->cartoon_dlist, cartoon);
  delete_molecule_atoms(m);
  delete_molecule_cartoon(m);
}

}  // namespace
