// Test helper: where the docking benchmark's files are. The benchmark lies beside the checkout only
// (../shared/data/bm5, never copied in); its 1AY7 unbound pair and crystal complex ship in examples/,
// byte for byte, so the tests that need only those run on every machine.
#ifndef QOV_TESTS_COMMON_BM5_FILES_H
#define QOV_TESTS_COMMON_BM5_FILES_H

#include <unistd.h>

#include <string>

// The benchmark's folder as the tests look for it, with a trailing slash (for skip messages too).
inline std::string bm5_place() { return std::string(QOV_TEST_ROOT) + "/../shared/data/bm5/"; }

// The benchmark's folder, or "" when it is not beside the checkout.
inline std::string bm5_root()
{
  const std::string d = bm5_place();
  return access(d.c_str(), R_OK | X_OK) == 0 ? d : "";
}

// The folder of benchmark case `code` (e.g. "2SNI"), or "" when absent.
inline std::string bm5_case_dir(const std::string &code)
{
  const std::string d = bm5_root() + code;
  return !bm5_root().empty() && access((d + "/" + code + "_target.pdb").c_str(), R_OK) == 0 ? d : "";
}

// A benchmark file by its name (e.g. "2SNI_r_u.pdb"), or "" when absent. The three 1AY7 files that
// examples/ holds are taken from there.
inline std::string bm5_file(const std::string &name)
{
  static const struct {
    const char *bm5, *example;
  } shipped[] = {{"1AY7_r_u.pdb", "1AY7_receptor_unbound.pdb"},
                 {"1AY7_l_u.pdb", "1AY7_ligand_unbound.pdb"},
                 {"1AY7_target.pdb", "1AY7_complex.pdb"}};
  for (const auto &s : shipped)
    if (name == s.bm5) {
      const std::string path = std::string(QOV_TEST_ROOT) + "/examples/" + s.example;
      if (access(path.c_str(), R_OK) == 0) return path;
    }
  const std::string root = bm5_root();
  if (root.empty() || name.size() < 4) return "";
  const std::string path = root + name.substr(0, 4) + "/" + name;
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

#endif
