// Ellipsoid fit of a molecule's radial envelope: a coarse search over fixed
// point set 252 and the minimiser find the long axis, a sweep across it and
// the minimiser the second axis; the semi-axes are the order-2 envelope along
// the axes. Keeps the working coefficients and the evaluation counters of the
// fit in progress (file statics, alive for one call).
#include "docking/qov_solver.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "expansion/qov_rotate.h"
#include "expansion/qov_ylm.h"
#include "geometry/qov_bfgs.h"
#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

namespace {

// Order 3 gives (3 + 1) * (3 + 1) = 16 coefficients. The order-1 terms sit at indices 1 to 3 and
// the order-2 terms at 4 to 8.
constexpr int kOrder = 3;
constexpr int kCoeffs = (kOrder + 1) * (kOrder + 1);
constexpr double kPi = 3.14159265358979323846;
constexpr double kCentroid = 0.16286750396763996;  // sqrt(3 / 4 pi) / 3

// Allocated and freed by ylm_solve_ellipsoid, and null between fits. The objective functions read
// it directly because the minimiser hands them only the angles, so they may run only while a fit
// is in progress.
double *elm;          // working coefficients of the fit in progress
// Counts calls made by the minimiser. The coarse scans call envelope directly and do not show up
// here.
int evaluations;      // objective calls of the fit
int last_iteration;   // the iteration handed to the last objective call

// Radians, so wide that the ellipsoid fits are in effect unbounded; angles that run past a full
// turn are brought back with mod_angle. The fits use the first one or two entries.
const double xmin[6] = {-999.0, -999.0, -999.0, -999.0, -999.0, -999.0};
const double xmax[6] = {999.0, 999.0, 999.0, 999.0, 999.0, 999.0};

double envelope(int L, double theta, double phi) { return alm_value(L, elm, theta, phi); }

// Long axis: the farthest of the 252 directions, then the minimiser from it.
void long_axis(double *theta, double *phi)
{
    // The table holds theta, phi pairs: direction k = 5 is read from entries 10 and 11.
    const float *v = platonic_vertices(252);
    // Starting from 0 means that an envelope with no positive radius leaves both angles at 0, the
    // z axis.
    double best = 0.0;
    *theta = *phi = 0.0;
    for (int k = 0; k < 252; k++) {
        const double r = envelope(kOrder, v[2 * k], v[2 * k + 1]);
        if (r > best) {
            best = r;
            *theta = v[2 * k];
            *phi = v[2 * k + 1];
        }
    }
    const double x0[2] = {*theta, *phi}, step[2] = {deg2rad(5.0), deg2rad(5.0)};
    double x[2];
    // The objective is the negated radius, so -f is the radius reached. The refined angles replace
    // the coarse ones only if that radius is larger, so a failed descent cannot worsen the result.
    const double f = bfgs_solver(ellipsoid_z_fn, 2, 8, x0, xmin, xmax, step, x, deg2rad(2.0));
    if (-f > best) {
        *theta = mod_angle(x[0], kPi);
        *phi = mod_angle(x[1], 2.0 * kPi);
    }
}

// Second axis of the envelope whose long axis lies on z: the farthest of the
// directions 10 degrees apart around the equator, then the minimiser.
double second_axis(void)
{
    double best = 0.0, phi_x = 0.0;
    // The sweep includes both ends: k = 36 is 360 degrees and repeats the direction of k = 0.
    for (int k = 0; k <= 36; k++) {
        const double phi = deg2rad(10.0 * k);
        const double r = envelope(kOrder, 0.5 * kPi, phi);
        if (r > best) {
            best = r;
            phi_x = phi;
        }
    }
    // Only phi is free here; ellipsoid_x_fn holds theta at 90 degrees, which keeps the second axis
    // perpendicular to the long one.
    const double x0[1] = {phi_x}, step[1] = {deg2rad(5.0)};
    double x[1];
    const double f = bfgs_solver(ellipsoid_x_fn, 1, 8, x0, xmin, xmax, step, x, deg2rad(2.0));
    if (-f > best) phi_x = mod_angle(x[0], 2.0 * kPi);
    return phi_x;
}

}  // namespace

