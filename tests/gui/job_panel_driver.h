// Test helper for the job panels (docking, matching, clustering): the interface started in a child
// process on the private X server, learning from the start; panels opened through the main menu;
// their controls found by label and used through the toolkit's event handling (a press, drag and
// release at the control's place in its window), choices through their menus; the learned macro
// read back and replayed.
#ifndef QOV_TESTS_GUI_JOB_PANEL_DRIVER_H
#define QOV_TESTS_GUI_JOB_PANEL_DRIVER_H

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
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
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace job_panels {

using gui_driver::joined;
using gui_driver::output;
using gui_driver::pick;
using gui_driver::pump;
using gui_driver::window_titled;
using gui_driver::work_dir;

// The interface in this (child) process, in a folder of its own.
inline bool start_interface() { return gui_driver::start_interface("/tmp/qov_job_panels_XXXXXX"); }
inline void stop_interface() { gui_driver::leave_interface(); }

// The command lines learned so far (learning goes on).
inline std::vector<std::string> learned() { return gui_driver::learned_lines(); }

// Runs these lines as a macro file.
inline void replay(const std::vector<std::string> &lines) { gui_driver::replay_text(joined(lines)); }

// Every widget inside the group, in building order.
inline void walk(Fl_Group *g, std::vector<Fl_Widget *> &all)
{
  for (int i = 0; i < g->children(); i++) {
    all.push_back(g->child(i));
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(g->child(i))) walk(inner, all);
  }
}

// The n-th widget (from 0, in building order) with this label inside the group.
inline Fl_Widget *find(Fl_Group *g, const char *label, int n = 0)
{
  std::vector<Fl_Widget *> all;
  walk(g, all);
  for (Fl_Widget *w : all)
    if (w->label() && strcmp(w->label(), label) == 0 && n-- == 0) return w;
  return nullptr;
}

// The n-th slider (from 0, in building order) inside the group.
inline Fl_Slider *slider_at(Fl_Group *g, int n)
{
  std::vector<Fl_Widget *> all;
  walk(g, all);
  for (Fl_Widget *w : all)
    if (Fl_Slider *s = dynamic_cast<Fl_Slider *>(w))
      if (n-- == 0) return s;
  return nullptr;
}

// A mouse event of button 1 at (x, y) of the window, through the toolkit's event handling.
inline void mouse(Fl_Window *win, int event, int x, int y)
{
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = win->x() + x;
  Fl::e_y_root = win->y() + y;
  Fl::e_keysym = FL_Button + 1;
  Fl::e_state = event == FL_RELEASE ? 0 : FL_BUTTON1;
  Fl::handle(event, win);
}

// A click at the widget's centre.
inline void click(Fl_Window *win, Fl_Widget *w)
{
  mouse(win, FL_PUSH, w->x() + w->w() / 2, w->y() + w->h() / 2);
  mouse(win, FL_RELEASE, w->x() + w->w() / 2, w->y() + w->h() / 2);
  pump();
}

// A choice's item chosen from its menu.
inline void choose(Fl_Widget *w, int item)
{
  Fl_Choice *c = (Fl_Choice *)w;
  c->picked(c->menu() + item);
  pump();
}

// The slider pressed on its track, dragged from its left end rightwards pixel by pixel until it
// shows the target or the first value above it, and released there.
inline void slide_to(Fl_Window *win, Fl_Slider *s, double target)
{
  const int y = s->y() + s->h() / 2;
  int x = s->x() + s->w() - 8;
  mouse(win, FL_PUSH, x, y);  // inside the track, clear of its frame
  for (x = s->x(); x < s->x() + s->w(); x++) {
    mouse(win, FL_DRAG, x, y);
    if (s->value() >= target - 1e-9) break;
  }
  mouse(win, FL_RELEASE, x, y);
  pump();
}

// ---- Tables of steps ----------------------------------------------------------------------------

enum kind { CHOICE, TOGGLE, SLIDER, ACTION };

// A control (the n-th with its label; a null label is the unlabelled scan slider), what is done
// with it (the item chosen, or the value slid to) and the line it learns.
struct step {
  const char *label;
  int nth;
  kind what;
  double value;
  const char *line;
};

// Does the step on the panel's widget.
inline void run_step(Fl_Window *panel, const step &s)
{
  Fl_Widget *w = s.label ? find(panel, s.label, s.nth) : slider_at(panel, 0);
  if (!w) {
    std::printf("no control %s\n", s.label ? s.label : "(scan slider)");
    return;
  }
  if (s.what == CHOICE) choose(w, (int)s.value);
  if (s.what == TOGGLE || s.what == ACTION) click(panel, w);
  if (s.what == SLIDER) slide_to(panel, (Fl_Slider *)w, s.value);
}

}  // namespace job_panels

// Runs the body (returning its failure count) in a child with the interface started.
#define RUN_PANEL_CHILD(...)                                           \
  ASSERT_TRUE(shared_xvfb().ok());                                     \
  child_result r = run_in_child([]() -> int {                          \
    using namespace job_panels;                                        \
    if (!start_interface()) return 3;                                  \
    std::printf("@@");                                                 \
    int failures = 0;                                                  \
    __VA_ARGS__;                                                       \
    std::fflush(stdout);                                               \
    stop_interface();                                                  \
    return failures;                                                   \
  });                                                                  \
  EXPECT_EQ(r.status, 0) << r.out

#endif
