// Superposition of corresponding point sets: the rotation U = K E S^-1 E^T
// from the eigen decomposition of K^T K (K the 3 x 3 correlation matrix),
// always a proper rotation (a mirrored set gets the best one, not the
// reflection), with explicit cases for planar, linear and single-point sets; the RMS
// measures; the split of a ligand placement into docking coordinates; and
// the diagnostic coefficient fits. No state; the diagnostic fits take their
// point arrays from the guarded heap for the duration of the call.
#include "geometry/qov_fit.h"

#include <cmath>

#include "geometry/qov_math.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

static const double QOV_PI = 3.14159265358979323846;

static double clamp_unit(double c) { return c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c); }

void vec_cross3(const double *a, const double *b, double *c) {
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

// The rotation that turns direction a onto direction b (both non-zero).
static qov_transform turn_direction(qov_vector a, qov_vector b) {
    qov_polar_point pa = pp_pt(pt_v(a)), pb = pp_pt(pt_v(b));
    return tf_tftf(tf_euler(0.0, -pa.theta, -pa.phi), tf_euler(pb.phi, pb.theta, 0.0));
}

static double mat_det3(const double *A) {
    double c[3];
    vec_cross3(A + 3, A + 6, c);
    return A[0] * c[0] + A[1] * c[1] + A[2] * c[2];
}

static int smallest_of(const double *mu) {
    int k = mu[1] < mu[0] ? 1 : 0;
    return mu[2] < mu[k] ? 2 : k;
}

// Rounding in the column K e/sigma grows as sigma_max/sigma, about 1e-13 at this bound; the
// point sets of real molecules stand far above it.
static int nearly_planar(const double *mu) {
    double largest = std::fmax(mu[0], std::fmax(mu[1], mu[2]));
    return mu[smallest_of(mu)] < 1e-6 * largest;
}

// A set spread along one axis alone (only one singular value counts): the set's axis e is turned
// onto its image b = K e / sigma, then the turn about b is the one that best carries the points'
// offsets from the axis onto their images' (for a nearly collinear set those offsets decide it;
// for an exactly collinear one any turn about b fits, and rounding picks one).
static qov_transform fit_about_axis(int n, const qov_point *p, const qov_point *q, qov_point c1, qov_point c2,
                                    const double *e, const double *b) {
    const qov_vector axis = v_make(e[0], e[1], e[2]), image = v_unit(v_make(b[0], b[1], b[2]));
    const qov_transform u = tf_rtf(turn_direction(axis, image));
    // With x the turned offset and y its image, a turn by t about b gains
    // cos t (x.y - (x.b)(y.b)) + sin t b.(x cross y): the best t is atan2 of the two sums.
    double along = 0.0, across = 0.0;
    for (int i = 0; i < n; i++) {
        const qov_vector x = v_tfv(u, v_ptpt(c1, p[i])), y = v_ptpt(c2, q[i]);
        along += dot_product(x, y) - dot_product(x, image) * dot_product(y, image);
        across += dot_product(image, cross_product(x, y));
    }
    if (along == 0.0 && across == 0.0) return u;
    return tf_tftf(u, tf_rotv(image, std::atan2(across, along)));
}

// The rotation U that best maps (p[i] - c1) onto (q[i] - c2), written as a
// transform with zero translation. With `report` set, the eigen
// decomposition is printed.
static qov_transform fit_rotation(int n, const qov_point *p, const qov_point *q, qov_point c1, qov_point c2,
                                  int report) {
    double K[9] = {0}, KtK[9], E[9], mu[3];
    for (int i = 0; i < n; i++) {
        double a[3] = {q[i].x - c2.x, q[i].y - c2.y, q[i].z - c2.z};
        double b[3] = {p[i].x - c1.x, p[i].y - c1.y, p[i].z - c1.z};
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++) K[j + 3 * k] += a[j] * b[k];
    }
    double Kt[9];
    mat_transpose(3, K, Kt);
    mat_x_mat(3, Kt, K, KtK);
    mat_eigen_ql(3, KtK, E, mu);
    if (report) {
        double Et[9], EEt[9], KE[9], KEt[9], D[9];
        mat_print(3, E, "Eigenvectors");
        vec_print(3, mu, "Eigenvalues");
        mat_transpose(3, E, Et);
        mat_x_mat(3, E, Et, EEt);
        mat_print(3, EEt, "E(+).E = Diagonal");
        mat_x_mat(3, K, E, KE);
        mat_transpose(3, KE, KEt);
        mat_x_mat(3, KEt, KE, D);
        mat_print(3, D, "A(+).W.A = Diagonal");
    }

    // Columns b_k = K e_k / sigma_k for the eigenpairs that count.
    double B[9] = {0};
    int counted[3], nc = 0, aside = -1;
    for (int k = 0; k < 3; k++) {
        if (mu[k] > 1e-6) {
            double s = std::sqrt(mu[k]);
            mat_x_col(3, K, E + 3 * k, B + 3 * k);
            for (int j = 0; j < 3; j++) B[j + 3 * k] /= s;
            counted[nc++] = k;
        } else {
            aside = k;
        }
    }

    // With every pair counted, K e/sigma of the smallest pair is sound only while that sigma stands
    // clear of rounding, and its sign decides between a rotation and a reflection: when det K < 0
    // (a mirrored set) or the set is all but planar, that column pair too is set aside and made
    // from the other two, which gives the best proper rotation.
    if (nc == 3 && (mat_det3(K) < 0.0 || nearly_planar(mu))) {
        aside = smallest_of(mu);
        int k = 0;
        for (int j = 0; j < 3; j++)
            if (j != aside) counted[k++] = j;
        nc = 2;
    }
    if (nc == 2) {
        // The second column's length rests on its small sigma, known only to the rounding of the
        // largest: it is made unit and square to the first before the third is made from them.
        double *b0 = B + 3 * counted[0], *b1 = B + 3 * counted[1];
        val_x_vec(3, b0, b0, 1.0 / vec_mag(3, b0));
        double along = row_x_col(3, b0, b1);
        for (int j = 0; j < 3; j++) b1[j] -= along * b0[j];
        val_x_vec(3, b1, b1, 1.0 / vec_mag(3, b1));
        vec_cross3(E + 3 * counted[0], E + 3 * counted[1], E + 3 * aside);
        vec_cross3(b0, b1, B + 3 * aside);
    }
    if (nc >= 2) {
        qov_transform u = tf_identity();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double s = 0.0;
                for (int k = 0; k < 3; k++) s += B[i + 3 * k] * E[j + 3 * k];
                u.m[4 * i + j] = s;
            }
        return u;
    }
    if (nc == 1) return fit_about_axis(n, p, q, c1, c2, E + 3 * counted[0], B + 3 * counted[0]);
    return tf_identity();
}

