// Translation matrices: the series of both bases at orders 25 and 32 (cold: nothing cached), the
// coupling table at order 32 computed and read from "qov_wigner.asc", a tm_get at order 32 served by
// the disc cache, and tm_apply at orders 25 and 32 for one to 32 channels; the stages' move of
// receptors gathered into a block or read in place, and a matrix pair read from the cache or found
// in the shared store; and the kernels of translation and rotation at each vector level this
// processor runs, their multiply-adds per second and share of the level's peak. The cache lives in a
// temporary directory made here and removed at the end.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_wigner.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_simd_dispatch.h"
#include "bench/bench_peak.h"

static std::string cache_dir;

// One series at a fresh distance each time, at the precision tm_get uses; the coupling table is
// made before the timing starts.
static void BM_SeriesCold(benchmark::State &state)
{
  const int N = (int)state.range(0), type = (int)state.range(1);
  qov_cache_mode(0);
  ljkm_init(N);
  std::vector<double> T((size_t)tm_dim(N));
  double R = 3.0;
  for (auto _ : state) {
    qov_mp_precision p(type == 1 ? 160 : 192);
    if (type == 1) tm_gto_ser(N, T.data(), R);
    else tm_eto_ser(N, T.data(), R);
    benchmark::DoNotOptimize(T.data());
    R += 0.37;
  }
  qov_cache_mode(1);
}
BENCHMARK(BM_SeriesCold)->Args({25, 1})->Args({25, 0})->Args({32, 1})->Args({32, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(2);

// The coupling table of order 32: computed (cache off) or read from the file (cache on).
static void BM_CouplingTable(benchmark::State &state)
{
  const int from_file = (int)state.range(0);
  if (from_file) {
    qov_cache_mode(1);
    ljkm_free();
    ljkm_init(32);  // computes and writes the file once, untimed
  }
  qov_cache_mode(from_file ? 1 : 0);
  for (auto _ : state) {
    ljkm_free();
    ljkm_init(32);
    benchmark::DoNotOptimize(ljkm_table());
  }
  qov_cache_mode(1);
}
BENCHMARK(BM_CouplingTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A tm_get at order 32 whose whole-Angstrom and fraction matrices are both in the cache.
static void BM_CachedGet(benchmark::State &state)
{
  qov_cache_mode(1);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get_gto(32, &tm, -3.75);  // fills the cache, untimed
  for (auto _ : state) {
    tm_get_gto(32, &tm, -3.75);
    benchmark::DoNotOptimize(tm.main);
  }
  tm_free(&tm);
}
BENCHMARK(BM_CachedGet)->Unit(benchmark::kMillisecond);

// tm_apply over `count` channels with one matrix: the packed matrix is streamed once.
static void BM_Apply(benchmark::State &state)
{
  const int N = (int)state.range(0), count = (int)state.range(1), D = anlm_dim(N);
  std::vector<double> T((size_t)tm_dim(N)), a((size_t)count * D), b(a.size());
  for (size_t i = 0; i < T.size(); i++) T[i] = 1e-3 * (double)(i % 997) - 0.5;
  for (size_t i = 0; i < a.size(); i++) a[i] = 1e-3 * (double)(i % 113);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm.count = (int)T.size();
  tm.main = T.data();
  for (auto _ : state) {
    trn_gto(count, N, &tm, a.data(), b.data());
    benchmark::DoNotOptimize(b.data());
  }
  tm.main = nullptr;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)T.size() * 8);
  // Time per vector per matrix: the figure that says whether a wider walk pays.
  state.counters["time_per_vector"] = benchmark::Counter((double)state.iterations() * count,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Apply)->Args({25, 1})->Args({25, 4})->Args({25, 8})->Args({25, 16})->Args({25, 32})->Args({32, 1})
    ->Args({32, 4})->Args({32, 8})->Args({32, 16})->Args({32, 32})->Unit(benchmark::kMicrosecond);

// The stages' move of `count` receptor vectors by a distance of whole Angstroms and a fraction:
// two matrices of order 25 (5 MB together) walked once per group. Run several copies at once
// (QOV_BENCH_COPIES) to see the walk when subtasks at different distances share the cache.
static void BM_MoveTwoMatrices(benchmark::State &state)
{
  const int N = 25, count = (int)state.range(0), D = anlm_dim(N);
  std::vector<double> T((size_t)tm_dim(N)), F(T.size()), a((size_t)count * D), b(a.size());
  for (size_t i = 0; i < T.size(); i++) T[i] = 1e-3 * (double)(i % 997) - 0.5, F[i] = 1e-3 * (double)(i % 991) - 0.5;
  for (size_t i = 0; i < a.size(); i++) a[i] = 1e-3 * (double)(i % 113);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm.count = (int)T.size();
  tm.main = T.data();
  tm.fraction = F.data();
  for (auto _ : state) {
    trn_gto(count, N, &tm, a.data(), b.data());
    benchmark::DoNotOptimize(b.data());
  }
  tm.main = tm.fraction = nullptr;
  state.counters["time_per_vector"] = benchmark::Counter((double)state.iterations() * count,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MoveTwoMatrices)->Arg(8)->Arg(16)->Arg(22)->Arg(32)->Unit(benchmark::kMicrosecond);

// The receptors of a pass as the stages move them: `count` samples of two vectors (skin and
// interior) each in a slot of a rotation buffer far larger than the cache.  Gathered: copied into
// one block, then moved (range 1 = 0); in place: moved straight from the slots (range 1 = 1).
static void BM_MoveFromSlots(benchmark::State &state)
{
  const int N = 25, count = (int)state.range(0), in_place = (int)state.range(1), D = anlm_dim(N);
  const int slots = 1024;  // 2 x 1024 x 23 KB: from memory, as in a run
  std::vector<double> T((size_t)tm_dim(N)), F(T.size()), sig((size_t)slots * D), tau(sig.size());
  std::vector<double> laid((size_t)2 * count * D), b(laid.size());
  std::vector<const double *> at((size_t)2 * count);
  for (size_t i = 0; i < T.size(); i++) T[i] = 1e-3 * (double)(i % 997) - 0.5, F[i] = 1e-3 * (double)(i % 991) - 0.5;
  for (size_t i = 0; i < sig.size(); i++) sig[i] = 1e-3 * (double)(i % 113), tau[i] = 1e-3 * (double)(i % 127);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm.count = (int)T.size();
  tm.main = T.data();
  tm.fraction = F.data();
  int next = 0;
  for (auto _ : state) {
    for (int c = 0; c < count; c++, next = (next + 37) % slots) {
      at[(size_t)2 * c] = sig.data() + (size_t)next * D;
      at[(size_t)2 * c + 1] = tau.data() + (size_t)next * D;
    }
    if (in_place) {
      trn_list(2 * count, N, 1, &tm, at.data(), b.data());
    } else {
      for (int v = 0; v < 2 * count; v++) std::copy(at[(size_t)v], at[(size_t)v] + D, laid.begin() + (std::ptrdiff_t)v * D);
      trn_gto(2 * count, N, &tm, laid.data(), b.data());
    }
    benchmark::DoNotOptimize(b.data());
  }
  tm.main = tm.fraction = nullptr;
  state.counters["time_per_vector"] = benchmark::Counter((double)state.iterations() * 2 * count,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MoveFromSlots)->Args({8, 0})->Args({8, 1})->Args({32, 0})->Args({32, 1})->Unit(benchmark::kMicrosecond);

// A whole-Angstrom and fraction matrix pair of order 25 got for a new distance: read from the
// cache files (range 0 = 0), or found in a shared store that already holds it (range 0 = 1).
static void BM_GetPair(benchmark::State &state)
{
  const int N = 25, from_store = (int)state.range(0);
  qov_cache_mode(1);
  qov_translation_matrix tm;
  tm_init(&tm);
  tm_get_gto(N, &tm, -7.5);  // fills the cache, untimed
  tm_free(&tm);
  tm_store *st = from_store ? tm_store_make(N, 4) : nullptr;
  if (from_store && !st) {
    state.SkipWithError("no shared mapping");
    return;
  }
  for (auto _ : state) {
    if (from_store) {
      tm_store_get(st, N, 1, &tm, -7.5);
      benchmark::DoNotOptimize(tm.main);
      tm_store_put(st, &tm);
    } else {
      tm_get_gto(N, &tm, -7.5);
      benchmark::DoNotOptimize(tm.main);
      tm_free(&tm);
    }
  }
  tm_store_free(st);
}
BENCHMARK(BM_GetPair)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- The kernels at each vector level ----

// The multiply-add peak of one core at each level (its widest FMA loop; at x86-64 a multiply and
// an add), measured once.
static double level_peak(qov_simd_level level)
{
  static double peak[QOV_SIMD_LEVELS];
  if (peak[level] == 0.0)
    peak[level] = level == QOV_SIMD_X86_64_V4   ? best_rate(fma_avx512, 8)
                  : level == QOV_SIMD_X86_64_V3 ? best_rate(fma_avx2, 4)
                                                : best_rate(fma_sse2, 2);
  return peak[level];
}

// Multiply-adds of one channel through a matrix of order N: each element once for m = 0 and twice
// (+m and -m) above, and again into shell n for n' < n.
static double apply_macs(int N)
{
  double macs = 0.0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          macs += (2.0 * std::min(l, lp) + 1.0) * (np < n ? 2.0 : 1.0);
  return macs;
}

// Multiply-adds of one channel rotated at order N (beta not 0): (2l + 1)^2 for each degree l of
// each shell.
static double rotate_macs(int N)
{
  double macs = 0.0;
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++) macs += (2.0 * l + 1.0) * (2.0 * l + 1.0);
  return macs;
}

// The rate (per second of this thread's processor time, as the peak is) and the share of the level's
// peak of `run`, `macs` multiply-adds a time, timed over the benchmark's iterations; each line names
// the level whose kernel of `family` ran (as the kernel noted it) and the cores.
template <typename Run>
static void time_at_level(benchmark::State &state, qov_simd_level level, qov_kernel_family family, double macs,
                          const Run &run)
{
  const double t0 = thread_seconds();
  for (auto _ : state) run();
  const double seconds = thread_seconds() - t0, rate = macs * (double)state.iterations() / seconds;
  state.counters["GMAC/s"] = rate * 1e-9;
  state.counters["peak"] = rate / level_peak(level);
  const int ran = qov_kernel_ran(family);
  state.SetLabel(std::string(ran < 0 ? "no kernel" : qov_simd_name((qov_simd_level)ran)) + " ran, " +
                 std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores");
}

// tm_apply_n at a level: `count` channels (range 2) at order N (range 1) through one matrix.
static void BM_ApplyAtLevel(benchmark::State &state)
{
  const qov_simd_level level = (qov_simd_level)state.range(0);
  const int N = (int)state.range(1), count = (int)state.range(2), D = anlm_dim(N);
  std::vector<double> T((size_t)tm_dim(N)), a((size_t)count * D), b(a.size());
  for (size_t i = 0; i < T.size(); i++) T[i] = 1e-3 * (double)(i % 997) - 0.5;
  for (size_t i = 0; i < a.size(); i++) a[i] = 1e-3 * (double)(i % 113);
  level_peak(level);  // measured before the timing
  time_at_level(state, level, QOV_KERNEL_TRANSLATE, apply_macs(N) * count, [&] {
    tm_apply_n_at(level, count, N, T.data(), a.data(), b.data());
    benchmark::DoNotOptimize(b.data());
  });
}

// rot_gto_at at a level: `count` channels (range 2) at order N (range 1), one orientation (its
// matrices made once, before the timing).
static void BM_RotateAtLevel(benchmark::State &state)
{
  const qov_simd_level level = (qov_simd_level)state.range(0);
  const int N = (int)state.range(1), count = (int)state.range(2), D = anlm_dim(N);
  std::vector<double> a((size_t)count * D), b(a.size());
  for (size_t i = 0; i < a.size(); i++) a[i] = 1e-3 * (double)(i % 113);
  rot_gto_at(level, count, N, a.data(), b.data(), 0.3, 1.1, -0.4);
  level_peak(level);
  time_at_level(state, level, QOV_KERNEL_ROTATE, rotate_macs(N) * count, [&] {
    rot_gto_at(level, count, N, a.data(), b.data(), 0.3, 1.1, -0.4);
    benchmark::DoNotOptimize(b.data());
  });
}

static void quiet(const char *) {}

int main(int argc, char **argv)
{
  char name[] = "/tmp/qov_bench_tm_XXXXXX";
  if (!mkdtemp(name)) return 1;
  cache_dir = name;
  setenv("QOV_CACHE", name, 1);
  qov_logger_callback(quiet);  // timing messages of every series would flood the report
  qov_cache_probe();
  benchmark::Initialize(&argc, argv);
  for (int level = 0; level <= (int)qov_simd_supported(); level++) {  // the levels this processor runs
    const std::string at = std::string("/") + qov_simd_name((qov_simd_level)level);
    for (int N : {25, 32})
      for (int count : {1, 8, 16, 32})
        benchmark::RegisterBenchmark(("BM_ApplyAtLevel" + at).c_str(), BM_ApplyAtLevel)
            ->Args({level, N, count})->Unit(benchmark::kMicrosecond);
    for (int count : {1, 8})
      benchmark::RegisterBenchmark(("BM_RotateAtLevel" + at).c_str(), BM_RotateAtLevel)
          ->Args({level, 25, count})->Unit(benchmark::kMicrosecond);
  }
  if (FILE *f = fopen("/proc/loadavg", "r")) {  // the figures mean little without the machine's load
    char line[128] = "";
    if (fgets(line, sizeof line, f)) fprintf(stderr, "cores %ld, load %s", sysconf(_SC_NPROCESSORS_ONLN), line);
    fclose(f);
  }
  benchmark::RunSpecifiedBenchmarks();
  if (DIR *d = opendir(name)) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') unlink((cache_dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(name);
  return 0;
}
