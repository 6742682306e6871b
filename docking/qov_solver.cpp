// Ellipsoid fit of a molecule's radial envelope: a coarse search over fixed
// point set 252 and the minimiser find the long axis, a sweep across it and
// the minimiser the second axis; the semi-axes are the order-2 envelope along
// the axes. Keeps the working coefficients and the evaluation counters of the
// fit in progress (file statics, alive for one call).
#include "docking/qov_solver.h"

#include <cmath>
#include <cstring>

#include "expansion/qov_rotate.h"
#include "expansion/qov_ylm.h"
#include "geometry/qov_bfgs.h"
#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"

namespace {

constexpr int kOrder = 3;
constexpr int kCoeffs = (kOrder + 1) * (kOrder + 1);
constexpr double kPi = 3.14159265358979323846;
constexpr double kCentroid = 0.16286750396763996;  // sqrt(3 / 4 pi) / 3

double *elm;          // working coefficients of the fit in progress
int evaluations;      // objective calls of the fit
int last_iteration;   // the iteration handed to the last objective call

const double xmin[6] = {-999.0, -999.0, -999.0, -999.0, -999.0, -999.0};
const double xmax[6] = {999.0, 999.0, 999.0, 999.0, 999.0, 999.0};

double envelope(int L, double theta, double phi) { return alm_value(L, elm, theta, phi); }

// Long axis: the farthest of the 252 directions, then the minimiser from it.
void long_axis(double *theta, double *phi)
{
    const float *v = platonic_vertices(252);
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
    for (int k = 0; k <= 36; k++) {
        const double phi = deg2rad(10.0 * k);
        const double r = envelope(kOrder, 0.5 * kPi, phi);
        if (r > best) {
            best = r;
            phi_x = phi;
        }
    }
    const double x0[1] = {phi_x}, step[1] = {deg2rad(5.0)};
    double x[1];
    const double f = bfgs_solver(ellipsoid_x_fn, 1, 8, x0, xmin, xmax, step, x, deg2rad(2.0));
    if (-f > best) phi_x = mod_angle(x[0], 2.0 * kPi);
    return phi_x;
}

}  // namespace

double ellipsoid_z_fn(int, const double *x, int iteration)
{
    evaluations++;
    last_iteration = iteration;
    return -envelope(kOrder, x[0], x[1]);
}

double ellipsoid_x_fn(int, const double *x, int iteration)
{
    evaluations++;
    last_iteration = iteration;
    return -envelope(kOrder, 0.5 * kPi, x[0]);
}

void ylm_solve_ellipsoid(qov_molecule *mol)
{
    if (!mol || !mol->open || mol->ellipsoid_solved) return;
    const qov_harmonic_shape &shape = mol->harmonic;
    if (!shape.radius_alm || shape.radius_alm_order < 0) {
        qov_wrn("The molecule has no envelope: its ellipsoid cannot be fitted.\n");
        return;
    }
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
    alm_rotate(kOrder, envelope_alm, elm, 0.0, -theta, -phi);
    const double phi_x = second_axis();
    const double alpha = 0.5 * kPi - phi_x;
    alm_rotate(kOrder, envelope_alm, elm, alpha, -theta, -phi);

    const double a = envelope(2, 0.5 * kPi, 0.0);
    const double b = envelope(2, 0.5 * kPi, 0.5 * kPi);
    const double c = envelope(2, 0.0, 0.0);

    const qov_transform to_origin = qov_model_to_origin(mol, 0);
    const qov_vector t = v_make(to_origin.m[3], to_origin.m[7], to_origin.m[11]);
    const qov_transform w = tf_tftf(tf_transpose(tf_euler(alpha, -theta, -phi)), tf_translate(v_neg(t)));
    const qov_point points[5] = {
        pt_v(v_neg(t)),
        pt_tfpt(w, pt_make(a, 0.0, 0.0)),
        pt_tfpt(w, pt_make(0.0, b, 0.0)),
        pt_tfpt(w, pt_make(0.0, 0.0, c)),
        pt_tfpt(w, pt_make(kCentroid * elm[3], kCentroid * elm[1], kCentroid * elm[2])),
    };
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
