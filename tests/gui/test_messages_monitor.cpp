// The message monitor as a user meets it: the test plays the lead (it listens on 127.0.0.1, hands
// the token over, starts `qov -message_monitor PORT` on a private X server and streams the log),
// and drives the window with xdotool.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

TEST_F(Monitor, SendsTheTokenFirstAndEndsOnDieNow)
{
  struct Case {
    const char *stream;
    bool close_after;
  } cases[] = {{"some log\nDIE_NOW\n", false}, {"a log line\nDIE_NOW is how it begins\n", false},
               {"some log\nDIE_NOW\n", true}};
  for (const Case &c : cases) {
    MonitorRun run(display_);
    EXPECT_EQ(run.first_line(), token);
    run.send(c.stream);
    if (c.close_after) run.close_link();
    EXPECT_EQ(run.status(60), 0) << c.stream;
  }
}

// The stream ends without a stop line (the lead was killed): the window comes up and stays, and
// only Dismiss ends the process.
TEST_F(Monitor, StreamEndedWithoutAWordKeepsTheWindowUntilDismiss)
{
  MonitorRun run(display_);
  ASSERT_EQ(run.first_line(), token);
  run.send("some log\n");
  run.close_link();
  const std::string window = display_.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(run.status(1.5), -1);
  display_.click(window, 616, 503);  // Dismiss
  EXPECT_EQ(run.status(60), 0);
}

// Dismiss hides the window while the lead runs (also without a window manager, where iconizing does
// nothing) and RAISE_NOW brings it back; a window destroyed by another program ends the monitor.
TEST_F(Monitor, DismissHidesTheWindowAndADestroyedWindowEndsTheMonitor)
{
  MonitorRun run(display_);
  ASSERT_EQ(run.first_line(), token);
  run.send("RAISE_NOW\n");
  std::string window = display_.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  auto shown = [&] {
    return display_.xdotool({"search", "--onlyvisible", "--name", "^Qov Messages$"}).find_first_of("0123456789") !=
           std::string::npos;
  };
  display_.click(window, 616, 503);  // Dismiss
  bool hidden = false;
  for (int i = 0; i < 200 && !hidden; i++) {
    hidden = !shown();
    if (!hidden) usleep(100000);
  }
  EXPECT_TRUE(hidden);
  EXPECT_EQ(run.status(), -1);
  run.send("RAISE_NOW\n");
  window = display_.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  display_.xdotool({"windowclose", window});  // destroys the window
  EXPECT_EQ(run.status(60), 0);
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
    EXPECT_EQ(run.status(60), 0);
  }
  unlink(file.c_str());
  rmdir(folder);
}

// The toggle boxes the window shows, as the centres of the squares it draws for them: 11 pixels
// wide and high, their right and bottom edges a dark line of the bevel, their inside the plain
// colour of the window's bottom row; left to right.  Also whether each box after the first stands
// at least 3 plain columns right of the text before it (the previous box's label ends before it).
struct shown_boxes {
  std::vector<int> x, y;
  bool clear_of_text = true;
};

static shown_boxes toggle_boxes(const PrivateDisplay &display, const std::string &window)
{
  shown_boxes out;
  Display *d = XOpenDisplay(display.name().c_str());
  if (!d) return out;
  XWindowAttributes a;
  const Window w = (Window)std::stoul(window);
  XImage *im = XGetWindowAttributes(d, w, &a) ? XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap) : nullptr;
  if (im) {
    auto lum = [&](int x, int y) {
      const unsigned long p = XGetPixel(im, x, y);
      return (int)(((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11) / 100;
    };
    // The bottom row, below the text display: its plain colour is that of most of its pixels.
    const int top = a.height - 40;
    std::vector<int> count(256, 0);
    for (int y = top; y < a.height; y++)
      for (int x = 0; x < a.width; x++) count[lum(x, y)]++;
    const int plain = (int)(std::max_element(count.begin(), count.end()) - count.begin());
    auto dark = [&](int x, int y) { return lum(x, y) < plain - 60; };
    int ink_end = -1;  // the rightmost dark pixel of the text so far, left of the box being looked for
    for (int x = 0; x + 11 <= a.width; x++) {
      bool found = false;
      for (int y = top; y + 11 <= a.height && !found; y++) {
        // The two dark lines end at the square's corners (a larger box's corner goes on).
        bool edges = !dark(x + 10, y - 1) && (x == 0 || !dark(x - 1, y + 10));
        for (int k = 0; k < 11 && edges; k++) edges = dark(x + 10, y + k) && dark(x + k, y + 10);
        bool inside = edges;
        for (int i = 3; i < 8 && inside; i++)
          for (int j = 3; j < 8 && inside; j++) inside = std::abs(lum(x + i, y + j) - plain) < 8;
        if (!inside) continue;
        found = true;
        if (!out.x.empty() && ink_end >= x - 3) out.clear_of_text = false;
        out.x.push_back(x + 5);
        out.y.push_back(y + 5);
        ink_end = -1;
      }
      if (found) {
        x += 10;
        continue;
      }
      // Text between boxes: dark pixels in the rows of the last box.
      if (!out.x.empty())
        for (int y = out.y.back() - 8; y <= out.y.back() + 8; y++)
          if (dark(x, y)) ink_end = x;
    }
    XDestroyImage(im);
  }
  XCloseDisplay(d);
  return out;
}

// "Save on Exit": the lead's orderly stop shows the window and keeps it until Dismiss.
TEST_F(Monitor, SaveOnExitKeepsTheWindowAfterTheStreamEnds)
{
  MonitorRun run(display_);
  ASSERT_EQ(run.first_line(), token);
  run.send("RAISE_NOW\n");
  std::string window = display_.window("Qov Messages");
  ASSERT_FALSE(window.empty());
  // "Clear after Save" and "Save on Exit", found where the window shows them (looked for again until
  // the monitor has drawn them, at most 20 s); the first label ends before the second box.
  shown_boxes boxes = toggle_boxes(display_, window);
  for (int i = 0; i < 200 && boxes.x.size() != 2; i++, usleep(100000)) boxes = toggle_boxes(display_, window);
  ASSERT_EQ(boxes.x.size(), 2u);
  EXPECT_TRUE(boxes.clear_of_text);
  EXPECT_TRUE(display_.click_redrawn(window, boxes.x[1], boxes.y[1], 5, 5));  // Save on Exit, shown set
  run.send("DIE_NOW\n");
  run.close_link();
  EXPECT_EQ(run.status(1.5), -1);
  display_.click(window, 616, 503);  // Dismiss
  EXPECT_EQ(run.status(60), 0);
}
