// Test helper for the control panels: the interface started in a child process on the private X
// server, learning from the start, and real input on a panel's controls, found by their labels: the
// menu entry that opens it chosen with the keys, clicks and keys through the XTest extension at the
// controls' places on the screen, each pop-up and panel awaited until it is up.  What the controls sent is read back from the learned macro.
#ifndef QOV_TESTS_GUI_PANEL_CLICKS_H
#define QOV_TESTS_GUI_PANEL_CLICKS_H

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_browser.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace panel_clicks {

using gui_driver::macro_lines;
using gui_driver::output;
using gui_driver::work_dir;

inline void pump()
{
  gui_driver::deliver();
  gui_driver::deliver();
}

// Starts the interface in this (child) process in a folder of its own, learning from the start.
inline bool start_interface()
{
  qov_set_browser0("true");  // Help / Manual starts a program that does nothing
  return gui_driver::start_interface("/tmp/qov_gui_panel_XXXXXX");
}

inline void leave_interface() { gui_driver::leave_interface(); }

inline std::string read_text(const std::string &path) { return read_file_text(path); }

// The lines learned since the last call, as one text (learning goes on).
inline std::string learned() { return gui_driver::joined(gui_driver::learned_lines()); }

// Runs these lines as a macro file.
inline void replay(const std::string &lines) { gui_driver::replay_text(lines); }

// ---- The menu, by the keys ------------------------------------------------------------------

// Opens a menu entry as a user would: a click on the menu bar's title, then the arrow keys down the
// titles' entries (`path` holds each level's entry index, Right entering a submenu) and Return, each
// key given once the menu it is meant for is up.
inline bool menu_by_keys(const char *title, const std::vector<int> &path)
{
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  const Fl_Menu_Item *m = bar->menu();
  int x = bar->x() + 6;
  bool found = false;
  for (int i = 0; m[i].text; i = (int)(m[i].next() - m)) {
    const int w = m[i].measure(nullptr, bar) + 16;
    if (strcmp(m[i].text, title) == 0) {
      x += w / 2;
      found = true;
      break;
    }
    x += w;
  }
  if (!found) return false;
  const int y = bar->y() + bar->h() / 2;
  std::vector<KeySym> keys;
  for (size_t level = 0; level < path.size(); level++) {
    if (level > 0) keys.push_back(XK_Right);
    for (int k = 0; k <= path[level] - (level > 0 ? 1 : 0); k++) keys.push_back(XK_Down);
  }
  keys.push_back(XK_Return);
  int ox = 0, oy = 0;
  gui_driver::screen_origin(qov_display, &ox, &oy);
  return popup_waits::click_then_keys(ox + x, oy + y, keys);
}

// ---- Controls of a panel --------------------------------------------------------------------

inline Fl_Widget *find_widget(Fl_Group *g, const char *label)
{
  return gui_driver::find_labelled(g, label);
}

// The shown window with this title.
inline Fl_Window *panel_titled(const char *title)
{
  for (int i = 0;; i++) {
    gui_win *w = gui_window_at(i);
    if (!w) return nullptr;
    if (w->label() && strcmp(w->label(), title) == 0) return w;
  }
}

// The window with this title once the server shows it (at most 20 s), or null.
inline Fl_Window *panel_up(const char *title)
{
  Fl_Window *p = panel_titled(title);
  return p && popup_waits::pump_until([p] { return popup_waits::viewable(p); }) ? p : nullptr;
}

// Where the server put a window (the toolkit learns it only once the server has told it).
inline void window_origin(Fl_Window *win, int *x, int *y) { gui_driver::screen_origin(win, x, y); }

inline void move_to(Fl_Window *win, int x, int y)
{
  int ox = 0, oy = 0;
  window_origin(win, &ox, &oy);
  XTestFakeMotionEvent(fl_display, fl_screen, ox + x, oy + y, 0);
  pump();
}

inline void press(bool down)
{
  XTestFakeButtonEvent(fl_display, 1, down ? True : False, 0);
  pump();
}

inline void click_widget(Fl_Window *win, Fl_Widget *w)
{
  move_to(win, w->x() + w->w() / 2, w->y() + w->h() / 2);
  press(true);
  press(false);
}

inline void key(KeySym sym, bool shift = false)
{
  gui_driver::xtest_key(sym, shift);
  pump();
}

inline void type_text(const std::string &text)
{
  for (char c : text) {
    const KeySym sym = (KeySym)(unsigned char)c;
    key(sym, XkbKeycodeToKeysym(fl_display, XKeysymToKeycode(fl_display, sym), 0, 0) != sym);
  }
}

// Clicks into an input, puts the cursor after `at` characters (the end when negative) and types.
inline bool type_into(Fl_Window *win, const char *label, const std::string &text, int at = -1)
{
  Fl_Widget *in = find_widget(win, label);
  if (!in) return false;
  click_widget(win, in);
  if (Fl::focus() != in) return false;
  key(XK_End);
  if (at >= 0) {
    key(XK_Home);
    for (int i = 0; i < at; i++) key(XK_Right);
  }
  type_text(text);
  return true;
}

// Chooses item k of a choice: a click opens its menu on the current item, the arrow keys move
// from there once it is up, Return picks.  A menu that does not come up (an inactive choice) is
// waited for the seconds.
inline bool choose(Fl_Window *win, const char *label, int k, double seconds = 20.0)
{
  Fl_Choice *c = (Fl_Choice *)find_widget(win, label);
  if (!c) return false;
  int ox = 0, oy = 0;
  window_origin(win, &ox, &oy);
  const int from = c->value();
  std::vector<KeySym> keys(k >= from ? k - from : from - k, k >= from ? XK_Down : XK_Up);
  keys.push_back(XK_Return);
  return popup_waits::click_then_keys(ox + c->x() + c->w() / 2, oy + c->y() + c->h() / 2, keys, seconds);
}

// A slider pressed at a fraction of its track (past its value box) and released there.
inline bool slide_to(Fl_Window *win, const char *label, double fraction)
{
  Fl_Widget *s = find_widget(win, label);
  if (!s) return false;
  const int track = s->x() + 35, width = s->w() - 35;
  move_to(win, track + (int)(fraction * width), s->y() + s->h() / 2);
  press(true);
  press(false);
  return true;
}

}  // namespace panel_clicks

// Runs the body in a child with the interface started (its folder removed on every return); its
// standard output after "@@" is r.out.
#define RUN_PANEL_CHILD(...)                                                   \
  ASSERT_TRUE(shared_xvfb().ok());                                             \
  child_result r = run_in_child([&]() -> int {                                 \
    if (!panel_clicks::start_interface()) return 3;                            \
    std::printf("@@");                                                         \
    const int status = [&]() -> int {                                          \
      __VA_ARGS__;                                                             \
      return 0;                                                                \
    }();                                                                       \
    panel_clicks::leave_interface();                                           \
    return status;                                                             \
  });                                                                          \
  ASSERT_EQ(r.status, 0) << r.out;                                             \
  r.out = r.out.substr(r.out.find("@@") + 2)

#endif
