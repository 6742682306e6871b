// Rigid transforms: construction (elementary, axis-angle, ZYZ Euler, OpenGL),
// taking apart (Euler angles, axis-angle, translation and rotation parts),
// inversion and the local frames built from two or three points.
// Pure value computations; no state. Angles are extracted with atan2 of the
// two matrix elements that the cosine rule names, which gives the same angle
// as the arc cosine without its loss of precision near 0 and pi.
#include "geometry/qov_transform.h"

#include <cmath>

#include "runtime/qov_logger.h"

static const double QOV_PI = 3.14159265358979323846;
static const double QOV_2PI = 2.0 * QOV_PI;

static double clamp_unit(double c) { return c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c); }

// The angle whose cosine is c / sqrt(c^2 + s^2), in [0, pi], taken as
// 2 pi minus itself when `flip` holds: arccos(c) with its replacement rule.
static double angle_cs(double c, double s_abs, int flip) {
    double a = std::atan2(std::fabs(s_abs), c);
    return flip ? QOV_2PI - a : a;
}

static qov_transform tf_zero() {
    qov_transform t;
    for (double &x : t.m) x = 0.0;
    return t;
}

// ---- Construction ----------------------------------------------------------

qov_transform tf_identity() {
    qov_transform t = tf_zero();
    t.m[0] = t.m[5] = t.m[10] = 1.0;
    return t;
}

qov_transform tf_v(qov_vector v) {
    qov_transform t = tf_identity();
    t.m[3] = v.x;
    t.m[7] = v.y;
    t.m[11] = v.z;
    return t;
}

qov_transform tf_translate(qov_vector v) { return tf_v(v); }
qov_transform tf_1_point(qov_point p) { return tf_v(v_pt(p)); }
qov_transform tf_origin(qov_point p) { return tf_v(v_neg(v_pt(p))); }

qov_transform tf_scale(double s) {
    qov_transform t = tf_zero();
    t.m[0] = t.m[5] = t.m[10] = s;
    return t;
}

// Right-handed rotation by a about coordinate axis k (0 = x, 1 = y, 2 = z): it turns axis
// (k + 1) mod 3 towards axis (k + 2) mod 3 and leaves axis k fixed.
static qov_transform tf_rot_axis(int k, double a) {
    qov_transform t = tf_zero();
    double c = std::cos(a), s = std::sin(a);
    int i = (k + 1) % 3, j = (k + 2) % 3;
    t.m[5 * k] = 1.0;
    t.m[5 * i] = c;
    t.m[4 * i + j] = -s;
    t.m[4 * j + i] = s;
    t.m[5 * j] = c;
    return t;
}

qov_transform tf_rotx(double a) { return tf_rot_axis(0, a); }
qov_transform tf_roty(double a) { return tf_rot_axis(1, a); }
qov_transform tf_rotz(double a) { return tf_rot_axis(2, a); }

// Rotation by a about the axis (Rodrigues); a zero axis gives the identity.
qov_transform tf_rotv(qov_vector axis, double a) {
    qov_vector u = unit_vector(axis);
    if (square_vector(u) == 0.0) return tf_identity();
    double c = std::cos(a), s = std::sin(a), k = 1.0 - c;
    qov_transform t = tf_zero();
    t.m[0] = c * (1.0 - u.x * u.x) + u.x * u.x;
    t.m[5] = c * (1.0 - u.y * u.y) + u.y * u.y;
    t.m[10] = c * (1.0 - u.z * u.z) + u.z * u.z;
    t.m[1] = k * u.x * u.y - s * u.z;
    t.m[4] = k * u.x * u.y + s * u.z;
    t.m[2] = k * u.x * u.z + s * u.y;
    t.m[8] = k * u.x * u.z - s * u.y;
    t.m[6] = k * u.y * u.z - s * u.x;
    t.m[9] = k * u.y * u.z + s * u.x;
    return t;
}

qov_transform tf_euler(double alpha, double beta, double gamma) {
    double ca = std::cos(alpha), sa = std::sin(alpha);
    double cb = std::cos(beta), sb = std::sin(beta);
    double cg = std::cos(gamma), sg = std::sin(gamma);
    qov_transform t = tf_zero();
    t.m[0] = ca * cb * cg - sa * sg;
    t.m[1] = -ca * cb * sg - sa * cg;
    t.m[2] = ca * sb;
    t.m[4] = sa * cb * cg + ca * sg;
    t.m[5] = ca * cg - sa * cb * sg;
    t.m[6] = sa * sb;
    t.m[8] = -sb * cg;
    t.m[9] = sb * sg;
    t.m[10] = cb;
    return t;
}

