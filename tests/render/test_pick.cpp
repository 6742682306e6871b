// Picking: the choice of one hit record on hand-made selection buffers, and the pick pass in the
// off-screen view (no X server) over the clipping box: plane names, the pick box, the right
// eye's projection in stereo, an overflowing buffer, and the hand-over to the registered handler.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "core/qov_state.h"
#include "render/qov_clipping.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "render/qov_pick.h"
#include "render/qov_render.h"

namespace {

// A hit record: the names and the minimum depth (the maximum is not read).
struct hit {
  std::vector<GLuint> names;
  GLuint z1;
};

std::vector<GLuint> buffer_of(const std::vector<hit> &hits)
{
  std::vector<GLuint> b;
  for (const hit &h : hits) {
    b.push_back(static_cast<GLuint>(h.names.size()));
    b.push_back(h.z1);
    b.push_back(h.z1 + 10u);
    b.insert(b.end(), h.names.begin(), h.names.end());
  }
  return b;
}

// Index of the record find_top_selection chose, -1 for none.
int chosen(const std::vector<hit> &hits)
{
  const std::vector<GLuint> b = buffer_of(hits);
  const GLuint *top = find_top_selection(static_cast<int>(hits.size()), b.empty() ? nullptr : b.data());
  if (!top) return -1;
  const GLuint *r = b.data();
  for (int k = 0; k < static_cast<int>(hits.size()); k++, r += 3 + r[0])
    if (r == top) return k;
  return -2;
}

hit atom(GLuint slot, GLuint z1) { return {{slot, 0, 1, 1, 7}, z1}; }
hit plane(GLuint i, GLuint z1) { return {{i}, z1}; }
hit nameless(GLuint z1) { return {{}, z1}; }

TEST(FindTopSelection, ChoosesByTheSlotThenTheDepthAndPlanesNearerThanTheAtom)
{
  const GLuint near = 100, mid = 0x80000000u, far = 0xF0000000u;  // unsigned order above 2^31 too
  struct Case {
    const char *what;
    std::vector<hit> hits;
    int want;
  } cases[] = {
      {"nothing", {}, -1},
      {"one atom", {atom(1, mid)}, 0},
      {"receptor behind a ligand atom", {atom(1, near), atom(0, far)}, 1},
      {"receptor first, ligand nearer", {atom(0, far), atom(1, near)}, 0},
      {"the nearer of one slot", {atom(1, far), atom(1, mid), atom(1, near + 5)}, 2},
      {"depths above 2^31 compare unsigned", {atom(2, far), atom(2, mid)}, 1},
      {"clone after the complex", {atom(2, far), atom(3, near)}, 0},
      {"plane after the atom, nearer", {atom(1, mid), plane(3, near)}, 1},
      {"plane after the atom, farther", {atom(1, mid), plane(3, far)}, 0},
      {"plane before the atom, nearer", {plane(3, near), atom(1, mid)}, 1},
      {"two planes alone: the first", {plane(4, far), plane(1, near)}, 0},
      {"nameless after the atom, nearer", {atom(0, mid), nameless(near)}, 1},
      {"nameless before every atom", {nameless(near), plane(2, near), atom(0, far)}, 2},
      // A plane that won keeps the atom's slot: a later atom of that slot must be nearer still.
      {"atom after a winning plane, between", {atom(1, far), plane(0, near), atom(1, mid)}, 1},
      {"atom after a winning plane, nearer", {atom(1, far), plane(0, mid), atom(1, near)}, 2},
      {"lower slot after a winning plane", {atom(1, near + 1), plane(0, near), atom(0, far)}, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(chosen(c.hits), c.want) << c.what;
}

// ---- The pick pass in the off-screen view ----------------------------------------------------

const int W = 400, H = 400;  // view 10 units wide: 40 pixels a unit

bool view(void)
{
  qov_init_state();
  gs.view_width_px = W;
  gs.view_height_px = H;
  gs.display_mode = -2;  // the blank view: the scene stage draws the clipping box only
  if (qov_offscreen_use(W, H)) return false;
  glViewport(0, 0, W, H);
  return true;
}

#define NEED_VIEW() \
  if (!view()) GTEST_SKIP() << "no off-screen OpenGL view"

struct pick_record {
  int button, count;
  std::vector<unsigned int> names;
};
std::vector<pick_record> applied;
int stereo = 0;

void register_recorder(void)
{
  qov_render_reads reads = {};
  reads.apply_pick = [](int button, int count, const unsigned int *names) {
    applied.push_back({button, count, std::vector<unsigned int>(names, names + count)});
  };
  reads.using_stereo = [] { return stereo; };
  qov_register_render_reads(reads);
  applied.clear();
  stereo = 0;
}

// The names of every record of a pass at pixel (x, y), y from the top.
std::vector<std::vector<GLuint>> names_at(double x, double y, int *hits_out = nullptr)
{
  GLuint buffer[512];
  const int hits = qov_pick_hits(x, y, buffer, 512);
  if (hits_out) *hits_out = hits;
  std::vector<std::vector<GLuint>> out;
  const GLuint *r = buffer;
  for (int h = 0; h < hits; h++, r += 3 + r[0]) out.push_back(std::vector<GLuint>(r + 3, r + 3 + r[0]));
  return out;
}

class PickPass : public ::testing::Test {
protected:
  void SetUp() override
  {
    close_clipping_planes();
    register_recorder();
  }
  void TearDown() override
  {
    close_clipping_planes();
    qov_render_reads reads = {};
    reads.apply_pick = [](int, int, const unsigned int *) {};
    reads.using_stereo = [] { return 0; };
    qov_register_render_reads(reads);
  }
};

// The box of half-size 1.5 fills pixels 140 to 260 across: its front and back faces (planes 1 and
// 0, the x faces turned towards the viewer) are hit at the middle, each under its own name.
TEST_F(PickPass, BoxFacesAreHitUnderTheirNamesAndEmptySpaceGivesNothing)
{
  NEED_VIEW();
  open_clipping_planes(1.5);
  std::vector<std::vector<GLuint>> got = names_at(200, 200);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::vector<GLuint>{0});
  EXPECT_EQ(got[1], std::vector<GLuint>{1});
  EXPECT_EQ(qov_gl_get_mode(), GL_RENDER);
  for (double x : {100.0, 150.0, 250.0, 300.0}) EXPECT_EQ(names_at(x, 150).size(), x > 140 && x < 260 ? 2u : 0u) << x;
  EXPECT_TRUE(names_at(20, 380).empty());
  hide_clipping_planes();
  EXPECT_TRUE(names_at(200, 200).empty());
  open_clipping_planes(1.5);
  toggle_plane_marking(0);  // a marked box plane is not drawn, so it cannot be picked
  got = names_at(200, 200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<GLuint>{1});
}

// The chosen record goes to the handler with the button; empty space as a count of 0.
TEST_F(PickPass, TheChosenRecordIsHandedOver)
{
  NEED_VIEW();
  open_clipping_planes(1.5);
  render_main_selection(2, 200, 200);
  render_main_selection(3, 20, 20);
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].button, 2);
  EXPECT_EQ(applied[0].count, 1);
  EXPECT_EQ(applied[0].names, std::vector<unsigned int>{0}) << "of two planes the first";
  EXPECT_EQ(applied[1].button, 3);
  EXPECT_EQ(applied[1].count, 0);
}

