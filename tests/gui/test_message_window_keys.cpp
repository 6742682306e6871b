// The message window and the keys that end the program, in the real program (bin/qov -gui with its
// message window and its log) driven from outside with xdotool, with no window manager and under
// twm: the message window, a process of its own, brought by the Messages button over the view and
// made to go from under the pointer (its Escape, its Dismiss, closed by another program, or iconified
// by the window manager) leaves Escape, q and Q at that spot ending nothing, until the pointer moves
// in the view; and with no window manager to place it, it lies clear of the main window's menu
// titles, wherever the main window is and on a small screen too, where the main window opens no
// larger than the screen with its Messages button on it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/gui/desktop_run.h"
#include "tests/gui/message_link.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/gui/window_manager.h"

using namespace desktop_run;

namespace {

struct rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool meets(const rect &o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// A window's place on the screen as the server has it; all 0 when it has gone.
rect screen_rect(Display *d, Window window)
{
  rect r;
  XWindowAttributes a;
  Window child;
  if (!XGetWindowAttributes(d, window, &a)) return r;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
  r.w = a.width;
  r.h = a.height;
  return r;
}

Window id_of(const std::string &id) { return (Window)std::stoul(id); }

// The 3-D view: the main window's one inner window, awaited (for up to two minutes), as the program
// makes it once the main window shows; all 0 when none came.
rect view_rect(Display *d, const std::string &main)
{
  rect r;
  for (int i = 0; i < 1200 && r.w == 0; i++) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, id_of(main), &root, &parent, &children, &n) && n == 1) r = screen_rect(d, children[0]);
    if (children) XFree(children);
    if (r.w == 0) usleep(100000);
  }
  return r;
}

rect pointer_place(Display *d)
{
  Window root, child;
  rect r;
  int wx, wy;
  unsigned mask;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &r.x, &r.y, &wx, &wy, &mask);
  return r;
}

// The id of the window with this title once it shows, while the program runs; "" when it ended
// first or none came within two minutes.
std::string shown_while_running(desktop &run, const char *title)
{
  for (int i = 0; i < 1200 && run.running(); i++) {
    const std::string ids = xdotool("search --onlyvisible --name '^" + std::string(title) + "$'");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    usleep(100000);
  }
  return "";
}

// Whether the window is stacked above the main window (their frames, under a window manager),
// waiting at most two minutes while the program runs.
bool raised_above_main(Display *d, desktop &run, const std::string &id)
{
  for (int i = 0; i < 1200 && run.running(); i++) {
    const Window upper = wm_top_level(d, id_of(id)), lower = wm_top_level(d, id_of(run.main));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    long up = -1, low = -1;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
      for (unsigned k = 0; k < n; k++) {  // from the bottom of the stack to its top
        if (children[k] == upper) up = k;
        if (children[k] == lower) low = k;
      }
    }
    if (children) XFree(children);
    if (up >= 0 && low >= 0 && up > low) return true;
    usleep(100000);
  }
  return false;
}

// Whether the pointer is over the main window, with nothing of another window between (a window
// manager unmaps a withdrawn window's frame after the window itself), and the keys typed go there:
// to the window under the pointer, or to the main window that a window manager gave the focus.
bool pointer_and_keys_on(Display *d, Window main)
{
  Window root, child, focus;
  int x, y, wx, wy, revert;
  unsigned mask;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) || child != wm_top_level(d, main))
    return false;
  XGetInputFocus(d, &focus, &revert);
  return focus == PointerRoot || focus == main;
}

// The window gone from the screen, and the pointer and the keys on the main window, waiting at most
// two minutes.
bool gone_from_over_main(Display *d, const std::string &id, const std::string &main)
{
  for (int i = 0; i < 1200; i++) {
    if (!shown(id, "Qov Messages") && pointer_and_keys_on(d, id_of(main))) return true;
    usleep(100000);
  }
  return false;
}

