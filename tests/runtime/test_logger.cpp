// Messages, their sinks and the log file with its banners.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/qov_logger.h"
#include "tests/common/message_capture.h"
#include "tests/runtime/child_run.h"

// The rule that frames the banners of the log file. It is one dash shorter than the 79 of the
// break checked in BreakIsSeventyNineDashesBetweenNewlines, so the two are not interchangeable.
static const std::string dashes78(78, '-');

// Installs the capturing callback for one test and removes it afterwards.
struct LoggerCapture : CapturingTest {};

// The limit of 256 characters covers the prefix too: "*Warning* " takes 10 of them and leaves 246
// for the text, "*Error* " takes 8 and leaves 248. An empty text sends nothing at all, not even a
// prefix.
TEST_F(LoggerCapture, FormatsPrefixesAndCutsAt256)
{
  struct Case {
    void (*send)(const char *, ...);
    std::string text;
    std::string expected;
  } cases[] = {
      {qov_msg, "plain\n", "plain\n"},
      {qov_wrn, "careful\n", "*Warning* careful\n"},
      {qov_err, "broken\n", "*Error* broken\n"},
      {qov_msg, std::string(300, 'm'), std::string(256, 'm')},
      {qov_wrn, std::string(256, 'w'), "*Warning* " + std::string(246, 'w')},
      {qov_err, std::string(256, 'e'), "*Error* " + std::string(248, 'e')},
      {qov_msg, "", ""},
      {qov_wrn, "", ""},
      {qov_err, "", ""},
  };
  for (const Case &c : cases) {
    // Otherwise the warning that follows the 256 letters would first send a newline to begin its
    // own line, and the comparison with the expected text would fail.
    if (!captured.empty() && captured.back() != '\n') qov_msg("\n");  // the cut text left its line open
    captured.clear();
    c.send("%s", c.text.c_str());
    EXPECT_EQ(captured, c.expected) << "text of " << c.text.size() << " characters";
  }
}

// A warning or an error begins a line of its own, after progress dots or part of a line (a sequence
// printed a residue at a time); information continues the line it is given.
TEST_F(LoggerCapture, WarningsAndErrorsBeginALineOfTheirOwn)
{
  // The text sent by `before` is part of `expected`, because the capture is cleared ahead of it.
  // Each case ends in a newline, so the next one starts on a fresh line.
  struct Case {
    const char *name;
    void (*before)();
    void (*send)(const char *, ...);
    const char *expected;
  } cases[] = {
      {"dots, error", [] { qov_tick(), qov_tick(); }, qov_err, "..\n*Error* text\n"},
      {"dots, warning", [] { qov_tick(); }, qov_wrn, ".\n*Warning* text\n"},
      {"part of a line, error", [] { qov_msg("%s", "DVSG"); }, qov_err, "DVSG\n*Error* text\n"},
      {"dots, information", [] { qov_tick(); }, qov_msg, ".text\n"},
      {"whole line, error", [] { qov_msg("line\n"); }, qov_err, "line\n*Error* text\n"},
  };
  for (const Case &c : cases) {
    captured.clear();
    c.before();
    c.send("text\n");
    EXPECT_EQ(captured, c.expected) << c.name;
  }
}

// These calls take finished text instead of a format: "%s", "%d" and "%%" must come out as they
// went in, with no arguments read for them. The empty error again sends no prefix.
TEST_F(LoggerCapture, ReadyTextIsSentUnchanged)
{
  qov_logger_msg("file %s of %d%%\n");
  qov_logger_wrn("100%\n");
  qov_logger_err("");
  EXPECT_EQ(captured, "file %s of %d%%\n*Warning* 100%\n");
}

TEST_F(LoggerCapture, BreakIsSeventyNineDashesBetweenNewlines)
{
  qov_msg_brk();
  EXPECT_EQ(captured, "\n" + std::string(79, '-') + "\n");
}

