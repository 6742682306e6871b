// Below the working precision the order-32 translation series go wrong: every element is an inner
// product of two unit vectors, so none may exceed 1 in magnitude, yet the exponential-type series
// at 128 bits gives elements far above it (the Gaussian-type one does too at 64 bits; one order-32
// series is what a quick test can afford). At the working precision the matrices agree with 320
// bits and with closed forms: see the translation tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_tm.h"
#include "tests/runtime/child_run.h"

// The largest element magnitude of the order-32 series of `type` at 30 A, computed at `bits`.
static double largest_element_at(int type, int bits)
{
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", "/tmp", 1);
    qov_cache_mode(0);
    const int N = 32;
    std::vector<double> T((size_t)tm_dim(N));
    tm_bits(bits);
    if (type == 1) tm_gto_ser(N, T.data(), 30.0);
    else tm_eto_ser(N, T.data(), 30.0);
    double largest = 0.0;
    for (double v : T) largest = std::max(largest, std::fabs(v));
    printf("|%.6g|", largest);
    fflush(stdout);
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  size_t end = r.out.rfind('|'), start = r.out.rfind('|', end - 1);
  if (end == std::string::npos || start == std::string::npos) return -1.0;
  return std::atof(r.out.substr(start + 1, end - start - 1).c_str());
}

TEST(TranslationLowPrecision, ExponentialTypeOrder32At128BitsHasElementsAboveOne)
{
  EXPECT_GT(largest_element_at(0, 128), 10.0);
}