// The button a window manager (twm) puts at the left of a window's title bar, the one that
// iconifies it, as a rectangle on the screen; all 0 when the window has no such frame.
rect iconify_button(Display *d, Window window)
{
  rect button;
  const Window frame = wm_top_level(d, window);
  Window root = 0, parent = 0, *bars = nullptr;
  unsigned n = 0;
  if (frame == window || !XQueryTree(d, frame, &root, &parent, &bars, &n)) return button;
  for (unsigned k = 0; k < n && !button.w; k++) {
    const rect bar = screen_rect(d, bars[k]);
    Window *buttons = nullptr;
    unsigned m = 0;
    if (bar.y >= screen_rect(d, window).y || !XQueryTree(d, bars[k], &root, &parent, &buttons, &m)) continue;
    for (unsigned j = 0; j < m; j++) {
      const rect r = screen_rect(d, buttons[j]);
      if (r.w > 0 && r.w < bar.w / 2 && (!button.w || r.x < button.x)) button = r;
    }
    if (buttons) XFree(buttons);
  }
  if (bars) XFree(bars);
  return button;
}

// The request a taskbar sends to iconify a window (ICCCM 4.1.4): WM_CHANGE_STATE with IconicState,
// to the root window.
void ask_to_iconify(Display *d, Window window)
{
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_CHANGE_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = IconicState;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

// How the message window goes from under the pointer, which rests on a spot of it over the view, and
// the key pressed there afterwards.
struct going {
  const char *what;
  int x, y;         // the spot in the message window
  const char *how;  // "Escape" typed in it, "Dismiss" clicked, "destroyed" by another program, or
                    // iconified by the window manager: its title bar's "button" clicked, "F9" (bound
                    // to f.iconify) typed, or "WM_CHANGE_STATE" asked for
  const char *key;
};

const std::vector<going> goings = {
    {"Escape in it, then Escape", 300, 200, "Escape", "Escape"},
    {"Dismiss clicked, then q", 576 + 40, 493 + 10, "Dismiss", "q"},
    {"closed from outside, then Q", 300, 200, "destroyed", "Q"},
};

const std::vector<going> iconifyings = {
    {"its title bar's iconify button clicked, then q", 0, 0, "button", "q"},
    {"f.iconify by a key, then Escape", 300, 200, "F9", "Escape"},
    {"iconified on request, then Q", 300, 200, "WM_CHANGE_STATE", "Q"},
};

// For each way of going: the Messages button brings the window (which shows that the key before left
// the program running), the window is moved over the view with its spot at the pointer, it goes, and
// the key is pressed at the same spot.  After the last one Alt+m, with no motion, brings the window
// back (the key left the program running), the window is moved off the pointer, and one motion in the
// view makes Escape end the program with status 0.
void keys_where_the_message_window_went(desktop &run, const std::vector<going> &ways)
{
  Display *d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const rect view = view_rect(d, run.main);
  ASSERT_GT(view.w, 0);
  std::set<pid_t> known;
  const int messages_x = 800 - 95 - gui_display::b() - 2 + 47;
  for (const going &c : ways) {
    const std::string how = c.how;
    xdotool("windowraise " + run.main);
    xdotool("mousemove --sync --window " + run.main + " " + std::to_string(messages_x) + " 16 click 1");
    const std::string messages = shown_while_running(run, "Qov Messages");
    ASSERT_FALSE(messages.empty()) << c.what << ": no message window\n" << run.log();
    // The message window's process raises it over the main window, raised just before: awaited, as
    // a raise that came after the Escape below would show the window again.
    ASSERT_TRUE(raised_above_main(d, run, messages)) << c.what << ": the message window was not raised\n"
                                                     << run.log();
    // The spot 30 pixels into the view, or further where the window needs the room; a title bar's
    // button lies above the window, 40 pixels into the view.
    const int at_x = std::max(view.x + 30, c.x + 30), at_y = std::max(view.y + 40, c.y + 40);
    ASSERT_TRUE(view.holds(at_x, at_y)) << c.what;
    xdotool("windowmove --sync " + messages + " " + std::to_string(at_x - c.x) + " " + std::to_string(at_y - c.y));
    xdotool("windowraise " + messages);
    if (how == "button") {
      const rect button = iconify_button(d, id_of(messages));
      ASSERT_GT(button.w, 0) << c.what;
      xdotool("mousemove --sync " + std::to_string(button.x + button.w / 2) + " " +
              std::to_string(button.y + button.h / 2));
    } else {
      xdotool("mousemove --sync --window " + messages + " " + std::to_string(c.x) + " " + std::to_string(c.y));
    }
    const rect pointer = pointer_place(d);
    const std::array<int, 4> frame = wm_frame(d, id_of(messages));
    ASSERT_TRUE(view.holds(pointer.x, pointer.y) && pointer.x >= frame[0] && pointer.x < frame[2] &&
                pointer.y >= frame[1] && pointer.y < frame[3])
        << c.what << ": pointer at " << pointer.x << "," << pointer.y;
    message_link::monitors_of(run.qov.pid, &known);
    if (how == "Escape" || how == "F9") {
      xdotool("key " + how);
    } else if (how == "Dismiss" || how == "button") {
      xdotool("click 1");
    } else if (how == "WM_CHANGE_STATE") {
      ask_to_iconify(d, id_of(messages));
    } else {
      // Closed once its process has laid out the window just moved, so that it is free to end.
      ASSERT_TRUE(message_link::wait_monitors_idle(run.qov.pid)) << c.what;
      XDestroyWindow(d, id_of(messages));
      XSync(d, False);
      // The program hears of it at its next look at the link: the Messages button then starts a
      // new window.
      ASSERT_TRUE(message_link::wait_monitor_gone(run.qov.pid, &known)) << c.what;
    }
    ASSERT_TRUE(gone_from_over_main(d, messages, run.main)) << c.what;
    xdotool("key " + std::string(c.key));
  }
  xdotool("key alt+m");
  const std::string messages = shown_while_running(run, "Qov Messages");
  ASSERT_FALSE(messages.empty()) << ways.back().what << ": the program ended\n" << run.log();
  EXPECT_EQ(run.log().find(stop_banner), std::string::npos) << run.log();
  xdotool("windowmove --sync " + messages + " 700 520");
  xdotool("mousemove_relative --sync 5 5");
  const rect pointer = pointer_place(d);
  ASSERT_TRUE(view.holds(pointer.x, pointer.y));
  XCloseDisplay(d);
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
  EXPECT_NE(run.log().find(stop_banner), std::string::npos) << run.log();
}

}  // namespace

