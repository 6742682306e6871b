// The test helper that runs code in a child: a child that never ends, or one that leaves its output
// held open by a process it started, is stopped at the bound with a report of what holds the output,
// instead of hanging the suite.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/runtime/child_run.h"

TEST(ChildRun, OutputAndStatusOfAChildThatEnds)
{
  child_result r = run_in_child([] {
    std::printf("written");
    return 3;
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "written");
}

// Both ways a run could wait forever: the child itself hangs, or it ends while a process it started
// keeps its output open.  Either way the run comes back at the bound with the holders named, and
// none of them is left running.
TEST(ChildRun, AHungChildIsStoppedAtTheBoundWithTheHoldersNamed)
{
  for (bool child_hangs : {true, false}) {
    SCOPED_TRACE(child_hangs ? "child hangs" : "grandchild holds the output");
    int ids[2];
    ASSERT_EQ(pipe(ids), 0);
    const auto start = std::chrono::steady_clock::now();
    child_result r = run_in_child(
        [&] {
          std::printf("before the hang\n");
          std::fflush(stdout);
          const pid_t sleeper = fork();
          if (sleeper == 0) {
            execlp("sleep", "sleep", "300", (char *)nullptr);
            _exit(127);
          }
          if (write(ids[1], &sleeper, sizeof sleeper) != (ssize_t)sizeof sleeper) return 4;
          if (child_hangs) pause();
          return 0;
        },
        2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pid_t sleeper = 0;
    ASSERT_EQ(read(ids[0], &sleeper, sizeof sleeper), (ssize_t)sizeof sleeper);
    close(ids[0]);
    close(ids[1]);
    EXPECT_LT(took, 120.0);  // the gdb reports take their time on a busy machine
    EXPECT_EQ(r.status, child_hangs ? 128 + SIGKILL : 0);
    EXPECT_NE(r.out.find("before the hang\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("output was still open 2 s after it started"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("process " + std::to_string(sleeper) + ": sleep 300"), std::string::npos) << r.out;
    EXPECT_TRUE(wait_for([sleeper] { return process_ended(sleeper); }, 10)) << r.out;
  }
}
