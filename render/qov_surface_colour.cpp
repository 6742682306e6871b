// Surface colouring and potentials: per-vertex values of a molecule's display surface (the
// electrostatic potential and charge density, the three GRID probe energies) evaluated from the
// model's expansions moved by the surface's z shift, and the packed vertex colours of the mesh
// colouring (polar angle, blends of nearby atom or chain colours, values through the ramps).
// Keeps no state: values and colours belong to the display surface record.
#include "render/qov_surface_colour.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/qov_ramp.h"
#include "core/qov_state.h"
#include "docking/qov_fnval.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"
#include "surfaces/qov_surface.h"

namespace {

// The seconds since `start`, on a clock this caller alone reads (never a clock shared with the other
// timings of the log, whose last reading would be someone else's).
using steady = std::chrono::steady_clock;
double seconds_since(steady::time_point start) { return std::chrono::duration<double>(steady::now() - start).count(); }

// NaN counts as 0, so no value ever packs into an undefined colour.
float clamp01(double v) { return !(v > 0.0) ? 0.0f : v > 1.0 ? 1.0f : static_cast<float>(v); }

int pack(double r, double g, double b)
{
    const float rgb[3] = {clamp01(r), clamp01(g), clamp01(b)};
    return qov_rgb_f2i(rgb);
}

void drop(float *&array)
{
    if (array) qov_vm_free(array);
    array = nullptr;
}

// Mode 0: the polar angle of each vertex from the model's origin.
void colour_by_angle(qov_solid_surface *s)
{
    for (int i = 0; i < s->n_vertices; i++) {
        const float *v = s->vertices + 3 * static_cast<size_t>(i);
        const double theta = pp_pt(qov_point{v[0], v[1], v[2]}).theta;
        const double t = theta / (2.0 * M_PI);
        s->vertex_colours[i] = pack(0.2 + t, 0.4, 0.9 - t);
    }
}

// The atoms the surface was made of, in its frame, with their colours.
struct blend_atoms {
    std::vector<qov_point> centre;
    std::vector<double> radius;
    std::vector<int> colour;
    double rmax = 0.0;
};

void collect_blend_atoms(qov_molecule *mol, const qov_solid_surface *s, int chains, blend_atoms *a)
{
    pdb_select(mol->pdb_slot);
    pdb_colour_mode(chains ? 1 : 0);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, s->model)));
    int first = 0, last = -1;
    qov_model_atoms(mol, s->model, &first, &last);
    const double shift = s->kind >= 1 && s->kind <= 4 ? s->z_shift : 0.0;
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i)) continue;
        const double r = (s->hydrogens && pdb_is_h(i)) ? 1.0 : pdb_atom_radius(i);
        if (!(r > 0.0)) continue;
        qov_point p = pdb_atom_pt(i);
        p.z += shift;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const double R = r + s->probe;
        if (!(R > 0.0)) continue;
        a->centre.push_back(p);
        a->radius.push_back(R);
        a->colour.push_back(pdb_atom_colour(i));
        a->rmax = std::max(a->rmax, R);
    }
    pdb_transform(kept);
    pdb_colour_mode(0);
}

