// The program's stops as the lower layers reach them.  The orderly stop, the fatal stop and the
// closing of the message-window link belong to the interface; it registers them at start-up.  Until
// then (and in programs without an interface) the orderly stop exits with status 0, the fatal stop
// writes its message and exits with status 1, and closing the message link sends messages back to
// standard output.
#ifndef QOV_STOPS_H
#define QOV_STOPS_H

struct qov_stop_hooks {
  void (*exit)(void);                // must not return
  void (*abort)(const char *text);   // must not return; text may be null
  void (*close_messages)(void);
};

// Registers the stops (a null entry keeps the default).
void qov_register_stops(const qov_stop_hooks &hooks);

[[noreturn]] void qov_exit(void);
[[noreturn]] void qov_abort(const char *text);
void qov_close_messages(void);

// A stop begun inside a signal handler may have interrupted the allocator or another holder of a
// lock that is not reentrant, so it must not run exit handlers or destructors (they free memory and
// close files).  The handler marks the stop so, with the way out it takes instead: that leaving
// writes out what is buffered, removes what must not outlive the run and ends with `_exit`.
void qov_stop_in_handler(void (*leave)(int status));
int qov_stopping_in_handler(void);
// Ends the run with `status`: through `exit` normally, through the handler's leaving when the stop
// began in a signal handler.  The stops (and the interface's) end through it.
[[noreturn]] void qov_stop_exit(int status);

// Files that a stop removes: the temporary file of a write under way, which would otherwise stay
// behind half written when the process is stopped meanwhile.  qov_stop_mkstemp makes the file as
// mkostemp(pattern, O_CLOEXEC) does and records it, with every signal held in between, so that no
// stop can find it made but unrecorded (a table of 16 names of up to 4095 bytes; a file beyond
// them is made but not recorded).  The writer calls qov_stop_keeps once the file has taken its final
// name or been removed.  Each process removes only the files it made itself; qov_stop_remove_files
// uses system calls only, so a stop may call it from a signal handler.
int qov_stop_mkstemp(char *pattern);
void qov_stop_keeps(const char *path);
void qov_stop_remove_files(void);

#endif
