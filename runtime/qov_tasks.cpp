// Subtask processes, signals and stops.  Keeps the lead's pid and flag, the requested task counts,
// the pids of the subtasks of the latest parallel stage with whether each has been collected, the
// pids of every subtask not yet collected (a stop waits for them all), the standing shared blocks,
// the state of the double-interrupt rule, an interrupt held during a semaphore wait, and the job's
// page that the lead shares with its subtasks (the stop word, the count of failures and the errors
// met more than once).  An interrupt acts as soon as it comes, in the middle of a wait too
// (runtime/qov_lock.h).  A subtask that ends in any
// way but `qov_end_task` (a signal, even SIGKILL, or a failed lock) is noticed by the SIGCHLD handler
// and the lead takes the fatal path; subtasks always leave through _exit, never the exit handlers.
// A lead that ends without its handlers (SIGKILL, the out-of-memory killer) is noticed the other way
// round: each subtask gets SIGTERM from the system when the lead goes (and checks for it after the
// fork).  Nothing the run shares needs a process to remove it: the standing blocks are marked for
// removal as soon as they are made and the semaphores live in an anonymous shared mapping, so both
// go with the last process that holds them, even when the whole process group is killed.
#include "runtime/qov_tasks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/qov_file.h"
#include "runtime/qov_job_guard.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"

static pid_t lead_pid = -1;
static int lead_iam = 1;
static int ntask_requested = 0;
static int ncpus_requested = 0;
static int nchild = 0;
static pid_t child_pid[QOV_MAX_TASKS];
static volatile sig_atomic_t child_ended[QOV_MAX_TASKS];
// Every subtask forked and not yet collected, of whichever stage: those of a finished stage may still
// be ending when the next stage forks, and a stop waits for them too.  0 marks a free entry.  The
// table belongs to the process that forked them: a copy of the process (forked otherwise) has none.
enum { FORKED_MAX = 64 };
static volatile pid_t forked[FORKED_MAX];
static volatile pid_t forked_by = 0;

// Whether the table holds this process's subtasks; a table inherited from another process is cleared.
static bool own_forked(void)
{
  if (forked_by == getpid()) return true;
  for (volatile pid_t &f : forked) f = 0;
  return false;
}
static void *shared_mem[6];
static int resources_made = 0;

static int tolerate_next = 0;                      // asked for the next stage
static volatile sig_atomic_t stage_tolerant = 0;  // the latest stage's subtasks may fail
static volatile sig_atomic_t aborting = 0;  // the fatal path has begun
// The fatal stop was asked for (an interrupt, or SIGTERM to the lead) rather than caused by a
// failure: the subtasks then end without a word.
static volatile sig_atomic_t stop_asked = 0;
static volatile sig_atomic_t stopping = 0;  // the lead is stopping its subtasks itself
static int link_broke_once = 1;

// The double-interrupt rule: seconds since the first interrupt, in a pair written alternately.
static int ctrlc_started = 0;
static struct timespec ctrlc_base;
static double ctrlc_pair[2] = {-1000.0, 1000.0};
static int ctrlc_next = 0;
static int ctrlc_count = 0;

void qov_set_ntask_requested(int n) { ntask_requested = n; }
void qov_set_ncpus_requested(int n) { ncpus_requested = n; }

int qov_cpus_env(void)
{
  const char *value = getenv("QOV_CPUS");
  if (!value || !*value) return 0;
  int n = 0;
  const int read = str_whole_number(value, &n);
  if (read == STR_NUMBER) return n;
  if (read == STR_OUT_OF_RANGE)
    qov_err("QOV_CPUS: %s is outside the whole numbers %d..%d - setting ignored.\n", value, INT_MIN, INT_MAX);
  else
    qov_err("QOV_CPUS: %s is not a whole number - setting ignored.\n", value);
  return 0;
}

static int at_most_16(int n) { return n > QOV_MAX_TASKS ? QOV_MAX_TASKS : n; }

// The subtasks the settings ask for.
static int tasks_asked(void)
{
  if (ntask_requested >= 1) return at_most_16(ntask_requested);
  int online = qov_cpus_online();
  if (ncpus_requested < 0) return at_most_16(online);
  if (ncpus_requested <= 1 || online <= 1) return 0;
  return at_most_16(online >= ncpus_requested ? ncpus_requested : online);
}

