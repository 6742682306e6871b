// Stops while subtasks work.  An interrupt that comes while the lead waits on the mailbox for a
// subtask's post is held and acted on at once, not lost and not left until the post comes: in batch
// mode the fatal stop; in the interactive modes the double-interrupt rule, a single press letting
// the wait go on to the post.  A stop also ends the subtasks of an earlier stage that are still
// ending.  Each run is a forked lead with one subtask a stage; in the first test the subtask sends
// the interrupts itself (each once the lead waits, timed from when the lead took the one before)
// and posts late.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

namespace {

// One step of the subtask's script: an interrupt of the lead or a post, `after_ms` after the end of
// the step before (a post ends when it is made; an interrupt when the lead has taken the signal).
// An interrupt with a delay is sent once the lead waits on the mailbox with every post read, so that
// it comes during a wait however slowly the lead runs; one with none follows the interrupt before it
// at once, as the second press of a pair.
struct Step {
  char what;  // 'i' an interrupt, 'p' a post
  int after_ms;
};

struct Case {
  const char *label;
  int batch;                       // the argument of qov_setup_tasks
  std::vector<Step> steps;
  int status;                      // the lead's exit status
  std::vector<std::string> shown;  // texts that appear in this order
  int reminders;                   // how many times "** Use ^C^C to really abort." appears
  std::vector<std::string> absent; // texts that never appear
  double at_most;                  // seconds the whole run may take (well before the late post)
};

// Whether a signal is still pending for a process (sent and not yet taken by its handler).
bool pending(pid_t pid, int sig)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long mask = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) mask |= std::stoull(line.substr(7), nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

// The lead is blocked (in its wait: it blocks nowhere else) with every post read.
bool lead_waits()
{
  const std::vector<std::string> f = proc_stat_fields(qov_lead_pid());
  return !f.empty() && f[0] == "S" && qov_lock_value(QOV_LOCK_FULL, 0) == 0;
}

// Shown by the subtask when the two presses of a pair cannot be known to have reached the lead
// within the pair's 0.2 s (a busy machine held one back): the run proves nothing and is made again.
const char untimed[] = "(pair not timed)\n";

// The subtask's part: the steps in order, then its end.  Every wait for the lead has a generous bound,
// after which the step goes ahead (and the run's checks tell what went wrong).
[[noreturn]] void play(const std::vector<Step> &steps, qov_task_header *header)
{
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
  clock::time_point end = clock::now(), sent = end;
  int item = 0;
  bool hurry = false;  // the run is void: the posts left are made at once
  for (size_t k = 0; k < steps.size(); k++) {
    const Step &step = steps[k];
    if (!hurry) std::this_thread::sleep_until(end + std::chrono::milliseconds(step.after_ms));
    if (step.what == 'p') {
      qov_write_acquire(0);
      header->item = ++item;
      qov_write_release(0);
    } else if (!hurry) {
      if (step.after_ms > 0) wait_for(lead_waits, 60);
      const clock::time_point before = sent;
      sent = clock::now();
      kill(qov_lead_pid(), SIGINT);
      wait_for([] { return !pending(qov_lead_pid(), SIGINT); }, 60);
      // The first press of a pair: the lead acts on what it asks for (a reminder) once its wait has
      // ended, before the second would make a stronger request of the same wait; it is back in its
      // wait when it has.  The time this takes counts in the pair's 0.2 s.
      if (k + 1 < steps.size() && steps[k + 1].what == 'i' && steps[k + 1].after_ms == 0) wait_for(lead_waits, 60);
      if (step.after_ms == 0 && since(before) >= 0.2) {
        (void)!write(1, untimed, sizeof untimed - 1);
        hurry = true;
      }
    }
    end = clock::now();
  }
  qov_end_task(0);
}

TEST(HeldInterrupts, AnInterruptDuringAWaitIsActedOnAtOnce)
{
  const char *fatal = "\n** SIGINT received.\n", *remind = "** Use ^C^C to really abort.\n";
  const Case cases[] = {
      {"batch: the fatal stop", 1, {{'i', 300}, {'p', 6000}}, 1, {"waiting for post 1\n", fatal}, 0, {"post 1 read\n"}, 4.0},
      {"interactive: single presses remind and the wait goes on, a pair stops",
       0,
       {{'i', 200}, {'i', 400}, {'p', 300}, {'i', 400}, {'i', 0}, {'p', 8000}},
       0,
       {"waiting for post 1\n", remind, "post 1 read\n", "waiting for post 2\n", remind},
       2,  // the second press, and the first of the pair (0.7 s after the one before)
       {"post 2 read\n", fatal},
       6.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    child_result r;
    double seconds = 0;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || r.out.find(untimed) != std::string::npos); attempt++) {
      const auto start = std::chrono::steady_clock::now();
      r = run_in_child([&] {
        qov_set_ntask_requested(1);
        qov_setup_tasks(c.batch);
        auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
        if (qov_start_tasks(1) == 0) play(c.steps, header);
        int posts = 0;
        for (const Step &step : c.steps) posts += step.what == 'p';
        for (int p = 1; p <= posts; p++) {
          qov_msg("waiting for post %d\n", p);
          qov_read_acquire(0);
          const int item = header->item;
          qov_read_release(0);
          qov_msg("post %d read\n", item);
        }
        return 0;
      });
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ASSERT_EQ(r.out.find(untimed), std::string::npos) << "no pair of presses reached the lead within 0.2 s";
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
