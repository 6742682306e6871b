// The contoured display surface: vertex colours of every mesh colouring on hand-placed vertices
// (polar angle, a lone atom, the bisector of two chains, values through the ramps, modes out of
// range, NaN values), the value ranges against a pass over the arrays, the feedback of each mesh
// style on ubiquitin's surface, the picking pass, the GL state after a call, back faces shown
// through a clipping plane despite culling, and the mesh list that a ramp refit during its
// compilation would otherwise lose.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/qov_ramp.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_clipping.h"
#include "render/qov_compose.h"
#include "render/qov_render.h"
#include "render/qov_surface_colour.h"
#include "render/qov_surface_draw.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_surface.h"
#include "tests/render/test_surface_draw_feedback.h"

namespace {

int packed(const float *rgb) { return qov_rgb_f2i(rgb); }
int packed(qov_vector c)
{
  const float rgb[3] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
  return qov_rgb_f2i(rgb);
}

void expect_close_colour(int got, int want, const std::string &what)
{
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR((got >> (8 * k)) & 255, (want >> (8 * k)) & 255, 1) << what << " component " << k;
}

class SurfaceColour : public DrawerTest {
protected:
  // The molecule's display surface replaced by the given vertices (in the surface's frame).
  void set_vertices(qov_molecule *m, const std::vector<qov_point> &points)
  {
    qov_solid_surface *s = &m->display_surface;
    delete_msurf(s);
    s->model = 0;
    s->kind = 0;
    s->hydrogens = 0;
    s->probe = 0.0;
    s->z_shift = 0.0;
    s->n_vertices = static_cast<int>(points.size());
    s->vertices = static_cast<float *>(qov_vm_get(static_cast<int>(3 * points.size() * sizeof(float))));
    for (size_t i = 0; i < points.size(); i++) {
      s->vertices[3 * i] = static_cast<float>(points[i].x);
      s->vertices[3 * i + 1] = static_cast<float>(points[i].y);
      s->vertices[3 * i + 2] = static_cast<float>(points[i].z);
    }
  }
  float *values(const std::vector<float> &v)
  {
    float *a = static_cast<float *>(qov_vm_get(static_cast<int>(v.size() * sizeof(float))));
    std::copy(v.begin(), v.end(), a);
    return a;
  }
  // Atom i's place in the frame surfaces are made in.
  qov_point surface_position(qov_molecule *m, int i)
  {
    pdb_select(m->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(m, 0)));
    const qov_point p = pdb_atom_pt(i);
    pdb_transform(kept);
    return p;
  }
  int colour_of(qov_molecule *m, int i) { return m->display_surface.vertex_colours[i]; }
};

TEST_F(SurfaceColour, PolarAngleRunsFromBlueTopToRedBottom)
{
  qov_molecule *m = open(file("one.pdb", pdb_text({{"CA", "ALA", 'A', 1, 1.0, 2.0, 3.0, "C"}})));
  set_vertices(m, {{0, 0, 5}, {0, 0, -5}, {5, 0, 0}});
  m->mesh_colour = 0;
  qov_surface_colour(m);
  const float top[3] = {0.2f, 0.4f, 0.9f}, bottom[3] = {0.7f, 0.4f, 0.4f}, side[3] = {0.45f, 0.4f, 0.65f};
  EXPECT_EQ(colour_of(m, 0), packed(top));
  EXPECT_EQ(colour_of(m, 1), packed(bottom));
  EXPECT_EQ(colour_of(m, 2), packed(side));
}

