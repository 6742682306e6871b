// With QOV_ROOT unset, bin/qov guesses the installation directory from its real path and puts the
// absolute, existing directories exe and bin under it in front of PATH, once; the start report's
// "PATH:" line shows what the run's child programs will search.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/runtime/child_run.h"

TEST(InstallRoot, GuessedRootPutsItsProgramDirectoryFirstOnPathOnce)
{
  char real[PATH_MAX];
  ASSERT_NE(realpath(QOV_TEST_BIN, real), nullptr);
  std::string bin_dir = real;
  bin_dir = bin_dir.substr(0, bin_dir.rfind('/'));
  const std::string root = bin_dir.substr(0, bin_dir.rfind('/'));
  struct stat st;
  const bool has_exe = stat((root + "/exe").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string prefix = (has_exe ? root + "/exe:" : std::string()) + bin_dir;

  struct Case {
    std::string path_before, path_after;
  } cases[] = {
      {"/usr/bin:/bin", prefix + ":/usr/bin:/bin"},
      {prefix + ":/usr/bin:/bin", prefix + ":/usr/bin:/bin"},  // already in front: not added again
  };
  temp_dir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path_before);
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec"};
    run.set_env = {{"PATH", c.path_before}};
    run.unset_env = {"QOV_ROOT", "QOV_CACHE", "QOV_LOG"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    const int status = run_program(run);
    std::string out = read_file_text(dir / "out.txt");
    // A guessed root without the data files (the build folder) reports each file it cannot read.
    EXPECT_EQ(status, count_of(out, "*Error* ") > 0 ? 2 : 0) << out;
    EXPECT_EQ(count_of(out, "*Warning* The environment variable QOV_ROOT is not set.\n"), 1) << out;
    EXPECT_EQ(count_of(out, "*Warning* Guessing QOV_ROOT = " + root + "\n"), 1) << out;
    EXPECT_EQ(reported(out, "QOV_ROOT:"), root) << out;
    EXPECT_EQ(reported(out, "PATH:"), c.path_after) << out;
    EXPECT_EQ(count_of(out, "Qov stopping"), 1) << out;
  }
}
