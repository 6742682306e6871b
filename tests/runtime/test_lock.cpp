// Shared memory segments are private (0600), counted and removed; the mailbox lets one writer at a
// time post and the lead take each post; bad numbers are refused; the semaphores are no System V
// object.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "runtime/qov_lock.h"
#include "tests/runtime/child_run.h"

namespace {

bool segment_exists(int id)
{
  struct shmid_ds ds;
  return shmctl(id, IPC_STAT, &ds) == 0;
}

TEST(SharedMemory, SegmentsArePrivateCountedAndRemoved)
{
  int before = qov_sm_total();
  void *a = qov_sm_get(32764);
  void *b = qov_sm_get(4096);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int ida = qov_sm_id(a);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(ida, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
  EXPECT_EQ(ds.shm_segsz, 32764u);
  EXPECT_EQ(ds.shm_perm.uid, geteuid());
  EXPECT_EQ(qov_sm_total(), before + (32764 + 4096) / 1024);
  EXPECT_GE(qov_sm_max(), qov_sm_total());
  qov_sm_free(a);
  EXPECT_FALSE(segment_exists(ida));
  EXPECT_EQ(qov_sm_id(a), -1);
  EXPECT_EQ(qov_sm_total(), before + 4);
  qov_sm_free(QOV_SM_ALL);
  EXPECT_EQ(qov_sm_total(), 0);
}

// Resident kilobytes of the mapping that starts at `address` (from /proc/self/smaps).
long resident_kb(const void *address)
{
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  char start[32];
  snprintf(start, sizeof start, "%lx-", (unsigned long)address);
  while (std::getline(smaps, line)) {
    if (line.find('-') != std::string::npos && line.find(':') > line.find(' ')) inside = line.rfind(start, 0) == 0;
    if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// A segment comes with its pages mapped and zeroed (the lead reads posts through it without a
// fault for each page), where the kernel can map them at once.
TEST(SharedMemory, SegmentPagesAreMappedAtOnceAndZero)
{
  const int size = 1 << 20;
  auto *p = static_cast<unsigned char *>(qov_sm_get(size));
  ASSERT_NE(p, nullptr);
#ifdef MADV_POPULATE_WRITE
  void *probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool kernel_maps_at_once = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  munmap(probe, 4096);
  if (kernel_maps_at_once) {
    EXPECT_EQ(resident_kb(p), size / 1024);
  }
#endif
  size_t nonzero = 0;
  for (int i = 0; i < size; i++) nonzero += p[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  qov_sm_free(p);
}

TEST(SharedMemory, ThirteenthSegmentIsRefusedAndAFreedEntryIsReused)
{
  std::vector<void *> held;
  for (int i = 0; i < QOV_SM_SEGMENTS; i++) {
    held.push_back(qov_sm_get(64));
    ASSERT_NE(held.back(), nullptr) << i;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(qov_sm_get(64), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*Error* Too many shared memory segments.\n");
  qov_sm_free(held[5]);
  void *again = qov_sm_get(128);
  EXPECT_NE(again, nullptr);
  std::vector<int> ids;
  for (void *p : held) ids.push_back(qov_sm_id(p));
  qov_sm_free(QOV_SM_ALL);
  EXPECT_EQ(qov_sm_total(), 0);
  for (int id : ids) {
    if (id >= 0) {
      EXPECT_FALSE(segment_exists(id));
    }
  }
}

TEST(SharedMemory, TracingReportsMegabyteLevelsAndEachCall)
{
  qov_sm_debug(1);
  testing::internal::CaptureStdout();
  void *big = qov_sm_get(2 * 1048576 + 100);
  qov_sm_free(big);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sm: 2048.00 KB.\nsm: 0.00 KB.\n");
  qov_sm_debug(2);
  testing::internal::CaptureStdout();
  void *small = qov_sm_get(100);
  qov_sm_free(small);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("qov_sm_get:  "), std::string::npos);
  EXPECT_NE(out.find("(100)\nqov_sm_free: "), std::string::npos);
  qov_sm_debug(0);
}

// A mailbox's pair: "empty full".
std::string mailbox_state(int k)
{
  return std::to_string(qov_lock_value(QOV_LOCK_EMPTY, k)) + " " + std::to_string(qov_lock_value(QOV_LOCK_FULL, k));
}

// The kernel's wait channel of a process: a process blocked on a semaphore waits in a futex.
bool waits_in_futex(pid_t pid)
{
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  return std::getline(wchan, where) && where.find("futex") != std::string::npos;
}

class Mailbox : public testing::Test {
 protected:
  void SetUp() override { qov_alloc_locks(); }
  void TearDown() override
  {
    qov_free_locks();
    EXPECT_EQ(qov_locks_made(), 0);  // unmapped by its maker
    qov_sm_free(QOV_SM_ALL);
  }
};

// The semaphores are no System V object: the set-up adds nothing to the system's tables, so nothing
// of them can outlive the run's processes.
TEST(MailboxSetUp, MakesNoSystemVObjectAndStartsWithEmptyMailboxesAndClearFlags)
{
  auto sets = [] {
    std::ifstream table("/proc/sysvipc/sem");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(table, line)) lines.push_back(line);
    return lines;
  };
  EXPECT_EQ(qov_locks_made(), 0);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_EMPTY, 0), -1);
  std::vector<std::string> before = sets();
  int segments = qov_sm_total();
  qov_alloc_locks();
  EXPECT_EQ(sets(), before);
  EXPECT_EQ(qov_sm_total(), segments);
  EXPECT_EQ(qov_locks_made(), 1);
  for (int k = 0; k < 4; k++) EXPECT_EQ(mailbox_state(k), "1 0") << k;
  for (int f = 0; f < 16; f++) EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, f), 0) << f;
  EXPECT_EQ(qov_lock_value(QOV_LOCK_EMPTY, 4), -1);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, 16), -1);
  qov_free_locks();
  EXPECT_EQ(qov_locks_made(), 0);
}