TEST_F(SurfaceColour, LoneAtomGivesItsColourAndTwoChainsMixEvenly)
{
  qov_molecule *m = open(file("two.pdb", pdb_text({{"CA", "ALA", 'A', 1, 10.0, 0.0, 0.0, "C"},
                                                   {"CA", "ALA", 'B', 1, 13.0, 0.0, 0.0, "C"},
                                                   {"OG", "SER", 'C', 1, 30.0, 0.0, 0.0, "O"}})));
  const qov_point a = surface_position(m, 0), b = surface_position(m, 1), lone = surface_position(m, 2);
  const qov_point mid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0 + 1.0, (a.z + b.z) / 2.0};
  const qov_point near_lone = {lone.x, lone.y + 1.2, lone.z};
  const qov_point far = {lone.x + 500.0, lone.y, lone.z};
  set_vertices(m, {mid, near_lone, far});

  pdb_select(m->pdb_slot);
  float ca[3], cb[3], co[3], mix[3];
  qov_rgb_n2f(pdb_atom_colour(2), co);
  m->mesh_colour = 1;
  qov_surface_colour(m);
  EXPECT_EQ(colour_of(m, 1), packed(co)) << "a vertex near one atom takes its colour";
  EXPECT_EQ(colour_of(m, 2), 0) << "a vertex far from every atom stays black";

  pdb_select(m->pdb_slot);
  pdb_colour_mode(1);
  qov_rgb_n2f(pdb_atom_colour(0), ca);
  qov_rgb_n2f(pdb_atom_colour(1), cb);
  qov_rgb_n2f(pdb_atom_colour(2), co);
  pdb_colour_mode(0);
  ASSERT_NE(packed(ca), packed(cb)) << "the two chains need different colours";
  for (int k = 0; k < 3; k++) mix[k] = (ca[k] + cb[k]) / 2.0f;
  m->mesh_colour = 4;
  qov_surface_colour(m);
  expect_close_colour(colour_of(m, 0), packed(mix), "bisector of two chains");
  EXPECT_EQ(colour_of(m, 1), packed(co)) << "chain colour of the lone atom";
}

TEST_F(SurfaceColour, ValuesGoThroughTheirRampsAndOtherModesLeaveBlack)
{
  qov_molecule *m = open(file("one.pdb", pdb_text({{"CA", "ALA", 'A', 1, 1.0, 2.0, 3.0, "C"}})));
  set_vertices(m, {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}});
  const std::vector<float> v = {-100.0f, 0.0f, 100.0f, std::numeric_limits<float>::quiet_NaN()};
  qov_solid_surface *s = &m->display_surface;
  s->potential = values(v);
  s->charge_density = values(v);
  s->probe1_energy = values(v);
  s->probe2_energy = values(v);
  s->probe3_energy = values(v);
  struct {
    int mode, ramp;
  } cases[] = {{2, 0}, {3, 1}, {5, 2}, {6, 3}, {7, 4}};
  for (auto c : cases) {
    const qov_vector low = {0.1 * c.ramp, 0.2, 0.9}, mid = {0.5, 0.5, 0.5}, high = {0.9, 0.1 * c.ramp, 0.0};
    gs.ramps[c.ramp] = qov_ramp_make(low, mid, high, -10.0, 10.0, 0.5);
    m->mesh_colour = c.mode;
    qov_surface_colour(m);
    EXPECT_EQ(colour_of(m, 0), packed(low)) << "mode " << c.mode;
    EXPECT_EQ(colour_of(m, 1), packed(qov_ramp_value(gs.ramps[c.ramp], 0.0))) << "mode " << c.mode;
    EXPECT_EQ(colour_of(m, 2), packed(high)) << "mode " << c.mode;
    EXPECT_GE(colour_of(m, 3), 0) << "a NaN value still packs into a colour";
    EXPECT_LE(colour_of(m, 3), 0xffffff);
  }
  for (int mode : {8, -1, 99}) {
    m->mesh_colour = mode;
    qov_surface_colour(m);
    for (int i = 0; i < 4; i++) EXPECT_EQ(colour_of(m, i), 0) << "mode " << mode;
  }
}

