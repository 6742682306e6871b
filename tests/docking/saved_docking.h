// Test helper for the dockings that the docking runs' test program has the real program (bin/qov)
// make and save: a run on one subtask with its matrices from the runs' shared cache, and the rows
// of the summary a run saves, read back.
#ifndef QOV_TESTS_DOCKING_SAVED_DOCKING_H
#define QOV_TESTS_DOCKING_SAVED_DOCKING_H

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/child_run.h"

// bin/qov in `dir` on one subtask with these molecules and the macro file `macro` there, its matrices
// from the shared cache, no session log; its output in the file `out` of `dir`.
inline program_run one_task_docking(const std::string &dir, const std::string &receptor, const std::string &ligand,
                                    const std::string &macro, const std::string &out)
{
  program_run run;
  run.args = {QOV_TEST_BIN, "-noexec", "-ntask", "1", receptor, ligand, "-e", macro};
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", QOV_TEST_DOCK_CACHE}};
  run.unset_env = {"QOV_LOG", "QOV_CPUS"};
  run.cwd = dir;
  run.stdout_path = dir + "/" + out;
  return run;
}

// A row of a summary file: its cluster and solution numbers (from 1), model pair ("rrr:lll"), the
// ligand's model number in it (1 where it reads lower), Eforce and bumps.
struct summary_row {
  int cluster = 0, solution = 0, ligand_model = 1, bumps = 0;
  std::string models;
  double eforce = 0.0;
};

// The rows by solution number: the lines of 16 fields or more that start with two numbers and a
// model pair.
inline std::map<int, summary_row> summary_rows(const std::string &path)
{
  std::map<int, summary_row> rows;
  std::istringstream in(read_file_text(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    summary_row r;
    int receptor_model = 0;
    if (w.size() < 16 || std::sscanf(w[0].c_str(), "%d", &r.cluster) != 1 ||
        std::sscanf(w[1].c_str(), "%d", &r.solution) != 1 ||
        std::sscanf(w[2].c_str(), "%d:%d", &receptor_model, &r.ligand_model) != 2)
      continue;
    if (r.ligand_model < 1) r.ligand_model = 1;
    r.models = w[2];
    r.eforce = std::atof(w[5].c_str());
    r.bumps = std::atoi(w[w.size() - 2].c_str());
    rows[r.solution] = r;
  }
  return rows;
}

#endif