TEST(MessageWindowKeys, WhereTheMessageWindowWentFromOverTheViewTheQuitKeysWaitForAMotion)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_message_keys_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  keys_where_the_message_window_went(run, goings);
}

// A run under a window manager (twm, on a server of the test's own), which starts the message
// window iconic and gives the keyboard focus to the window under the pointer.
void under_a_window_manager(const std::vector<going> &ways)
{
  if (!program_on_path("xdotool") || !program_on_path("twm")) GTEST_SKIP() << "needs xdotool and twm";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  gui_driver::run_folder dir("/tmp/qov_message_keys_wm_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  const twm_running twm(dir.path);
  ASSERT_TRUE(popup_waits::window_manager_up()) << "twm did not start";
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {}, true);
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  keys_where_the_message_window_went(run, ways);
}

TEST(MessageWindowKeys, UnderAWindowManagerWhereTheMessageWindowWentTheQuitKeysWaitForAMotion)
{
  under_a_window_manager(goings);
}

// The window manager iconifies the message window in each of its ways (its title bar's button, its
// f.iconify, a taskbar's request): the main window hears of the pointer only when the manager's
// grab of it ends, and the keys wait all the same.
TEST(MessageWindowKeys, UnderAWindowManagerWhereTheMessageWindowWasIconifiedTheQuitKeysWaitForAMotion)
{
  under_a_window_manager(iconifyings);
}