// Values of ubiquitin's surface at a low order: the reported ranges are those of the arrays.
TEST_F(SurfaceColour, ValueRangesAreThoseOfEveryVertex)
{
  NEED_FILE(ubiquitin_file());
  qov_molecule *m = open(ubiquitin_file());
  gs.solid_order = 6;
  qov_calculate_surface(m);
  const qov_solid_surface *s = &m->display_surface;
  ASSERT_GT(s->n_vertices, 1000);
  captured.clear();
  qov_electro_compute(m);
  qov_grid_compute(m);
  ASSERT_TRUE(s->potential && s->charge_density && s->probe1_energy && s->probe2_energy && s->probe3_energy);
  EXPECT_LT(s->potential_min, s->potential_max);
  struct {
    const float *values;
    float lo, hi;
    const char *label;
  } cases[] = {{s->potential, s->potential_min, s->potential_max, "Electrostatic Potential (mV):   "},
               {s->charge_density, s->charge_min, s->charge_max, "Surface Charge Density (e/A^3): "},
               {s->probe1_energy, s->probe1_min, s->probe1_max, "Probe 1 Energy (kJ/mol):   "},
               {s->probe2_energy, s->probe2_min, s->probe2_max, "Probe 2 Energy (kJ/mol):   "},
               {s->probe3_energy, s->probe3_min, s->probe3_max, "Probe 3 Energy (kJ/mol):   "}};
  for (auto &c : cases) {
    float lo = c.values[0], hi = c.values[0];
    for (int i = 1; i < s->n_vertices; i++) {
      lo = std::min(lo, c.values[i]);
      hi = std::max(hi, c.values[i]);
    }
    EXPECT_EQ(c.lo, lo) << c.label;
    EXPECT_EQ(c.hi, hi) << c.label;
    EXPECT_LE(lo, hi) << c.label;
    char line[128];
    std::snprintf(line, sizeof line, "%s%9.3f (min) to %9.3f (max)\n", c.label, lo, hi);
    EXPECT_NE(captured.find(line), std::string::npos) << line;
  }
  char head[128];
  std::snprintf(head, sizeof head, "Calculated surface electrostatics to N=6 at %d vertices in ", s->n_vertices);
  EXPECT_NE(captured.find(head), std::string::npos) << captured;
  std::snprintf(head, sizeof head, "Calculated surface grid potentials to N=6 at %d vertices in ", s->n_vertices);
  EXPECT_NE(captured.find(head), std::string::npos) << captured;
}

class SurfaceDrawing : public DrawerTest {
protected:
  qov_molecule *ubiquitin()
  {
    qov_molecule *m = open(ubiquitin_file());
    m->mesh_culling = 0;
    m->mesh_colour = 0;
    qov_calculate_surface(m);
    return m;
  }
  // Marked triangles with a vertex whose normal is zero: lit, they may come out of GL as nothing
  // (Mesa drops such filled triangles from the feedback buffer).
  int zero_normal(const qov_molecule *m, int mode)
  {
    const qov_solid_surface &s = m->display_surface;
    int n = 0;
    for (int t = 0; t < s.n_triangles; t++) {
      if ((mode == 1 && s.surface_class[t] != 1) || (mode == 2 && s.surface_class[t] <= 1)) continue;
      for (int k = 0; k < 3; k++) {
        const float *q = s.normals + 3 * s.triangles[3 * t + k];
        if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f) {
          n++;
          break;
        }
      }
    }
    return n;
  }
  int marked(const qov_molecule *m, int mode)
  {
    const qov_solid_surface &s = m->display_surface;
    int n = 0;
    for (int t = 0; t < s.n_triangles; t++)
      n += mode == 1 ? s.surface_class[t] == 1 : mode == 2 ? s.surface_class[t] > 1 : 1;
    return n;
  }
};

