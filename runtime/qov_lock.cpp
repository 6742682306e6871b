// Shared memory segments and the semaphore mailbox.  Module state: the table of up to 12 private
// System V segments attached in this process with their accounting (bytes live, peak, last reported
// level), and the block of process-shared semaphores: two per mailbox and sixteen counting flags.
// The lead makes the block and the standing segments before it forks; subtasks inherit them and
// never look them up.  Every wait sleeps in slices and holds an interrupt that comes meanwhile until
// its slice ends; the module keeps whether a wait is under way, whether an interrupt was held and
// the hook that acts on it.
#include "runtime/qov_lock.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

enum { MAILBOXES = 4, FLAGS = 16 };

static sm_segment *sm_table = nullptr;
static long long sm_allocated = 0;
static long long sm_tops = 0;
static long long sm_report = 0;
static const long long sm_k_incr = 1024;
static int sm_flag = 0;

// The semaphores live in an anonymous shared mapping made before any fork: the subtasks inherit it,
// and the system frees it with the last process of the run that holds it, however that process
// ends (even by SIGKILL), so nothing of it can outlive the run.  For mailbox k, `empty` is 1 while
// the mailbox may be written and `full` is 1 while a post waits to be read; both are 0 while it is
// being written or read.
struct lock_block {
  sem_t empty[MAILBOXES];
  sem_t full[MAILBOXES];
  sem_t flag[FLAGS];
};

static lock_block *locks = nullptr;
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
#ifdef MADV_POPULATE_WRITE
  // The pages are mapped here at once, before any fork: the lead reads the subtasks' posts through
  // them later without a page fault for each page (which is slow on a loaded or virtual machine).
  // Only advice: a kernel without it leaves the pages to be mapped on first touch.
  madvise(address, (size_t)(size > 0 ? size : 1), MADV_POPULATE_WRITE);
#endif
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

// ---- The mailbox and flag semaphores ----

// The fatal lock exit: the lead leaves through the exit handlers (which unmap the semaphores and
// remove the segments); a subtask leaves at once, and the lead notices its end.  The locks go with
// the run's processes, so there is nothing to clean up: the advice is what a user can change, a run
// without subtasks (which makes no locks).
[[noreturn]] static void so_long_world(void)
{
  qov_fflush(nullptr);
  bool lead = getpid() == creator_pid;
  qov_msg(lead ? "Lead process exiting.\n" : "Child process exiting.\n");
  qov_msg("Nothing of the run is left to clean up. If this happens again, run without subtasks "
          "(-ncpu 1 and no -ntask).\n");
  qov_fflush(nullptr);
  if (lead) exit(1);
  _exit(1);
}

void qov_alloc_locks(void)
{
  if (locks) return;
  creator_pid = getpid();
  void *block = mmap(nullptr, sizeof(lock_block), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    qov_err("Failed to create locks.\n [%s]\n", strerror(errno));
    so_long_world();
  }
  locks = static_cast<lock_block *>(block);
  for (int k = 0; k < MAILBOXES; k++)
    if (sem_init(&locks->empty[k], 1, 1) != 0 || sem_init(&locks->full[k], 1, 0) != 0) {
      qov_err("Failed to initialise locks.\n [%s]\n", strerror(errno));
      so_long_world();
    }
  for (int f = 0; f < FLAGS; f++)
    if (sem_init(&locks->flag[f], 1, 0) != 0) {
      qov_err("Failed to initialise locks.\n [%s]\n", strerror(errno));
      so_long_world();
    }
}

void qov_free_locks(void)
{
  if (!locks || getpid() != creator_pid) return;
  // The semaphores are not destroyed: a subtask still ending may hold the same pages.
  if (munmap(locks, sizeof(lock_block)) != 0) qov_err("Failed to free locks.\n [%s]\n", strerror(errno));
  locks = nullptr;
}

int qov_locks_made(void) { return locks != nullptr; }

