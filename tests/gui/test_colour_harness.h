// Shared by the colour chooser and colour-ramp tests: the interface started in a child process on
// the private X server with learning on, the learned lines read back, xdotool and ImageMagick run
// on that server, and widgets of a panel found by label and clicked through the XTest extension.
#ifndef QOV_TESTS_GUI_COLOUR_HARNESS_H
#define QOV_TESTS_GUI_COLOUR_HARNESS_H

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>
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
#include "gui/qov_view.h"
#include "runtime/qov_logger.h"
#include "tests/gui/private_display.h"
#include "tests/runtime/child_run.h"

namespace colour_test {

inline std::string output;
inline void capture(const char *text) { output += text; }

inline int learn_from_start(void)
{
  qov_update_state(NO_LOGO);
  qov_update_state(LEARNING_ON);
  return 0;
}

inline void pump()
{
  XSync(fl_display, False);
  for (int i = 0; i < 6; i++) {
    Fl::wait(0.02);
    XSync(fl_display, False);
  }
}

inline std::string work_dir;

// The interface started in this (child) process, learning from the start, in a folder of its own.
inline bool start_interface()
{
  if (!shared_xvfb().ok()) return false;
  char dir[] = "/tmp/qov_gui_colour_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return false;
  work_dir = dir;
  gui_register_hooks();
  static char arg0[] = "qov";
  static char *argv[] = {arg0, nullptr};
  gui_start("qov", argv, learn_from_start);
  pump();
  qov_logger_callback(capture);
  return qov_display && ogl_win;
}

// The command lines learned so far (learning goes on).
inline std::vector<std::string> learned()
{
  const std::string path = work_dir + "/learned.mac";
  qov_update_state(LEARNING_SAVE, path.c_str());
  const std::string text = read_file_text(path);
  unlink(path.c_str());
  qov_update_state(LEARNING_ON);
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

// A program run on the test's server with these words, its output thrown away; its exit status.
inline int run_tool(const std::vector<std::string> &words)
{
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> args;
    for (const std::string &w : words) args.push_back(const_cast<char *>(w.c_str()));
    args.push_back(nullptr);
    FILE *null_out = freopen("/dev/null", "w", stdout);
    (void)null_out;
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool xdotool(const std::vector<std::string> &words)
{
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), words.begin(), words.end());
  return run_tool(all) == 0;
}

// A click of button 1 by xdotool at a place on the screen.
inline void xdotool_click(int x, int y)
{
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  xdotool({"click", "1"});
}

// The screen as a PNG in the work folder: ImageMagick's import, else xwd and convert; "" when
// neither is installed.
inline std::string screenshot(const char *name)
{
  const std::string png = work_dir + "/" + name;
  if (program_on_path("import")) {
    if (run_tool({"import", "-window", "root", png}) == 0) return png;
    return "";
  }
  if (program_on_path("xwd") && program_on_path("convert")) {
    const std::string xwd = work_dir + "/screen.xwd";
    if (run_tool({"xwd", "-root", "-silent", "-out", xwd}) == 0 && run_tool({"convert", xwd, png}) == 0)
      return png;
  }
  return "";
}

inline bool can_screenshot()
{
  return program_on_path("import") || (program_on_path("xwd") && program_on_path("convert"));
}

inline Fl_Widget *find_widget(Fl_Group *g, const char *label)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (w->label() && strcmp(w->label(), label) == 0) return w;
    if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w))
      if (Fl_Widget *found = find_widget(inner, label)) return found;
  }
  return nullptr;
}

// Where the server put a window's top left corner.
inline void screen_place(Fl_Window *win, int *x, int *y)
{
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(win), RootWindow(fl_display, fl_screen), 0, 0, x, y, &child);
}

// Real button-1 press and release at a pixel of a window's widget area, through XTest.
inline void press_at(Fl_Window *win, int x, int y, bool release = true)
{
  int wx = 0, wy = 0;
  screen_place(win, &wx, &wy);
  XTestFakeMotionEvent(fl_display, fl_screen, wx + x, wy + y, 0);
  pump();
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  pump();
  if (release) {
    XTestFakeButtonEvent(fl_display, 1, False, 0);
    pump();
  }
}

// A button-1 drag through XTest from one pixel of a window to another (the end may lie outside it).
inline void drag_in(Fl_Window *win, int x0, int y0, int x1, int y1)
{
  press_at(win, x0, y0, false);
  int wx = 0, wy = 0;
  screen_place(win, &wx, &wy);
  XTestFakeMotionEvent(fl_display, fl_screen, wx + (x0 + x1) / 2, wy + (y0 + y1) / 2, 0);
  pump();
  XTestFakeMotionEvent(fl_display, fl_screen, wx + x1, wy + y1, 0);
  pump();
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  pump();
}

inline bool click_label(Fl_Window *win, const char *label)
{
  Fl_Widget *w = win ? find_widget(win, label) : nullptr;
  if (!w) return false;
  press_at(win, w->x() + w->w() / 2, w->y() + w->h() / 2);
  return true;
}

// The mapped window of the program with this title, or null.
inline Fl_Window *window_titled(const char *title)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && strcmp(w->label(), title) == 0) return w;
  return nullptr;
}

}  // namespace colour_test

#define RUN_COLOUR_CHILD(...)                                                 \
  ASSERT_TRUE(shared_xvfb().ok());                                            \
  child_result r = run_in_child([]() -> int {                                 \
    using namespace colour_test;                                              \
    if (!start_interface()) return 3;                                         \
    std::printf("@@");                                                        \
    __VA_ARGS__;                                                              \
    std::printf("%s", output.c_str());                                        \
    if (chdir("/") == 0) std::filesystem::remove_all(work_dir);               \
    return 0;                                                                 \
  });                                                                         \
  ASSERT_EQ(r.status, 0) << r.out;                                            \
  r.out = r.out.substr(r.out.find("@@") + 2)

#endif
