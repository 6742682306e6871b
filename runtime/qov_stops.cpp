// The stop table: the interface's stops once registered, else the headless defaults.  Keeps the
// registered table for the whole run, and the table of temporary files a stop removes.
#include "runtime/qov_stops.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_logger.h"

static qov_stop_hooks stops = {nullptr, nullptr, nullptr};
static void (*volatile handler_leave)(int) = nullptr;

void qov_register_stops(const qov_stop_hooks &hooks) { stops = hooks; }

void qov_stop_in_handler(void (*leave)(int status)) { handler_leave = leave; }

int qov_stopping_in_handler(void) { return handler_leave != nullptr; }

void qov_stop_exit(int status)
{
  void (*leave)(int) = handler_leave;
  if (leave) leave(status);
  exit(status);
}

void qov_exit(void)
{
  if (stops.exit) stops.exit();
  qov_stop_exit(0);
}

void qov_abort(const char *text)
{
  if (stops.abort) stops.abort(text);
  if (text) qov_msg("%s", text);
  qov_stop_exit(1);
}

void qov_close_messages(void)
{
  if (stops.close_messages)
    stops.close_messages();
  else
    qov_logger_callback(nullptr);
}

// ---- Files a stop removes ----

enum { STOP_FILES = 16, STOP_PATH = 4096 };

struct stop_file {
  volatile sig_atomic_t used;  // set (with signals held) once owner and path are whole
  pid_t owner;
  char path[STOP_PATH];
};

static stop_file stop_files[STOP_FILES];

static void record(const char *path)
{
  const size_t n = strlen(path);
  if (n >= STOP_PATH) return;
  for (stop_file &f : stop_files)
    if (!f.used) {
      memcpy(f.path, path, n + 1);
      f.owner = getpid();
      f.used = 1;
      return;
    }
}

int qov_stop_mkstemp(char *pattern)
{
  static int at_exit = 0;  // an exit during a write removes its file too
  if (!at_exit && atexit(qov_stop_remove_files) == 0) at_exit = 1;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const int fd = mkostemp(pattern, O_CLOEXEC);
  const int saved = errno;
  if (fd >= 0) record(pattern);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return fd;
}

void qov_stop_keeps(const char *path)
{
  const pid_t me = getpid();
  for (stop_file &f : stop_files)
    if (f.used && f.owner == me && strcmp(f.path, path) == 0) {
      f.used = 0;
      return;
    }
}

void qov_stop_remove_files(void)
{
  const pid_t me = getpid();
  for (stop_file &f : stop_files)
    if (f.used && f.owner == me) {
      unlink(f.path);
      f.used = 0;
    }
}
