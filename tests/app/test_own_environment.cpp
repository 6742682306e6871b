// The test programs start from settings of their own: the caller's QOV_ variables reach neither the
// tests nor the runs of bin/qov they start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/runtime/child_run.h"

// Set in the copy of this program that the test starts.
static const char inner_mark[] = "QOV_TEST_CALLER_SETTINGS";

// A caller whose shell names a cache folder and a log folder that do not exist, another root, data
// folder and start-up macro, and a task count of none: in this program's copy started there, none of
// these settings is seen, QOV_ROOT names the checkout, the tests' own QOV_TEST_ setting is kept, and a
// run of bin/qov ends without an error.
TEST(TestPrograms, StartWithoutTheCallersSettings)
{
  if (getenv(inner_mark)) {
    for (const char *name : {"QOV_CACHE", "QOV_LOG", "QOV_DATA", "QOV_STARTUP", "QOV_CPUS", "QOV_PDB"})
      EXPECT_EQ(getenv(name), nullptr) << name << "=" << getenv(name);
    EXPECT_STREQ(getenv("QOV_ROOT"), QOV_TEST_ROOT);
    EXPECT_STREQ(getenv(inner_mark), "1");
    temp_dir dir;
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    EXPECT_EQ(run_program(run), 0) << read_file_text(dir / "out.txt");
    EXPECT_EQ(count_of(read_file_text(dir / "out.txt"), "*Error*"), 0) << read_file_text(dir / "out.txt");
    return;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  temp_dir dir;
  program_run run;
  run.args = {self, "--gtest_filter=TestPrograms.StartWithoutTheCallersSettings"};
  run.set_env = {{inner_mark, "1"},
                 {"QOV_CACHE", "/nonexistent"},
                 {"QOV_LOG", "/nonexistent/x"},
                 {"QOV_DATA", "/nonexistent"},
                 {"QOV_ROOT", "/nonexistent"},
                 {"QOV_STARTUP", "/nonexistent/startup.mac"},
                 {"QOV_CPUS", "0"},
                 {"QOV_PDB", "/nonexistent"}};
  run.cwd = dir.path;
  run.stdout_path = dir / "out.txt";
  const int status = run_program(run);
  const std::string out = read_file_text(dir / "out.txt");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}
