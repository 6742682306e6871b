// Values of a model's expansions at points and on grids, and the function surfaces made from them.
// The grid sampling is spread over subtasks by whole z-slabs: each posts a slab with its index
// through one shared segment under mailbox lock 0 and the lead places it. No state of its own: the
// arrays, orders and surfaces live in the molecule records.
#include "docking/qov_fnval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_arrays.h"
#include "docking/qov_coeffs.h"
#include "docking/qov_comp_level.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_ylm.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_simd_dispatch.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_contour.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_surface.h"

// ---- Set-up -------------------------------------------------------------------------------------------

static bool model_ok(const qov_molecule *mol, int k) { return mol && mol->open && mol->models && k >= 1 && k <= mol->n_models; }

void qov_setup_electro(qov_molecule *mol, int k, int N)
{
    if (!model_ok(mol, k) || N < 1) return;
    if (mol->electro_order < N) {
        delete_molecule_eto(mol, -1);
        mol->electro_order = N;
    }
    qov_model *m = &mol->models[k];
    if (m->phi && m->rho) return;
    const int kept = mol->electro_order;  // at least N: every later request up to it finds full arrays
    if (qov_es_alloc(mol, k, kept)) qov_es_calc(mol, k, kept, ds.max_radius);
}

void qov_setup_grid(qov_molecule *mol, int k, int N)
{
    if (!model_ok(mol, k) || N < 1) return;
    if (mol->grid_order < N) {
        delete_molecule_gto(mol, -1);
        mol->grid_order = N;
    }
    qov_model *m = &mol->models[k];
    if (m->probe_energy[0] && m->probe_energy[1] && m->probe_energy[2]) return;
    const int kept = mol->grid_order;
    if (qov_ge_alloc(mol, k, kept)) qov_ge_calc(mol, k, kept, ds.potential_grid, ds.max_radius);
}

// ---- Point values -------------------------------------------------------------------------------------

// The coefficients are regrouped by degree: for each l, the rows m = -l..l of n = l+1..N one after
// another, each row padded with zeros to a multiple of 8, so that the sum over n runs as
// multiply-adds of eight m at a time held in registers; the harmonic table is padded alike.
static int padded_width(int l) { return (2 * l + 1 + 7) & ~7; }

static int grouped_length(int N)
{
    int length = 0;
    for (int l = 0; l < N; l++) length += (N - l) * padded_width(l);
    return length;
}

