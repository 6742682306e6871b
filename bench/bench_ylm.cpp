// Harmonics and rotations on the docking paths: all harmonics of one
// direction at degree 32 (once per surface point), and the rotation of one
// radial-angular coefficient vector at orders 25 and 32 (once per
// orientation), with fresh angles (E cache rebuilt) and repeated angles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "expansion/qov_rotate.h"
#include "expansion/qov_ylm.h"

static void BM_YlmAllBar(benchmark::State &state) {
  const int L = (int)state.range(0);
  std::vector<double> out((L + 1) * (L + 1));
  double theta = 0.1, phi = 0.2;
  for (auto _ : state) {
    // A new direction each time, as over the points of a surface.
    theta += 0.0123;
    if (theta > 3.1) theta = 0.1;
    phi += 0.0457;
    ylm_all_bar(L, out.data(), theta, phi);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_YlmAllBar)->Arg(32);

static std::vector<double> make_vector(int N) {
  std::vector<double> a(N * (N + 1) * (2 * N + 1) / 6);
  for (size_t i = 0; i < a.size(); i++) a[i] = std::sin(0.37 * i + 0.1);
  return a;
}

static void BM_AnlmRotateFresh(benchmark::State &state) {
  const int N = (int)state.range(0);
  std::vector<double> a = make_vector(N), b(a.size());
  double alpha = 0.3, beta = 0.7, gamma = -1.1;
  for (auto _ : state) {
    beta += 1e-7;  // a new orientation: the E cache is rebuilt
    anlm_rotate(N, a.data(), b.data(), alpha, beta, gamma);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_AnlmRotateFresh)->Arg(25)->Arg(32)->Unit(benchmark::kMicrosecond);

static void BM_AnlmRotateRepeated(benchmark::State &state) {
  const int N = (int)state.range(0);
  std::vector<double> a = make_vector(N), b(a.size());
  anlm_rotate(N, a.data(), b.data(), 0.3, 0.7, -1.1);
  for (auto _ : state) {
    anlm_rotate(N, a.data(), b.data(), 0.3, 0.7, -1.1);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_AnlmRotateRepeated)->Arg(25)->Arg(32)->Unit(benchmark::kMicrosecond);

static void BM_AlmRotate(benchmark::State &state) {
  const int L = (int)state.range(0);
  std::vector<double> a((L + 1) * (L + 1)), b(a.size());
  for (size_t i = 0; i < a.size(); i++) a[i] = std::cos(0.21 * i);
  double beta = 0.9;
  for (auto _ : state) {
    beta += 1e-7;
    alm_rotate(L, a.data(), b.data(), 0.4, beta, 1.3);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_AlmRotate)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