TEST_F(SurfaceDrawing, EachStyleEmitsItsPrimitivesPerMarkedTriangle)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  ASSERT_GT(m->display_surface.n_triangles, 1000);
  const int n_vertices = m->display_surface.n_vertices;
  for (int draw : {0, 1, 2}) {
    m->mesh_draw = draw;
    const int n = marked(m, draw), z = zero_normal(m, draw);
    struct {
      int style, lines, polygons, points;
    } cases[] = {{0, 3 * n, 0, 0}, {1, 0, n, 0}, {2, 3 * n, n, 0}, {3, 0, 0, n_vertices}, {4, 0, 0, 0}};
    for (auto c : cases) {
      m->mesh_style = c.style;
      const fb_record r = feedback_of([&] { qov_draw_surface(m); });
      EXPECT_EQ(r.count(GL_LINE_TOKEN), c.lines) << "style " << c.style << " drawing mode " << draw;
      EXPECT_LE(r.count(GL_POLYGON_TOKEN), c.polygons) << "style " << c.style << " drawing mode " << draw;
      EXPECT_GE(r.count(GL_POLYGON_TOKEN), c.polygons - (c.polygons ? z : 0)) << "style " << c.style;
      EXPECT_EQ(r.count(GL_POINT_TOKEN), c.points) << "style " << c.style << " drawing mode " << draw;
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "style " << c.style;
    }
  }
  EXPECT_GT(marked(m, 1), 0);
}

TEST_F(SurfaceDrawing, FilledFacetsCarryTheVertexColours)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  m->mesh_style = 1;
  m->mesh_colour = 1;
  // Lit by the model's ambient light alone at full strength, a facet shows its material colour,
  // which follows the vertex colour.
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glDisable(GL_LIGHT0);
  const fb_record r = feedback_of([&] { qov_draw_surface(m); });
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const qov_solid_surface &s = m->display_surface;
  ASSERT_TRUE(s.vertex_colours);
  ASSERT_GE(r.count(GL_POLYGON_TOKEN), s.n_triangles - zero_normal(m, 0));
  // Facets in order, each matched to its triangle by its first vertex.
  size_t j = 0;
  int checked = 0;
  for (int t = 0; t < s.n_triangles && j < r.prims.size(); t++) {
    const int32_t *v = s.triangles + 3 * t;
    if (d_ptpt(view.back(r.prims[j].v[0]), pt_floatv(s.vertices + 3 * v[0])) > 0.01) continue;
    for (int k = 0; k < 3; k++) {
      unsigned char rgb[3];
      qov_rgb_i2b(s.vertex_colours[v[k]], rgb);
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(r.prims[j].v[k][3 + c], rgb[c] / 255.0f, 0.5f / 255) << "triangle " << t << " vertex " << k;
    }
    j++;
    checked++;
  }
  EXPECT_EQ(checked, r.count(GL_POLYGON_TOKEN));
}

TEST_F(SurfaceDrawing, NothingWhilePickingAndTheStateComesBack)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  for (int style : {0, 1, 2, 3}) {
    m->mesh_style = style;
    EXPECT_EQ(hits_of([&] { qov_draw_surface(m); }), 0) << "style " << style;
  }
  m->mesh_style = 1;
  for (int culling : {0, 1})
    for (int before : {0, 1}) {
      m->mesh_culling = culling;
      if (before) {
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
      } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
      }
      glLineWidth(3.0f);
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      const fb_record r = feedback_of([&] { qov_draw_surface(m); });
      if (culling) {
        EXPECT_LT(r.count(GL_POLYGON_TOKEN), m->display_surface.n_triangles) << "back faces culled";
      }
      EXPECT_EQ(glIsEnabled(GL_LIGHTING), before ? GL_TRUE : GL_FALSE);
      EXPECT_EQ(glIsEnabled(GL_CULL_FACE), before ? GL_TRUE : GL_FALSE);
      GLfloat width;
      glGetFloatv(GL_LINE_WIDTH, &width);
      EXPECT_EQ(width, 3.0f);
      GLint modes[2];
      glGetIntegerv(GL_POLYGON_MODE, modes);
      EXPECT_EQ(modes[0], GL_FILL);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Culled, the surface shows no back face, and every front face whole; with a clipping plane in
