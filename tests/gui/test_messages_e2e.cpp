// Whole graphical runs with the message window on (bin/qov -gui on a private X server): the link's
// guard (only the monitor the lead started gets the log, the token never in an argument list, the
// listener gone once the monitor is in, the monitor being the lead's own binary), and every ending
// (Escape, a fatal signal, a monitor that dies).  The test is the subreaper of the run, so the
// monitor's own exit status is seen too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/qov_socket.h"
#include "tests/gui/message_link.h"
#include "tests/gui/private_display.h"

namespace {

std::string proc_text(pid_t pid, const char *what)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first child of `parent`, waiting up to about 10 s.
pid_t child_of(pid_t parent)
{
  for (int i = 0; i < 1000; i++) {
    DIR *d = opendir("/proc");
    struct dirent *e;
    pid_t found = -1;
    while (d && (e = readdir(d)) != nullptr) {
      pid_t pid = (pid_t)atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = proc_text(pid, "stat");
      size_t close_paren = stat.rfind(')');
      if (close_paren == std::string::npos) continue;
      int ppid = 0;
      char state;
      if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) found = pid;
    }
    if (d) closedir(d);
    if (found > 0) return found;
    usleep(10000);
  }
  return -1;
}

// The value of one variable in a process's starting environment.
std::string environment_value(pid_t pid, const std::string &name)
{
  std::string env = proc_text(pid, "environ");
  std::string key = name + "=";
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, key.size(), key) == 0) return env.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return "";
}

// The exit status once the process has ended within `seconds`, else -1.  A monitor that ends while
// its lead still runs is collected by the lead, not by us: then REAPED_BY_LEAD.
enum { REAPED_BY_LEAD = -2 };
int wait_status(pid_t pid, double seconds)
{
  for (int i = 0; i <= (int)(seconds * 20); i++) {
    int s;
    pid_t got = waitpid(pid, &s, WNOHANG);
    if (got == pid) return exit_code_of(s);
    if (got < 0 && errno == ECHILD) return REAPED_BY_LEAD;
    usleep(50000);
  }
  return -1;
}

