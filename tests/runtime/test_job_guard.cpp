// The job boundary: a std::bad_alloc thrown inside a job step ends that step with the guarded heap's
// message; the caller learns it failed and goes on; a step that ends normally says nothing.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "runtime/qov_job_guard.h"
#include "tests/common/message_capture.h"

struct JobGuard : CapturingTest {};

TEST_F(JobGuard, AFailedAllocationEndsTheStepWithTheHeapMessage)
{
  int after = 0;
  EXPECT_FALSE(qov_guard_job([&] {
    std::vector<int> grown(16, 1);
    throw std::bad_alloc();
    after = 1;  // never reached
  }));
  EXPECT_EQ(after, 0);
  EXPECT_EQ(captured, "*Error* Failed to allocate memory: [Cannot allocate memory]\n");
  captured.clear();
  int ran = 0;
  EXPECT_TRUE(qov_guard_job([&] { ran = 1; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(captured, "");
}