static bool lead_has_job_page(void);

// In the lead, subtasks only with the job's shared page: without it a failure that only a subtask
// met would never reach the lead's count, so the work runs in the lead alone.  The page, once made,
// stays for the run, so an answer of 1 or more holds for every later question.
int qov_get_ntask(void)
{
  const int n = tasks_asked();
  if (n < 1 || !lead_iam || lead_has_job_page()) return n;
  return 0;
}

static std::function<void()> spare_work;

void qov_set_spare_work(std::function<void()> job) { spare_work = std::move(job); }

void qov_do_spare_work(void)
{
  if (!lead_iam || !spare_work) return;
  std::function<void()> job;
  job.swap(spare_work);  // cleared first: a job that reaches a stage's wait does not run itself again
  job();
}

static std::function<void(int, int)> prelude;

void qov_set_prelude(std::function<void(int, int)> job) { prelude = std::move(job); }
int qov_prelude_pending(void) { return prelude ? 1 : 0; }

// The job's stop word and its count of failures: in a shared page once the lead has made it (before
// any fork of the job), so that the subtasks see the lead's request and a failure that only a subtask
// meets fails the lead's job too (it is counted before the subtask posts its end); in this process
// alone when the page cannot be made.
enum { REPEAT_SLOTS = 16, REPEAT_TEXT = 200 };
struct job_repeat {
  uint64_t key;  // hash of the text; 0 marks a free slot
  int first;     // the order of its first meeting in the job
  int later;     // meetings after the first
  char text[REPEAT_TEXT];
};
struct job_words {
  int stop;
  int failures;
  int in_job;  // between the job's begin and end of its repeated errors
  int met;     // texts met so far in the job
  job_repeat repeats[REPEAT_SLOTS];
};
static job_words local_job;
static job_words *shared_job = nullptr;
static int page_error = 0;      // why the page could not be made (errno), 0 when it was not refused
static bool page_told = false;  // the refusal was told (again at the next job)

static job_words *job_page(void)
{
  if (!shared_job && lead_iam) {
    void *p = mmap(nullptr, sizeof(job_words), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      page_error = errno;
      return &local_job;  // tried again when next asked
    }
    shared_job = static_cast<job_words *>(p);
    *shared_job = local_job;
  }
  return shared_job ? shared_job : &local_job;
}

static job_words *job_now(void) { return shared_job ? shared_job : &local_job; }

static bool lead_has_job_page(void)
{
  job_page();
  if (shared_job) return true;
  if (!page_told) {
    page_told = true;
    qov_wrn("The page a job shares with its subtasks cannot be made [%s]: the work runs without subtasks.\n",
            strerror(page_error));
  }
  return false;
}

int qov_job_shared(void) { return shared_job && __atomic_load_n(&shared_job->in_job, __ATOMIC_ACQUIRE); }

// Read and written whole (threads of a step may read it while the lead raises it).
void qov_job_stop_raise(void) { __atomic_store_n(&job_page()->stop, 1, __ATOMIC_RELAXED); }
void qov_job_stop_clear(void) { __atomic_store_n(&job_page()->stop, 0, __ATOMIC_RELAXED); }
int qov_job_stopping(void) { return __atomic_load_n(&job_now()->stop, __ATOMIC_RELAXED); }

void qov_job_fail(void) { __atomic_add_fetch(&job_now()->failures, 1, __ATOMIC_SEQ_CST); }
int qov_job_failures(void) { return __atomic_load_n(&job_now()->failures, __ATOMIC_SEQ_CST); }

