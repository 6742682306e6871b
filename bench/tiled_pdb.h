// Benchmark helper: a large structure made from a small one, as copies of its atom records, each
// copy shifted 100 A along x (a new row 100 A along y after 90 copies, so that every coordinate
// keeps to its eight columns) and given its own chain ids.
#ifndef QOV_BENCH_TILED_PDB_H
#define QOV_BENCH_TILED_PDB_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Writes copies of the file's atom records, each copy shifted and given its own chain ids, until the
// tiled file holds at least min_atoms records; returns its path (empty when the source is missing).
// The file is `path` when given, else a name of this process in /tmp.
inline std::string tiled_file(const char *source, int min_atoms, std::string path = "")
{
  std::ifstream in(source);
  std::vector<std::string> atoms;
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) atoms.push_back(line);
  if (atoms.empty()) return "";
  if (path.empty()) path = "/tmp/qov_bench_tiled_" + std::to_string(getpid()) + ".pdb";
  std::ofstream out(path);
  const std::string chains = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string source_chains;  // in order of appearance: each copy's chains get ids of their own
  for (const std::string &a : atoms)
    if (source_chains.find(a[21]) == std::string::npos) source_chains += a[21];
  const int n_chains = static_cast<int>(source_chains.size());
  int serial = 1;
  for (int copy = 0; serial <= min_atoms; copy++) {
    for (std::string a : atoms) {
      char head[12];
      snprintf(head, sizeof head, "%5d", serial++ % 100000);
      a.replace(6, 5, head);
      a[21] = chains[(copy * n_chains + static_cast<int>(source_chains.find(a[21]))) % 36];
      const int per_row = 90;
      const double x = atof(a.substr(30, 8).c_str()) + 100.0 * (copy % per_row);
      const double y = atof(a.substr(38, 8).c_str()) + 100.0 * (copy / per_row);
      char xy[32];
      snprintf(xy, sizeof xy, "%8.3f%8.3f", x, y);
      a.replace(30, 16, xy);
      out << a << "\n";
    }
    out << "TER\n";
  }
  return path;
}

#endif
