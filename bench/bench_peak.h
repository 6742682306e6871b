// The core's multiply-add peak, measured by a register-resident FMA loop on the vector unit of a
// level (the kernels' level): what the docking benchmarks report their kernels' and stages' rates
// against.
#ifndef QOV_BENCH_PEAK_H
#define QOV_BENCH_PEAK_H

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/qov_simd.h"

typedef double lanes8 __attribute__((vector_size(64)));
typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes2 __attribute__((vector_size(16)));

// Twelve independent multiply-add chains held in registers (enough to cover the latency of two
// FMA units); `rounds` times, so 12 x rounds x lanes multiply-adds.
template <typename V>
static __attribute__((always_inline)) inline double fma_chains(long rounds, double seed)
{
    V x, y, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11;
    const int lanes = sizeof(V) / sizeof(double);
    for (int k = 0; k < lanes; k++) {
        x[k] = 0.999999, y[k] = 1e-9;
        c0[k] = c1[k] = c2[k] = c3[k] = c4[k] = c5[k] = seed + k;
        c6[k] = c7[k] = c8[k] = c9[k] = c10[k] = c11[k] = seed - k;
    }
    for (long r = 0; r < rounds; r++) {
        c0 = c0 * x + y, c1 = c1 * x + y, c2 = c2 * x + y, c3 = c3 * x + y;
        c4 = c4 * x + y, c5 = c5 * x + y, c6 = c6 * x + y, c7 = c7 * x + y;
        c8 = c8 * x + y, c9 = c9 * x + y, c10 = c10 * x + y, c11 = c11 * x + y;
    }
    V sum = c0 + c1 + c2 + c3 + c4 + c5 + c6 + c7 + c8 + c9 + c10 + c11;
    double total = 0;
    for (int k = 0; k < lanes; k++) total += sum[k];
    return total;
}

__attribute__((target("avx512f,fma"))) static double fma_avx512(long rounds) { return fma_chains<lanes8>(rounds, 1e-3); }
__attribute__((target("avx2,fma"))) static double fma_avx2(long rounds) { return fma_chains<lanes4>(rounds, 1e-3); }
static double fma_sse2(long rounds) { return fma_chains<lanes2>(rounds, 1e-3); }

// Seconds of processor time of the calling thread: on a shared machine the loop is timed only
// while it runs, so the peak does not fall with the load (the rates it is compared with are per
// processor second too).
static double thread_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Multiply-adds per processor second of one loop of `lanes` wide chains (best of five timings).
static double best_rate(double (*loop)(long), int lanes)
{
    const long rounds = 20000000;
    double best = 0, sink = 0;
    for (int t = 0; t < 5; t++) {
        const double t0 = thread_seconds();
        sink += loop(rounds);
        const double s = thread_seconds() - t0;
        double rate = 12.0 * rounds * lanes / s;
        if (rate > best) best = rate;
    }
    benchmark::DoNotOptimize(sink);
    return best;
}

typedef double (*fma_loop)(long rounds);

// The loop of the widest unit the machine runs, with its lanes and its name.
static inline fma_loop widest_fma(int *lanes, const char **unit)
{
    if (__builtin_cpu_supports("avx512f")) {
        *lanes = 8, *unit = "avx512 fma";
        return fma_avx512;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        *lanes = 4, *unit = "avx2 fma";
        return fma_avx2;
    }
    *lanes = 2, *unit = "sse2 (multiply + add)";
    return fma_sse2;
}

// The loop of the vector unit of a level (runtime/qov_simd.h: 0 plain x86-64, 1 x86-64-v3, 2
// x86-64-v4), with its lanes and its name.
static inline fma_loop level_fma(int level, int *lanes, const char **unit)
{
    if (level >= 2) {
        *lanes = 8, *unit = "avx512 fma";
        return fma_avx512;
    }
    if (level == 1) {
        *lanes = 4, *unit = "avx2 fma";
        return fma_avx2;
    }
    *lanes = 2, *unit = "sse2 (multiply + add)";
    return fma_sse2;
}

// Multiply-adds per second of the vector unit of a level.
static inline double peak_macs(int level, const char **unit)
{
    int lanes = 0;
    const fma_loop loop = level_fma(level, &lanes, unit);
    return best_rate(loop, lanes);
}

// Runs this program with its arguments once per vector level the machine supports, QOV_SIMD naming
// the level, and copies the output of each with the level and the cores online before every line.
static inline int at_every_level(char **argv)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    int status = 0;
    for (int level = QOV_SIMD_X86_64; level <= qov_simd_supported(); level++) {
        const char *name = qov_simd_name(static_cast<qov_simd_level>(level));
        int out[2];
        if (pipe(out) != 0) return 1;
        fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            setenv("QOV_SIMD", name, 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        close(out[1]);
        FILE *in = fdopen(out[0], "r");
        char line[1024];
        while (in && fgets(line, sizeof line, in)) printf("[%s, %ld cores] %s", name, cores, line);
        if (in) fclose(in);
        int st = 0;
        waitpid(child, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
    return status;
}

#endif
