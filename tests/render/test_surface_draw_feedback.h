// Test helper for the surface, dot, hydrogen-bond and shape drawers: the off-screen view with an
// orthographic box of known size (so feedback positions map back to Angstrom), a molecule opened
// in a slot, and the GL_3D_COLOR feedback buffer split into primitives and pass-through values.
#ifndef QOV_TESTS_RENDER_TEST_SURFACE_DRAW_FEEDBACK_H
#define QOV_TESTS_RENDER_TEST_SURFACE_DRAW_FEEDBACK_H

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "render/qov_render.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/pdb_atoms.h"
#include "tests/molecules/molecule_fixture.h"

// A small PDB file's text: one ATOM line per atom.
struct pdb_atom_line {
  const char *name, *residue;
  char chain;
  int number;
  double x, y, z;
  const char *element;
};

inline std::string pdb_text(const std::vector<pdb_atom_line> &atoms)
{
  std::string text;
  int serial = 1;
  for (const pdb_atom_line &a : atoms) {
    char line[96];
    std::snprintf(line, sizeof line, "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", serial++,
                  a.name, a.residue, a.chain, a.number, a.x, a.y, a.z, a.element);
    text += line;
  }
  return text + "END\n";
}

// One feedback primitive: its token and its vertices (x, y, z window coordinates, then RGBA).
struct fb_prim {
  int token;
  std::vector<std::array<float, 7>> v;
};

struct fb_record {
  std::vector<fb_prim> prims;
  std::vector<float> passes;  // every pass-through value, in order
  int count(int token) const
  {
    int n = 0;
    for (const fb_prim &p : prims) n += p.token == token || (token == GL_LINE_TOKEN && p.token == GL_LINE_RESET_TOKEN);
    return n;
  }
};

inline fb_record parse_feedback(const std::vector<float> &b)
{
  fb_record r;
  size_t i = 0;
  auto vertex = [&](fb_prim &p) {
    std::array<float, 7> v{};
    for (int k = 0; k < 7 && i < b.size(); k++) v[k] = b[i++];
    p.v.push_back(v);
  };
  while (i < b.size()) {
    const int token = static_cast<int>(b[i++]);
    fb_prim p{token, {}};
    if (token == GL_PASS_THROUGH_TOKEN) {
      r.passes.push_back(b[i++]);
      continue;
    }
    int n = 0;
    if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
        token == GL_COPY_PIXEL_TOKEN)
      n = 1;
    else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
      n = 2;
    else if (token == GL_POLYGON_TOKEN)
      n = static_cast<int>(b[i++]);
    for (int k = 0; k < n; k++) vertex(p);
    r.prims.push_back(p);
  }
  return r;
}

// The view: size x size pixels looking at the box |x|, |y| <= half, |z| <= 200 with an identity
// modelview, so a window position maps back to a point of the drawing frame.
struct ortho_view {
  int size = 256;
  double half = 60.0;
  bool open()
  {
    gs.view_width_px = gs.view_height_px = size;
    // Through the renderer, so that closing a molecule frees the lists a test compiled.
    if (!qov_render_context()) return false;
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -200.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_COLOR_MATERIAL);
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
  }
  qov_point back(const std::array<float, 7> &v) const
  {
    return {v[0] / size * 2.0 * half - half, v[1] / size * 2.0 * half - half, -(v[2] * 400.0 - 200.0)};
  }
};

// What a call leaves in the feedback buffer.
template <typename F>
fb_record feedback_of(F call, size_t floats = 1 << 24)
{
  std::vector<float> buffer(floats);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  qov_gl_set_mode(GL_FEEDBACK);
  call();
  const int n = qov_gl_set_mode(GL_RENDER);
  EXPECT_GE(n, 0) << "feedback buffer overflow";
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return parse_feedback(buffer);
}

// Hits a call leaves in the selection buffer.
template <typename F>
int hits_of(F call)
{
  std::vector<GLuint> buffer(1 << 16);
  glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
  qov_gl_set_mode(GL_SELECT);
  glInitNames();
  glPushName(1);
  call();
  return qov_gl_set_mode(GL_RENDER);
}

// Molecule slots with an off-screen view; tests skip without EGL or without the real file.
class DrawerTest : public MoleculeSlotsTest {
protected:
  void SetUp() override
  {
    MoleculeSlotsTest::SetUp();
    qov_init_state();
    setup_platonic();
    if (qov_npoles() == 0) qov_open_mesh(7, 0.0, 1.0);
  }
  qov_molecule *open(const std::string &file_path, int slot = 0)
  {
    qov_molecule *m = &molecule[slot];
    EXPECT_EQ(open_molecule(m, slot, slot + 1, file_path.c_str()), 1) << file_path;
    qov_model_setup_one(m);
    captured.clear();
    return m;
  }
  ortho_view view;
};

#define NEED_VIEW()                                                      \
  if (!view.open()) GTEST_SKIP() << "no off-screen OpenGL view"

#define NEED_FILE(path)                                                      \
  if (access((path).c_str(), R_OK) != 0) GTEST_SKIP() << (path) << " is not installed"

#endif
