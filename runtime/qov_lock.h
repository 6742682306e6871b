// Shared memory segments and the semaphore mailbox between the lead process and its subtasks.
// Segments are private System V segments (mode 0600) made before a fork and inherited; a block of
// process-shared semaphores in an anonymous shared mapping, also made before the fork, gives four
// one-slot mailboxes (a subtask writes, the lead reads) and sixteen flags.  Neither can outlive the
// run's last process: the segments are marked for removal once attached, and the mapping is no
// System V object at all.
#ifndef QOV_LOCK_H
#define QOV_LOCK_H

// Shared memory segments: a table of at most 12 per process.
enum { QOV_SM_SEGMENTS = 12 };
#define QOV_SM_ALL ((void *)-1)  // qov_sm_free: every recorded segment

struct sm_segment {
  int id;         // System V segment id; -1 when the entry is free
  int size;       // bytes; 0 when free
  void *address;  // where it is attached here; null when free
};

void *qov_sm_get(int size);
void qov_sm_free(void *address);
void qov_sm_exit(void);  // exit handler: detach and remove every recorded segment, silently
int qov_sm_total(void);  // KB in live segments
int qov_sm_max(void);    // KB at the peak
int qov_sm_id(void *address);
void *qov_sm_attach(int id);
int qov_sm_detach(void *address);
void qov_sm_debug(int level);  // the tracing level for "sm:" reports (as qov_vm_debug)

// The semaphores.  Making them, or any failed operation on them (also one before they are made),
// ends the process with status 1.
void qov_alloc_locks(void);
void qov_free_locks(void);  // exit handler: unmaps the block, in its making process only
int qov_locks_made(void);   // 1 once made (and inherited by subtasks), 0 otherwise

// Mailbox k may be written while its `empty` semaphore is 1 and read while its `full` one is 1
// (both 0 while a writer or the reader holds it); a flag counts.
enum { QOV_LOCK_EMPTY, QOV_LOCK_FULL, QOV_LOCK_FLAG };
int qov_lock_value(int which, int k);  // the semaphore's value; -1 for none

void qov_write_acquire(int k);
int qov_write_try_acquire(int k);  // 1 when mailbox k was free and is now held, 0 (at once) when not
void qov_write_release(int k);
void qov_read_acquire(int k);
int qov_read_try_acquire(int k);  // 1 when mailbox k held a post and is now held, 0 (at once) when not
void qov_read_release(int k);
void qov_flag_set(int f);
void qov_flag_wait(int f);

// Interrupts during a wait.  Every blocking wait above is critical: an interrupt that comes while
// the process waits is held and acted on when the wait ends.  The handler asks qov_lock_hold: 1 when
// the process is inside a wait (the interrupt is then recorded, and the handler only notes what it
// asks for), 0 when the handler may act itself.  The wait is left at once (or, for a signal that came
// just as it began, within 50 ms), runs the registered hook, and goes on if the hook returns.
typedef void (*qov_held_fn)(void);
void qov_lock_held_hook(qov_held_fn hook);
int qov_lock_hold(void);  // async-signal-safe

// The lead's wait for a post in mailbox k keeps the process served: with a hook registered (by this
// process: a subtask never serves), the wait is cut into slices of QOV_SERVE_SLICE_MS and the hook
// runs after each slice that ended without a post; the post read is the same.  qov_read_acquire is
// this wait; without a hook it is one plain wait.  A null hook removes the registered one.
enum { QOV_SERVE_SLICE_MS = 40 };
typedef void (*qov_serve_fn)(void);
void qov_serve_hook(qov_serve_fn hook);
void qov_read_acquire_served(int k);
// A long step of the process's own work calls this between its parts: with a hook registered by
// this process, the hook runs when a slice has passed since it last ran (here or in a served wait);
// otherwise, and in a subtask, it does nothing.  It never changes what the step computes.  The
// served wait makes the same check before it waits, so a gathering loop whose posts come less than
// a slice apart is still served once a slice.  Registering a hook counts as a service.
void qov_serve_point(void);
// The same, once half a slice has passed: for a point just before a step that is long and cannot
// be cut (a fork of the whole process).
void qov_serve_point_soon(void);

#endif
