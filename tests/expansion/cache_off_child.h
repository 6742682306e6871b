// Test helper: runs a test body in a forked child with the disc cache off, so that the test
// process itself never locates a cache directory (the cache tests need a fresh probe in their own
// children); failures in the child come back through its status.
#ifndef QOV_TESTS_EXPANSION_CACHE_OFF_CHILD_H
#define QOV_TESTS_EXPANSION_CACHE_OFF_CHILD_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "expansion/qov_cache.h"
#include "tests/runtime/child_run.h"

inline void expect_in_child(const std::function<void()> &body)
{
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", "/tmp", 1);
    qov_cache_mode(0);
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

#endif
