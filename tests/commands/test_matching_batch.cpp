// Matching jobs of the real program in batch mode (-noexec), with the disc cache off so that
// translation matrices are computed in memory and scores repeat: serial, one and eight subtasks
// print the same solution table; all ten models of an NMR ensemble against one ligand print the
// pair count, the RMS table and the number of orientations kept.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qov_core_test.h"

namespace {

const char *const kUbq = "/usr/share/freesasa/test-data/1ubq.pdb";
const char *const kNmr = "/usr/share/freesasa/test-data/1d3z.pdb";

// The rows of the printed solution tables ("soln cluster rec:lig energies ...").
std::string table_rows(const std::string &log)
{
  static const std::regex row(R"(^ +[0-9]+ +[0-9]+ [0-9]{3}:[0-9]{3} .*$)");
  std::istringstream in(log);
  std::string rows;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, row)) rows += line + "\n";
  return rows;
}

class MatchingBatch : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!file_exists(kUbq)) GTEST_SKIP() << kUbq << " is not installed";
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the runs are pointed at
  }
  void TearDown() override
  {
    if (dir.empty()) return;
    const std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
  // Runs the macro text with extra arguments; returns the log.
  std::string run(const std::string &text, const std::vector<std::string> &extra)
  {
    write_text(dir + "/job.mac", "disc_cache 0\n" + text);
    std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages"};
    for (const std::string &a : extra) args.push_back(a);
    args.insert(args.end(), {"-l", "run.log", "-e", "job.mac"});
    const run_result r = run_program(args, {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null",
                                            "QOV_CACHE=" + dir + "/cache"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    return read_text(dir + "/run.log");
  }
  std::string dir;
};

TEST_F(MatchingBatch, SubtaskCountsPrintTheSameTable)
{
  const std::string job = std::string("open_receptor ") + kUbq + "\nopen_ligand " + kUbq +
                          "\nmatching_receptor_samples 32\nmatching_ligand_samples 42\nmatching_r12_range 4\n"
                          "ligand_range_angle 180\nactivate_matching\n";
  const std::string serial = run(job, {"-ncpu", "1"});
  const std::string rows = table_rows(serial);
  ASSERT_NE(rows, "") << serial;
  EXPECT_NE(serial.find("Saving top 50 orientations.\n"), std::string::npos);
  for (const char *n : {"1", "8"}) {
    SCOPED_TRACE(n);
    const std::string log = run(job, {"-ntask", n});
    EXPECT_NE(log.find("(Task 0)"), std::string::npos);
    EXPECT_EQ(table_rows(log), rows);
  }
}

TEST_F(MatchingBatch, TenModelsAgainstOneLigand)
{
  if (!file_exists(kNmr)) GTEST_SKIP() << kNmr << " is not installed";
  const std::string job = std::string("open_receptor ") + kNmr + "\nopen_ligand " + kUbq + "\nopen_complex " + kUbq +
                          "\nmatching_receptor_samples 12\nmatching_ligand_samples 32\nmatching_r12_range 2\nmatching_grid_size 1.2\n"
                          "activate_matching\n";
  const std::string log = run(job, {"-ntask", "4"});
  EXPECT_NE(log.find("Matching 10 pairs of models...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nMatching correlation summary by RMS deviation and steric clashes\n"
                     "---------------------------------------------------------------\n"
                     "  Soln   Etotal    Eshape     Eforce       RMS      Bumps\n"
                     "  ----  --------- --------- ---------   ----------  -----\n"),
            std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n +1  -[0-9.]+e\+02 -[0-9.]+e\+02      0\.00 +[0-9]\.[0-9]{2} +  \?\n)")))
      << log.substr(log.find("Matching correlation summary"), 800);
  EXPECT_NE(log.find("Saving top 158 orientations.\n"), std::string::npos);
  EXPECT_EQ(count_of(log, "\nMatched structures "), 10);
}

}  // namespace
