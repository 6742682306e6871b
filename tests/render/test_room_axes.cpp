// The room background and the axis arrows in the off-screen view, read back through the feedback
// buffer: the room's 720 tiles facing inwards with the chequer of the two colours, its corners and
// edge lines, rebuilt only for new sizes and depths; the arrows' tips and labels where their
// geometry puts them, compiled once, and lit or outlined as the lighting was when they were built.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_rgb.h"
#include "render/qov_axes.h"
#include "render/qov_gl.h"
#include "render/qov_render.h"
#include "render/qov_room.h"
#include "tests/render/feedback_items.h"

namespace {

const int W = 600;
const double R = 30.0;  // the ortho box -R..R in every direction

bool view(void)
{
  qov_init_state();
  qov_rgb_open("");
  if (!fb_square_view(W, R)) return false;
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  return true;
}

#define NEED_VIEW() \
  if (!view()) GTEST_SKIP() << "no off-screen OpenGL view"

// A feedback vertex in object coordinates, under the modelview rotation m (column-major).
qov_point object_of(const fb_vertex &v, const double *m)
{
  const double e[3] = {v.x / W * 2 * R - R, v.y / W * 2 * R - R, -R * (2.0 * v.z - 1.0)};
  return qov_point{m[0] * e[0] + m[1] * e[1] + m[2] * e[2], m[4] * e[0] + m[5] * e[1] + m[6] * e[2],
                   m[8] * e[0] + m[9] * e[1] + m[10] * e[2]};
}

struct room_tile {
  std::vector<qov_point> c;  // the corners of the two triangles feedback splits the tile into
  float rgb[3];
};

// The tiles and edge lines of the room in both windings (the drawing culls back faces), seen
// under a tilt so that no wall is edge-on; the first drawn tile of the front-facing pass first.
// Each triangle is checked to face into the room (its wound normal points at the inside).
void room_seen(std::vector<room_tile> *tiles, std::vector<std::vector<qov_point>> *lines)
{
  glLoadIdentity();
  glRotated(-20.0, 1.0, 0.0, 0.0);
  glRotated(-10.0, 0.0, 1.0, 0.0);
  double m[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, m);
  for (GLenum winding : {GL_CCW, GL_CW}) {
    glFrontFace(winding);
    std::vector<qov_point> half;
    for (const fb_item &it : fb_items_of([] { qov_draw_background(); })) {
      if (it.token == GL_POLYGON_TOKEN && it.v.size() == 3) {
        std::vector<qov_point> c;
        for (const fb_vertex &v : it.v) c.push_back(object_of(v, m));
        // The wound normal runs along one axis, towards the room's middle.
        const qov_point mid = pt_average(3, c.data());
        const qov_vector n = n_ptptpt(c[0], c[1], c[2]);
        const double nk[3] = {n.x, n.y, n.z}, mk[3] = {mid.x, mid.y, mid.z};
        int axis = 0;
        for (int k = 1; k < 3; k++)
          if (std::fabs(nk[k]) > std::fabs(nk[axis])) axis = k;
        EXPECT_GT(std::fabs(nk[axis]), 0.999);
        EXPECT_LT(nk[axis] * mk[axis], 0.0) << "faces into the room";
        if (half.empty()) {
          half = c;
          continue;
        }
        room_tile t;
        t.c = half;
        t.c.insert(t.c.end(), c.begin(), c.end());
        for (int k = 0; k < 3; k++) t.rgb[k] = it.v[0].rgba[k];
        tiles->push_back(t);
        half.clear();
      } else if (it.token == GL_LINE_TOKEN && lines && winding == GL_CCW) {
        lines->push_back({object_of(it.v[0], m), object_of(it.v[1], m)});
      }
    }
    EXPECT_TRUE(half.empty());
  }
  glFrontFace(GL_CCW);
  glLoadIdentity();
}

bool has_corner(const room_tile &t, qov_point p)
{
  for (const qov_point &q : t.c)
    if (d_ptpt(p, q) < 2e-3) return true;
  return false;
}

qov_point tile_centre(const room_tile &t)
{
  qov_point lo = t.c[0], hi = t.c[0];
  for (const qov_point &q : t.c) {
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  return pt_midpt(lo, hi);
}

void expect_point(qov_point a, qov_point b, const std::string &what)
{
  EXPECT_NEAR(a.x, b.x, 2e-3) << what;
  EXPECT_NEAR(a.y, b.y, 2e-3) << what;
  EXPECT_NEAR(a.z, b.z, 2e-3) << what;
}

bool is_colour(const float *rgb, int n)
{
  float want[3];
  qov_rgb_n2f(n, want);
  return std::fabs(rgb[0] - want[0]) < 1e-3 && std::fabs(rgb[1] - want[1]) < 1e-3 &&
         std::fabs(rgb[2] - want[2]) < 1e-3;
}

}  // namespace

TEST(Room, SevenHundredTwentyTilesFaceInwardsInAChequerWithFourEdges)
{
  NEED_VIEW();
  const int grey20 = qov_rgb_s2n("grey20"), blue = qov_rgb_s2n("blue");
  gs.background_colour = blue;
  qov_delete_background();
  qov_create_background(40.0, 30.0, 10.0, -10.0);
  std::vector<room_tile> tiles;
  std::vector<std::vector<qov_point>> lines;
  room_seen(&tiles, &lines);
  ASSERT_EQ(tiles.size(), 720u);
  // The first ceiling tile, as drawn first.
  const qov_point first[4] = {{-20, 15, -10}, {-16.6667, 15, -10}, {-16.6667, 15, -8.3333}, {-20, 15, -8.3333}};
  for (int k = 0; k < 4; k++) EXPECT_TRUE(has_corner(tiles[0], first[k])) << "first ceiling corner " << k;
  EXPECT_TRUE(is_colour(tiles[0].rgb, grey20));
  int back_tiles = 0;
  for (const room_tile &t : tiles) {
    const qov_point mid = tile_centre(t);
    EXPECT_TRUE(is_colour(t.rgb, grey20) || is_colour(t.rgb, blue));
    if (std::fabs(mid.z + 10.0) > 1e-3) continue;
    // The back wall: tile (i, j) with i along x from the left, j along y from the top is
    // background when i + j is even.
    back_tiles++;
    const int i = static_cast<int>(std::floor((mid.x + 20.0) / (40.0 / 12))),
              j = static_cast<int>(std::floor((15.0 - mid.y) / (30.0 / 12)));
    EXPECT_TRUE(is_colour(t.rgb, (i + j) % 2 ? grey20 : blue)) << i << "," << j;
  }
  EXPECT_EQ(back_tiles, 144);
  ASSERT_EQ(lines.size(), 4u);
  const double xy[4][2] = {{-20, 15}, {-20, -15}, {20, 15}, {20, -15}};
  for (int k = 0; k < 4; k++) {
    expect_point(lines[k][0], qov_point{xy[k][0], xy[k][1], -10}, "edge start");
    expect_point(lines[k][1], qov_point{xy[k][0], xy[k][1], 10}, "edge end");
  }
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << "culling is switched off again";
}

// A new background colour alone keeps the list (and its colours); a new depth rebuilds it.
TEST(Room, BuiltOncePerSizeAndDepth)
{
  NEED_VIEW();
  const int grey20 = qov_rgb_s2n("grey20"), blue = qov_rgb_s2n("blue"), red = qov_rgb_s2n("red");
  qov_delete_background();
  EXPECT_TRUE(fb_items_of([] { qov_draw_background(); }).empty()) << "nothing before the first build";
  gs.background_colour = blue;
  qov_create_background(40.0, 30.0, 10.0, -10.0);
  gs.background_colour = red;
  qov_create_background(40.0, 30.0, 10.0, -10.0);
  std::vector<room_tile> tiles;
  room_seen(&tiles, nullptr);
  int blue_tiles = 0;
  for (const room_tile &t : tiles) blue_tiles += is_colour(t.rgb, blue);
  EXPECT_EQ(blue_tiles, 360) << "the list built with blue is kept";
  qov_create_background(40.0, 30.0, 10.0, -12.0);
  tiles.clear();
  std::vector<std::vector<qov_point>> lines;
  room_seen(&tiles, &lines);
  ASSERT_EQ(tiles.size(), 720u);
  int red_tiles = 0, grey_tiles = 0;
  for (const room_tile &t : tiles) red_tiles += is_colour(t.rgb, red), grey_tiles += is_colour(t.rgb, grey20);
  EXPECT_EQ(red_tiles, 360);
  EXPECT_EQ(grey_tiles, 360);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NEAR(lines[0][0].z, -12.0, 2e-3) << "the edges start at the new back";
  qov_delete_background();
}

namespace {

struct axes_seen {
  int polygons = 0, lines = 0;
  float max_x = -1e9f, max_y = -1e9f, min_depth = 1e9f;
  std::vector<float> label_at;  // window x, y of the raster position after each label marker
  std::string labels;
};

axes_seen axes_of(float size, int style)
{
  axes_seen s;
  const std::vector<fb_item> items = fb_items_of([&] { qov_draw_axes(size, style, 1, 2); });
  for (size_t k = 0; k < items.size(); k++) {
    const fb_item &it = items[k];
    if (it.token == GL_POLYGON_TOKEN) s.polygons++;
    if (it.token == GL_LINE_TOKEN) s.lines++;
    if (it.token == GL_POLYGON_TOKEN || it.token == GL_LINE_TOKEN)
      for (const fb_vertex &v : it.v) {
        s.max_x = std::max(s.max_x, v.x);
        s.max_y = std::max(s.max_y, v.y);
        s.min_depth = std::min(s.min_depth, v.z);
      }
    // A string marker: the code, the word count, then the words.
    if (it.token == GL_PASS_THROUGH_TOKEN && it.value == QOV_PASS_STRING && k + 2 < items.size()) {
      const int words = static_cast<int>(items[k + 1].value);
      std::string text;
      for (int w = 0; w < words && k + 2 + w < items.size(); w++) {
        const float f = items[k + 2 + w].value;
        char bytes[4];
        std::memcpy(bytes, &f, 4);
        for (char c : bytes)
          if (c) text += c;
      }
      s.labels += text;
      for (size_t b = k + 2; b < items.size(); b++)
        if (items[b].token == GL_BITMAP_TOKEN) {
          s.label_at.push_back(items[b].v[0].x);
          s.label_at.push_back(items[b].v[0].y);
          break;
        }
    }
  }
  return s;
}

double window_of(double x) { return (x + R) / (2 * R) * W; }

}  // namespace

// With size 12 the scale is 1: the x arrow's tip at x = 26, the y arrow's at y = 26, the z arrow's
// nearest the viewer at z = 26; the label "X" at (18.75, 6.75).
TEST(AxisArrows, TipsAndLabelsWhereTheGeometryPutsThem)
{
  NEED_VIEW();
  qov_delete_axes();
  glEnable(GL_LIGHTING);
  const axes_seen s = axes_of(12.0f, 2);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "lighting is left as found";
  glDisable(GL_LIGHTING);
  EXPECT_NEAR(s.max_x, window_of(26.0), 1e-2);
  EXPECT_NEAR(s.max_y, window_of(26.0), 1e-2);
  EXPECT_NEAR(s.min_depth, (-26.0 / R + 1.0) / 2.0, 1e-4);
  EXPECT_EQ(s.labels, "XYZ");
  ASSERT_GE(s.label_at.size(), 2u);
  EXPECT_NEAR(s.label_at[0], window_of(18.75), 1e-2);
  EXPECT_NEAR(s.label_at[1], window_of(6.75), 1e-2);
  EXPECT_EQ(s.lines, 0) << "lit arrows have no outlines";
  EXPECT_GT(s.polygons, 0);
  qov_delete_axes();
}

// Built under lighting, the list is replayed as built until it is dropped; rebuilt unlit, it
// carries the outlines. Style 0 draws the labels alone. (Size 12: all inside the box.)
TEST(AxisArrows, CompiledOnceAndOutlinedOnlyWhenBuiltUnlit)
{
  NEED_VIEW();
  qov_delete_axes();
  glEnable(GL_LIGHTING);
  EXPECT_EQ(axes_of(12.0f, 2).lines, 0);
  // Replayed on the screen (Mesa leaks a little when a list holding bitmaps runs in feedback mode):
  // a list built lit ends by switching lighting on, a rebuild now would leave it off.
  glDisable(GL_LIGHTING);
  qov_draw_axes(12.0f, 2, 1, 2);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "replayed, not rebuilt";
  glDisable(GL_LIGHTING);
  qov_delete_axes();
  const axes_seen unlit = axes_of(12.0f, 2);
  EXPECT_EQ(unlit.lines, 3 * (2 * 7 + 7)) << "per arrow: two face outlines of 6 + 1 lines, 5 side and 2 tail edges";
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  const axes_seen labels = axes_of(12.0f, 0);  // a new style rebuilds
  EXPECT_EQ(labels.polygons + labels.lines, 0);
  EXPECT_EQ(labels.labels, "XYZ");
  const axes_seen plain = axes_of(12.0f, 1);
  EXPECT_EQ(plain.polygons, 0);
  EXPECT_EQ(plain.lines, 3);
  qov_delete_axes();
}

// The frame's foreground puts the arrows at (-0.425 W, 0.4 H) from the view's centre with size
// 0.03 max(W, H); turned so that the scene's x runs to the right, the x arrow's tip lies 26 / 12
// of the size further right. The rightmost lit pixel on its row is the tip's.
TEST(AxisArrows, ForegroundPutsTheXArrowTipOnItsPixel)
{
  qov_init_state();
  qov_rgb_open("");
  const int w = 732, h = 532;
  gs.view_width_px = w, gs.view_height_px = h;
  if (!qov_render_context()) GTEST_SKIP() << "no off-screen OpenGL view";
  qov_render_reads reads = {};
  reads.n_molecules = [] { return 1; };
  qov_register_render_reads(reads);
  qov_delete_axes();
  gs.display_mode = 1;
  gs.score = 0;
  gs.background_colour = qov_rgb_s2n("black");
  gs.foreground_colour = qov_rgb_s2n("white");
  gs.scene_rotation = tf_roty(-M_PI / 2.0);  // undoes the foreground's quarter turn
  setup_main_scene();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  render_foreground();
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  const double size = static_cast<float>(0.03 * w);
  const double tip_x = w / 2.0 - 0.425 * w + 26.0 * size / 12.0, tip_y = h / 2.0 + 0.4 * h;
  // The head narrows by 3 in 11 towards the tip: on the row whose centre is at yc the rightmost
  // covered pixel centre lies left of tip_x - 11 / 3 |yc - tip_y|.
  int rightmost = -1, want = -1;
  for (int y = static_cast<int>(tip_y) - 2; y <= static_cast<int>(tip_y) + 2; y++) {
    want = std::max(want, static_cast<int>(std::ceil(tip_x - 11.0 / 3.0 * std::fabs(y + 0.5 - tip_y) - 0.5)) - 1);
    for (int x = 0; x < w; x++) {
      const unsigned char *p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
      if (p[0] + p[1] + p[2] > 0) rightmost = std::max(rightmost, x);
    }
  }
  EXPECT_NEAR(rightmost, want, 1);
  EXPECT_NEAR(rightmost, tip_x, 3.0);
  qov_delete_axes();
}
