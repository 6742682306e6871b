// Gaussian density surfaces: each atom of radius R adds height x
// exp(-pi b^(-2/3) d^2 / R^2) to a grid around the molecule, and the grid is
// contoured where a lone atom's density falls to the level (at d = R). Keeps
// the current softness constants (those of the last surface made); the
// surfaces themselves belong to the molecule records.
#include "surfaces/qov_surface.h"

#include <algorithm>
#include <cmath>

#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_cell.h"
#include "surfaces/qov_contour.h"

static double slambda = 1.5514;
static double sfactor = 2.7;
static double slevel = 0.2589;

// The largest grid sampled: 2^28 points (1 GiB of floats).
static const double max_grid_points = 268435456.0;

void qov_surface_softness(double softness)
{
    double b = std::max(softness, 0.25) * glambda;
    slambda = b;
    sfactor = (4.0 * M_PI / 3.0) / b;
    slevel = sfactor * std::exp(-M_PI * std::pow(b, -2.0 / 3.0));
}

void qov_surface_constants(double *lambda, double *factor, double *level)
{
    *lambda = slambda;
    *factor = sfactor;
    *level = slevel;
}

// ---- Grid sampling -----------------------------------------------------------------

struct grid_shape {
    int ni, nj, nk;
    qov_point origin;
    long long points;  // -1 when the grid is too large
};

// Points along one axis from lo - g - 2 rmax to at least hi + 2 rmax + g.
static double axis_points(double lo, double hi, double rmax, double g, double *start)
{
    *start = lo - g - 2.0 * rmax;
    double extent = (hi + 2.0 * rmax + g) - *start;
    double whole = std::trunc(extent / g);
    if (g * whole < extent) whole += 1.0;
    return whole;
}

// The grid around box that reaches 2 rmax beyond it; sizes are counted in
// doubles first so that no integer overflows.
static grid_shape shape_grid(qov_box box, double rmax, double g)
{
    grid_shape s{};
    if (!std::isfinite(box.min.x + box.min.y + box.min.z + box.max.x + box.max.y + box.max.z)) {
        s.points = -1;
        qov_wrn("Surface grid box is not finite - surface not made.\n");
        return s;
    }
    double x0, y0, z0;
    double ni = axis_points(box.min.x, box.max.x, rmax, g, &x0);
    double nj = axis_points(box.min.y, box.max.y, rmax, g, &y0);
    double nk = axis_points(box.min.z, box.max.z, rmax, g, &z0);
    s.origin = pt_make(x0, y0, z0);
    double points = ni * nj * nk;
    if (!(points <= max_grid_points)) {
        s.points = -1;
        double shown = std::min(points, 9.2e18);
        s.ni = s.nj = s.nk = 0;
        qov_wrn("Surface grid of %lld points is too large - surface not made.\n",
                std::isfinite(shown) ? (long long)shown : (long long)9.2e18);
        return s;
    }
    s.ni = (int)ni;
    s.nj = (int)nj;
    s.nk = (int)nk;
    s.points = (long long)s.ni * s.nj * s.nk;
    return s;
}

static bool spacing_ok(double spacing)
{
    if (spacing > 0.0 && std::isfinite(spacing)) return true;
    qov_wrn("Grid spacing %.2lf A must be above 0 - surface not made.\n", spacing);
    return false;
}

static float max_radius(int n, const float *radii)
{
    float rmax = 0.0f;
    for (int a = 0; a < n; a++)
        if (std::isfinite(radii[a])) rmax = std::max(rmax, radii[a]);
    return rmax;
}

// exp(-c (origin + g q - p)^2) for q = lo..hi along one axis.
static void axis_factors(double origin, double g, double p, double c, int lo, int hi, double *f)
{
    for (int q = lo; q <= hi; q++) {
        double d = origin + g * q - p;
        f[q - lo] = std::exp(-c * d * d);
    }
}

