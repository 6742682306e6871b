// Test helper: overlap integrals of a basis function with a shifted one by 2-D quadrature, the
// oracle of the translation-matrix tests.
#ifndef QOV_TESTS_EXPANSION_OVERLAP_QUADRATURE_H
#define QOV_TESTS_EXPANSION_OVERLAP_QUADRATURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "expansion/qov_radial.h"
#include "tests/common/quadrature.h"

// Overlap integrals O(n1 l1, n2 l2; m) of phi_(n1 l1 m)(r) with phi_(n2 l2 m)(r - R z) for every
// pair up to order N, in prolate spheroidal coordinates (mu, nu) about the two centres:
// r = R(mu+nu)/2, r' = R(mu-nu)/2, where both cusps and the Gaussian tails are smooth. The
// azimuthal integral of two real harmonics of one m is 1.
struct overlaps {
  int N;
  std::vector<double> v;
  double operator()(int n1, int l1, int n2, int l2, int m) const
  {
    int P = N * (N + 1) / 2;
    return v[((size_t)(n1 * (n1 - 1) / 2 + l1) * P + (n2 * (n2 - 1) / 2 + l2)) * N + m];
  }
};

inline overlaps all_overlaps(int type, int N, double R)
{
  std::vector<double> xn, wn, xm, wm;
  gauss_legendre(32, xn, wn);
  gauss_legendre(20, xm, wm);
  const int P = N * (N + 1) / 2;
  overlaps o{N, std::vector<double>((size_t)P * P * N, 0.0)};
  const double reach = type == 1 ? 75.0 : 180.0;  // where the functions have died away
  const double mu_top = 1.0 + 2.0 * reach / R;
  const int panels = 24;
  const double width = (mu_top - 1.0) / panels;
  std::vector<double> f1(P), f2(P), a1((size_t)N * N), a2((size_t)N * N);
  for (int p = 0; p < panels; p++)
    for (size_t i = 0; i < xm.size(); i++) {
      double mu = 1.0 + width * (p + 0.5 * (xm[i] + 1.0));
      for (size_t j = 0; j < xn.size(); j++) {
        double nu = xn[j];
        double r1 = 0.5 * R * (mu + nu), r2 = 0.5 * R * (mu - nu);
        double c1 = std::max(-1.0, std::min(1.0, (1.0 + mu * nu) / (mu + nu)));
        double c2 = std::max(-1.0, std::min(1.0, (mu * nu - 1.0) / (mu - nu)));
        double t1 = std::acos(c1), t2 = std::acos(c2);
        for (int n = 1; n <= N; n++)
          for (int l = 0; l < n; l++) {
            int q = n * (n - 1) / 2 + l;
            f1[q] = type == 1 ? hnl(n, l, r1) : tnl(n, l, r1);
            f2[q] = type == 1 ? hnl(n, l, r2) : tnl(n, l, r2);
          }
        for (int l = 0; l < N; l++)
          for (int m = 0; m <= l; m++) {
            a1[l * N + m] = std::sqrt(2 * M_PI) * std::sph_legendre(l, m, t1);
            a2[l * N + m] = std::sqrt(2 * M_PI) * std::sph_legendre(l, m, t2);
          }
        double weight = wm[i] * 0.5 * width * wn[j] * (mu * mu - nu * nu) * std::pow(0.5 * R, 3);
        for (int n1 = 1; n1 <= N; n1++)
          for (int l1 = 0; l1 < n1; l1++)
            for (int n2 = 1; n2 <= N; n2++)
              for (int l2 = 0; l2 < n2; l2++) {
                int q1 = n1 * (n1 - 1) / 2 + l1, q2 = n2 * (n2 - 1) / 2 + l2;
                double base = weight * f1[q1] * f2[q2];
                double *out = &o.v[((size_t)q1 * P + q2) * N];
                for (int m = 0; m <= std::min(l1, l2); m++) out[m] += base * a1[l1 * N + m] * a2[l2 * N + m];
              }
      }
    }
  return o;
}

#endif
