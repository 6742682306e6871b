// Test helper: Gauss-Legendre quadrature on [-1, 1], the oracle of the expansion tests that
// integrate over cos(theta).
#ifndef QOV_TESTS_COMMON_QUADRATURE_H
#define QOV_TESTS_COMMON_QUADRATURE_H

#include <cmath>
#include <vector>

// The n nodes and weights, by Newton's method on P_n; the rule is exact for polynomials of
// degree up to 2n - 1.
inline void gauss_legendre(int n, std::vector<double> &x, std::vector<double> &w)
{
  x.resize(n);
  w.resize(n);
  for (int i = 0; i < n; i++) {
    double z = std::cos(M_PI * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; it++) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= n; k++) {
        double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1);
      double dz = p1 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-16) break;
    }
    x[i] = z;
    w[i] = 2.0 / ((1 - z * z) * dp * dp);
  }
}

#endif
