// The job boundary: a std::bad_alloc thrown inside a job step ends that step with the guarded heap's
// message; the caller learns it failed and goes on; a step that ends normally says nothing.  Every
// failure counts once among the job's failures, which a job compares at its start and end.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "runtime/qov_job_guard.h"
#include "runtime/qov_vm.h"
#include "tests/common/message_capture.h"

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