// The sum over n, l, m of c R Y; built for the vector units of each level (qov_docking_level picks
// one), the same operations in the same order at each.
typedef double expansion_kernel(int N, const double *grouped, const double *R, const double *Ypad);
namespace {
struct expansion_terms {
    enum { family = QOV_KERNEL_POINTS };
    typedef expansion_kernel fn;
    template <class Lv>
    static QOV_INLINE double run(int N, const double *grouped, const double *R, const double *Ypad)
    {
        double sum = 0.0;
        const double *c = grouped, *y = Ypad;
        for (int l = 0; l < N; l++) {
            const int pw = padded_width(l), rows = N - l;
            for (int m0 = 0; m0 < pw; m0 += 8) {
                // Even and odd rows in two sets of sums: two independent chains of multiply-adds.
                double even[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
                double odd[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
                int i = 0;
                for (; i + 1 < rows; i += 2) {
                    const int n = l + 1 + i;
                    const double r0 = R[n * (n - 1) / 2 + l], r1 = R[(n + 1) * n / 2 + l];
                    const double *row0 = c + (size_t)i * pw + m0, *row1 = row0 + pw;
                    for (int j = 0; j < 8; j++) {
                        even[j] += r0 * row0[j];
                        odd[j] += r1 * row1[j];
                    }
                }
                if (i < rows) {
                    const int n = l + 1 + i;
                    const double r0 = R[n * (n - 1) / 2 + l];
                    const double *row0 = c + (size_t)i * pw + m0;
                    for (int j = 0; j < 8; j++) even[j] += r0 * row0[j];
                }
                double s = 0.0;
                for (int j = 0; j < 8; j++) s += (even[j] + odd[j]) * y[m0 + j];
                sum += s;
            }
            c += (size_t)rows * pw;
            y += pw;
        }
        return sum;
    }
};
}  // namespace
static const qov_level_table<expansion_kernel> expansion_levels = qov_level_rows<expansion_terms>();

static double expansion_sum(int N, const double *grouped, const double *R, const double *Ypad)
{
    return expansion_levels.at(qov_docking_level()).run(N, grouped, R, Ypad);
}

// The radial and harmonic norms of one basis at order N, made once per call, and the tables of
// one point.
struct evaluator {
    int N, gaussian;
    std::vector<double> rnorm, ynorm, R, Y, Ypad;
    evaluator(int order, int type) : N(order), gaussian(type == 1)
    {
        const int P = N * (N + 1) / 2, Q = N * N;
        rnorm.resize((size_t)std::max(P, 1));
        ynorm.resize((size_t)std::max(Q, 1));
        R.resize(rnorm.size());
        Y.resize(ynorm.size());
        int padded = 0;
        for (int l = 0; l < N; l++) padded += padded_width(l);
        Ypad.assign((size_t)std::max(padded, 1), 0.0);
        if (N < 1) return;
        if (gaussian) hnl_all_norm(N, rnorm.data());
        else tnl_all_norm(N, rnorm.data());
        ylm_all_norm(N - 1, ynorm.data());
    }
    // The coefficients of an order-N vector regrouped for value().
    std::vector<double> grouped(const double *c) const
    {
        std::vector<double> g((size_t)std::max(grouped_length(N), 1), 0.0);
        size_t at = 0;
        for (int l = 0; l < N; l++)
            for (int n = l + 1; n <= N; n++) {
                std::copy(c + anlm_index(n, l, -l), c + anlm_index(n, l, l) + 1, g.begin() + (long)at);
                at += (size_t)padded_width(l);
            }
        return g;
    }
    // Sets the tables at x.
    void at(qov_point x)
    {
        const qov_polar_point p = pp_pt(x);
        if (gaussian) hnl_all_bar(N, R.data(), p.r);
        else tnl_all_bar(N, R.data(), p.r);
        ylm_all_bar(N - 1, Y.data(), p.theta, p.phi);
        for (size_t i = 0; i < (size_t)N * (N + 1) / 2; i++) R[i] *= rnorm[i];
        double *y = Ypad.data();
        for (int l = 0; l < N; l++) {
            for (int m = 0; m <= 2 * l; m++) y[m] = Y[(size_t)(l * l + m)] * ynorm[(size_t)(l * l + m)];
            y += padded_width(l);
        }
    }
    double value(const std::vector<double> &g) const { return expansion_sum(N, g.data(), R.data(), Ypad.data()); }
};

void qov_electro_fn(int n, int N, const double *potential, const double *charge, const qov_fpoint *points,
                    float *out_potential, float *out_charge)
{
    if (N < 1) {
        std::fill(out_potential, out_potential + std::max(n, 0), 0.0f);
        std::fill(out_charge, out_charge + std::max(n, 0), 0.0f);
        return;
    }
    evaluator e(N, 0);
    const std::vector<double> gp = e.grouped(potential), gc = e.grouped(charge);
    for (int i = 0; i < n; i++) {
        e.at(pt_fpt(points[i]));
        out_potential[i] = (float)(e.value(gp) * 0.125);
        out_charge[i] = (float)e.value(gc);
    }
}

void qov_steric_fn(int n, int N, const double *a, const double *b, const double *c, const qov_fpoint *points,
                   float *out_a, float *out_b, float *out_c)
{
    if (N < 1) {
        for (float *o : {out_a, out_b, out_c}) std::fill(o, o + std::max(n, 0), 0.0f);
        return;
    }
    evaluator e(N, 1);
    const std::vector<double> ga = e.grouped(a), gb = e.grouped(b), gc = e.grouped(c);
    for (int i = 0; i < n; i++) {
        e.at(pt_fpt(points[i]));
        out_a[i] = (float)e.value(ga);
        out_b[i] = (float)e.value(gb);
        out_c[i] = (float)e.value(gc);
    }
}

// ---- Grid sampling ----------------------------------------------------------------------------------

static void sample_slab(evaluator &e, const std::vector<double> &coeffs, qov_point origin, int n, double g, int k,
                        float *slab)
{
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const qov_point x{origin.x + g * i, origin.y + g * j, origin.z + g * k};
            e.at(x);
            slab[(size_t)i + (size_t)n * j] = e.N < 1 ? 0.0f : (float)e.value(coeffs);
        }
}

// Over t subtasks; false when they cannot be used.
static bool grid_parallel(evaluator &e, const std::vector<double> &coeffs, qov_point origin, int n, float *out, double g,
                          const char *name)
{
    const int t = qov_get_ntask();
    if (t < 1 || !qov_shared_mem(2) || !qov_locks_made() || !qov_lead_iam()) return false;
    const size_t plane = (size_t)n * n, bytes = plane * sizeof(float) + sizeof(float);
    if (bytes > (size_t)0x7fffffff) return false;
    void *segment = qov_sm_get((int)bytes);
    if (!segment) return false;
    qov_msg("Calculating %d grid functions to N=%d for %s using %d Tasks...\n", n * n * n, e.N, name, t);
    fflush(nullptr);
    const int j = qov_start_tasks(t);
    if (j >= 0) {
        std::vector<float> slab(plane + 1);
        for (int k = j; k < n; k += t) {
            sample_slab(e, coeffs, origin, n, g, k, slab.data());
            slab[plane] = (float)k;
            qov_write_acquire(0);
            memcpy(segment, slab.data(), bytes);
            qov_write_release(0);
        }
        qov_end_task(j);
    }
    const float *posted = static_cast<const float *>(segment);
    for (int p = 0; p < n; p++) {
        qov_read_acquire(0);
        const int k = (int)posted[plane];
        if (k >= 0 && k < n) memcpy(out + (size_t)k * plane, posted, plane * sizeof(float));
        qov_read_release(0);
    }
    qov_sm_free(segment);
    return true;
}

void qov_grid_fn(const qov_molecule *mol, int k, int type, int N, const double *coeffs, qov_point origin, int n,
                 float *out, double g)
{
    if (n < 1 || !out) return;
    const int timer = note_time();
    qov_view().gui_busy_cursor(1);
    char name[64];
    std::snprintf(name, sizeof name, "%s", mol ? qov_model_name(mol, k) : "");
    evaluator e(N, type);
    const std::vector<double> grouped = N >= 1 ? e.grouped(coeffs) : std::vector<double>();
    if (!grid_parallel(e, grouped, origin, n, out, g, name)) {
        qov_msg("Calculating %d grid functions to N=%d for %s...\n", n * n * n, N, name);
        for (int z = 0; z < n; z++) sample_slab(e, grouped, origin, n, g, z, out + (size_t)z * n * n);
    }
    qov_view().gui_busy_cursor(0);
    qov_msg("Done grid sampling in %.2lf seconds.\n\n", delta_time(timer));
}

// ---- Function surfaces --------------------------------------------------------------------------------

// Radius of the sphere about the docking origin that holds model k's atoms (hydrogens of any
// radius with the flag set, other atoms only with a radius above 0), plus the probe and 3.5 A, at
// most the run's largest radius.
static double model_reach(const qov_molecule *mol, int k, int hydrogens, double probe)
{
    pdb_select(mol->pdb_slot);
    qov_transform saved;
    pdb_get_transform(&saved);
    pdb_transform(tf_tftf(saved, qov_model_to_origin(mol, k)));
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    double largest = 0.0;
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i)) continue;
        const bool any_radius = hydrogens && pdb_is_h(i);
        if (!any_radius && !(pdb_atom_radius(i) > 0.0)) continue;
        const qov_point p = pdb_atom_pt(i);
        largest = std::max(largest, p.x * p.x + p.y * p.y + p.z * p.z);
    }
    pdb_transform(saved);
    return std::min(std::sqrt(largest) + probe + 3.5, ds.max_radius);
}

