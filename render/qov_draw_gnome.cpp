// Sampled-surface drawing: turns one radius per mesh pole and per mesh node into a lit surface in
// one of two tessellations (a triangle per node through its poles, a polygon per pole around its
// nodes). The vertex and normal arrays live only during one call: built from the radii at its
// start and released at its end. Lighting, culling, polygon mode and line width are restored.
#include "render/qov_draw_gnome.h"

#include <GL/gl.h>

#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_gl.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"

namespace {

// Potential colours: neutral, positive, negative.
const float c0[3] = {0.2f, 0.6f, 0.2f};
const float cp[3] = {0.0f, 0.2f, 0.9f};
const float cn[3] = {0.9f, 0.2f, 0.0f};

qov_point *pole_posn = nullptr;
qov_vector *pole_norm = nullptr;
qov_point *node_posn = nullptr;
qov_vector *node_norm = nullptr;

void free_coords(void)
{
    qov_vm_free(pole_posn);
    qov_vm_free(pole_norm);
    qov_vm_free(node_posn);
    qov_vm_free(node_norm);
    pole_posn = nullptr;
    pole_norm = nullptr;
    node_posn = nullptr;
    node_norm = nullptr;
}

// Positions at the radii, node triangle normals, and pole normals as the mean of the normals of
// the pole's five or six nodes. False (nothing held) when the heap refuses.
bool alloc_coords(int npoles, int nnodes, const float *pole_radius, const float *node_radius)
{
    if (npoles < 1 || nnodes < 1 || !pole_radius || !node_radius) return false;
    pole_posn = static_cast<qov_point *>(qov_vm_get(npoles * static_cast<int>(sizeof(qov_point))));
    pole_norm = static_cast<qov_vector *>(qov_vm_get(npoles * static_cast<int>(sizeof(qov_vector))));
    node_posn = static_cast<qov_point *>(qov_vm_get(nnodes * static_cast<int>(sizeof(qov_point))));
    node_norm = static_cast<qov_vector *>(qov_vm_get(nnodes * static_cast<int>(sizeof(qov_vector))));
    if (!pole_posn || !pole_norm || !node_posn || !node_norm) {
        free_coords();
        return false;
    }
    for (int i = 0; i < npoles; i++) pole_posn[i] = make_pt(qov_pole(i), pole_radius[i]);
    for (int j = 0; j < nnodes; j++) {
        node_posn[j] = make_pt(qov_node(j), node_radius[j]);
        int a, b, c;
        qov_node_poles(j, &a, &b, &c);
        node_norm[j] = n_ptptpt(pole_posn[a], pole_posn[b], pole_posn[c]);
    }
    for (int i = 0; i < npoles; i++) {
        int nodes[6];
        qov_pole_nodes(i, nodes);
        const int k = i < 12 ? 5 : 6;
        qov_vector sum = {0.0, 0.0, 0.0};
        for (int n = 0; n < k; n++)
            if (nodes[n] >= 0) sum = v_add(sum, node_norm[nodes[n]]);
        pole_norm[i] = v_unit(v_lambdav(1.0 / k, sum));
    }
    return true;
}

void pole_vertex(int i)
{
    qov_glNormal(&pole_norm[i]);
    qov_glVertex(&pole_posn[i]);
}

void node_vertex(int j)
{
    qov_glNormal(&node_norm[j]);
    qov_glVertex(&node_posn[j]);
}

void node_triangle(int j)
{
    int a, b, c;
    qov_node_poles(j, &a, &b, &c);
    pole_vertex(a);
    pole_vertex(b);
    pole_vertex(c);
}

// The pole's nodes, taken in the order that winds the polygon counter-clockwise seen from outside
// (the mesh keeps them clockwise), so that culling leaves the outside of the surface.
void pole_polygon(int i)
{
    int nodes[6], n = 0;
    qov_pole_nodes(i, nodes);
    for (int k = 0; k < 6; k++)
        if (nodes[k] >= 0) nodes[n++] = nodes[k];
    if (n < 3) return;
    const qov_vector turn = n_ptptpt(node_posn[nodes[0]], node_posn[nodes[1]], node_posn[nodes[2]]);
    const bool outwards = dot_product(turn, v_pt(pole_posn[i])) >= 0.0;
    for (int k = 0; k < n; k++) node_vertex(nodes[outwards ? k : n - 1 - k]);
}

// The colour of a facet whose centre is at p, whose atom is atom (-1 when none is given) and whose
// potential is *potential (null when none is given).
void facet_colour(int colour_mode, qov_point p, int atom, const float *potential)
{
    float rgb[3];
    if (colour_mode == 1 && atom >= 0) {
        qov_rgb_n2f(pdb_atom_colour(atom), rgb);
    } else if (colour_mode == 3 && atom >= 0) {
        qov_rgb_n2f(pdb_chain_colour(pdb_chain_atom(atom)), rgb);
    } else if (colour_mode == 2 && potential) {
        colour_code(cn, cp, c0, rgb, *potential, -4.0, 4.0);
    } else {
        gradient_code(p, rgb);
    }
    qov_gl_colour3fv(rgb);
}

void outline_mode(int colour)
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    qov_rgb_setn(colour);
    qov_gl_linewidth(1.0f);
}

