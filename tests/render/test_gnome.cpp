// Sampled-surface drawing on the sphere mesh: the potential colour and the polar-angle gradient
// (closed forms, no GL), then in the off-screen view through the feedback buffer: the facet counts
// of both tessellations of an order-0 mesh seen from two opposite sides, every vertex on the
// sphere of a constant radius, facets facing out, polygons before outlines, the colour of the last
// facet by colour mode, and the GL state left as found.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/qov_state.h"
#include "render/qov_draw_gnome.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "surfaces/qov_mesh.h"
#include "tests/render/feedback_items.h"

namespace {

void expect_rgb(const float *got, float r, float g, float b, const char *what, float tol = 1e-6f)
{
  EXPECT_NEAR(got[0], r, tol) << what;
  EXPECT_NEAR(got[1], g, tol) << what;
  EXPECT_NEAR(got[2], b, tol) << what;
}

}  // namespace

TEST(SurfaceColours, PotentialColourHasADeadBandAndClamps)
{
  const float c0[3] = {0.2f, 0.6f, 0.2f}, cp[3] = {0.0f, 0.2f, 0.9f}, cn[3] = {0.9f, 0.2f, 0.0f};
  struct Case {
    double value;
    float r, g, b;
  } cases[] = {
      {0.5, 0.2f, 0.6f, 0.2f},     // dead band
      {0.8, 0.2f, 0.6f, 0.2f},     // its edge is still neutral
      {-0.8, 0.2f, 0.6f, 0.2f},
      {2.0, 0.1f, 0.4f, 0.55f},    // half way to the positive colour
      {4.0, 0.0f, 0.2f, 0.9f},     // the positive colour at the limit
      {-4.0, 0.9f, 0.2f, 0.0f},
      {-8.0, 1.0f, 0.0f, 0.0f},    // (1.6, -0.2, -0.2) clamped
      {8.0, 0.0f, 0.0f, 1.0f},     // (-0.2, -0.2, 1.6) clamped
      {0.81, 0.2f - 0.2025f * 0.2f, 0.6f - 0.2025f * 0.4f, 0.2f + 0.2025f * 0.7f},  // the jump past the band
  };
  for (const Case &c : cases) {
    float out[3];
    colour_code(cn, cp, c0, out, c.value, -4.0, 4.0);
    expect_rgb(out, c.r, c.g, c.b, "potential", 1e-5f);
  }
}

TEST(SurfaceColours, GradientRunsFromBlueNorthToRedSouth)
{
  struct Case {
    qov_point p;
    float r, g, b;
  } cases[] = {
      {{0, 0, 3}, 0.2f, 0.4f, 0.9f},
      {{0, 0, -0.5}, 0.95f, 0.4f, 0.15f},
      {{2, 0, 0}, 0.575f, 0.4f, 0.525f},  // the equator
      {{0, -1, 1}, 0.3875f, 0.4f, 0.7125f},  // 45 degrees
  };
  for (const Case &c : cases) {
    float out[3];
    gradient_code(c.p, out);
    expect_rgb(out, c.r, c.g, c.b, "gradient", 1e-6f);
  }
  const qov_point q = make_pt(qov_point{3, -4, 12}, 2.6);
  EXPECT_NEAR(q.x, 0.6, 1e-12);
  EXPECT_NEAR(q.y, -0.8, 1e-12);
  EXPECT_NEAR(q.z, 2.4, 1e-12);
}

namespace {

const int W = 64;

// The view from +z after a tilt, or from the other side; the box -2..2 fills it.
void view_side(int side)
{
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -2, 2, -2, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (side) glRotated(180.0, 1.0, 0.0, 0.0);
  glRotated(23.0, 0.3, 0.7, 0.2);
}

// A feedback vertex back in eye coordinates of view_side.
qov_point eye_of(const fb_vertex &v)
{
  return qov_point{v.x / W * 4.0 - 2.0, v.y / W * 4.0 - 2.0, -2.0 * (2.0 * v.z - 1.0)};
}

class SampledSurface : public ::testing::Test {
protected:
  std::vector<float> poles, nodes, pole_values, node_values;

  void SetUp() override
  {
    qov_init_state();
    gs.view_width_px = gs.view_height_px = W;
    if (qov_offscreen_use(W, W)) GTEST_SKIP() << "no off-screen OpenGL view";
    glViewport(0, 0, W, W);
    qov_open_mesh(0, 0.0, 1.0);
    ASSERT_EQ(qov_npoles(), 12);
    ASSERT_EQ(qov_nnodes(), 20);
    poles.assign(12, 1.5f);
    nodes.assign(20, 1.5f);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }

  void draw(bool per_node, int mode, int colour_mode = -1, float *pole_v = nullptr, float *node_v = nullptr)
  {
    if (per_node)
      draw_pole_surface(mode, colour_mode, 1, 12, 20, 30, nullptr, poles.data(), nodes.data(), pole_v, node_v);
    else
      draw_node_surface(mode, colour_mode, 1, 12, 20, 30, nullptr, poles.data(), nodes.data(), pole_v, node_v);
  }
};

}  // namespace

