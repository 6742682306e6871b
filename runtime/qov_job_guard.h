// The job boundary of one allocation regime: the engine's growable containers (std::vector and
// friends) throw std::bad_alloc where the guarded heap returns null, and a job step run through
// `qov_guard_job` turns that throw into the guarded heap's failure: its message, and the step ends.
// A subtask's share of a parallel stage's work (and the prelude its stage's subtasks do first) runs
// through `qov_guard_share`: a failure there is counted in the job, whose count the lead shares
// with its subtasks, and the share ends, so that the subtask goes on to post its end as subtasks do
// and the lead sees the job fail.  Only a subtask whose failure reaches no job (or that meets it
// outside any share) cannot go on: it ends at once with status 1, and the lead stops the run as it
// does for any subtask that fails.  No exception ever leaves a job.
#ifndef QOV_JOB_GUARD_H
#define QOV_JOB_GUARD_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"

// A request of the guarded heap that failed where the code cannot go on without it (the arrays of the
// multiple-precision kernels): thrown after the heap's own message and count, it ends the step at
// the job boundary as a container that could not grow does, without a second message.
struct qov_heap_exhausted : std::bad_alloc {
  const char *what() const noexcept override { return "guarded heap exhausted"; }
};

// Reports a failed allocation that reached a job boundary (unless the heap has told it already);
// ends the process when it is a subtask.
inline void qov_job_out_of_memory(bool told = false)
{
  if (!told) {
    qov_err("Failed to allocate memory: [%s]\n", strerror(ENOMEM));
    qov_job_fail();
  }
  if (!qov_lead_iam()) {
    qov_fflush(nullptr);
    _exit(1);
  }
}

// A failed allocation that ended a share of a stage's work: reported (unless the heap has told it
// already; a text met again in the job is counted, not repeated) and counted as the job's failure.
// A subtask whose count reaches no job ends here.
inline void qov_share_out_of_memory(bool told)
{
  if (!told) {
    char text[96];
    snprintf(text, sizeof text, "Failed to allocate memory: [%s]\n", strerror(ENOMEM));
    qov_err_once_per_job(text);
    qov_job_fail();
  }
  if (!qov_lead_iam() && !qov_job_shared()) {
    qov_fflush(nullptr);
    _exit(1);
  }
}

// Runs a share of a stage's work; true when it ended normally, false after a failed allocation
// (reported and counted: the caller ends its share as usual, a subtask posting its end).
template <typename Share>
bool qov_guard_share(Share &&share)
{
  try {
    share();
    return true;
  } catch (const qov_heap_exhausted &) {
    qov_share_out_of_memory(true);
  } catch (const std::bad_alloc &) {
    qov_share_out_of_memory(false);
  }
  return false;
}

// Runs `step`; true when it ended normally, false after a failed allocation (reported).
template <typename Step>
bool qov_guard_job(Step &&step)
{
  try {
    step();
    return true;
  } catch (const qov_heap_exhausted &) {
    qov_job_out_of_memory(true);
    return false;
  } catch (const std::bad_alloc &) {
    qov_job_out_of_memory();
    return false;
  }
}

#endif
