// Inner-loop geometry: transform composition and application, RMS of a
// placement, superposition of a backbone-sized set, and a 32 x 32 eigen solve.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geometry/qov_fit.h"
#include "geometry/qov_math.h"

// Points in a cube from -20 to 20 on each axis. The fixed seed gives the same set on each run, so
// timings can be compared.
static std::vector<qov_point> random_points(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-20, 20);
    std::vector<qov_point> p(n);
    for (qov_point &x : p) x = pt_make(u(rng), u(rng), u(rng));
    return p;
}

static void BM_TransformCompose(benchmark::State &state) {
    qov_transform a = tf_tftf(tf_euler(0.3, 1.1, 2.0), tf_v(v_make(1, 2, 3)));
    qov_transform b = tf_euler(1.3, 0.4, 5.0);
    for (auto _ : state) {
        // The result feeds the next pass, so each composition has to wait for the one before and
        // cannot be moved out of the loop.
        a = tf_tftf(a, b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_TransformCompose);

static void BM_TransformPoints(benchmark::State &state) {
    std::vector<qov_point> p = random_points(10000, 1);
    qov_transform t = tf_tftf(tf_euler(0.3, 1.1, 2.0), tf_v(v_make(1, 2, 3)));
    for (auto _ : state) {
        // Points are overwritten in place, so each pass transforms the output of the last without
        // a copy in the timing.
        for (qov_point &x : p) x = pt_tfpt(t, x);
        benchmark::DoNotOptimize(p.data());
    }
    // Counts 10,000 items a pass, which turns the report into points per second.
    state.SetItemsProcessed(state.iterations() * p.size());
}
BENCHMARK(BM_TransformPoints);

static void BM_RmsOfPlacement(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    // Different seeds make the two sets unrelated, so the RMS is taken over large distances and
    // not a near match.
    std::vector<qov_point> a = random_points(n, 2), b = random_points(n, 3);
    qov_transform t = tf_euler(0.3, 1.1, 2.0);
    for (auto _ : state) benchmark::DoNotOptimize(rms_tf_pts(n, t, a.data(), b.data()));
}
// Two sizes ten times apart show how the time grows with the number of points.
BENCHMARK(BM_RmsOfPlacement)->Arg(300)->Arg(3000);

static void BM_FitPoints(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    std::vector<qov_point> a = random_points(n, 4), b = random_points(n, 5);
    // Passing the returned transform to DoNotOptimize keeps the compiler from dropping a fit whose
    // result is otherwise unused.
    for (auto _ : state) benchmark::DoNotOptimize(tf_fitpts(n, a.data(), b.data()));
}
BENCHMARK(BM_FitPoints)->Arg(300)->Arg(3000);

static void BM_EigenQl32(benchmark::State &state) {
    const int n = 32;
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> A(n * n), V(n * n), d(n);
    // Draws one triangle and mirrors it, so the matrix is exactly symmetric: i = 2, j = 1 sets
    // elements 34 and 65 to the same value.
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) A[i + j * n] = A[j + i * n] = u(rng);
    for (auto _ : state) {
        mat_eigen_ql(n, A.data(), V.data(), d.data());
        benchmark::DoNotOptimize(d.data());
    }
}
BENCHMARK(BM_EigenQl32);

BENCHMARK_MAIN();