TEST_F(LoggerCapture, BulkMarkersOpenOnceAndCloseOnlyAnOpenBracket)
{
  // Brings the bracket to a known closed state whatever ran before; its own marker is dropped by
  // the clear below. Of the six calls after that, three send something: the first 1, the first 0
  // after it, and the last -1.
  qov_logger_buffer(-1);
  captured.clear();
  qov_logger_buffer(0);  // no bracket open: nothing
  qov_logger_buffer(1);
  qov_logger_buffer(1);  // already open: nothing
  qov_logger_buffer(0);
  qov_logger_buffer(0);
  qov_logger_buffer(-1);  // always sent
  EXPECT_EQ(captured, "BUFFER_ON\nBUFFER_OFF\nBUFFER_OFF\n");
}

TEST_F(LoggerCapture, TickGoesToTheCallback)
{
  qov_tick();
  qov_tick();
  EXPECT_EQ(captured, "..");
}

// Runs in a child without the capturing fixture, so its standard output can be collected. The
// warning still breaks the line left open by the tick, although two markers were requested in
// between.
TEST(Logger, WithoutCallbackTextAndTicksGoToStandardOutput)
{
  child_result r = run_in_child([] {
    qov_msg("one %d\n", 1);
    qov_tick();
    qov_logger_buffer(1);  // markers never reach standard output
    qov_logger_buffer(0);
    qov_wrn("two\n");
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one 1\n.\n*Warning* two\n");
}

// The log file of a child process, written in `dir` under `name`.
static child_result log_session(const std::string &path, bool with_callback)
{
  return run_in_child([&] {
    // The callback throws the text away, so with it the child's standard output must stay empty
    // while the log is written as usual.
    if (with_callback) qov_logger_callback([](const char *) {});
    qov_logger_name(path.c_str());
    qov_msg("before logging\n");
    // The log opens here under the name set above, so the name has to come first. The message sent
    // before this point reaches standard output only.
    qov_logger_state(1);
    qov_msg("first %s\n", "line");
    qov_tick();  // a tick reaches the log too
    qov_logger_buffer(1);
    qov_wrn("warned\n");
    qov_logger_buffer(0);
    // Pauses without closing: "paused" is missing from the expected log body but present on
    // standard output.
    qov_logger_state(0);
    qov_msg("paused\n");
    qov_logger_state(1);  // resumes the same file, no second banner
    qov_err("last\n");
    // Closes the log with the stop banner; the message after it goes to standard output only.
    qov_logger_exit();
    qov_msg("after close\n");
    // Becomes the child's exit status, where 0 means that logging is off after the close.
    return qov_logger_status();
  });
}

// Reads until gzread returns 0 at the end or a negative value on an error, keeping the text read
// so far. A file that cannot be opened gives a marker text, so the caller's comparison fails and
// shows why.
static std::string gunzip(const std::string &path)
{
  std::string text;
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return "<cannot open>";
  char buffer[4096];
  int n;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
  gzclose(gz);
  return text;
}

static std::string bunzip(const std::string &path)
{
  std::string text;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<cannot open>";
  int error = BZ_OK;
  BZFILE *bz = BZ2_bzReadOpen(&error, f, 0, 0, nullptr, 0);
  char buffer[4096];
  while (error == BZ_OK) {
    int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    // The read that reports the end of the stream can still deliver bytes, so they are appended
    // before the loop looks at `error` again.
    if (n > 0) text.append(buffer, (size_t)n);
  }
  BZ2_bzReadClose(&error, bz);
  // BZ2_bzReadClose ends the decompression but leaves the FILE open, so it is closed separately.
  fclose(f);
  return text;
}

// Walks through the log in order: rule, title with time and host, rule, body, blank line, stop
// banner. The title is checked only up to its changing part; its end is found by the next newline.
static void expect_banners_around(const std::string &log, const std::string &body)
{
  const std::string start_head = dashes78 + "\nQov 4.5 log starting at ";
  ASSERT_EQ(log.compare(0, start_head.size(), start_head), 0) << log;
  size_t start_end = log.find('\n', start_head.size());
  ASSERT_NE(start_end, std::string::npos);
  EXPECT_EQ(log.compare(start_end + 1, dashes78.size() + 1, dashes78 + "\n"), 0);
  // Skips the newline of the title line, then the 78 dashes and their newline.
  size_t body_at = start_end + 1 + dashes78.size() + 1;
  // The newline matched here is the blank line before the banner. The body's own last newline
  // comes before it and so stays in the compared body.
  size_t stop_at = log.find("\n" + dashes78 + "\nQov 4.5 log stopping at ", body_at);
  ASSERT_NE(stop_at, std::string::npos) << log;
  EXPECT_EQ(log.substr(body_at, stop_at - body_at), body);
  // The stop banner's last rule has no newline after it.
  EXPECT_EQ(log.substr(log.size() - dashes78.size() - 1), "\n" + dashes78);
  // A second start banner, as a resume after a pause could write, would pass the checks above if
  // it lay outside the body; the counts rule it out.
  EXPECT_EQ(count_of(log, "log starting at"), 1);
  EXPECT_EQ(count_of(log, "log stopping at"), 1);
}

TEST(LoggerFile, WritesBannersAndEveryMessageWhileLoggingIsOn)
{
  temp_dir dir;
  // Holds only what was sent while logging was on: "before logging", "paused" and "after close"
  // are absent. The buffer markers around the warning leave no trace either.
  const std::string body = "first line\n.\n*Warning* warned\n*Error* last\n";
  struct Case {
    const char *name;
    std::string (*read)(const std::string &);
  } cases[] = {
      {"run.log", read_file_text},
      {"run.log.gz", gunzip},
      {"run.log.bz2", bunzip},
      {"run.log.bz", bunzip},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    child_result r = log_session(dir / c.name, false);
    EXPECT_EQ(r.status, 0) << "logging is off after the close";
    EXPECT_EQ(r.out, "before logging\nfirst line\n.\n*Warning* warned\npaused\n*Error* last\nafter close\n");
    expect_banners_around(c.read(dir / c.name), body);
  }
}

// A fork copies the state of the compressor, and two processes writing from such copies into one
// file would spoil the stream. Hence the subtask's lines may appear in a plain log but not in a
// compressed one.
TEST(LoggerFile, ForkedSubtaskLeavesACompressedLogWhole)
{
  temp_dir dir;
  for (const char *name : {"sub.log.gz", "sub.log"}) {
    SCOPED_TRACE(name);
    std::string path = dir / name;
    child_result r = run_in_child([&] {
      qov_logger_name(path.c_str());
      qov_logger_state(1);
      qov_msg("lead before\n");
      // Text still waiting in a buffer at the fork would exist in both processes and could be
      // written twice.
      qov_logger_flush();
      pid_t pid = fork();
      if (pid == 0) {  // a subtask that reports and then ends through the exit handlers
        // Must come before the subtask's first message, since it tells the logger that this
        // process is not the lead.
        qov_logger_subtask();
        qov_msg("subtask\n");
        qov_tick();
        // Closing in the subtask must not end the lead's log: "lead after" is still expected in
        // it, and the stop rule at its very end.
        qov_logger_exit();
        // Leaves without returning into the lead's code below and without running exit handlers
        // inherited from the test process.
        _exit(0);
      }
      int status;
      // Fixes the order of the lines: the subtask has finished before the lead writes again.
      waitpid(pid, &status, 0);
      qov_msg("lead after\n");
      qov_logger_exit();
      return 0;
    });
    EXPECT_EQ(r.status, 0);
    std::string log = std::string(name).find(".gz") != std::string::npos ? gunzip(path) : read_file_text(path);
    EXPECT_NE(log.find("lead before\n"), std::string::npos) << log;
    EXPECT_NE(log.find("lead after\n"), std::string::npos) << log;
    // A plain log takes the subtask's lines and ticks where they come; a compressed one only the lead's.
    const bool plain = std::string(name).find(".gz") == std::string::npos;
    EXPECT_EQ(log.find("lead before\nsubtask\n.") != std::string::npos, plain) << log;
    EXPECT_EQ(log.find("subtask") == std::string::npos, !plain) << log;
    EXPECT_EQ(log.substr(log.size() - dashes78.size()), dashes78);
  }
  // Finding the expected text does not prove the stream complete; gzip -t also checks its end and
  // checksum.
  std::string command = "gzip -t " + (dir / "sub.log.gz");
  EXPECT_EQ(system(command.c_str()), 0);
}

TEST(LoggerFile, CallbackTakesTheTextAndTheLogStillGetsIt)
{
  temp_dir dir;
  child_result r = log_session(dir / "cb.log", true);
  EXPECT_EQ(r.out, "");
  expect_banners_around(read_file_text(dir / "cb.log"), "first line\n.\n*Warning* warned\n*Error* last\n");
}

// Logging is switched on twice but the error appears once, and messages keep reaching standard
// output. The missing directory must not be created for the log.
TEST(LoggerFile, UnwritableLogIsReportedOnceAndNothingIsWritten)
{
  temp_dir dir;
  const std::string name = dir / "nodir/x.log";
  child_result r = run_in_child([&] {
    qov_logger_name(name.c_str());
    qov_logger_state(1);
    qov_msg("goes on\n");
    qov_logger_state(0);
    qov_logger_state(1);
    qov_msg("still\n");
    qov_logger_exit();
    return 0;
  });
  EXPECT_EQ(r.out, "*Error* Failed to open log file " + name +
                       " [No such file or directory]\ngoes on\nstill\n");
  EXPECT_NE(access((dir / "nodir").c_str(), F_OK), 0);
}

// The start of a log of an older release, which a new log replaces.
static const std::string earlier_log =
    dashes78 + "\nQov 4.4 log starting at Mon Jan  1 00:00:00 2024 on host old.\n" + dashes78 + "\nold line\n";

// Both halves use the same link to the same target. Under the default name the open fails and the
// target keeps its text; when the name is set explicitly, the link is followed and the target
// replaced.
TEST(LoggerFile, DefaultNameDoesNotFollowASymlinkButAGivenNameDoes)
{
  temp_dir dir;
  write_file_text(dir / "target", earlier_log);
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "qov.log").c_str()), 0);
  child_result r = run_in_child([&] {
    // The default name is relative, so the child must stand in the directory that holds the link.
    if (chdir(dir.path.c_str()) != 0) return 2;
    qov_logger_state(1);
    return 0;
  });
  EXPECT_NE(r.out.find("*Error* Failed to open log file qov.log ["), std::string::npos) << r.out;
  EXPECT_EQ(read_file_text(dir / "target"), earlier_log);

  r = run_in_child([&] {
    qov_logger_name((dir / "qov.log").c_str());
    qov_logger_state(1);
    qov_logger_exit();
    return 0;
  });
  EXPECT_EQ(r.out, "");
  const std::string log = read_file_text(dir / "target");
  EXPECT_EQ(log.compare(0, dashes78.size(), dashes78), 0);
  // The earlier log starts with the same dashes, so only the missing old line shows that the
  // content was replaced.
  EXPECT_EQ(log.find("old line"), std::string::npos) << log;
}

