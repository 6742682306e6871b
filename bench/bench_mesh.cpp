// Sphere mesh benchmarks: building the order-50 mesh, and the nearest pole of
// a million seeded directions on it (walk with face seed, and band index).
#include "surfaces/qov_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Times rebuilding the mesh, and summing the nearest-pole numbers of one shared set of directions.
// Both search benchmarks go through nearest_poles, which opens the mesh at the requested order
// before timing starts, so at equal order they differ only in the qov_enable_grid call. The open
// mesh is state of the library, not of a benchmark, hence each run closes it before opening its
// own.
struct Direction {
    double theta, phi;
};

const std::vector<Direction> &directions() {
    static std::vector<Direction> d;
    if (d.empty()) {
        std::mt19937_64 rng(12345);
        std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.0, 2.0 * 3.14159265358979323846);
        d.resize(1000000);
        // Drawing the cosine uniformly, not theta, spreads the points evenly over the sphere: a
        // draw of 0.5 gives theta = pi/3. The braces fix the order of the two draws.
        for (Direction &x : d) x = {std::acos(u(rng)), f(rng)};
    }
    return d;
}

void BM_OpenMeshOrder50(benchmark::State &state) {
    for (auto _ : state) {
        qov_close_mesh();
        qov_open_mesh(50, 0.0, 1.0);
        benchmark::DoNotOptimize(qov_npoles());
    }
    state.counters["poles"] = qov_npoles();
}
BENCHMARK(BM_OpenMeshOrder50)->Unit(benchmark::kMillisecond);

void nearest_poles(benchmark::State &state, bool band_index) {
    const std::vector<Direction> &d = directions();
    qov_close_mesh();
    qov_open_mesh(static_cast<int>(state.range(0)), 0.0, 1.0);
    if (band_index) qov_enable_grid();
    for (auto _ : state) {
        long sum = 0;
        for (const Direction &x : d) sum += qov_nearest_pole(x.theta, x.phi);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.size()));
}

void BM_NearestPoleWalk(benchmark::State &state) { nearest_poles(state, false); }
void BM_NearestPoleBandIndex(benchmark::State &state) { nearest_poles(state, true); }
BENCHMARK(BM_NearestPoleWalk)->Arg(14)->Arg(29)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestPoleBandIndex)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
