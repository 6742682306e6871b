// Opens that must not wait.  Under the rule the window sets (qov_file_no_waits), a FIFO (named pipe)
// is opened only when a program is already at its other end, and otherwise refused at once with the
// file selector's message; files of every kind open as they did.  The session log named for a FIFO
// that nothing reads is refused, and taken once a reader has come.  Without the rule, as in a batch
// run, the program waits for the program at a FIFO's other end: a batch run reads a FIFO whose writer
// comes only once the run waits for it, and writes one whose reader takes the text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "tests/common/pdb_atoms.h"
#include "tests/runtime/child_run.h"
#include "tests/runtime/fifo_reader.h"

namespace {

// An open that waited would hold its child until this bound, which then fails the test.
enum { OPEN_BOUND_S = 120 };

std::string read_stream(qov_file *f)
{
  std::string text;
  for (int c; (c = qov_fgetc(f)) >= 0;) text += (char)c;
  return text;
}

// What a descriptor open for reading without waiting holds now.
std::string drain(int fd)
{
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)n);
  return text;
}

// What arrives on a FIFO opened for reading without waiting, until its writer has come and gone (or
// the seconds run out): a FIFO that no writer has opened yet reports no hang-up.
std::string read_until_writer_left(int fd, double seconds)
{
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, (size_t)n);
    else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return text;
}

const std::string text_sent = "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 20.00           C\nEND\n";

}  // namespace

// Each way a name reaches a FIFO (a stream for reading or writing, a whole-file save as a stream or
// by descriptor, as pictures and learned macros are saved), with and
// without a program at its other end, under the rule: refused at once with the selector's message
// and errno EAGAIN when nobody is there, the text passed whole when someone is.  The other end is held
// by this process (O_RDWR counts as a writer, and with no text written yet the open must still go
// on); a regression that waits is ended by the child's bound and fails.
TEST(FifoOpens, UnderTheRuleAFifoOpensOnlyWithAProgramAtItsOtherEnd)
{
  temp_dir dir;
  enum end_kind { NOBODY, WRITER_WITH_TEXT, WRITER_YET_TO_WRITE, READER };
  enum open_kind { READ, WRITE, SAVE, SAVE_FD };
  struct Case {
    const char *label;
    open_kind how;
    end_kind other_end;
  } cases[] = {
      {"read, nobody writes", READ, NOBODY},
      {"read, a writer has written", READ, WRITER_WITH_TEXT},
      {"read, a writer has not written yet", READ, WRITER_YET_TO_WRITE},
      {"write, nobody reads", WRITE, NOBODY},
      {"write, a reader waits", WRITE, READER},
      {"save, nobody reads", SAVE, NOBODY},
      {"save, a reader waits", SAVE, READER},
      {"save by descriptor, nobody reads", SAVE_FD, NOBODY},
      {"save by descriptor, a reader waits", SAVE_FD, READER},
  };
  int k = 0;
  for (const Case &c : cases) {
    const std::string fifo = dir / ("fifo" + std::to_string(k++) + ".pdb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const child_result r = run_in_child(
        [&] {
          qov_file_no_waits(1);
          int held = -1;
          if (c.other_end == WRITER_WITH_TEXT || c.other_end == WRITER_YET_TO_WRITE) held = open(fifo.c_str(), O_RDWR);
          if (c.other_end == READER) held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
          if (c.other_end != NOBODY && held < 0) return 10;
          const ssize_t size = (ssize_t)text_sent.size();
          const auto send = [&] { return write(held, text_sent.data(), text_sent.size()) == size; };
          if (c.other_end == WRITER_WITH_TEXT && !send()) return 11;
          if (c.how == SAVE_FD) {
            std::string temporary;
            errno = 0;
            const int fd = qov_save_temporary(fifo, temporary);
            const int why = errno;
            fflush(nullptr);
            if (fd < 0) {
              printf("refused: %s\n", strerror(why));
              return 0;
            }
            if (write(fd, text_sent.data(), text_sent.size()) != size) return 14;
            if (qov_save_commit(fd, temporary, fifo) != 0) return 15;
            const std::string passed = drain(held);
            printf("passed %s\n", passed == text_sent ? "whole" : ("as [" + passed + "]").c_str());
            return 0;
          }
          errno = 0;
          qov_file *f = c.how == READ ? qov_fopen(fifo.c_str(), "r")
                        : c.how == WRITE ? qov_fopen(fifo.c_str(), "w")
                                         : qov_save_open(fifo.c_str());
          const int why = errno;
          fflush(nullptr);
          if (!f) {
            printf("refused: %s\n", strerror(why));
            return 0;
          }
          std::string passed;
          if (c.how == READ) {
            if (c.other_end == WRITER_YET_TO_WRITE && !send()) return 12;
            close(held);  // the writer goes: the text stays for the reader, then the stream ends
            passed = read_stream(f);
            qov_fclose(f);
          } else {
            qov_fprintf(f, "%s", text_sent.c_str());
            const int closed = c.how == SAVE ? qov_save_close(f) : qov_fclose(f);
            if (closed != 0) return 13;
            passed = drain(held);
          }
          printf("passed %s\n", passed == text_sent ? "whole" : ("as [" + passed + "]").c_str());
          return 0;
        },
        OPEN_BOUND_S);
    const std::string want = c.other_end == NOBODY
                                 ? fifo_refusal(fifo) + "refused: " + strerror(EAGAIN) + "\n"
                                 : "passed whole\n";
    EXPECT_EQ(r.status, 0) << c.label << "\n" << r.out;
    EXPECT_EQ(r.out, want) << c.label;
  }
}

