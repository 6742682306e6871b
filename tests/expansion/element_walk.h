// Test helper: a translation matrix applied one element at a time, the oracle of the kernels that
// take the channels side by side.
#ifndef QOV_TESTS_EXPANSION_ELEMENT_WALK_H
#define QOV_TESTS_EXPANSION_ELEMENT_WALK_H

#include <algorithm>
#include <cmath>

#include "expansion/qov_vector.h"

// The matrix walked one element at a time, each product added into b as it comes: b[n' l' +-m] +=
// t a[n l +-m], then for n' < n b[n l +-m] += (s t) a[n' l' +-m].  Fused (one rounding per
// multiply-add), or plain (the product rounded, then the sum: kept apart through a volatile, so that
// no build of this file fuses them).
inline void element_walk(int N, const double *T, const double *a, double *b, bool fused)
{
  std::fill(b, b + anlm_dim(N), 0.0);
  const auto add = [fused](double &y, double t, double x) {
    if (fused) {
      y = std::fma(t, x, y);
    } else {
      volatile double product = t * x;
      y = y + product;
    }
  };
  const double *t = T;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) {
          const int ia = anlm_index(n, l, 0), ib = anlm_index(np, lp, 0), width = std::min(l, lp) + 1;
          const double s = (l + lp) % 2 ? -1.0 : 1.0;
          for (int m = 0; m < width; m++) {
            add(b[ib - m], t[m], a[ia - m]);
            if (m > 0) add(b[ib + m], t[m], a[ia + m]);
          }
          for (int m = 0; np < n && m < width; m++) {
            add(b[ia - m], s * t[m], a[ib - m]);
            if (m > 0) add(b[ia + m], s * t[m], a[ib + m]);
          }
          t += width;
        }
}

#endif