static void clear_repeats(job_words *j)
{
  for (job_repeat &r : j->repeats) {
    r.later = 0;
    r.text[0] = 0;
    __atomic_store_n(&r.key, 0, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&j->met, 0, __ATOMIC_RELEASE);
}

void qov_job_repeats_begin(void)
{
  page_told = false;
  job_words *j = job_page();
  clear_repeats(j);
  __atomic_store_n(&j->in_job, 1, __ATOMIC_RELEASE);
}

void qov_job_repeats_end(void)
{
  job_words *j = job_now();
  if (!lead_iam) return;
  __atomic_store_n(&j->in_job, 0, __ATOMIC_RELEASE);
  // In the order they were first met.
  job_repeat *told[REPEAT_SLOTS];
  int n = 0;
  for (job_repeat &r : j->repeats)
    if (__atomic_load_n(&r.key, __ATOMIC_ACQUIRE) && __atomic_load_n(&r.later, __ATOMIC_ACQUIRE) > 0) told[n++] = &r;
  std::sort(told, told + n, [](const job_repeat *a, const job_repeat *b) { return a->first < b->first; });
  for (int i = 0; i < n; i++) {
    const int later = told[i]->later;
    std::string line(told[i]->text, strnlen(told[i]->text, sizeof told[i]->text));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    qov_err("%s (and %d more time%s)\n", line.c_str(), later, later == 1 ? "" : "s");
  }
  clear_repeats(j);
}

void qov_err_once_per_job(const char *text)
{
  job_words *j = job_now();
  if (!text || !*text || !__atomic_load_n(&j->in_job, __ATOMIC_ACQUIRE)) {
    qov_logger_err(text);
    return;
  }
  uint64_t key = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char *c = text; *c; c++) key = (key ^ (unsigned char)*c) * 0x100000001b3ULL;
  if (key == 0) key = 1;
  for (int probe = 0; probe < REPEAT_SLOTS; probe++) {
    job_repeat &r = j->repeats[(key + (uint64_t)probe) % REPEAT_SLOTS];
    uint64_t expected = 0;
    if (__atomic_compare_exchange_n(&r.key, &expected, key, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      r.first = __atomic_fetch_add(&j->met, 1, __ATOMIC_ACQ_REL);
      snprintf(r.text, sizeof r.text, "%s", text);  // read at the job's end, when the subtasks have gone
      qov_logger_err(text);
      return;
    }
    if (expected == key) {
      __atomic_add_fetch(&r.later, 1, __ATOMIC_ACQ_REL);
      return;
    }
  }
  qov_logger_err(text);  // every slot taken: reported again rather than lost
}

void qov_set_ends_tolerated(void) { tolerate_next = 1; }
int qov_task_ended(int k) { return k >= 0 && k < nchild && child_ended[k] ? 1 : 0; }

int qov_lead_iam(void) { return lead_iam; }
pid_t qov_lead_pid(void) { return lead_pid; }
int qov_task_count(void) { return nchild; }
pid_t qov_task_pid(int k) { return k >= 0 && k < nchild ? child_pid[k] : 0; }

void *qov_shared_mem(int block) { return block >= 2 && block <= 4 ? shared_mem[block] : nullptr; }

// ---- Handlers ----

typedef void (*info_handler)(int, siginfo_t *, void *);

// Handlers stay installed (no reset) and restart interrupted reads; while one runs, the other
// signals that lead into a stop wait, so one stop runs at a time.
static void install(int sig, info_handler handler, int extra_flags)
{
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART | extra_flags;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGCHLD);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGHUP);
  sigaddset(&sa.sa_mask, SIGQUIT);
  sigaddset(&sa.sa_mask, SIGPIPE);
  sigaction(sig, &sa, nullptr);
}

static void ignore(int sig)
{
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Leaving at once: remove what must not outlive the run (system calls only) and end.
[[noreturn]] static void leave_now(int status)
{
  qov_stop_remove_files();
  if (lead_iam && own_forked()) {
    for (pid_t pid : forked)
      if (pid > 0) kill(pid, SIGKILL);
  }
  if (lead_iam) {
    qov_free_locks();
    qov_sm_exit();
  }
  _exit(status);
}

// The way out of a stop begun in a signal handler: the interrupted code may hold the allocator's
// lock, so no exit handler or destructor runs; what they would have done that matters is done here.
[[noreturn]] static void leave_from_handler(int status)
{
  qov_logger_leave();
  qov_fflush(nullptr);
  qov_save_remove_pending();
  qov_kill_children();
  leave_now(status);
}

// A fault inside the fatal path itself.
[[noreturn]] static void abort_again(void) { leave_now(1); }

// A stop begun in a signal handler runs messages and exit handlers; if the signal came while the
// process was inside the allocator or a stream, the stop can wait forever on a lock.  A watchdog
// alarm then ends the run with the stop's status and its reason, still removing the segments and
// the temporary files of unfinished saves; soon enough that a killed run is gone
// within a few seconds (the slowest legitimate step, stopping the subtasks, takes one).
enum { STOP_SECONDS = 4 };
static volatile sig_atomic_t stop_status = 1;
static const char *volatile stop_text = nullptr;  // the fatal path's reason, shown if it hangs

static void stop_watchdog(int)
{
  static const char text[] = "\n** The stop did not finish in time: leaving at once.\n";
  ssize_t w = write(2, text, sizeof text - 1);
  const char *reason = stop_text;
  if (reason) w = write(2, reason, strlen(reason));
  (void)w;
  qov_save_remove_pending();
  leave_now(stop_status);
}

static void arm_stop_watchdog(int status)
{
  stop_status = status;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop_watchdog;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  sigset_t alrm;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alrm, nullptr);
  alarm(STOP_SECONDS);
}