// Files of every kind open under the rule as they did without it: plain, gzip and bzip2 files (and a
// gzip stream fed through a FIFO) round-trip, a missing file and a folder fail with the system's
// reason and no refusal.
TEST(FifoOpens, UnderTheRuleFilesOpenAsBefore)
{
  temp_dir dir;
  const child_result r = run_in_child(
      [&] {
        qov_file_no_waits(1);
        for (const char *name : {"plain.pdb", "packed.pdb.gz", "packed.pdb.bz2", "saved.pdb.gz"}) {
          const std::string path = dir / name;
          const bool save = std::string(name).rfind("saved", 0) == 0;
          qov_file *w = save ? qov_save_open(path.c_str()) : qov_fopen(path.c_str(), "w");
          if (!w) return 10;
          qov_fprintf(w, "%s", text_sent.c_str());
          if ((save ? qov_save_close(w) : qov_fclose(w)) != 0) return 11;
          qov_file *f = qov_fopen(path.c_str(), "r");
          printf("%s %s\n", name, f && read_stream(f) == text_sent ? "round-trips" : "differs");
          if (f) qov_fclose(f);
        }
        // The gzip file's bytes through a FIFO with a writer: unpacked as the file was.
        const std::string fifo = dir / "fed.pdb.gz", packed = read_file_text(dir / "packed.pdb.gz");
        if (mkfifo(fifo.c_str(), 0600) != 0) return 12;
        const int held = open(fifo.c_str(), O_RDWR);
        if (held < 0 || write(held, packed.data(), packed.size()) != (ssize_t)packed.size()) return 13;
        qov_file *f = qov_fopen(fifo.c_str(), "r");
        close(held);
        printf("fed.pdb.gz %s\n", f && read_stream(f) == text_sent ? "round-trips" : "differs");
        if (f) qov_fclose(f);
        for (const char *name : {"missing.pdb", "."}) {
          errno = 0;
          qov_file *none = qov_fopen((dir / name).c_str(), "r");
          printf("%s: %s\n", name, none ? "opened" : strerror(errno));
        }
        return 0;
      },
      OPEN_BOUND_S);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "plain.pdb round-trips\npacked.pdb.gz round-trips\npacked.pdb.bz2 round-trips\n"
                   "saved.pdb.gz round-trips\nfed.pdb.gz round-trips\nmissing.pdb: " +
                       std::string(strerror(ENOENT)) + "\n.: " + strerror(EISDIR) + "\n");
}