qov_transform tf_gl(const double *gl) {
    qov_transform t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) t.m[4 * i + j] = gl[i + 4 * j];
    return t;
}

qov_transform tf_copy(qov_transform t) { return t; }

qov_transform tf_3_vectors(qov_vector a, qov_vector b, qov_vector c) {
    qov_transform t = tf_zero();
    const qov_vector rows[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        t.m[4 * i] = rows[i].x;
        t.m[4 * i + 1] = rows[i].y;
        t.m[4 * i + 2] = rows[i].z;
    }
    return t;
}

qov_transform tf_3_points(qov_point a, qov_point b, qov_point c) { return tf_3_vectors(v_pt(a), v_pt(b), v_pt(c)); }

// ---- Taking apart ----------------------------------------------------------

qov_vector v_tf(qov_transform t) { return v_make(t.m[3], t.m[7], t.m[11]); }

qov_transform tf_rtf(qov_transform t) {
    t.m[3] = t.m[7] = t.m[11] = 0.0;
    return t;
}

void tr_tf(qov_transform t, qov_vector *tr, qov_transform *rot) {
    *tr = v_tf(t);
    *rot = tf_rtf(t);
}

void rt_tf(qov_transform t, qov_transform *rot, qov_vector *v) {
    *rot = tf_rtf(t);
    *v = v_tfv(tf_transpose(t), v_tf(t));
}

void rzr_tf(qov_transform t, qov_transform *rest, double *distance, qov_transform *rot) {
    qov_polar_point pp = pp_pt(pt_v(v_tf(t)));
    *rot = tf_euler(pp.phi, pp.theta, 0.0);
    *distance = pp.r;
    *rest = tf_tftf(tf_tftf(t, tf_inverse(*rot)), tf_v(v_make(0.0, 0.0, -pp.r)));
}

qov_transform tf_transpose(qov_transform t) {
    qov_transform r = tf_zero();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.m[4 * i + j] = t.m[4 * j + i];
    return r;
}

void euler_tf(qov_transform t, double *alpha, double *beta, double *gamma) {
    const double *m = t.m;
    double r22 = m[10];
    if (r22 >= 0.999999) {
        *beta = 0.0;
        *gamma = 0.0;
        *alpha = angle_cs(m[0], m[4], m[4] < 0.0);
    } else if (r22 <= -0.999999) {
        *beta = QOV_PI;
        *gamma = 0.0;
        *alpha = angle_cs(m[5], m[1], m[1] > 0.0);
    } else {
        double s = std::sqrt(m[8] * m[8] + m[9] * m[9]);
        *beta = std::atan2(s, clamp_unit(r22));
        *gamma = angle_cs(-m[8], m[9], m[9] < 0.0);
        *alpha = angle_cs(m[2], m[6], m[6] < 0.0);
    }
}

// The axis of a rotation by (nearly) pi, from the symmetric part of R:
// u u^T = (S - c I) / (1 - c). The largest diagonal element gives one
// component safely away from zero and the signs of the others; the overall
// sign follows the antisymmetric part when it is not negligible.
static qov_vector half_turn_axis(const double *m, double c, qov_vector anti) {
    double k = 1.0 - c;
    double diag[3] = {(m[0] - c) / k, (m[5] - c) / k, (m[10] - c) / k};
    int big = 0;
    for (int i = 1; i < 3; i++)
        if (diag[i] > diag[big]) big = i;
    if (!(diag[big] > 0.0)) return anti;  // not a rotation
    double ub = std::sqrt(diag[big]);
    double u[3];
    for (int j = 0; j < 3; j++)
        u[j] = j == big ? ub : (m[4 * big + j] + m[4 * j + big]) * 0.5 / (k * ub);
    qov_vector axis = v_make(u[0], u[1], u[2]);
    if (mag_vector(anti) > 2e-12 && dot_product(axis, anti) < 0.0) axis = v_neg(axis);
    return axis;
}

