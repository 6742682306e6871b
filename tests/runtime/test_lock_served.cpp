// The lead's wait on the mailbox keeps the process served: while no post has come the registered
// hook runs once per slice that ran out, the post read is the one a plain wait reads, a forked
// process never runs the hook of the process that registered it, and without a hook nothing runs;
// serve points in a long step run the hook at most once a slice.
//
// A busy machine may hold the process off the processor for many slices, so no test counts the
// services expected in a span of time. Each call is timed instead, and the rule is checked call by
// call: a call that began a slice or more after the last service ended must serve, and a call that
// ended less than a slice after the last service began must not. Where a service must come, the
// other side waits for it (a writer posts only once the reader was served).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "runtime/qov_lock.h"

namespace {

double now_ms()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + t.tv_nsec * 1e-6;
}

// The services of the hook, counted where a forked writer can see them.
struct Services {
  volatile int count;
  volatile double last_began_ms;  // when the hook last began
};
Services *services = nullptr;

void count_serve(void)
{
  services->last_began_ms = now_ms();
  services->count = services->count + 1;
}

// One timed call of a serve point or a served wait.
struct Call {
  double began_ms, ended_ms;
  int served;  // services during the call
  double hook_began_ms;
};

// Times `call` and notes the services it made.
template <typename F>
Call timed(F &&call)
{
  Call c;
  const int before = services->count;
  c.began_ms = now_ms();
  call();
  c.ended_ms = now_ms();
  c.served = services->count - before;
  c.hook_began_ms = services->last_began_ms;
  return c;
}

// Checks the calls, made in order after a registration that ended at `registered_ms`, against the
// rule for a slice of `slice_ms`: a call beginning a slice after the end of the last call that
// served must serve; one ending less than a slice after the last service began must not. The
// program reads the time since the last service in whole milliseconds, which may be one more or
// one less than the time itself: a margin of a millisecond each way. Returns the number of calls
// that had to serve.
int check_rule(const std::vector<Call> &calls, double registered_began_ms, double registered_ms, double slice_ms)
{
  double served_ended = registered_ms, served_began = registered_began_ms;
  int bound = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    const Call &c = calls[i];
    SCOPED_TRACE(testing::Message() << "call " << i << " at " << c.began_ms - registered_ms << " ms");
    if (c.began_ms - served_ended >= slice_ms + 1.0) {
      bound++;
      EXPECT_GE(c.served, 1) << "a slice had passed since the last service";
    }
    if (c.ended_ms - served_began < slice_ms - 1.0) {
      EXPECT_EQ(c.served, 0) << "served again within a slice";
    }
    if (c.served > 0) {
      served_ended = c.ended_ms;
      served_began = c.hook_began_ms;
    }
  }
  return bound;
}

// Registers the hook (or none) and returns when the registration began and ended.
std::pair<double, double> register_hook(qov_serve_fn hook)
{
  const double began = now_ms();
  qov_serve_hook(hook);
  return {began, now_ms()};
}

class ServedWait : public testing::Test {
 protected:
  void SetUp() override
  {
    qov_alloc_locks();
    void *page = mmap(nullptr, sizeof(Services), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    services = static_cast<Services *>(page);
    services->count = 0;
    services->last_began_ms = 0.0;
  }
  void TearDown() override
  {
    qov_serve_hook(nullptr);
    qov_free_locks();
    qov_sm_free(QOV_SM_ALL);
    munmap(services, sizeof(Services));
    services = nullptr;
  }
};

// A process that posts `value` into the slot once the reader was served `services_first` times, or
// (for a reader without a hook) after `delay_ms`; it gives up waiting after two minutes, so a
// reader that is never served fails the test instead of hanging it.
pid_t post_when(int *slot, int value, int services_first, int delay_ms)
{
  pid_t pid = fork();
  if (pid == 0) {
    const double t0 = now_ms();
    while (services->count < services_first && now_ms() - t0 < 120000.0) usleep(1000);
    usleep(delay_ms * 1000);
    qov_write_acquire(0);
    *slot = value;
    qov_write_release(0);
    _exit(0);
  }
  return pid;
}

}  // namespace

