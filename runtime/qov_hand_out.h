// A counter that forked subtasks share to take work items one at a time: made by the lead before
// it starts the subtasks (an anonymous shared mapping, gone with the last process that maps it, so
// there is no IPC object to remove), read and advanced atomically by each subtask; beside it a
// flag by which the lead asks the subtasks to stop early.
#ifndef QOV_HAND_OUT_H
#define QOV_HAND_OUT_H

struct qov_hand_out;

// A counter at 0, or null when the mapping cannot be made.
qov_hand_out *qov_hand_out_make(void);
// The next item: 0, 1, 2, ... over all the processes that share the counter.
int qov_hand_out_next(qov_hand_out *h);
// The counter's value now (the items taken so far), without taking one.
int qov_hand_out_peek(const qov_hand_out *h);
// Unmaps the lead's view (null is ignored); subtasks drop theirs when they end.
void qov_hand_out_free(qov_hand_out *h);
// The stop flag beside the counter: the lead raises it when the job is asked to stop, and each
// subtask reads it at its checkpoints (between items and between the results it posts).  A null
// counter is stopped only with the whole job (qov_job_stopping).
void qov_hand_out_stop(qov_hand_out *h);
int qov_hand_out_stopped(const qov_hand_out *h);

// The end of a subtask's share: subtask k posts a count through the standing header block
// (mailbox 0), and the lead waits for the ends of n subtasks and returns the sum of their counts; the
// wait keeps the lead served (qov_read_acquire_served) while a wait hook is registered.
void qov_hand_out_end(int k, int count);
int qov_hand_out_wait(int n);

#endif
