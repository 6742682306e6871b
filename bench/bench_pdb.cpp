// Reading speed of the PDB reader on a large structure: 1tii tiled to over 100,000 atoms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_write.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

static void quiet(const char *) {}

// Writes copies of the file's atom records, each copy shifted and given its own chain ids, until the
// tiled file holds at least min_atoms records; returns its path (empty when the source is missing).
static std::string tiled_file(const char *source, int min_atoms)
{
  std::ifstream in(source);
  std::vector<std::string> atoms;
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) atoms.push_back(line);
  if (atoms.empty()) return "";
  std::string path = "/tmp/qov_bench_tiled_" + std::to_string(getpid()) + ".pdb";
  std::ofstream out(path);
  const std::string chains = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int serial = 1;
  for (int copy = 0; serial <= min_atoms; copy++) {
    for (std::string a : atoms) {
      char head[12];
      snprintf(head, sizeof head, "%5d", serial++ % 100000);
      a.replace(6, 5, head);
      a[21] = chains[(copy * 3 + (a[21] - 'A') % 3 + 36) % 36];
      double x = atof(a.substr(30, 8).c_str()) + 100.0 * copy;
      char xs[16];
      snprintf(xs, sizeof xs, "%8.3f", x);
      a.replace(30, 8, xs);
      out << a << "\n";
    }
    out << "TER\n";
  }
  return path;
}

static void BM_ReadTiledStructure(benchmark::State &state)
{
  const char *source = "/usr/share/pymol/data/demo/1tii.pdb";
  if (access(source, R_OK) != 0) {
    state.SkipWithError("pymol-data not installed");
    return;
  }
  if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
  std::string path = tiled_file(source, 100000);
  qov_logger_callback(quiet);
  int atoms = 0;
  for (auto _ : state) {
    pdb_open(1, "big", path.c_str());
    int c, r, b;
    pdb_structure(&c, &r, &atoms, &b);
  }
  qov_logger_callback(nullptr);
  state.counters["atoms"] = atoms;
  state.counters["atoms_per_s"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsIterationInvariantRate);
  unlink(path.c_str());
}
BENCHMARK(BM_ReadTiledStructure)->Unit(benchmark::kMillisecond);

// Saving an ensemble of many small models: each model's own residues are written, so the time grows
// with the atoms, not with models times residues.
static void BM_SaveManyModels(benchmark::State &state)
{
  if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
  const int models = (int)state.range(0);
  std::string path = "/tmp/qov_bench_models_" + std::to_string(getpid()) + ".pdb";
  std::string saved = path + ".out.pdb";
  {
    std::ofstream out(path);
    char line[100];
    for (int m = 1; m <= models; m++) {
      out << "MODEL " << m << "\n";
      snprintf(line, sizeof line, "HETATM%5d  O   HOH W   1    %8.3f%8.3f%8.3f  1.00 20.00           O\n", 1,
               0.001 * m, 0.0, 0.0);
      out << line << "ENDMDL\n";
    }
  }
  qov_logger_callback(quiet);
  qov_allocate_molecules();
  qov_molecule_defaults(qov_rgb_s2n("white"));
  open_molecule(&molecule[0], 0, 1, path.c_str());
  qov_model_setup_one(&molecule[0]);
  qov_docking none{};
  for (auto _ : state) save_molecule(saved.c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0);
  close_molecule(&molecule[0]);
  qov_logger_callback(nullptr);
  state.counters["models"] = models;
  unlink(path.c_str());
  unlink(saved.c_str());
}
BENCHMARK(BM_SaveManyModels)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