class MessageRun : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!display_.ok() || !program_on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char name[] = "/tmp/qov_msgrun_XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    folder_ = name;
    // A program called "qov" first on PATH must not be the one that runs as the monitor.
    std::filesystem::create_directory(folder_ + "/fake");
    std::ofstream(folder_ + "/fake/qov") << "#!/bin/sh\nexit 3\n";
    chmod((folder_ + "/fake/qov").c_str(), 0755);
  }
  void TearDown() override
  {
    for (pid_t pid : {lead_, monitor_})
      if (pid > 0 && wait_status(pid, 0) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Starts bin/qov -gui in the folder, its standard output into out.txt.
  void start(const std::vector<std::string> &args)
  {
    fflush(nullptr);
    lead_ = fork();
    if (lead_ == 0) {
      if (chdir(folder_.c_str()) != 0 || !freopen("out.txt", "w", stdout)) _exit(126);
      dup2(1, 2);
      setenv("DISPLAY", display_.name().c_str(), 1);
      setenv("PATH", (folder_ + "/fake:" + getenv("PATH")).c_str(), 1);
      unsetenv("QOV_MESSAGES");
      std::vector<char *> argv = {(char *)"qov", (char *)"-gui"};
      for (const std::string &a : args) argv.push_back((char *)a.c_str());
      argv.push_back(nullptr);
      execv(QOV_TEST_BIN, argv.data());
      _exit(127);
    }
    // The monitor once it runs its own program (before its exec it is a copy of the lead).
    monitor_ = child_of(lead_);
    for (int i = 0; i < 1000 && monitor_ > 0; i++) {
      if (proc_text(monitor_, "cmdline").find("-message_monitor") != std::string::npos) return;
      usleep(10000);
    }
    monitor_ = -1;
  }
  std::string out() const { return read_file_text(folder_ + "/out.txt"); }
  int monitor_port() const
  {
    std::string cmdline = proc_text(monitor_, "cmdline");
    size_t last = cmdline.rfind('\0', cmdline.size() - 2);
    return atoi(cmdline.c_str() + last + 1);
  }
  // The main window is up: the link has been made (or given up), and so is the message window,
  // which the monitor (a process of lower priority) may map well after the main one, on top of it.
  // Then the lead is awaited idle in its event loop, so that a signal sent then does not find it
  // inside the allocator or the GL driver.
  std::string main_window() const
  {
    std::string id = display_.window("Qov 4.5");
    if (!id.empty()) display_.window("Qov Messages");
    lead_idle();
    return id;
  }
  // Waits (at most 20 s) until the process's main thread has waited in poll or select, the event loop's
  // wait, at each of five looks 100 ms apart (a short wait for the X server looks alike but ends
  // sooner).  Where the kernel does not tell, a second and a half instead.
  void lead_idle() const { idle(lead_); }
  void idle(pid_t pid) const
  {
#if !defined(__x86_64__)
    usleep(1500000);  // the system-call numbers below are the x86-64 ones
    return;
#endif
    int seen = 0;
    for (int i = 0; i < 200 && seen < 5; i++) {
      const std::string call = proc_text(pid, "syscall");
      if (call.empty()) {
        usleep(1500000);
        return;
      }
      const int number = atoi(call.c_str());
      seen = (number == 7 || number == 23 || number == 270 || number == 271) ? seen + 1 : 0;
      usleep(100000);
    }
  }
  // Waits until a process that is not our child has gone (or is a zombie).
  static bool gone(pid_t pid, double seconds)
  {
    for (int i = 0; i <= (int)(seconds * 20); i++) {
      std::string stat = proc_text(pid, "stat");
      size_t close_paren = stat.rfind(')');
      if (close_paren == std::string::npos || stat.compare(close_paren + 1, 3, " Z ") == 0) return true;
      usleep(50000);
    }
    return false;
  }

  // Saves the message window's text into `file` through its Save button and selector; false when
  // the selector did not appear.
  bool save_messages(const std::string &messages, const std::string &file)
  {
    display_.click(messages, 50, 503);  // Save
    const std::string selector = display_.window("Save Messages");
    if (selector.empty()) return false;
    display_.click(selector, 175, 422);  // File
    display_.xdotool({"key", "ctrl+a", "ctrl+k"});
    display_.xdotool({"type", "--delay", "20", file});
    display_.xdotool({"key", "Return"});
    return true;
  }

  PrivateDisplay display_;
  std::string folder_;
  pid_t lead_ = -1, monitor_ = -1;
};

bool listening_on(int port, std::string *where)
{
  child_result r = run_in_child([] {
    execlp("ss", "ss", "-ltnH", (char *)nullptr);
    return 127;
  });
  std::string suffix = ":" + std::to_string(port) + " ";
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(suffix) != std::string::npos) {
      *where = line;
      return true;
    }
  return false;
}

}  // namespace