// The signal that set off the fatal path in a subtask, which then ends by that signal itself, so that
// the lead reports the subtask and the signal ("** Child task 1 ended by signal 11."); 0 for none.
static volatile sig_atomic_t fatal_signo = 0;

static void fatal_signal(int sig, const char *text)
{
  if (aborting) abort_again();
  fatal_signo = sig;
  qov_aborting(text);
}

// A subtask's end by signal `sig` with its default action: no core file (the subtask has said why it
// ends), the handler taken away and the signal let through.
[[noreturn]] static void end_by_signal(int sig)
{
  prctl(PR_SET_DUMPABLE, 0);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(1);  // not reached
}

static void qov_sigfpe(int, siginfo_t *, void *) { fatal_signal(SIGFPE, "\n** SIGFPE received.\n"); }
static void qov_sigill(int, siginfo_t *, void *) { fatal_signal(SIGILL, "\n** SIGILL received.\n"); }
static void qov_sigseg(int, siginfo_t *, void *) { fatal_signal(SIGSEGV, "\n** SIGSEGV received.\n"); }
static void qov_sigbus(int, siginfo_t *, void *) { fatal_signal(SIGBUS, "\n** SIGBUS received.\n"); }

// Asynchronous stops are ignored once a stop is under way.
// Signals whose default action ends the process without its exit handlers take the fatal path,
// unless the run started with them ignored.
static void qov_sigusr1(int, siginfo_t *, void *) { fatal_signal(SIGUSR1, "\n** SIGUSR1 received.\n"); }
static void qov_sigusr2(int, siginfo_t *, void *) { fatal_signal(SIGUSR2, "\n** SIGUSR2 received.\n"); }
static void qov_sigxcpu(int, siginfo_t *, void *) { fatal_signal(SIGXCPU, "\n** SIGXCPU received.\n"); }
static void qov_sigabrt(int, siginfo_t *, void *) { fatal_signal(SIGABRT, "\n** SIGABRT received.\n"); }

// A write past the file-size limit fails with EFBIG as any failed write does: the save that made it
// reports "[File too large]" and the run goes on.  (A caught signal, unlike an ignored one, is not
// passed on to the programs the run starts.)
static void qov_sigxfsz(int, siginfo_t *, void *) {}

static void install_unless_ignored(int sig, info_handler handler)
{
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  install(sig, handler, 0);
}

// SIGTERM in the lead: a stop asked for.  In a subtask while its lead runs: the subtask ends by the
// signal at once, and the lead, seeing it end so, names it and the signal and stops the run (nobody
// asked the lead to stop).  In a stage whose ends the lead tolerates (it does the work itself), or
// once the lead has gone (the system's SIGTERM at its end), the subtask says why it ends and the
// lead goes on.
static void qov_sigterm(int sig, siginfo_t *, void *)
{
  if (aborting) return;
  if (lead_iam) {
    stop_asked = 1;
  } else if (!stage_tolerant && lead_pid > 0 && getppid() == lead_pid) {
    // Only calls a signal handler may make: the interrupted code may hold a stream's lock.  What the
    // subtask had not flushed is dropped, as at its ordinary end.
    aborting = 1;
    qov_stop_remove_files();
    end_by_signal(sig);
  }
  qov_aborting("\n** SIGTERM received.\n");
}

// A batch run survives the loss of its terminal and ignores quit requests.
static void qov_sighup(int, siginfo_t *, void *) {}
static void qov_sigquit(int, siginfo_t *, void *) {}

static double seconds_since(const struct timespec &base)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - base.tv_sec) + 1e-9 * (double)(now.tv_nsec - base.tv_nsec);
}

