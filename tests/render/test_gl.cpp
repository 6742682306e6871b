// The GL layer in the off-screen view (no X server): pass-through markers in feedback mode only,
// texts that come back from feedback through the PostScript converter byte for byte, the pixel
// where a point lands under each eye's projection (closed forms), the world size under zoom, the
// display transforms of docking solutions, and a feedback block too small for the frame.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "render/qov_compose.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"
#include "render/qov_orient.h"
#include "render/qov_primitives.h"
#include "render/qov_print.h"
#include "molecules/qov_rgb.h"
#include "surfaces/qov_platonic.h"
#include "render/qov_render.h"
#include "tests/common/message_capture.h"
#include "tests/render/ps_text.h"
#include "tests/runtime/child_run.h"

namespace {

// Each test draws in the off-screen view of this size; without EGL the tests are skipped.
bool view(int w, int h)
{
  qov_init_state();
  gs.view_width_px = w;
  gs.view_height_px = h;
  if (qov_offscreen_use(w, h)) return false;
  glViewport(0, 0, w, h);
  return true;
}

#define NEED_VIEW(w, h) \
  if (!view(w, h)) GTEST_SKIP() << "no off-screen OpenGL view"

// The values a call leaves in the feedback buffer (nothing drawn).
template <typename F>
std::vector<float> feedback_of(F call, int mode_before = GL_RENDER)
{
  std::vector<float> buffer(1 << 17);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  (void)mode_before;
  qov_gl_set_mode(GL_FEEDBACK);
  call();
  const int n = qov_gl_set_mode(GL_RENDER);
  buffer.resize(n > 0 ? n : 0);
  return buffer;
}

std::vector<float> pass(std::vector<float> values)
{
  std::vector<float> out;
  for (float v : values) {
    out.push_back(GL_PASS_THROUGH_TOKEN);
    out.push_back(v);
  }
  return out;
}

float word(const char *four)
{
  float f;
  std::memcpy(&f, four, 4);
  return f;
}

TEST(GlLayer, MarkerStreamsAnnounceEachStateChangeInFeedbackMode)
{
  NEED_VIEW(64, 64);
  const int colour = 255 | (128 << 8);  // red 255, green 128, blue 0
  const int ints[3] = {1, 2, 300};
  const float f3[3] = {0.25f, 0.5f, 0.75f};
  const double d3[3] = {1.0, 0.0, 0.5};
  struct Case {
    const char *name;
    std::function<void()> call;
    std::vector<float> expected;
  } cases[] = {
      {"linewidth", [] { qov_gl_linewidth(1.5f); }, pass({4097, 1.5f})},
      {"pointsize", [] { qov_gl_pointsize(3.0f); }, pass({4098, 3.0f})},
      {"colour3f", [] { qov_gl_colour3f(1.0f, 0.5f, 0.0f); }, pass({4099, 1.0f, 0.5f, 0.0f})},
      {"colour3fv", [&] { qov_gl_colour3fv(f3); }, pass({4099, 0.25f, 0.5f, 0.75f})},
      {"ColourF", [&] { qov_glColourF(f3); }, pass({4099, 0.25f, 0.5f, 0.75f})},
      {"Colour", [&] { qov_glColour(d3); }, pass({4099, 1.0f, 0.0f, 0.5f})},
      {"ColourL", [&] { qov_glColourL(colour); }, pass({4099, 255.0f, 128.0f, 0.0f})},
      {"colour3iv", [&] { qov_gl_colour3iv(ints); }, pass({4099, 1.0f, 2.0f, 300.0f})},
      {"empty string", [] { qov_gl_string(""); }, pass({4100, 1, word("\0\0\0\0")})},
  };
  for (const Case &c : cases) {
    std::vector<float> got = feedback_of(c.call);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // "abcd" is two words, the second all zero bytes; compare the bytes, not float values.
  glRasterPos2f(0.0f, 0.0f);
  std::vector<float> got = feedback_of([] { qov_gl_string("abcd"); });
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got[1], 4100.0f);
  EXPECT_EQ(got[3], 2.0f);
  EXPECT_EQ(std::memcmp(&got[5], "abcd", 4), 0);
  EXPECT_EQ(std::memcmp(&got[7], "\0\0\0\0", 4), 0);
  // A list compiled in render or select mode holds no markers: calling it in feedback adds none.
  for (int mode : {GL_RENDER, GL_SELECT}) {
    GLuint select_buffer[64];
    glSelectBuffer(64, select_buffer);
    qov_gl_set_mode(mode);
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    qov_gl_linewidth(2.0f);
    qov_gl_colour3f(1.0f, 0.0f, 0.0f);
    qov_gl_string("x");
    glEndList();
    qov_gl_set_mode(GL_RENDER);
    std::vector<float> values = feedback_of([list] { glCallList(list); });
    EXPECT_EQ(std::count(values.begin(), values.end(), static_cast<float>(GL_PASS_THROUGH_TOKEN)), 0) << mode;
    glDeleteLists(list, 1);
  }
  EXPECT_EQ(qov_gl_get_mode(), GL_RENDER);
}

std::string print_text(const std::string &text, bool in_list, const temp_dir &dir)
{
  std::vector<float> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  qov_gl_set_mode(GL_FEEDBACK);
  qov_gl_colour3f(1.0f, 1.0f, 1.0f);
  glRasterPos2f(-0.99f, 0.0f);
  if (in_list) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    qov_gl_string(text.c_str());
    glEndList();
    glDeleteLists(list, 1);
  } else {
    qov_gl_string(text.c_str());
  }
  const int n = qov_gl_set_mode(GL_RENDER);
  const double bg[3] = {0.0, 0.0, 0.0};
  const std::string file = dir / "t.eps";
  std::remove(file.c_str());
  MessageCapture log;
  if (!qov_print(file.c_str(), 1, bg, gs.view_width_px, gs.view_height_px, GL_3D_COLOR, n, buffer.data()))
    return "<nothing printed: " + log.str() + ">";
  return text_by_x(read_file_text(file));
}