// A local program that connects first, with no token or a wrong one, is closed without a byte; the
// real monitor gets the log (the lead's output stays empty), the listener is on 127.0.0.1 only and
// gone after the accept, no argument list holds the token, the monitor is the lead's own binary,
// and Escape ends both processes with status 0.
TEST_F(MessageRun, OnlyTheRealMonitorGetsTheLog)
{
  struct Case {
    const char *first_line;  // null: the intruder sends nothing and waits
  } cases[] = {{nullptr}, {"0123456789abcdef0123456789abcdef\n"}};
  for (const Case &c : cases) {
    // The intruder must connect before the real monitor; when the monitor wins that race the listener
    // is already closed, and the run starts again.
    int port = -1, intruder = -1;
    for (int attempt = 0; attempt < 5 && intruder < 0; attempt++) {
      if (attempt > 0) {
        for (pid_t pid : {lead_, monitor_}) kill(pid, SIGKILL);
        waitpid(lead_, nullptr, 0);
        wait_status(monitor_, 5);
      }
      start({});
      ASSERT_GT(monitor_, 0);
      port = monitor_port();
      ASSERT_GT(port, 0);
      for (int i = 0; i < 200 && intruder < 0; i++) {
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(s, (struct sockaddr *)&to, sizeof to) == 0) {
          intruder = s;
        } else {
          close(s);
          usleep(5000);
        }
      }
    }
    ASSERT_GE(intruder, 0);
    // The real monitor may connect at once and end the listening (the runtime tests check the bound
    // address in-process); while it still listens, it does so on 127.0.0.1 alone.
    std::string where;
    if (listening_on(port, &where)) {
      EXPECT_NE(where.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << where;
    }
    if (c.first_line) (void)!write(intruder, c.first_line, strlen(c.first_line));
    EXPECT_EQ(read_all_fd(intruder), "");  // closed by the lead, not a byte sent
    close(intruder);

    std::string window = main_window();
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(listening_on(port, &where)) << where;
    std::string token = environment_value(monitor_, "QOV_MESSAGE_TOKEN");
    EXPECT_EQ(token.size(), (size_t)QOV_SOCKET_TOKEN_LEN);
    for (pid_t pid : {lead_, monitor_}) EXPECT_EQ(proc_text(pid, "cmdline").find(token), std::string::npos);
    EXPECT_TRUE(environment_value(lead_, "QOV_MESSAGE_TOKEN").empty());
    char exe[PATH_MAX], lead_exe[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(monitor_) + "/exe").c_str(), exe, sizeof exe - 1);
    ssize_t m = readlink(("/proc/" + std::to_string(lead_) + "/exe").c_str(), lead_exe, sizeof lead_exe - 1);
    ASSERT_GT(n, 0);
    ASSERT_GT(m, 0);
    EXPECT_EQ(std::string(exe, (size_t)n), std::string(lead_exe, (size_t)m));

    // Without a window manager the monitor's window is not iconized and may lie on top.
    EXPECT_TRUE(display_.point_at(window, 300, 200));
    EXPECT_TRUE(display_.keys_at(window, 400, 300, {"Escape"}));
    EXPECT_EQ(wait_status(lead_, 20), 0);
    // The monitor ends with status 0, unless it ended first and the lead collected it.
    int monitor_status = wait_status(monitor_, 60);
    EXPECT_TRUE(monitor_status == 0 || (monitor_status == REAPED_BY_LEAD && gone(monitor_, 0))) << monitor_status;
    EXPECT_EQ(out(), "");
    lead_ = monitor_ = -1;
  }
}

// A fatal stop of the lead leaves the monitor showing the messages until Dismiss.
TEST_F(MessageRun, FatalSignalKeepsTheMonitorUntilDismissed)
{
  start({});
  ASSERT_GT(monitor_, 0);
  ASSERT_FALSE(main_window().empty());
  kill(lead_, SIGSEGV);
  EXPECT_EQ(wait_status(lead_, 20), 1);
  EXPECT_EQ(out(), "");
  std::string messages = display_.window("Qov Messages");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(wait_status(monitor_, 1), -1);
  display_.click(messages, 616, 503);  // Dismiss
  EXPECT_EQ(wait_status(monitor_, 60), 0);
}

// A lead killed outright (as the out-of-memory killer does) says nothing more: its message window
// stays with the messages so far and a last line that says the program ended without a word (the
// window's Save shows it), until Dismiss ends the monitor.
TEST_F(MessageRun, KilledLeadLeavesTheMessageWindowUntilDismissed)
{
  start({});
  ASSERT_GT(monitor_, 0);
  ASSERT_FALSE(main_window().empty());
  kill(lead_, SIGKILL);
  EXPECT_NE(wait_status(lead_, 20), -1);
  lead_ = -1;
  const std::string messages = display_.window("Qov Messages");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(wait_status(monitor_, 1.5), -1);
  const std::string file = folder_ + "/last.log";
  const std::string last = "** The program ended without a word: these were its last messages.\n";
  auto ends_so = [&] {
    const std::string text = read_file_text(file);
    return text.size() > last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0 &&
           text.find(" starting at ") != std::string::npos;
  };
  for (int tries = 0; tries < 3 && !ends_so(); tries++) {
    ASSERT_TRUE(save_messages(messages, file));
    for (int i = 0; i < 50 && !ends_so(); i++) usleep(100000);
  }
  EXPECT_TRUE(ends_so()) << read_file_text(file);
  EXPECT_EQ(wait_status(monitor_, 0), -1);
  display_.click(messages, 616, 503);  // Dismiss
  EXPECT_EQ(wait_status(monitor_, 60), 0);
  monitor_ = -1;
}

