// Shared memory segments and the semaphore mailbox.  Module state: the table of up to 12 private
// System V segments attached in this process with their accounting (bytes live, peak, last reported
// level), and the one private set of 24 semaphores: for mailbox k, semaphore 2k is the slot (1 empty,
// 0 full) and 2k+1 its mutual exclusion; semaphores 8..23 are counting flags.  The lead creates the
// set and the standing segments before it forks; subtasks inherit them and never look them up.
#include "runtime/qov_lock.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

enum { NSEMS = 24, MAILBOXES = 4, FLAGS = 16 };

static sm_segment *sm_table = nullptr;
static long long sm_allocated = 0;
static long long sm_tops = 0;
static long long sm_report = 0;
static const long long sm_k_incr = 1024;
static int sm_flag = 0;

static int sid = -1;
static pid_t creator_pid = -1;

// ---- Segments ----

static bool table_ready(void)
{
  if (sm_table) return true;
  sm_table = static_cast<sm_segment *>(qov_vm_get_0(QOV_SM_SEGMENTS * (int)sizeof(sm_segment)));
  if (!sm_table) return false;
  for (int i = 0; i < QOV_SM_SEGMENTS; i++) sm_table[i].id = -1;
  return true;
}

static void sm_stat(void)
{
  if (sm_flag < 1) return;
  long long d = sm_allocated - sm_report;
  if (d < 0) d = -d;
  if (d > sm_k_incr * 1024) {
    sm_report = sm_allocated / (sm_k_incr * 1024) * (sm_k_incr * 1024);
    qov_msg("sm: %.2lf KB.\n", (double)sm_report / 1024.0);
  }
}

void *qov_sm_get(int size)
{
  if (!table_ready()) return nullptr;
  int e = 0;
  while (e < QOV_SM_SEGMENTS && sm_table[e].id != -1) e++;
  if (e == QOV_SM_SEGMENTS) {
    qov_err("Too many shared memory segments.\n");
    return nullptr;
  }
  int id = shmget(IPC_PRIVATE, (size_t)(size > 0 ? size : 1), IPC_CREAT | 0600);
  if (id < 0) {
    qov_err("Failed to get shared memory (%d bytes).\n** [%s]\n", size, strerror(errno));
    return nullptr;
  }
  void *address = shmat(id, nullptr, 0);
  if (address == (void *)-1) {
    qov_err("Failed to attach shared memory.\n** [%s]\n", strerror(errno));
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  // Subtasks inherit the attachment and nobody attaches by id, so the segment is marked for removal
  // at once: the system frees it when the last process of the run detaches or ends, however the run
  // ends (even by SIGKILL).
  shmctl(id, IPC_RMID, nullptr);
  sm_allocated += size;
  if (sm_allocated > sm_tops) sm_tops = sm_allocated;
  if (sm_flag > 1) qov_msg("qov_sm_get:  %lx(%d)\n", (unsigned long)address, size);
  sm_stat();
  sm_table[e].id = id;
  sm_table[e].size = size;
  sm_table[e].address = address;
  return address;
}

void qov_sm_free(void *address)
{
  if (!sm_table) return;
  for (int e = 0; e < QOV_SM_SEGMENTS; e++) {
    sm_segment &s = sm_table[e];
    if (s.id == -1 || !s.address) continue;
    if (address != QOV_SM_ALL && address != s.address) continue;
    shmdt(s.address);
    shmctl(s.id, IPC_RMID, nullptr);
    sm_allocated -= s.size;
    if (sm_flag > 1) qov_msg("qov_sm_free: %lx(%d)\n", (unsigned long)s.address, s.size);
    s.id = -1;
    s.size = 0;
    s.address = nullptr;
    sm_stat();
  }
}

void qov_sm_exit(void)
{
  if (!sm_table) return;
  for (int e = 0; e < QOV_SM_SEGMENTS; e++) {
    sm_segment &s = sm_table[e];
    if (s.id == -1) continue;
    if (s.address) shmdt(s.address);
    shmctl(s.id, IPC_RMID, nullptr);
    s.id = -1;
    s.size = 0;
    s.address = nullptr;
  }
}

int qov_sm_total(void) { return (int)(sm_allocated / 1024); }
int qov_sm_max(void) { return (int)(sm_tops / 1024); }
void qov_sm_debug(int level) { sm_flag = level; }

int qov_sm_id(void *address)
{
  if (!sm_table || !address) return -1;
  for (int e = 0; e < QOV_SM_SEGMENTS; e++)
    if (sm_table[e].id != -1 && sm_table[e].address == address) return sm_table[e].id;
  return -1;
}

void *qov_sm_attach(int id)
{
  void *address = shmat(id, nullptr, 0);
  if (address == (void *)-1) {
    qov_err("Failed to attach shared memory.\n** [%s]\n", strerror(errno));
    return nullptr;
  }
  return address;
}

int qov_sm_detach(void *address) { return shmdt(address); }

// ---- The semaphore set ----

// The fatal lock exit: the lead leaves through the exit handlers (which remove the set and the
// segments); a subtask leaves at once, and the lead notices its end.
[[noreturn]] static void so_long_world(void)
{
  qov_fflush(nullptr);
  bool lead = getpid() == creator_pid;
  qov_msg(lead ? "Lead process exiting.\n" : "Child process exiting.\n");
  qov_msg("Please try running the \"qov_ipcrm\" script.\n");
  qov_fflush(nullptr);
  if (lead) exit(1);
  _exit(1);
}

void qov_alloc_locks(void)
{
  creator_pid = getpid();
  sid = semget(IPC_PRIVATE, NSEMS, IPC_CREAT | 0600);
  if (sid < 0) {
    qov_err("Failed to create locks.\n [%s]\n", strerror(errno));
    so_long_world();
  }
  unsigned short values[NSEMS];
  for (int i = 0; i < NSEMS; i++) values[i] = i < 2 * MAILBOXES ? 1 : 0;
  union {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
  } arg;
  arg.array = values;
  if (semctl(sid, 0, SETALL, arg) < 0) {
    qov_err("Failed to initialise locks.\n [%s]\n", strerror(errno));
    so_long_world();
  }
}

void qov_free_locks(void)
{
  if (sid < 0 || getpid() != creator_pid) return;
  if (semctl(sid, 0, IPC_RMID) < 0) qov_err("Failed to free locks.\n [%s]\n", strerror(errno));
  sid = -1;
}

void qov_remove_locks(void)
{
  if (sid < 0) return;
  int saved = errno;
  semctl(sid, 0, IPC_RMID);
  errno = saved;
  sid = -1;
}

int qov_lock_set_id(void) { return sid; }

// One atomic operation on one or two semaphores, with SIGINT ignored while it is pending.  An
// interrupted operation (a handled signal such as SIGCHLD) is performed again at once; any other
// failure is fatal.
static void lock_op(struct sembuf *ops, int nops, const char *fail_format, int number)
{
  struct sigaction ignore, old;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old);
  while (semop(sid, ops, (size_t)nops) < 0) {
    if (errno == EINTR) continue;
    qov_err(fail_format, number, strerror(errno));
    so_long_world();
  }
  sigaction(SIGINT, &old, nullptr);
}