TEST(GlLayer, TextsComeBackFromFeedbackByteForByte)
{
  NEED_VIEW(1200, 64);
  temp_dir dir;
  std::string all;
  for (int c = 32; c < 127; c++) all += static_cast<char>(c);
  std::vector<std::string> texts = {"a", "ab", "abc", "abcd", "abcde", "(x)y\\", "1234567", "ESC=Exit", "Fr 25/s!;"};
  texts.push_back(all);
  for (bool in_list : {false, true})
    for (const std::string &t : texts) EXPECT_EQ(print_text(t, in_list, dir), t) << (in_list ? "list" : "immediate");
}

// Window x of a point after the current projection, read from feedback.
double window_x(double x, double y, double z)
{
  std::vector<float> got = feedback_of([&] {
    glBegin(GL_POINTS);
    glVertex3d(x, y, z);
    glEnd();
  });
  return got.size() >= 2 && got[0] == GL_POINT_TOKEN ? got[1] : NAN;
}

TEST(Frame, PointsLandOnTheClosedFormPixelForEachEye)
{
  NEED_VIEW(700, 700);
  gs.parallax = 7.0f;
  gs.parallax_on = 1;
  gs.display_mode = 1;
  const double W = 700, mid = 5.0 + (20.0 - 5.0) / 2.0, s = 5.0 * 7.0 / 700.0;
  struct Case {
    int projection, eye;
    double left, right;  // the view's span at the middle plane
    float shift;
  } cases[] = {
      {0, 0, -5.0, 5.0, 0.0f},       {0, -1, -5.0, 5.0, 0.05f},     {0, 1, -5.0, 5.0, 0.05f},
      {1, 0, -5.0, 5.0, 0.0f},       {1, -1, -5.0 + s, 5.0 + s, 0.05f}, {1, 1, -5.0 - s, 5.0 - s, 0.05f},
  };
  for (const Case &c : cases) {
    gs.projection = c.projection;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setup_main_projection(c.eye);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_NEAR(gs.eye_shift, c.shift, 1e-6) << c.projection << " " << c.eye;
    for (double x : {-3.0, 0.0, 1.25, 4.5}) {
      const double expected = (x - c.left) / (c.right - c.left) * W;
      EXPECT_NEAR(window_x(x, 0.5, -mid), expected, 1e-3) << c.projection << " " << c.eye << " " << x;
    }
  }
  // The logo screen is orthographic and unshifted whatever the projection and eye.
  gs.display_mode = 2;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  setup_main_projection(-1);
  glMatrixMode(GL_MODELVIEW);
  EXPECT_EQ(gs.eye_shift, 0.0f);
  EXPECT_NEAR(window_x(-5.0, 0.0, -mid), 0.0, 1e-3);
  EXPECT_NEAR(window_x(-5.0, 0.0, -6.0), 0.0, 1e-3);
}

