// Test helper for jobs run by the interface: what a job may leave behind once it has ended, read
// from /proc (the subtasks still running, the System V shared segments made).
#ifndef QOV_TESTS_GUI_JOB_LEFTOVERS_H
#define QOV_TESTS_GUI_JOB_LEFTOVERS_H

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
  DIR *d = opendir("/proc");
  if (!d) return found;
  while (dirent *e = readdir(d)) {
    const int p = atoi(e->d_name);
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(text.substr(close + 2));
    char state;
    int parent;
    if (in >> state >> parent && parent == pid) found.insert(p);
  }
  closedir(d);
  return found;
}

}  // namespace job_leftovers

#endif
