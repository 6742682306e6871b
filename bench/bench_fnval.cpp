// Grid sampling of an expansion (the step every function surface takes): qov_grid_fn at N = 25 on a
// 101^3 grid of 0.6 A, serially and over 8 subtasks. Target: under 1 s with 8 subtasks, at least 5x
// the serial speed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "docking/qov_fnval.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"

namespace {

void quiet(const char *) {}

void BM_GridFn(benchmark::State &state)
{
    const int ntask = (int)state.range(0), type = (int)state.range(1), N = 25, n = 101;
    std::vector<double> coeffs((size_t)anlm_dim(N));
    std::mt19937 rng(25);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double &c : coeffs) c = u(rng);
    std::vector<float> grid((size_t)n * n * n);
    const qov_point origin{-30.0, -30.0, -30.0};
    qov_set_ntask_requested(ntask);
    for (auto _ : state) qov_grid_fn(nullptr, 0, type, N, coeffs.data(), origin, n, grid.data(), 0.6);
    state.counters["ntask"] = ntask;
    state.counters["points_per_s"] = benchmark::Counter((double)grid.size() * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

// Arguments: subtasks (0 = serial), basis type (1 Gaussian-type, 0 exponential-type).
BENCHMARK(BM_GridFn)->Args({0, 1})->Args({8, 1})->Args({0, 0})->Args({8, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char **argv)
{
    qov_logger_callback(quiet);
    qov_set_ntask_requested(8);
    qov_setup_tasks(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
