// All radial basis values of one radius at order 32, for both bases, with and without the norms.
#include <benchmark/benchmark.h>

#include "expansion/qov_radial.h"

static const int kOrder = 32;
static const int kPacked = kOrder * (kOrder + 1) / 2;

// A new radius every call, so the kept exponential never answers.
static void BM_GaussianAllValuesN32(benchmark::State &state)
{
    double out[kPacked];
    double r = 0.5;
    for (auto _ : state) {
        hnl_all_bar(kOrder, out, r);
        benchmark::DoNotOptimize(out);
        r = (r > 30.0) ? 0.5 : r + 0.013;
    }
}

static void BM_ExponentialAllValuesN32(benchmark::State &state)
{
    double out[kPacked];
    double r = 0.5;
    for (auto _ : state) {
        tnl_all_bar(kOrder, out, r);
        benchmark::DoNotOptimize(out);
        r = (r > 30.0) ? 0.5 : r + 0.013;
    }
}

// Normalised values: the unnormalised table times the norms, as the coefficient integrations use it.
static void BM_GaussianNormalisedN32(benchmark::State &state)
{
    double out[kPacked], norm[kPacked];
    hnl_all_norm(kOrder, norm);
    double r = 0.5;
    for (auto _ : state) {
        hnl_all_bar(kOrder, out, r);
        for (int i = 0; i < kPacked; i++) out[i] *= norm[i];
        benchmark::DoNotOptimize(out);
        r = (r > 30.0) ? 0.5 : r + 0.013;
    }
}

BENCHMARK(BM_GaussianAllValuesN32);
BENCHMARK(BM_ExponentialAllValuesN32);
BENCHMARK(BM_GaussianNormalisedN32);

BENCHMARK_MAIN();
