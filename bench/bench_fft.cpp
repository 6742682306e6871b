// Fourier-series synthesis of 25 terms over 128 twist angles on each path (the Hartley path
// should be several times faster than the direct sum), and a synthesis that takes the direct sum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "expansion/qov_fft.h"

static void make_series(int M, std::vector<double> &a, std::vector<double> &b)
{
    a.resize(M);
    b.resize(M);
    for (int m = 0; m < M; m++) {
        a[m] = std::cos(0.37 * m + 0.1) / (1 + m);
        b[m] = std::sin(0.53 * m + 0.2) / (1 + m);
    }
    b[0] = a[0];
}

static void run_synthesis(benchmark::State &state, int path)
{
    const int M = 25, k = 7;
    qov_fft_alloc(k);
    std::vector<double> a, b, out(1 << k);
    make_series(M, a, b);
    qov_fft_mode(path == 1 ? 0 : 1);
    for (auto _ : state) {
        if (path == 2)
            qov_do_own_fs(M, a.data(), b.data(), out.data());
        else
            qov_fft_fs(M, a.data(), b.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    qov_fft_mode(1);
}

// Path 0: Hartley (the default mode), 1: complex FFT, 2: direct sum from the tables.
static void BM_SynthesisHartley(benchmark::State &state) { run_synthesis(state, 0); }
static void BM_SynthesisComplexFft(benchmark::State &state) { run_synthesis(state, 1); }
static void BM_SynthesisDirect(benchmark::State &state) { run_synthesis(state, 2); }

// The direct sum with library cos and sin per term, for comparison.
static void BM_SynthesisDirectLibm(benchmark::State &state)
{
    const int M = 25, nn = 128;
    std::vector<double> a, b, out(nn);
    make_series(M, a, b);
    for (auto _ : state) {
        for (int t = 0; t < nn; t++) {
            double w = 6.283185307179586 / nn * t, s = 0.0;
            for (int m = 0; m < M; m++) s += a[m] * std::cos(m * w) + b[m] * std::sin(m * w);
            out[t] = s;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// 20 terms over 32 angles: 2M >= nn, so the synthesis takes the direct sum.
static void BM_SynthesisDirectPath32(benchmark::State &state)
{
    const int M = 20;
    qov_fft_alloc(5);
    std::vector<double> a, b, out(32);
    make_series(M, a, b);
    for (auto _ : state) {
        qov_fft_fs(M, a.data(), b.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SynthesisHartley);
BENCHMARK(BM_SynthesisComplexFft);
BENCHMARK(BM_SynthesisDirect);
BENCHMARK(BM_SynthesisDirectLibm);
BENCHMARK(BM_SynthesisDirectPath32);

BENCHMARK_MAIN();
