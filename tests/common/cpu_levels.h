// Test helper: the vector levels this processor can run, from the feature flags the kernel lists in
// /proc/cpuinfo (an oracle apart from the program's own detection, which asks the processor). The
// kernel leaves out a feature whose registers it does not save, so the flags are what a program can use.
#ifndef QOV_TESTS_COMMON_CPU_LEVELS_H
#define QOV_TESTS_COMMON_CPU_LEVELS_H

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Every vector level the program knows, lowest first.
inline const std::vector<std::string> &all_vector_levels()
{
  static const std::vector<std::string> levels = {"x86-64", "x86-64-v3", "x86-64-v4"};
  return levels;
}

// The levels of all_vector_levels() that this processor runs, lowest first (at least "x86-64").
// x86-64-v3 takes the x86-64-v2 features and AVX, AVX2, BMI1, BMI2, F16C, FMA, LZCNT, MOVBE and
// XSAVE; x86-64-v4 takes those and AVX-512 F, BW, CD, DQ and VL. LZCNT is left out of the check: some
// virtual machines' kernels do not list it (as abm) where the processor has it.
inline std::vector<std::string> cpu_vector_levels()
{
  std::set<std::string> flags;
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 5, "flags") != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flags.insert(w);
    break;
  }
  auto has_all = [&](std::initializer_list<const char *> names) {
    for (const char *n : names)
      if (!flags.count(n)) return false;
    return true;
  };
  std::vector<std::string> levels = {"x86-64"};
  if (!has_all({"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3", "avx", "avx2", "bmi1", "bmi2", "f16c",
                "fma", "movbe", "xsave"}))
    return levels;
  levels.push_back("x86-64-v3");
  if (has_all({"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"})) levels.push_back("x86-64-v4");
  return levels;
}

#endif