// Sigma, tau and the envelope of model k made on a cube of side n and cell size g; false when the
// model has no docking surface to expand.
static bool make_skin(qov_molecule *mol, int k, int hydrogens, int N, int L, int n, double g, double softness,
                      double probe)
{
    std::vector<unsigned char> flags((size_t)qov_npoles() + 1, 0);
    std::vector<double> radii((size_t)qov_npoles() + 1, 0.0), nodes((size_t)qov_nnodes() + 1, 0.0);
    qov_solid_surface *dock = &mol->docking_surface;
    qov_gaussian_surface(mol, k, hydrogens, dock, probe, g, softness);
    qov_vm_free(dock->neighbours);
    dock->neighbours = nullptr;
    qov_vm_free(dock->vertex_colours);
    dock->vertex_colours = nullptr;
    if (dock->n_vertices < 1 || dock->n_triangles < 1) {
        qov_err("Model %s has no surface to expand.\n", qov_model_name(mol, k));
        return false;
    }
    std::vector<unsigned char> cube((size_t)n * n * n, 0);
    qov_skin_calc(mol, k, N, L, n, 1, 2, cube.data(), flags.data(), radii.data(), g, probe);
    if (!qov_skin_alloc(mol, k, N, L)) return false;
    qov_model *m = &mol->models[k];
    qov_skin_integrate(N, n, cube.data(), m->sigma, m->tau, g);
    qov_envelope_integrate(L, radii.data(), nodes.data(), m->envelope);
    // The key a run compares: these arrays have cell size g and serve a run only at that grid.
    const double made[5] = {g, probe, mol->mesh_grid, mol->mesh_softness, ds.max_radius};
    std::copy(made, made + 5, mol->skin_made);
    return true;
}

