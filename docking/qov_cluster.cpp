// Clustering of the solutions of a job. Each solution places the ligand's
// reference atoms in use (one CA or C1* per residue for ligands of five
// residues per model or more, else every backbone-class atom; every atom in
// use for a ligand that has none of these, such as a few sugars) beside the
// receptor as it was loaded; two poses are compared over the points both have.
// Two passes then open clusters in solution order, the first one leaving out
// solutions with too many bumps. The reference points live only for the call.
#include "docking/qov_cluster.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "geometry/qov_fit.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

// A reference atom of a ligand chosen by name: "CA", or "C1*" as remediated
// nucleic-acid files write it too ("C1'").
static bool named_reference(const char *name)
{
    return name && (std::strcmp(name, "CA") == 0 || std::strcmp(name, "C1*") == 0 || std::strcmp(name, "C1'") == 0);
}

static qov_transform frame_of(const qov_molecule *mol, int m)
{
    if (!mol->models || m < 0 || m > mol->n_models) return tf_identity();
    return mol->models[m].pose;
}

// The pose of a solution: ligand rotation, the shift by R12 along z, then the
// inverse receptor rotation. A receptor of spawned orientations is docked in
// each model's own frame (its sampling point at the origin, its normal along
// z); leaving that frame puts every pose beside the receptor as loaded, which
// all its models share.
static qov_transform pose_of(const qov_molecule *receptor, const qov_soln &s)
{
    qov_transform d = tf_tftf(tf_euler(s.ligand_alpha, s.ligand_beta, s.ligand_gamma),
                              tf_translate(v_make(0.0, 0.0, s.r12)));
    d = tf_tftf(d, tf_transpose(tf_euler(0.0, s.receptor_beta, s.receptor_gamma)));
    if (receptor && receptor->open && receptor->model_kind == MODEL_SPAWNED)
        d = tf_tftf(d, tf_inverse(frame_of(receptor, s.receptor_model)));
    return d;
}

// How a ligand's reference atoms are chosen.
enum class reference_kind { by_name, backbone, in_use, every };

// Whether atom i of the current structure is a reference atom of that kind:
// only atoms in use count, so a discarded alternate location, a TER marker or
// a disabled atom gives no point; but for a ligand with no atom in use at all
// (waters only), whose poses are still told apart by where they put its atoms.
static bool is_reference(reference_kind kind, int i)
{
    if (kind != reference_kind::every && !pdb_atom_in_use(i)) return false;
    switch (kind) {
    case reference_kind::by_name:
        return named_reference(pdb_atom_name(i));
    case reference_kind::backbone:
        return pdb_atom_class(i) == 'b';
    default:
        return true;
    }
}

// The atoms of the current structure that are reference atoms of that kind.
static int count_references(reference_kind kind, int atoms)
{
    int count = 0;
    for (int i = 0; i < atoms; i++) count += is_reference(kind, i);
    return count;
}

// The number of reference atoms of ligand model m, at most p; the ligand
// structure is current.
static int model_references(const qov_molecule *ligand, int m, reference_kind kind, int p)
{
    int first, last, count = 0;
    qov_model_atoms(ligand, m, &first, &last);
    for (int i = first; i >= 0 && i <= last && count < p; i++) count += is_reference(kind, i);
    return count;
}

// The points each solution has: the reference atoms of its ligand model, at
// most p, counted once per model (the models read and those spawned or cloned
// from them). Fills have[s] and returns the most any solution has, or -1
// when the counts cannot be kept.
static int points_per_solution(const qov_docking *results, const qov_molecule *ligand, reference_kind kind, int p,
                               int *have)
{
    const int models = ligand->n_models > 0 ? ligand->n_models : 0;
    int *of_model = static_cast<int *>(qov_vm_get((models + 1) * static_cast<int>(sizeof(int))));
    if (!of_model) return -1;
    for (int m = 0; m <= models; m++) of_model[m] = -1;
    int most = 0;
    for (int s = 0; s < results->n_solutions; s++) {
        const int m = results->soln[s].ligand_model;
        int count;
        if (m >= 0 && m <= models) {
            if (of_model[m] < 0) of_model[m] = model_references(ligand, m, kind, p);
            count = of_model[m];
        } else {
            count = model_references(ligand, m, kind, p);
        }
        have[s] = count;
        if (count > most) most = count;
    }
    qov_vm_free(of_model);
    return most;
}

// Fills the points of one solution (as many as `have`); the ligand structure
// is current.
static void reference_points(const qov_molecule *receptor, const qov_molecule *ligand, const qov_soln &s, int have,
                             reference_kind kind, qov_point *out)
{
    const int m = s.ligand_model;
    qov_transform user;
    pdb_get_transform(&user);
    pdb_transform(tf_tftf(tf_tftf(user, qov_model_to_origin(ligand, m)), frame_of(ligand, m)));
    const qov_transform d = pose_of(receptor, s);
    int first, last, taken = 0;
    qov_model_atoms(ligand, m, &first, &last);
    for (int i = first; i >= 0 && i <= last && taken < have; i++) {
        if (is_reference(kind, i)) out[taken++] = pt_tfpt(d, pdb_atom_pt(i));
    }
    pdb_transform(user);
}