// A window manager that grabs the pointer while it takes a window away (twm iconifying one) may let
// the grab go only after a key has been typed at the spot: the program then finds the key queued
// behind the withdrawal, and the entry into the main window after it.  Made certain here: the
// program stopped, the pointer grabbed by the test, the message window taken from under it and the
// key typed, then the grab let go and the program let on.  The key is held all the same: Alt+m, with
// no motion, still brings the message window back, and one motion in the view lets Escape end the run.
TEST(MessageWindowKeys, AKeyQueuedBehindTheWithdrawalIsHeldToo)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_message_keys_queued_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  Display *d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  const rect view = view_rect(d, run.main);
  ASSERT_GT(view.w, 0);
  const int at_x = std::max(view.x + 30, 330), at_y = std::max(view.y + 40, 240);
  xdotool("windowmove --sync " + run.messages + " " + std::to_string(at_x - 300) + " " + std::to_string(at_y - 200));
  xdotool("windowraise " + run.messages);
  xdotool("mousemove --sync --window " + run.messages + " 300 200");
  const rect pointer = pointer_place(d);
  ASSERT_TRUE(view.holds(pointer.x, pointer.y) && screen_rect(d, id_of(run.messages)).holds(pointer.x, pointer.y))
      << "pointer at " << pointer.x << "," << pointer.y;
  // The message window's process has laid out the window it was moved with, before the program is
  // stopped (what the program has not yet read of the pointer it reads in order when let on).
  ASSERT_TRUE(message_link::wait_monitors_idle(run.qov.pid));
  ASSERT_EQ(kill(run.qov.pid, SIGSTOP), 0);
  const Window root = DefaultRootWindow(d);
  ASSERT_EQ(XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime), GrabSuccess);
  XUnmapWindow(d, id_of(run.messages));
  XSync(d, False);
  xdotool("key Escape");
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  ASSERT_EQ(kill(run.qov.pid, SIGCONT), 0);
  xdotool("key alt+m");
  const std::string messages = shown_while_running(run, "Qov Messages");
  ASSERT_FALSE(messages.empty()) << "the Escape ended the program\n" << run.log();
  EXPECT_EQ(run.log().find(stop_banner), std::string::npos) << run.log();
  xdotool("windowmove --sync " + messages + " 700 520");
  XCloseDisplay(d);
  EXPECT_TRUE(escape_ends(run.main, run.qov));
  EXPECT_EQ(run.qov.wait(0), 0) << run.log();
}

// The main window's top row (the menu titles and the Messages button) and the message window, as
// the server has them, and the screen's size.
struct placing {
  rect top_row, messages;
  int screen_w = 0, screen_h = 0;
  // The message window wholly on the screen and clear of the top row.
  bool clear() const
  {
    return messages.w > 0 && top_row.w > 0 && !messages.meets(top_row) && messages.x >= 0 && messages.y >= 0 &&
           messages.x + messages.w <= screen_w && messages.y + messages.h <= screen_h;
  }
};

placing placing_now(Display *d, const std::string &main, const std::string &messages)
{
  placing p;
  p.top_row = screen_rect(d, id_of(main));
  p.top_row.h = gui_display::b();
  p.messages = screen_rect(d, id_of(messages));
  p.screen_w = DisplayWidth(d, DefaultScreen(d));
  p.screen_h = DisplayHeight(d, DefaultScreen(d));
  return p;
}

std::ostream &operator<<(std::ostream &out, const placing &p)
{
  return out << "message window at " << p.messages.x << "," << p.messages.y << " " << p.messages.w << "x"
             << p.messages.h << ", main window's top row at " << p.top_row.x << "," << p.top_row.y << " "
             << p.top_row.w << "x" << p.top_row.h << ", screen " << p.screen_w << "x" << p.screen_h;
}

// The placing once the message window is clear, or as it is after two minutes.
placing clear_placing(Display *d, const std::string &main, const std::string &messages)
{
  placing p = placing_now(d, main, messages);
  for (int i = 0; i < 1200 && !p.clear(); i++) {
    usleep(100000);
    p = placing_now(d, main, messages);
  }
  return p;
}

// A run of the program with its message window on the display now set: once both windows show,
// `look` is given a connection to the server, the run's folder and the two windows' ids; then the
// message window is taken off the screen and Escape over the view ends the run.
void run_with_message_window(
    const char *folder,
    const std::function<void(Display *, gui_driver::run_folder &, const std::string &, const std::string &)> &look)
{
  gui_driver::run_folder dir(folder);
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  qov_process qov(dir, {"-gui", "-l", "run.log"});
  const std::string main = first_shown("Qov 4.5"), messages = first_shown("Qov Messages");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(messages.empty());
  Display *d = XOpenDisplay(nullptr);
  ASSERT_TRUE(d);
  look(d, dir, main, messages);
  XCloseDisplay(d);
  xdotool("windowunmap --sync " + messages);
  xdotool("mousemove --sync --window " + main + " 200 16");
  EXPECT_TRUE(escape_ends(main, qov));
  EXPECT_EQ(qov.wait(0), 0);
}

