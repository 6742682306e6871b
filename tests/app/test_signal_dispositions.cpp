// What each signal does once the run mode's handlers are installed: a batch run survives the loss of
// its terminal and quit requests, and SIGTERM and SIGINT make the fatal stop; in the interactive
// modes a SIGPIPE is survived without a word (a broken pipe is the error of the write that met it,
// never taken for the message link's end), SIGHUP keeps the system's default action, and two
// interrupts at once make the orderly stop.  Each run
// is a forked copy, so the test program keeps its own dispositions.  Each copy registers the
// interface's stops first, as the program's entry point does, so the stops make their report.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/qov_gui.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

namespace {

struct Case {
  const char *label;
  int batch;                 // the argument of qov_setup_tasks
  std::vector<int> signals;  // raised in this order, "survived <n>" printed after each
  int status;                // the copy's exit status (128 + n: ended by signal n)
  std::vector<std::string> once;  // texts that appear exactly once
  int survived;              // how many signals were survived
  std::vector<std::string> never = {};  // texts that do not appear
};

TEST(SignalDispositions, EachModeHandlesItsSignalsAsDocumented)
{
  const std::string pipe_text = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  const Case cases[] = {
      {"batch survives hangup and quit", 1, {SIGHUP, SIGQUIT, SIGHUP}, 0, {}, 3},
      {"batch terminate", 1, {SIGHUP, SIGTERM}, 1, {"\n** SIGTERM received.\n", "Qov stopping"}, 1},
      {"interactive terminate", 0, {SIGTERM}, 1, {"\n** SIGTERM received.\n", "Qov stopping"}, 0},
      {"interactive broken pipe", 0, {SIGPIPE, SIGPIPE, SIGPIPE}, 0, {}, 3, {pipe_text}},
      {"interactive hangup", 0, {SIGHUP}, 128 + SIGHUP, {}, 0},
      {"batch interrupt", 1, {SIGHUP, SIGINT}, 1, {"\n** SIGINT received.\n", "Qov stopping"}, 1},
      // The first interrupt of a run prints nothing; a second within 0.2 s is the orderly stop.
      {"interactive interrupts", 0, {SIGINT, SIGINT}, 0, {"Qov stopping"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    child_result r = run_in_child([&] {
      gui_register_hooks();
      qov_set_ntask_requested(0);
      qov_set_ncpus_requested(0);
      qov_setup_tasks(c.batch);
      for (size_t i = 0; i < c.signals.size(); i++) {
        raise(c.signals[i]);
        printf("survived %d\n", (int)i + 1);
        fflush(stdout);
      }
      return 0;
    });
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const std::string &text : c.once) EXPECT_EQ(count_of(r.out, text), 1) << r.out;
    for (const std::string &text : c.never) EXPECT_EQ(count_of(r.out, text), 0) << r.out;
    for (int i = 1; i <= (int)c.signals.size(); i++)
      EXPECT_EQ(count_of(r.out, "survived " + std::to_string(i) + "\n"), i <= c.survived ? 1 : 0) << r.out;
  }
}

}  // namespace