// The contour level of the Laplacian kinds: the fullest of 21 value bins, at most 0.9 x max.
static float histogram_level(const float *values, size_t count, float lo, float hi)
{
    const float range = hi - lo;
    if (!(range > 0.0f)) {
        qov_msg("Grid data range is 0: contouring at %.2lf\n", (double)lo);
        return lo;
    }
    int bins[21] = {0};
    const float scale = 1.0f / range;
    for (size_t i = 0; i < count; i++) {
        int b = (int)((values[i] - lo) * scale * 20.0f);
        bins[std::min(std::max(b, 0), 20)]++;
    }
    const int b = (int)(std::max_element(bins, bins + 21) - bins);
    double level = (b + 1.5) * range * 0.05 + lo;
    if (level > 0.9 * hi) level = 0.9 * hi;
    qov_msg("Colour contouring on bin %d = %.2lf\n", b + 1, level);
    return (float)level;
}

static bool same_surface_key(const qov_solid_surface *s, int N, int kind, int hydrogens, double g, double shift,
                             double softness, double probe, int k)
{
    return s->order == N && s->kind == kind && s->hydrogens == hydrogens && s->grid_spacing == g &&
           s->z_shift == shift && s->softness == softness && s->probe == probe && s->model == k;
}

void qov_function_surface(qov_molecule *mol, int k, int hydrogens, int kind, int N, int L,
                          qov_solid_surface *surface, double g, double softness, double shift)
{
    if (k < 1) k = 1;  // "all models" (0) is shown through its first model: expansions belong to models
    if (!model_ok(mol, k) || !surface) return;
    if (kind < 1 || kind > 5) {
        qov_err("Unknown function surface kind %d.\n", kind);
        if (surface->kind != -1) delete_msurf(surface);
        return;
    }
    if (N < 1 || N > 32 || L < 0 || L > 32 || !(g > 0.0)) {
        qov_err("A function surface cannot be made at order %d, envelope order %d and grid %.2lf.\n", N, L, g);
        return;
    }
    const double probe = mol->mesh_docking_probe;
    const double R = model_reach(mol, k, hydrogens, probe);
    qov_solid_surface *dock = &mol->docking_surface;
    if (mol->skin_order != N || dock->grid_spacing != g || dock->probe != probe) {
        delete_molecule_gto(mol, -1);
        delete_molecule_eto(mol, -1);
        mol->skin_order = N;
        dock->grid_spacing = g;
        dock->probe = probe;
    }
    if (!same_surface_key(surface, N, kind, hydrogens, g, shift, softness, probe, k)) delete_msurf(surface);

    const int m = (int)(2.0 * R / g), n = 2 * ((m + 1) / 2) + 1;
    const double c = -g * (n + 1) / 2.0;
    qov_model *model = &mol->models[k];
    if (kind <= 4 && (!model->sigma || !model->tau)) {
        delete_msurf(surface);
        if (!make_skin(mol, k, hydrogens, N, L, n, g, softness, probe)) return;
    } else if (kind == 5 && (!model->rho || !model->phi)) {
        delete_msurf(surface);
        qov_setup_electro(mol, k, N);
        if (!model->rho) return;
    }
    if (surface->kind == kind) return;  // current

    delete_msurf(surface);
    const size_t count = (size_t)n * n * n;
    if (count * sizeof(float) > (size_t)0x7fffffff) {
        qov_err("A function surface grid of %d points a side is too large.\n", n);
        return;
    }
    float *values = static_cast<float *>(qov_vm_get((int)(count * sizeof(float))));
    if (!values) return;
    const int gaussian = kind <= 4;
    const double *source = kind == 1 ? model->sigma : kind == 2 || kind == 4 ? model->tau : kind == 3 ? model->sigma : model->rho;
    std::vector<double> moved((size_t)anlm_dim(N)), laplacian;
    if (kind == 3 || kind == 4) {
        laplacian.resize(moved.size());
        qov_skin_laplacian(N, source, laplacian.data());
        source = laplacian.data();
    }
    qov_translation_matrix tm;
    tm_init(&tm);
    if (gaussian) {
        tm_get_gto(N, &tm, (float)shift);
        tm_mult_gto(N, &tm, source, moved.data());
    } else {
        tm_get_eto(N, &tm, (float)shift);
        tm_mult_eto(N, &tm, source, moved.data());
    }
    tm_free(&tm);
    const qov_point origin{c, c, c + shift};
    qov_grid_fn(mol, k, gaussian ? 1 : 0, N, moved.data(), origin, n, values, g);

    const auto range = std::minmax_element(values, values + count);
    const float lo = *range.first, hi = *range.second;
    qov_msg("Grid data range: [%.2f,%.2f]\n", lo, hi);
    const float level = kind == 3 || kind == 4 ? histogram_level(values, count, lo, hi) : kind == 5 ? 0.1f : 0.25f;
    qov_contour(1, n, n, n, origin, values, g, level, &surface->n_vertices, &surface->n_triangles,
                &surface->n_surfaces, &surface->vertices, &surface->triangles, &surface->neighbours,
                &surface->normals, &surface->surface_class);
    qov_vm_free(values);
    double far = 0.0;
    for (int i = 0; i < surface->n_vertices; i++) {
        const float *v = surface->vertices + 3 * (size_t)i;
        far = std::max(far, std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]));
    }
    surface->radius = far;
    surface->order = N;
    surface->grid_spacing = g;
    surface->softness = softness;
    surface->z_shift = shift;
    surface->kind = kind;
    surface->model = k;
    surface->hydrogens = hydrogens;
    surface->probe = probe;
}
