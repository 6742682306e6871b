// Spherical Bessel functions j_l and their relatives: series, recurrences, the reverse Bessel
// polynomials theta_n and the modified spherical Bessel functions of the second kind (scaled).
#pragma once

// j_l(x) for l = 0..L (L <= 32): the series below x = 10; from x = 10 the upward recurrence, the
// orders from floor(x) to L replaced by the series when x < L.
void jlr_all(int L, double *out, double x);
void jlr_vec(int L, double *out, double x);  // the upward recurrence from sin x / x
double jlr_ser(int l, double x);             // the power series, stopping after a term below 1e-12
// The same with the series stopping after a term below 1e-16.
void hjlr_all(int L, double *out, double x);
void hjlr_vec(int L, double *out, double x);
double hjlr_ser(int l, double x);
double jlr(int l, double x);  // j_l(x), l <= 32, from the orders 0..32 kept for the last x
// sqrt(pi/(2x)) J_(l+1/2)(x) by a fixed 399-term series (|x| at least 0.001; (-1)^l for x < 0).
double jlr_not_used(int l, double x);
// The coefficients c(l, k) = (l+k)! / (2^k k! (l-k)!) of the closed form
// j_l(x) = sum over k of c(l, k) x^-(k+1) sin(x - (l-k) pi/2), at l(l+1)/2 + k for l <= L; a table
// of (L+1)(L+2)/2 doubles kept by the module (null for L outside 0..32).
const double *clj_jlr(int L);
double knr(int n, double x);  // e^x K_(n+1/2)(x) = sqrt(pi/(2x)) sum (n+k)!/(k!(n-k)!(2x)^k)
double rnr(int n, double x);  // reverse Bessel polynomial theta_n(x) by its explicit sum
void rnr_all(int N, double *out, double x);  // theta_0..theta_N by the recurrence
void hrnr_all(int N, double *out, double x);
void hrnr_all_bar(int N, double *out, double x);  // theta_n(x) / (2^n n!) by the explicit sum
