// Rotation matrices of the real spherical harmonics and rotation of angular
// and radial-angular coefficient vectors.
//
// Euler angles are ZYZ: R = Rz(alpha) Ry(beta) Rz(gamma), beta in [0, pi]
// (a larger beta is taken as pi). d^l_jm(beta) is Wigner's small-d matrix;
// E^l_jm is the real matrix with sum over j of E^l_jm Y_lj(r) = Y_lm(R^-1 r).
// Rotating a vector gives b_lj = sum over m of E^l_jm a_lm, the expansion of
// f'(r) = f(R^-1 r); the same per shell n of a radial-angular vector.
#pragma once

#include "geometry/qov_transform.h"  // qov_axis_angle
#include "runtime/qov_simd.h"

// row[j] = d^l_mj(beta) for j = -l..-m and m..l; row points at the j = 0 entry.
void dlmj_r(int l, int m, double *row, double beta);
double dljm(int l, int j, int m, double beta);
double eljm(int l, int j, int m, double alpha, double beta, double gamma);

void alm_rotate(int L, const double *a, double *b, double alpha, double beta, double gamma);
// alm_rotate of count (const double *source, double *destination) pairs.
void alm_rotate_n(int L, int count, double alpha, double beta, double gamma, ...);
double ylm_euler(int l, int m, double theta, double phi, double alpha, double beta, double gamma);
void anlm_rotate(int N, const double *a, double *b, double alpha, double beta, double gamma);
void rot_gto(int count, int N, const double *a, double *b, double alpha, double beta, double gamma);
void rot_eto(int count, int N, const double *a, double *b, double alpha, double beta, double gamma);
// rot_gto with the kernels of a given vector level (qov_simd_level; one the processor lacks runs as
// its best, a negative one as x86-64), where rot_gto takes the level in use; every level gives the
// same bits.
void rot_gto_at(int level, int count, int N, const double *a, double *b, double alpha, double beta,
                double gamma);

double eljm_trace(int l, double alpha, double beta, double gamma);
double eljm_subtrace(int l, int k, double alpha, double beta, double gamma);

// The rotation of E^1 as an angle in [0, pi] about a unit axis.
qov_axis_angle eljm_axis(int l, double alpha, double beta, double gamma);

double dljm0(int l, int j, int m, double beta);  // Wigner's sum itself
double delta_ljm(int l, int j, int m);           // d^l_jm(pi/2)
double dljm1(int l, int j, int m, double beta);  // Fourier sum of the Delta terms

// Tables c[m] = cos(m phi), s[m] = sin(m phi) and lam[m] are centred at m = 0.
void anlm_rot_phi(int N, const double *c, const double *s, const double *a, double *b);
double anlm_sub_phi(int N, const double *a, const double *b, const double *c, const double *s);
void anlm_lambda(int N, const double *a, double *lam);
double lambda_sum(int M, const double *x, const double *y);
void lambda_fs(int M, const double *a, const double *b, double *c, double *s);