TEST(Frame, ZoomTwoHalvesTheWorldSize)
{
  NEED_VIEW(300, 200);
  gs.display_mode = 1;
  gs.view_left = -6.0f;
  gs.view_right = 6.0f;
  gs.view_bottom = -4.0f;
  gs.view_top = 4.0f;
  for (double zoom : {1.0, 2.0}) {
    gs.zoom = zoom;
    gs.world_scale_valid = 0;
    draw_main_scene(0);
    EXPECT_EQ(gs.world_scale_valid, 1);
    EXPECT_NEAR(gs.world_scale_x, 12.0 * 299.0 / 300.0 / zoom, 1e-6) << zoom;
    EXPECT_NEAR(gs.world_scale_y, 8.0 * 199.0 / 200.0 / zoom, 1e-6) << zoom;
  }
}

// Commands read the world size before any frame of the view they act on is drawn: the state's
// closed form must give what GL's unprojection measures under the scene's matrices, for both
// projections, zooms, both eyes and views of any shape.
TEST(Frame, TheStateGivesTheWorldSizeTheFrameMeasures)
{
  NEED_VIEW(300, 200);
  struct Case {
    int projection, eye;
    double zoom;
    float half_x, half_y, z_near, z_far;
  } const cases[] = {
      {0, 0, 1.0, 6.0f, 4.0f, 5.0f, 20.0f},   {0, -1, 2.5, 6.0f, 4.0f, 5.0f, 20.0f},
      {1, 0, 1.0, 6.0f, 4.0f, 5.0f, 20.0f},   {1, 1, 0.4, 30.0f, 20.0f, 70.0f, 140.0f},
      {1, -1, 3.0, 9.0f, 6.0f, 12.0f, 48.0f}, {0, 0, 0.1, 30.0f, 20.0f, 70.0f, 140.0f},
  };
  gs.display_mode = 1;
  gs.parallax_on = 1;
  for (const Case &c : cases) {
    gs.projection = c.projection;
    gs.zoom = c.zoom;
    gs.view_left = -c.half_x;
    gs.view_right = c.half_x;
    gs.view_bottom = -c.half_y;
    gs.view_top = c.half_y;
    gs.z_near = c.z_near;
    gs.z_far = c.z_far;
    glViewport(0, 0, 300, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    setup_main_projection(c.eye);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double mid = c.zoom * (c.z_near + c.z_far) / 2.0;
    glTranslated(c.eye * c.zoom * gs.eye_shift, 0.0, -mid);
    glScaled(c.zoom, c.zoom, c.zoom);
    glRotated(33.0, 0.3, 1.0, -0.4);
    double measured_x, measured_y, given_x, given_y;
    get_world_scale(&measured_x, &measured_y);
    world_scale_of_view(&given_x, &given_y);
    EXPECT_NEAR(given_x, measured_x, 1e-6 * measured_x) << c.projection << " " << c.zoom << " " << c.eye;
    EXPECT_NEAR(given_y, measured_y, 1e-6 * measured_y) << c.projection << " " << c.zoom << " " << c.eye;
    // A cleared flag makes the next reader take the state's values.
    gs.world_scale_valid = 0;
    refresh_world_scale();
    EXPECT_EQ(gs.world_scale_valid, 1);
    EXPECT_EQ(gs.world_scale_x, given_x);
  }
}

qov_point moved(const qov_transform &t, qov_point p) { return pt_tfpt(t, p); }

void expect_same(const qov_transform &a, const qov_transform &b, const char *what)
{
  for (int k = 0; k < 12; k++) EXPECT_NEAR(a.m[k], b.m[k], 1e-9) << what << " element " << k;
}

TEST(DisplayTransforms, SolutionPosesFollowTheClosedFormsAndGiveOneRelativePose)
{
  qov_init_state();
  std::vector<qov_molecule> slots(MOL_SLOTS);
  std::memset(slots.data(), 0, sizeof(qov_molecule) * MOL_SLOTS);
  qov_molecule *saved = molecule;
  molecule = slots.data();
  molecule[0].open = molecule[1].open = 1;
  const qov_point pr = {1.0, 2.0, 3.0}, pl = {1.0, 2.0, 33.0};
  molecule[0].origin_offset = pr;
  molecule[1].origin_offset = pl;
  qov_soln soln = {};
  soln.receptor_alpha = 0.3f, soln.receptor_beta = 1.1f, soln.receptor_gamma = -0.7f;
  soln.ligand_alpha = 2.0f, soln.ligand_beta = 0.4f, soln.ligand_gamma = 0.9f;
  soln.r12 = 30.0f;
  qov_docking saved_docking = docking;
  docking.soln = &soln;
  docking.n_solutions = 1;
  gs.search_kind = 2;
  static int motion = 0;
  qov_render_reads reads = {};
  reads.docking_motion = [] { return motion; };
  qov_register_render_reads(reads);
  const qov_transform er = tf_euler(soln.receptor_alpha, soln.receptor_beta, soln.receptor_gamma);
  const qov_transform el = tf_euler(soln.ligand_alpha, soln.ligand_beta, soln.ligand_gamma);
  const qov_vector d = v_ptpt(pr, pl);
  const qov_point p = {0.5, -1.5, 2.5};
  qov_transform pose[2][2];  // [motion][slot]
  for (motion = 0; motion < 2; motion++)
    for (int slot = 0; slot < 2; slot++) get_docking_transform(&pose[motion][slot], slot, 0, 0);
  // Receptor moving: p goes to PL + ELt(ER p - d); the ligand stays at PL.
  const qov_point r0 = moved(pose[0][0], p);
  const qov_point want0 = pt_v(v_add(v_pt(pl), v_tfv(tf_transpose(el), v_sub(v_tfv(er, v_pt(p)), d))));
  EXPECT_NEAR(d_ptpt(r0, want0), 0.0, 1e-9);
  expect_same(pose[0][1], tf_1_point(pl), "ligand unmoved");
  // Ligand moving: p goes to PR + ERt(EL p + d); the receptor stays at PR.
  const qov_point l1 = moved(pose[1][1], p);
  const qov_point want1 = pt_v(v_add(v_pt(pr), v_tfv(tf_transpose(er), v_add(v_tfv(el, v_pt(p)), d))));
  EXPECT_NEAR(d_ptpt(l1, want1), 0.0, 1e-9);
  expect_same(pose[1][0], tf_1_point(pr), "receptor unmoved");
  // The receptor seen from the ligand is the same in both.
  expect_same(tf_tftf(pose[0][0], tf_inverse(pose[0][1])), tf_tftf(pose[1][0], tf_inverse(pose[1][1])),
              "relative pose");
  // No solution: the scene position only; the complex borrows the receptor's.
  qov_transform none;
  get_docking_transform(&none, 1, -1, 0);
  expect_same(none, tf_1_point(pl), "no solution");
  molecule[2].open = 1;
  motion = 0;
  get_docking_transform(&none, 2, 0, 0);
  expect_same(none, pose[0][0], "complex follows the receptor");
  // Spawned orientations (no model table: the model transforms are the identity): the receptor
  // is not turned, the ligand carries the whole pose with the solution's own separation.
  gs.search_kind = 3;
  qov_transform spawned[2];
  for (int slot = 0; slot < 2; slot++) get_docking_transform(&spawned[slot], slot, 0, 0);
  expect_same(spawned[0], tf_1_point(pr), "spawned receptor");
  const qov_point want3 =
      pt_v(v_add(v_pt(pr), v_tfv(tf_transpose(er), v_add(v_tfv(el, v_pt(p)), v_make(0.0, 0.0, soln.r12)))));
  EXPECT_NEAR(d_ptpt(moved(spawned[1], p), want3), 0.0, 1e-9);
  docking = saved_docking;
  molecule = saved;
}

int count_tokens(const std::vector<float> &values, float token)
{
  // Tokens of GL_3D_COLOR: a polygon token is followed by its vertex count and 7 values a vertex,
  // a line token by 2 vertices, a pass-through by one value.
  int n = 0;
  for (size_t k = 0; k < values.size();) {
    const float t = values[k];
    if (t == token) n++;
    if (t == GL_POLYGON_TOKEN) k += 2 + 7 * static_cast<size_t>(values[k + 1]);
    else if (t == GL_LINE_TOKEN || t == GL_LINE_RESET_TOKEN) k += 1 + 14;
    else if (t == GL_POINT_TOKEN || t == GL_BITMAP_TOKEN || t == GL_DRAW_PIXEL_TOKEN || t == GL_COPY_PIXEL_TOKEN)
      k += 1 + 7;
    else k += 2;  // pass-through
  }
  return n;
}

TEST(Primitives, QualityGivesTheSphereTrianglesAndCylinderFacets)
{
  NEED_VIEW(64, 64);
  setup_platonic();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScaled(0.5, 0.5, 0.5);
  glDisable(GL_CULL_FACE);
  qov_delete_primitives();
  const int before = count_tokens(feedback_of([] { prim_draw_cylinder(1.0, 1.0); }), GL_POLYGON_TOKEN);
  EXPECT_EQ(before, 16);  // 8 facets before any list is built
  struct Case {
    int quality, triangles, facets;
  } cases[] = {{0, 60, 6}, {1, 180, 8}, {2, 500, 12}, {3, 980, 18}, {4, 80, 8}, {-1, 80, 8}};
  for (const Case &c : cases) {
    qov_delete_primitives();
    qov_create_primitives(c.quality);
    EXPECT_EQ(count_tokens(feedback_of([] { prim_draw_unit_sphere(); }), GL_POLYGON_TOKEN), c.triangles) << c.quality;
    // The mesh draws each triangle's three edges as lines.
    const std::vector<float> mesh = feedback_of([] { prim_draw_unit_mesh(); });
    EXPECT_EQ(count_tokens(mesh, GL_LINE_TOKEN) + count_tokens(mesh, GL_LINE_RESET_TOKEN), 3 * c.triangles);
    EXPECT_EQ(count_tokens(feedback_of([] { prim_draw_unit_cylinder(); }), GL_POLYGON_TOKEN), 2 * c.facets);
    EXPECT_EQ(count_tokens(feedback_of([] { prim_draw_cylinder(0.5, 0.5); }), GL_POLYGON_TOKEN), 2 * c.facets);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  qov_delete_primitives();
}

TEST(Normals, EachNormalIsAPurpleLineAndEachSphereAUnitMesh)
{
  NEED_VIEW(64, 64);
  std::vector<qov_molecule> slots(MOL_SLOTS);
  std::memset(slots.data(), 0, sizeof(qov_molecule) * MOL_SLOTS);
  qov_molecule *saved = molecule;
  molecule = slots.data();
  qov_point outer[2] = {{0.1, 0.0, 0.0}, {0.0, 0.2, 0.0}}, inner[2] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.1}};
  molecule[1].open = 1;
  molecule[1].n_normals = 2;
  molecule[1].normals_outer = outer;
  molecule[1].normals_inner = inner;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  ms.sphere_display = 0;
  std::vector<float> lines = feedback_of([] { display_macro_normals(1); });
  EXPECT_EQ(count_tokens(lines, GL_LINE_TOKEN), 2);
  float purple[3];
  qov_rgb_n2f(qov_rgb_s2n("purple"), purple);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(std::vector<float>(lines.begin(), lines.begin() + 12),
            (pass({4099, purple[0], purple[1], purple[2], 4097, 2.0f})));
  ms.sphere_display = 1;
  ms.sphere_radius = 0.1;
  setup_platonic();
  qov_delete_primitives();
  qov_create_primitives(0);  // 60 triangles a sphere
  std::vector<float> spheres = feedback_of([] { display_macro_normals(1); });
  EXPECT_EQ(count_tokens(spheres, GL_LINE_TOKEN) + count_tokens(spheres, GL_LINE_RESET_TOKEN), 2 + 2 * 3 * 60);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  qov_delete_primitives();
  molecule = saved;
}

