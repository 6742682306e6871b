// Sampled shapes and ellipsoids: a lone atom's gnome and harmonic shapes drawn as round
// discs of one radius (decoded from the pixels), the shared list remade once at each switch and
// the potential range reported once per rebuild, no shape and no word for a molecule without
// samples; the ellipsoid's dashed sections (101 segments of 1/200 turn, orange, orange, cyan),
// its orange origin cross of size 1.5, nothing while picking, and the warning without samples.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_compose.h"
#include "render/qov_shapes.h"
#include "tests/render/test_surface_draw_feedback.h"

namespace {

// The search restarts one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class Shapes : public DrawerTest {
protected:
  // The base class sets up first; the colour numbers are written after it so that nothing there
  // can replace them. The ellipsoid tests compare drawn colours with these numbers, and the white
  // foreground is why the second axis is expected to have a red component of 1.
  void SetUp() override
  {
    DrawerTest::SetUp();
    gs.orange_colour = qov_rgb_s2n("orange");
    gs.cyan_colour = qov_rgb_s2n("cyan");
    gs.foreground_colour = qov_rgb_s2n("white");
  }
  qov_molecule *one_atom()
  {
    return open(file("one.pdb", pdb_text({{"CA", "ALA", 'A', 1, 4.0, -2.0, 7.0, "C"}})));
  }
  // Radii in pixels of the drawn shape along 36 directions from the view's centre.
  std::vector<double> disc_radii(void (*draw)(int), double cx, double cy)
  {
    // The background must be pure black, because every pixel with a nonzero component is later
    // counted as part of the shape.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // Full white ambient light keeps facets that face away from the lamps from coming out black,
    // which would read as background and shorten a radius.
    const GLfloat white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    draw(0);
    glFinish();
    std::vector<unsigned char> px(static_cast<size_t>(view.size * view.size * 3));
    // Rows are packed without padding to fit the buffer and the index sum in lit. With the default
    // alignment of 4, a row of 250 pixels would take 752 bytes instead of 750, shifting later rows
    // and running past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, view.size, view.size, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // Positions outside the view count as dark. Row 0 is the bottom row, as GL returns it, so y
    // grows upwards like the drawing's own y.
    auto lit = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= view.size || y >= view.size) return false;
      const unsigned char *p = &px[3 * (static_cast<size_t>(y) * view.size + x)];
      return p[0] || p[1] || p[2];
    };
    std::vector<double> radii;
    // Steps of 10 degrees go once round. Along each ray r keeps the last lit sample, not the first
    // dark one, so a pinhole in the disc does not shorten it. A ray that meets nothing gives 0,
    // and none can exceed half the view.
    for (int k = 0; k < 36; k++) {
      const double a = k * M_PI / 18.0;
      double r = 0.0;
      for (double t = 0.0; t < view.size / 2.0; t += 0.25)
        if (lit(static_cast<int>(cx + t * std::cos(a)), static_cast<int>(cy + t * std::sin(a)))) r = t;
      radii.push_back(r);
    }
    return radii;
  }
};

// The vector must not be empty, since the sum is divided by its size; disc_radii returns 36
// values.
double mean(const std::vector<double> &v)
{
  double s = 0.0;
  for (double x : v) s += x;
  return s / v.size();
}

