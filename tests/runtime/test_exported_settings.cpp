// The settings the start-up puts into the environment for the run and its child programs: -log
// exports QOV_LOG, and the located cache directory becomes QOV_CACHE.  The start report lists both.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/child_run.h"

TEST(CommandLine, LogOptionAndCacheProbeExportTheirSettings)
{
  struct Case {
    std::vector<std::string> args;
    std::string qov_log, qov_cache;
  } cases[] = {
      {{"-noexec"}, "NULL", std::string(QOV_TEST_ROOT) + "/cache"},
      {{"-noexec", "-l", "given.log"}, "given.log", std::string(QOV_TEST_ROOT) + "/cache"},
      {{"-noexec", "-log", "other.log.gz"}, "other.log.gz", std::string(QOV_TEST_ROOT) + "/cache"},
  };
  temp_dir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    program_run run;
    run.args = {QOV_TEST_BIN};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
    run.unset_env = {"QOV_LOG", "QOV_CACHE"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    EXPECT_EQ(run_program(run), 0);
    std::string out = read_file_text(dir / "out.txt");
    EXPECT_EQ(reported(out, "QOV_LOG:"), c.qov_log) << out;
    EXPECT_EQ(reported(out, "QOV_CACHE:"), c.qov_cache) << out;
  }
}
