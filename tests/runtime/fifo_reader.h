// Test helper: a reader at the other end of a FIFO (named pipe), as a user's program would be: one
// that takes the first bytes and stops, as `head -c 200` does, or one that copies everything until
// it is ended.  It runs as a process of its own, and what it read is kept in a file.  And what the
// window's rule says of a FIFO that nobody is at.
#ifndef QOV_TESTS_RUNTIME_FIFO_READER_H
#define QOV_TESTS_RUNTIME_FIFO_READER_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/runtime/child_run.h"

// The message that refuses the FIFO `name` when no program is at its other end.
inline std::string fifo_refusal(const std::string &name)
{
  return "*Error* " + name + " is a FIFO (named pipe): the window does not wait for a program at its other end; "
                             "not used.\n";
}

struct fifo_reader {
  pid_t pid = -1;

  // Opens `fifo` for reading (which waits for a writer), copies at most `limit` bytes of it into
  // `copy` (every byte, for a negative limit) and ends.
  fifo_reader(const std::string &fifo, long limit, const std::string &copy)
  {
    fflush(nullptr);
    pid = fork();
    if (pid != 0) return;
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) _exit(126);
    char buffer[4096];
    for (long got = 0; limit < 0 || got < limit;) {
      const size_t want = limit < 0 || limit - got > (long)sizeof buffer ? sizeof buffer : (size_t)(limit - got);
      const ssize_t n = read(in, buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || write(out, buffer, (size_t)n) != n) break;
      got += n;
    }
    _exit(0);
  }
  // Whether the reader has ended within the seconds (collected here, or by a handler of the process
  // that started it).
  bool ended(double seconds = 60)
  {
    return pid <= 0 || wait_for([this] {
             int status;
             const pid_t got = waitpid(pid, &status, WNOHANG);
             if (got == pid || (got < 0 && errno == ECHILD)) pid = -1;
             return pid <= 0;
           }, seconds);
  }
  // Ends the reader (as a user ends a program), the FIFO left without one.
  void stop()
  {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    ended();
  }
  ~fifo_reader() { stop(); }
  fifo_reader(const fifo_reader &) = delete;
  fifo_reader &operator=(const fifo_reader &) = delete;
};

#endif