// The dot surface refuses a molecule of one atom; a second, smaller atom buried inside the first
// leaves the first's sphere as the whole surface.
TEST_F(Shapes, LoneAtomSphereGivesRoundDiscsOfOneRadius)
{
  view.half = 8.0;
  NEED_VIEW();
  qov_molecule *m = open(file("lone.pdb", pdb_text({{"CA", "ALA", 'A', 1, 4.0, -2.0, 7.0, "C"},
                                                   {"O", "ALA", 'A', 1, 4.1, -2.0, 7.0, "O"}})));
  pdb_select(m->pdb_slot);
  const double rc = pdb_atom_radius(0), ro = pdb_atom_radius(1);
  // The centres are 0.1 apart, so the second sphere reaches at most ro + 0.1 from the first
  // centre. Below rc, it lies wholly inside.
  ASSERT_LT(ro + 0.1, rc) << "the second atom is buried";
  // The atom's position is read with the move to the origin added, as the disc is expected about
  // that place. The previous transform is put back before drawing, because it is shared state that
  // would otherwise stay changed.
  qov_transform kept;
  pdb_get_transform(&kept);
  pdb_transform(tf_tftf(kept, qov_pdb_to_origin(m, m->current_model)));
  const qov_point atom = pdb_atom_pt(0);
  pdb_transform(kept);
  m->surface_style = 1;
  m->surface_data = 0;
  // Pixels per unit of length: the view spans 2 * 8 = 16 units, so a view of 400 pixels would give
  // 25 pixels per unit.
  const double scale = view.size / (2.0 * view.half);
  const double cx = view.size / 2.0 + atom.x * scale, cy = view.size / 2.0 + atom.y * scale;
  const std::vector<double> gnome = disc_radii(draw_gnome_shape, cx, cy);
  EXPECT_NEAR(mean(gnome), (rc + m->dot_skin * m->probe_radius) * scale, 2.0) << "the atom's surface, moved by the skin";
  for (double r : gnome) EXPECT_NEAR(r, mean(gnome), 1.5) << "gnome";
  // A sphere has hardly any angular detail, so raising the order from 2 to 12 must not change the
  // disc's radius or roundness.
  for (int order : {2, 6, 12}) {
    ys.order = order;
    const std::vector<double> ylm = disc_radii(draw_ylm_gnome_shape, cx, cy);
    for (double r : ylm) EXPECT_NEAR(r, mean(ylm), 1.5) << "harmonic order " << order;
    EXPECT_NEAR(mean(ylm), mean(gnome), 1.5) << "harmonic order " << order;
  }
}

TEST_F(Shapes, SwitchingShapesRemakesTheListOnceAndReportsThePotentialPerRebuild)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = open(ubiquitin_file());
  gs.display_mode = 1;
  gs.surface_display = 0;
  m->harmonic_display = 1;
  m->surface_data = 2;
  m->surface_style = 1;
  const char qline[] = "Qmin, Qmax = ";
  render_main_scene(0);
  // The list's id is kept to tell replay from rebuild: later frames must leave both it and the
  // number of reported ranges unchanged.
  const int32_t harmonic_list = m->surface_dlist;
  EXPECT_NE(harmonic_list, 0);
  EXPECT_EQ(m->surface_keys[0], 1);
  EXPECT_EQ(count_of(captured, qline), 1) << captured;
  for (int frame = 0; frame < 3; frame++) render_main_scene(0);
  EXPECT_EQ(m->surface_dlist, harmonic_list) << "replayed, not remade";
  EXPECT_EQ(count_of(captured, qline), 1);

  m->harmonic_display = 0;
  gs.surface_display = 1;
  render_main_scene(0);
  const int32_t gnome_list = m->surface_dlist;
  EXPECT_NE(gnome_list, 0);
  EXPECT_EQ(m->surface_keys[0], 0);
  for (int frame = 0; frame < 3; frame++) render_main_scene(0);
  EXPECT_EQ(m->surface_dlist, gnome_list);
  EXPECT_EQ(count_of(captured, qline), 1) << "the gnome reports no range";

  // The gnome display stays switched on here, so this also checks that the harmonic shape takes
  // the shared list when both are on.
  m->harmonic_display = 1;
  for (int frame = 0; frame < 3; frame++) render_main_scene(0);
  EXPECT_EQ(m->surface_keys[0], 1);
  // The captured text is never cleared in this test, so the count is a running total: one from the
  // first harmonic build, none from the gnome, one from this rebuild.
  EXPECT_EQ(count_of(captured, qline), 2) << "one report for the one rebuild";
  const size_t at = captured.find(qline);
  double qmin = 0.0, qmax = 0.0;
  ASSERT_EQ(std::sscanf(captured.c_str() + at, "Qmin, Qmax = %lf, %lf", &qmin, &qmax), 2);
  EXPECT_LT(qmin, qmax);
}

TEST_F(Shapes, MoleculeWithoutSamplesDrawsNoShapeSilently)
{
  NEED_VIEW();
  qov_molecule *m = one_atom();
  m->dot_density = 7;  // no point set of that size: no dots, so no samples
  m->surface_style = 1;
  for (void (*draw)(int) : {draw_gnome_shape, draw_ylm_gnome_shape}) {
    // Cleared for each shape, so that the search below sees only this draw's output.
    captured.clear();
    const fb_record r = feedback_of([&] { draw(0); });
    EXPECT_TRUE(r.prims.empty());
    EXPECT_EQ(captured.find("Qmin"), std::string::npos);
  }
}