// What an interrupt asks for.  One that comes during a semaphore wait is held (runtime/qov_lock.h):
// the handler keeps the strongest request in `held_request` and the wait's end acts on it.
enum { INT_NOTHING, INT_REMIND, INT_STOP, INT_ABORT };
static volatile sig_atomic_t held_request = INT_NOTHING;

static void act_on_interrupt(int request)
{
  if (aborting || (stopping && request != INT_ABORT)) return;
  switch (request) {
    case INT_ABORT:
      stop_asked = 1;
      qov_aborting("\n** SIGINT received.\n");
    case INT_STOP:
      stopping = 1;
      arm_stop_watchdog(0);
      qov_stop_in_handler(leave_from_handler);
      qov_exit();
    case INT_REMIND:
      qov_msg("** Use ^C^C to really abort.\n");
      break;
    default:
      break;
  }
}

static void interrupt(int request)
{
  if (!qov_lock_hold()) {
    act_on_interrupt(request);
    return;
  }
  if (request > held_request) held_request = request;
}

// The end of a wait during which an interrupt came.
static void act_on_held_interrupt(void)
{
  const int request = held_request;
  held_request = INT_NOTHING;
  act_on_interrupt(request);
}

// Batch: the fatal stop.
static void qov_sigint(int, siginfo_t *, void *)
{
  if (!aborting) interrupt(INT_ABORT);
}

// Interactive interrupts: two within 0.2 seconds make the orderly stop; a single one after the
// first reminds the user how.  The time base is the handler's own clock, read when the signal comes
// (also when what it asks for is held).
static void qov_ctrlc(int, siginfo_t *, void *)
{
  if (aborting || stopping) return;
  if (!ctrlc_started) {
    clock_gettime(CLOCK_MONOTONIC, &ctrlc_base);
    ctrlc_started = 1;
  }
  ctrlc_pair[ctrlc_next] = seconds_since(ctrlc_base);
  ctrlc_next = 1 - ctrlc_next;
  ctrlc_count++;
  double diff = ctrlc_pair[0] - ctrlc_pair[1];
  if (diff < 0) diff = -diff;
  interrupt(diff < 0.2 ? INT_STOP : ctrlc_count >= 2 ? INT_REMIND : INT_NOTHING);
}

void qov_link_broken(void)
{
  qov_close_messages();
  if (link_broke_once) {
    link_broke_once = 0;
    qov_err("Pipe to Message Window broke? Continuing with stdout.\n");
  }
}

// A broken pipe is the error of the write that met it, whichever stream that was (a save into a FIFO
// whose reader stopped, a log, standard output): the write fails with EPIPE and its caller reports
// it.  The message link judges itself by its own sends, so this handler decides nothing.  It is a
// handler rather than SIG_IGN so that the programs the run starts get the default action back.
static void qov_sigpipe(int, siginfo_t *, void *) {}

static int subtask_index(pid_t pid)
{
  for (int k = 0; k < nchild; k++)
    if (child_pid[k] == pid) return k;
  return -1;
}

// A child collected: no longer waited for, and marked ended when it is a subtask of the latest stage.
static void collected(pid_t pid)
{
  for (volatile pid_t &f : forked)
    if (f == pid) f = 0;
  const int k = subtask_index(pid);
  if (k >= 0) child_ended[k] = 1;
}

static bool term_pending(void)
{
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGTERM) == 1;
}

// Collects every ended child (subtasks, pipe programs and spawned programs).  A subtask of the
// latest stage that ended other than through `qov_end_task` will never post again: the lead would
// wait for it forever, so it takes the fatal path.
static void qov_sigchld(int, siginfo_t *, void *)
{
  int saved_errno = errno;
  int status;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    qov_file_child_ended(pid, status);
    collected(pid);
    int k = subtask_index(pid);
    if (k < 0) continue;
    bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (finished || !lead_iam || aborting || stopping || stage_tolerant) continue;
    // A SIGTERM sent to the whole process group reached the lead too: that stop is the one to report.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM && term_pending()) continue;
    static char text[96];
    if (WIFSIGNALED(status))
      snprintf(text, sizeof text, "\n** Child task %d ended by signal %d.\n", k, WTERMSIG(status));
    else
      snprintf(text, sizeof text, "\n** Child task %d ended with status %d.\n", k, WEXITSTATUS(status));
    qov_aborting(text);
  }
  errno = saved_errno;
}