TEST_F(ServedWait, HookRunsOncePerSliceUntilThePostComes)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  struct Case {
    bool hook;
    int services_first;  // services the writer waits for before it posts
    int delay_ms;
    int value;
  } cases[] = {{true, 3, 0, 7}, {false, 0, 200, 8}, {true, 0, 0, 9}, {true, 1, 0, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    services->count = 0;
    const auto reg = register_hook(c.hook ? count_serve : nullptr);
    pid_t writer = post_when(slot, c.value, c.services_first, c.delay_ms);
    int got = 0;
    const Call wait = timed([&] {
      qov_read_acquire(0);
      got = *slot;
      qov_read_release(0);
    });
    EXPECT_EQ(got, c.value);
    int status;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!c.hook) {
      EXPECT_EQ(wait.served, 0);
      continue;
    }
    // The writer posted only after the services it waited for; each service follows a whole slice
    // without a post (the first may follow the slice since the registration), so there are no
    // more of them than the whole slices of the wait and the time before it.
    EXPECT_GE(wait.served, c.services_first);
    EXPECT_LE(wait.served, (int)((wait.ended_ms - reg.first) / QOV_SERVE_SLICE_MS)) << wait.ended_ms - reg.first;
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
    _exit(0);
  }
  usleep(300000);
  qov_write_acquire(0);
  *slot = 1;
  qov_write_release(0);
  int status;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(services->count, 0);
}

// A serve point in a long step runs the hook once a slice has passed since the last service, never
// sooner, in the registering process only, and nothing without a hook; a point just before an
// uncuttable step does the same after half a slice.
TEST_F(ServedWait, ServePointsRunTheHookOncePerSliceInTheLeadOnly)
{
  qov_serve_point();  // no hook: nothing runs
  EXPECT_EQ(services->count, 0);
  struct Case {
    const char *name;
    void (*point)(void);
    int slice_ms;
  } cases[] = {{"point", qov_serve_point, QOV_SERVE_SLICE_MS},
               {"point soon", qov_serve_point_soon, QOV_SERVE_SLICE_MS / 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    services->count = 0;
    const auto reg = register_hook(count_serve);
    // points 15 ms apart or more, so that some come past a slice after the last service (the
    // third after it for a whole slice, the second for half of one), until six services came (or,
    // on a machine that never serves, for a minute)
    std::vector<Call> calls;
    const double t0 = now_ms();
    while (services->count < 6 && now_ms() - t0 < 60000.0) {
      calls.push_back(timed(c.point));
      usleep(15000);
    }
    EXPECT_EQ(services->count, 6);
    EXPECT_GE(check_rule(calls, reg.first, reg.second, c.slice_ms), 1);
  }
  pid_t child = fork();
  if (child == 0) {
    const int before = services->count;
    const double t0 = now_ms();
    while (now_ms() - t0 < 100.0) {
      qov_serve_point();
      usleep(1000);
    }
    _exit(services->count == before ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Posts less than a slice apart never let a slice run out, yet a gathering loop is served once a
// slice: each read that begins a slice after the last service serves before it waits, and none
// serves within a slice of the last one.
TEST_F(ServedWait, FrequentPostsStillServeOncePerSlice)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  const int posts = 30, every_ms = 10;
  const auto reg = register_hook(count_serve);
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
  std::vector<Call> reads;
  int last = -1;
  for (int i = 0; i < posts; i++) {
    reads.push_back(timed([&] {
      qov_read_acquire(0);
      last = *slot;
      qov_read_release(0);
    }));
  }
  int status;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(last, posts - 1);
  // 29 posts at least 10 ms apart outlast a slice: the reads were served, by a slice that ran out
  // or by the check before a wait
  EXPECT_GE(services->count, 1);
  check_rule(reads, reg.first, reg.second, QOV_SERVE_SLICE_MS);
}
