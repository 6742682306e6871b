// Shared memory segments are private (0600), counted and removed; the mailbox lets one writer at a
// time post and the lead take each post; bad numbers are refused.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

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

int semaphore_value(int k) { return semctl(qov_lock_set_id(), k, GETVAL); }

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

class Mailbox : public testing::Test {
 protected:
  void SetUp() override { qov_alloc_locks(); }
  void TearDown() override
  {
    int id = qov_lock_set_id();
    qov_free_locks();
    struct semid_ds ds;
    EXPECT_EQ(semctl(id, 0, IPC_STAT, &ds), -1);  // removed by its creator
    qov_sm_free(QOV_SM_ALL);
  }
};

TEST_F(Mailbox, SetIsPrivateWithEmptyMailboxesAndClearFlags)
{
  struct semid_ds ds;
  ASSERT_EQ(semctl(qov_lock_set_id(), 0, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(ds.sem_nsems, 24u);
  for (int k = 0; k < 24; k++) EXPECT_EQ(semaphore_value(k), k < 8 ? 1 : 0) << k;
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
  // One writer has posted (Full: slot 0, mutex 1) and the other waits on the slot.
  for (int i = 0; i < 500 && (semctl(qov_lock_set_id(), 0, GETNCNT) != 1 || semaphore_value(1) != 1); i++)
    usleep(2000);
  EXPECT_EQ(semctl(qov_lock_set_id(), 0, GETNCNT), 1);
  EXPECT_EQ(semaphore_value(0), 0);
  EXPECT_EQ(semaphore_value(1), 1);
  std::set<int> seen;
  for (int post = 0; post < 2; post++) {
    qov_read_acquire(0);
    EXPECT_EQ(semaphore_value(1), 0);  // held while reading
    seen.insert(*slot);
    qov_read_release(0);
  }
  EXPECT_EQ(seen, (std::set<int>{101, 102}));
  for (pid_t pid : writers) {
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(semaphore_value(0), 1);  // empty again
  EXPECT_EQ(semaphore_value(1), 1);
}

TEST_F(Mailbox, FlagsCountUpAndDown)
{
  qov_flag_set(3);
  qov_flag_set(3);
  EXPECT_EQ(semaphore_value(8 + 3), 2);
  qov_flag_wait(3);
  EXPECT_EQ(semaphore_value(8 + 3), 1);
  qov_flag_set(15);
  EXPECT_EQ(semaphore_value(23), 1);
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
  for (int k = 0; k < 8; k++) EXPECT_EQ(semaphore_value(k), 1);
}

TEST_F(Mailbox, SubtaskLockFailureEndsOnlyThatProcessAndLeavesTheSet)
{
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    // Not the creator: removing the set is refused here, and a failing operation ends the child.
    qov_free_locks();
    semctl(qov_lock_set_id(), 0, SETVAL, 32767);  // the next give overflows: ERANGE
    qov_read_release(0);
    _exit(4);  // not reached
  }
  close(out[1]);
  std::string text = read_all_fd(out[0]);
  close(out[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(text,
            "*Error* Failed to release read lock 0.\n [Numerical result out of range]\n"
            "Child process exiting.\nPlease try running the \"qov_ipcrm\" script.\n");
  struct semid_ds ds;
  EXPECT_EQ(semctl(qov_lock_set_id(), 0, IPC_STAT, &ds), 0);  // still there for the lead
}

}  // namespace