// ---- Interrupts held over a wait ----
//
// A semaphore wait is critical: an interrupt must neither act from inside it nor be lost.  While this
// process waits, a handler that asks qov_lock_hold only records the interrupt; the wait is left (at
// once, as the signal cuts it short, or at the end of its slice when the signal came just before the
// wait began), the registered hook acts on what was recorded, and the wait goes on if the hook
// returns.  A wait therefore sleeps in slices of at most HOLD_SLICE_MS.
enum { HOLD_SLICE_MS = 50 };
static volatile sig_atomic_t in_wait = 0;
static volatile sig_atomic_t held = 0;
static qov_held_fn held_hook = nullptr;

void qov_lock_held_hook(qov_held_fn hook) { held_hook = hook; }

int qov_lock_hold(void)
{
  if (!in_wait) return 0;
  held = 1;
  return 1;
}

// Called with no wait under way: what a handler recorded during the wait just left.
static void act_on_held(void)
{
  while (held) {
    held = 0;
    if (held_hook) held_hook();
  }
}

// Times on the monotonic clock (a change of the calendar clock lengthens no wait).
static struct timespec ms_from_now(int ms)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

static bool earlier(const struct timespec &a, const struct timespec &b)
{
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Takes sem, waiting until `deadline` (monotonic; null: for as long as it takes), with interrupts
// held as above.  1 when taken, 0 when the deadline passed, -1 on a failure (errno set).  A slice cut
// short by a handled signal (a subtask's end, reported through SIGCHLD) is simply waited again.
static int held_wait(sem_t *sem, const struct timespec *deadline)
{
  for (;;) {
    struct timespec until = ms_from_now(HOLD_SLICE_MS);
    if (deadline && earlier(*deadline, until)) until = *deadline;
    in_wait = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int r = sem_clockwait(sem, CLOCK_MONOTONIC, &until);
    const int error = r == 0 ? 0 : errno;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_wait = 0;
    act_on_held();
    if (r == 0) return 1;
    if (error != EINTR && error != ETIMEDOUT) {
      errno = error;
      return -1;
    }
    if (deadline && !earlier(ms_from_now(0), *deadline)) return 0;
  }
}

// One semaphore operation: a post, or a wait with interrupts held.  Any failure is fatal.
static void lock_op(sem_t *sem, bool give, const char *fail_format, int number)
{
  if (!sem) {
    qov_err(fail_format, number, strerror(EINVAL));
    so_long_world();
  }
  if (give ? sem_post(sem) == 0 : held_wait(sem, nullptr) == 1) return;
  qov_err(fail_format, number, strerror(errno));
  so_long_world();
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

void qov_write_acquire(int k)
{
  if (bad_mailbox(k, "qov_write_acquire")) return;
  lock_op(locks ? &locks->empty[k] : nullptr, false, "Failed to acquire write lock %d.\n [%s]\n", k);
}

static int try_acquire(sem_t *sem, const char *fmt, int k)
{
  if (!sem) {
    lock_op(nullptr, false, fmt, k);
    return 0;
  }
  for (;;) {
    if (sem_trywait(sem) == 0) return 1;
    if (errno == EAGAIN) return 0;
    if (errno == EINTR) continue;
    qov_err(fmt, k, strerror(errno));
    so_long_world();
  }
}

int qov_write_try_acquire(int k)
{
  if (bad_mailbox(k, "qov_write_try_acquire")) return 0;
  return try_acquire(locks ? &locks->empty[k] : nullptr, "Failed to acquire write lock %d.\n [%s]\n", k);
}

int qov_read_try_acquire(int k)
{
  if (bad_mailbox(k, "qov_read_try_acquire")) return 0;
  return try_acquire(locks ? &locks->full[k] : nullptr, "Failed to acquire read lock %d.\n [%s]\n", k);
}

void qov_write_release(int k)
{
  if (bad_mailbox(k, "qov_write_release")) return;
  lock_op(locks ? &locks->full[k] : nullptr, true, "Failed to release write lock %d.\n [%s]\n", k);
}

static void read_acquire(int k)
{
  lock_op(locks ? &locks->full[k] : nullptr, false, "Failed to acquire read lock %d.\n [%s]\n", k);
}

void qov_read_acquire(int k)
{
  if (bad_mailbox(k, "qov_read_acquire")) return;
  qov_read_acquire_served(k);
}

static void read_acquire(int k);
static qov_serve_fn serve_hook = nullptr;
static pid_t serve_pid = -1;
static struct timespec last_served = {0, 0};  // when the hook last ran
static int serving = 0;                       // the hook is running (no nested serve point)

static void run_serve_hook(void)
{
  serving = 1;
  serve_hook();
  serving = 0;
  clock_gettime(CLOCK_MONOTONIC, &last_served);
}

// Runs the hook when `slice_ms` have passed since it last ran (or since it was registered).
static void serve_after(int slice_ms)
{
  if (!serve_hook || serving || serve_pid != getpid()) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ms = (now.tv_sec - last_served.tv_sec) * 1000LL + (now.tv_nsec - last_served.tv_nsec) / 1000000L;
  if (ms >= slice_ms) run_serve_hook();
}

void qov_serve_point(void) { serve_after(QOV_SERVE_SLICE_MS); }

void qov_serve_point_soon(void) { serve_after(QOV_SERVE_SLICE_MS / 2); }

void qov_serve_hook(qov_serve_fn hook)
{
  serve_hook = hook;
  serve_pid = hook ? getpid() : -1;
  clock_gettime(CLOCK_MONOTONIC, &last_served);  // the registering caller has just been served
}

// One slice of a served wait: true when the semaphore was taken, false when the slice ran out.  An
// interrupted wait (a subtask's end) goes on until the slice's deadline; an interrupt is held as in
// every wait.
static bool wait_slice(sem_t *sem, int k)
{
  const struct timespec deadline = ms_from_now(QOV_SERVE_SLICE_MS);
  const int r = held_wait(sem, &deadline);
  if (r >= 0) return r == 1;
  qov_err("Failed to acquire read lock %d.\n [%s]\n", k, strerror(errno));
  so_long_world();
}

void qov_read_acquire_served(int k)
{
  if (bad_mailbox(k, "qov_read_acquire_served")) return;
  if (!serve_hook || serve_pid != getpid() || !locks) {
    read_acquire(k);
    return;
  }
  // Posts that come less than a slice apart would never let a slice run out: the hook also runs
  // before a wait once a slice has passed since it last ran.
  qov_serve_point();
  while (!wait_slice(&locks->full[k], k))
    if (serve_hook && serve_pid == getpid() && !serving) run_serve_hook();
}

void qov_read_release(int k)
{
  if (bad_mailbox(k, "qov_read_release")) return;
  lock_op(locks ? &locks->empty[k] : nullptr, true, "Failed to release read lock %d.\n [%s]\n", k);
}

void qov_flag_set(int f)
{
  if (bad_flag(f, "qov_flag_set")) return;
  lock_op(locks ? &locks->flag[f] : nullptr, true, "Failed to raise flag %d.\n [%s]\n", f);
}

void qov_flag_wait(int f)
{
  if (bad_flag(f, "qov_flag_wait")) return;
  lock_op(locks ? &locks->flag[f] : nullptr, false, "Failed to wait on flag %d.\n [%s]\n", f);
}

int qov_lock_value(int which, int k)
{
  if (!locks) return -1;
  sem_t *sem = nullptr;
  if (which == QOV_LOCK_EMPTY && k >= 0 && k < MAILBOXES) sem = &locks->empty[k];
  if (which == QOV_LOCK_FULL && k >= 0 && k < MAILBOXES) sem = &locks->full[k];
  if (which == QOV_LOCK_FLAG && k >= 0 && k < FLAGS) sem = &locks->flag[k];
  int value = -1;
  if (!sem || sem_getvalue(sem, &value) != 0) return -1;
  return value;
}
