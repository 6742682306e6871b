// Docking kernels: the reduction of a receptor and a ligand orientation to the twist series at
// N = 16 (one channel) and N = 25 (one, two and four channels), with the ligand vectors in cache
// and streamed from a buffer of 642 ligand samples; the grouped and interleaved reductions (eight
// receptors side by side against one, two or four ligands, these also in degree order as the scan
// keeps them); and the whole per-orientation step of the one-receptor path (reduction, 64-twist
// synthesis, best twist); the best twist of eight receptors side by side. Without QOV_SIMD the
// program runs itself at each vector level the machine supports, every line led by the level and
// the cores online; each line's label names the level whose kernel ran, as the kernel noted it.
// Rates are multiply-adds per processor second and their share of the peak of that level's vector
// unit on one core, measured here by a register-resident FMA loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_peak.h"
#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_simd_dispatch.h"
#include "tests/common/random_vector.h"

static double peak = 1.0;  // the level's unit, multiply-adds per second

// The label of a line: the level whose kernel of `family` ran last, and the cores online.
static void label(benchmark::State &state, qov_kernel_family family)
{
    const int ran = qov_kernel_ran(family);
    state.SetLabel(std::string(ran < 0 ? "no kernel" : qov_simd_name(static_cast<qov_simd_level>(ran))) + " ran, " +
                   std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores");
}

static void report(benchmark::State &state, double macs_per_iteration, qov_kernel_family family)
{
    label(state, family);
    const double macs = macs_per_iteration * static_cast<double>(state.iterations());
    state.counters["MAC/s"] = benchmark::Counter(macs, benchmark::Counter::kIsRate);
    state.counters["of_peak"] = benchmark::Counter(macs / peak, benchmark::Counter::kIsRate);
}

// ---- Reduction ----------------------------------------------------------------------------------

// The two channel vectors of `count` receptor samples, and pointers to them as the grouped kernels
// take them.
struct receptor_vectors {
    std::vector<std::vector<double>> r1, r2;
    std::vector<const double *> a1, a2;
    receptor_vectors(int count, size_t nv)
    {
        for (int r = 0; r < count; r++) {
            r1.push_back(random_vector(nv, 10 + r));
            r2.push_back(random_vector(nv, 20 + r));
        }
        for (int r = 0; r < count; r++) a1.push_back(r1[r].data()), a2.push_back(r2[r].data());
    }
};


// The first 64-byte boundary of a buffer holding 8 doubles more than it needs: the stages keep
// their interleaved receptors so, each eight doubles in one cache line.
static double *aligned64(std::vector<double> &v)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(v.data());
    return v.data() + ((64 - at % 64) % 64) / sizeof(double);
}

// Arguments: N, channels, ligand samples (1: in cache; 642: streamed, one sample after another).
static void BM_Reduce(benchmark::State &state)
{
    const int N = static_cast<int>(state.range(0)), channels = static_cast<int>(state.range(1));
    const int samples = static_cast<int>(state.range(2));
    const size_t nv = anlm_dim(N), per = nv * channels;
    std::vector<double> a1 = random_vector(per, 1), a2 = random_vector(per, 2);
    std::vector<double> b1 = random_vector(per * samples, 3), b2 = random_vector(per * samples, 4);
    std::vector<double> w1(2 * N - 1), w2(2 * N - 1), a(N * channels), b(N * channels);
    int j = 0;
    for (auto _ : state) {
        qov_docker_reduce(channels, N, a1.data(), a2.data(), b1.data() + j * per, b2.data() + j * per, w1.data(),
                          w2.data(), a.data(), b.data());
        benchmark::DoNotOptimize(a.data());
        if (++j == samples) j = 0;
    }
    report(state, 4.0 * static_cast<double>(per), QOV_KERNEL_REDUCE);
}
BENCHMARK(BM_Reduce)
    ->ArgNames({"N", "channels", "samples"})
    ->Args({16, 1, 1})
    ->Args({16, 1, 642})
    ->Args({25, 1, 1})
    ->Args({25, 1, 642})
    ->Args({25, 2, 1})
    ->Args({25, 2, 642})
    ->Args({25, 4, 1})
    ->Args({25, 4, 642});

