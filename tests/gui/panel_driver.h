// Shared test helper for the panel tests that run the interface in a child process on the private
// X server: the interface started in a folder of its own, learning from the start, its messages
// captured; events pumped; a main-menu entry picked; a window found by its title; the learned
// command lines read back and lines replayed as a macro file. The panel drivers build on it.
// For the tests that run the program itself: a folder of its own, shell commands (xdotool), a
// mapped window found by its title and a text awaited in an output file.
#ifndef QOV_TESTS_GUI_PANEL_DRIVER_H
#define QOV_TESTS_GUI_PANEL_DRIVER_H

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_logger.h"
#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

namespace gui_driver {

// What the interface logged since the start.
inline std::string &output()
{
  static std::string text;
  return text;
}
inline void capture(const char *text) { output() += text; }

inline int learn_from_start(void)
{
  qov_update_state(NO_LOGO);
  qov_update_state(LEARNING_ON);
  return 0;
}

inline void pump()
{
  for (int i = 0; i < 4; i++) gui_process_events(-1.0);
}

// The requests sent so far reach the server, then their events are handled.
inline void deliver()
{
  XSync(fl_display, False);
  pump();
}

inline std::string &work_dir()
{
  static std::string dir;
  return dir;
}

// Starts the interface in this (child) process in a new folder made from `dir_template`
// (ending in XXXXXX); false when the server or the folder is missing or no display was built.
inline bool start_interface(const char *dir_template)
{
  if (!shared_xvfb().ok()) return false;
  std::string dir = dir_template;
  if (!mkdtemp(&dir[0]) || chdir(dir.c_str()) != 0) return false;
  work_dir() = dir;
  gui_register_hooks();
  static char arg0[] = "qov";
  static char *argv[] = {arg0, nullptr};
  gui_start("qov", argv, learn_from_start);
  deliver();
  qov_logger_callback(capture);
  return qov_display != nullptr;
}

// Leaves the interface's folder and removes it.
inline void leave_interface()
{
  if (chdir("/") == 0 && !work_dir().empty()) std::filesystem::remove_all(work_dir());
}

// The command lines of a macro file's text (comments left out).
inline std::vector<std::string> macro_lines(const std::string &text)
{
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

inline std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return text;
}

// The command lines learned since the last call (learning goes on).
inline std::vector<std::string> learned_lines()
{
  const std::string path = work_dir() + "/learned.mac";
  qov_update_state(LEARNING_SAVE, path.c_str());
  const std::string text = read_file_text(path);
  unlink(path.c_str());
  qov_update_state(LEARNING_ON);
  return macro_lines(text);
}

// Runs this text as a macro file.
inline void replay_text(const std::string &text)
{
  const std::string path = work_dir() + "/replay.mac";
  write_file_text(path, text);
  qov_update_state(RUN_MACRO_FILE, path.c_str());
  unlink(path.c_str());
}

// A main-menu entry picked through the menu bar, as a click on it does.
inline void pick(const char *path)
{
  Fl_Menu_Bar *bar = (Fl_Menu_Bar *)gui_menu_bar();
  const Fl_Menu_Item *item = bar->find_item(path);
  if (item) bar->picked(item);
  pump();
}

// The registered window with this title, or null.
inline Fl_Window *window_titled(const char *title)
{
  for (int i = 0; gui_window_at(i); i++)
    if (gui_window_at(i)->label() && strcmp(gui_window_at(i)->label(), title) == 0)
      return gui_window_at(i);
  return nullptr;
}

// ---- The program run as its own process ---------------------------------------------------------

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What a shell command printed.
inline std::string sh(const std::string &command)
{
  std::string text;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) text += buffer;
  pclose(p);
  return text;
}

// A new folder made from the template (ending in XXXXXX), removed with all it holds at the end.
struct run_folder {
  std::string path;
  explicit run_folder(const char *name_template)
  {
    std::string name = name_template;
    if (mkdtemp(&name[0])) path = name;
  }
  ~run_folder()
  {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  run_folder(const run_folder &) = delete;
  run_folder &operator=(const run_folder &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// The X id of the mapped window with this title once there, after `settle_ms` more for its first
// drawing; "" when none came within the seconds.
inline std::string mapped_window(const std::string &title, double seconds, int settle_ms)
{
  for (double t = 0; t < seconds; t += 0.1) {
    std::string id =
        sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -1");
    if (!id.empty()) {
      id.pop_back();
      pause(settle_ms);
      return id;
    }
    pause(100);
  }
  return "";
}

// Whether the file comes to hold the text within the seconds.
inline bool wait_for_text(const std::string &file, const std::string &text, double seconds)
{
  for (double t = 0; t < seconds; t += 0.1) {
    if (read_file_text(file).find(text) != std::string::npos) return true;
    pause(100);
  }
  return false;
}

// A child widget of the group or of a group inside it with this label, or null.
inline Fl_Widget *find_labelled(Fl_Group *g, const char *label)
{
  for (int i = 0; g && i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w))
      if (Fl_Widget *found = find_labelled(inner, label)) return found;
  }
  return nullptr;
}

// What a control shows: a choice its item's text, a toggle on or off, a slider its value, an input
// its text.
inline std::string shown_by(Fl_Widget *w)
{
  if (!w) return "(no control)";
  if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w)) return c->text() ? c->text() : "(no item)";
  if (Fl_Valuator *v = dynamic_cast<Fl_Valuator *>(w)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v->value());
    return text;
  }
  if (Fl_Input *in = dynamic_cast<Fl_Input *>(w)) return in->value();
  if (Fl_Button *b = dynamic_cast<Fl_Button *>(w)) return b->value() ? "on" : "off";
  return "(unknown control)";
}

// Where the server put a window's top left corner (the toolkit learns it only once told).
inline void screen_origin(Fl_Window *win, int *x, int *y)
{
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(win), RootWindow(fl_display, fl_screen), 0, 0, x, y,
                        &child);
}

// A real key press and release through XTest, with shift held when asked; not yet delivered.
inline void xtest_key(KeySym sym, bool shift = false)
{
  const KeyCode shift_code = XKeysymToKeycode(fl_display, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(fl_display, sym);
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, True, 0);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  if (shift) XTestFakeKeyEvent(fl_display, shift_code, False, 0);
}

}  // namespace gui_driver

// In a child's body: a failed condition is printed with its line and counted in `failures`.
#define CHECK(cond)                                        \
  do {                                                     \
    if (!(cond)) {                                         \
      std::printf("failed: %s (line %d)\n", #cond, __LINE__); \
      failures++;                                          \
    }                                                      \
  } while (0)

// Runs the statements in a child process once `start` (an expression) has started the interface:
// the child prints "@@", runs them, prints what the interface logged and removes its folder (also
// when they return early with a status). The
// test then has `r`, the child's result, with `r.out` what came after "@@".
#define GUI_DRIVER_CHILD(start, ...)                                          \
  ASSERT_TRUE(shared_xvfb().ok());                                            \
  child_result r = run_in_child([&]() -> int {                                \
    if (!(start)) return 3;                                                   \
    std::printf("@@");                                                        \
    const int status = [&]() -> int {                                         \
      __VA_ARGS__;                                                            \
      return 0;                                                               \
    }();                                                                      \
    std::printf("%s", gui_driver::output().c_str());                          \
    gui_driver::leave_interface();                                            \
    return status;                                                            \
  });                                                                         \
  ASSERT_EQ(r.status, 0) << r.out;                                            \
  r.out = r.out.substr(r.out.find("@@") + 2)

#endif
