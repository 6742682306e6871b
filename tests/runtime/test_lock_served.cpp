// The lead's wait on the mailbox keeps the process served: while no post has come the registered
// hook runs once per slice that ran out, the post read is the one a plain wait reads, a forked
// process never runs the hook of the process that registered it, and without a hook nothing runs;
// serve points in a long step run the hook at most once a slice.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "runtime/qov_lock.h"

namespace {

int served = 0;
void count_serve(void) { served++; }

double seconds_now()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// A process that posts `value` into the slot after `delay_ms`.
pid_t delayed_post(int *slot, int value, int delay_ms)
{
  pid_t pid = fork();
  if (pid == 0) {
    usleep(delay_ms * 1000);
    qov_write_acquire(0);
    *slot = value;
    qov_write_release(0);
    _exit(0);
  }
  return pid;
}

class ServedWait : public testing::Test {
 protected:
  void SetUp() override
  {
    qov_alloc_locks();
    served = 0;
  }
  void TearDown() override
  {
    qov_serve_hook(nullptr);
    qov_free_locks();
    qov_sm_free(QOV_SM_ALL);
  }
};

}  // namespace

TEST_F(ServedWait, HookRunsOncePerSliceUntilThePostComes)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  struct Case {
    bool hook;
    int delay_ms;
    int value;
  } cases[] = {{true, 400, 7}, {false, 200, 8}, {true, 0, 9}, {true, 120, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    served = 0;
    // The slices count from the hook's registration: the writer's fork before the wait may itself
    // take a slice (a sanitized build on a busy machine), and the wait then serves at once.
    const double t0 = seconds_now();
    qov_serve_hook(c.hook ? count_serve : nullptr);
    pid_t writer = delayed_post(slot, c.value, c.delay_ms);
    qov_read_acquire(0);
    const int got = *slot;
    qov_read_release(0);
    const double waited_ms = (seconds_now() - t0) * 1000.0;
    EXPECT_EQ(got, c.value);
    int status;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!c.hook) {
      EXPECT_EQ(served, 0);
    } else {
      // Each service follows a slice that ran out, so the count lies between the slices of the
      // writer's delay (less the first slice's start) and the slices of the whole wait.
      EXPECT_GE(served, c.delay_ms / QOV_SERVE_SLICE_MS - 1) << waited_ms;
      EXPECT_LE(served, (int)(waited_ms / QOV_SERVE_SLICE_MS)) << waited_ms;
    }
  }
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FULL, 0), 0);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_EMPTY, 0), 1);
}

// The hook belongs to the process that registered it: a forked process waits plainly.
TEST_F(ServedWait, AForkedProcessDoesNotServeTheLeadsHook)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  qov_serve_hook(count_serve);
  pid_t reader = fork();
  if (reader == 0) {
    qov_read_acquire(0);
    qov_read_release(0);
    _exit(served > 100 ? 100 : served);
  }
  usleep(300000);
  qov_write_acquire(0);
  *slot = 1;
  qov_write_release(0);
  int status;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(served, 0);
}

// A serve point in a long step runs the hook at most once per slice, in the registering process
// only, and nothing without a hook: over 300 ms of points every millisecond, the count lies
// between the slices of the span less one and the slices plus one.
TEST_F(ServedWait, ServePointsRunTheHookOncePerSliceInTheLeadOnly)
{
  auto points_for = [](int ms) {
    const double t0 = seconds_now();
    while ((seconds_now() - t0) * 1000.0 < ms) {
      qov_serve_point();
      usleep(1000);
    }
  };
  qov_serve_point();  // no hook: nothing runs
  EXPECT_EQ(served, 0);
  qov_serve_hook(count_serve);
  points_for(300);
  EXPECT_GE(served, 300 / QOV_SERVE_SLICE_MS - 1);
  EXPECT_LE(served, 300 / QOV_SERVE_SLICE_MS + 1);
  pid_t child = fork();
  if (child == 0) {
    served = 0;
    points_for(100);
    _exit(served > 100 ? 100 : served);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Posts less than a slice apart never let a slice run out, yet a gathering loop is served once a
// slice: over 30 posts 10 ms apart, the count lies between the span's slices (each at most a post
// late) less one and the slices plus one.  Points before an uncuttable step serve after half a slice.
TEST_F(ServedWait, FrequentPostsStillServeOncePerSliceAndSoonPointsServeAtHalfASlice)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  qov_serve_hook(count_serve);
  const int posts = 30, every_ms = 10;
  pid_t writer = fork();
  if (writer == 0) {
    for (int i = 0; i < posts; i++) {
      usleep(every_ms * 1000);
      qov_write_acquire(0);
      *slot = i;
      qov_write_release(0);
    }
    _exit(0);
  }
  const double t0 = seconds_now();
  int last = -1;
  for (int i = 0; i < posts; i++) {
    qov_read_acquire(0);
    last = *slot;
    qov_read_release(0);
  }
  const double span_ms = (seconds_now() - t0) * 1000.0;
  int status;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(last, posts - 1);
  // a service once a slice has passed, checked at each post: at most one post late
  EXPECT_GE(served, (int)(span_ms / (QOV_SERVE_SLICE_MS + 2 * every_ms)) - 1) << span_ms;
  EXPECT_LE(served, (int)(span_ms / QOV_SERVE_SLICE_MS) + 1) << span_ms;

  served = 0;
  qov_serve_hook(count_serve);
  const double t1 = seconds_now();
  while ((seconds_now() - t1) * 1000.0 < 200) {
    qov_serve_point_soon();
    usleep(1000);
  }
  EXPECT_GT(served, 200 / QOV_SERVE_SLICE_MS + 1);  // more than whole slices could give
  EXPECT_LE(served, 200 / (QOV_SERVE_SLICE_MS / 2) + 1);
}