// Returns minus the radius, so that minimising it finds the farthest direction. x holds theta and
// phi in radians.
double ellipsoid_z_fn(int, const double *x, int iteration)
{
    evaluations++;
    last_iteration = iteration;
    return -envelope(kOrder, x[0], x[1]);
}

// Looks around the equator only, so elm must already be turned to put the long axis on z.
double ellipsoid_x_fn(int, const double *x, int iteration)
{
    evaluations++;
    last_iteration = iteration;
    return -envelope(kOrder, 0.5 * kPi, x[0]);
}

// Fits each molecule once: ellipsoid_solved is set only after the points are stored, so a call
// that stops early for lack of an envelope or memory can be repeated later. A null, closed or
// already solved molecule returns silently.
void ylm_solve_ellipsoid(qov_molecule *mol)
{
    if (!mol || !mol->open || mol->ellipsoid_solved) return;
    const qov_harmonic_shape &shape = mol->harmonic;
    if (!shape.radius_alm || shape.radius_alm_order < 0) {
        qov_wrn("The molecule has no envelope: its ellipsoid cannot be fitted.\n");
        return;
    }
    // Zeroed first so that a molecule of lower order still fills all 16 places: with
    // radius_alm_order 2, nine values are copied and 9 to 15 stay 0. This copy is kept unrotated
    // as the source of both rotations below.
    double envelope_alm[kCoeffs] = {};
    const int have = shape.radius_alm_order < kOrder ? shape.radius_alm_order : kOrder;
    std::memcpy(envelope_alm, shape.radius_alm, sizeof(double) * (have + 1) * (have + 1));
    elm = static_cast<double *>(qov_vm_get(kCoeffs * static_cast<int>(sizeof(double))));
    if (!elm) return;
    std::memcpy(elm, envelope_alm, sizeof envelope_alm);

    const int timer = note_time();
    qov_msg("Solving molecular ellipsoid with L = %d\n", kOrder);
    evaluations = 0;

    double theta, phi;
    long_axis(&theta, &phi);
    // Turns the direction (theta, phi) onto z, which second_axis relies on.
    alm_rotate(kOrder, envelope_alm, elm, 0.0, -theta, -phi);
    const double phi_x = second_axis();
    // The turn about z puts the second axis at phi_x + alpha = 90 degrees, on y. With phi_x = 30
    // degrees, alpha is 60.
    const double alpha = 0.5 * kPi - phi_x;
    // Starts again from the unrotated copy, so elm holds one complete rotation by the same three
    // angles that tf_euler gets below; the two must stay in step or the stored points would not
    // match the radii.
    alm_rotate(kOrder, envelope_alm, elm, alpha, -theta, -phi);

    // The radii along +x, +y and +z. As y carries the second axis, b belongs to it and c to the
    // long axis.
    const double a = envelope(2, 0.5 * kPi, 0.0);
    const double b = envelope(2, 0.5 * kPi, 0.5 * kPi);
    const double c = envelope(2, 0.0, 0.0);

    const qov_transform to_origin = qov_model_to_origin(mol, 0);
    // Elements 3, 7 and 11 are the translation of the matrix; its negative is the molecule's
    // centre in its own coordinates.
    const qov_vector t = v_make(to_origin.m[3], to_origin.m[7], to_origin.m[11]);
    // The transpose of a rotation is its inverse, so w leads from the fitted frame back to the
    // molecule's coordinates: it undoes the turn and moves the origin to the centre.
    const qov_transform w = tf_tftf(tf_transpose(tf_euler(alpha, -theta, -phi)), tf_translate(v_neg(t)));
    // The order is fixed: the centre, the ends of the x, y and z semi-axes, then the centroid. The
    // order-1 coefficients run y, z, x, hence the indices 3, 1, 2.
    const qov_point points[5] = {
        pt_v(v_neg(t)),
        pt_tfpt(w, pt_make(a, 0.0, 0.0)),
        pt_tfpt(w, pt_make(0.0, b, 0.0)),
        pt_tfpt(w, pt_make(0.0, 0.0, c)),
        pt_tfpt(w, pt_make(kCentroid * elm[3], kCentroid * elm[1], kCentroid * elm[2])),
    };
    // pdb_set_ellipsoid takes no slot, so the molecule's own must be selected first.
    pdb_select(mol->pdb_slot);
    pdb_set_ellipsoid(points);
    mol->ellipsoid_solved = 1;

    // The eccentricity of a prolate ellipsoid; 0 where it has none.
    const double eccentricity = c > a && a > 0.0 ? std::sqrt(c * c - a * a) / a : 0.0;
    qov_msg("Solver: %d function calls to order %d in %.2lf seconds.\n", evaluations, kOrder, delta_time(timer));
    qov_msg("Ellipsoidal radii: %.2lf, %.2lf, %.2lf, eccentricity: %.2lf\n", a, b, c, eccentricity);
    qov_vm_free(elm);
    elm = nullptr;
}