TEST_F(Mailbox, SecondWriterWaitsUntilTheLeadTakesTheFirstPost)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  std::vector<pid_t> writers;
  for (int w = 1; w <= 2; w++) {
    pid_t pid = fork();
    if (pid == 0) {
      qov_write_acquire(0);
      *slot = 100 + w;
      qov_write_release(0);
      _exit(0);
    }
    writers.push_back(pid);
  }
  // One writer posts and ends (Full); the other stays blocked on the mailbox.
  pid_t first = 0;
  int status;
  for (int i = 0; i < 3000 && first == 0; i++) {
    first = waitpid(-1, &status, WNOHANG);
    if (first == 0) usleep(2000);
  }
  ASSERT_TRUE(first == writers[0] || first == writers[1]) << first;
  pid_t second = first == writers[0] ? writers[1] : writers[0];
  for (int i = 0; i < 3000 && !waits_in_futex(second); i++) usleep(2000);
  EXPECT_TRUE(waits_in_futex(second));
  EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "the second writer posted over the first";
  EXPECT_EQ(mailbox_state(0), "0 1");
  EXPECT_EQ(*slot, first == writers[0] ? 101 : 102);
  std::set<int> seen;
  for (int post = 0; post < 2; post++) {
    qov_read_acquire(0);
    EXPECT_EQ(qov_lock_value(QOV_LOCK_FULL, 0), 0);  // held while reading
    seen.insert(*slot);
    qov_read_release(0);
  }
  EXPECT_EQ(seen, (std::set<int>{101, 102}));
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mailbox_state(0), "1 0");  // empty again
}