// force the cut opens the inside, so back faces come out too: at least every back-facing triangle
// the plane keeps whole, nothing beyond the plane. Windings are taken from the surface arrays
// (the drawing frame is the window's up to scale) and from the feedback polygons; triangles with
// a zero normal or almost no projected area are left out of the counts from the arrays.
TEST_F(SurfaceDrawing, ClippingPlaneShowsBackFacesDespiteCulling)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  qov_molecule *m = ubiquitin();
  m->mesh_culling = 1;
  m->mesh_style = 1;
  close_clipping_planes();
  disable_clipping_planes();
  const qov_solid_surface &s = m->display_surface;
  auto projected_area = [](const std::vector<qov_point> &p) {
    double a = 0.0;
    for (size_t k = 0; k < p.size(); k++) {
      const qov_point &u = p[k], &w = p[(k + 1) % p.size()];
      a += u.x * w.y - w.x * u.y;
    }
    return 0.5 * a;
  };
  // Front- and back-facing polygons in the feedback, and the largest distance of a vertex beyond
  // the kept side of the plane (none: -inf).
  struct windings {
    int front = 0, back = 0;
    double beyond = -std::numeric_limits<double>::infinity();
  };
  auto read_back = [&](const fb_record &r, const qov_plane *pl) {
    windings w;
    for (const fb_prim &p : r.prims) {
      if (p.token != GL_POLYGON_TOKEN) continue;
      std::vector<qov_point> window;
      for (const auto &v : p.v) {
        window.push_back({v[0], v[1], 0.0});
        if (pl) w.beyond = std::max(w.beyond, -(dot_product(pl->normal, v_pt(view.back(v))) + pl->d));
      }
      const double a = projected_area(window);
      w.front += a > 1e-3;
      w.back += a < -1e-3;
    }
    return w;
  };
  // The same from the arrays: whole triangles (kept whole by the plane, when given).
  auto from_arrays = [&](const qov_plane *pl) {
    windings w;
    for (int t = 0; t < s.n_triangles; t++) {
      std::vector<qov_point> p;
      bool usable = true;
      for (int k = 0; k < 3; k++) {
        const int i = s.triangles[3 * t + k];
        const float *q = s.normals + 3 * i;
        p.push_back(pt_floatv(s.vertices + 3 * i));
        usable = usable && !(q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f);
        if (pl) usable = usable && dot_product(pl->normal, v_pt(p.back())) + pl->d > 0.01;
      }
      const double a = projected_area(p);
      if (!usable || std::fabs(a) < 1e-3) continue;
      w.front += a > 0;
      w.back += a < 0;
    }
    return w;
  };

  glDisable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  const windings culled = read_back(feedback_of([&] { qov_draw_surface(m); }), nullptr);
  const windings all = from_arrays(nullptr);
  ASSERT_GT(all.back, 100);
  EXPECT_EQ(culled.back, 0) << "culled without a plane";
  EXPECT_GE(culled.front, all.front);

  // Plane 5, the box's back face, freed and enabled: it keeps the far part of the surface.
  open_clipping_planes(10.0);
  activate_clipping_plane(tf_identity(), 5, 1.0);
  toggle_current_plane();
  qov_point centre, c[4];
  ASSERT_TRUE(clipping_plane_points(5, 1.0, tf_identity(), &centre, c));
  const qov_plane pl = pl_ptptpt(c[0], c[1], c[2]);
  apply_clipping_planes();
  ASSERT_EQ(enabled_clipping_planes(), 1);
  const windings cut = read_back(feedback_of([&] { qov_draw_surface(m); }), &pl);
  const windings kept = from_arrays(&pl);
  ASSERT_GT(kept.back, 0);
  EXPECT_GE(cut.back, kept.back) << "back faces through the cut";
  EXPECT_GE(cut.front, kept.front);
  EXPECT_LT(cut.front + cut.back, s.n_triangles) << "the plane cuts the surface";
  EXPECT_LT(cut.beyond, 0.01) << "nothing beyond the plane";
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  GLint two_sided = 0;
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
  EXPECT_EQ(two_sided, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  disable_clipping_planes();
  close_clipping_planes();
}

