// Reading speed of the PDB reader on a large structure: 1tii tiled to over 100,000 atoms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tiled_pdb.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_write.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// Times reading one large tiled structure and saving an ensemble of many one-atom models. Each
// benchmark prepares its temporary input before the timed loop and unlinks it afterwards. Both
// silence the logger with this callback while they work and then clear it, so message output does
// not enter the timings.
static void quiet(const char *) {}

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
  // This counter flag multiplies by the iterations and divides by the elapsed time, so the value
  // given is the atoms of one pass: 100,000 atoms at 50 ms a pass show as 2,000,000 per second.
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
  // The process id keeps the files of runs going on at the same time apart.
  std::string path = "/tmp/qov_bench_models_" + std::to_string(getpid()) + ".pdb";
  std::string saved = path + ".out.pdb";
  {
    // The enclosing block closes the stream, and so flushes it, before open_molecule reads the
    // file.
    std::ofstream out(path);
    char line[100];
    for (int m = 1; m <= models; m++) {
      out << "MODEL " << m << "\n";
      // PDB fields sit in fixed columns, so the widths matter. Each model moves its atom by 0.001
      // along x: model 20000 lies at 20.000, well within the eight columns.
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