qov_transform tf_fitpts(int n, const qov_point *p, const qov_point *q) {
    if (n < 1) return tf_identity();
    qov_point c1 = pt_average(n, p), c2 = pt_average(n, q);
    qov_transform u = fit_rotation(n, p, q, c1, c2, 0);
    return tf_tftf(tf_tftf(tf_v(v_neg(v_pt(c1))), u), tf_v(v_pt(c2)));
}

qov_transform tf_fit_rot(int n, const qov_point *p, const qov_point *q) {
    if (n < 1) return tf_identity();
    return fit_rotation(n, p, q, pt_zero(), pt_zero(), 1);
}

double rms_pts(int n, const qov_point *a, const qov_point *b) {
    if (n < 1) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; i++) s += d2_ptpt(a[i], b[i]);
    return std::sqrt(s / n);
}

double rms_tf_pts(int n, qov_transform t, const qov_point *a, const qov_point *b) {
    if (n < 1) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; i++) s += d2_ptpt(pt_tfpt(t, a[i]), b[i]);
    return std::sqrt(s / n);
}

void polar_ligand_tf(qov_transform t, double *r, double *beta_r, double *gamma_r, double *alpha_l,
                     double *beta_l, double *gamma_l) {
    qov_polar_point pp = pp_pt(pt_v(v_tf(t)));
    *r = pp.r;
    qov_transform e = tf_euler(0.0, -pp.theta, -pp.phi);
    double alpha_e;
    euler_tf(e, &alpha_e, beta_r, gamma_r);
    qov_transform l = tf_tftf(tf_tftf(tf_rtf(t), e), tf_rotz(-alpha_e));
    euler_tf(l, alpha_l, beta_l, gamma_l);
}

// ---- Diagnostic coefficient fits -------------------------------------------

static double report_pairs(int n, const qov_point *fixed, const qov_point *moving) {
    double dsum = 0.0;
    for (int i = 0; i < n; i++) {
        qov_msg("Fixed=[%.2lf, %.2lf, %.2lf], Moving=[%.2lf, %.2lf, %.2lf]\n", fixed[i].x, fixed[i].y, fixed[i].z,
                moving[i].x, moving[i].y, moving[i].z);
        dsum += d_ptpt(fixed[i], moving[i]);
    }
    qov_msg("Dsum = %.2lf\n", dsum);
    return dsum;
}

