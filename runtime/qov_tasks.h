// Subtask processes, signals and stops.  Long computations are spread over forked copies of the
// process (at most 16) that post results to the lead through the standing shared blocks under
// mailbox 0 (runtime/qov_lock.h); every signal handler of the program lives here.
#ifndef QOV_TASKS_H
#define QOV_TASKS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>

enum { QOV_MAX_TASKS = 16 };

// The standing shared blocks 2, 3 and 4 (32-bit values in the machine's byte order).  An entry id of
// -1 ends a subtask's stream; a subtask fills a private copy and posts it when full or when it adds
// that closing entry.
struct qov_task_header {  // block 2
  int32_t item;           // item or solution index; -1 when the posting subtask has ended
  int32_t count;          // a count or the subtask index, as the stage defines
  int32_t spare;
};

enum { QOV_SCAN_ENTRIES = 2730, QOV_SEARCH_ENTRIES = 1638 };

struct qov_scan_block {  // block 3: posts of the low-order scan
  int32_t count;
  int32_t id[QOV_SCAN_ENTRIES];
  int32_t twist[QOV_SCAN_ENTRIES];
  float score[QOV_SCAN_ENTRIES];
};

struct qov_search_block {  // block 4: posts of the searches, refinement and evaluation
  int32_t count;
  int32_t id[QOV_SEARCH_ENTRIES];
  int32_t twist[QOV_SEARCH_ENTRIES];
  float etotal[QOV_SEARCH_ENTRIES];
  float eshape[QOV_SEARCH_ENTRIES];
  float eforce[QOV_SEARCH_ENTRIES];
};

// Start-up, called by the entry point: the requested counts (from -ntask, and from -ncpu or
// QOV_CPUS, which `qov_cpus_env` reads as a signed whole number: negative means every processor; a
// value that is not one is an error naming it, and counts as unset), then
// `qov_setup_tasks` once the run mode is known (batch 1 in background batch mode, 0 in graphical and
// terminal modes).  With subtasks enabled it makes the semaphores and the standing blocks and
// installs their exit handlers.
void qov_set_ntask_requested(int n);
void qov_set_ncpus_requested(int n);
int qov_cpus_env(void);
void qov_setup_tasks(int batch);

// Parallel stages.  The lead forks only as many subtasks as qov_get_ntask says: none when the job's
// shared page (below) cannot be made, with a warning once a job.
int qov_get_ntask(void);
int qov_start_tasks(int n);               // subtask index 0..n-1 in each subtask, -1 in the lead
[[noreturn]] void qov_end_task(int k);    // ends the calling subtask at once, status 0
void *qov_shared_mem(int block);          // block 2, 3 or 4; null otherwise or when not made
void qov_kill_children(void);             // stops the subtasks still running (lead only)
[[noreturn]] void qov_aborting(const char *text);
// The message-window link broke (a send on the link itself failed, or its monitor hung up): the
// link is closed (`qov_close_messages`) and, the first time only, the log says so on standard output.
// A SIGPIPE never means this: a broken pipe is the error of the write that met it.
void qov_link_broken(void);
// Spare work: a job the lead may do while the subtasks of a stage run, instead of only waiting for
// them (one that neither forks nor waits on subtasks).  A run sets it (an empty job clears it); the
// next stage that calls qov_do_spare_work in the lead after its forks does it once and clears it.
void qov_set_spare_work(std::function<void()> job);
void qov_do_spare_work(void);
// Prelude: a job that every subtask of the next parallel stage does first, right after its fork
// and before the stage's own work, so that one set of forks serves two steps.  The job is given the
// subtask's index and the stage's subtask count, and must not return before its whole result is
// ready for every subtask (it shares out its own work and waits for the others).  The lead sets it
// (an empty job clears it); the next qov_start_tasks with subtasks takes it and clears it.
void qov_set_prelude(std::function<void(int k, int n)> job);
int qov_prelude_pending(void);  // 1 while a prelude waits for its stage
// Ends that do not stop the run: the next qov_start_tasks takes the request (and clears it).  In
// that stage a failed fork gives fewer subtasks (qov_task_count) instead of ending the program, and
// a subtask that ends any other way than qov_end_task (a signal, a failure) is only recorded, for
// the lead to see through qov_task_ended and do that subtask's work itself.
void qov_set_ends_tolerated(void);
int qov_task_ended(int k);                // 1 once subtask k of the latest stage has ended (lead)
// A job's stop request: the lead raises it when the user asks the running job to stop (the answer
// of the progress relay), and the lead and every subtask of the job read it at their checkpoints, a
// plain read of a word they share (an anonymous shared mapping made before the first fork, so no
// IPC object outlives the run).  A job's start and end clear it.
void qov_job_stop_raise(void);
void qov_job_stop_clear(void);
int qov_job_stopping(void);
// A job's failures: every step that could not be done (a request of the guarded heap that could not
// be met counts itself, as does a growable container that could not grow) adds one, in whichever
// process of the job it failed: the lead and its subtasks share the count.  A job takes the count at
// its start and, when it has risen by its end, saves nothing: what it found may lack the part that
// failed.
void qov_job_fail(void);
int qov_job_failures(void);
// 1 while a job runs whose count of failures this process shares with the lead (a subtask's
// failure then fails the lead's job), 0 otherwise.
int qov_job_shared(void);
// One error text met again and again in a job (by the lead or its subtasks): between
// qov_job_repeats_begin and qov_job_repeats_end, `qov_err_once_per_job` reports a text the first
// time and only counts it later; the end reports each such text once more with the count of its
// later meetings ("... (and 76 more times)").  Outside a job every text is reported.
void qov_job_repeats_begin(void);
void qov_job_repeats_end(void);
void qov_err_once_per_job(const char *text);
int qov_lead_iam(void);                   // 1 in the lead, 0 in a subtask
pid_t qov_lead_pid(void);
int qov_task_count(void);                 // subtasks forked by the latest qov_start_tasks
pid_t qov_task_pid(int k);

#endif