// ---- Similarity solver ------------------------------------------------------------------------------

namespace {

// Bounds the size of the coefficient buffers: order 32 needs 33 * 33 = 1089 doubles each.
constexpr int kMaxOrder = 32;

// One orientation of the ligand: x holds theta, phi and the twist in radians, offset the shift
// that goes with it, and a lower score is better. It lives in raw memory from qov_vm_get_0, so it
// must stay a plain struct without constructors.
struct candidate {
    double x[3];
    double offset[3];
    float score;
};

// State of the one search that can be open at a time. The expected order is open, guess, refine,
// read the candidates, close; guess and refine return 0 when nothing is open.
struct similarity_solver {
    bool open = false;
    qov_docking *results = nullptr;
    int mode = 0;
    int top = 0, refine = 0, distance_rule = 0;
    int lowest = 0, highest = 0, step = 1;
    double contact = 0.0, gyration = 0.0;
    // May not exceed highest, since the three buffers are sized for that order.
    int order = 0;  // the order of the scores in progress
    double *receptor = nullptr, *ligand = nullptr, *turned = nullptr;
    // Written as a side effect of each scoring and picked up by ylm_add_soln and the refinement,
    // so it belongs to the latest orientation scored.
    double offset[3] = {0.0, 0.0, 0.0};
    candidate *list = nullptr;
    int allocated = 0, count = 0;
    int first_added = -1;  // where the first candidate of a search went
    int calls = 0;
    int timer = -1;
} solver;

int dim(int L) { return (L + 1) * (L + 1); }

// Returns a buffer the caller must release, sized for order L whatever the molecule has; the
// missing terms rely on the zeroed allocation. An order-4 envelope asked for at L = 6 fills 25 of
// 49 places. Null means no envelope or no memory.
double *envelope_copy(const qov_molecule *mol, int L)
{
    const qov_harmonic_shape &h = mol->harmonic;
    if (!h.radius_alm || h.radius_alm_order < 0) return nullptr;
    double *v = static_cast<double *>(qov_vm_get_0(dim(L) * static_cast<int>(sizeof(double))));
    if (!v) return nullptr;
    const int have = h.radius_alm_order < L ? h.radius_alm_order : L;
    std::memcpy(v, h.radius_alm, sizeof(double) * dim(have));
    return v;
}

// Takes the pointer by reference to null it, so releasing twice does nothing.
void release(double *&v)
{
    if (v) qov_vm_free(v);
    v = nullptr;
}

}  // namespace

