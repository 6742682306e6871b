// Fuzz target: any bytes handed to the PDB reader as a file must load or be refused cleanly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"

static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static std::string path;
  if (path.empty()) {
    qov_logger_callback(quiet);
    if (!getenv("QOV_ROOT")) setenv("QOV_ROOT", QOV_SOURCE_ROOT, 1);
    setenv("QOV_STRIDE", "/nonexistent", 1);
    path = "/tmp/qov_fuzz_" + std::to_string(getpid()) + ".pdb";
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (pdb_open(2, "fuzz", path.c_str()) == 2) {
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    for (int c = 1; c <= chains; c++) {
      char seq[100000];
      if (residues < 90000) pdb_chain_sequence(c, seq);
    }
    pdb_close(2);
  }
  return 0;
}
