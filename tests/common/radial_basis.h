// Test helper: the normalised radial functions of the expansions written out from their closed
// forms (generalised Laguerre polynomials by recurrence, norms from the Gamma function), as an
// oracle that shares nothing with the program's tables. The scales are the program's settings:
// q for the Gaussian-type functions, t = 2x for the exponential-type ones.
#ifndef QOV_TESTS_COMMON_RADIAL_BASIS_H
#define QOV_TESTS_COMMON_RADIAL_BASIS_H

#include <cmath>
#include <vector>

// L^(a)_k(x) by the three-term recurrence.
inline double test_laguerre(int k, double a, double x)
{
  double l0 = 1.0, l1 = 1.0 + a - x;
  if (k == 0) return l0;
  for (int j = 1; j < k; j++) {
    double l2 = ((2 * j + 1 + a - x) * l1 - (j + a) * l0) / (j + 1);
    l0 = l1;
    l1 = l2;
  }
  return l1;
}

// Gaussian-type R_nl(r) = c (r/sqrt(q))^l exp(-r^2/2q) L^(l+1/2)_(n-l-1)(r^2/q), with
// c^2 = 2 (n-l-1)! / (q^(3/2) Gamma(n+1/2)), so that the integral of R^2 r^2 dr is 1.
inline double test_gto(int n, int l, double r, double q)
{
  int k = n - l - 1;
  double c2 = 2.0 * std::exp(std::lgamma(k + 1.0) - std::lgamma(n + 0.5)) / std::pow(q, 1.5);
  double rho = r * r / q;
  return std::sqrt(c2) * std::pow(r / std::sqrt(q), l) * std::exp(-0.5 * rho) * test_laguerre(k, l + 0.5, rho);
}

// Every Gaussian-type R_nl(r), n = 1..N, l < n, at out[n(n-1)/2 + l]: the same closed form with
// one Laguerre recurrence per l (norms kept for the last N and q).
inline void test_gto_all(int N, double r, double q, double *out)
{
  static std::vector<double> norm;
  static int norm_order = 0;
  static double norm_q = 0.0;
  if (norm_order != N || norm_q != q) {
    norm.assign(N * (N + 1) / 2, 0.0);
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++)
        norm[n * (n - 1) / 2 + l] =
            std::sqrt(2.0 * std::exp(std::lgamma(n - l + 0.0) - std::lgamma(n + 0.5)) / std::pow(q, 1.5));
    norm_order = N;
    norm_q = q;
  }
  double x = r / std::sqrt(q), rho = r * r / q, e = std::exp(-0.5 * rho), xl = 1.0;
  for (int l = 0; l < N; l++, xl *= x) {
    double a = l + 0.5, cur = 1.0, prev = 0.0;
    for (int k = 0; l + k + 1 <= N; k++) {
      int n = l + k + 1;
      out[n * (n - 1) / 2 + l] = norm[n * (n - 1) / 2 + l] * xl * e * cur;
      double next = k == 0 ? 1.0 + a - rho : ((2 * k + 1 + a - rho) * cur - (k + a) * prev) / (k + 1);
      prev = cur;
      cur = next;
    }
  }
}

// Exponential-type R_nl(r) = c exp(-rho/2) rho^l L^(2l+2)_(n-l-1)(rho), rho = t r, with
// c^2 = t^3 (n-l-1)! / (n+l+1)!.
inline double test_eto(int n, int l, double r, double t)
{
  int k = n - l - 1;
  double c2 = std::pow(t, 3) * std::exp(std::lgamma(k + 1.0) - std::lgamma(n + l + 2.0));
  double rho = t * r;
  return std::sqrt(c2) * std::exp(-0.5 * rho) * std::pow(rho, l) * test_laguerre(k, 2.0 * l + 2.0, rho);
}

#endif
