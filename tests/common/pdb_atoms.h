// Test helper: the atom records of a PDB file read straight from its columns (no qov reader), for
// oracles that must not lean on the code under test; and the files the surface tests share.
#ifndef QOV_TESTS_COMMON_PDB_ATOMS_H
#define QOV_TESTS_COMMON_PDB_ATOMS_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bm5_files.h"

struct test_atom {
  double x, y, z;
  std::string name;     // columns 13-16, trimmed
  std::string residue;  // columns 18-20, trimmed
  std::string element;  // columns 77-78, trimmed (from the name when absent)
  bool hetatm;
};

inline std::string trimmed(const std::string &s)
{
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The records of a PDB text less its REMARK lines (which carry the date and the source's name), to
// compare two saves of the same molecule.
inline std::string records_without_remarks(const std::string &text)
{
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("REMARK", 0) != 0) kept += line + "\n";
  return kept;
}

// ATOM and HETATM records of the first model; empty when the file cannot be read.
inline std::vector<test_atom> read_test_atoms(const std::string &path)
{
  std::vector<test_atom> atoms;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ENDMDL") == 0) break;
    bool het = line.compare(0, 6, "HETATM") == 0;
    if (!het && line.compare(0, 6, "ATOM  ") != 0) continue;
    if (line.size() < 54) continue;
    test_atom a;
    a.x = std::atof(line.substr(30, 8).c_str());
    a.y = std::atof(line.substr(38, 8).c_str());
    a.z = std::atof(line.substr(46, 8).c_str());
    a.name = trimmed(line.substr(12, 4));
    a.residue = trimmed(line.substr(17, 3));
    a.element = line.size() >= 78 ? trimmed(line.substr(76, 2)) : "";
    if (a.element.empty()) a.element = a.name.substr(0, 1);
    a.hetatm = het;
    atoms.push_back(a);
  }
  return atoms;
}

// Real structures of the installed packages (the benchmark's are found by bm5_files.h).
inline std::string ubiquitin_file() { return "/usr/share/freesasa/test-data/1ubq.pdb"; }
inline std::string tii_file() { return "/usr/share/pymol/data/demo/1tii.pdb"; }

#endif