// Four receptors against each ligand sample, one channel, the ligand streamed from 642 samples
// (arguments N, receptors): the ligand buffer is read once per four receptor samples.
static void BM_ReduceGroup(benchmark::State &state)
{
    const int N = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1)), samples = 642;
    const size_t nv = anlm_dim(N);
    const receptor_vectors r(count, nv);
    const std::vector<const double *> &a1 = r.a1, &a2 = r.a2;
    std::vector<double> b1 = random_vector(nv * samples, 3), b2 = random_vector(nv * samples, 4);
    std::vector<double> w1(count * (2 * N - 1)), w2(w1.size()), a(count * N), b(count * N);
    int j = 0;
    for (auto _ : state) {
        qov_docker_reduce_group(count, N, a1.data(), a2.data(), b1.data() + j * nv, b2.data() + j * nv, w1.data(),
                                w2.data(), a.data(), b.data());
        benchmark::DoNotOptimize(a.data());
        if (++j == samples) j = 0;
    }
    report(state, 4.0 * static_cast<double>(nv) * count, QOV_KERNEL_REDUCE);
}
BENCHMARK(BM_ReduceGroup)
    ->ArgNames({"N", "receptors"})
    ->Args({16, 4})
    ->Args({16, 8})
    ->Args({16, 32})
    ->Args({25, 4})
    ->Args({25, 8})
    ->Args({25, 32});

// `count` random receptor pairs interleaved eight side by side on 64-byte boundaries, as a stage keeps
// them: x1 and x2 hold the two members, one block of 8 x nv values per eight receptors.
struct interleaved_receptors {
    std::vector<double> x1_block, x2_block;
    const double *x1, *x2;
    interleaved_receptors(int count, int N)
    {
        const size_t nv = anlm_dim(N);
        const int octs = (count + 7) / 8;
        const receptor_vectors r(count, nv);
        x1_block.assign(8 * nv * octs + 8, 0.0);
        x2_block.assign(x1_block.size(), 0.0);
        double *w1 = aligned64(x1_block), *w2 = aligned64(x2_block);
        for (int g = 0; g < octs; g++) {
            const int lanes = count - 8 * g < 8 ? count - 8 * g : 8;
            qov_interleave8(lanes, 1, N, r.a1.data() + 8 * g, w1 + 8 * nv * g);
            qov_interleave8(lanes, 1, N, r.a2.data() + 8 * g, w2 + 8 * nv * g);
        }
        x1 = w1;
        x2 = w2;
    }
};

// What the interleaved benchmarks share: `count` receptors at order N interleaved eight side by
// side, and `samples` random ligand samples to stream past them.
struct interleaved_case {
    int N, count, octs;
    size_t nv;
    interleaved_receptors x;
    std::vector<double> b1, b2;
    interleaved_case(const benchmark::State &state, int samples)
        : N(static_cast<int>(state.range(0))), count(static_cast<int>(state.range(1))), octs((count + 7) / 8),
          nv(anlm_dim(N)), x(count, N), b1(random_vector(nv * samples, 3)), b2(random_vector(nv * samples, 4))
    {
    }
    int lanes(int g) const { return count - 8 * g < 8 ? count - 8 * g : 8; }
    const double *x1(int g) const { return x.x1 + 8 * nv * g; }
    const double *x2(int g) const { return x.x2 + 8 * nv * g; }
};

