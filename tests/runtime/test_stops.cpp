// The stop table: the headless stops until the interface registers its own, and a registered
// table's empty entries keeping the headless ones.  Each stop runs in a forked copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "tests/runtime/child_run.h"

namespace {

// Its line shows up in a child's output only if the stop goes through exit(), since _exit() runs
// no atexit handlers.
void say_handler(void) { printf("exit handler\n"); }

TEST(Stops, HeadlessStopsExitZeroOrOneAndRunTheExitHandlers)
{
  child_result orderly = run_in_child([]() -> int {
    atexit(say_handler);
    qov_exit();
  });
  EXPECT_EQ(orderly.status, 0);
  EXPECT_EQ(orderly.out, "exit handler\n");

  child_result fatal = run_in_child([]() -> int {
    atexit(say_handler);
    qov_abort("** fatal\n");
  });
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.out, "** fatal\nexit handler\n");
  // A null message is accepted too, and the status is still 1.
  EXPECT_EQ(run_in_child([]() -> int { qov_abort(nullptr); }).status, 1);
}

TEST(Stops, HeadlessCloseOfTheMessageLinkSendsMessagesBackToStandardOutput)
{
  child_result r = run_in_child([] {
    qov_logger_callback([](const char *) {});  // a message link that swallows everything
    qov_msg("lost\n");
    qov_close_messages();
    qov_msg("shown\n");
    // The child leaves without exit handlers when its body returns, so buffered text has to be
    // flushed here.
    fflush(stdout);
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "shown\n");
}

TEST(Stops, RegisteredStopsAreUsedAndEmptyEntriesKeepTheHeadlessOnes)
{
  child_result r = run_in_child([]() -> int {
    // Value-initialised, so each entry not set below stays null, which is what counts as empty.
    qov_stop_hooks hooks = {};
    hooks.exit = [] {
      printf("interface stop\n");
      // _exit() does not flush stdio; without this both this line and the earlier "link closed"
      // could be lost.
      fflush(stdout);
      _exit(7);
    };
    hooks.close_messages = [] { printf("link closed\n"); };
    qov_register_stops(hooks);
    qov_close_messages();
    qov_exit();
  });
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "link closed\ninterface stop\n");

  child_result fatal = run_in_child([]() -> int {
    qov_stop_hooks hooks = {};
    // Status 7 differs from the headless 0 and 1, so the 1 expected below shows that the abort did
    // not end through this hook.
    hooks.exit = [] { _exit(7); };
    qov_register_stops(hooks);
    qov_abort("** fatal\n");
  });
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.out, "** fatal\n");
}

}  // namespace
