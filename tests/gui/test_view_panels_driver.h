// Drivers of the interface for the view-panel tests: the interface started in a (child) process
// learning from the start, xdotool run beside the event loop for menus, choices, sliders, keys and
// clicks, the learned lines read back, and the record fields the view panels' commands set.
#ifndef QOV_TESTS_GUI_VIEW_PANELS_DRIVER_H
#define QOV_TESTS_GUI_VIEW_PANELS_DRIVER_H

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_panels.h"
#include "gui/qov_view.h"
#include "gui/qov_widgets.h"
#include "render/qov_light.h"
#include "runtime/qov_logger.h"
#include "tests/gui/panel_driver.h"
#include "tests/gui/popup_waits.h"
#include "tests/gui/private_display.h"
#include "tests/runtime/child_run.h"

namespace view_panels_driver {

inline const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

using gui_driver::joined;

inline std::string &output = gui_driver::output();
inline std::string &work_dir = gui_driver::work_dir();

inline void pump() { gui_driver::deliver(); }

inline bool start_interface()
{
  return gui_driver::start_interface("/tmp/qov_view_panels_XXXXXX") && ogl_win;
}

inline std::vector<std::string> learned() { return gui_driver::learned_lines(); }

// xdotool with these words, run beside the event loop, then the events it caused handled.
inline void xdo_run(const std::vector<std::string> &words)
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv = {(char *)"xdotool"};
    for (const std::string &w : words) argv.push_back((char *)w.c_str());
    argv.push_back(nullptr);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execvp("xdotool", argv.data());
    _exit(127);
  }
  int status = 0;
  for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; i++) {
    gui_process_events(0.005);
    usleep(2000);
  }

  for (int i = 0; i < 10; i++) {
    usleep(5000);
    pump();
  }
}

// The words run by xdotool, then a question where the pointer is: the server answers only once it
// has handled all the input before, so the events it caused are on their way to this process when
// xdotool ends.  ("type" takes every word after it: the question is then a run of its own.)
inline void xdo(const std::vector<std::string> &words)
{
  if (std::find(words.begin(), words.end(), "type") != words.end()) {
    xdo_run(words);
    xdo_run({"getmouselocation"});
    return;
  }
  std::vector<std::string> asked = words;
  asked.push_back("getmouselocation");
  xdo_run(asked);
}

// Where a widget's centre is on the screen.
inline void screen_point(Fl_Widget *w, int dx, int dy, int *x, int *y)
{
  Fl_Window *win = w->window() ? w->window() : (Fl_Window *)w;
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(win), RootWindow(fl_display, fl_screen), 0, 0, x, y,
                        &child);
  *x += w->x() + dx;
  *y += w->y() + dy;
}

inline std::vector<std::string> at(Fl_Widget *w, int dx, int dy)
{
  int x, y;
  screen_point(w, dx, dy, &x, &y);
  return {"mousemove", std::to_string(x), std::to_string(y)};
}

inline void click(Fl_Widget *w)
{
  std::vector<std::string> words = at(w, w->w() / 2, w->h() / 2);
  words.insert(words.end(), {"sleep", "0.1", "click", "1"});
  xdo(words);
}

// The place of an entry among its menu's items, or -1.
inline int item_index(const Fl_Menu_Item *first, const char *text)
{
  const Fl_Menu_Item *item = first;
  for (int k = 0; item && item->text; k++, item = item->next())
    if (strcmp(item->text, text) == 0) return k;
  return -1;
}

// A menu-bar entry (in a submenu when sub is given): its title clicked, then the entry reached
// with the arrow keys.
inline void menu_path(const char *title, const char *sub, const char *entry)
{
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  const Fl_Menu_Item *m = bar->menu();
  int x = 6, index = -1, sub_index = -1;
  for (int i = 0; m[i].text; i = (int)(m[i].next() - m)) {
    const int w = m[i].measure(nullptr, bar) + 16;
    if (strcmp(m[i].text, title) == 0) {
      const Fl_Menu_Item *items = &m[i] + 1;
      if (sub) {
        sub_index = item_index(items, sub);
        if (sub_index >= 0) index = item_index(items[0].next(sub_index) + 1, entry);
      } else {
        index = item_index(items, entry);
      }
      break;
    }
    x += w;
  }
  ASSERT_GE(index, 0) << title << "/" << entry;
  std::vector<KeySym> keys;
  if (sub) {
    keys.insert(keys.end(), sub_index + 1, XK_Down);
    keys.push_back(XK_Right);
    keys.insert(keys.end(), index, XK_Down);
  } else {
    keys.insert(keys.end(), index + 1, XK_Down);
  }
  keys.push_back(XK_Return);
  int sx, sy;
  screen_point(bar, x + 10, bar->h() / 2, &sx, &sy);
  EXPECT_TRUE(popup_waits::click_then_keys(sx, sy, keys)) << title << "/" << entry;
}

inline void menu(const char *title, const char *entry) { menu_path(title, nullptr, entry); }

// A choice's pop-up opened by a click and item n picked with the arrow keys once it is up.
inline void choose(Fl_Choice *c, int n)
{
  const int from = c->value();
  std::vector<KeySym> keys;
  for (int k = from; k < n; k++) keys.push_back(XK_Down);
  for (int k = n; k < from; k++) keys.push_back(XK_Up);
  keys.push_back(XK_Return);
  int x, y;
  screen_point(c, c->w() / 2, c->h() / 2, &x, &y);
  EXPECT_TRUE(popup_waits::click_then_keys(x, y, keys)) << (c->label() ? c->label() : "choice");
}

