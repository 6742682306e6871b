// Test helper for the display panels: the interface started in a child process on the private X
// server, learning from the start; a panel found by its title and its controls by their labels;
// real input through the XTest extension at the controls' places on the screen (clicks, slider
// drags watched until the slider reads the wanted value, a choice opened with a click and an item
// taken with the arrow keys and Enter); the learned lines read back; a macro replayed.
#ifndef QOV_TESTS_GUI_MOLECULE_PANELS_DRIVER_H
#define QOV_TESTS_GUI_MOLECULE_PANELS_DRIVER_H

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace panel_driver {

using gui_driver::deliver;
using gui_driver::joined;
using gui_driver::macro_lines;
using gui_driver::output;
using gui_driver::pick;
using gui_driver::pump;
using gui_driver::window_titled;
using gui_driver::work_dir;

// Starts the interface in this (child) process in a folder of its own.
inline bool start_interface()
{
  return gui_driver::start_interface("/tmp/qov_gui_panels_XXXXXX") && ogl_win;
}

// The lines learned since the last call (learning goes on).
inline std::vector<std::string> learned() { return gui_driver::learned_lines(); }

// Runs the lines as a macro file.
inline void replay(const std::string &lines) { gui_driver::replay_text(lines); }

inline Fl_Widget *find_in(Fl_Group *g, const char *label)
{
  return gui_driver::find_labelled(g, label);
}

inline Fl_Widget *control(const char *title, const char *label) { return find_in(window_titled(title), label); }

// A window's place on the screen as the server has it.
using gui_driver::screen_origin;

inline void move_to(Fl_Widget *w, int dx, int dy)
{
  int x = 0, y = 0;
  screen_origin(w->window(), &x, &y);
  XTestFakeMotionEvent(fl_display, fl_screen, x + w->x() + dx, y + w->y() + dy, 0);
  deliver();
}

inline void button(bool down)
{
  XTestFakeButtonEvent(fl_display, 1, down ? True : False, 0);
  deliver();
}

inline void click(Fl_Widget *w)
{
  move_to(w, w->w() / 2, w->h() / 2);
  button(true);
  button(false);
}

inline void key(KeySym sym, bool shift = false)
{
  gui_driver::xtest_key(sym, shift);
}

// A choice opened by a click, moved to the item with the arrow keys once its menu is up and taken
// with Enter.
inline void choose(Fl_Widget *w, int item)
{
  Fl_Choice *c = (Fl_Choice *)w;
  const int from = c->value();
  int x = 0, y = 0;
  screen_origin(w->window(), &x, &y);
  std::vector<KeySym> keys(from < item ? item - from : from - item, from < item ? XK_Down : XK_Up);
  keys.push_back(XK_Return);
  popup_waits::click_then_keys(x + w->x() + w->w() / 2, y + w->y() + w->h() / 2, keys);
  for (int i = 0; i < 10; i++) deliver();
}

// Text typed where the keyboard focus is, a key at a time.
inline void type_text(const std::string &text)
{
  for (char c : text) {
    const KeySym sym = (KeySym)(unsigned char)c;
    key(sym, XkbKeycodeToKeysym(fl_display, XKeysymToKeycode(fl_display, sym), 0, 0) != sym);
    deliver();
  }
}

// The slider's knob pressed and dragged a pixel at a time towards the value, watched as a user
// watches the number, and released where it reads the value or, when no pixel gives the value
// itself, where it passed it last; each value the drag shows is recorded.  Answers the value at the
// release.
inline double drag_to(Fl_Widget *w, double value, std::vector<double> *passed = nullptr)
{
  Fl_Value_Slider *s = (Fl_Value_Slider *)w;
  // The value box takes the left 35 pixels; the knob (17 pixels here) rides the rest.
  const int left = 35, knob = 17, track = s->w() - left - Fl::box_dw(s->box());
  const double f = (s->value() - s->minimum()) / (s->maximum() - s->minimum());
  int x = left + Fl::box_dx(s->box()) + (int)(f * (track - knob) + 0.5) + knob / 2;
  double last = s->value();
  move_to(w, x, s->h() / 2);
  button(true);
  int turns = 0, dir = 0;
  for (int steps = 0; steps < 600 && s->value() != value && turns < 3; steps++) {
    if (passed && s->value() != last) passed->push_back(s->value());
    last = s->value();
    const int want = s->value() < value ? 1 : -1;
    if (dir && want != dir) turns++;
    dir = want;
    x += dir;
    if (x < -20 || x > s->w() + 20) break;
    move_to(w, x, s->h() / 2);
  }
  if (passed && s->value() != last) passed->push_back(s->value());
  button(false);
  return s->value();
}

inline int state(Fl_Widget *w) { return ((Fl_Button *)w)->value(); }

}  // namespace panel_driver

// Runs the body (a lambda answering its failure count) in a child with the interface started; the
// child's output after "@@" is what the body printed.
#define RUN_PANEL_CHILD(...)                                                  \
  ASSERT_TRUE(shared_xvfb().ok());                                             \
  child_result r = run_in_child([&]() -> int {                                 \
    if (!panel_driver::start_interface()) return 3;                            \
    std::printf("@@");                                                         \
    int failures = (__VA_ARGS__)();                                                   \
    if (failures) std::printf("\nmessages:\n%s", panel_driver::output().c_str()); \
    if (chdir("/") == 0) std::filesystem::remove_all(panel_driver::work_dir());   \
    return failures ? 10 + failures : 0;                                       \
  });                                                                          \
  ASSERT_EQ(r.status, 0) << r.out;                                             \
  r.out = r.out.substr(r.out.find("@@") + 2)

#endif
