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

#endif