// The monitor dies: the lead says so once on its own output, and the log goes on there.
TEST_F(MessageRun, DeadMonitorSendsTheLogBackToStdout)
{
  start({});
  ASSERT_GT(monitor_, 0);
  ASSERT_FALSE(main_window().empty());
  kill(monitor_, SIGKILL);
  EXPECT_TRUE(gone(monitor_, 20));
  monitor_ = -1;  // the lead's child: the lead collects it
  lead_idle();
  kill(lead_, SIGTERM);  // the fatal stop writes its report and its message
  EXPECT_EQ(wait_status(lead_, 20), 1);
  std::string text = out();
  const std::string broke = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  size_t at = text.find(broke);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(broke, at + 1), std::string::npos) << text;
  EXPECT_NE(text.find("** SIGTERM received.\n", at), std::string::npos) << text;
}

// The monitor dies while the lead waits for its start-up macro (a FIFO, opened when the test
// writes to it): every message of the macro after it, then the end-of-run report of the orderly
// stop (Escape), come to standard output after the notice, in order; none is lost in the closed link.
TEST_F(MessageRun, DeadMonitorLosesNoMessageAndTheOrderlyStopStillReports)
{
  const std::string fifo = folder_ + "/job.mac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  start({"-e", "job.mac"});
  ASSERT_GT(monitor_, 0);
  const std::string window = display_.window("Qov 4.5");
  ASSERT_FALSE(window.empty());
  kill(monitor_, SIGKILL);
  EXPECT_TRUE(gone(monitor_, 20));
  monitor_ = -1;  // the lead's child: the lead collects it
  const int N = 12;
  std::string lines;
  for (int k = 0; k < N; k++) lines += "no_such_command_" + std::to_string(k) + "\n";
  write_file_text(fifo, lines);
  lead_idle();
  // The message window went with its process, maybe from under the pointer: Escape counts once the
  // pointer has moved in the view.
  EXPECT_TRUE(display_.point_at(window, 390, 290));
  EXPECT_TRUE(display_.keys_at(window, 400, 300, {"Escape"}));
  EXPECT_EQ(wait_status(lead_, 20), 0);
  lead_ = -1;
  const std::string text = out();
  const std::string broke = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  size_t at = text.find(broke);
  ASSERT_EQ(at, 0u) << text;
  EXPECT_EQ(text.find(broke, at + 1), std::string::npos) << text;
  at = text.find("\nRunning macro: job.mac\n", at);
  EXPECT_NE(at, std::string::npos) << text;
  for (int k = 0; k < N; k++) {
    const size_t line = text.find(">> no_such_command_" + std::to_string(k) + "\n", at);
    ASSERT_NE(line, std::string::npos) << k << "\n" << text;
    at = line;
  }
  EXPECT_NE(text.find("\nMax application memory used: ", at), std::string::npos) << text;
}

