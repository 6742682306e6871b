// The message window link: the lead's side over a real local connection, and the monitor's reading
// of the stream (lines, control lines, held text, save and clear) without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gui/qov_gui.h"
#include "gui/qov_messages.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_socket.h"
#include "tests/runtime/child_run.h"

// A connected pair on the loopback address: the lead's end and the monitor's end.
static bool link_pair(int *lead, int *monitor)
{
  int sock = qov_socket_create("localhost");
  if (sock < 0 || listen(sock, 1) != 0) return false;
  *monitor = qov_socket_connect("localhost", qov_socket_port(sock));
  *lead = qov_socket_accept(sock);
  close(sock);
  return *lead >= 0 && *monitor >= 0;
}

// One line from a socket, its end included.
static std::string read_line(int fd)
{
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    if (recv(fd, &c, 1, 0) != 1) break;
    line += c;
  }
  return line;
}

TEST(MessageLead, LogAndControlLinesGoOverTheLinkThenBackToStdout)
{
  struct Case {
    void (*stop)(void);
    const char *last_line;
  } cases[] = {{gui_kill_messages, "DIE_NOW\n"}, {gui_abort_messages, "DIE_SOON\n"}};
  for (const Case &c : cases) {
    child_result r = run_in_child([&c] {
      gui_register_hooks();
      int lead, monitor;
      if (!link_pair(&lead, &monitor)) return 9;
      gui_messages_attach(lead);
      int on = gui_redirect_messages();
      qov_msg("half a ");
      qov_wrn("line\n");
      qov_logger_buffer(1);
      qov_msg("held\n");
      qov_logger_buffer(0);
      gui_raise_messages();
      c.stop();
      qov_msg("after the link\n");
      printf("%d %d [%s]\n", on, gui_redirect_messages(), read_all_fd(monitor).c_str());
      return 0;
    });
    // The warning begins a line of its own in the window too.
    EXPECT_EQ(r.out, std::string("after the link\n1 0 [half a \n*Warning* line\nBUFFER_ON\nheld\nBUFFER_OFF\n"
                                 "RAISE_NOW\n") + c.last_line + "]\n");
  }
}