// SIGTSTP in a subtask: only the lead's own stop request counts (a terminal's ^Z reaches the whole
// process group and must not end the subtasks of a suspended run).  The lead says with the signal
// whether it is aborting after a failure (the subtask then says so too) or stopping as the user asked
// (in order, or the fatal stop of an interrupt or a SIGTERM), when the subtask ends without a word.
enum { STOP_QUIET = 0, STOP_ABORTING = 1 };

static void qov_sigstop(int, siginfo_t *info, void *)
{
  if (!info || (info->si_code != SI_USER && info->si_code != SI_QUEUE) || info->si_pid != lead_pid) return;
  qov_stop_remove_files();
  qov_fflush(nullptr);
  if (info->si_code != SI_QUEUE || info->si_value.sival_int != STOP_QUIET)
    qov_err("Child task received \"STOP\": aborting.\n");
  _exit(1);
}

void qov_setup_tasks(int batch)
{
  lead_pid = getpid();  // after the background fork, so this is the process that does the work
  lead_iam = 1;
  ignore(SIGALRM);
  install(SIGBUS, qov_sigbus, 0);
  install(SIGILL, qov_sigill, 0);
  install(SIGSEGV, qov_sigseg, 0);
  install(SIGTERM, qov_sigterm, 0);
  install(SIGCHLD, qov_sigchld, SA_NOCLDSTOP);
  install(SIGFPE, qov_sigfpe, 0);
  qov_lock_held_hook(act_on_held_interrupt);
  install_unless_ignored(SIGUSR1, qov_sigusr1);
  install_unless_ignored(SIGUSR2, qov_sigusr2);
  install_unless_ignored(SIGXCPU, qov_sigxcpu);
  install_unless_ignored(SIGXFSZ, qov_sigxfsz);
  install_unless_ignored(SIGABRT, qov_sigabrt);
  if (batch) {
    install(SIGHUP, qov_sighup, 0);
    install(SIGQUIT, qov_sigquit, 0);
    install(SIGINT, qov_sigint, 0);
  } else {
    install(SIGINT, qov_ctrlc, 0);
    install(SIGPIPE, qov_sigpipe, 0);
  }
  if (tasks_asked() < 1 || resources_made) return;
  resources_made = 1;
  qov_alloc_locks();
  shared_mem[2] = qov_sm_get((int)sizeof(qov_task_header));
  shared_mem[3] = qov_sm_get((int)sizeof(qov_scan_block));
  shared_mem[4] = qov_sm_get((int)sizeof(qov_search_block));
  atexit(qov_sm_exit);
  atexit(qov_free_locks);
  atexit(qov_kill_children);
}

// Before each fork the lead may serve its interface (a fork of a large process takes tens of
// milliseconds, and the first writes after it copy pages): the subtasks forked so far are recorded,
// so the signals are let through meanwhile, and whatever the serving wrote is flushed before the
// next fork copies the buffers.
static void serve_between_forks(const sigset_t *hold, const sigset_t *old)
{
  sigprocmask(SIG_SETMASK, old, nullptr);
  qov_serve_point_soon();
  qov_fflush(nullptr);
  sigprocmask(SIG_BLOCK, hold, nullptr);
}

// Records a subtask just forked (signals held).  A full table is first rid of the subtasks that have
// ended (where no handler collects them); with every one still ending, the lead waits for the oldest.
static void record_forked(pid_t pid)
{
  if (!own_forked()) forked_by = getpid();
  for (;;) {
    for (volatile pid_t &f : forked)
      if (f == 0) {
        f = pid;
        return;
      }
    bool freed = false;
    int status;
    for (int e = 0; e < FORKED_MAX; e++) {
      const pid_t old = forked[e];
      if (old > 0 && waitpid(old, &status, WNOHANG) != 0) {
        collected(old);
        freed = true;
      }
    }
    if (freed) continue;
    const pid_t oldest = forked[0];
    while (waitpid(oldest, &status, 0) < 0 && errno == EINTR) {
    }
    collected(oldest);
  }
}