// The same with the receptors interleaved eight side by side (qov_docker_reduce8), the
// interleaving done once before the ligand samples stream by, as a stage does per block.
static void BM_ReduceInterleaved(benchmark::State &state)
{
    const int samples = 642;
    const interleaved_case c(state, samples);
    const int N = c.N;
    const size_t nv = c.nv;
    std::vector<double> w(16 * (2 * N - 1)), a(8 * N), b(8 * N);
    int j = 0;
    for (auto _ : state) {
        for (int g = 0; g < c.octs; g++)
            qov_docker_reduce8(c.lanes(g), 1, N, c.x1(g), c.x2(g), c.b1.data() + j * nv, c.b2.data() + j * nv,
                               w.data(), a.data(), b.data());
        benchmark::DoNotOptimize(a.data());
        if (++j == samples) j = 0;
    }
    report(state, 4.0 * static_cast<double>(nv) * c.count, QOV_KERNEL_REDUCE8);
}
BENCHMARK(BM_ReduceInterleaved)->ArgNames({"N", "receptors"})->Args({16, 8})->Args({16, 32})->Args({25, 32});

// The same against S ligand samples at once (qov_docker_reduce8_2 or _4), as the stages do where
// the vector units pay for it: each interleaved receptor entry is read once for all of them.
template <int S>
static void reduce_interleaved_slots(benchmark::State &state, int samples,
                                     void (*reduce)(int, int, int, const double *, const double *,
                                                    const double *const *, const double *const *, double *,
                                                    double *const *, double *const *))
{
    const interleaved_case c(state, samples);
    const int N = c.N;
    const size_t nv = c.nv;
    std::vector<double> w(16 * S * (2 * N - 1)), a(8 * S * N), b(8 * S * N);
    double *pa[S], *pb[S];
    for (int g = 0; g < S; g++) pa[g] = a.data() + 8 * N * g, pb[g] = b.data() + 8 * N * g;
    int j = 0;
    for (auto _ : state) {
        const double *l1[S], *l2[S];
        for (int g = 0; g < S; g++) l1[g] = c.b1.data() + (j + g) * nv, l2[g] = c.b2.data() + (j + g) * nv;
        for (int g = 0; g < c.octs; g++) reduce(c.lanes(g), 1, N, c.x1(g), c.x2(g), l1, l2, w.data(), pa, pb);
        benchmark::DoNotOptimize(a.data());
        j += S;
        if (j + S - 1 >= samples) j = 0;
    }
    report(state, S * 4.0 * static_cast<double>(nv) * c.count, QOV_KERNEL_REDUCE8);
}

static void BM_ReduceInterleavedPairs(benchmark::State &state)
{
    reduce_interleaved_slots<2>(state, 642, qov_docker_reduce8_2);
}

static void BM_ReduceInterleavedQuads(benchmark::State &state)
{
    reduce_interleaved_slots<4>(state, 644, qov_docker_reduce8_4);
}
BENCHMARK(BM_ReduceInterleavedQuads)->ArgNames({"N", "receptors"})->Args({16, 8})->Args({16, 32})->Args({25, 32});

BENCHMARK(BM_ReduceInterleavedPairs)->ArgNames({"N", "receptors"})->Args({16, 8})->Args({16, 32})->Args({25, 32});

// The scan's work rows with the ligands kept in degree order (qov_docker_rows8_d) against one or four
// ligands at once (the scan's slots: four where qov_docker_pairs_pay, else one), as the scan keeps
// its ligand slots: each ligand is read shell after shell in address order (arguments N, receptors,
// slots).
static void BM_ReduceInterleavedDegree(benchmark::State &state)
{
    const int samples = 644, slots = static_cast<int>(state.range(2));
    interleaved_case c(state, samples);
    const int N = c.N;
    const size_t nv = c.nv;
    std::vector<double> d1(c.b1.size()), d2(c.b2.size()), w(64 * (2 * N - 1));
    for (int j = 0; j < samples; j++) {
        qov_degree_order(N, c.b1.data() + j * nv, d1.data() + j * nv);
        qov_degree_order(N, c.b2.data() + j * nv, d2.data() + j * nv);
    }
    int j = 0;
    for (auto _ : state) {
        const double *l1[4], *l2[4];
        for (int g = 0; g < slots; g++) l1[g] = d1.data() + (j + g) * nv, l2[g] = d2.data() + (j + g) * nv;
        for (int g = 0; g < c.octs; g++) qov_docker_rows8_d(slots, N, c.x1(g), c.x2(g), l1, l2, w.data());
        benchmark::DoNotOptimize(w.data());
        j += slots;
        if (j + slots - 1 >= samples) j = 0;
    }
    report(state, slots * 4.0 * static_cast<double>(nv) * c.count, QOV_KERNEL_REDUCE8);
}
BENCHMARK(BM_ReduceInterleavedDegree)
    ->ArgNames({"N", "receptors", "slots"})
    ->Args({16, 32, 1})
    ->Args({25, 32, 1})
    ->Args({16, 32, 4})
    ->Args({25, 32, 4});