// Drops the previous list even when n is refused or the allocation fails.
int ylm_alloc_soln(int n)
{
    ylm_free_soln();
    if (n < 1) return 0;
    solver.list = static_cast<candidate *>(qov_vm_get_0(n * static_cast<int>(sizeof(candidate))));
    if (!solver.list) return 0;
    solver.allocated = n;
    return 1;
}

// Stores the current solver.offset with the score, so call it straight after scoring x, before
// another orientation is scored. A slot outside the list is ignored silently.
void ylm_add_soln(int k, const double *x, float score)
{
    if (k < 0 || k >= solver.allocated) return;
    candidate &c = solver.list[k];
    for (int i = 0; i < 3; i++) {
        c.x[i] = x[i];
        c.offset[i] = solver.offset[i];
    }
    c.score = score;
    // The count follows the highest slot written; filling slots out of order would count the gaps
    // too.
    if (k >= solver.count) solver.count = k + 1;
}

void ylm_free_soln(void)
{
    if (solver.list) qov_vm_free(solver.list);
    solver.list = nullptr;
    solver.allocated = solver.count = 0;
}

int ylm_solver_count(void) { return solver.count; }

// Either output may be null. An index out of range returns 0, which is also the score of a perfect
// match, so check it against ylm_solver_count first.
float ylm_solver_candidate(int k, double *angles, double *offset)
{
    if (k < 0 || k >= solver.count) return 0.0f;
    for (int i = 0; i < 3; i++) {
        if (angles) angles[i] = solver.list[k].x[i];
        if (offset) offset[i] = solver.list[k].offset[i];
    }
    return solver.list[k].score;
}

void ylm_close_solver(void)
{
    if (!solver.open) return;
    release(solver.receptor);
    release(solver.ligand);
    release(solver.turned);
    ylm_free_soln();
    qov_msg("\nSolver done in a total of %.2lf seconds.\n\n", delta_time(solver.timer));
    // Resetting the struct forgets the pointers and the timer, so the releases and the message
    // must come before it.
    solver = similarity_solver();
}

// Closes any open search first, even if the new arguments are then refused. The solver keeps its
// own copies of the envelopes, so later changes to the molecules' coefficients do not reach it.
int ylm_open_solver(qov_docking *results, int mode, qov_molecule *receptor, qov_molecule *ligand, int top_count,
                    int refine_count, int distance_rule, int lowest_order, int highest_order, int order_step,
                    double contact_angle, double gyration_angle)
{
    ylm_close_solver();
    if (mode == 1) {
        qov_wrn("The contact-cap form of the similarity solver is not available.\n");
        return 0;
    }
    // A lowest order of 1 guarantees at least four coefficients, which the offset needs.
    if (lowest_order < 1 || highest_order > kMaxOrder || lowest_order > highest_order) {
        qov_wrn("Similarity orders %d..%d are outside 1..%d.\n", lowest_order, highest_order, kMaxOrder);
        return 0;
    }
    if (!receptor || !ligand || !receptor->open || !ligand->open) {
        qov_wrn("Similarity needs two open molecules.\n");
        return 0;
    }
    solver.receptor = envelope_copy(receptor, highest_order);
    solver.ligand = envelope_copy(ligand, highest_order);
    solver.turned = static_cast<double *>(qov_vm_get_0(dim(highest_order) * static_cast<int>(sizeof(double))));
    if (!solver.receptor || !solver.ligand || !solver.turned) {
        if (!solver.receptor || !solver.ligand) qov_wrn("Similarity needs the envelopes of both molecules.\n");
        release(solver.receptor);
        release(solver.ligand);
        release(solver.turned);
        return 0;
    }
    solver.open = true;
    solver.timer = note_time();
    solver.results = results;
    solver.mode = mode;
    // At least one candidate is kept, or sorting would empty the list.
    solver.top = top_count < 1 ? 1 : top_count;
    solver.refine = refine_count;
    solver.distance_rule = distance_rule;
    solver.lowest = lowest_order;
    solver.highest = highest_order;
    // A step below 1 would keep the loop over orders in ylm_refine_similarity from advancing.
    solver.step = order_step < 1 ? 1 : order_step;
    solver.contact = contact_angle;
    solver.gyration = gyration_angle;
    solver.order = lowest_order;
    qov_msg("Contact Angle: %7.2lf\n", rad2deg(contact_angle));
    qov_msg("Similarity integrals done in %.2lf seconds.\n", 0.0);
    return 1;
}

