// Fuzz target: any bytes handed to the PDB reader as a file must load or be refused cleanly, and a
// loaded structure must hold only finite coordinates.  The seeds are the hand-made files in
// fuzz/corpus (every record kind, long fields, damaged numbers) and, in CI, real structures.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"

static void quiet(const char *) {}

static std::string dir;

static void remove_dir(void)
{
  unlink((dir + "/input.pdb").c_str());
  rmdir(dir.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (dir.empty()) {
    qov_logger_callback(quiet);
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_SOURCE_ROOT, 1);
    setenv("QOV_STRIDE", "/nonexistent", 1);
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qov_fuzz_XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    dir = pattern;
    atexit(remove_dir);
  }
  std::string path = dir + "/input.pdb";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (pdb_open(2, "fuzz", path.c_str()) == 2) {
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    for (int i = 0; i < atoms; i++) {
      qov_point p = pdb_atom_pt(i);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) abort();
    }
    for (int c = 1; c <= chains; c++) {
      static char seq[100000];
      if (residues < 90000) pdb_chain_sequence(c, seq);
    }
    pdb_close(2);
  }
  return 0;
}
