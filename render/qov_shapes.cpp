// Sampled shapes and ellipsoids: a molecule's gnome (its outermost surface radius at the mesh
// poles, node radii the means of their poles) and its harmonic shape (the samples expanded in real
// spherical harmonics, rotated by the harmonic angles and re-synthesised at poles and nodes), each
// optionally with the pole potentials, drawn through the sampled-surface drawer; and the ellipsoid
// fitted to the harmonic envelope: origin cross, axes and dashed principal sections. Keeps no
// state: samples, expansions and the fitted ellipsoid belong to the molecule record and structure.
#include "render/qov_shapes.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_solver.h"
#include "expansion/qov_rotate.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "render/qov_draw_gnome.h"
#include "render/qov_gl.h"
#include "render/qov_markers.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_charge.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"

namespace {

// Work vectors of the rotation: the largest expansion's (L + 1)^2 coefficients.
constexpr int alm_work = (QOV_ENVELOPE_MAX + 1) * (QOV_ENVELOPE_MAX + 1);

// The slot's pole samples made (or current) on the current mesh; false draws nothing.
bool samples_ready(qov_molecule *mol)
{
    if (!mol->open || !qov_gnome(mol)) return false;
    const qov_gnome_samples &g = mol->gnome;
    return g.pole_radius && g.pole_atom && g.n_poles == qov_npoles() && qov_npoles() > 0;
}

// The pole potentials, when the shape shows them.
const float *pole_potentials(qov_molecule *mol)
{
    if (mol->surface_data != 2) return nullptr;
    qov_charge(mol, mol->current_model, qov_npoles());
    return mol->gnome.pole_potential;
}

// Node values as the means of their three poles' values (single precision).
std::vector<float> node_means(const float *poles)
{
    std::vector<float> nodes(static_cast<size_t>(qov_nnodes()));
    for (int j = 0; j < qov_nnodes(); j++) {
        int a, b, c;
        qov_node_poles(j, &a, &b, &c);
        nodes[j] = (poles[a] + poles[b] + poles[c]) * 0.33333334f;
    }
    return nodes;
}

void line(const qov_point &a, const qov_point &b)
{
    glBegin(GL_LINES);
    qov_glVertex(&a);
    qov_glVertex(&b);
    glEnd();
}

// One dashed section: the points at angles 0, then k 2 pi / n for k = -1 .. n - 1, in pairs.
void section(int n, int colour, qov_point (*at)(double t, double u, double v, double a), double u, double v,
             double w)
{
    qov_rgb_setn(colour);
    glBegin(GL_LINES);
    for (int k = -2; k < n; k++) {
        const double t = k == -2 ? 0.0 : k * 2.0 * M_PI / n;
        const qov_point p = at(t, u, v, w);
        glVertex3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    }
    glEnd();
}

qov_point xy_section(double t, double a, double b, double) { return {a * std::cos(t), b * std::sin(t), 0.0}; }
qov_point xz_section(double t, double a, double, double c) { return {a * std::cos(t), 0.0, c * std::sin(t)}; }
qov_point yz_section(double t, double, double b, double c) { return {0.0, b * std::cos(t), c * std::sin(t)}; }

// Fits the ellipsoid when it is not known; false after the warning when there are no samples.
bool ellipsoid_ready(qov_molecule *mol)
{
    if (mol->ellipsoid_solved) return true;
    if (mol->harmonic.radius_alm_order <= 2) {
        if (!qov_gnome(mol) || !mol->gnome.pole_radius || mol->gnome.n_poles != qov_npoles()) {
            qov_wrn("No surface samples - can't do ellipsoids.\n");
            return false;
        }
        ylm_sample_surface(mol, 3, qov_npoles(), qov_nnodes());
    }
    ylm_solve_ellipsoid(mol);
    return mol->ellipsoid_solved != 0;
}

}  // namespace

void draw_gnome_shape(int slot)
{
    qov_molecule *mol = &molecule[slot];
    if (!samples_ready(mol)) return;
    const float *pole_q = pole_potentials(mol);
    const std::vector<float> node_r = node_means(mol->gnome.pole_radius);
    std::vector<float> node_q;
    if (pole_q) node_q = node_means(pole_q);
    draw_molecule_surface(slot, mol->gnome.pole_atom, mol->gnome.pole_radius, node_r.data(), pole_q,
                          pole_q ? node_q.data() : nullptr);
}

