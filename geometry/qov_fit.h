// Least-squares superposition of corresponding point sets, RMS measures, the
// split of a ligand placement into docking coordinates, and rotation
// comparisons.
#ifndef QOV_FIT_H
#define QOV_FIT_H

#include "geometry/qov_transform.h"

// The rigid transform that best maps each p[i] onto q[i]; the identity when
// n < 1. Its rotation is always proper: a mirrored set gets the best rotation,
// never the reflection.
qov_transform tf_fitpts(int n, const qov_point *p, const qov_point *q);
qov_transform tf_fit_rot(int n, const qov_point *p, const qov_point *q);
double rms_pts(int n, const qov_point *a, const qov_point *b);
double rms_tf_pts(int n, qov_transform t, const qov_point *a, const qov_point *b);

// Splits T into the separation r, the receptor angles (beta_r, gamma_r) of
// the translation's direction and the ligand's ZYZ angles, so that T equals
// tf_euler(al, bl, gl), then tf_v((0, 0, r)), then the transpose of
// tf_euler(0, br, gr).
void polar_ligand_tf(qov_transform t, double *r, double *beta_r, double *gamma_r, double *alpha_l,
                     double *beta_l, double *gamma_l);

// Diagnostic fits of expansion coefficients (radial-angular of order N, or
// angular of order L), reported through the message log.
qov_transform tf_fit_anlm(int N, const double *a, const double *b);
qov_transform tf_fit_alm(int L, const double *a, const double *b);

void vec_cross3(const double *a, const double *b, double *c);
double rot_to_axis(const double *R, double *axis);
void rot_to_angles(const double *R, double *alpha, double *beta, double *gamma);
int degenerate_axes(qov_axis_angle a, qov_axis_angle b, double tol);
int degenerate_rotn(double a1, double b1, double g1, double a2, double b2, double g2, double tol);

#endif
