// Refinement speed: 500 orientations of the bound 2SNI complex (the crystal pose and poses up to
// 10 degrees and 2 A around it) re-scored with the soft molecular-mechanics energy (mode 2) and
// minimised (mode 3), serially and over 1 and 8 subtasks. Counters give orientations and energy
// evaluations per second; the module's own report lines are printed once per configuration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_refine.h"
#include "geometry/qov_fit.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"

static std::string messages;
static void keep(const char *text) { messages += text; }

static std::string bm5_path(const char *file)
{
  const std::string path = std::string(QOV_TEST_ROOT) + "/../shared/data/bm5/2SNI/" + file;
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

static qov_transform frame(int k)
{
  qov_transform user;
  pdb_select(molecule[k].pdb_slot);
  pdb_get_transform(&user);
  return tf_tftf(tf_tftf(user, qov_model_to_origin(&molecule[k], 1)), molecule[k].models[1].pose);
}

// Five angles and a separation per orientation, as the docker keeps them.
static std::vector<float> angles, r12;

static bool complex_ready(void)
{
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
  qov_logger_callback(keep);
  qov_init_state();
  gs.batch = 1;
  qov_allocate_molecules();
  qov_molecule_defaults(qov_rgb_s2n("white"));
  std::string r = bm5_path("2SNI_r_b-matched.pdb"), l = bm5_path("2SNI_l_b-matched.pdb");
  if (r.empty() || l.empty()) return false;
  if (!open_molecule(&molecule[0], 0, 1, r.c_str()) || !open_molecule(&molecule[1], 1, 2, l.c_str())) return false;
  qov_model_setup_one(&molecule[0]);
  qov_model_setup_one(&molecule[1]);
  qov_model_setup_two(&molecule[0], &molecule[1], 0);
  double p[6];  // r, receptor beta, gamma, ligand alpha, beta, gamma
  polar_ligand_tf(tf_tftf(tf_inverse(frame(1)), frame(0)), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  std::mt19937 rng(500);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double a = 10.0 * M_PI / 180.0;
  for (int i = 0; i < 500; i++) {
    double s = i == 0 ? 0.0 : 1.0;
    angles.push_back((float)(p[3] + s * a * u(rng)));
    angles.push_back((float)std::fabs(p[4] + s * a * u(rng)));
    angles.push_back((float)(p[5] + s * a * u(rng)));
    angles.push_back((float)std::fabs(p[1] + s * a * u(rng)));
    angles.push_back((float)(p[2] + s * a * u(rng)));
    r12.push_back((float)(p[0] + s * 2.0 * u(rng)));
  }
  // The size of the cell search at the crystal pose, for the cost per pair.
  if (qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0)) {
    const qov_refine_atoms *R = qov_refine_atom_set(0), *L = qov_refine_atom_set(1);
    qov_transform t = tf_tftf(tf_tftf(tf_euler(0, angles[3], angles[4]), tf_v(v_make(0, 0, -r12[0]))),
                              tf_transpose(tf_euler(angles[0], angles[1], angles[2])));
    std::vector<qov_point> rw(R->n);
    for (int a = 0; a < R->n; a++) rw[a] = pt_tfpt(t, R->pos[a]);
    int pairs = qov_refine_pair_list(rw.data(), L->pos), near = 0;
    for (int i = 0; i < R->n; i++)
      for (int j = 0; j < L->n; j++) near += d2_ptpt(rw[i], L->pos[j]) < 81.0;
    std::fprintf(stderr, "2SNI: %d receptor and %d ligand atoms; crystal pose: %d pairs from the cell search, %d within 9 A\n",
                 R->n, L->n, pairs, near);
    qov_refine_close();
  }
  qov_set_ntask_requested(8);
  qov_setup_tasks(1);
  ready = 1;
  return true;
}

// The evaluation count of the latest report.
static long evaluations(void)
{
  size_t at = messages.rfind("Molecular mechanics used ");
  return at == std::string::npos ? 0 : std::atol(messages.c_str() + at + 25);
}

static void BM_Refine(benchmark::State &state)
{
  if (!complex_ready()) {
    state.SkipWithError("2SNI bound complex not available");
    return;
  }
  const int mode = (int)state.range(0), ntask = (int)state.range(1), n = (int)r12.size();
  qov_set_ntask_requested(ntask);
  std::vector<float> etotal(n), eshape(n, -10.0f), eforce(n);
  std::vector<int16_t> bumps(n);
  long energies = 0;
  for (auto _ : state) {
    std::vector<float> a = angles, r = r12;
    messages.clear();
    double seconds = 0.0;
    int done = qov_refine(&molecule[0], &molecule[1], 1, 1, mode, n, etotal.data(), eshape.data(), eforce.data(),
                          r.data(), a.data(), bumps.data(), &seconds, 11.0);
    benchmark::DoNotOptimize(done);
    energies += evaluations();
  }
  state.counters["orientations/s"] = benchmark::Counter((double)n * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["energies/s"] = benchmark::Counter((double)energies, benchmark::Counter::kIsRate);
  static std::set<std::pair<int, int>> shown;
  if (shown.insert({mode, ntask}).second) {
    size_t at = messages.find("Detected ");
    std::fprintf(stderr, "mode %d, %d subtasks:\n%s", mode, ntask,
                 at == std::string::npos ? messages.c_str() : messages.c_str() + at);
  }
}
// Mode, subtasks (0: serial).
BENCHMARK(BM_Refine)
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({3, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
