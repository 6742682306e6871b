// Test helper: the names in a directory (no dot files), sorted.
#ifndef QOV_TESTS_COMMON_DIR_NAMES_H
#define QOV_TESTS_COMMON_DIR_NAMES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> names_in(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

#endif
