// Test helper: the real program (bin/qov) started as a process of its own in a run folder, with its
// standard output and error in out.txt there; waited for with a limit, killed when still running.
#ifndef QOV_TESTS_GUI_QOV_PROCESS_H
#define QOV_TESTS_GUI_QOV_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/panel_driver.h"
#include "tests/runtime/child_run.h"

struct qov_process {
  pid_t pid = -1;
  int status = -1;

  qov_process(const gui_driver::run_folder &dir, const std::vector<std::string> &args)
  {
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      FILE *out = freopen("out.txt", "w", stdout);
      if (!out) _exit(126);
      dup2(1, 2);
      const std::string bin = QOV_TEST_BIN;
      setenv("QOV_STRIDE", (bin.substr(0, bin.rfind('/')) + "/stride").c_str(), 1);
      std::vector<char *> argv;
      argv.push_back((char *)QOV_TEST_BIN);
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execv(QOV_TEST_BIN, argv.data());
      _exit(127);
    }
  }
  // Whether it ended within the given seconds (its exit code then in `status`); left running if not.
  bool ended_within(double seconds)
  {
    if (pid <= 0) return true;
    for (double t = 0; t < seconds; t += 0.05) {
      int s;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        pid = -1;
        status = exit_code_of(s);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits at most the given seconds; -1 when still running (then it is killed).
  int wait(double seconds)
  {
    if (ended_within(seconds)) return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return status = -1;
  }
  ~qov_process()
  {
    if (pid > 0) wait(0.0);
  }
};

#endif