// A log replaces an empty file or an earlier log of this program (plain or compressed, of any
// release), and keeps any other file as it was: logging is off and the error says why.  The same
// checks are open to other modules, by name, together with the check for the log open now.
TEST(LoggerFile, ALogReplacesOnlyAnEmptyFileOrAnEarlierLog)
{
  temp_dir dir;
  const std::string pdb = "HEADER    TEST\nATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\n";
  auto packed = [&dir](const std::string &name, const std::string &text) {
    gzFile gz = gzopen((dir / name).c_str(), "wb");
    gzwrite(gz, text.data(), (unsigned)text.size());
    gzclose(gz);
  };
  write_file_text(dir / "empty.log", "");
  write_file_text(dir / "old.log", earlier_log);
  packed("old.log.gz", earlier_log);
  write_file_text(dir / "rec.pdb", pdb);
  packed("rec.pdb.gz", pdb);
  // These two files come close to a log: one has the rule but a different title, the other has the
  // rule and nothing after it. Neither may be overwritten.
  write_file_text(dir / "banner.txt", dashes78 + "\nsomething else starting at noon\n");
  write_file_text(dir / "dashes.log", dashes78);
  struct Case {
    const char *name;
    bool replaced;
  } cases[] = {
      {"empty.log", true},  {"old.log", true},  {"old.log.gz", true},     {"new.log", true},
      {"rec.pdb", false},   {"rec.pdb.gz", false}, {"banner.txt", false}, {"dashes.log", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir / c.name;
    const std::string before = read_file_text(name);
    // Asked before the session starts, because a new log would change the file being judged. A
    // file that does not exist yet, as new.log, counts as replaceable.
    EXPECT_EQ(qov_logger_foreign_file(name.c_str()), c.replaced ? 0 : 1);
    child_result r = run_in_child([&] {
      qov_logger_name(name.c_str());
      qov_logger_state(1);
      qov_msg("logged\n");
      // Taken before the close, which would turn the status to 0 in every case.
      const int on = qov_logger_status();
      qov_logger_exit();
      return on;
    });
    EXPECT_EQ(r.status, c.replaced ? 1 : 0) << r.out;
    if (c.replaced) {
      EXPECT_EQ(r.out, "logged\n");
      const std::string log = std::string(c.name).find(".gz") != std::string::npos ? gunzip(name) : read_file_text(name);
      EXPECT_EQ(log.rfind(dashes78 + "\nQov 4.5 log starting at ", 0), 0u) << log;
      EXPECT_EQ(count_of(log, "logged\n"), 1) << log;
      EXPECT_EQ(log.find("old line"), std::string::npos) << log;
    } else {
      EXPECT_EQ(r.out, "*Error* Log file " + name +
                           " is kept: it is neither empty nor a log of this program - session logging is off.\nlogged\n");
      // Compares the raw bytes, so a compressed file must also be left exactly as it was.
      EXPECT_EQ(read_file_text(name), before);
    }
  }
  // A device, a missing file and an empty name are not foreign files, and neither is the directory
  // tested next.
  for (const char *other : {"/dev/null", "/no/such/file", ""}) EXPECT_EQ(qov_logger_foreign_file(other), 0) << other;
  EXPECT_EQ(qov_logger_foreign_file(dir.path.c_str()), 0);

  // The log open now, by its name or a link to it; no other file.
  ASSERT_EQ(symlink((dir / "old.log").c_str(), (dir / "link.log").c_str()), 0);
  // The loop above left a log of this program in old.log, so it can be opened again. The answer
  // must be no before the opening, yes while it is open, by either name, and no after the close.
  child_result r = run_in_child([&] {
    const bool before = qov_logger_is_session_log((dir / "old.log").c_str());
    qov_logger_name((dir / "old.log").c_str());
    qov_logger_state(1);
    const bool open = qov_logger_is_session_log((dir / "old.log").c_str()) &&
                      qov_logger_is_session_log((dir / "link.log").c_str()) &&
                      !qov_logger_is_session_log((dir / "rec.pdb").c_str());
    qov_logger_exit();
    return !before && open && !qov_logger_is_session_log((dir / "old.log").c_str()) ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

// Looks through the process's own descriptors in /proc for the one that leads to the log, then
// checks its close-on-exec flag. Descriptors 0 to 2 are the standard streams and are skipped.
TEST(LoggerFile, LogIsClosedOnExec)
{
  temp_dir dir;
  const std::string name = dir / "exec.log";
  child_result r = run_in_child([&] {
    qov_logger_name(name.c_str());
    qov_logger_state(1);
    char real[PATH_MAX];
    for (int fd = 3; fd < 256; fd++) {
      std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink does not terminate the string, so one byte of the buffer is kept for the zero
      // added below. A number that is not an open descriptor gives an error and is passed over.
      ssize_t n = readlink(link.c_str(), real, sizeof real - 1);
      if (n <= 0) continue;
      real[n] = '\0';
      if (name == real) return (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 0 : 3;
    }
    return 4;
  });
  EXPECT_EQ(r.status, 0) << "3: inherited by child programs, 4: not found";
}

// The refused name is 300 characters long, and the default must still be in force afterwards. Only
// the beginning of the error is compared, so what follows the colon is left open.
TEST(LoggerFile, OverlongNameIsRefusedAndTheOldNameKept)
{
  child_result r = run_in_child([] {
    qov_logger_name(std::string(300, 'a').c_str());
    std::string kept = qov_logger_file();
    return kept == "qov.log" ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("*Error* Log file name longer than 256 characters ignored: ", 0), 0u);
}
