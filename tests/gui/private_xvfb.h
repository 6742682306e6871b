// A private X server for the interface tests: Xvfb on a display number it picks itself
// (-displayfd), 1024 x 768 x 24 unless asked for another size, no TCP, started once per test program
// and stopped at its end.
// DISPLAY points at it while it runs; once it is stopped, DISPLAY is again what it was before (unset
// when it was unset), so that a later test of the same program never finds a display that has gone.
// A test that starts one carries the CTest label "window" (tests/CMakeLists.txt), which is how the
// window tests are run as a set; the others run with QOV_TEST_NO_X_SERVER set, and a server started
// there ends the program with a message naming the test, so that a new window test cannot go
// unlabelled.
#ifndef QOV_TESTS_PRIVATE_XVFB_H
#define QOV_TESTS_PRIVATE_XVFB_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

class private_xvfb {
 public:
  // extra: one more server option (for example "-extension" "GLX" as two words), or null; screen:
  // the screen's width, height and depth.
  explicit private_xvfb(const char *extra1 = nullptr, const char *extra2 = nullptr,
                        const char *screen = "1024x768x24")
  {
    if (getenv("QOV_TEST_NO_X_SERVER")) {
      const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
      fprintf(stderr, "%s.%s starts an X server, so it must carry the label \"window\" (tests/CMakeLists.txt).\n",
              test ? test->test_suite_name() : "?", test ? test->name() : "?");
      fflush(stderr);
      _exit(2);
    }
    const char *before = getenv("DISPLAY");
    had_display_ = before != nullptr;
    if (before) display_before_ = before;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null_fd = open_null();
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      const char *argv[12] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                              "-nolisten", "tcp", "-noreset", nullptr, nullptr, nullptr};
      int n = 9;
      if (extra1) argv[n++] = extra1;
      if (extra2) argv[n++] = extra2;
      argv[n] = nullptr;
      execvp("Xvfb", (char **)argv);
      _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {0};
    ssize_t got = 0, n;
    // A server that has not named its display within two minutes (it takes well under a second) is
    // taken as failed, so that a stuck start is an error and not a hang.
    pollfd ready = {fds[0], POLLIN, 0};
    while (got < 31 && poll(&ready, 1, 120000) > 0 && (n = read(fds[0], buffer + got, 31 - got)) > 0) {
      got += n;
      if (buffer[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 0) {
      display_ = ":" + std::to_string(atoi(buffer));
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~private_xvfb() { stop(); }
  void stop()
  {
    if (pid_ > 0 && owner_ == getpid()) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      if (!display_.empty() && getenv("DISPLAY") && display_ == getenv("DISPLAY")) {
        if (had_display_)
          setenv("DISPLAY", display_before_.c_str(), 1);
        else
          unsetenv("DISPLAY");
      }
    }
  }
  bool ok() const { return !display_.empty(); }
  const std::string &display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  static int open_null();
  pid_t pid_ = -1;
  pid_t owner_ = getpid();  // a forked child never stops its parent's server
  std::string display_;
  bool had_display_ = false;  // DISPLAY as it was before the server started
  std::string display_before_;
};

#include <fcntl.h>
inline int private_xvfb::open_null() { return open("/dev/null", O_WRONLY); }

// The test program's one server, started on first use.
inline private_xvfb &shared_xvfb()
{
  static private_xvfb server;
  return server;
}

#endif