// With no window manager the message window opens where the program places it: wholly on the screen
// and clear of the main window's top row, the menu titles and the Messages button.
TEST(MessageWindowPlace, WithNoWindowManagerItLeavesTheMenuTitlesUncovered)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  const auto look = [](Display *d, gui_driver::run_folder &, const std::string &main,
                       const std::string &messages) {
    const placing p = placing_now(d, main, messages);
    ASSERT_LT(title_x("Help"), p.top_row.w);  // the titles lie in that row
    EXPECT_TRUE(p.clear()) << p;
  };
  run_with_message_window("/tmp/qov_message_place_XXXXXX", look);
}

// With no window manager the message window is placed from where the main window is now: after
// resize_window has made the main window smaller and moved it, and on a screen smaller than the
// main window's opening size, the message window lies on the screen below the menu titles.
TEST(MessageWindowPlace, WithNoWindowManagerItFollowsTheMainWindow)
{
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  struct screen_case {
    const char *screen;
    const char *macro;  // run from Macros / Run once both windows show, or null
  } cases[] = {
      {"800x600x24", "resize_window 300 200\n"},
      {"640x480x24", nullptr},
  };
  for (const screen_case &c : cases) {
    SCOPED_TRACE(c.screen);
    private_xvfb server(nullptr, nullptr, c.screen);
    ASSERT_TRUE(server.ok());
    const auto look = [&c](Display *d, gui_driver::run_folder &dir, const std::string &main,
                           const std::string &messages) {
      if (c.macro) {
        const int before = screen_rect(d, id_of(main)).h;
        write_file_text(dir / "resize.mac", c.macro);
        ASSERT_TRUE(run_macro(main, dir / "resize.mac"));
        for (int i = 0; i < 1200 && screen_rect(d, id_of(main)).h == before; i++) usleep(100000);
        ASSERT_NE(screen_rect(d, id_of(main)).h, before) << "the main window kept its size";
      }
      const placing p = clear_placing(d, main, messages);
      EXPECT_TRUE(p.clear()) << p;
    };
    run_with_message_window("/tmp/qov_message_follow_XXXXXX", look);
  }
}

// With no window manager, on a screen narrower or shorter than the main window's starting size, the
// main window opens no larger than the screen and centred on it, as the server has it, and its
// Messages button (at its top right) lies on the screen: a click there brings back the message
// window taken off the screen.  On a screen of the starting size nothing changes: it fills it.
TEST(MainWindowPlace, OnASmallScreenItFitsAndItsMessagesButtonServes)
{
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  struct screen_case {
    const char *screen;
    rect opens;
  } cases[] = {
      {"640x480x24", {0, 0, 640, 480}},
      {"800x600x24", {0, 0, 800, 600}},
      {"600x900x24", {0, 150, 600, 600}},
  };
  for (const screen_case &c : cases) {
    SCOPED_TRACE(c.screen);
    private_xvfb server(nullptr, nullptr, c.screen);
    ASSERT_TRUE(server.ok());
    const auto look = [&c](Display *d, gui_driver::run_folder &, const std::string &main,
                           const std::string &messages) {
      const rect at = screen_rect(d, id_of(main));
      EXPECT_TRUE(at.x == c.opens.x && at.y == c.opens.y && at.w == c.opens.w && at.h == c.opens.h)
          << "main window at " << at.x << "," << at.y << " " << at.w << "x" << at.h;
      xdotool("windowunmap --sync " + messages);
      const int button_middle = at.w - gui_display::b() - 2 - 95 / 2;
      xdotool("mousemove --sync --window " + main + " " + std::to_string(button_middle) + " 16 click 1");
      bool back = false;
      for (int i = 0; i < 1200 && !(back = shown(messages, "Qov Messages")); i++) usleep(100000);
      EXPECT_TRUE(back) << "the Messages button at " << button_middle << ",16 in the main window";
    };
    run_with_message_window("/tmp/qov_main_place_XXXXXX", look);
  }
}
