// Stops while subtasks work.  An interrupt that comes while the lead waits on the mailbox for a
// subtask's post is held and acted on at once, not lost and not left until the post comes: in batch
// mode the fatal stop; in the interactive modes the double-interrupt rule, a single press letting
// the wait go on to the post.  A stop also ends the subtasks of an earlier stage that are still
// ending.  Each run is a forked lead with one subtask a stage; in the first test the subtask sends
// the interrupts itself (so they come while the lead waits) and posts late.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

namespace {

struct Case {
  const char *label;
  int batch;                       // the argument of qov_setup_tasks
  std::vector<int> interrupt_ms;   // when the subtask interrupts the lead, from its start
  std::vector<int> post_ms;        // when it posts (items 1, 2, ...)
  int status;                      // the lead's exit status
  std::vector<std::string> shown;  // texts that appear in this order
  int reminders;                   // how many times "** Use ^C^C to really abort." appears
  std::vector<std::string> absent; // texts that never appear
  double at_most;                  // seconds the whole run may take (well before a late post)
};

TEST(HeldInterrupts, AnInterruptDuringAWaitIsActedOnAtOnce)
{
  const char *fatal = "\n** SIGINT received.\n", *remind = "** Use ^C^C to really abort.\n";
  const Case cases[] = {
      {"batch: the fatal stop", 1, {300}, {3000}, 1, {"waiting for post 1\n", fatal}, 0, {"post 1 read\n"}, 2.0},
      {"interactive: single presses remind and the wait goes on, a pair stops",
       0,
       {200, 600, 1300, 1350},
       {900, 5000},
       0,
       {"waiting for post 1\n", remind, "post 1 read\n", "waiting for post 2\n", remind},
       2,  // the second press, and the first of the pair (0.7 s after the one before)
       {"post 2 read\n", fatal},
       3.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const auto start = std::chrono::steady_clock::now();
    child_result r = run_in_child([&] {
      qov_set_ntask_requested(1);
      qov_setup_tasks(c.batch);
      auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
      if (qov_start_tasks(1) == 0) {
        // The subtask: each interrupt and each post at its time.
        const auto begun = std::chrono::steady_clock::now();
        auto until = [&](int ms) { std::this_thread::sleep_until(begun + std::chrono::milliseconds(ms)); };
        size_t i = 0, p = 0;
        while (i < c.interrupt_ms.size() || p < c.post_ms.size()) {
          const bool post_next =
              p < c.post_ms.size() && (i == c.interrupt_ms.size() || c.post_ms[p] < c.interrupt_ms[i]);
          if (post_next) {
            until(c.post_ms[p]);
            qov_write_acquire(0);
            header->item = (int)++p;
            qov_write_release(0);
          } else {
            until(c.interrupt_ms[i++]);
            kill(qov_lead_pid(), SIGINT);
          }
        }
        qov_end_task(0);
      }
      for (size_t p = 1; p <= c.post_ms.size(); p++) {
        qov_msg("waiting for post %d\n", (int)p);
        qov_read_acquire(0);
        const int item = header->item;
        qov_read_release(0);
        qov_msg("post %d read\n", item);
      }
      return 0;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_LT(seconds, c.at_most) << r.out;
    size_t from = 0;
    EXPECT_EQ(count_of(r.out, remind), c.reminders) << r.out;
    for (const std::string &text : c.shown) {
      const size_t at = r.out.find(text, from);
      EXPECT_NE(at, std::string::npos) << text << " out of order\n" << r.out;
      if (at != std::string::npos) from = at + text.size();
    }
    for (const std::string &text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// A subtask that has posted its end but not yet ended when the next stage forks is no longer one
// of the latest stage's, yet the stop waits for it too: none outlives the lead.
TEST(HeldInterrupts, AStopEndsTheSubtasksOfAnEarlierStageStillEnding)
{
  child_result r = run_in_child([] {
    qov_set_ntask_requested(1);
    qov_setup_tasks(1);
    auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
    if (qov_start_tasks(1) == 0) {
      qov_write_acquire(0);
      header->item = -1;  // its closing post ...
      qov_write_release(0);
      for (;;) pause();  // ... and still ending
    }
    const pid_t earlier = qov_task_pid(0);
    qov_read_acquire(0);
    qov_read_release(0);
    if (qov_start_tasks(1) == 0)
      for (;;) pause();
    const pid_t latest = qov_task_pid(0);
    qov_kill_children();
    printf("earlier %s, latest %s\n", process_gone(earlier) ? "gone" : "left", process_gone(latest) ? "gone" : "left");
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("earlier gone, latest gone\n"), std::string::npos) << r.out;
}

}  // namespace