qov_axis_angle axis_tf(qov_transform t) {
    const double *m = t.m;
    qov_axis_angle aa;
    qov_vector anti = v_make(m[9] - m[6], m[2] - m[8], m[4] - m[1]);  // 2 sin(angle) axis
    double c = (m[0] + m[5] + m[10] - 1.0) * 0.5;
    double s = 0.5 * mag_vector(anti);
    aa.angle = std::atan2(s, c);
    if (!(aa.angle > 0.0)) {
        // No rotation: the axis is arbitrary, (1, 1, 1)/sqrt(3) for the identity.
        double d[3] = {m[0], m[5], m[10]};
        for (double &x : d) x = std::sqrt(x * 0.5 + 0.5 > 0.0 ? x * 0.5 + 0.5 : 0.0);
        aa.axis = v_make(d[0], m[1] < 0.0 ? -d[1] : d[1], m[2] < 0.0 ? -d[2] : d[2]);
        aa.angle = 0.0;
    } else if (c < -0.5) {
        aa.axis = half_turn_axis(m, c, anti);
    } else {
        aa.axis = v_lambdav(1.0 / (2.0 * s), anti);
    }
    aa.axis = unit_vector(aa.axis);
    return aa;
}

void gl_tf(qov_transform t, double *gl) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) gl[i + 4 * j] = t.m[4 * i + j];
    gl[3] = gl[7] = gl[11] = 0.0;
    gl[15] = 1.0;
}

// ---- Combination -----------------------------------------------------------

qov_transform tf_inverse(qov_transform t) {
    qov_transform r = tf_transpose(t);
    for (int i = 0; i < 3; i++) r.m[4 * i + 3] = -(t.m[i] * t.m[3] + t.m[4 + i] * t.m[7] + t.m[8 + i] * t.m[11]);
    return r;
}

// ---- Frames from points ----------------------------------------------------

qov_transform tf_origin_negz(qov_point p1, qov_point p2) {
    qov_transform m = tf_origin(p1);
    qov_vector q = v_ptpt(p1, p2);
    if (q.y != 0.0) {
        double a = q.x == 0.0 ? QOV_PI / 2.0 : -std::atan(q.y / q.x);
        qov_transform rz = tf_rotz(a);
        m = tf_tftf(m, rz);
        q = v_tfv(rz, q);
        q.y = 0.0;
    }
    if (q.x != 0.0) {
        double b;
        if (q.z == 0.0)
            b = q.x > 0.0 ? QOV_PI / 2.0 : -QOV_PI / 2.0;
        else if (q.z < 0.0)
            b = -std::atan(q.x / q.z);
        else
            b = QOV_PI - std::atan(q.x / q.z);
        m = tf_tftf(m, tf_roty(b));
    } else if (q.z > 0.0) {
        m = tf_tftf(m, tf_roty(QOV_PI));
    }
    return m;
}

qov_transform tf_origin_negz_posx(qov_point p1, qov_point p2, qov_point p3) {
    qov_transform f = tf_origin_negz(p1, p2);
    qov_point q = pt_tfpt(f, p3);
    double rho = std::sqrt(q.x * q.x + q.y * q.y);
    double turn = -0.0;
    if (rho > 0.0) {
        double a = std::atan2(std::fabs(q.y), q.x);
        turn = q.y < 0.0 ? a - QOV_2PI : -a;
    }
    return tf_tftf(f, tf_rotz(turn));
}

qov_transform tf_origin_posz(qov_point p1, qov_point p2) {
    return tf_tftf(tf_origin_negz(p1, p2), tf_roty(QOV_PI));
}

qov_transform tf_origin_posz_posx(qov_point p1, qov_point p2, qov_point p3) {
    return tf_tftf(tf_tftf(tf_origin_negz_posx(p1, p2, p3), tf_roty(QOV_PI)), tf_rotz(QOV_PI));
}

qov_transform tf_origin_poszv(qov_point p, qov_vector v) {
    qov_polar_point pv = pp_pt(pt_v(v));
    return tf_tftf(tf_tftf(tf_origin(p), tf_rotz(-pv.phi)), tf_roty(-pv.theta));
}

qov_transform tf_origin_poszv_posxv(qov_point p, qov_vector v, qov_vector w) {
    qov_transform m = tf_origin_poszv(p, v);
    qov_polar_point pw = pp_pt(pt_v(v_tfv(m, w)));
    return tf_tftf(m, tf_rotz(-pw.phi));
}

qov_transform tf_ptpta(qov_point p1, qov_point p2, double a) {
    qov_transform f = tf_origin_negz(p1, p2);
    return tf_tftf(tf_tftf(f, tf_rotz(a)), tf_inverse(f));
}

void print_transformation(qov_transform t) {
    qov_msg("Transformation matrix is :\n");
    for (int i = 0; i < 3; i++)
        qov_msg(" %f %f %f %f\n", t.m[4 * i], t.m[4 * i + 1], t.m[4 * i + 2], t.m[4 * i + 3]);
    qov_msg(" %f %f %f %f\n\n", 0.0, 0.0, 0.0, 1.0);
}
