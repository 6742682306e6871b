// Messages and the log file: every text shown to the user passes through here.
#ifndef QOV_LOGGER_H
#define QOV_LOGGER_H

#include <sys/types.h>

typedef void (*qov_logger_fn)(const char *text);

void qov_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void qov_wrn(const char *format, ...) __attribute__((format(printf, 1, 2)));
void qov_err(const char *format, ...) __attribute__((format(printf, 1, 2)));

void qov_logger_msg(const char *text);
void qov_logger_wrn(const char *text);
void qov_logger_err(const char *text);

// Errors reported so far in this process and, once the count is shared, by its lead and the lead's
// subtasks too (each `qov_err` or `qov_logger_err` text counts once; warnings do not count).
int qov_logger_errors(void);
// Shares the error count and the keys of qov_logger_first with the subtasks this process forks from
// now on; the lead calls it before it forks a stage's subtasks.  A process forked otherwise (not a
// subtask) that calls it gets a count of its own, starting from the one it inherited.
void qov_logger_share(void);
// 1 the first time `key` (a file name, say) is given in the run, by this process or by the lead and
// subtasks it shares with, else 0: a report made once however many processes meet its cause.
int qov_logger_first(const char *key);

void qov_msg_brk(void);
void qov_tick(void);

void qov_logger_name(const char *name);
void qov_logger_callback(qov_logger_fn callback);
int qov_logger_status(void);
void qov_logger_state(int on);
const char *qov_logger_file(void);
// 1 when the log file open now is the file of that device and inode (a save must not replace it).
int qov_logger_is_file(dev_t dev, ino_t ino);
// 1 when `path` names the log file open now (a link to it included): a save must not replace it.
int qov_logger_is_session_log(const char *path);
// 1 when `path` names an existing file that a log would not replace: a regular file with something
// in it that does not begin with the start banner of a log of this program (read through the
// decompressor its name asks for), or that cannot be read.  0 for an empty file, an earlier log, a
// device, a pipe, a name that is not there.
int qov_logger_foreign_file(const char *path);
int qov_logger_buffer(int n);
void qov_logger_exit(void);
// The log's end at a stop that leaves without exit handlers: the closing banner written and the
// file flushed; a compressed log is closed too, since only closing finishes its stream.
void qov_logger_leave(void);

// Writes out what the log file and standard output hold buffered; call before every fork so that
// no buffered text is written twice.
void qov_logger_flush(void);
// With `on` set, standard output is flushed after every text that goes there, so that a graphical
// run's output written to a file can be followed as it comes.
void qov_logger_flush_each(int on);
void qov_logger_subtask(void);  // called in a forked subtask: it leaves a compressed log alone

// Diverts every message (kind 0), warning (1) and error (2) text of this process to `fn`, as given
// and unprefixed, instead of the sinks and the log file (a diverted error is not counted); null
// restores them.  A subtask whose lines the lead writes later in their place keeps them this way,
// and the lead replays them through qov_logger_msg, qov_logger_wrn and qov_logger_err.
typedef void (*qov_logger_divert_fn)(int kind, const char *text);
void qov_logger_divert(qov_logger_divert_fn fn);

#endif
