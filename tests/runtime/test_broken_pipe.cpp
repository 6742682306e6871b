// A broken pipe is the error of the write that met it.  A save or a log written into a FIFO whose
// reader stops early fails with "Broken pipe", reported as that save's or that log's failure, in
// both run modes: a batch run (where SIGPIPE keeps its default action) is not ended by it, and an
// interactive run does not take it for the end of its message link, whose text goes on where it
// went.  The last test runs the real program in batch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"
#include "tests/runtime/fifo_reader.h"

namespace {

// Lines of hexadecimal digits from a fixed random sequence: text that a compressor shrinks to about
// half, so that a save of a megabyte fills a pipe's buffer many times over in every kind of file.
std::string unpackable_text(size_t bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  while (text.size() < bytes) {
    for (int i = 0; i < 79; i++) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      text += digits[state & 15];
    }
    text += '\n';
  }
  return text;
}

// What the stand-in message window received (the logger's callback), and whether it was closed.
std::string &window_text()
{
  static std::string text;
  return text;
}

// Sets up this (child) process as a run of the mode: the signal handlers of batch (1) or of the
// interactive modes (0); an interactive run also gets a message link, a callback that keeps what
// it is sent, whose closing stop says so.
void run_as(int batch)
{
  qov_set_ntask_requested(0);
  qov_set_ncpus_requested(0);
  qov_setup_tasks(batch);
  if (batch) return;
  qov_stop_hooks hooks = {};
  hooks.close_messages = [] {
    qov_logger_callback(nullptr);
    printf("link closed\n");
  };
  qov_register_stops(hooks);
  qov_logger_callback([](const char *text) { window_text() += text; });
}

// Whether SIGPIPE has the disposition of the mode again: the default action in batch, the
// interactive handler otherwise.
bool sigpipe_as_set_up(int batch)
{
  struct sigaction now;
  sigaction(SIGPIPE, nullptr, &now);
  if (batch) return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
  return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction != nullptr;
}

// The child's closing lines: the window's text (interactive runs) and the disposition check.
void report_end(int batch)
{
  if (!batch) printf("window:\n%s", window_text().c_str());
  printf("SIGPIPE as set up: %s\n", sigpipe_as_set_up(batch) ? "yes" : "no");
}

}  // namespace