// Squared distance between two coefficient sets up to solver.order, with the order-1 differences
// counted at two thirds. It is 0 for equal sets. If only index 3 differs, by 3, sum and l1 are
// both 9, the score is 6 and the x offset is 0.163 * 3 = 0.49.
double global_similarity_sum(const double *a, const double *b)
{
    const int n = dim(solver.order);
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += a[i] * a[i] + b[i] * b[i] - 2.0 * a[i] * b[i];
    double l1 = 0.0;
    for (int i = 1; i < 4 && i < n; i++) l1 += (a[i] - b[i]) * (a[i] - b[i]);
    if (n > 3) {
        solver.offset[0] = kCentroid * (a[3] - b[3]);
        solver.offset[1] = kCentroid * (a[1] - b[1]);
        solver.offset[2] = kCentroid * (a[2] - b[2]);
    }
    return sum - l1 / 3.0;
}

double similarity_sum(const double *a, const double *b, const double *) { return global_similarity_sum(a, b); }

// Turns the ligand into a separate buffer, so every call starts from the unrotated coefficients.
// The twist x[2] goes first, in the angle order alm_rotate also gets in the ellipsoid fit.
double similarity_fn(int, const double *x, int)
{
    solver.calls++;
    alm_rotate(solver.order, solver.ligand, solver.turned, x[2], x[0], x[1]);
    return similarity_sum(solver.receptor, solver.turned, x);
}

// Orders the candidates by score and cuts the list to solver.top. The range logged covers the
// whole list before the cut.
int ylm_sort_soln(void)
{
    if (solver.count < 1) {
        qov_msg("No solutions to sort !\n");
        return 0;
    }
    const int n = solver.count;
    std::vector<float> keys(n);
    std::vector<int> order(n);
    for (int k = 0; k < n; k++) keys[k] = solver.list[k].score;
    qov_sortf(keys.data(), n, order.data());
    // order[p] names the candidate that belongs at place p. Rearranging through a copy keeps
    // entries from being overwritten before they are read.
    std::vector<candidate> sorted(n);
    int start = -1;
    for (int p = 0; p < n; p++) {
        sorted[p] = solver.list[order[p]];
        if (order[p] == solver.first_added) start = p;
    }
    const int kept = n < solver.top ? n : solver.top;
    for (int p = 0; p < kept; p++) solver.list[p] = sorted[p];
    solver.count = kept;
    qov_msg("Score range: %.2f : %.2f\n", sorted[0].score, sorted[n - 1].score);
    if (start >= 0)
        qov_msg("Starting guess is at %d/%d in the list. Score: %.2lf\n", start + 1, n, sorted[start].score);
    // Follows the starting guess to its new place, or gives it up when it was cut: at index 120
    // with 100 kept it is logged as number 121, then becomes -1.
    solver.first_added = start < kept ? start : -1;
    return kept;
}

