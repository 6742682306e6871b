// Keys and the message window in the real program (bin/qov -gui with its message window and its log,
// no window manager unless said) driven from outside with xdotool, as a user would: Escape and q
// over a panel or a selector just opened (the view still holding the keyboard focus), over the main
// window's menu bar, buttons, sliders and fields, in an open menu, and over the view where the
// progress panel has just withdrawn, the pointer unmoved, leave the program running,
// and Alt+m there, or over the progress panel during a job, shows the message window; the message
// window's Save refuses the session log, which stays whole; a message window closed by another
// program comes back, a new one, through the Messages button or Alt+m, and shows what comes next.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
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

// Whether the window with this id is shown within two minutes, while the program runs.
bool comes_back(desktop &run, const std::string &id, const char *title)
{
  for (int i = 0; i < 1200 && run.running(); i++) {
    if (shown(id, title)) return true;
    usleep(100000);
  }
  return false;
}

// The message window's text saved into `name` (in the run's folder) through its Save button and
// selector; whether the selector came.  The window is put at the screen's top left first.
bool save_messages(const desktop &run, const std::string &messages, const std::string &name)
{
  xdotool("windowmove --sync " + messages + " 0 0");
  xdotool("windowraise " + messages);
  xdotool("mousemove --sync --window " + messages + " 50 503 click 1");  // Save
  const std::string selector = first_shown("Save Messages");
  if (selector.empty()) return false;
  xdotool("windowraise " + selector);
  xdotool("mousemove --sync --window " + selector + " 175 422 click 1");  // File
  xdotool("key ctrl+a ctrl+k");
  xdotool("type --delay 20 '" + run.dir / name + "'");
  xdotool("key Return");
  for (int i = 0; i < 200 && shown(selector, "Save Messages"); i++) usleep(100000);
  return true;
}

// The message window's text saved into `name` holds `text`: saved again (at most three times) while
// the window may not have read all of it yet.
bool saved_text_holds(const desktop &run, const std::string &messages, const std::string &name, const std::string &text)
{
  for (int tries = 0; tries < 3; tries++) {
    if (!save_messages(run, messages, name)) return false;
    for (int i = 0; i < 50; i++) {
      if (read_file_text(run.dir / name).find(text) != std::string::npos) return true;
      usleep(100000);
    }
  }
  return false;
}

}  // namespace

// Each of Controls / Docking, Graphics / Solid Surfaces and File / Open / Receptor opened from the
// menu bar, the pointer then first on the view (which takes the keyboard focus) and then on the new
// window: Escape and q there leave the program running (the log has no stop banner), and Alt+m
// there brings back the message window taken off the screen, so every key before it was handled.
// The selector again once its File field has been clicked.  Escape over the view still ends the
// program with status 0.
TEST(PanelKeys, EscapeAndQOverAPanelOrSelectorLeaveTheProgramRunning)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_panel_keys_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  struct Case {
    const char *menu, *keys, *title;
    bool click_file;  // the selector's File field clicked first
  } cases[] = {
      {"Controls", "Down Down Down Return", "Docking Control", false},
      {"Graphics", "Down Down Return", "Solid Surfaces", false},
      {"File", "Down Right Return", "Open Receptor", false},
      {"File", "Down Right Return", "Open Receptor", true},
  };
  for (const Case &c : cases) {
    xdotool("windowraise " + run.main);
    xdotool("mousemove --sync --window " + run.main + " " + std::to_string(title_x(c.menu)) + " 16 click 1");
    ASSERT_TRUE(menu_shown()) << c.title;
    ASSERT_TRUE(menu_keys_typed(c.keys)) << c.title;
    const std::string panel = first_shown(c.title);
    ASSERT_FALSE(panel.empty()) << c.title << "\n" << run.log();
    // Off the menu bar, where the next menu is opened.
    xdotool("windowmove --sync " + panel + " 560 260");
    xdotool("windowunmap --sync " + run.messages);
    run.pointer_on_view();
    xdotool("windowraise " + panel);
    xdotool("mousemove --sync --window " + panel + " 60 30");
    if (c.click_file) xdotool("mousemove --sync --window " + panel + " 150 422 click 1");
    xdotool("key Escape");
    xdotool("key q");
    xdotool("key alt+m");
    EXPECT_TRUE(comes_back(run, run.messages, "Qov Messages")) << c.title << (c.click_file ? " (File clicked)" : "");
    ASSERT_TRUE(run.running()) << c.title << "\n" << run.log();
    EXPECT_EQ(run.log().find(stop_banner), std::string::npos) << c.title;
    xdotool("windowmove --sync " + run.messages + " 700 520");
  }
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
  EXPECT_NE(run.log().find(stop_banner), std::string::npos) << run.log();
}