TEST_F(SurfaceDrawing, EmptySurfaceDrawsNothingAndLeavesTheState)
{
  NEED_VIEW();
  // A viewing probe the surface refuses: no surface, no triangle.
  qov_molecule *m = open(file("one.pdb", pdb_text({{"CA", "ALA", 'A', 1, 0.0, 0.0, 0.0, "C"}})));
  m->mesh_viewing_probe = 20.0;
  m->mesh_style = 1;
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  const fb_record r = feedback_of([&] { qov_draw_surface(m); });
  EXPECT_LE(m->display_surface.n_triangles, 0);
  EXPECT_TRUE(r.prims.empty() && r.passes.empty());
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// A ramp refit during the list's compilation drops the lists coloured by that ramp, this one's
// among them; the list being compiled survives under its id, and holds the whole surface.
TEST_F(SurfaceDrawing, RampRefitDuringCompilationKeepsTheList)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  ASSERT_EQ(qov_render_context(), 1);
  static int refits;
  refits = 0;
  qov_render_reads reads{};
  reads.update_current_ramp = [] {
    refits++;
    delete_molecule_mesh(&molecule[0]);
    delete_molecule_vcolours(&molecule[0]);
  };
  qov_register_render_reads(reads);
  qov_molecule *m = ubiquitin();
  gs.solid_order = 6;
  m->mesh_style = 1;
  m->mesh_colour = 2;
  const GLuint list = glGenLists(1);
  m->mesh_dlist = static_cast<int32_t>(list);
  glNewList(list, GL_COMPILE);
  qov_draw_surface(m);
  glEndList();
  reads.update_current_ramp = [] {};
  qov_register_render_reads(reads);
  EXPECT_EQ(refits, 1);
  EXPECT_EQ(m->mesh_dlist, static_cast<int32_t>(list));
  ASSERT_TRUE(glIsList(list));
  const fb_record r = feedback_of([&] { glCallList(list); });
  EXPECT_LE(r.count(GL_POLYGON_TOKEN), m->display_surface.n_triangles);
  EXPECT_GE(r.count(GL_POLYGON_TOKEN), m->display_surface.n_triangles - zero_normal(m, 0));
  glDeleteLists(list, 1);
  m->mesh_dlist = 0;
}

// In the scene, a surface coloured by the potential computes its values and compiles its list in
// the first frame only, although the ramp refit of that frame drops the lists it colours.
TEST_F(SurfaceDrawing, PotentialColouringCompilesTheMeshListOnce)
{
  NEED_FILE(ubiquitin_file());
  NEED_VIEW();
  ASSERT_EQ(qov_render_context(), 1);
  qov_render_reads reads{};
  reads.update_current_ramp = [] {
    delete_molecule_mesh(&molecule[0]);
    delete_molecule_vcolours(&molecule[0]);
  };
  qov_register_render_reads(reads);
  qov_molecule *m = ubiquitin();
  gs.solid_order = 6;
  gs.display_mode = 1;
  m->mesh_display = 1;
  m->mesh_style = 1;
  m->mesh_colour = 2;
  captured.clear();
  render_main_scene(0);
  const int32_t list = m->mesh_dlist;
  EXPECT_NE(list, 0);
  for (int frame = 0; frame < 3; frame++) render_main_scene(0);
  reads.update_current_ramp = [] {};
  qov_register_render_reads(reads);
  EXPECT_EQ(m->mesh_dlist, list);
  size_t n = 0;
  for (size_t at = captured.find("Calculated surface electrostatics"); at != std::string::npos;
       at = captured.find("Calculated surface electrostatics", at + 1))
    n++;
  EXPECT_EQ(n, 1u) << captured;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  delete_molecule_mesh(m);
}

}  // namespace