static bool bad_mailbox(int k, const char *call)
{
  if (k >= 0 && k < MAILBOXES) return false;
  qov_err("Bad lock number (%d) in %s.\n", k, call);
  return true;
}

static bool bad_flag(int f, const char *call)
{
  if (f >= 0 && f < FLAGS) return false;
  qov_err("Bad flag number (%d) in %s.\n", f, call);
  return true;
}

// Operations on the slot s = 2k and the mutex m = 2k + 1 of mailbox k.
static void mailbox_op(int k, short slot_op, short mutex_op, const char *fail_format)
{
  struct sembuf ops[2];
  ops[0].sem_num = (unsigned short)(2 * k);
  ops[0].sem_op = slot_op;
  ops[0].sem_flg = 0;
  ops[1].sem_num = (unsigned short)(2 * k + 1);
  ops[1].sem_op = mutex_op;
  ops[1].sem_flg = 0;
  lock_op(ops, 2, fail_format, k);
}

void qov_write_acquire(int k)
{
  if (bad_mailbox(k, "qov_write_acquire")) return;
  mailbox_op(k, -1, -1, "Failed to acquire write lock %d.\n [%s]\n");
}

void qov_write_release(int k)
{
  if (bad_mailbox(k, "qov_write_release")) return;
  mailbox_op(k, 0, 1, "Failed to release write lock %d.\n [%s]\n");
}

void qov_read_acquire(int k)
{
  if (bad_mailbox(k, "qov_read_acquire")) return;
  mailbox_op(k, 0, -1, "Failed to acquire read lock %d.\n [%s]\n");
}

void qov_read_release(int k)
{
  if (bad_mailbox(k, "qov_read_release")) return;
  mailbox_op(k, 1, 1, "Failed to release read lock %d.\n [%s]\n");
}

void qov_flag_set(int f)
{
  if (bad_flag(f, "qov_flag_set")) return;
  struct sembuf op = {(unsigned short)(2 * MAILBOXES + f), 1, 0};
  lock_op(&op, 1, "Failed to raise flag %d.\n [%s]\n", f);
}

void qov_flag_wait(int f)
{
  if (bad_flag(f, "qov_flag_wait")) return;
  struct sembuf op = {(unsigned short)(2 * MAILBOXES + f), -1, 0};
  lock_op(&op, 1, "Failed to wait on flag %d.\n [%s]\n", f);
}