// Parallax 80 pixels shifts the right eye's scene by 1 unit (40 pixels) to the right: its box
// spans pixels 180 to 300, the mono box 140 to 260.
TEST_F(PickPass, StereoPicksWithTheRightEye)
{
  NEED_VIEW();
  open_clipping_planes(1.5);
  gs.parallax_on = 1;
  gs.parallax = 80.0f;
  EXPECT_EQ(names_at(160, 200).size(), 2u);
  EXPECT_TRUE(names_at(280, 200).empty());
  stereo = 1;
  EXPECT_TRUE(names_at(160, 200).empty());
  EXPECT_EQ(names_at(280, 200).size(), 2u);
}

// Two records need 8 words: a buffer of 5 overflows, the pass reports it and leaves GL_RENDER in
// force, and the next pass works.
TEST_F(PickPass, AnOverflowingBufferIsReportedAndTheModeRestored)
{
  NEED_VIEW();
  open_clipping_planes(1.5);
  GLuint small[5];
  EXPECT_LT(qov_pick_hits(200, 200, small, 5), 0);
  EXPECT_EQ(qov_gl_get_mode(), GL_RENDER);
  GLint mode = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  EXPECT_EQ(mode, GL_RENDER);
  int hits = 0;
  names_at(200, 200, &hits);
  EXPECT_EQ(hits, 2);
}

}  // namespace