// Each kind of save written into a FIFO whose reader takes 200 bytes and stops: the stream saves
// (plain, gzip and bzip2, as the PDB, PostScript and dump writers make them) and the descriptor
// save (as the picture writers make it); in an interactive run also a write the file layer knows
// nothing of (a descriptor of the run's own).  The write fails with the pipe's error, the reader
// got the file's start, the message after it reaches the run's sink, and SIGPIPE is as the mode
// set it.
TEST(BrokenPipe, SaveIntoAFifoWhoseReaderStopsFailsThatSaveAndTheRunGoesOn)
{
  enum form { STREAM, DESCRIPTOR, OWN_DESCRIPTOR };
  struct Case {
    const char *label;
    int batch;
    const char *name;
    form how;
    const char *packed;  // the first bytes of a compressed file; null for the text itself
  } cases[] = {
      {"batch, plain stream", 1, "out.pdb", STREAM, nullptr},
      {"batch, gzip stream", 1, "out.pdb.gz", STREAM, "\x1f\x8b"},
      {"batch, bzip2 stream", 1, "out.pdb.bz2", STREAM, "BZh9"},
      {"batch, descriptor", 1, "out.png", DESCRIPTOR, nullptr},
      {"interactive, plain stream", 0, "out.pdb", STREAM, nullptr},
      {"interactive, gzip stream", 0, "out.pdb.gz", STREAM, "\x1f\x8b"},
      {"interactive, descriptor", 0, "out.png", DESCRIPTOR, nullptr},
      {"interactive, own descriptor", 0, "out.txt", OWN_DESCRIPTOR, nullptr},
  };
  const std::string text = unpackable_text(1 << 20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    const std::string fifo = dir / c.name, copy = dir / "copy";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    child_result r = run_in_child([&] {
      run_as(c.batch);
      fifo_reader reader(fifo, 200, copy);
      int failure = 0;
      if (c.how != STREAM) {
        std::string temporary;
        const int fd = c.how == DESCRIPTOR ? qov_save_temporary(fifo, temporary) : open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return 3;
        for (size_t done = 0; done < text.size() && !failure;) {
          const ssize_t n = write(fd, text.data() + done, text.size() - done);
          if (n > 0)
            done += (size_t)n;
          else if (n < 0 && errno != EINTR)
            failure = errno;
        }
        if (c.how == OWN_DESCRIPTOR)
          close(fd);
        else if (qov_save_commit(fd, temporary, fifo) != 0 && !failure)
          failure = errno;
      } else {
        qov_file *f = qov_save_open(fifo.c_str());
        if (!f) return 3;
        for (size_t done = 0; done < text.size(); done += 65536)
          if (qov_fwrite(f, text.data() + done, (int)std::min<size_t>(65536, text.size() - done)) <= 0) break;
        errno = 0;
        if (qov_save_close(f) != 0) failure = errno ? errno : EIO;
      }
      printf("save: %s\n", failure ? strerror(failure) : "done");
      qov_msg("the run goes on\n");
      report_end(c.batch);
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::string("save: Broken pipe\n") + (c.batch ? "" : "window:\n") +
                         "the run goes on\nSIGPIPE as set up: yes\n");
    const std::string head = read_file_text(copy);
    if (c.packed) {
      EXPECT_EQ(head.size(), 200u);
      EXPECT_EQ(head.rfind(c.packed, 0), 0u) << head.substr(0, 4);
    } else {
      EXPECT_EQ(head, text.substr(0, 200));
    }
  }
}

// The session log written into a FIFO whose reader ends after 200 bytes: the next message still
// reaches the run's sink, followed by the log's own failure, and logging is off from then on; the
// message link is never closed for it.
TEST(BrokenPipe, LogIntoAFifoWhoseReaderEndsIsReportedAsTheLogsFailure)
{
  for (int batch : {1, 0}) {
    SCOPED_TRACE(batch ? "batch" : "interactive");
    temp_dir dir;
    const std::string fifo = dir / "session.log", copy = dir / "copy";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    child_result r = run_in_child([&] {
      run_as(batch);
      qov_logger_name(fifo.c_str());
      fifo_reader reader(fifo, 200, copy);
      qov_logger_state(1);
      if (!reader.ended()) return 4;
      qov_msg("after the reader\n");
      qov_msg("next\n");
      printf("logging: %d\n", qov_logger_status());
      report_end(batch);
      return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string sent = "after the reader\n*Error* Failed to write log file " + fifo +
                             " [Broken pipe] - session logging is off.\nnext\n";
    EXPECT_EQ(r.out, batch ? sent + "logging: 0\nSIGPIPE as set up: yes\n"
                           : "logging: 0\nwindow:\n" + sent + "SIGPIPE as set up: yes\n");
    const std::string head = read_file_text(copy);
    EXPECT_EQ(head.size(), 200u);
    EXPECT_EQ(head.rfind(std::string(78, '-') + "\n", 0), 0u) << head;
    EXPECT_NE(head.find(" log starting at "), std::string::npos) << head;
  }
}

namespace {

// Starts bin/qov in `dir` with these arguments, standard input from /dev/null and its output in
// out.txt there.
pid_t start_qov(const temp_dir &dir, const std::vector<std::string> &args)
{
  program_run run;
  run.args = {QOV_TEST_BIN};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_STARTUP", "/dev/null"}};
  run.cwd = dir.path;
  run.stdout_path = dir / "out.txt";
  return start_program(run);
}

// Writes `text` into the FIFO once the run opens it for reading; false when the run ended first.
bool give_through_fifo(const std::string &fifo, const std::string &text, pid_t run)
{
  int fd = -1;
  wait_for([&] {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO while nobody reads
    return fd >= 0 || process_ended(run);
  }, 120);
  if (fd < 0) return false;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool whole = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  close(fd);
  return whole;
}

// The exit status of a run once it has ended, waiting at most two minutes (then it is killed: -1).
int run_status(pid_t pid)
{
  int status = -1;
  if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return exit_code_of(status);
}

}  // namespace

// A batch run whose save or log meets a reader that stopped early reports that failure once, goes
// on to the macro's next line (print_info, memory_status) and ends in order with one error counted.
TEST(BrokenPipe, BatchRunReportsTheFailedSaveOrLogAndGoesOnToItsNextLine)
{
  const std::string complex = std::string(QOV_TEST_ROOT) + "/examples/1AY7_complex.pdb";
  struct Case {
    const char *label;
    std::vector<std::string> args;
    const char *fifo;   // read by a reader that takes 200 bytes and stops
    std::string macro;  // job.mac; given through a FIFO once the reader ended when `held` is set
    bool held;
    std::string failure, later;
  } cases[] = {
      {"save", {"-noexec", "-e", "job.mac"}, "out_fifo.pdb",
       "open_receptor " + complex + "\nsave_receptor out_fifo.pdb\nprint_info\n", false,
       "*Error* Failed to write PDB file: out_fifo.pdb.\n** [Broken pipe]\n", "\nReceptor:        Code: MOL1, File: "},
      {"log", {"-noexec", "-l", "log.fifo", "-e", "job.mac"}, "log.fifo", "memory_status\n", true,
       "*Error* Failed to write log file log.fifo [Broken pipe] - session logging is off.\n",
       "\nCurrent memory allocation:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);
    if (c.held)
      ASSERT_EQ(mkfifo((dir / "job.mac").c_str(), 0600), 0);
    else
      write_file_text(dir / "job.mac", c.macro);
    fifo_reader reader(dir / c.fifo, 200, dir / "copy");
    const pid_t qov = start_qov(dir, c.args);
    ASSERT_GT(qov, 0);
    if (c.held) {
      // The macro comes once the log's reader has gone: every write into the log after it fails.
      EXPECT_TRUE(reader.ended());
      EXPECT_TRUE(give_through_fifo(dir / "job.mac", c.macro, qov));
    }
    const int status = run_status(qov);
    const std::string out = read_file_text(dir / "out.txt");
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(count_of(out, c.failure), 1) << out;
    EXPECT_LT(out.find(c.failure), out.find(c.later)) << out;
    EXPECT_NE(out.find(c.later), std::string::npos) << out;
    EXPECT_EQ(out.find("Pipe to Message Window"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "1 error was reported.\n") << out;
    EXPECT_TRUE(reader.ended());
    EXPECT_EQ(read_file_text(dir / "copy").size(), 200u);
  }
}
