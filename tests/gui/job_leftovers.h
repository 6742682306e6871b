// Test helper for jobs run by the interface: what a job may leave behind once it has ended, read
// from /proc (the subtasks still running, the System V shared segments made).
#ifndef QOV_TESTS_GUI_JOB_LEFTOVERS_H
#define QOV_TESTS_GUI_JOB_LEFTOVERS_H

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/child_run.h"

namespace job_leftovers {

// The System V shared segments made by the given processes (from /proc/sysvipc/shm: cpid is the
// fifth column).
inline int segments_made_by(const std::set<int> &pids)
{
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    long key, id, perms, size, cpid;
    if (in >> key >> id >> perms >> size >> cpid && pids.count((int)cpid)) n++;
  }
  return n;
}

// The processes whose parent is pid.
inline std::set<int> children_of(int pid)
{
  std::set<int> found;
  for (pid_t p : all_processes()) {
    const std::vector<std::string> f = proc_stat_fields(p);
    if (f.size() > 1 && std::atoi(f[1].c_str()) == pid) found.insert(p);
  }
  return found;
}

}  // namespace job_leftovers

#endif