void draw_ylm_gnome_shape(int slot)
{
    qov_molecule *mol = &molecule[slot];
    if (!samples_ready(mol)) return;
    const float *pole_q = pole_potentials(mol);
    const int L = ys.order, P = qov_npoles(), M = qov_nnodes();
    ylm_sample_surface(mol, L, P, M);
    const qov_harmonic_shape &h = mol->harmonic;
    if (!h.radius_alm || h.radius_alm_order < L || L < 1 || L > QOV_ENVELOPE_MAX) return;
    std::vector<double> radius(alm_work), potential;
    alm_rotate(L, h.radius_alm, radius.data(), ys.angle_1, ys.angle_2, ys.angle_3);
    std::vector<float> pole_r(static_cast<size_t>(P)), node_r(static_cast<size_t>(M)), pole_v, node_v;
    if (!ylm_pole_nodes(L, radius.data(), P, M, pole_r.data(), node_r.data())) return;
    const bool with_potential = pole_q && h.potential_alm && h.potential_alm_order >= L;
    if (with_potential) {
        potential.assign(alm_work, 0.0);
        alm_rotate(L, h.potential_alm, potential.data(), ys.angle_1, ys.angle_2, ys.angle_3);
        pole_v.assign(static_cast<size_t>(P), 0.0f);
        node_v.assign(static_cast<size_t>(M), 0.0f);
        ylm_pole_nodes(L, potential.data(), P, M, pole_v.data(), node_v.data());
        double qmin = 1e10, qmax = -1e10;
        for (float q : pole_v) {
            qmin = std::fmin(qmin, q);
            qmax = std::fmax(qmax, q);
        }
        qov_msg("Qmin, Qmax = %7.2lf, %7.2lf\n", qmin, qmax);
    }
    draw_molecule_surface(slot, mol->gnome.pole_atom, pole_r.data(), node_r.data(),
                          with_potential ? pole_v.data() : nullptr, with_potential ? node_v.data() : nullptr);
}

void draw_molecule_surface(int slot, const int *atoms, const float *poles, const float *nodes,
                           const float *pole_values, const float *node_values)
{
    const qov_molecule *mol = &molecule[slot];
    qov_gl_linewidth(gs.line_width);
    // The drawer reads its arrays only.
    int *a = const_cast<int *>(atoms);
    float *p = const_cast<float *>(poles), *n = const_cast<float *>(nodes);
    float *pv = const_cast<float *>(pole_values), *nv = const_cast<float *>(node_values);
    if (mol->surface_mesh == 0)
        draw_pole_surface(mol->surface_style, mol->surface_data, mol->poly_colour, qov_npoles(), qov_nnodes(),
                          qov_nedges(), a, p, n, pv, nv);
    else
        draw_node_surface(mol->surface_style, mol->surface_data, mol->poly_colour, qov_npoles(), qov_nnodes(),
                          qov_nedges(), a, p, n, pv, nv);
}

void draw_molecular_ellipsoid(qov_molecule *mol)
{
    if (!mol || !mol->open || !(mol->ellipsoid_arcs || mol->ellipsoid_axes || mol->ellipsoid_origin)) return;
    if (!ellipsoid_ready(mol)) return;
    pdb_select(mol->pdb_slot);
    glPushMatrix();
    const qov_transform to_origin = qov_pdb_to_origin(mol, mol->current_model);
    qov_gl_mult_tf(&to_origin);
    qov_point e[5];
    pdb_get_ellipsoid(e);
    const qov_point &E = e[0], &A1 = e[1], &A2 = e[2], &A3 = e[3], &O = e[4];
    const bool drawing = qov_gl_get_mode() != GL_SELECT;
    if (mol->ellipsoid_origin && drawing)
        draw_cross(1.5f, static_cast<float>(O.x), static_cast<float>(O.y), static_cast<float>(O.z), gs.orange_colour);
    if (mol->ellipsoid_axes && drawing) {
        qov_gl_linewidth(1.0f);
        qov_rgb_setn(gs.orange_colour);
        line(E, A1);
        qov_rgb_setn(gs.foreground_colour);
        line(E, A2);
        line(E, A3);
    }
    if (mol->ellipsoid_arcs && drawing) {
        glPushMatrix();
        const qov_transform frame = tf_inverse(tf_origin_posz_posx(E, A3, A1));
        qov_gl_mult_tf(&frame);
        draw_ellipsoid(200, d_ptpt(A1, E), d_ptpt(A2, E), d_ptpt(A3, E));
        glPopMatrix();
    }
    glPopMatrix();
}

void draw_ellipsoid(int n, double a, double b, double c)
{
    if (n < 1) return;
    qov_gl_linewidth(1.0f);
    section(n, gs.orange_colour, xy_section, a, b, c);
    section(n, gs.orange_colour, xz_section, a, b, c);
    section(n, gs.cyan_colour, yz_section, a, b, c);
}