// Adds each atom's Gaussian over the +-m cube of grid points around its
// nearest grid point. The Gaussian factorises by axis, so each cube takes
// 3 (2m + 1) exponentials and a product per point.
static void add_atoms(int n, const qov_point *centres, const float *radii, const grid_shape &s, double g, int m,
                      float *grid)
{
    const double width = M_PI * std::pow(slambda, -2.0 / 3.0);
    double *fx = static_cast<double *>(qov_vm_get(3 * (2 * m + 1) * (int)sizeof(double)));
    if (!fx) return;
    double *fy = fx + (2 * m + 1), *fz = fy + (2 * m + 1);
    for (int a = 0; a < n; a++) {
        // A job's lead stays served between atoms; a job asked to stop leaves the grid partial (the
        // contouring that takes it then fails at once, and no surface comes of it).
        if ((a & 31) == 31) {
            qov_serve_point();
            if (qov_job_stopping()) break;
        }
        qov_point p = centres[a];
        float r2 = radii[a] * radii[a];  // R^2 in single precision
        if (!(r2 > 0.0f) || !std::isfinite(r2)) continue;
        double c = width / r2;
        // Nearest grid index on each axis; an atom whose cube misses the grid
        // (or a non-finite centre) is never converted to an int.
        double di = (0.5 * g + (p.x - s.origin.x)) / g;
        double dj = (0.5 * g + (p.y - s.origin.y)) / g;
        double dk = (0.5 * g + (p.z - s.origin.z)) / g;
        if (!(di > -m - 1.0 && di < s.ni + m + 1.0 && dj > -m - 1.0 && dj < s.nj + m + 1.0 && dk > -m - 1.0 &&
              dk < s.nk + m + 1.0))
            continue;
        int ci = (int)di, cj = (int)dj, ck = (int)dk;
        int i0 = std::max(ci - m, 0), i1 = std::min(ci + m, s.ni - 1);
        int j0 = std::max(cj - m, 0), j1 = std::min(cj + m, s.nj - 1);
        int k0 = std::max(ck - m, 0), k1 = std::min(ck + m, s.nk - 1);
        if (i0 > i1 || j0 > j1 || k0 > k1) continue;
        axis_factors(s.origin.x, g, p.x, c, i0, i1, fx);
        axis_factors(s.origin.y, g, p.y, c, j0, j1, fy);
        axis_factors(s.origin.z, g, p.z, c, k0, k1, fz);
        for (int k = k0; k <= k1; k++) {
            double hz = sfactor * fz[k - k0];
            for (int j = j0; j <= j1; j++) {
                double hzy = hz * fy[j - j0];
                float *row = grid + idx_ijk(0, j, k, s.ni, s.nj);
                for (int i = i0; i <= i1; i++) row[i] = (float)(row[i] + hzy * fx[i - i0]);
            }
        }
    }
    qov_vm_free(fx);
}

int qov_sample_grid(int n, qov_box box, const qov_point *centres, const float *radii, int *ni, int *nj, int *nk,
                    qov_point *origin, float **grid, double spacing)
{
    *grid = nullptr;
    *ni = *nj = *nk = 0;
    *origin = pt_zero();
    if (!spacing_ok(spacing)) return 0;
    int timer = note_time();
    double g = spacing;
    double rmax = n > 0 ? max_radius(n, radii) : 0.0;
    grid_shape s = shape_grid(box, rmax, g);
    if (s.points < 0) {
        if (timer >= 0) delta_time(timer);
        return 0;
    }
    float *values = qov_contour_grid(s.points);
    if (!values) {
        if (timer >= 0) delta_time(timer);
        qov_err("No memory for a surface grid of %lld points - surface not made.\n", s.points);
        return 0;
    }
    // Reach in grid steps; beyond the grid's own size the loops are clipped anyway.
    double reach = std::trunc((g + 1.25 * rmax) / g);
    int m = (int)std::min(reach, (double)std::max(s.ni, std::max(s.nj, s.nk)));
    add_atoms(n, centres, radii, s, g, m, values);
    const double seconds = timer >= 0 ? delta_time(timer) : 0.0;
    // A job asked to stop leaves the grid partial: handed on all the same (the contouring that takes
    // it makes nothing of it), but not reported as done.
    if (!qov_job_stopping()) qov_msg("Gaussian sampling over %d atoms done in %.2lf seconds.\n", n, seconds);
    *ni = s.ni;
    *nj = s.nj;
    *nk = s.nk;
    *origin = s.origin;
    *grid = values;
    return 1;
}

// ---- Surfaces ----------------------------------------------------------------------

// The atoms a surface is made of, in the model's docking frame.
struct atom_set {
    int n;
    int non_finite;
    qov_point *centres;
    float *radii;
    qov_box box;
};

static void free_atoms(atom_set &a)
{
    if (a.centres) qov_vm_free(a.centres);
    if (a.radii) qov_vm_free(a.radii);
    a.centres = nullptr;
    a.radii = nullptr;
    a.n = 0;
}

// Enabled atoms of the model with a blank or 'A' alternate location and a
// radius above 0 (hydrogens 1.0 with the flag), the probe added; atoms with
// non-finite coordinates are counted and left out. False when the arrays
// could not be had.
static bool collect_atoms(const qov_molecule *mol, int model, int hydrogens, double probe, atom_set &a)
{
    a = atom_set{};
    a.box = box_pt(pt_zero());
    int first = 0, last = -1;
    qov_model_atoms(mol, model, &first, &last);
    int count = last - first + 1;
    if (count < 1) return true;
    a.centres = static_cast<qov_point *>(qov_vm_get(count * (int)sizeof(qov_point)));
    a.radii = static_cast<float *>(qov_vm_get(count * (int)sizeof(float)));
    if (!a.centres || !a.radii) {
        free_atoms(a);
        return false;
    }
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, model)));
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i)) continue;
        double r = (hydrogens && pdb_is_h(i)) ? 1.0 : pdb_atom_radius(i);
        if (!(r > 0.0)) continue;
        qov_point p = pdb_atom_pt(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            a.non_finite++;
            continue;
        }
        a.centres[a.n] = p;
        a.radii[a.n] = (float)(r + probe);
        a.box = box_boxpt(a.box, p);
        a.n++;
    }
    pdb_transform(kept);
    return true;
}