// In a vector picture back faces are culled, so the facets are counted from two opposite sides:
// together they are every facet once, each side shows some, and each shown facet faces the viewer.
TEST_F(SampledSurface, OrderZeroMeshGivesTwentyTrianglesOrTwelvePentagonsFacingOut)
{
  // Feedback returns each polygon as a fan of triangles: a pentagon comes back as three.
  struct Case {
    bool per_node;
    int facets;
  } cases[] = {{true, 20}, {false, 12 * 3}};
  for (const Case &c : cases) {
    int total = 0;
    for (int side = 0; side < 2; side++) {
      view_side(side);
      const std::vector<fb_item> items = fb_items_of([&] { draw(c.per_node, 1); });
      const int shown = fb_count(items, GL_POLYGON_TOKEN, 3);
      EXPECT_EQ(shown, fb_count(items, GL_POLYGON_TOKEN)) << "every piece has three corners";
      EXPECT_GT(shown, 0);
      total += shown;
      for (const fb_item &it : items) {
        if (it.token != GL_POLYGON_TOKEN) continue;
        qov_point e[3];
        for (int k = 0; k < 3; k++) {
          e[k] = eye_of(it.v[k]);
          EXPECT_NEAR(d_ptpt(e[k], qov_point{0, 0, 0}), 1.5, 2e-3);
        }
        // A front face here is wound outwards: its normal points away from the centre.
        EXPECT_GT(dot_product(n_ptptpt(e[0], e[1], e[2]), v_pt(pt_average(3, e))), 0.0) << "wound outwards";
      }
    }
    EXPECT_EQ(total, c.facets) << (c.per_node ? "per node" : "per pole");
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << "culling is switched off again";
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  }
}

TEST_F(SampledSurface, ConstantRadiusPutsEveryVertexOnTheSphere)
{
  nodes.assign(20, 0.5f);  // node radii place only the nodes: the triangles stand on the poles
  view_side(0);
  const std::vector<fb_item> tri = fb_items_of([&] { draw(true, 3); });
  EXPECT_EQ(fb_count(tri, GL_POINT_TOKEN), 12);
  poles.assign(12, 0.5f);  // pole radii place only the poles: the polygons stand on the nodes
  nodes.assign(20, 1.25f);
  const std::vector<fb_item> dots = fb_items_of([&] { draw(false, 3); });
  EXPECT_EQ(fb_count(dots, GL_POINT_TOKEN), 20);
  for (const fb_item &it : dots) {
    if (it.token != GL_POINT_TOKEN) continue;
    EXPECT_NEAR(d_ptpt(eye_of(it.v[0]), qov_point{0, 0, 0}), 1.25, 2e-3);
  }
  for (const fb_item &it : tri) {
    if (it.token != GL_POINT_TOKEN) continue;
    EXPECT_NEAR(d_ptpt(eye_of(it.v[0]), qov_point{0, 0, 0}), 1.5, 2e-3);
  }
}

TEST_F(SampledSurface, PolywireDrawsFacetsThenTheirOutlinesAtWidthOne)
{
  view_side(0);
  qov_gl_linewidth(3.0f);
  const std::vector<fb_item> items = fb_items_of([&] { draw(true, 2); });
  size_t last_polygon = 0, first_line = items.size();
  bool width_one = false;
  for (size_t k = 0; k < items.size(); k++) {
    if (items[k].token == GL_POLYGON_TOKEN) last_polygon = k;
    if (items[k].token == GL_LINE_TOKEN && first_line == items.size()) first_line = k;
    if (items[k].token == GL_PASS_THROUGH_TOKEN && items[k].value == QOV_PASS_LINE_WIDTH && k + 1 < items.size() &&
        items[k + 1].value == 1.0f)
      width_one = true;
  }
  EXPECT_GT(fb_count(items, GL_POLYGON_TOKEN), 0);
  EXPECT_GT(fb_count(items, GL_LINE_TOKEN), 0);
  EXPECT_LT(last_polygon, first_line);
  EXPECT_TRUE(width_one);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 3.0f) << "the line width is restored";
  qov_gl_linewidth(1.0f);
}

// The current colour is left as the last facet set it: node 19 for triangles, pole 11 for polygons.
TEST_F(SampledSurface, LastFacetColourFollowsTheColourMode)
{
  view_side(0);
  std::vector<float> pv(12, -8.0f), nv(20, 2.0f);
  float last_node[3], last_pole[3];
  gradient_code(qov_node(19), last_node);
  gradient_code(qov_pole(11), last_pole);
  struct Case {
    bool per_node;
    int colour_mode;
    bool values;
    const float *want;
    const char *what;
  } cases[] = {
      {true, 2, true, nullptr, "node potential 2.0"},
      {false, 2, true, nullptr, "pole potential -8"},
      {true, 2, false, last_node, "no potentials: gradient"},
      {false, 0, true, last_pole, "axes: gradient"},
      {true, 1, true, last_node, "no atoms: gradient"},
  };
  const float half[3] = {0.1f, 0.4f, 0.55f}, red[3] = {1.0f, 0.0f, 0.0f};
  for (const Case &c : cases) {
    draw(c.per_node, 1, c.colour_mode, c.values ? pv.data() : nullptr, c.values ? nv.data() : nullptr);
    float got[4];
    glGetFloatv(GL_CURRENT_COLOR, got);
    const float *want = c.want ? c.want : (c.per_node ? half : red);
    expect_rgb(got, want[0], want[1], want[2], c.what, 1e-5f);
  }
}

TEST_F(SampledSurface, UnknownDrawModeDrawsNothingAndChangesNoState)
{
  view_side(0);
  glEnable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  qov_gl_linewidth(2.0f);
  EXPECT_TRUE(fb_items_of([&] { draw(true, 4); }).empty());
  EXPECT_TRUE(fb_items_of([&] { draw(false, -1); }).empty());
  GLint mode[2];
  glGetIntegerv(GL_POLYGON_MODE, mode);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(mode[0], GL_LINE);
  EXPECT_EQ(width, 2.0f);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  qov_gl_linewidth(1.0f);
}