// The RMS distance of the first p points of two solutions, the points both
// have: the same sum as rms_pts, over contiguous coordinates. Without a
// common point the two poses cannot be compared and lie apart.
static double rms_of(const qov_point *a, const qov_point *b, int p)
{
    if (p < 1) return HUGE_VAL;
    const double *x = &a[0].x, *y = &b[0].x;
    double s = 0.0;
    for (int k = 0; k < 3 * p; k += 3) {
        double dx = x[k] - y[k], dy = x[k + 1] - y[k + 1], dz = x[k + 2] - y[k + 2];
        s += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(s / p);
}

// The reference points of every solution, `stride` points apart, and how many
// of them each solution has.
struct pose_points {
    const qov_point *points;
    const int *have;
    int stride;
};

// One pass: every solution still unassigned (and, with check_bumps, within
// the bumps limit) opens a cluster and takes its followers in the window.
static void cluster_pass(qov_docking *results, const pose_points &pts, int window, bool check_bumps, int bumps_limit,
                         double threshold, int *c)
{
    const int n = results->n_solutions;
    int *cluster = results->cluster;
    const qov_soln *soln = results->soln;
    for (int i = 0; i < n; i++) {
        if (cluster[i] != -1 || (check_bumps && soln[i].bumps > bumps_limit)) continue;
        cluster[i] = *c;
        const qov_point *opener = pts.points + static_cast<size_t>(i) * pts.stride;
        const int end = window < n - i ? i + window : n;
        for (int j = i + 1; j < end; j++) {
            if (cluster[j] != -1 || (check_bumps && soln[j].bumps > bumps_limit)) continue;
            const int both = pts.have[i] < pts.have[j] ? pts.have[i] : pts.have[j];
            if (rms_of(opener, pts.points + static_cast<size_t>(j) * pts.stride, both) < threshold) cluster[j] = *c;
        }
        (*c)++;
    }
}

void qov_cluster(qov_docking *results, const qov_molecule *receptor, const qov_molecule *ligand, int window,
                 int bumps_limit, double rms_threshold)
{
    if (!results || !ligand || !ligand->open || !results->soln || !results->cluster) return;
    const int n = results->n_solutions;
    if (n < 1) return;
    if (window < 1) window = 1;

    pdb_select(ligand->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    // The models read from the file divide the residues: spawned orientations
    // and committed clones add models that share the atoms of those.
    int models = pdb_models();
    if (models < 1) models = 1;
    const int per_model = residues / models;
    if (per_model < 1) return;
    reference_kind kind = per_model >= 5 ? reference_kind::by_name : reference_kind::backbone;
    int p = kind == reference_kind::by_name ? per_model : atoms;
    if (p < 1) return;
    // A ligand without any of these atoms (hetero groups only) would leave every pose without a point:
    // its poses are compared by all its atoms in use instead.
    if (count_references(kind, atoms) == 0) {
        kind = count_references(reference_kind::in_use, atoms) > 0 ? reference_kind::in_use : reference_kind::every;
        p = atoms;
        const int used = model_references(ligand, results->soln[0].ligand_model, kind, p);
        if (kind == reference_kind::in_use)
            qov_msg("The ligand has no CA, C1* or backbone atom: clustering compares its poses by its %d atoms in "
                    "use.\n",
                    used);
        else
            qov_msg("The ligand has no atom in use: clustering compares its poses by all its %d atoms.\n", used);
    }

    const int timer = note_time();
    int *have = static_cast<int *>(qov_vm_get(n * static_cast<int>(sizeof(int))));
    const int most = have ? points_per_solution(results, ligand, kind, p, have) : -1;
    // Each solution's points are kept only as far as the fullest one reaches.
    const int stride = most > 0 ? most : 1;
    qov_point *points = nullptr;
    if (most >= 0 && static_cast<long long>(stride) * n * static_cast<long long>(sizeof(qov_point)) > INT_MAX)
        qov_err("Clustering %d solutions of %d reference points needs more memory than one block may hold.\n", n,
                stride);
    else if (most >= 0)
        points = static_cast<qov_point *>(qov_vm_get_0(stride * n * static_cast<int>(sizeof(qov_point))));
    if (!points) {
        if (have) qov_vm_free(have);
        if (timer >= 0) delta_time(timer);
        return;
    }
    for (int s = 0; s < n; s++)
        reference_points(receptor, ligand, results->soln[s], have[s], kind, points + static_cast<size_t>(s) * stride);

    for (int s = 0; s < n; s++) results->cluster[s] = -1;
    int c = 0;
    const pose_points pts{points, have, stride};
    cluster_pass(results, pts, window, true, bumps_limit, rms_threshold, &c);
    cluster_pass(results, pts, window, false, bumps_limit, rms_threshold, &c);
    results->n_clusters = c;
    qov_vm_free(points);
    qov_vm_free(have);
    double seconds = timer >= 0 ? delta_time(timer) : 0.0;
    qov_msg("Clustering found %d clusters from %d solutions in %.2lf seconds.\n", c, n, seconds);
}

void qov_cluster_test(int n, double radius)
{
    const float *v = platonic_vertices(n);
    const double step = platonic_angle(n);
    qov_point four[4];
    for (int k = 0; k < 4; k++) {
        int j = k < n ? k : 0;
        four[k] = pt_pp(pp_make(radius, v[2 * j], v[2 * j + 1]));
    }
    double lo = 1e10, hi = 0.0, sum = 0.0;
    for (int k = 1; k < n; k++) {
        qov_transform t = tf_euler(0.0, v[2 * k], v[2 * k + 1]);
        qov_transform u = tf_tftf(t, tf_euler(0.0, step, 0.0));
        qov_point a[4], b[4];
        for (int i = 0; i < 4; i++) {
            a[i] = pt_tfpt(t, four[i]);
            b[i] = pt_tfpt(u, four[i]);
        }
        double r = rms_pts(4, a, b);
        if (r < lo) lo = r;
        if (r > hi) hi = r;
        sum += r;
    }
    double mean = n > 1 ? sum / (n - 1) : 0.0;
    qov_msg("N = %d, R = %.2lf, Min, Max, Ave = %.2lf %.2lf %.2lf\n", n, radius, lo, hi, mean);
}
