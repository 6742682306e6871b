// Markers and test shapes in the off-screen view, read back through the feedback buffer: the
// cross's arms, circles, the band grid without its polar caps, the sampled cube on the surface of
// the unit cube, and the harmonic test shape of order 0 as the sphere of radius Y00 whatever the
// angles; the test shape's list is built once and dropped by remove_test_lists.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/qov_state.h"
#include "render/qov_compose.h"
#include "render/qov_gl.h"
#include "render/qov_markers.h"
#include "render/qov_render.h"
#include "surfaces/qov_mesh.h"
#include "tests/render/feedback_items.h"

namespace {

const int W = 400;
const double R = 2.0;

bool view(int mesh_order)
{
  qov_init_state();
  if (!fb_square_view(W, R)) return false;
  qov_open_mesh(mesh_order, 0.0, 1.0);
  ys.mesh_poles = qov_npoles();
  ys.mesh_nodes = qov_nnodes();
  ys.mesh_edges = qov_nedges();
  return true;
}

#define NEED_VIEW(order) \
  if (!view(order)) GTEST_SKIP() << "no off-screen OpenGL view"

qov_point object_of(const fb_vertex &v)
{
  return qov_point{v.x / W * 2 * R - R, v.y / W * 2 * R - R, -R * (2.0 * v.z - 1.0)};
}

std::vector<qov_point> points_of(const std::vector<fb_item> &items, int token)
{
  std::vector<qov_point> p;
  for (const fb_item &it : items)
    if (it.token == token)
      for (const fb_vertex &v : it.v) p.push_back(object_of(v));
  return p;
}

}  // namespace

TEST(Markers, CrossArmsAndCircles)
{
  NEED_VIEW(0);
  const std::vector<qov_point> cross =
      points_of(fb_items_of([] { draw_cross(1.0f, 0.25f, -0.5f, 0.125f, 1); }), GL_LINE_TOKEN);
  ASSERT_EQ(cross.size(), 6u);
  const qov_point want[6] = {{0.25, -0.5, -0.875}, {0.25, -0.5, 1.125}, {0.25, -1.0, 0.125},
                             {0.25, 0.0, 0.125},   {-0.25, -0.5, 0.125}, {0.75, -0.5, 0.125}};
  for (int k = 0; k < 6; k++) EXPECT_NEAR(d_ptpt(cross[k], want[k]), 0.0, 1e-4) << k;
  struct Case {
    int n, segments;
  } cases[] = {{0, 0}, {-3, 0}, {1, 0}, {6, 6}, {150, 150}};  // a loop through one point is no segment
  for (const Case &c : cases) {
    const std::vector<fb_item> items = fb_items_of([&] { draw_circle(c.n, 1.5, -0.5); });
    EXPECT_EQ(fb_count(items, GL_LINE_TOKEN), c.segments) << c.n;
    for (const qov_point &p : points_of(items, GL_LINE_TOKEN)) {
      EXPECT_NEAR(std::hypot(p.x, p.y), 1.5, 1e-4);
      EXPECT_NEAR(p.z, -0.5, 1e-4);
    }
  }
}

// The grid's circles of latitude and meridian pieces lie on the sphere of radius 0.75, and no
// meridian piece reaches a pole (the caps are left out).
TEST(Markers, BandGridLeavesOutThePolarCaps)
{
  NEED_VIEW(4);
  const std::vector<qov_point> p = points_of(fb_items_of([] { draw_polar_mesh(); }), GL_LINE_TOKEN);
  ASSERT_GT(p.size(), 300u);
  double top = 0.0;
  int meridian = 0;
  for (size_t k = 0; k + 1 < p.size(); k += 2) {
    for (const qov_point &q : {p[k], p[k + 1]}) EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), 0.75, 2e-3);
    if (std::fabs(p[k].z - p[k + 1].z) < 1e-4) continue;  // a piece of a circle of latitude
    meridian++;
    top = std::max({top, std::fabs(p[k].z), std::fabs(p[k + 1].z)});
  }
  EXPECT_GT(meridian, 0);
  EXPECT_LT(top, 0.75 - 1e-3);
}

// Dots of the sampled cube lie on the cube of edge 1; dots of the harmonic shape of order 0 on
// the sphere of radius Y00 = 1 / (2 sqrt(pi)) however it is turned.
TEST(Markers, SampledCubeAndOrderZeroHarmonicRadii)
{
  NEED_VIEW(6);
  gs.display_mode = -1;
  const std::vector<qov_point> cube = points_of(fb_items_of([] { draw_cube_shape(3); }), GL_POINT_TOKEN);
  ASSERT_EQ(static_cast<int>(cube.size()), qov_npoles());
  for (const qov_point &q : cube)
    EXPECT_NEAR(std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)}), 0.5, 1e-3);
  const double y00 = 0.5 / std::sqrt(M_PI);
  struct Case {
    double a, b, c;
  } cases[] = {{0, 0, 0}, {0.3, 1.1, 2.0}, {5.0, 3.0, 0.2}};
  for (const Case &c : cases) {
    ys.order = 0;
    ys.second_index = 0;
    ys.angle_1 = c.a, ys.angle_2 = c.b, ys.angle_3 = c.c;
    const std::vector<qov_point> dots = points_of(fb_items_of([] { draw_harmonic_shape(3); }), GL_POINT_TOKEN);
    ASSERT_EQ(static_cast<int>(dots.size()), qov_npoles());
    for (const qov_point &q : dots) EXPECT_NEAR(d_ptpt(q, qov_point{0, 0, 0}), y00, 1e-3);
  }
}

// The test view compiles its shape once: a setting changed afterwards shows only after the list
// is dropped.
TEST(Markers, TestShapeListIsBuiltOnceAndDroppedByRemoveTestLists)
{
  NEED_VIEW(2);
  gs.display_mode = -1;
  ys.display = 0;
  gs.surface_style = 3;
  gs.view_left = gs.view_bottom = -1.0f, gs.view_right = gs.view_top = 1.0f;
  remove_test_lists();
  auto points = [] {
    return fb_count(fb_items_of([] {
                      glMatrixMode(GL_PROJECTION);
                      glLoadIdentity();
                      setup_main_projection(0);
                      render_main_scene(0);
                    }),
                    GL_POINT_TOKEN);
  };
  EXPECT_EQ(points(), qov_npoles());
  gs.surface_style = 1;
  EXPECT_EQ(points(), qov_npoles()) << "replayed";
  remove_test_lists();
  EXPECT_EQ(points(), 0) << "rebuilt as polygons";
  remove_test_lists();
}
