// The stride program: DSSP's classes as ASG lines in the columns the PDB reader reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string stride_path()
{
  // The stride program is expected in the directory of the test binary: /a/b/tests gives
  // /a/b/stride.
  std::string bin = QOV_TEST_BIN;
  return bin.substr(0, bin.rfind('/')) + "/stride";
}

bool have_file(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// Runs stride with the given PATH and returns its standard output; status in *status.
std::string run_stride(const std::string &pdb, const char *path_env, int *status)
{
  // The process id keeps test processes running at the same time from sharing an output file.
  std::string out_file = testing::TempDir() + "stride_out_" + std::to_string(getpid()) + ".txt";
  pid_t pid = fork();
  if (pid == 0) {
    // Set only in the child, so the tests' own PATH is untouched. Stride is started by its full
    // path, so the change affects only what stride itself looks up.
    if (path_env) setenv("PATH", path_env, 1);
    if (!freopen(out_file.c_str(), "w", stdout)) _exit(99);
    if (!freopen("/dev/null", "w", stderr)) _exit(99);
    std::string prog = stride_path();
    execl(prog.c_str(), prog.c_str(), pdb.c_str(), (char *)nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  int st = 0;
  // Waiting first ensures that the output file is complete before it is read.
  waitpid(pid, &st, 0);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(out_file);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out_file.c_str());
  return out;
}

// The class letters of chain A residues first..last, in order.
std::string classes(const std::string &out, int first, int last)
{
  std::string letters;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    // Counting from 0, column 9 holds the chain, 10 to 14 the residue number and 24 the class
    // letter, so shorter lines are passed over.
    if (line.compare(0, 3, "ASG") != 0 || line.size() < 25 || line[9] != 'A') continue;
    int id = atoi(line.substr(10, 5).c_str());
    if (id >= first && id <= last) letters += line[24];
  }
  return letters;
}

const char *ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";

}  // namespace

TEST(Stride, UbiquitinHelixAndStrandsComeFromDssp)
{
  if (!have_file(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  if (system("command -v mkdssp >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkdssp not installed";
  int status = -1;
  std::string out = run_stride(ubiquitin, nullptr, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(classes(out, 23, 34), "HHHHHHHHHHHH");  // the alpha helix
  EXPECT_EQ(classes(out, 2, 7), "EEEEEE");          // first strand of the sheet
  EXPECT_EQ(classes(out, 12, 16), "EEEEE");         // its partner
  EXPECT_EQ(classes(out, 1, 1), "C");
}

TEST(Stride, WithoutMkdsspEveryResidueIsCoilAndTheRunFails)
{
  if (!have_file(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  int status = -1;
  // With this PATH mkdssp cannot be found. Stride must still write a line for each of the 76
  // residues, but signal the failure through its exit status.
  std::string out = run_stride(ubiquitin, "/nonexistent", &status);
  EXPECT_NE(status, 0);
  std::string all = classes(out, 1, 76);
  EXPECT_EQ(all, std::string(76, 'C'));
}

TEST(Stride, MissingFileIsAnError)
{
  // Starts at 0, the value that would fail the check, so the error status has to come from the
  // run.
  int status = 0;
  std::string out = run_stride("/nonexistent/none.pdb", nullptr, &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "");
}
