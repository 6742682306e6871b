// The job boundary of one allocation regime: the engine's growable containers (std::vector and
// friends) throw std::bad_alloc where the guarded heap returns null, and a job step run through
// `qov_guard_job` turns that throw into the guarded heap's failure: its message, and the step ends.
// In a subtask the failure ends the subtask at once with status 1 (the lead then stops the run as it
// does for any subtask that fails); no exception ever leaves a job.
#ifndef QOV_JOB_GUARD_H
#define QOV_JOB_GUARD_H

#include <unistd.h>

#include <cerrno>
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
