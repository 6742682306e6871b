// Skin marking and integration over subtasks: the same cube bytes as the serial run, coefficients
// equal to rounding, and the same bits on every run with one subtask count. Each parallel run
// happens in a forked lead process that sets the subtasks up and writes its results to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "docking/qov_coeffs.h"
#include "runtime/qov_tasks.h"
#include "surfaces/qov_mesh.h"
#include "tests/docking/skin_fixture.h"

namespace {

struct Result {
  std::vector<unsigned char> cube;
  std::vector<double> sigma, tau;
  std::string messages;
};

class SkinTasks : public CoeffsTest {
protected:
  void SetUp() override
  {
    CoeffsTest::SetUp();
    qov_open_mesh(3, 0.0, 1.0);
    open_text(1, "atoms.pdb",
              pdb_atoms({{"C", "UNK", 1, 0.3, 0.1, -0.2},
                         {"N", "UNK", 2, 1.5, 0.4, 0.1},
                         {"O", "UNK", 3, 0.2, -1.1, 1.3},
                         {"C", "UNK", 4, -1.2, 0.7, 0.4},
                         {"S", "UNK", 5, -0.4, -0.9, -1.5}},
                        "HETATM"));
    sphere_surface(&molecule[1], 5.5);
  }
  void TearDown() override
  {
    qov_close_mesh();
    CoeffsTest::TearDown();
  }

  static Result run_here(int N)
  {
    Result r;
    SkinRun run = run_skin(&molecule[1], N, n, g, 1.4);
    r.cube = run.cube;
    r.sigma = run.sigma;
    r.tau = run.tau;
    r.messages = captured;
    return r;
  }

  // The skin run in a forked lead process with `ntask` subtasks; marking is spread over them from
  // `spread_from` balls on (0: always), and the integration cut into `pieces` per subtask.
  Result run_in_lead(int N, int ntask, int spread_from, int pieces = 3)
  {
    std::string out = path("lead_" + std::to_string(runs++));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      qov_set_ntask_requested(ntask);
      qov_setup_tasks(1);
      qov_skin_mark_spread_from(spread_from);
      qov_skin_pieces_per_task(pieces);
      captured.clear();
      Result r = run_here(N);
      std::ofstream f(out, std::ios::binary);
      f.write(reinterpret_cast<const char *>(r.cube.data()), (std::streamsize)r.cube.size());
      f.write(reinterpret_cast<const char *>(r.sigma.data()), (std::streamsize)(r.sigma.size() * sizeof(double)));
      f.write(reinterpret_cast<const char *>(r.tau.data()), (std::streamsize)(r.tau.size() * sizeof(double)));
      f << r.messages;
      f.close();
      exit(0);  // the exit handlers remove the semaphores and segments
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Result r;
    std::ifstream f(out, std::ios::binary);
    r.cube.resize((size_t)n * n * n);
    r.sigma.resize(anlm_dim(N));
    r.tau.resize(anlm_dim(N));
    f.read(reinterpret_cast<char *>(r.cube.data()), (std::streamsize)r.cube.size());
    f.read(reinterpret_cast<char *>(r.sigma.data()), (std::streamsize)(r.sigma.size() * sizeof(double)));
    f.read(reinterpret_cast<char *>(r.tau.data()), (std::streamsize)(r.tau.size() * sizeof(double)));
    std::stringstream rest;
    rest << f.rdbuf();
    r.messages = rest.str();
    return r;
  }

  static constexpr double g = 0.5;
  static const int n = 33;
  int runs = 0;
};

double max_rel(const std::vector<double> &a, const std::vector<double> &b)
{
  double scale = 0.0, worst = 0.0;
  for (double v : b) scale = std::max(scale, std::fabs(v));
  for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst / scale;
}

TEST_F(SkinTasks, SubtasksMarkTheSameCellsAndIntegrateTheSameCoefficients)
{
  const int N = 12;
  Result serial = run_here(N);
  EXPECT_NE(serial.messages.find("\nCalculating skin coefficients to N = 12...\n"), std::string::npos);
  // Subtask counts and pieces per subtask: one piece each, the default, and far more pieces than
  // there are groups of cells (a piece per group, some subtasks finding none left).
  const struct Case {
    int ntask, pieces;
  } cases[] = {{1, 3}, {3, 3}, {4, 1}, {4, 3}, {16, 1000}};
  for (const Case &c : cases) {
    const int ntask = c.ntask;
    SCOPED_TRACE(std::to_string(ntask) + " subtasks, " + std::to_string(c.pieces) + " pieces each");
    // Marked by the subtasks, then by the lead alone (these few balls are under the default bound).
    Result first = run_in_lead(N, ntask, 0, c.pieces), second = run_in_lead(N, ntask, 100000, c.pieces);
    EXPECT_TRUE(second.cube == serial.cube);
    EXPECT_TRUE(first.cube == serial.cube);
    EXPECT_LT(max_rel(first.sigma, serial.sigma), 1e-12);
    EXPECT_LT(max_rel(first.tau, serial.tau), 1e-12);
    // The pieces are added in piece order, whichever subtask took them: the same bits every time.
    EXPECT_TRUE(first.sigma == second.sigma);
    EXPECT_TRUE(first.tau == second.tau);
    std::string report = "\nCalculating skin coefficients to N = 12 using " + std::to_string(ntask) + " Tasks ...\n";
    EXPECT_NE(first.messages.find(report), std::string::npos) << first.messages;
    // The cell counts of the report are those of the serial run.
    size_t at = serial.messages.find("Integration applied to ");
    ASSERT_NE(at, std::string::npos);
    std::string line = serial.messages.substr(at, serial.messages.find('\n', at) - at);
    EXPECT_NE(first.messages.find(line), std::string::npos) << first.messages;
    at = serial.messages.find("Generated ");
    line = serial.messages.substr(at, serial.messages.find('\n', at) - at);
    EXPECT_NE(first.messages.find(line), std::string::npos) << first.messages;
  }
}

}  // namespace
