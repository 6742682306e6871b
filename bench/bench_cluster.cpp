// Clustering speed: a 150-residue ligand (one CA per residue) and n random
// poses with near-duplicates, clustered with the default window of 200 and
// threshold 2 A. The cost grows with n x window x residues.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "core/qov_state.h"
#include "docking/qov_cluster.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// Times clustering on synthetic input held in the program's global state. The first benchmark call
// sets up that state and loads a generated ligand, and later calls reuse both. Each call then
// fills the global solution list with poses, times the clustering alone and frees the list. Log
// text goes to a callback that drops it.
static void quiet(const char *) {}

static bool ligand_ready(void)
{
  // -1 means not tried yet; 0 or 1 keeps the first outcome, so a failed open is not retried.
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
  qov_logger_callback(quiet);
  qov_init_state();
  gs.batch = 1;
  qov_allocate_molecules();
  qov_molecule_defaults(qov_rgb_s2n("white"));
  std::string path = "/tmp/qov_bench_cluster_" + std::to_string(getpid()) + ".pdb";
  {
    // The inner block closes the stream, so the whole file is written out before open_molecule
    // reads it.
    std::ofstream out(path);
    char line[100];
    for (int r = 1; r <= 150; r++) {
      // The CA atoms form a helix of radius 8, turning 0.3 rad and rising 1.5 per residue, with z
      // from -108.5 to 115.
      double t = 0.3 * r;
      snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", r, r,
               8.0 * std::cos(t), 8.0 * std::sin(t), 1.5 * r - 110.0);
      out << line;
    }
  }
  ready = open_molecule(&molecule[MOL_LIGAND], MOL_LIGAND, 2, path.c_str()) ? 1 : 0;
  if (ready) qov_model_setup_one(&molecule[MOL_LIGAND]);
  unlink(path.c_str());
  return ready == 1;
}

static void BM_Cluster(benchmark::State &state)
{
  if (!ligand_ready()) {
    state.SkipWithError("ligand not opened");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  allocate_docking_solutions(&docking, n);
  docking.n_solutions = n;
  // The fixed seed gives the same poses for a given n in every run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < n; i++) {
    qov_soln &s = docking.soln[i];
    // About half the poses copy an earlier one, with r12 shifted by up to 1.5 either way: at i =
    // 10, a draw of 0.57 copies pose 5. Pose 0 has none to copy.
    if (i > 0 && u(rng) < 0.5) {
      s = docking.soln[static_cast<int>(u(rng) * i)];
      s.r12 = static_cast<float>(s.r12 + 3.0 * (u(rng) - 0.5));
    } else {
      s.ligand_alpha = static_cast<float>(6.28 * u(rng));
      s.ligand_beta = static_cast<float>(3.14 * u(rng));
      s.ligand_gamma = static_cast<float>(6.28 * u(rng));
      s.receptor_beta = static_cast<float>(3.14 * u(rng));
      s.receptor_gamma = static_cast<float>(6.28 * u(rng));
      s.r12 = static_cast<float>(20.0 + 20.0 * u(rng));
    }
    s.ligand_model = s.receptor_model = 1;
  }
  for (auto _ : state) {
    qov_cluster(&docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], 200, 0, 2.0);
    benchmark::DoNotOptimize(docking.n_clusters);
  }
  state.counters["clusters"] = docking.n_clusters;
  delete_docking_solutions(&docking);
}
BENCHMARK(BM_Cluster)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