// Whether surface already holds what is asked; for spawned or committed
// orientations a surface is always made for model 0 (all models).
static bool up_to_date(const qov_molecule *mol, int *model, int hydrogens, const qov_solid_surface *s, double probe,
                       double spacing, double softness)
{
    bool same = s->kind == 0 && s->hydrogens == hydrogens && s->grid_spacing == spacing && s->softness == softness &&
                s->probe == probe;
    switch (mol->model_kind) {
    case MODEL_SINGLE:
        return same;
    case MODEL_FILE:
        return same && s->model == *model;
    case MODEL_SPAWNED:
    case MODEL_CLONES:
        if (same) return true;
        *model = 0;
        return false;
    default:
        return false;
    }
}

static double largest_radius(const qov_solid_surface *s)
{
    double r2 = 0.0;
    for (int v = 0; v < s->n_vertices; v++) r2 = std::max(r2, square_vector(v_floatv(s->vertices + 3 * v)));
    return std::sqrt(r2);
}

void qov_gaussian_surface(qov_molecule *mol, int model, int hydrogens, qov_solid_surface *surface, double probe,
                          double spacing, double softness)
{
    if (!mol || !surface || !mol->open) return;
    if (!spacing_ok(spacing)) return;
    if (!(probe >= 0.0 && probe <= 10.0)) {
        char value[STR_EXACT_MAX];
        qov_wrn("Probe radius %s A is outside 0..10 A - surface not made.\n", str_exact_decimal(probe, value));
        return;
    }
    if (!std::isfinite(softness)) {
        qov_wrn("Surface softness %.2lf is not a number - surface not made.\n", softness);
        return;
    }
    if (up_to_date(mol, &model, hydrogens, surface, probe, spacing, softness)) return;

    atom_set atoms;
    if (!collect_atoms(mol, model, hydrogens, probe, atoms)) {
        qov_err("No memory for the atoms of molecule %s - surface not made.\n", qov_model_name(mol, model));
        return;
    }
    if (atoms.n > 0 && shape_grid(atoms.box, max_radius(atoms.n, atoms.radii), spacing).points < 0) {
        free_atoms(atoms);
        return;
    }

    qov_msg("\nContouring surface for molecule %s.\n", qov_model_name(mol, model));
    delete_molecule_triangles(mol);
    if (atoms.non_finite) qov_wrn("%d atoms with non-finite coordinates left out.\n", atoms.non_finite);
    if (atoms.n == 0) {
        qov_wrn("No (enabled) atoms in molecule. Can't make a surface.\n");
        free_atoms(atoms);
        return;
    }

    qov_view().gui_busy_cursor(1);
    qov_surface_softness(softness);
    int ni, nj, nk;
    qov_point origin;
    float *grid = nullptr;
    int sampled =
        qov_sample_grid(atoms.n, atoms.box, atoms.centres, atoms.radii, &ni, &nj, &nk, &origin, &grid, spacing);
    free_atoms(atoms);
    qov_serve_point();  // a job's lead keeps the interface served between the two long steps
    if (!sampled) {  // the surface stays unset, so the next request tries again
        qov_view().gui_busy_cursor(0);
        return;
    }
    qov_contour_taking(1, ni, nj, nk, origin, grid, spacing, (float)slevel, &surface->n_vertices,
                       &surface->n_triangles, &surface->n_surfaces, &surface->vertices, &surface->triangles,
                       &surface->neighbours, &surface->normals, &surface->surface_class);
    qov_serve_point();
    if (surface->n_triangles == 0 && qov_job_stopping()) {  // cut short: it stays unset, made again next time
        qov_view().gui_busy_cursor(0);
        return;
    }

    surface->radius = largest_radius(surface);
    surface->grid_spacing = spacing;
    surface->softness = softness;
    surface->probe = probe;
    surface->z_shift = 0.0;
    surface->kind = 0;
    surface->order = 0;
    surface->model = model;
    surface->hydrogens = hydrogens;
    qov_view().gui_busy_cursor(0);
}

static qov_function_surface_maker function_surface = nullptr;

void qov_register_function_surface(qov_function_surface_maker maker) { function_surface = maker; }

void qov_calculate_surface(qov_molecule *mol)
{
    if (!mol || !mol->open) return;
    if (mol->mesh_type == 0) {
        qov_gaussian_surface(mol, mol->current_model, mol->show_hydrogen, &mol->display_surface,
                             mol->mesh_viewing_probe, mol->mesh_grid, mol->mesh_softness);
        return;
    }
    if (function_surface) {
        // The function is expanded to the solid order; its envelope follows the harmonic order, as
        // the harmonic envelopes do.
        function_surface(mol, mol->current_model, mol->show_hydrogen, mol->mesh_type, gs.solid_order,
                         gs.harmonic_order, &mol->display_surface, mol->mesh_grid, mol->mesh_softness,
                         mol->sigma_tau_shift);
        return;
    }
    // Without a maker (a program built without docking) there are no function surfaces.
    if (mol->display_surface.kind != -1) delete_msurf(&mol->display_surface);
    qov_wrn("Function surfaces (mesh type %d) are not available.\n", mol->mesh_type);
}