// Modes 1 and 4: each vertex takes the Gaussian-weighted mean of the colours of the atoms in its
// neighbourhood (cell-list candidates of edge 1.25 rmax, all counted).
void colour_by_atoms(qov_molecule *mol, qov_solid_surface *s, int chains)
{
    blend_atoms a;
    collect_blend_atoms(mol, s, chains, &a);
    if (a.centre.empty()) return;
    std::vector<qov_point> vertex(static_cast<size_t>(s->n_vertices));
    qov_box box = box_pt(pt_zero());
    for (const qov_point &p : a.centre) box = box_boxpt(box, p);
    for (int i = 0; i < s->n_vertices; i++) {
        const float *v = s->vertices + 3 * static_cast<size_t>(i);
        vertex[i] = qov_point{v[0], v[1], v[2]};
        box = box_boxpt(box, vertex[i]);
    }
    qov_pair *pairs = nullptr;
    const int n = qov_interface_pairs(s->n_vertices, vertex.data(), static_cast<int>(a.centre.size()),
                                      a.centre.data(), box, &pairs, 1.25 * a.rmax);
    const double k = M_PI * std::pow(glambda, -2.0 / 3.0);
    std::vector<double> weight(vertex.size(), 0.0), sum(3 * vertex.size(), 0.0);
    for (int p = 0; p < n; p++) {
        const int v = pairs[p].first, j = pairs[p].second;
        const double R = a.radius[j];
        const double w = gfactor * std::exp(-k * d2_ptpt(vertex[v], a.centre[j]) / (R * R));
        float rgb[3];
        qov_rgb_n2f(a.colour[j], rgb);
        weight[v] += w;
        for (int c = 0; c < 3; c++) sum[3 * v + c] += w * rgb[c];
    }
    if (pairs) qov_vm_free(pairs);
    for (size_t v = 0; v < vertex.size(); v++)
        if (weight[v] != 0.0)
            s->vertex_colours[v] = pack(sum[3 * v] / weight[v], sum[3 * v + 1] / weight[v], sum[3 * v + 2] / weight[v]);
}

// Modes 2, 3 and 5-7: the vertex values through their ramp.
void colour_by_values(qov_solid_surface *s, const float *values, const qov_ramp &ramp)
{
    if (!values) return;
    for (int i = 0; i < s->n_vertices; i++) {
        const qov_vector c = qov_ramp_value(ramp, values[i]);
        s->vertex_colours[i] = pack(c.x, c.y, c.z);
    }
}

// Model m's expansion moved along z by the surface's shift (the identity at no shift).
std::vector<double> shifted(int N, const double *a, double shift, int gaussian)
{
    std::vector<double> b(a, a + anlm_dim(N));
    if (shift == 0.0) return b;
    qov_translation_matrix tm;
    tm_init(&tm);
    if (gaussian) {
        tm_get_gto(N, &tm, static_cast<float>(shift));
        tm_mult_gto(N, &tm, a, b.data());
    } else {
        tm_get_eto(N, &tm, static_cast<float>(shift));
        tm_mult_eto(N, &tm, a, b.data());
    }
    tm_free(&tm);
    return b;
}

void value_range(const float *values, int n, float *lo, float *hi)
{
    *lo = 1.0e21f;
    *hi = -1.0e21f;
    for (int i = 0; i < n; i++) {
        *lo = std::min(*lo, values[i]);
        *hi = std::max(*hi, values[i]);
    }
}

// New arrays of one float per vertex in each of the given places; false (all left null) when the
// heap refuses.
bool allocate_values(int n, std::initializer_list<float **> arrays)
{
    for (float **a : arrays) {
        drop(*a);
        *a = static_cast<float *>(qov_vm_get_0(n * static_cast<int>(sizeof(float))));
    }
    for (float **a : arrays)
        if (!*a) {
            for (float **b : arrays) drop(*b);
            return false;
        }
    return true;
}

bool surface_ready(const qov_molecule *mol)
{
    const qov_solid_surface &s = mol->display_surface;
    return mol->open && s.n_vertices > 0 && s.vertices && mol->models && s.model >= 0 && s.model <= mol->n_models &&
           mol->n_models >= 1;
}

// The model whose expansions give the values: expansions belong to models, so a surface of all
// models (0) takes its first model's, as the function surfaces do.
int expansion_model(const qov_molecule *mol) { return mol->display_surface.model < 1 ? 1 : mol->display_surface.model; }

void refit_ramp(void)
{
    const qov_render_reads &reads = qov_render_read();
    if (reads.update_current_ramp) reads.update_current_ramp();
}

}  // namespace