namespace {

// The main window's width and height as the X server has them.
void window_size(const std::string &id, int *w, int *h)
{
  *w = *h = 0;
  const std::string g = xdotool("getwindowgeometry " + id);
  const size_t at = g.find("Geometry: ");
  if (at != std::string::npos) sscanf(g.c_str() + at + 10, "%dx%d", w, h);
}

// Keys pressed with the pointer somewhere on the main window, after an optional click there and
// keys that open a cascade.
struct control_keys {
  const char *what;
  int x, y;
  bool click;        // a click there first
  const char *menu;  // the keys that open a cascade after the click, or null
  const char *keys;
};

// Each case's keys leave the program running: Alt+m after them brings back the message window, taken
// off the screen before (unmapped, or iconified under a window manager), so they were all handled,
// and the log has no stop banner.  Then Escape over the view ends the program with status 0.
void keys_leave_running(desktop &run, const std::vector<control_keys> &cases, bool window_manager = false)
{
  for (const control_keys &c : cases) {
    xdotool((window_manager ? "windowminimize --sync " : "windowunmap --sync ") + run.messages);
    run.pointer_on_view();
    xdotool("windowraise " + run.main);
    xdotool("mousemove --sync --window " + run.main + " " + std::to_string(c.x) + " " + std::to_string(c.y));
    if (c.click) xdotool("click 1");
    if (c.menu) {
      ASSERT_TRUE(menu_shown()) << c.what;
      ASSERT_TRUE(menu_keys_typed(c.menu)) << c.what;
    }
    xdotool("key " + std::string(c.keys));
    xdotool("key alt+m");
    EXPECT_TRUE(comes_back(run, run.messages, "Qov Messages")) << c.what;
    ASSERT_TRUE(run.running()) << c.what << "\n" << run.log();
    EXPECT_EQ(run.log().find(stop_banner), std::string::npos) << c.what;
    xdotool("windowmove --sync " + run.messages + " 700 520");
  }
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
  EXPECT_NE(run.log().find(stop_banner), std::string::npos) << run.log();
}

}  // namespace

// Escape and q with the pointer on the main window's controls, not on the view: the menu bar past
// its titles, the Messages button, a display tool button, the zoom slider, the R: field after a
// click in it, and an open File / Save cascade (keyboard-opened, the pointer on its title) closed
// with Escape and then Escape again.
TEST(PanelKeys, EscapeAndQOverTheMainWindowsControlsLeaveTheProgramRunning)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_control_keys_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  int W = 0, H = 0;
  window_size(run.main, &W, &H);
  ASSERT_GT(W, 0);
  const int b = gui_display::b();
  const std::vector<control_keys> cases = {
      {"menu bar past its titles", b + 296, 16, false, nullptr, "Escape q"},
      {"Messages button", W - b - 50, 16, false, nullptr, "Escape q"},
      {"display tool button", W - b + 16, 43, false, nullptr, "Escape q"},
      {"zoom slider", 15, H - b - 100, false, nullptr, "Escape q"},
      {"R: field, clicked", 80, H - b + 16, true, nullptr, "Escape"},
      {"File / Save cascade", title_x("File"), 16, true, "Down Down Down Right", "Escape Escape"},
  };
  keys_leave_running(run, cases);
}

