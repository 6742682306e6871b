// Test helper: every normalised real spherical harmonic Y_lm, l = 0..L, at one direction, in the
// program's packed order, for the tests that check sums and rotations of harmonics.
#ifndef QOV_TESTS_COMMON_HARMONICS_H
#define QOV_TESTS_COMMON_HARMONICS_H

#include <cstddef>
#include <vector>

#include "expansion/qov_ylm.h"

inline std::vector<double> all_y(int L, double theta, double phi)
{
  std::vector<double> y((L + 1) * (L + 1)), n((L + 1) * (L + 1));
  ylm_all_bar(L, y.data(), theta, phi);
  ylm_all_norm(L, n.data());
  for (size_t i = 0; i < y.size(); i++) y[i] *= n[i];
  return y;
}

#endif