TEST_F(Shapes, EllipsoidSectionsAreDashedInOneTwoHundredthTurns)
{
  NEED_VIEW();
  const double a = 30.0, b = 20.0, c = 10.0;
  const fb_record r = feedback_of([&] { draw_ellipsoid(200, a, b, c); });
  // Three sections of 101 segments make 303 lines. At 1/200 turn each, a section's segments cover
  // at most 0.505 of its ellipse, which leaves the gaps between dashes.
  ASSERT_EQ(r.count(GL_LINE_TOKEN), 3 * 101);
  float orange[3], cyan[3];
  qov_rgb_n2f(gs.orange_colour, orange);
  qov_rgb_n2f(gs.cyan_colour, cyan);
  for (int s = 0; s < 3; s++) {
    const float *colour = s < 2 ? orange : cyan;
    for (int k = 0; k < 101; k++) {
      // The lines come in drawing order, section by section: segment 0 of section 1 is primitive
      // 101.
      const fb_prim &p = r.prims[101 * s + k];
      double t[2];
      for (int e = 0; e < 2; e++) {
        const qov_point q = view.back(p.v[e]);
        // Dividing by the semi-axes gives the ellipse's parameter, which advances evenly, unlike
        // the geometric angle. In the xy section the point (0, 20, 0) becomes atan2(1, 0), a
        // quarter turn.
        t[e] = s == 0 ? std::atan2(q.y / b, q.x / a) : s == 1 ? std::atan2(q.z / c, q.x / a) : std::atan2(q.z / c, q.y / b);
      }
      double turn = std::fabs(t[1] - t[0]);
      // atan2 jumps from pi to -pi, so a segment across the jump looks almost a full turn long:
      // 3.1259 to -3.1259 differs by 6.2518, which becomes 0.0314, the expected step.
      if (turn > M_PI) turn = 2.0 * M_PI - turn;
      EXPECT_NEAR(turn, 2.0 * M_PI / 200.0, 1e-3) << "section " << s << " segment " << k;
      for (int i = 0; i < 3; i++) EXPECT_NEAR(p.v[0][3 + i], colour[i], 1e-3) << "section " << s;
    }
  }
}

TEST_F(Shapes, EllipsoidOriginIsAnOrangeCrossAndNothingIsPicked)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = open(ubiquitin_file());
  m->ellipsoid_origin = 1;
  // The picking pass runs before any ordinary draw, so the solved flag checked next can come only
  // from it.
  EXPECT_EQ(hits_of([&] { draw_molecular_ellipsoid(m); }), 0);
  EXPECT_EQ(m->ellipsoid_solved, 1) << "the fit is made even while picking";
  const fb_record r = feedback_of([&] { draw_molecular_ellipsoid(m); });
  ASSERT_EQ(r.count(GL_LINE_TOKEN), 3);
  float orange[3];
  qov_rgb_n2f(gs.orange_colour, orange);
  std::vector<double> arms;
  for (const fb_prim &p : r.prims) {
    arms.push_back(d_ptpt(view.back(p.v[0]), view.back(p.v[1])));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p.v[0][3 + i], orange[i], 1e-3);
  }
  // Sorting frees the check from the order in which the lines are drawn: two are 1.5 long and one
  // is twice that.
  std::sort(arms.begin(), arms.end());
  EXPECT_NEAR(arms[0], 1.5, 1e-3);
  EXPECT_NEAR(arms[1], 1.5, 1e-3);
  EXPECT_NEAR(arms[2], 3.0, 1e-3);
  // The cross is switched off so that the three lines counted next are the axes alone.
  m->ellipsoid_origin = 0;
  m->ellipsoid_axes = 1;
  const fb_record axes = feedback_of([&] { draw_molecular_ellipsoid(m); });
  ASSERT_EQ(axes.count(GL_LINE_TOKEN), 3);
  EXPECT_NEAR(axes.prims[0].v[0][3], orange[0], 1e-3);
  EXPECT_NEAR(axes.prims[1].v[0][3], 1.0f, 1e-3) << "foreground white";
}

TEST_F(Shapes, EllipsoidWithoutSamplesWarnsEachTime)
{
  NEED_VIEW();
  qov_molecule *m = one_atom();
  m->dot_density = 7;
  m->ellipsoid_arcs = 1;
  for (int frame = 0; frame < 2; frame++) {
    // Clearing before each frame makes the second pass prove that the warning is repeated, not
    // left over from the first.
    captured.clear();
    const fb_record r = feedback_of([&] { draw_molecular_ellipsoid(m); });
    EXPECT_TRUE(r.prims.empty());
    EXPECT_NE(captured.find("*Warning* No surface samples - can't do ellipsoids.\n"), std::string::npos) << captured;
  }
}

}  // namespace
