// All radial basis values of one radius at order 32, for both bases, with and without the norms.
#include <benchmark/benchmark.h>

#include "expansion/qov_radial.h"

static const int kOrder = 32;
static const int kPacked = kOrder * (kOrder + 1) / 2;

// Times one table of values at order 32, a new radius every call so that the kept exponential never
// answers; with `norm`, each value is then multiplied by its norm.
static void time_all_values(benchmark::State &state, void (*values)(int, double *, double), const double *norm)
{
    double out[kPacked];
    double r = 0.5;
    for (auto _ : state) {
        values(kOrder, out, r);
        if (norm)
            for (int i = 0; i < kPacked; i++) out[i] *= norm[i];
        benchmark::DoNotOptimize(out);
        r = (r > 30.0) ? 0.5 : r + 0.013;
    }
}

static void BM_GaussianAllValuesN32(benchmark::State &state) { time_all_values(state, hnl_all_bar, nullptr); }

static void BM_ExponentialAllValuesN32(benchmark::State &state) { time_all_values(state, tnl_all_bar, nullptr); }

// Normalised values: the unnormalised table times the norms, as the coefficient integrations use it.
static void BM_GaussianNormalisedN32(benchmark::State &state)
{
    double norm[kPacked];
    hnl_all_norm(kOrder, norm);
    time_all_values(state, hnl_all_bar, norm);
}

BENCHMARK(BM_GaussianAllValuesN32);
BENCHMARK(BM_ExponentialAllValuesN32);
BENCHMARK(BM_GaussianNormalisedN32);

BENCHMARK_MAIN();