// The same under a window manager (twm, on a server of the test's own), which gives the main window
// the keyboard focus and starts the message window iconic: Escape and q over the menu bar, the
// Messages button and the zoom slider.
TEST(PanelKeys, UnderAWindowManagerEscapeAndQOverTheMainWindowsControlsLeaveTheProgramRunning)
{
  if (!program_on_path("xdotool") || !program_on_path("twm")) GTEST_SKIP() << "needs xdotool and twm";
  private_xvfb server;
  ASSERT_TRUE(server.ok());
  gui_driver::run_folder dir("/tmp/qov_control_keys_wm_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  const twm_running twm(dir.path);
  ASSERT_TRUE(popup_waits::window_manager_up()) << "twm did not start";
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {}, true);
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  int W = 0, H = 0;
  window_size(run.main, &W, &H);
  ASSERT_GT(W, 0);
  const int b = gui_display::b();
  const std::vector<control_keys> cases = {
      {"menu bar past its titles", b + 296, 16, false, nullptr, "Escape q"},
      {"Messages button", W - b - 50, 16, false, nullptr, "Escape q"},
      {"zoom slider", 15, H - b - 100, false, nullptr, "Escape q"},
  };
  keys_leave_running(run, cases, true);
}

// A job's progress panel over the view withdraws when the job ends (here by its Abort, the pointer
// on it): Escape and q pressed there at once, the pointer not moved, are not the view's and leave
// the program running.  Once the pointer has moved in the view, Escape ends the program.
TEST(PanelKeys, QuitKeysWhereAProgressPanelWithdrewFromOverTheViewLeaveTheProgramRunning)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  matrix_making making("/tmp/qov_withdrawn_keys_XXXXXX", "");
  ASSERT_FALSE(making.progress.empty()) << making.log();
  desktop &run = *making.run;
  const std::string &progress = making.progress;
  // The panel's Abort button (30, 232 in the panel) over the middle of the view.
  xdotool("windowmove --sync " + run.main + " 0 0");
  xdotool("windowmove --sync " + progress + " 200 150");
  run.abort(progress);
  EXPECT_TRUE(run.logs("\nMaking of translation matrices aborted.\n", 120)) << run.log();
  for (int i = 0; i < 1200 && shown(progress, "Qov Progress"); i++) usleep(100000);
  ASSERT_FALSE(shown(progress, "Qov Progress"));
  xdotool("windowunmap --sync " + run.messages);
  xdotool("key Escape");
  xdotool("key q");
  xdotool("key alt+m");
  EXPECT_TRUE(comes_back(run, run.messages, "Qov Messages")) << run.log();
  ASSERT_TRUE(run.running()) << run.log();
  EXPECT_EQ(run.log().find(stop_banner), std::string::npos) << run.log();
  xdotool("mousemove_relative --sync 5 5");
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
  EXPECT_NE(run.log().find(stop_banner), std::string::npos) << run.log();
}

// During a job (matrices made from a macro) Alt+m with the pointer on the progress panel brings back
// the message window, and Escape and q there leave the job and the program running; Abort then ends
// the job.
TEST(PanelKeys, AltMOverTheProgressPanelDuringAJobShowsTheMessageWindow)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  matrix_making making("/tmp/qov_progress_keys_XXXXXX", "");
  ASSERT_FALSE(making.progress.empty()) << making.log();
  desktop &run = *making.run;
  const std::string &progress = making.progress;
  xdotool("windowmove --sync " + progress + " 560 260");
  xdotool("windowunmap --sync " + run.messages);
  run.pointer_on_view();
  xdotool("windowraise " + progress);
  xdotool("mousemove --sync --window " + progress + " 60 20");
  xdotool("key Escape");
  xdotool("key q");
  xdotool("key alt+m");
  EXPECT_TRUE(comes_back(run, run.messages, "Qov Messages")) << run.log();
  ASSERT_TRUE(run.running()) << run.log();
  EXPECT_EQ(run.log().find(" translation matrices in "), std::string::npos) << "made before the Abort\n" << run.log();
  run.abort(progress);
  EXPECT_TRUE(run.logs("\nMaking of translation matrices aborted.\n", 120)) << run.log();
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
}