// A writer that must not wait: the mailbox is taken only while it is free, and a taken one is
// refused at once, in this process and in another.
TEST_F(Mailbox, TryingToWriteTakesAFreeMailboxAndIsRefusedATakenOne)
{
  EXPECT_EQ(qov_write_try_acquire(1), 1);
  EXPECT_EQ(mailbox_state(1), "0 0");
  EXPECT_EQ(qov_write_try_acquire(1), 0);
  pid_t pid = fork();
  if (pid == 0) _exit(qov_write_try_acquire(1) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  qov_write_release(1);
  qov_read_acquire(1);
  qov_read_release(1);
  EXPECT_EQ(mailbox_state(1), "1 0");
  EXPECT_EQ(qov_write_try_acquire(1), 1);
  qov_write_release(1);
  qov_read_acquire(1);
  qov_read_release(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(qov_write_try_acquire(7), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*Error* Bad lock number (7) in qov_write_try_acquire.\n");
}

// A reader that must not wait: a post is taken at once, an empty mailbox (or one whose post is
// being read) refused at once.
TEST_F(Mailbox, TryingToReadTakesAPostAndIsRefusedAnEmptyMailbox)
{
  EXPECT_EQ(qov_read_try_acquire(1), 0);
  EXPECT_EQ(mailbox_state(1), "1 0");
  qov_write_acquire(1);
  EXPECT_EQ(qov_read_try_acquire(1), 0);  // being written
  qov_write_release(1);
  EXPECT_EQ(qov_read_try_acquire(1), 1);
  EXPECT_EQ(mailbox_state(1), "0 0");
  EXPECT_EQ(qov_read_try_acquire(1), 0);
  qov_read_release(1);
  EXPECT_EQ(mailbox_state(1), "1 0");
  testing::internal::CaptureStdout();
  EXPECT_EQ(qov_read_try_acquire(-1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*Error* Bad lock number (-1) in qov_read_try_acquire.\n");
}

TEST_F(Mailbox, FlagsCountUpAndDown)
{
  qov_flag_set(3);
  qov_flag_set(3);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, 3), 2);
  qov_flag_wait(3);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, 3), 1);
  qov_flag_set(15);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, 15), 1);
  // A wait on a flag at 0 blocks until another process raises it.
  fflush(nullptr);
  pid_t waiter = fork();
  if (waiter == 0) {
    qov_flag_wait(7);
    _exit(3);
  }
  for (int i = 0; i < 3000 && !waits_in_futex(waiter); i++) usleep(2000);
  int status;
  EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0);
  qov_flag_set(7);
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_EQ(qov_lock_value(QOV_LOCK_FLAG, 7), 0);
}

TEST_F(Mailbox, BadNumbersAreReportedAndIgnored)
{
  testing::internal::CaptureStdout();
  qov_write_acquire(4);
  qov_read_release(-1);
  qov_flag_set(16);
  qov_flag_wait(99);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*Error* Bad lock number (4) in qov_write_acquire.\n"
            "*Error* Bad lock number (-1) in qov_read_release.\n"
            "*Error* Bad flag number (16) in qov_flag_set.\n"
            "*Error* Bad flag number (99) in qov_flag_wait.\n");
  for (int k = 0; k < 4; k++) EXPECT_EQ(mailbox_state(k), "1 0");
}

// Only the maker unmaps the semaphores: a subtask that ends through the exit handlers leaves them
// to the lead, and its post still arrives.
TEST_F(Mailbox, OnlyTheMakerUnmapsTheLocks)
{
  int *slot = static_cast<int *>(qov_sm_get(sizeof(int)));
  ASSERT_NE(slot, nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    qov_free_locks();  // not the maker: refused
    if (!qov_locks_made()) _exit(5);
    qov_write_acquire(0);
    *slot = 7;
    qov_write_release(0);
    _exit(0);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(mailbox_state(0), "0 1");
  qov_read_acquire(0);
  EXPECT_EQ(*slot, 7);
  qov_read_release(0);
}

// A lock operation in a process without semaphores (made by no one, or unmapped) cannot wait for
// anything: it ends that process with the operation's message and status 1.
TEST(MailboxSetUp, AnOperationWithoutLocksEndsTheProcess)
{
  struct Case {
    void (*op)(int);
    const char *text;
  } cases[] = {
      {qov_read_release, "*Error* Failed to release read lock 0.\n [Invalid argument]\n"},
      {qov_write_acquire, "*Error* Failed to acquire write lock 0.\n [Invalid argument]\n"},
      {qov_flag_wait, "*Error* Failed to wait on flag 0.\n [Invalid argument]\n"},
  };
  ASSERT_EQ(qov_locks_made(), 0);
  for (const Case &c : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      c.op(0);
      _exit(4);  // not reached
    }
    close(out[1]);
    std::string text = read_all_fd(out[0]);
    close(out[0]);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(text, std::string(c.text) +
                        "Child process exiting.\nNothing of the run is left to clean up. If this happens again, run "
                        "without subtasks (-ncpu 1 and no -ntask).\n");
  }
}

}  // namespace