// The message window taken off the screen comes back with the main window's "Messages" button
// (a click on it) and with Alt+m.
TEST_F(MessageRun, MessagesButtonAndAltMShowTheMessageWindow)
{
  start({});
  ASSERT_GT(monitor_, 0);
  std::string window = main_window();
  ASSERT_FALSE(window.empty());
  std::string messages = display_.window("Qov Messages");
  ASSERT_FALSE(messages.empty());
  auto mapped = [&] {
    std::string ids = display_.xdotool({"search", "--onlyvisible", "--name", "^Qov Messages$"});
    return ids.find(messages) != std::string::npos;
  };
  for (const char *how : {"button", "alt+m"}) {
    display_.xdotool({"windowunmap", "--sync", messages});
    ASSERT_FALSE(mapped()) << how;
    if (std::string(how) == "button") {
      display_.click(window, 800 - 95 - 34 - 2 + 47, 16);  // the button's middle, at the top right
    } else {
      // The pointer in the top row, outside the view (the view reads plain keys).
      EXPECT_TRUE(display_.keys_at(window, 600, 16, {"alt+m"})) << how;
    }
    bool back = false;
    for (int i = 0; i < 200 && !back; i++) {
      usleep(100000);
      back = mapped();
    }
    EXPECT_TRUE(back) << how;
  }
  EXPECT_TRUE(display_.keys_at(window, 400, 300, {"Escape"}));
  EXPECT_EQ(wait_status(lead_, 20), 0);
  int monitor_status = wait_status(monitor_, 60);
  EXPECT_TRUE(monitor_status == 0 || (monitor_status == REAPED_BY_LEAD && gone(monitor_, 0))) << monitor_status;
  lead_ = monitor_ = -1;
}

namespace {

// The rows of a window's rectangle (x0, y0, w, h) that hold ink (a pixel darker than mid grey), as
// runs of consecutive rows: first row and height.
std::vector<std::pair<int, int>> ink_runs(const PrivateDisplay &display, const std::string &window, int x0, int y0,
                                          int w, int h)
{
  std::vector<std::pair<int, int>> runs;
  const std::string pixels = display.pixels_around(window, x0 + w / 2, y0 + h / 2, w / 2, h / 2);
  if (pixels.size() < (size_t)(w / 2 * 2) * (h / 2 * 2) * 4) return runs;
  const int cols = w / 2 * 2, rows = h / 2 * 2, stride = (int)(pixels.size() / rows);
  for (int y = 0; y < rows; y++) {
    bool ink = false;
    for (int x = 0; x < cols && !ink; x++) {
      const unsigned char *p = (const unsigned char *)pixels.data() + y * stride + x * 4;
      ink = p[0] + p[1] + p[2] < 3 * 128;
    }
    if (!ink) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == y0 + y)
      runs.back().second++;
    else
      runs.push_back({y0 + y, 1});
  }
  return runs;
}

}  // namespace

