// The dot surface drawn: ubiquitin's dots as points (one per dot, in atom colours or one colour),
// the report of the count, the skin fraction moving every dot onto its probe centre (positions
// read back from feedback in Angstrom), vectors for style 0, and styles that draw nothing.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_dots_draw.h"
#include "tests/render/test_surface_draw_feedback.h"

namespace {

// The size check comes first because size() is unsigned: with a tail longer than the text, the
// subtraction would wrap and compare would throw.
bool ends_with(const std::string &text, const std::string &tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class DotDrawing : public DrawerTest {
protected:
  // Sets the baseline the tests vary: atom colours, style 3 and no skin offset. Each test runs
  // NEED_FILE and NEED_VIEW before calling it.
  qov_molecule *ubiquitin()
  {
    qov_molecule *m = open(ubiquitin_file());
    m->dot_colour = 0;
    m->dot_style = 3;
    m->dot_skin = 0.0;
    return m;
  }
  std::string drawn(const char *what, int n)
  {
    char line[64];
    std::snprintf(line, sizeof line, "Drawn %d %s.\n", n, what);
    return line;
  }
};

TEST_F(DotDrawing, OnePointPerDotInItsAtomsColour)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  const fb_record r = feedback_of([&] { qov_draw_dots(m); });
  // Read only after the drawing, since drawing is what makes the dot set.
  const int n = m->dots.n_dots;
  ASSERT_GT(n, 1000);
  EXPECT_TRUE(ends_with(captured, drawn("dots", n))) << captured;
  ASSERT_EQ(r.count(GL_POINT_TOKEN), n);
  // pdb_atom_colour takes just an atom index, so the molecule's slot has to be selected first.
  pdb_select(m->pdb_slot);
  for (int k = 0; k < n; k += 7) {
    float rgb[3];
    qov_rgb_n2f(pdb_atom_colour(m->dots.dot_atom[k]), rgb);
    // A feedback vertex holds x, y, z and then the colour, so red, green and blue sit at 3, 4 and
    // 5. The tolerance is one step of an 8-bit channel.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(r.prims[k].v[0][3 + c], rgb[c], 1.0 / 255) << "dot " << k;
  }
  // One colour number for all of them.
  m->dot_colour = qov_rgb_s2n("yellow");
  const fb_record y = feedback_of([&] { qov_draw_dots(m); });
  ASSERT_EQ(y.count(GL_POINT_TOKEN), n);
  for (int k = 0; k < n; k += 13) {
    EXPECT_FLOAT_EQ(y.prims[k].v[0][3], 1.0f);
    EXPECT_FLOAT_EQ(y.prims[k].v[0][5], 0.0f);
  }
}

TEST_F(DotDrawing, SkinOneMovesEveryDotOutByTheProbeRadius)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  const fb_record inner = feedback_of([&] { qov_draw_dots(m); });
  m->dot_skin = 1.0;
  const fb_record outer = feedback_of([&] { qov_draw_dots(m); });
  const int n = m->dots.n_dots;
  ASSERT_EQ(inner.count(GL_POINT_TOKEN), n);
  ASSERT_EQ(outer.count(GL_POINT_TOKEN), n);
  EXPECT_DOUBLE_EQ(m->probe_radius, 1.4);
  double worst = 0.0;
  for (int k = 0; k < n; k++) {
    // Pairing by k relies on both drawings emitting the dots in the same order; the skin changes
    // positions, not the sequence.
    const double d = d_ptpt(view.back(inner.prims[k].v[0]), view.back(outer.prims[k].v[0]));
    worst = std::max(worst, std::fabs(d - 1.4));
  }
  EXPECT_LT(worst, 0.01);
}

TEST_F(DotDrawing, StyleZeroDrawsVectorsOnlyWithSkinAndProbe)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  m->dot_style = 0;
  struct {
    double skin;
    // 1 expects one line per dot and no points, 0 the reverse. Skin 0.05 is above zero yet still
    // expects points, so a tiny offset counts as none.
    int lines;
  } cases[] = {{0.5, 1}, {0.05, 0}, {0.0, 0}};
  for (auto c : cases) {
    m->dot_skin = c.skin;
    captured.clear();
    const fb_record r = feedback_of([&] { qov_draw_dots(m); });
    const int n = m->dots.n_dots;
    EXPECT_EQ(r.count(GL_LINE_TOKEN), c.lines ? n : 0) << "skin " << c.skin;
    EXPECT_EQ(r.count(GL_POINT_TOKEN), c.lines ? 0 : n) << "skin " << c.skin;
    EXPECT_TRUE(ends_with(captured, drawn(c.lines ? "vectors" : "dots", n))) << "skin " << c.skin;
  }
  // A point size GL would refuse draws at one pixel instead.
  m->dot_style = 3;
  m->dot_size = -3;
  // glGetError hands back one recorded error per call, so the loop empties them all; otherwise an
  // older error would fail the check after the drawing.
  while (glGetError() != GL_NO_ERROR) {
  }
  EXPECT_EQ(feedback_of([&] { qov_draw_dots(m); }).count(GL_POINT_TOKEN), m->dots.n_dots);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (int style : {1, 2}) {
    m->dot_style = style;
    // The report is compared with an empty string below, so text left by earlier drawings must go
    // first.
    captured.clear();
    const fb_record r = feedback_of([&] { qov_draw_dots(m); });
    EXPECT_TRUE(r.prims.empty()) << "style " << style;
    EXPECT_EQ(captured, "") << "style " << style;
    EXPECT_GT(m->dots.n_dots, 0) << "the dot set is still made";
  }
}

}  // namespace