// Fits the triples (c[k+1], c[k-1], c[k]) at the npts indices k of a (moving)
// onto those of b (fixed), reporting the pairs before and after.
static qov_transform fit_triples(int npts, const int *index, const double *a, const double *b) {
    int bytes = static_cast<int>(sizeof(qov_point)) * (npts > 0 ? npts : 1);
    qov_point *moving = static_cast<qov_point *>(qov_vm_get(bytes));
    qov_point *fixed = static_cast<qov_point *>(qov_vm_get(bytes));
    if (!moving || !fixed) {
        if (moving) qov_vm_free(moving);
        if (fixed) qov_vm_free(fixed);
        return tf_identity();
    }
    for (int i = 0; i < npts; i++) {
        int k = index[i];
        moving[i] = pt_make(a[k + 1], a[k - 1], a[k]);
        fixed[i] = pt_make(b[k + 1], b[k - 1], b[k]);
    }
    report_pairs(npts, fixed, moving);
    qov_transform rot = tf_fit_rot(npts, moving, fixed);
    for (int i = 0; i < npts; i++) moving[i] = pt_tfpt(rot, moving[i]);
    report_pairs(npts, fixed, moving);
    qov_vm_free(moving);
    qov_vm_free(fixed);
    return rot;
}

qov_transform tf_fit_anlm(int N, const double *a, const double *b) {
    int npts = N > 1 ? N * (N - 1) / 2 : 0;
    int *index = static_cast<int *>(qov_vm_get(static_cast<int>(sizeof(int)) * (npts > 0 ? npts : 1)));
    if (!index) return tf_identity();
    int i = 0;
    for (int n = 2; n <= N; n++)
        for (int l = 1; l < n; l++) index[i++] = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
    qov_transform rot = fit_triples(npts, index, a, b);
    qov_vm_free(index);
    return rot;
}

qov_transform tf_fit_alm(int L, const double *a, const double *b) {
    int npts = L > 0 ? L : 0;
    int *index = static_cast<int *>(qov_vm_get(static_cast<int>(sizeof(int)) * (npts > 0 ? npts : 1)));
    if (!index) return tf_identity();
    for (int l = 1; l <= npts; l++) index[l - 1] = l * (l + 1);
    qov_transform rot = fit_triples(npts, index, a, b);
    qov_vm_free(index);
    print_transformation(rot);
    return rot;
}

// ---- Rotation comparisons --------------------------------------------------

static qov_transform tf_colmajor3(const double *R) {
    qov_transform t = tf_identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) t.m[4 * i + j] = R[i + 3 * j];
    return t;
}

double rot_to_axis(const double *R, double *axis) {
    qov_axis_angle aa = axis_tf(tf_colmajor3(R));
    axis[0] = aa.axis.x;
    axis[1] = aa.axis.y;
    axis[2] = aa.axis.z;
    return aa.angle;
}

// The Euler angles of a plain 3 x 3 column-major rotation; the special cases
// apply only when r22 is exactly +1 or -1. The ratios are kept inside
// [-1, 1] so that rounding never yields NaN.
void rot_to_angles(const double *R, double *alpha, double *beta, double *gamma) {
    double r00 = R[0], r10 = R[1], r20 = R[2], r01 = R[3], r11 = R[4], r21 = R[5], r02 = R[6], r12 = R[7],
           r22 = R[8];
    if (r22 >= 1.0) {
        *beta = *gamma = 0.0;
        *alpha = std::acos(clamp_unit(r00));
        if (r10 < 0.0) *alpha = 2.0 * QOV_PI - *alpha;
    } else if (r22 <= -1.0) {
        *beta = QOV_PI;
        *gamma = 0.0;
        *alpha = std::acos(clamp_unit(r11));
        if (r01 > 0.0) *alpha = 2.0 * QOV_PI - *alpha;
    } else {
        *beta = std::acos(r22);
        double s = std::sin(*beta);
        *gamma = std::acos(clamp_unit(-r20 / s));
        if (r21 < 0.0) *gamma = 2.0 * QOV_PI - *gamma;
        *alpha = std::acos(clamp_unit(r02 / s));
        if (r12 < 0.0) *alpha = 2.0 * QOV_PI - *alpha;
    }
}

// Two rotations agree when their axes lie within tol of each other and their
// angles differ by less than tol, the difference taken modulo pi from either
// side (so that 0.5 and 0.5 + 1e-9 agree as well as 0.5 + 1e-9 and 0.5).
int degenerate_axes(qov_axis_angle a, qov_axis_angle b, double tol) {
    double dot = clamp_unit(dot_product(a.axis, b.axis));
    if (!(std::acos(dot) < tol)) return 0;
    double s = dot < 0.0 ? -1.0 : 1.0;
    double d = std::fabs(mod_angle(a.angle - s * b.angle, QOV_PI));
    return d < tol || QOV_PI - d < tol;
}

int degenerate_rotn(double a1, double b1, double g1, double a2, double b2, double g2, double tol) {
    return degenerate_axes(axis_tf(tf_euler(a1, b1, g1)), axis_tf(tf_euler(a2, b2, g2)), tol);
}
