// Surface drawing: a molecule's contoured display surface in its mesh style (0 wireframe and
// 1 filled, both in the vertex colours of the mesh colouring; 2 filled and outlined in the dot
// colour; 3 points in the dot colour), the triangles chosen by the mesh drawing mode (primary,
// secondary or all), back faces culled on request unless a clipping plane cuts the scene. A dot
// colour of 0 or below (dots by atom) outlines in the foreground colour and draws the points in
// the vertex colours. Everything emitted is recorded in the molecule's mesh list; the values and
// colours it needs are made during the compiling call. Keeps no state.
#include "render/qov_surface_draw.h"

#include <GL/gl.h>

#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_clipping.h"
#include "render/qov_gl.h"
#include "render/qov_surface_colour.h"
#include "surfaces/qov_surface.h"

namespace {

// The triangles of the mesh drawing mode: 1 primary (class 1), 2 secondary (class above 1), else all.
std::vector<int> marked_triangles(const qov_solid_surface &s, int mode)
{
    std::vector<int> marked;
    marked.reserve(static_cast<size_t>(s.n_triangles));
    for (int t = 0; t < s.n_triangles; t++) {
        const int cls = s.surface_class ? s.surface_class[t] : 1;
        if ((mode == 1 && cls != 1) || (mode == 2 && cls <= 1)) continue;
        marked.push_back(t);
    }
    return marked;
}

bool valid_triangle(const qov_solid_surface &s, const int32_t *v)
{
    for (int k = 0; k < 3; k++)
        if (v[k] < 0 || v[k] >= s.n_vertices) return false;
    return true;
}

// A vertex colour inside a primitive. GL refuses pass-through markers between glBegin and glEnd
// (and Mesa then drops primitives from the feedback buffer), so the colour goes to GL directly:
// the vector picture takes it from the feedback's vertex colours.
void vertex_colour(int packed)
{
    unsigned char rgb[3];
    qov_rgb_i2b(packed, rgb);
    glColor3ubv(rgb);
}

void triangles(const qov_solid_surface &s, const std::vector<int> &marked, bool coloured)
{
    for (int t : marked) {
        const int32_t *v = s.triangles + 3 * static_cast<size_t>(t);
        if (!valid_triangle(s, v)) continue;
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 3; k++) {
            if (coloured) vertex_colour(s.vertex_colours[v[k]]);
            qov_glNormalF(s.normals + 3 * static_cast<size_t>(v[k]));
            qov_glVertexF(s.vertices + 3 * static_cast<size_t>(v[k]));
        }
        glEnd();
    }
}

// The values the mesh colouring needs, then the colours. A refit of the colour ramp on the way
// drops the mesh lists coloured by that ramp, this molecule's among them: the list being compiled
// is held aside meanwhile, so that it is neither deleted under its compilation nor left without
// an owner.
void make_colours(qov_molecule *mol)
{
    const qov_solid_surface &s = mol->display_surface;
    const int32_t compiling = mol->mesh_dlist;
    mol->mesh_dlist = 0;
    const int mode = mol->mesh_colour;
    if ((mode == 2 || mode == 3) && !s.potential && !s.charge_density) qov_electro_compute(mol);
    if (mode >= 5 && mode <= 7 && !s.probe1_energy && !s.probe2_energy && !s.probe3_energy) qov_grid_compute(mol);
    if (!mol->mesh_dlist) mol->mesh_dlist = compiling;
    if (!s.vertex_colours) qov_surface_colour(mol);
}

void set_enabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

}  // namespace

void qov_draw_surface(qov_molecule *mol)
{
    if (!mol || !mol->open || qov_gl_get_mode() == GL_SELECT) return;
    qov_calculate_surface(mol);
    qov_solid_surface &s = mol->display_surface;
    if (s.n_triangles <= 0 || s.n_vertices <= 0 || !s.vertices || !s.normals || !s.triangles) return;

    const bool lighting = glIsEnabled(GL_LIGHTING), culling = glIsEnabled(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    set_enabled(GL_CULL_FACE, mol->mesh_culling && !enabled_clipping_planes());
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT);
    const std::vector<int> marked = marked_triangles(s, mol->mesh_draw);
    const bool one_colour = mol->dot_colour > 0;
    switch (mol->mesh_style) {
    case 0:
    case 1:
    case 2:
        make_colours(mol);
        glPolygonMode(GL_FRONT_AND_BACK, mol->mesh_style == 0 ? GL_LINE : GL_FILL);
        if (s.vertex_colours) triangles(s, marked, true);
        if (mol->mesh_style == 2) {
            qov_rgb_setn(one_colour ? mol->dot_colour : gs.foreground_colour);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            triangles(s, marked, false);
        }
        break;
    case 3:
        qov_gl_pointsize(static_cast<float>(mol->dot_size > 1 ? mol->dot_size : 1));  // GL refuses sizes below 1
        if (one_colour)
            qov_rgb_setn(mol->dot_colour);
        else
            make_colours(mol);
        glBegin(GL_POINTS);
        for (int i = 0; i < s.n_vertices; i++) {
            if (!one_colour && s.vertex_colours) vertex_colour(s.vertex_colours[i]);
            qov_glNormalF(s.normals + 3 * static_cast<size_t>(i));
            qov_glVertexF(s.vertices + 3 * static_cast<size_t>(i));
        }
        glEnd();
        break;
    default: break;  // no such style: nothing drawn
    }
    glPopAttrib();
    set_enabled(GL_LIGHTING, lighting);
    set_enabled(GL_CULL_FACE, culling);
}