void pole_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, const int *pole_atom,
                  const float *node_potential)
{
    if (draw_mode == 1 || draw_mode == 2) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glBegin(GL_TRIANGLES);
        for (int j = 0; j < nnodes; j++) {
            int a, b, c;
            qov_node_poles(j, &a, &b, &c);
            facet_colour(colour_mode, node_posn[j], pole_atom ? pole_atom[a] : -1,
                         node_potential ? &node_potential[j] : nullptr);
            node_triangle(j);
        }
        glEnd();
    }
    if (draw_mode == 0 || draw_mode == 2) {
        outline_mode(colour);
        glBegin(GL_TRIANGLES);
        for (int j = 0; j < nnodes; j++) node_triangle(j);
        glEnd();
    }
    if (draw_mode == 3) {
        qov_rgb_setn(colour);
        glBegin(GL_POINTS);
        for (int i = 0; i < npoles; i++) pole_vertex(i);
        glEnd();
    }
}

void node_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, const int *pole_atom,
                  const float *pole_potential)
{
    if (draw_mode == 1 || draw_mode == 2) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        for (int i = 0; i < npoles; i++) {
            facet_colour(colour_mode, pole_posn[i], pole_atom ? pole_atom[i] : -1,
                         pole_potential ? &pole_potential[i] : nullptr);
            glBegin(GL_POLYGON);
            pole_polygon(i);
            glEnd();
        }
    }
    if (draw_mode == 0 || draw_mode == 2) {
        outline_mode(colour);
        // With back faces culled an outline drawn as a polygon leaves out the hidden side.
        const GLenum kind = glIsEnabled(GL_CULL_FACE) ? GL_POLYGON : GL_LINE_LOOP;
        for (int i = 0; i < npoles; i++) {
            glBegin(kind);
            pole_polygon(i);
            glEnd();
        }
    }
    if (draw_mode == 3) {
        qov_rgb_setn(colour);
        glBegin(GL_POINTS);
        for (int j = 0; j < nnodes; j++) node_vertex(j);
        glEnd();
    }
}

// The state both drawings share: lighting on, back faces culled in a vector picture, the line and
// polygon attributes pushed; undone by the returned flags.
struct surface_state {
    GLboolean lighting, culling;
};

bool begin_surface(int draw_mode, int npoles, int nnodes, const float *pole_radius, const float *node_radius,
                   surface_state *s)
{
    if (draw_mode < 0 || draw_mode > 3) return false;
    s->lighting = glIsEnabled(GL_LIGHTING);
    s->culling = glIsEnabled(GL_CULL_FACE);
    if (!alloc_coords(npoles, nnodes, pole_radius, node_radius)) return false;
    glEnable(GL_LIGHTING);
    if (qov_gl_get_mode() == GL_FEEDBACK) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    glPushAttrib(GL_LINE_BIT | GL_POLYGON_BIT);
    return true;
}

void end_surface(const surface_state &s)
{
    glPopAttrib();
    free_coords();
    if (!s.culling) glDisable(GL_CULL_FACE);
    if (!s.lighting) glDisable(GL_LIGHTING);
}

}  // namespace

qov_point make_pt(qov_point direction, double r)
{
    qov_polar_point pp = pp_pt(direction);
    pp.r = r;
    return pt_pp(pp);
}

void colour_code(const float *negative, const float *positive, const float *neutral, float *out, double value,
                 double vmin, double vmax)
{
    const float v = static_cast<float>(value), lo = static_cast<float>(vmin), hi = static_cast<float>(vmax);
    const float *far = nullptr;
    float t = 0.0f;
    if (v > 0.2f * hi) {
        far = positive;
        t = v / hi;
    } else if (v < 0.2f * lo) {
        far = negative;
        t = v / lo;
    }
    for (int k = 0; k < 3; k++) {
        float c = far ? neutral[k] + t * (far[k] - neutral[k]) : neutral[k];
        out[k] = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
    }
}

void gradient_code(qov_point p, float *out)
{
    const float theta = static_cast<float>(pp_pt(p).theta);
    const float k = 0.238732414637843f;  // 0.75 / pi
    out[0] = 0.2f + k * theta;
    out[1] = 0.4f;
    out[2] = 0.9f - k * theta;
}

void draw_pole_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, int nedges, int *pole_atom,
                       float *pole_radius, float *node_radius, float *pole_potential, float *node_potential)
{
    (void)nedges;
    (void)pole_potential;
    surface_state s;
    if (!begin_surface(draw_mode, npoles, nnodes, pole_radius, node_radius, &s)) return;
    pole_surface(draw_mode, colour_mode, colour, npoles, nnodes, pole_atom, node_potential);
    end_surface(s);
}

void draw_node_surface(int draw_mode, int colour_mode, int colour, int npoles, int nnodes, int nedges, int *pole_atom,
                       float *pole_radius, float *node_radius, float *pole_potential, float *node_potential)
{
    (void)nedges;
    (void)node_potential;
    surface_state s;
    if (!begin_surface(draw_mode, npoles, nnodes, pole_radius, node_radius, &s)) return;
    node_surface(draw_mode, colour_mode, colour, npoles, nnodes, pole_atom, pole_potential);
    end_surface(s);
}