// The monitor dies: the lead notices before its next text is sent, says so once on standard output,
// and every text from then on goes there in order, none lost in the closed link; the logger's
// brackets for held text (meant for the monitor) are not among them.  A second link that breaks
// later says nothing more and loses nothing either.
TEST(MessageLead, DeadMonitorLosesNoTextAndIsReportedOnce)
{
  const int N = 20;
  child_result r = run_in_child([] {
    gui_register_hooks();
    for (int round = 0; round < 2; round++) {
      int lead, monitor;
      if (!link_pair(&lead, &monitor)) return 9;
      gui_messages_attach(lead);
      qov_msg("sent %d\n", round);
      if (read_line(monitor) != "sent " + std::to_string(round) + "\n") return 7;
      close(monitor);
      for (int i = 0; i < N; i++) {
        if (i == N / 2) qov_logger_buffer(1);
        qov_msg("line %d.%d\n", round, i);
      }
      qov_logger_buffer(0);
      if (gui_redirect_messages()) return 8;
    }
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  std::string expected = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < N; i++) expected += "line " + std::to_string(round) + "." + std::to_string(i) + "\n";
  EXPECT_EQ(r.out, expected);
}

// Once the session log is open, each new link names it to its monitor (device and inode) in a line
// of its own, between the lead's lines, never inside a partial one; a link made while no log is
// open hears nothing of it.
TEST(MessageLead, EachLinkIsToldTheSessionLogBetweenLines)
{
  char folder[] = "/tmp/qov_msg_lead_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string log = std::string(folder) + "/session.log";
  child_result r = run_in_child([&log] {
    gui_register_hooks();
    qov_logger_name(log.c_str());
    int lead, monitor;
    if (!link_pair(&lead, &monitor)) return 9;
    gui_messages_attach(lead);
    qov_msg("no log yet\n");
    qov_msg("half ");
    qov_logger_state(1);
    qov_msg("line\n");
    qov_msg("next\n");
    int lead2, monitor2;
    if (!link_pair(&lead2, &monitor2)) return 9;
    gui_messages_attach(lead2);
    qov_msg("again\n");
    std::string first;
    for (int i = 0; i < 4; i++) first += read_line(monitor);
    std::string second = read_line(monitor2);
    second += read_line(monitor2);
    printf("%s|%s", first.c_str(), second.c_str());
    gui_kill_messages();
    close(lead);
    return 0;
  });
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  const std::string named = "SESSION_LOG " + std::to_string((unsigned long long)st.st_dev) + " " +
                            std::to_string((unsigned long long)st.st_ino) + "\n";
  EXPECT_EQ(r.out, "no log yet\nhalf line\n" + named + "next\n|" + named + "again\n");
  unlink(log.c_str());
  rmdir(folder);
}

TEST(MessageLead, FirstWaitIsTheTimeoutWithinItsRange)
{
  struct Case {
    const char *value;
    int ms;
  } cases[] = {{nullptr, 1000}, {"0", 1000}, {"20000", 1000}, {"-3", 1000}, {"1", 1},
               {"250", 250},    {"10000", 10000}, {"10001", 1000}};
  for (const Case &c : cases) {
    if (c.value)
      setenv("QOV_MESSAGE_TIMEOUT", c.value, 1);
    else
      unsetenv("QOV_MESSAGE_TIMEOUT");
    EXPECT_EQ(gui_message_delay(), c.ms) << (c.value ? c.value : "unset");
  }
  unsetenv("QOV_MESSAGE_TIMEOUT");
}

// ---- The monitor's reading ------------------------------------------------------------------

// Runs the monitor's stream rules in a fresh child (their state lasts for the process).
static std::string monitor_run(const std::function<void()> &steps)
{
  child_result r = run_in_child([&steps] {
    steps();
    return 0;
  });
  return r.out;
}

static void feed(const std::string &bytes) { gui_monitor_feed(bytes.data(), (int)bytes.size()); }
static void show_text(void) { printf("%s", gui_monitor_text()); }

TEST(MessageMonitor, LongTextArrivesInLinesOf120)
{
  std::string x(300, 'x');
  std::string out = monitor_run([&x] {
    feed(x.substr(0, 100));
    feed(x.substr(100));
    printf("[%s]", gui_monitor_text());
    gui_monitor_end();
    printf("[%s][%d]", gui_monitor_text(), gui_monitor_pending_die());
  });
  std::string lines = x.substr(0, 120) + "\n" + x.substr(0, 120) + "\n";
  // The stream ended without the lead's stop line: the text says so last.
  EXPECT_EQ(out, "[" + lines + "][" + lines + x.substr(0, 60) + "\n" + GUI_MONITOR_SILENT_END + "][3]");
}

// The lead's stop line before the end of the stream: the text ends with the lead's own last line.
TEST(MessageMonitor, StreamEndAfterAStopAddsNothing)
{
  for (const char *stop : {"DIE_NOW\n", "DIE_SOON\n"}) {
    EXPECT_EQ(monitor_run([stop] {
                feed(std::string("last words\n") + stop);
                gui_monitor_end();
                printf("%s|%d", gui_monitor_text(), gui_monitor_pending_die());
              }),
              std::string("last words\n|") + (stop[4] == 'N' ? "1" : "2"))
        << stop;
  }
}

TEST(MessageMonitor, ControlLines)
{
  struct Case {
    const char *stream;
    const char *shown;  // text and pending_die after the stream, before its end
  } cases[] = {
      {"one\nBUFFER_ON\ntwo\nthree\nfour\n", "one\n|0"},
      {"one\nBUFFER_ON\ntwo\nthree\nfour\nBUFFER_OFF\nfive\n", "one\ntwo\nthree\nfour\nfive\n|0"},
      {"one\nBUFFER_OFF\n", "one\n|0"},
      {"BUFFER_ON\na\nBUFFER_OFF\nBUFFER_ON\nb\nBUFFER_OFF\n", "a\nb\n|0"},
      {"a\nDIE_NOW and more\nb\n", "a\nb\n|1"},
      {"DIE_SOON\n", "|2"},
      {"RAISE_NOW\n", "|0"},
      {"partial DIE_NOW\n", "partial DIE_NOW\n|0"},  // glued after text: not a control line
  };
  for (const Case &c : cases) {
    std::string out = monitor_run([&c] {
      feed(c.stream);
      printf("%s|%d", gui_monitor_text(), gui_monitor_pending_die());
    });
    EXPECT_EQ(out, c.shown) << c.stream;
  }
}

// Held text past its first 4000 bytes grows and comes out whole, twice over the same storage.
TEST(MessageMonitor, HeldTextGrowsAndIsReused)
{
  std::string lines;
  for (int i = 0; i < 300; i++) lines += std::string(90, (char)('a' + i % 26)) + "\n";
  std::string out = monitor_run([&lines] {
    for (int round = 0; round < 2; round++) {
      feed("BUFFER_ON\n" + lines);
      printf("%zu,", std::string(gui_monitor_text()).size());
      feed("BUFFER_OFF\n");
    }
    show_text();
  });
  EXPECT_EQ(out, "0," + std::to_string(lines.size()) + "," + lines + lines);
}

TEST(MessageMonitor, ClearKeepsTheLastLineEnd)
{
  EXPECT_EQ(monitor_run([] {
              feed("a\nb\n");
              gui_monitor_clear();
              printf("[%s]", gui_monitor_text());
              gui_monitor_clear();
              printf("[%s]", gui_monitor_text());
            }),
            "[\n][\n]");
  EXPECT_EQ(monitor_run([] {
              gui_monitor_clear();
              printf("[%s]", gui_monitor_text());
            }),
            "[]");
}

TEST(MessageMonitor, SaveWritesTheTextOrSaysWhyNot)
{
  char folder[] = "/tmp/qov_msg_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string good = std::string(folder) + "/saved.log";
  const std::string bad = std::string(folder) + "/missing/saved.log";
  struct Case {
    int clear_save;
    bool good_place;
    std::string shown;
  } cases[] = {
      {0, true, "one\ntwo\n"},
      {1, true, ""},
      {0, false, "one\ntwo\n\nSave to " + bad + " failed! Messages not saved!\n** [No such file or directory]\n"},
      {1, false, "one\ntwo\n\nSave to " + bad + " failed! Messages not saved!\n** [No such file or directory]\n"},
  };
  for (const Case &c : cases) {
    unlink(good.c_str());
    std::string out = monitor_run([&] {
      feed("one\ntwo\n");
      gui_monitor_set_clear_save(c.clear_save);
      gui_monitor_save("");  // no name: nothing happens
      gui_monitor_save((c.good_place ? good : bad).c_str());
      show_text();
    });
    EXPECT_EQ(out, c.shown) << c.clear_save << c.good_place;
    if (c.good_place) {
      EXPECT_EQ(read_file_text(good), "one\ntwo\n");
    }
  }
  unlink(good.c_str());
  rmdir(folder);
}

// A Save that fails part-way (the file may grow no further than 1 KB) leaves the older file byte for
// byte as it was and no temporary file beside it, and says why.
TEST(MessageMonitor, SaveThatFailsPartWayLeavesTheOlderFileWhole)
{
  char folder[] = "/tmp/qov_msg_part_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string target = std::string(folder) + "/saved.log", older = "older messages\n";
  write_file_text(target, older);
  std::string text;
  for (int i = 0; i < 100; i++) text += "message line " + std::to_string(i) + " of a long run\n";
  std::string out = monitor_run([&] {
    feed(text);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {1024, 1024};
    setrlimit(RLIMIT_FSIZE, &small);
    gui_monitor_save(target.c_str());
    show_text();
  });
  EXPECT_EQ(out, text + "\nSave to " + target + " failed! Messages not saved!\n** [" + strerror(EFBIG) + "]\n");
  EXPECT_EQ(read_file_text(target), older);
  std::filesystem::directory_iterator left(folder);
  EXPECT_EQ(std::distance(left, std::filesystem::directory_iterator()), 1) << "a temporary file was left";
  std::filesystem::remove_all(folder);
}

// The lead names its session log file (device and inode) to the monitor: a Save onto it, by its name
// or through a symbolic link, is refused with the reason and the log keeps every byte; any other
// file is saved as before.  The control line itself is not shown.
TEST(MessageMonitor, SaveRefusesTheSessionLogNamedByTheLead)
{
  char folder[] = "/tmp/qov_msg_log_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string log = std::string(folder) + "/session.log", link = std::string(folder) + "/link.log";
  const std::string other = std::string(folder) + "/other.log";
  const std::string banner = "------\nqov log starting\n------\nline 1\n";
  write_file_text(log, banner);
  ASSERT_EQ(symlink(log.c_str(), link.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  const std::string named =
      "SESSION_LOG " + std::to_string((unsigned long long)st.st_dev) + " " + std::to_string((unsigned long long)st.st_ino) + "\n";
  for (const std::string &target : {log, link}) {
    std::string out = monitor_run([&] {
      feed("one\n");
      feed(named.c_str());
      feed("two\n");
      gui_monitor_set_clear_save(1);
      gui_monitor_save(target.c_str());
      gui_monitor_save(other.c_str());  // cleared after this one
      show_text();
    });
    EXPECT_EQ(out, "") << target;
    EXPECT_EQ(read_file_text(log), banner) << target;
    EXPECT_EQ(read_file_text(other), "one\ntwo\n\nSave to " + target +
                                         " failed! Messages not saved!\n** [it is the session log file]\n")
        << target;
    std::filesystem::directory_iterator left(folder);
    EXPECT_EQ(std::distance(left, std::filesystem::directory_iterator()), 3) << "a temporary file was left";
  }
  std::filesystem::remove_all(folder);
}