// Scores every allowed direction with every twist at order L and leaves the best in the list.
// Returns the number kept, or 0 if the search could not run.
int ylm_guess_similarity(int L, int directions, int twists)
{
    if (!solver.open) return 0;
    if (L < 1 || L > solver.highest) {
        qov_wrn("Similarity order %d is outside 1..%d.\n", L, solver.highest);
        return 0;
    }
    // A direction count is accepted only if one of the two lookups returns it unchanged, so that
    // the table read below has that many entries.
    if ((platonic_poles(directions) != directions && platonic_nodes(directions) != directions) || twists < 1) {
        qov_wrn("There is no similarity search of %d directions and %d twists.\n", directions, twists);
        return 0;
    }
    const float *v = platonic_vertices(directions);
    int n = 0;
    // Counts the directions whose theta is within the gyration angle, to size the list exactly.
    // The test must mirror the skip in the loop below, or candidates would be dropped. If none
    // qualify, the allocation is refused and the search returns 0.
    for (int k = 0; k < directions; k++) n += v[2 * k] <= solver.gyration;
    if (!ylm_alloc_soln(n * twists)) return 0;
    qov_msg("Starting similarity search with L = %d\n", L);
    solver.order = L;
    solver.calls = 0;
    const int timer = note_time();
    int added = 0;
    for (int k = 0; k < directions; k++) {
        if (v[2 * k] > solver.gyration) continue;
        for (int t = 0; t < twists; t++) {
            // The twists stop short of a full turn, which would repeat twist 0: four twists give
            // 0, 90, 180 and 270 degrees.
            const double x[3] = {v[2 * k], v[2 * k + 1], 2.0 * kPi * t / twists};
            // The score is computed before ylm_add_soln is entered, so the offset it stores is the
            // one for this x.
            ylm_add_soln(added++, x, static_cast<float>(similarity_fn(3, x, 0)));
        }
    }
    solver.first_added = added > 0 ? 0 : -1;
    qov_msg("Solver: %d function calls to order %d in %.2lf seconds.\n", solver.calls, L, delta_time(timer));
    return ylm_sort_soln();
}

// Minimises each candidate at rising orders, each pass starting from the angles the last one
// found. The scores are replaced in every pass, so a list never mixes orders when it is sorted.
int ylm_refine_similarity(void)
{
    if (!solver.open) return 0;
    if (solver.count < 1) {
        qov_msg("No solutions to refine.\n");
        return 0;
    }
    const double reach = deg2rad(20.0);
    const double step[3] = {deg2rad(5.0), deg2rad(5.0), deg2rad(5.0)};
    // The highest order is reached only if the step lands on it: 2 to 7 in steps of 2 runs 2, 4
    // and 6.
    for (int L = solver.lowest; L <= solver.highest; L += solver.step) {
        qov_msg("Propagating search up to harmonic order %d\n", L);
        solver.order = L;
        solver.calls = 0;
        const int timer = note_time();
        for (int k = 0; k < solver.count; k++) {
            candidate &c = solver.list[k];
            double lo[3], hi[3], x[3];
            for (int i = 0; i < 3; i++) {
                // The bounds are centred anew on each pass, so a candidate moves at most 20
                // degrees per angle in one order but can drift further over several.
                lo[i] = c.x[i] - reach;
                hi[i] = c.x[i] + reach;
            }
            const double f = bfgs_solver(similarity_fn, 3, 5, c.x, lo, hi, step, x, deg2rad(2.0));
            // The minimiser's last evaluation need not be at x, so x is scored once more to make
            // solver.offset match it. This call is counted too.
            similarity_fn(3, x, 0);  // the offset of the result
            qov_msg("%8.2lf %8.2lf %8.2lf ", rad2deg(x[0]), rad2deg(x[1]), rad2deg(x[2]));
            // Prints the old score beside the new one; the old one may come from a different
            // order.
            qov_msg("%8.2lf = %8.2lf\n", c.score, f);
            for (int i = 0; i < 3; i++) {
                c.x[i] = x[i];
                c.offset[i] = solver.offset[i];
            }
            c.score = static_cast<float>(f);
        }
        qov_msg("Solver: %d function calls to order %d in %.2lf seconds.\n", solver.calls, L, delta_time(timer));
        ylm_sort_soln();
        qov_msg("Solver: search leaves %d solutions.\n", solver.count);
    }
    return solver.count;
}