// The scan's best twist of eight receptors side by side (qov_twist_best8) from their work rows:
// synthesis at n twists by the Hartley transform and the lowest value of each lane (arguments N,
// n). Its rate is eight receptors' twists per second (no multiply-adds counted).
static void BM_TwistBest8(benchmark::State &state)
{
    const int N = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    qov_docker_alloc_work(N, n, 1, 0);
    alloc_alpha_cache(n);
    if (!qov_twist_lanes_fit(N, n, n)) {
        state.SkipWithError("no Hartley synthesis at these orders");
        return;
    }
    std::vector<double> w = random_vector(16 * (2 * N - 1), 9);
    int k8[8];
    double e8[8];
    for (auto _ : state) {
        qov_twist_best8(8, N, n, w.data(), k8, e8);
        benchmark::DoNotOptimize(e8);
        w[0] += 1e-9;
    }
    label(state, QOV_KERNEL_TWIST);
    state.counters["receptors/s"] = benchmark::Counter(8.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    free_alpha_cache();
    qov_fft_free();
    qov_docker_free_work();
}
BENCHMARK(BM_TwistBest8)->ArgNames({"N", "n"})->Args({16, 64})->Args({25, 64});

// The scan's step per orientation at N = 16: reduction, synthesis at 64 twists, best twist; the
// ligand streamed from 642 samples.
static void BM_ScanOrientation(benchmark::State &state)
{
    const int N = static_cast<int>(state.range(0)), samples = 642, n = 64;
    const size_t nv = anlm_dim(N);
    qov_docker_alloc_work(N, n, 1, 0);
    alloc_alpha_cache(n);
    std::vector<double> a1 = random_vector(nv, 1), a2 = random_vector(nv, 2);
    std::vector<double> b1 = random_vector(nv * samples, 3), b2 = random_vector(nv * samples, 4);
    int j = 0, best = 0;
    double value = 0;
    for (auto _ : state) {
        qov_docker_reduce(1, N, a1.data(), a2.data(), b1.data() + j * nv, b2.data() + j * nv, qov_dock.work1,
                          qov_dock.work2, qov_dock.shape_a, qov_dock.shape_b);
        qov_twist_scan(N, n, n, qov_dock.shape_a, qov_dock.shape_b, qov_dock.s_twist);
        qov_min_scanner(n, n, qov_dock.s_twist, &best, &value);
        benchmark::DoNotOptimize(value);
        if (++j == samples) j = 0;
    }
    report(state, 4.0 * static_cast<double>(nv), QOV_KERNEL_REDUCE);
    state.counters["orientations/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    free_alpha_cache();
    qov_fft_free();
    qov_docker_free_work();
}
BENCHMARK(BM_ScanOrientation)->ArgName("N")->Arg(16);

int main(int argc, char **argv)
{
    if (!getenv("QOV_SIMD")) return at_every_level(argv);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const int level = qov_simd_level_in_use();
    const char *name = qov_simd_name(static_cast<qov_simd_level>(level)), *unit;
    peak = peak_macs(level, &unit);
    std::printf("Level %s: peak %.2f G multiply-adds/s (%s, one core, register-resident loop); %ld cores\n", name,
                peak * 1e-9, unit, cores);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
