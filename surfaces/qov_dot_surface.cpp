// Molecule dot set: reads the atoms of one model in its docking frame, runs
// the analytic dot surface and stores the dots in the molecule record, which
// owns them; a set is kept while density, probe and (for multi-model files)
// model match, and its making drops the pole samples made from the last one.
#include "surfaces/qov_dot_surface.h"

#include <cmath>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_dots.h"

// Step 1: whether the held set stays; *k becomes the model to make.
static bool set_is_current(const qov_molecule *mol, int *k)
{
    const qov_dot_set *d = &mol->dots;
    const bool same = mol->probe_radius == d->probe && mol->dot_density == d->density && d->n_surface_atoms != 0;
    switch (mol->model_kind) {
    case MODEL_SINGLE:
        return same;
    case MODEL_FILE:
        return same && *k == d->model;
    case MODEL_SPAWNED:
    case MODEL_CLONES:
        *k = 0;
        return same;
    default:
        return false;
    }
}

struct taken_atoms {
    std::vector<int> id;
    std::vector<qov_fpoint> xyz;
    std::vector<float> radius;
    qov_box box = box_pt(pt_zero());
};

// Step 2d-f: the usable atoms of model k in the model's docking frame.
static void take_atoms(const qov_molecule *mol, int k, taken_atoms *t)
{
    int first = 0, last = -1;
    qov_model_atoms(mol, k, &first, &last);
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, k)));
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i)) continue;
        const double r = pdb_atom_radius(i);
        if (!(r > 0.0)) continue;
        const qov_point p = pdb_atom_pt(i);
        t->id.push_back(i);
        t->xyz.push_back(fpt_pt(p));
        t->radius.push_back((float)r);
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) t->box = box_boxpt(t->box, p);
    }
    pdb_select(mol->pdb_slot);
    pdb_transform(kept);
}

// Step 2j: radii of the dots from the origin, reported.
static void report_radii(const qov_dot_set *d)
{
    double low = 0.0, high = 0.0, sum = 0.0;
    for (int i = 0; i < d->n_dots; i++) {
        const qov_fpoint &p = d->points[i];
        const double r2 = (double)p.x * p.x + (double)p.y * p.y + (double)p.z * p.z;
        if (i == 0 || r2 < low) low = r2;
        if (i == 0 || r2 > high) high = r2;
        sum += r2;
    }
    const double mean = d->n_dots > 0 ? sum / d->n_dots : 0.0;
    qov_msg("Dot surface Rmin, Rmax, Rbar = %.2lf, %.2lf, %.2lf\n", std::sqrt(low), d->probe + std::sqrt(high),
            std::sqrt(mean));
}

void qov_dot_surface(qov_molecule *mol, int k)
{
    if (!mol || !mol->open) return;
    if (set_is_current(mol, &k)) return;
    const int density = mol->dot_density;
    const double probe = mol->probe_radius;
    if (!qov_dot_probe_accepted(probe) || !qov_dot_density_accepted(density)) return;

    delete_molecule_projection(mol);
    qov_msg("\nCalculating dot surface for molecule %s.\n", qov_model_name(mol, k));
    qov_msg("Dot density = %d/atom, Probe radius = %.2lfA\n", density, probe);
    const int timer = note_time();
    delete_molecule_samples(mol);

    taken_atoms t;
    take_atoms(mol, k, &t);
    const int n = (int)t.id.size();
    if (n == 0) {
        qov_wrn("No (enabled) atoms in molecule. Can't do dot surface.\n");
        return;
    }
    if (n == 1) {
        qov_wrn("Molecule has only one enabled atom. Dot surface abandoned.\n");
        return;
    }
    std::vector<unsigned char> on(n, 1);
    int surface_atoms = 0;
    int32_t *atom = nullptr;
    qov_fpoint *points = nullptr, *centres = nullptr;
    const int count = qov_dots(n, t.id.data(), density, t.box, t.xyz.data(), t.radius.data(), on.data(), probe,
                               &surface_atoms, &atom, &points, &centres);
    if (count < 0) return;
    if (surface_atoms == 0) {
        qov_wrn("Dot surface algorithm produced 0 dots: Can't do dot surface.\n");
        return;
    }
    qov_dot_set *d = &mol->dots;
    d->n_surface_atoms = surface_atoms;
    d->n_dots = count;
    d->model = k;
    d->probe = probe;
    d->density = density;
    d->points = points;
    d->probe_centres = centres;
    d->dot_atom = atom;
    report_radii(d);
    qov_msg("Dot surface (%d) calculated in %.2lf seconds.\n\n", density, delta_time(timer));
}
