// The message monitor as a user meets it: the test plays the lead (it listens on 127.0.0.1, hands
// the token over, starts `qov -message_monitor PORT` on a private X server and streams the log),
// and drives the window with xdotool.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/qov_socket.h"
#include "tests/gui/private_display.h"

static const char token[] = "0123456789abcdef0123456789abcdef";

// One monitor process and the test's end of its link.
class MonitorRun {
 public:
  explicit MonitorRun(const PrivateDisplay &display)
  {
    int sock = qov_socket_create("localhost");
    if (sock < 0 || listen(sock, 1) != 0) return;
    std::string port = std::to_string(qov_socket_port(sock));
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("DISPLAY", display.name().c_str(), 1);
      setenv("QOV_MESSAGE_TOKEN", token, 1);
      execl(QOV_TEST_BIN, "qov", "-message_monitor", port.c_str(), (char *)nullptr);
      _exit(127);
    }
    struct pollfd p = {sock, POLLIN, 0};
    if (poll(&p, 1, 30000) > 0) link_ = qov_socket_accept(sock);
    close(sock);
    // The first line the monitor sends is the token.
    char c;
    while (link_ >= 0 && first_line_.size() < 100 && read(link_, &c, 1) == 1 && c != '\n') first_line_ += c;
  }
  ~MonitorRun()
  {
    close_link();
    if (pid_ > 0 && status() == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &first_line() const { return first_line_; }
  void send(const std::string &text) const
  {
    if (link_ >= 0) qov_socket_send(link_, text.data(), text.size());
  }
  void close_link()
  {
    if (link_ >= 0) close(link_);
    link_ = -1;
  }
  // The exit status once the monitor has ended within `seconds`, else -1 (still running).
  int status(double seconds = 0)
  {
    if (ended_ >= 0) return ended_;
    for (int i = 0; i <= (int)(seconds * 20); i++) {
      int wait_status;
      if (waitpid(pid_, &wait_status, WNOHANG) == pid_) return ended_ = exit_code_of(wait_status);
      if (i < (int)(seconds * 20)) usleep(50000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int link_ = -1;
  int ended_ = -1;
  std::string first_line_;
};

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!display_.ok() || !program_on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  PrivateDisplay display_;
};

TEST_F(Monitor, SendsTheTokenFirstAndEndsOnDieNowOrTheStreamsEnd)
{
  struct Case {
    const char *stream;
    bool close_after;
  } cases[] = {{"some log\nDIE_NOW\n", false}, {"a log line\nDIE_NOW is how it begins\n", false},
               {"some log\n", true}};
  for (const Case &c : cases) {
    MonitorRun run(display_);
    EXPECT_EQ(run.first_line(), token);
    run.send(c.stream);
    if (c.close_after) run.close_link();
    EXPECT_EQ(run.status(20), 0) << c.stream;
  }
}

// The window after DIE_SOON: its Save writes the text byte for byte (300 characters as lines of 120,
// 120 and 60; held lines all there), and only Dismiss ends the process.
TEST_F(Monitor, DieSoonKeepsTheWindowWhoseSaveWritesTheText)
{
  char folder[] = "/tmp/qov_monitor_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string file = std::string(folder) + "/messages.log";
  {
    MonitorRun run(display_);
    ASSERT_EQ(run.first_line(), token);
    const std::string x(300, 'x');
    run.send(x.substr(0, 150));
    run.send(x.substr(150) + "\nBUFFER_ON\none\ntwo\nthree\nBUFFER_OFF\nDIE_SOON\n");
    std::string window = display_.window("Qov Messages");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(run.status(1), -1);  // kept for the user

    display_.click(window, 50, 503);  // Save
    std::string selector = display_.window("Save Messages");
    ASSERT_FALSE(selector.empty());
    display_.click(selector, 175, 422);  // File
    display_.xdotool({"type", "--delay", "20", file});
    display_.xdotool({"key", "Return"});
    // The file awaited (at most 20 s) until it holds the whole text.
    const std::string text = x.substr(0, 120) + "\n" + x.substr(0, 120) + "\n" + x.substr(0, 60) + "\none\ntwo\nthree\n";
    for (int i = 0; i < 200 && read_file_text(file) != text; i++) usleep(100000);
    EXPECT_EQ(read_file_text(file), text);
    EXPECT_EQ(run.status(), -1);
    display_.click(window, 616, 503);  // Dismiss
    EXPECT_EQ(run.status(20), 0);
  }
  unlink(file.c_str());
  rmdir(folder);
}

// Where the "Save on Exit" toggle's box is: it follows the first toggle ("Clear after Save", its
// box at 190) past that toggle's label, measured in the label's font (in a child, which opens
// the display for the measure).
static int save_on_exit_x(const PrivateDisplay &display)
{
  child_result r = run_in_child([&]() -> int {
    setenv("DISPLAY", display.name().c_str(), 1);
    fl_open_display();
    fl_font(FL_HELVETICA, 13);
    std::printf("%d", (int)(fl_width("Clear after Save") + 0.999));
    return 0;
  });
  return 190 + 11 + 3 + std::atoi(r.out.c_str()) + 12 + 5;
}

// "Save on Exit": the end of the stream shows the window and keeps it until Dismiss.
TEST_F(Monitor, SaveOnExitKeepsTheWindowAfterTheStreamEnds)
{
  const int toggle_x = save_on_exit_x(display_);
  MonitorRun run(display_);
  ASSERT_EQ(run.first_line(), token);
  run.send("RAISE_NOW\n");
  std::string window = display_.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(display_.click_redrawn(window, toggle_x, 503));  // Save on Exit, shown set
  run.close_link();
  EXPECT_EQ(run.status(1.5), -1);
  display_.click(window, 616, 503);  // Dismiss
  EXPECT_EQ(run.status(20), 0);
}