// Three equal lines in the message window are drawn alike: the first keeps the top rows of its
// tallest glyphs (the text area's edge used to cut them off), and the lines stand at equal steps.
TEST(MessageWindow, FirstLineIsDrawnWhole)
{
  PrivateDisplay display;
  if (!display.ok() || !program_on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  const char token[] = "fedcba9876543210fedcba9876543210";
  int sock = qov_socket_create("localhost");
  ASSERT_GE(sock, 0);
  ASSERT_EQ(listen(sock, 1), 0);
  const std::string port = std::to_string(qov_socket_port(sock));
  fflush(nullptr);
  const pid_t monitor = fork();
  if (monitor == 0) {
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QOV_MESSAGE_TOKEN", token, 1);
    execl(QOV_TEST_BIN, "qov", "-message_monitor", port.c_str(), (char *)nullptr);
    _exit(127);
  }
  const int link = qov_socket_accept(sock);
  close(sock);
  ASSERT_GE(link, 0);
  // Tall letters and none that reach below the line, so that the lines' ink never touches.
  const std::string text = "Qbdfhkl\nQbdfhkl\nQbdfhkl\nRAISE_NOW\n";
  qov_socket_send(link, text.data(), text.size());
  const std::string window = display.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  // The text area within the frame at (3, 3), 660 x 480: its first hundred rows, left part (the
  // block cursor, at the start of the fourth line, may come after the three).
  std::vector<std::pair<int, int>> lines;
  for (int i = 0; i < 600 && lines.size() < 3; i++) {
    lines = ink_runs(display, window, 10, 6, 200, 100);
    if (lines.size() < 3) usleep(100000);
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, lines[1].second);
  EXPECT_EQ(lines[1].second, lines[2].second);
  EXPECT_EQ(lines[1].first - lines[0].first, lines[2].first - lines[1].first);
  EXPECT_GT(lines[0].first, 6);  // below the text area's top row
  const std::string die = "DIE_NOW\n";
  qov_socket_send(link, die.data(), die.size());
  int status = -1;
  for (int i = 0; i < 600 && waitpid(monitor, &status, WNOHANG) == 0; i++) usleep(100000);
  close(link);
  EXPECT_EQ(exit_code_of(status), 0);
}

// The "Messages" button stays whole at the right edge beside the program's picture, however narrow
// the main window is made, down to its least width: the button and the picture look as they do at
// the starting width, and the button shows the message window.
TEST_F(MessageRun, MessagesButtonStaysWholeBesideThePicture)
{
  start({});
  ASSERT_GT(monitor_, 0);
  const std::string window = main_window();
  ASSERT_FALSE(window.empty());
  // The message window out of the way: it may stand over the main window's top row.
  const std::string messages = display_.window("Qov Messages");
  if (!messages.empty()) display_.xdotool({"windowunmap", "--sync", messages});
  // The button (95 x 30 at the window's width - 95 - 34 - 2) and the picture (32 x 32 at the right).
  auto button = [&](int w) { return display_.pixels_around(window, w - 36 - 48, 16, 47, 15); };
  auto picture = [&](int w) { return display_.pixels_around(window, w - 16, 16, 16, 16); };
  const std::string button_800 = button(800), picture_800 = picture(800);
  ASSERT_FALSE(button_800.empty());
  for (int width : {600, 480}) {
    display_.xdotool({"windowsize", window, std::to_string(width), "500"});
    bool alike = false;
    for (int i = 0; i < 100 && !alike; i++) {
      alike = button(width) == button_800 && picture(width) == picture_800;
      if (!alike) usleep(100000);
    }
    EXPECT_TRUE(alike) << width;
  }
  // Made narrower than it allows, the window is given its least width back, where the button is
  // still whole beside the picture, and a click on it shows the message window.
  display_.xdotool({"windowsize", window, "200", "500"});
  auto width_now = [&] {
    const std::string geometry = display_.xdotool({"getwindowgeometry", window});
    const size_t at = geometry.find("Geometry: ");
    return at == std::string::npos ? 0 : atoi(geometry.c_str() + at + 10);
  };
  int least = 0;
  for (int i = 0; i < 100 && (least = width_now()) <= 200; i++) usleep(100000);
  ASSERT_GT(least, 200);
  bool whole = false;
  for (int i = 0; i < 100 && !whole; i++) {
    whole = button(least) == button_800 && picture(least) == picture_800;
    if (!whole) usleep(100000);
  }
  EXPECT_TRUE(whole) << least;
  if (!messages.empty()) {
    display_.click(window, least - 95 - 34 - 2 + 47, 16);
    EXPECT_FALSE(display_.window("Qov Messages").empty());
  }
  EXPECT_TRUE(display_.keys_at(window, 200, 300, {"Escape"}));
  EXPECT_EQ(wait_status(lead_, 20), 0);
  lead_ = -1;
}

// A command-line macro's output shows in the message window while the macro runs, each refusal with
// the lines around it, not held back until the whole macro has run: with the lead still reading
// its macro (a FIFO the test holds open), the window's Save writes the lines the macro gave so far.
TEST_F(MessageRun, CommandLineMacroShowsItsOutputWhileItRuns)
{
  const std::string fifo = folder_ + "/job.mac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  start({"-e", "job.mac"});
  ASSERT_GT(monitor_, 0);
  ASSERT_FALSE(display_.window("Qov 4.5").empty());
  // The lead opens the macro in its first drawing; until then there is no reader.
  int macro = -1;
  for (int i = 0; i < 400 && macro < 0; i++) {
    macro = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (macro < 0) usleep(50000);
  }
  ASSERT_GE(macro, 0) << out();
  const std::string line = "resize_window -5 -5\n";
  ASSERT_EQ(write(macro, line.data(), line.size()), (ssize_t)line.size());
  const std::string messages = display_.window("Qov Messages");
  ASSERT_FALSE(messages.empty());
  const std::string file = folder_ + "/shown.log";
  const std::string shown = "\nRunning macro: job.mac\n>> resize_window -5 -5\n";
  for (int tries = 0; tries < 3 && read_file_text(file).find(shown) == std::string::npos; tries++) {
    usleep(1000000);
    ASSERT_TRUE(save_messages(messages, file));
    for (int i = 0; i < 50 && read_file_text(file).find(shown) == std::string::npos; i++) usleep(100000);
  }
  EXPECT_NE(read_file_text(file).find(shown), std::string::npos) << read_file_text(file);
  close(macro);
  const std::string window = display_.window("Qov 4.5");
  lead_idle();
  // A place in the view that the message window does not cover.
  EXPECT_TRUE(display_.keys_at(window, 700, 500, {"Escape"}));
  EXPECT_EQ(wait_status(lead_, 20), 0);
  lead_ = -1;
}

// The message window's Save onto a FIFO that no program reads is refused at once (the reason added
// to the messages, not on the output; the selector kept), and a Save past the file-size limit (8 KiB,
// set on the monitor as `ulimit -f 8` does) fails with its reason added to the messages and the older
// file kept byte for byte: the window stays through both, and its next Save, the limit lifted, writes
// the whole text with both reasons.
TEST_F(MessageRun, SaveOntoAFifoOrPastTheFileSizeLimitKeepsTheWindowAndTheOldFile)
{
  std::string lines;
  for (int k = 0; k < 300; k++) lines += "no_such_command_" + std::to_string(k) + "\n";
  write_file_text(folder_ + "/big.mac", lines);
  ASSERT_EQ(mkfifo((folder_ + "/fifo.log").c_str(), 0600), 0);
  const std::string older = "older messages\n";
  write_file_text(folder_ + "/old.log", older);
  start({"-e", "big.mac"});
  ASSERT_GT(monitor_, 0);
  ASSERT_FALSE(main_window().empty());
  const std::string messages = display_.window("Qov Messages");
  ASSERT_FALSE(messages.empty());
  // The window holds the whole macro's messages, far over the limit: the macro's lines are echoed
  // before they run, so its last message is the last line's error.
  const std::string first = folder_ + "/first.log",
                    last_line = "*Error* Macro command not recognised: no_such_command_299\n";
  for (int tries = 0; tries < 3 && read_file_text(first).find(last_line) == std::string::npos; tries++) {
    ASSERT_TRUE(save_messages(messages, first));
    for (int i = 0; i < 50 && read_file_text(first).find(last_line) == std::string::npos; i++) usleep(100000);
  }
  ASSERT_NE(read_file_text(first).find(last_line), std::string::npos) << read_file_text(first);
  ASSERT_GT(read_file_text(first).size(), 16384u);

  ASSERT_TRUE(save_messages(messages, folder_ + "/fifo.log"));
  const std::string refusal = "*Error* " + folder_ +
                              "/fifo.log is a FIFO (named pipe): the window does not wait for a program at its other "
                              "end; not used.\n";
  const std::string selector = display_.window("Save Messages");
  ASSERT_FALSE(selector.empty());
  display_.click(selector, 270, 455);  // Dismiss

  // The soft limit only, so that it can be lifted again.
  struct rlimit none, limit;
  ASSERT_EQ(prlimit(monitor_, RLIMIT_FSIZE, nullptr, &none), 0);
  limit = none;
  limit.rlim_cur = 8192;
  ASSERT_EQ(prlimit(monitor_, RLIMIT_FSIZE, &limit, nullptr), 0);
  ASSERT_TRUE(save_messages(messages, folder_ + "/old.log"));
  // The selector goes as the Save begins; the monitor then waits for events again once it is done.
  for (int i = 0; i < 600 && !display_.xdotool({"search", "--onlyvisible", "--name", "^Save Messages$"}).empty(); i++)
    usleep(100000);
  idle(monitor_);
  EXPECT_FALSE(gone(monitor_, 0)) << out();
  ASSERT_EQ(prlimit(monitor_, RLIMIT_FSIZE, &none, nullptr), 0);
  EXPECT_EQ(read_file_text(folder_ + "/old.log"), older);

  const std::string after = folder_ + "/after.log";
  const std::string failure = "\nSave to " + folder_ + "/old.log failed! Messages not saved!\n** [File too large]\n";
  ASSERT_TRUE(save_messages(messages, after));
  for (int i = 0; i < 100 && read_file_text(after).find(failure) == std::string::npos; i++) usleep(100000);
  const std::string text = read_file_text(after);
  EXPECT_NE(text.find(failure), std::string::npos) << text;
  EXPECT_NE(text.find(refusal), std::string::npos) << text;
  EXPECT_EQ(out().find(refusal), std::string::npos) << out();
  EXPECT_EQ(text.compare(0, read_file_text(first).size(), read_file_text(first)), 0);
  EXPECT_EQ(read_file_text(folder_ + "/old.log"), older);
  EXPECT_FALSE(gone(monitor_, 0));
}

// The message window destroyed by another program while the pointer rests on its text (whose cursor
// the window then sets back as it goes) is replaced, three times over, by the Messages button: the
// X server's complaints about the window that is gone never reach the output, which holds the
// lead's notice of the broken link and nothing else.
TEST_F(MessageRun, ReplacedMessageWindowLeavesNoXErrorInTheOutput)
{
  start({});
  ASSERT_GT(monitor_, 0);
  const std::string window = main_window();
  ASSERT_FALSE(window.empty());
  std::string messages = display_.window("Qov Messages");
  // The id of the message window once one shows, waiting at most the seconds given; "" when none came.
  const auto shown_within = [this](double seconds) {
    for (int i = 0; i < seconds * 10; i++) {
      const std::string id = display_.xdotool({"search", "--onlyvisible", "--name", "^Qov Messages$"});
      if (!id.empty()) {
        usleep(500000);  // mapped; give the program time to draw it
        return id.substr(0, id.find('\n'));
      }
      usleep(100000);
    }
    return std::string();
  };
  for (int round = 0; round < 3; round++) {
    ASSERT_FALSE(messages.empty()) << "round " << round << "\n" << out();
    const pid_t showing = child_of(lead_);  // the monitor process of this window
    display_.xdotool({"windowmove", "--sync", messages, "0", "0"});
    display_.point_at(messages, 200, 200);
    display_.point_at(messages, 210, 210);
    // Closed once its process has laid out the window just moved, so that it is free to end.
    ASSERT_TRUE(message_link::wait_monitors_idle(lead_)) << "round " << round;
    Display *d = XOpenDisplay(display_.name().c_str());
    ASSERT_TRUE(d);
    XDestroyWindow(d, (Window)std::stoul(messages));
    XSync(d, False);
    XCloseDisplay(d);
    for (int i = 0; i < 600 && !display_.xdotool({"search", "--onlyvisible", "--name", "^Qov Messages$"}).empty(); i++)
      usleep(100000);
    if (showing > 0) {
      ASSERT_TRUE(gone(showing, 60)) << "round " << round;
    }
    // A press the program takes before it has heard that its message window went (or one lost on its
    // way on a busy machine) brings no new window: pressed again while none came.
    messages.clear();
    for (int press = 0; press < 3 && messages.empty(); press++) {
      display_.click(window, 800 - 95 - 34 - 2 + 47, 16);  // Messages
      messages = shown_within(40);
    }
  }
  ASSERT_FALSE(messages.empty()) << out();
  EXPECT_TRUE(display_.keys_at(window, 400, 300, {"Escape"}));
  EXPECT_EQ(wait_status(lead_, 20), 0);
  lead_ = -1;
  const std::string text = out(), broke = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  EXPECT_EQ(text.find("BadWindow"), std::string::npos) << text;
  EXPECT_EQ(text.rfind(broke, 0), 0u) << text;
}