// The message window's Save onto the session log (run.log, named as the selector gives it) is
// refused with a line saying so, and the log stays whole: its start banner and every line as
// written, no zero byte, its later lines after them.  A Save to another file then holds the refusal.
TEST(MessageWindowSave, OntoTheSessionLogIsRefusedAndTheLogStaysWhole)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_save_log_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  write_file_text(dir / "after.mac", "memory_status\n");
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  const std::string before = run.log();
  ASSERT_EQ(before.compare(0, 10, "----------"), 0) << before;
  ASSERT_TRUE(save_messages(run, run.messages, "run.log"));
  const std::string refused = "\nSave to " + dir / "run.log" + " failed! Messages not saved!\n** [it is the session log file]\n";
  EXPECT_TRUE(saved_text_holds(run, run.messages, "shown.log", refused)) << read_file_text(dir / "shown.log");
  ASSERT_TRUE(run.run_macro(dir / "after.mac"));
  ASSERT_TRUE(run.logs("Current memory allocation", 120)) << run.log();
  const std::string after = run.log();
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << after;
  EXPECT_EQ(after.find('\0'), std::string::npos);
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
}

// The message window destroyed by another program ends its process; the Messages button (and then
// Alt+m over the view, after a second such close) starts a new one, which shows, and which then
// takes the messages that follow: a macro's output is in the text it saves.  The program says once
// that the old link broke.
TEST(MessageWindowGone, MessagesButtonOrAltMBringsANewOne)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_messages_gone_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  ASSERT_FALSE(run.messages.empty());
  std::string messages = run.messages;
  std::set<pid_t> known;  // the message windows' processes seen running
  int round = 0;
  for (const char *how : {"button", "alt+m"}) {
    message_link::monitors_of(run.qov.pid, &known);
    // Closed once its process has laid out the window it just showed, so that it is free to end.
    ASSERT_TRUE(message_link::wait_monitors_idle(run.qov.pid)) << how;
    {
      Display *d = XOpenDisplay(nullptr);
      ASSERT_TRUE(d);
      XDestroyWindow(d, (Window)std::stoul(messages));
      XSync(d, False);
      XCloseDisplay(d);
    }
    // Pressed once the program can hear that the window went: its process has ended and the
    // program's end of the link is closed from the other end.
    ASSERT_TRUE(message_link::wait_monitor_gone(run.qov.pid, &known)) << how;
    xdotool("windowraise " + run.main);
    if (std::string(how) == "button") {
      xdotool("mousemove --sync --window " + run.main + " " + std::to_string(800 - 95 - 34 - 2 + 47) + " 16 click 1");
    } else {
      run.pointer_on_view();
      xdotool("key alt+m");
    }
    messages = first_shown("Qov Messages");
    ASSERT_FALSE(messages.empty()) << how << "\n" << run.log();
    EXPECT_EQ(message_link::monitors_of(run.qov.pid, &known).size(), 1u) << how;
    const std::string macro = "after" + std::to_string(++round) + ".mac";
    write_file_text(dir / macro, "memory_status\n");
    ASSERT_TRUE(run.run_macro(dir / macro));
    ASSERT_TRUE(run.logs("Running macro: " + dir / macro, 120)) << run.log();
    const std::string saved = "shown" + std::to_string(round) + ".log";
    EXPECT_TRUE(saved_text_holds(run, messages, saved, "Running macro: " + dir / macro))
        << how << "\n" << read_file_text(dir / saved);
    xdotool("windowmove --sync " + messages + " 700 520");
  }
  const std::string log = run.log(), broke = "*Error* Pipe to Message Window broke? Continuing with stdout.\n";
  EXPECT_NE(log.find(broke), std::string::npos) << log;
  // The message window just moved off the spot the pointer left, and the selector that saved its
  // text just went: the Escape is pressed again, the pointer moved on, until the program has heard.
  run.pointer_on_view();
  EXPECT_TRUE(escape_ends(run.main, run.qov)) << run.log();
  EXPECT_EQ(run.qov.wait(0), 0) << run.log();
  // The toolkit's complaints about the windows that are gone never reach the user's output.
  const std::string out = read_file_text(dir / "out.txt");
  EXPECT_EQ(out.find("BadWindow"), std::string::npos) << out;
}