// A value slider's knob (the value box takes the left 35 pixels) pressed and dragged to the place
// of the fraction f of its range; release false keeps the button down.
inline int knob_x(Fl_Valuator *s, double f)
{
  const int track = s->w() - 35 - 4;
  const int knob = (s->h() - 4) / 2 + 1 + 4;
  const int x = 35 + 2 + (int)(f * (track - knob) + 0.5) + knob / 2;
  return f <= 0.0 ? x - 15 : f >= 1.0 ? x + 15 : x;  // past the ends: the end values
}

// The release is a run of its own, given once the last move has been handled: the toolkit sends a
// move on after the other events it read with it, so a release read in the same batch would land
// before the last move and leave the value of the move before it.
inline void slide(Fl_Valuator *s, double f, bool release = true)
{
  const double now = (s->value() - s->minimum()) / (s->maximum() - s->minimum());
  std::vector<std::string> words = at(s, knob_x(s, std::min(std::max(now, 0.001), 0.999)), s->h() / 2);
  int x, y;
  screen_point(s, knob_x(s, f), s->h() / 2, &x, &y);
  words.insert(words.end(), {"sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mousemove",
                             std::to_string(x - 3), std::to_string(y), "sleep", "0.1", "mousemove",
                             std::to_string(x), std::to_string(y)});
  xdo(words);
  if (release) xdo({"mouseup", "1"});
}

inline void keys(const std::vector<std::string> &names)
{
  std::vector<std::string> words;
  for (const std::string &n : names) words.insert(words.end(), {"key", n});
  xdo(words);
}

inline Fl_Widget *find(Fl_Group *g, const char *label)
{
  for (int i = 0; g && i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w))
      if (Fl_Widget *found = find(inner, label)) return found;
  }
  return nullptr;
}

inline Fl_Window *window_titled(const char *title)
{
  for (int i = 0; gui_window_at(i); i++)
    if (gui_window_at(i)->label() && strcmp(gui_window_at(i)->label(), title) == 0)
      return gui_window_at(i);
  return nullptr;
}

inline Fl_Window *panel = nullptr;  // the panel under test
inline Fl_Valuator *slider(const char *label) { return (Fl_Valuator *)find(panel, label); }
inline Fl_Button *button(const char *label) { return (Fl_Button *)find(panel, label); }
inline Fl_Choice *choice(const char *label) { return (Fl_Choice *)find(panel, label); }
inline Fl_Input *input(const char *label) { return (Fl_Input *)find(panel, label); }

// Opens a panel from the menu and waits until the server has mapped it.
inline bool open_panel(const char *title, const char *entry, const char *panel_title)
{
  menu(title, entry);
  panel = window_titled(panel_title);
  return panel && popup_waits::pump_until([] { return popup_waits::viewable(panel); });
}

// The record fields that the panels' commands set, one line.
inline std::string fields()
{
  const qov_light_values *l = qov_light_get();
  double a, b, g;
  get_molecule_rotation(&a, &b, &g);
  char text[1200];
  snprintf(text, sizeof text,
           "light %.3f %.3f %.3f|%.3f %.3f %.3f|%.3f|%.3f\n"
           "projection %d room %d parallax %d %.3f near %.3f far %.3f width %.3f\n"
           "movie %d %d %.3f %d spin %d %.5f\n"
           "auto %d snap %d origins [%s] [%s] centre %d motion %d moving %d rotation %.3f %.3f %.3f "
           "pending %d\n",
           l->light_position[0], l->light_position[1], l->light_position[2], l->diffuse_light[0],
           l->diffuse_light[1], l->diffuse_light[2], l->specular_light[0], l->mat_shininess,
           gs.projection, gs.room, gs.parallax_on, gs.parallax, gs.z_near, gs.z_far,
           gs.view_width, gs.movie_type, gs.movie_cycle, gs.movie_rate, gs.movie_on,
           gs.spin_enabled, gs.spin_step, gs.auto_position, gs.snap_origins,
           gs.receptor_origin_spec, gs.ligand_origin_spec, qov_get_centre_thing(),
           qov_get_docking_motion(), gs.moving_thing, a, b, g, gs.edits_pending);
  return text;
}

inline void open_molecules()
{
  qov_update_state(OPEN_RECEPTOR, ubq);
  qov_update_state(OPEN_LIGAND, ubq);
  pump();
  learned();
}

#define RUN_GUI_CHILD(...) GUI_DRIVER_CHILD(start_interface(), __VA_ARGS__)

// The text between "<tag>{" and "}" in a child's output.
inline std::string part(const std::string &out, const std::string &tag)
{
  const size_t start = out.find(tag + "{");
  if (start == std::string::npos) return "";
  const size_t end = out.find("}", start);
  return out.substr(start + tag.size() + 1, end - start - tag.size() - 1);
}

// The learned lines replayed as a macro in a fresh interface (with the molecules open when
// asked): the record fields they set.
inline std::string replayed(const std::string &lines, bool molecules)
{
  child_result r = run_in_child([&]() -> int {
    if (!start_interface()) return 3;
    if (molecules) open_molecules();
    const std::string path = work_dir + "/replay.mac";
    write_file_text(path, lines);
    qov_update_state(RUN_MACRO_FILE, path.c_str());
    pump();
    std::printf("@@fields{%s}", fields().c_str());
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir);
    return 0;
  });
  return part(r.out, "@@fields");
}

inline std::string line(const char *format, double a)
{
  char text[200];
  snprintf(text, sizeof text, format, a);
  return text;
}

inline std::string line(const char *format, double a, double b)
{
  char text[200];
  snprintf(text, sizeof text, format, a, b);
  return text;
}

inline std::string line(const char *format, double a, double b, double c)
{
  char text[200];
  snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace view_panels_driver

using namespace view_panels_driver;

#endif