void qov_surface_colour(qov_molecule *mol)
{
    if (!mol || !mol->open) return;
    qov_solid_surface *s = &mol->display_surface;
    if (s->vertex_colours) qov_vm_free(s->vertex_colours);
    s->vertex_colours = nullptr;
    if (s->n_vertices <= 0 || !s->vertices) return;
    s->vertex_colours = static_cast<int32_t *>(qov_vm_get_0(s->n_vertices * static_cast<int>(sizeof(int32_t))));
    if (!s->vertex_colours) return;
    switch (mol->mesh_colour) {
    case 0: colour_by_angle(s); break;
    case 1: colour_by_atoms(mol, s, 0); break;
    case 4: colour_by_atoms(mol, s, 1); break;
    case 2: colour_by_values(s, s->potential, gs.ramps[0]); break;
    case 3: colour_by_values(s, s->charge_density, gs.ramps[1]); break;
    case 5: colour_by_values(s, s->probe1_energy, gs.ramps[2]); break;
    case 6: colour_by_values(s, s->probe2_energy, gs.ramps[3]); break;
    case 7: colour_by_values(s, s->probe3_energy, gs.ramps[4]); break;
    default: break;  // black
    }
}

void qov_electro_compute(qov_molecule *mol)
{
    if (!mol || !surface_ready(mol)) return;
    qov_solid_surface *s = &mol->display_surface;
    const steady::time_point start = steady::now();
    const int N = gs.solid_order, n = s->n_vertices, m = expansion_model(mol);
    if (!allocate_values(n, {&s->potential, &s->charge_density})) return;
    qov_setup_electro(mol, m, N);
    const qov_model *model = &mol->models[m];
    if (N >= 1 && model->phi && model->rho) {
        const std::vector<double> phi = shifted(N, model->phi, s->z_shift, 0);
        const std::vector<double> rho = shifted(N, model->rho, s->z_shift, 0);
        qov_electro_fn(n, N, phi.data(), rho.data(), reinterpret_cast<const qov_fpoint *>(s->vertices), s->potential,
                       s->charge_density);
    }
    value_range(s->potential, n, &s->potential_min, &s->potential_max);
    value_range(s->charge_density, n, &s->charge_min, &s->charge_max);
    qov_msg("Calculated surface electrostatics to N=%d at %d vertices in %.2lf seconds.\n", N, n,
            seconds_since(start));
    qov_msg("Electrostatic Potential (mV):   %9.3f (min) to %9.3f (max)\n", s->potential_min, s->potential_max);
    qov_msg("Surface Charge Density (e/A^3): %9.3f (min) to %9.3f (max)\n\n", s->charge_min, s->charge_max);
    refit_ramp();
}

void qov_grid_compute(qov_molecule *mol)
{
    if (!mol || !surface_ready(mol)) return;
    qov_solid_surface *s = &mol->display_surface;
    const steady::time_point start = steady::now();
    const int N = gs.solid_order, n = s->n_vertices, m = expansion_model(mol);
    if (!allocate_values(n, {&s->probe1_energy, &s->probe2_energy, &s->probe3_energy})) return;
    qov_setup_grid(mol, m, N);
    const qov_model *model = &mol->models[m];
    if (N >= 1 && model->probe_energy[0] && model->probe_energy[1] && model->probe_energy[2]) {
        const std::vector<double> a = shifted(N, model->probe_energy[0], s->z_shift, 1);
        const std::vector<double> b = shifted(N, model->probe_energy[1], s->z_shift, 1);
        const std::vector<double> c = shifted(N, model->probe_energy[2], s->z_shift, 1);
        qov_steric_fn(n, N, a.data(), b.data(), c.data(), reinterpret_cast<const qov_fpoint *>(s->vertices),
                      s->probe1_energy, s->probe2_energy, s->probe3_energy);
    }
    value_range(s->probe1_energy, n, &s->probe1_min, &s->probe1_max);
    value_range(s->probe2_energy, n, &s->probe2_min, &s->probe2_max);
    value_range(s->probe3_energy, n, &s->probe3_min, &s->probe3_max);
    qov_msg("Calculated surface grid potentials to N=%d at %d vertices in %.2lf seconds.\n", N, n,
            seconds_since(start));
    qov_msg("Probe 1 Energy (kJ/mol):   %9.3f (min) to %9.3f (max)\n", s->probe1_min, s->probe1_max);
    qov_msg("Probe 2 Energy (kJ/mol):   %9.3f (min) to %9.3f (max)\n", s->probe2_min, s->probe2_max);
    qov_msg("Probe 3 Energy (kJ/mol):   %9.3f (min) to %9.3f (max)\n", s->probe3_min, s->probe3_max);
    refit_ramp();
}
