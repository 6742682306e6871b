// Matching jobs at the default settings: 1hpv and 1tii, each matched onto a copy of itself turned
// and shifted, with a warm private matrix cache (filled by a first, unreported job), at one and
// at eight subtasks. For each: the wall time of a job that makes its coefficients and the share of
// that spent on them, the wall time of a second job with the coefficients held, and the scan and
// pick rates the job logs ("First pass done", "Main pass done").
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "expansion/qov_cache.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "surfaces/qov_platonic.h"

static std::string captured;
static void collect(const char *t) { captured += t; }

static double now()
{
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + 1e-6 * tv.tv_usec;
}

// The file's ATOM and HETATM records turned by fixed angles about the origin and shifted.
static bool write_turned(const std::string &from, const std::string &to)
{
  std::ifstream in(from);
  if (!in) return false;
  std::ofstream out(to);
  const double a = 0.7, b = 1.1, c = -0.4;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  for (std::string line; std::getline(in, line);) {
    if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 54) {
      double x = std::stod(line.substr(30, 8)), y = std::stod(line.substr(38, 8)), z = std::stod(line.substr(46, 8));
      double x1 = cc * x - sc * y, y1 = sc * x + cc * y;          // about z
      double x2 = cb * x1 + sb * z, z2 = -sb * x1 + cb * z;       // about y
      double x3 = ca * x2 - sa * y1, y3 = sa * x2 + ca * y1;      // about z
      char xyz[40];
      std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", x3 + 25.0, y3 - 10.0, z2 + 40.0);
      line = line.substr(0, 30) + xyz + line.substr(54);
    }
    out << line << "\n";
  }
  return true;
}

static std::string rate_of(const std::string &log, const char *what)
{
  const size_t at = log.rfind(what);
  if (at == std::string::npos) return "-";
  const size_t colon = log.find(": ", at), end = log.find(" orientations/sec", at);
  return colon == std::string::npos || end == std::string::npos ? "-" : log.substr(colon + 2, end - colon - 2);
}

static void drop_coefficients(void)
{
  for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
    delete_molecule_gto(&molecule[k], -1);
    delete_molecule_eto(&molecule[k], -1);
  }
}

static double job(void)
{
  const double t = now();
  qov_update_state(ACTIVATE_MATCHING);
  return now() - t;
}

int main()
{
  char dir[] = "/tmp/qov_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
  setenv("QOV_CACHE", dir, 1);
  qov_init_state();
  gs.batch = 1;
  qov_allocate_molecules();
  qov_molecule_defaults(qov_rgb_s2n("white"));
  qov_cache_mode(1);
  qov_cache_probe();
  qov_set_ntask_requested(8);
  qov_setup_tasks(1);
  setup_platonic();
  const bool verbose = getenv("QOV_BENCH_VERBOSE") != nullptr;
  qov_logger_callback(collect);

  std::printf("Matching at the default settings (92 x 162 samples, scan N=6 with 64 twists, pick N=12 with 128),\n"
              "warm private matrix cache, %ld processors online.\n\n", sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-5s %-6s %12s %10s %12s %16s %16s\n", "pdb", "ntask", "first job s", "coeff %", "second job s",
              "first pass /s", "main pass /s");
  const char *const files[2][2] = {{"1hpv", "/usr/share/pymol/data/tut/1hpv.pdb"},
                                   {"1tii", "/usr/share/pymol/data/demo/1tii.pdb"}};
  for (const auto &f : files) {
    const char *name = f[0];
    const std::string rec = f[1];
    const std::string lig = std::string(dir) + "/" + name + "_turned.pdb";
    if (!write_turned(rec, lig)) {
      std::printf("%-5s absent\n", name);
      continue;
    }
    qov_update_state(OPEN_RECEPTOR, rec.c_str());
    qov_update_state(OPEN_LIGAND, lig.c_str());
    qov_set_ntask_requested(8);
    job();  // fills the cache with this run's matrices
    for (int ntask : {0, 1, 8}) {
      qov_set_ntask_requested(ntask);
      drop_coefficients();
      const double tc0 = now();
      qov_coeffs(&ss, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND]);
      const double coeffs = now() - tc0;
      drop_coefficients();
      const double first = job();
      captured.clear();
      const double second = job();
      std::printf("%-5s %-6d %12.2f %10.0f %12.3f %16s %16s\n", name, ntask, first, 100.0 * coeffs / first, second,
                  rate_of(captured, "First pass done").c_str(), rate_of(captured, "Main pass done").c_str());
      if (verbose) std::fputs(captured.c_str(), stderr);
      std::fflush(stdout);
    }
  }
  qov_logger_callback(nullptr);
  const std::string cmd = std::string("rm -rf '") + dir + "'";
  return system(cmd.c_str()) == 0 ? 0 : 1;
}