int atoms_changed_calls = 0;

TEST(DisplayLists, DroppersFreeTheGlListsAndOtherMoleculeHooksStay)
{
  NEED_VIEW(16, 16);
  qov_molecule_hooks counting = {[](const qov_molecule *) { atoms_changed_calls++; }, nullptr};
  qov_register_molecule_hooks(counting);
  qov_register_render_reads(qov_render_reads{});  // registers the list freeing only
  ASSERT_EQ(qov_render_context(), 1);
  std::vector<qov_molecule> slots(1);
  std::memset(slots.data(), 0, sizeof(qov_molecule));
  qov_molecule *mol = slots.data();
  int32_t *fields[] = {&mol->wire_dlist, &mol->solid_dlist, &mol->cartoon_dlist, &mol->dots_dlist,
                       &mol->mesh_dlist, &mol->surface_dlist};
  for (int32_t *f : fields) {
    *f = static_cast<int32_t>(glGenLists(1));
    glNewList(static_cast<GLuint>(*f), GL_COMPILE);
    glEndList();
  }
  std::vector<GLuint> ids;
  for (int32_t *f : fields) ids.push_back(static_cast<GLuint>(*f));
  delete_molecule_atoms(mol);
  delete_molecule_cartoon(mol);
  delete_molecule_dots(mol);
  delete_molecule_mesh(mol);
  delete_molecule_surface(mol);
  for (size_t k = 0; k < ids.size(); k++) {
    EXPECT_EQ(*fields[k], 0) << k;
    EXPECT_FALSE(glIsList(ids[k])) << k;
  }
  qov_molecule_atoms_changed(mol);
  EXPECT_EQ(atoms_changed_calls, 1);
}

TEST(Pictures, FeedbackOverflowIsReportedAndWritesNoFile)
{
  NEED_VIEW(200, 100);
  temp_dir dir;
  const std::string file = dir / "small.eps";
  gs.feedback_size = 8;  // two values: the first marker alone overflows it
  gs.display_mode = 2;
  gs.score = 0;
  MessageCapture log;
  qov_print_scene(file.c_str(), PICTURE_PS, 1);
  EXPECT_NE(log.str().find("Sorry, the scene is too complicated to print (16MB max).\n"), std::string::npos)
      << log.str();
  EXPECT_FALSE(std::ifstream(file).good());
  EXPECT_EQ(qov_gl_get_mode(), GL_RENDER);
  qov_print_scene(file.c_str(), 3, 0);
  EXPECT_NE(log.str().find("Requested print type not supported.\n"), std::string::npos);
  EXPECT_FALSE(std::ifstream(file).good());
}

}  // namespace
