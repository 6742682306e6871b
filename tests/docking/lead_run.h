// Test helper for the spread docking stages: runs a piece of code as the lead of a run with
// subtasks (its own semaphores and shared blocks) in a forked child, captures what the child and its
// subtasks print, and reports whether it made its semaphores and the ids of the segments it made, so
// a test can check that exactly those are gone afterwards (other programs' objects are left alone).
#ifndef QOV_TESTS_DOCKING_LEAD_RUN_H
#define QOV_TESTS_DOCKING_LEAD_RUN_H

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "runtime/qov_lock.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

struct lead_result {
  int status = -1;
  std::string out;   // the lead's and its subtasks' output, the IPC id line taken out
  int ipc[4] = {-1, -1, -1, -1};  // 1 when the semaphores were made (0 if not); segments of blocks 2, 3, 4
  bool ipc_left = false;           // some segment was still there when the lead had ended
};

inline bool ipc_segment_exists(int id)
{
  struct shmid_ds ds;
  return id >= 0 && shmctl(id, IPC_STAT, &ds) == 0;
}

// Whether any of the run's own segments is still there (its semaphores are no System V object: they
// go with the run's last process).
inline bool ipc_left(const lead_result &r)
{
  return ipc_segment_exists(r.ipc[1]) || ipc_segment_exists(r.ipc[2]) || ipc_segment_exists(r.ipc[3]);
}

// Runs body() as a lead with `ntask` subtasks enabled (0: none); the lead then ends through the
// runtime's exit handlers, which stop the subtasks and remove the set and the segments (called
// directly: the test program's own static objects must not be destroyed by a forked copy).
inline lead_result run_as_lead(int ntask, const std::function<int()> &body)
{
  child_result c = run_in_child([&] {
    qov_set_ntask_requested(ntask);
    qov_setup_tasks(1);
    qov_job_stop_clear();  // a stop an earlier run raised in a page it shared with this test is no stop here
    printf("IPC %d %d %d %d\n", qov_locks_made(), qov_sm_id(qov_shared_mem(2)), qov_sm_id(qov_shared_mem(3)),
           qov_sm_id(qov_shared_mem(4)));
    fflush(stdout);
    int code = body();
    fflush(nullptr);
    qov_kill_children();
    qov_free_locks();
    qov_sm_exit();
    return code;
  });
  lead_result r;
  r.status = c.status;
  size_t at = c.out.find("IPC ");
  if (at != std::string::npos) {
    size_t end = c.out.find('\n', at);
    std::istringstream line(c.out.substr(at + 4, end - at - 4));
    line >> r.ipc[0] >> r.ipc[1] >> r.ipc[2] >> r.ipc[3];
    c.out.erase(at, end + 1 - at);
  }
  r.out = c.out;
  r.ipc_left = ipc_left(r);
  // What a lead that failed before its exit handlers left behind.
  if (r.ipc_left) {
    for (int b = 1; b < 4; b++)
      if (r.ipc[b] >= 0) shmctl(r.ipc[b], IPC_RMID, nullptr);
  }
  return r;
}

#endif
