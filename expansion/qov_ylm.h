// Associated Legendre functions and real spherical harmonics up to degree 32.
//
// P_l^m carries the Condon-Shortley phase. Ybar_lm(theta, phi) =
// P_l^|m|(cos theta) zm_bar(m, phi); Y_lm = N_lm Ybar_lm with N_lm =
// plm_norm(l, m) zm_norm(m), orthonormal on the sphere. Legendre tables are
// packed at l(l+1)/2 + m (m >= 0); angular coefficient vectors of degree L at
// l(l+1) + m, (L+1)^2 entries.
#pragma once

#include "expansion/qov_special.h"

// Azimuthal tables: buf[32 + m] for m = -L..L.
void zm_all_bar(int L, double *buf, double phi);
void zm_all(int L, double *buf, double phi);
double tn(int n, double x);  // normalised Chebyshev function

void plm_all_bar(int L, double *out, double theta);
double plm_series(int l, int m, double theta);
double plm_norm(int l, int m);
double plm(int l, int m, double theta);
double ylm(int l, int m, double theta, double phi);
void ylm_all_bar(int L, double *out, double theta, double phi);
void ylm_all_norm(int L, double *out);
void alm_zero(int L, double *a);
double alm_value(int L, const double *a, double theta, double phi);

double alm_sum(int L, const double *a, const double *b);
double qlm(int l, int m, double theta);
qov_complex cylm(int l, int m, double theta, double phi);
double ylm_potential(int L, const double *q, double R, double r, double theta, double phi);
double dplm(int l, int m, double theta);
double dplm_dtheta(int l, int m, double theta);
double iplm(int l, int m, double theta1, double theta2);
double ipklm(int k, int l, int m, double theta1, double theta2);

// The older layout of the Legendre coefficients (powers cos^(2k-l-m)).
void plm_init_old();
double plm_series_old(int l, int m, double theta);
double ipklm_old(int k, int l, int m, double theta1, double theta2);

void ylm_direct(int flag);  // non-zero: plm evaluates the series every time
void ylm_short(int flag);   // read only by plm_init_old