// Logging on with the log named for a FIFO that nothing reads: refused at once under the rule with the
// selector's message and the log's own, logging stays off; once a reader has come, logging on again
// opens it, and the log's start and the messages after it reach the reader.
TEST(FifoOpens, LogNamedForAFifoIsRefusedUntilAReaderComes)
{
  temp_dir dir;
  const std::string fifo = dir / "session.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const child_result r = run_in_child(
      [&] {
        qov_file_no_waits(1);
        qov_logger_name(fifo.c_str());
        qov_logger_state(1);
        printf("first: logging %s\n", qov_logger_status() ? "on" : "off");
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0) return 10;
        qov_logger_state(1);
        printf("second: logging %s\n", qov_logger_status() ? "on" : "off");
        qov_msg("a message for the log\n");
        fflush(nullptr);
        const std::string got = drain(reader);
        printf("reader: %s, %s\n", got.find(" log starting at ") != std::string::npos ? "start" : "no start",
               got.find("a message for the log\n") != std::string::npos ? "message" : "no message");
        return 0;
      },
      OPEN_BOUND_S);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, fifo_refusal(fifo) + "*Error* Failed to open log file " + fifo + " [" + strerror(EAGAIN) +
                       "]\nfirst: logging off\nsecond: logging on\na message for the log\nreader: start, message\n");
}

// A batch run waits for the program at a FIFO's other end, as it always has: it reads a receptor from a
// FIFO whose writer opens it only once the run has opened its end (the writer's open succeeds only
// then), and saves it into a FIFO whose reader takes the text; both records equal those of the same
// run on a plain file.
TEST(FifoOpens, BatchRunWaitsForAFifosWriterAndFeedsItsReader)
{
  temp_dir dir;
  const std::string receptor = std::string(QOV_TEST_ROOT) + "/examples/1AY7_receptor_unbound.pdb";
  const std::string pdb_text = read_file_text(receptor);
  ASSERT_FALSE(pdb_text.empty()) << receptor;
  write_file_text(dir / "plain.pdb", pdb_text);
  write_file_text(dir / "plain.mac", "open_receptor plain.pdb\nsave_receptor plain_out.pdb\n");
  program_run plain;
  plain.args = {QOV_TEST_BIN, "-noexec", "-e", "plain.mac"};
  plain.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}};
  plain.cwd = dir.path;
  plain.stdout_path = dir / "plain.txt";
  ASSERT_EQ(run_program(plain), 0) << read_file_text(dir / "plain.txt");
  const std::string expected = records_without_remarks(read_file_text(dir / "plain_out.pdb"));
  ASSERT_NE(expected.find("ATOM "), std::string::npos);

  ASSERT_EQ(mkfifo((dir / "in.pdb").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "out.pdb").c_str(), 0600), 0);
  write_file_text(dir / "fifo.mac", "open_receptor in.pdb\nsave_receptor out.pdb\n");
  const int reader = open((dir / "out.pdb").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  program_run through_fifos = plain;
  through_fifos.args = {QOV_TEST_BIN, "-noexec", "-e", "fifo.mac"};
  through_fifos.stdout_path = dir / "fifo.txt";
  const pid_t run = start_program(through_fifos);
  ASSERT_GT(run, 0);
  struct ended_at_last {
    pid_t pid;
    ~ended_at_last()
    {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) kill(pid, SIGKILL);
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  } guard{run};
  // A writer's open without waiting succeeds only once the run has the FIFO open for reading.
  int writer = -1;
  const std::string in_fifo = dir / "in.pdb";
  const auto writer_in = [&] { return (writer = open(in_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; };
  ASSERT_TRUE(wait_for(writer_in, OPEN_BOUND_S)) << read_file_text(dir / "fifo.txt");
  ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
  ASSERT_EQ(write(writer, pdb_text.data(), pdb_text.size()), (ssize_t)pdb_text.size());
  close(writer);
  const std::string saved = read_until_writer_left(reader, OPEN_BOUND_S);
  close(reader);
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(run, &status, WNOHANG) == run; }, OPEN_BOUND_S));
  guard.pid = -1;
  EXPECT_EQ(exit_code_of(status), 0) << read_file_text(dir / "fifo.txt");
  EXPECT_EQ(records_without_remarks(saved), expected) << read_file_text(dir / "fifo.txt");
}
