// Test helper: the scan's report in a matching log at scan order S, from its start line to the
// survivors it retains: the lines that tell its scores and counts, without those that time it, tell
// of matrices and memory or name the distances in the order the subtasks take them ("" when the log
// has no such scan). Two runs whose scans score alike give the same report.
#ifndef QOV_TESTS_COMMON_MATCHING_LOG_H
#define QOV_TESTS_COMMON_MATCHING_LOG_H

#include <initializer_list>
#include <sstream>
#include <string>

inline std::string matching_scan_part(const std::string &log, int S)
{
  const std::string start = "Starting matching search with N=" + std::to_string(S) + ", Nalpha=64/64.\n";
  const size_t from = log.find(start);
  const size_t to = from == std::string::npos ? from : log.find("\nRetaining top ", from);
  if (to == std::string::npos) return "";
  std::istringstream lines(log.substr(from, log.find('\n', to + 1) - from));
  std::string part;
  for (std::string line; std::getline(lines, line);)
    for (const char *told : {"Starting matching search", "Estart = ", "First pass found", "Best start",
                             "Starting guess", "Score range", "Retaining top"})
      if (line.rfind(told, 0) == 0) part += line + "\n";
  return part;
}

#endif
