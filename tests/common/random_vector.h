// Test helper: reproducible vectors of random values, uniform in [-1, 1), for the transform and
// coefficient-vector tests.
#ifndef QOV_TESTS_COMMON_RANDOM_VECTOR_H
#define QOV_TESTS_COMMON_RANDOM_VECTOR_H

#include <cstddef>
#include <random>
#include <vector>

inline std::vector<double> random_vector(size_t size, unsigned seed)
{
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(size);
  for (double &x : v) x = u(gen);
  return v;
}

#endif
