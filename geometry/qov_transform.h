// Rigid transforms: the 3 x 4 matrix [R | t] stored row by row, element (i, j)
// at m[4 i + j]. A point maps to R p + t, a vector to R v. tf_tftf(first,
// second) applies first, then second. Euler angles are ZYZ, R = Rz(alpha)
// Ry(beta) Rz(gamma), radians. OpenGL matrices are 16 doubles, column-major.
#ifndef QOV_TRANSFORM_H
#define QOV_TRANSFORM_H

#include "geometry/qov_geom.h"

struct qov_transform {
    double m[12];
};

// A rotation as an angle in [0, pi] about a unit axis.
struct qov_axis_angle {
    double angle;
    qov_vector axis;
};

// ---- Construction ----------------------------------------------------------

qov_transform tf_identity();
qov_transform tf_v(qov_vector v);
qov_transform tf_translate(qov_vector v);
qov_transform tf_1_point(qov_point p);
qov_transform tf_origin(qov_point p);
qov_transform tf_scale(double s);
qov_transform tf_rotx(double a);
qov_transform tf_roty(double a);
qov_transform tf_rotz(double a);
qov_transform tf_rotv(qov_vector axis, double a);
qov_transform tf_euler(double alpha, double beta, double gamma);
qov_transform tf_gl(const double *gl);
qov_transform tf_copy(qov_transform t);
qov_transform tf_3_vectors(qov_vector a, qov_vector b, qov_vector c);
qov_transform tf_3_points(qov_point a, qov_point b, qov_point c);

// ---- Taking apart ----------------------------------------------------------

qov_vector v_tf(qov_transform t);
qov_transform tf_rtf(qov_transform t);
void tr_tf(qov_transform t, qov_vector *tr, qov_transform *rot);
void rt_tf(qov_transform t, qov_transform *rot, qov_vector *v);
void rzr_tf(qov_transform t, qov_transform *rest, double *distance, qov_transform *rot);
qov_transform tf_transpose(qov_transform t);
void euler_tf(qov_transform t, double *alpha, double *beta, double *gamma);
qov_axis_angle axis_tf(qov_transform t);
void gl_tf(qov_transform t, double *gl);

// ---- Combination and application -------------------------------------------

inline qov_transform tf_tftf(const qov_transform &a, const qov_transform &b) {
    qov_transform r;
    for (int i = 0; i < 3; i++) {
        const double *bi = b.m + 4 * i;
        for (int j = 0; j < 4; j++)
            r.m[4 * i + j] = bi[0] * a.m[j] + bi[1] * a.m[4 + j] + bi[2] * a.m[8 + j];
        r.m[4 * i + 3] += bi[3];
    }
    return r;
}

inline qov_point pt_tfpt(const qov_transform &t, qov_point p) {
    const double *m = t.m;
    return qov_point{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                     m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

inline qov_vector v_tfv(const qov_transform &t, qov_vector v) {
    const double *m = t.m;
    return qov_vector{m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                      m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

qov_transform tf_inverse(qov_transform t);

// ---- Frames from points ----------------------------------------------------

qov_transform tf_origin_negz(qov_point p1, qov_point p2);
qov_transform tf_origin_negz_posx(qov_point p1, qov_point p2, qov_point p3);
qov_transform tf_origin_posz(qov_point p1, qov_point p2);
qov_transform tf_origin_posz_posx(qov_point p1, qov_point p2, qov_point p3);
qov_transform tf_origin_poszv(qov_point p, qov_vector v);
qov_transform tf_origin_poszv_posxv(qov_point p, qov_vector v, qov_vector w);
qov_transform tf_ptpta(qov_point p1, qov_point p2, double a);

void print_transformation(qov_transform t);

#endif
