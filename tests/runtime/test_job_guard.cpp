// The job boundary: a std::bad_alloc thrown inside a job step ends that step with the guarded heap's
// message; the caller learns it failed and goes on; a step that ends normally says nothing.  Every
// failure counts once among the job's failures, which a job compares at its start and end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "runtime/qov_job_guard.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "tests/common/message_capture.h"
#include "tests/runtime/child_run.h"

struct JobGuard : CapturingTest {};

TEST_F(JobGuard, AFailedAllocationEndsTheStepWithTheHeapMessage)
{
  const int failures = qov_job_failures();
  int after = 0;
  EXPECT_FALSE(qov_guard_job([&] {
    std::vector<int> grown(16, 1);
    throw std::bad_alloc();
    after = 1;  // never reached
  }));
  EXPECT_EQ(after, 0);
  EXPECT_EQ(captured, "*Error* Failed to allocate memory: [Cannot allocate memory]\n");
  EXPECT_EQ(qov_job_failures(), failures + 1);
  captured.clear();
  int ran = 0;
  EXPECT_TRUE(qov_guard_job([&] { ran = 1; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(qov_job_failures(), failures + 1);
}

// A heap request that failed where the code cannot go on (its message told, the failure counted)
// ends the step with no second message; a request the heap refuses counts as the job's failure, and
// welcome memory that cannot be had counts as none.
TEST_F(JobGuard, AHeapFailureThrownOnIsToldOnceAndCountedOnce)
{
  const int failures = qov_job_failures();
  EXPECT_FALSE(qov_guard_job([&] {
    if (!qov_vm_get(-1)) throw qov_heap_exhausted();
  }));
  EXPECT_EQ(captured, "*Error* Failed to allocate memory (0Mb) [Invalid argument]\n");
  EXPECT_EQ(qov_job_failures(), failures + 1);
  captured.clear();
  EXPECT_EQ(qov_vm_try_get(-1), nullptr);
  EXPECT_EQ(qov_vm_try_get_shared(-1), nullptr);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(qov_job_failures(), failures + 1);
}

// A refused request met again and again in a job, by the lead and by its subtasks, is told the first
// time and once more at the job's end with the count of the later meetings; each meeting still counts
// as a failure of the job, in whichever process it came.  The closing error count is the lines shown.
// Outside a job every refusal is told.
TEST(JobRepeats, ARepeatedRefusalIsToldOnceWithItsCount)
{
  child_result r = run_in_child([]() -> int {
    qov_set_ntask_requested(2);
    qov_setup_tasks(1);
    const int failures = qov_job_failures(), errors = qov_logger_errors();
    qov_job_repeats_begin();
    const int k = qov_start_tasks(2);
    if (k >= 0) {
      for (int n = 0; n < 3; n++) qov_vm_get(-1);
      qov_end_task(k);
    }
    while (!qov_task_ended(0) || !qov_task_ended(1)) usleep(1000);
    qov_vm_get(-1);
    qov_vm_get(-1);
    qov_vm_get(-5 * 1048576);  // another text: told at once, no count
    void *block = qov_vm_get(16);
    for (int n = 0; n < 3; n++) block = qov_vm_mod(block, -1);  // a failed resize says so twice
    qov_vm_free(block);
    qov_job_repeats_end();
    printf("failures %d errors %d\n", qov_job_failures() - failures, qov_logger_errors() - errors);
    qov_vm_get(-1);
    qov_vm_get(-1);
    printf("errors %d\n", qov_logger_errors() - errors);
    fflush(nullptr);
    qov_kill_children();
    qov_free_locks();
    qov_sm_exit();
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string refused = "*Error* Failed to allocate memory (0Mb) [Invalid argument]";
  const std::string resize = "*Error* Failed to allocate memory: [Invalid argument]";
  EXPECT_EQ(r.out, refused + "\n" + "*Error* Failed to allocate memory (-5Mb) [Invalid argument]\n" + resize + "\n" +
                       refused + " (and 10 more times)\n" + resize + " (and 2 more times)\n" +
                       "failures 12 errors 5\n" + refused + "\n" + refused + "\n" + "errors 7\n");
}