int qov_start_tasks(int n)
{
  if (n >= 1) qov_serve_point_soon();
  qov_fflush(nullptr);  // nothing buffered may be written twice
  nchild = 0;
  stopping = 0;
  stage_tolerant = tolerate_next;
  tolerate_next = 0;
  if (n < 1) return -1;
  n = at_most_16(n);
  job_page();  // shared with the subtasks about to be forked
  if (lead_iam) qov_logger_share();  // their errors count in the run's closing count, reports made once stay once
  std::function<void(int, int)> first;  // taken by this stage's subtasks, whatever happens to them
  first.swap(prelude);
  // Until each subtask is recorded (lead) or knows it is a subtask with its own handlers, every
  // signal is held: a handler running in between would act as the wrong process.
  sigset_t hold, old;
  sigfillset(&hold);
  sigprocmask(SIG_BLOCK, &hold, &old);
  for (int k = 0; k < n; k++) {
    pid_t pid = fork();
    if (pid < 0 && stage_tolerant) break;  // the lead does the rest of the work itself
    if (pid < 0) {
      int saved = errno;
      sigprocmask(SIG_SETMASK, &old, nullptr);
      qov_err("Qov failed to fork subtasks.\n [%s]\n", strerror(saved));
      exit(1);
    }
    if (pid == 0) {
      lead_iam = 0;
      nchild = 0;
      // The system sends SIGTERM when the lead ends; a lead that ended before this line is seen here.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != lead_pid) _exit(1);
      qov_logger_subtask();
      ignore(SIGINT);
      ignore(SIGALRM);
      install(SIGTSTP, qov_sigstop, 0);
      int null_fd = open("/dev/null", O_RDONLY);
      if (null_fd >= 0 && null_fd != 0) {
        dup2(null_fd, 0);
        close(null_fd);
      }
      sigprocmask(SIG_SETMASK, &old, nullptr);
      if (first) qov_guard_share([&] { first(k, n); });  // a failure ends the prelude, not the subtask
      return k;
    }
    child_pid[k] = pid;
    child_ended[k] = 0;
    nchild++;
    record_forked(pid);
    if (k + 1 < n) serve_between_forks(&hold, &old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return -1;
}

void qov_end_task(int k)
{
  (void)k;
  // A write the subtask could not finish (a failure ended its share) leaves no file behind.
  qov_stop_remove_files();
  _exit(0);
}

void qov_kill_children(void)
{
  if (!lead_iam || !own_forked()) return;
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  // Whether subtask `pid` has ended (collecting it) or is no child of this process any more.
  auto ended = [](pid_t pid) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == 0) return false;
    collected(pid);
    return true;
  };
  for (pid_t pid : forked)
    if (pid > 0) stopping = 1;  // their ends are this stop's doing, not failures
  // What the lead has written reaches the screen before the subtasks' last words: the line state they
  // read is that of the text sent, and a reason still in the lead's buffer would leave them
  // continuing the progress dots and come out after them.
  qov_fflush(nullptr);
  int running = 0;
  union sigval why;
  why.sival_int = aborting && !stop_asked ? STOP_ABORTING : STOP_QUIET;
  for (pid_t pid : forked) {
    if (pid <= 0 || ended(pid)) continue;
    sigqueue(pid, SIGTSTP, why);
    running++;
  }
  // Give them up to a second to end (by the clock: on a busy machine each short sleep lasts longer);
  // one that does not is killed, so no subtask outlives the lead and keeps the shared segments alive.
  struct timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  while (running > 0 && seconds_since(started) < 1.0) {
    usleep(5000);
    running = 0;
    for (pid_t pid : forked)
      if (pid > 0 && !ended(pid)) running++;
  }
  for (pid_t pid : forked)
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      collected(pid);
    }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void qov_aborting(const char *text)
{
  if (aborting) abort_again();
  aborting = 1;
  stop_text = text;
  arm_stop_watchdog(1);
  qov_stop_in_handler(leave_from_handler);
  qov_fflush(nullptr);
  if (!lead_iam) {
    qov_stop_remove_files();
    qov_err("Child task aborting: %s", text);
    // The lead sees the subtask end (by the signal that began this, else with status 1) and stops
    // the run, naming the subtask.
    if (fatal_signo && !stage_tolerant) end_by_signal(fatal_signo);
    _exit(1);
  }
  // The reason comes before the closing lines of the stop (the memory report, "Qov stopping" and
  // the subtasks' own last words while they are stopped come after it).
  if (text) qov_msg("%s", text);
  qov_kill_children();
  qov_abort(nullptr);
}
