// Test helper: one run of the real program (bin/qov -gui, its log in run.log, with its message
// window) on the shared X server, driven from outside with xdotool as a user would: its windows
// awaited by title, menu titles found where the toolkit lays them out, a macro run from Macros / Run,
// a job aborted on the progress panel.
#ifndef QOV_TESTS_GUI_DESKTOP_RUN_H
#define QOV_TESTS_GUI_DESKTOP_RUN_H

#include <FL/Fl_Menu_Bar.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/qov_display.h"
#include "tests/gui/private_display.h"
#include "tests/gui/qov_process.h"

namespace desktop_run {

inline std::string xdotool(const std::string &words) { return gui_driver::sh("xdotool " + words + " 2>/dev/null"); }

// The id of the first shown window with this title, waiting up to two minutes (or the seconds given);
// "" when none came.
inline std::string first_shown(const std::string &title, double seconds = 120)
{
  for (int i = 0; i < seconds * 10; i++) {
    const std::string ids = xdotool("search --onlyvisible --name '^" + title + "$'");
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    usleep(100000);
  }
  return "";
}

inline bool shown(const std::string &id, const std::string &title)
{
  return !id.empty() && xdotool("search --onlyvisible --name '^" + title + "$'").find(id) != std::string::npos;
}

// The x of a menu bar title's middle in the main window, measured as the toolkit lays the titles
// out (from 6 pixels into the bar, each title as wide as its text and 16 pixels more), in the font of
// the program's menu bar, which starts after the left column.
inline int title_x(const char *title)
{
  fl_open_display();
  Fl_Group::current(nullptr);
  Fl_Menu_Bar bar(gui_display::b(), 1, 300, 30);
  bar.textsize(13);
  int x = bar.x() + 6;
  for (const char *text : {"File", "Controls", "Graphics", "Macros", "Help"}) {
    const Fl_Menu_Item item = {text, 0, nullptr, nullptr, FL_SUBMENU, 0, 0, 0, 0};
    const int w = item.measure(nullptr, &bar) + 16;
    if (strcmp(text, title) == 0) return x + w / 2;
    x += w;
  }
  return -1;
}

// How many menu windows (windows that a window manager may not touch) are shown now.
inline int menus_shown(Display *d)
{
  int shown = 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned k = 0; k < n; k++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[k], &a) && a.map_state == IsViewable && a.override_redirect) shown++;
    }
    if (children) XFree(children);
  }
  return shown;
}

// Whether at least `count` menu windows are shown, waiting up to a minute.
inline bool menu_shown(int count = 1)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool shown = false;
  for (int i = 0; i < 600 && !(shown = menus_shown(d) >= count); i++) usleep(100000);
  XCloseDisplay(d);
  return shown;
}

// Keys for an open menu, typed as a user types them.  The toolkit opens a cascade once the keys
// before have been handled, and a Right that comes before its cascade is open moves on to the next
// menu title instead (as happens on a busy machine, where the keys are taken in together): each
// Right is sent once its cascade is shown.  Whether every cascade came.
inline bool menu_keys_typed(const std::string &keys)
{
  std::string words, word;
  int cascades = 1;
  for (size_t at = 0; at <= keys.size(); at++) {
    if (at < keys.size() && keys[at] != ' ') {
      word += keys[at];
      continue;
    }
    if (word == "Right") {
      if (!words.empty()) xdotool("key" + words);
      words.clear();
      if (!menu_shown(++cascades)) return false;
    }
    if (!word.empty()) words += " " + word;
    word.clear();
  }
  if (!words.empty()) xdotool("key" + words);
  return true;
}

// What the log of a run that stopped in order says in its last banner.
inline const std::string stop_banner = " log stopping at ";

inline bool file_exists(const std::string &path)
{
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// Macros / Run in the main window `main`, opened with a click on the menu bar's title and the keys
// Down (Run is the first entry) and Return once the menu is up; the name typed into the selector's
// "File" and Return.  Whether the menu and the selector came.
inline bool run_macro(const std::string &main, const std::string &name)
{
  xdotool("windowraise " + main);
  xdotool("mousemove --sync --window " + main + " " + std::to_string(title_x("Macros")) + " 16 click 1");
  if (!menu_shown()) return false;
  xdotool("key Down Return");
  const std::string selector = first_shown("Run Macro");
  if (selector.empty()) return false;
  xdotool("mousemove --sync --window " + selector + " 150 422 click 1");
  xdotool("key ctrl+a BackSpace");
  xdotool("type --delay 20 '" + name + "'");
  xdotool("key Return");
  return true;
}

// Escape over the view of the main window `main` ends the running program `qov`; whether it ended
// (within two minutes; its exit code then in `qov.status`).  The program may hear of a window that
// went from under the pointer (the message window, a selector of the message window's process) only
// after the pointer came to the view, and then holds the keys at that spot: each round moves the
// pointer on first.
inline bool escape_ends(const std::string &main, qov_process &qov)
{
  for (int i = 0; i < 24; i++) {
    xdotool("mousemove --sync --window " + main + " " + std::to_string(150 + i % 2 * 10) + " 100");
    xdotool("key Escape");
    if (qov.ended_within(5)) return true;
  }
  return false;
}

// One run of the program in its folder, its log in run.log there, and its windows.  The message
// window is moved to the screen's bottom right corner, off the view's top left part, where the
// pointer goes for the keys meant for the view.
struct desktop {
  gui_driver::run_folder &dir;
  qov_process qov;
  std::string main, messages;

  // Under a window manager the message window starts iconic: `iconic_messages` awaits it unshown.
  desktop(gui_driver::run_folder &folder, std::vector<std::string> args, bool iconic_messages = false)
      : dir(folder), qov(folder, with_log(args))
  {
    main = first_shown("Qov 4.5");
    messages = iconic_messages ? first_named("Qov Messages") : first_shown("Qov Messages");
    if (!messages.empty()) xdotool("windowmove --sync " + messages + " 700 520");
  }
  static std::string first_named(const std::string &title)
  {
    for (int i = 0; i < 1200; i++) {
      const std::string ids = xdotool("search --name '^" + title + "$'");
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      usleep(100000);
    }
    return "";
  }
  // A run given a log of its own (-l NAME) keeps that one, and run.log is not written.
  static std::vector<std::string> with_log(std::vector<std::string> args)
  {
    if (std::find(args.begin(), args.end(), "-l") != args.end())
      args.insert(args.begin(), "-gui");
    else
      args.insert(args.begin(), {"-gui", "-l", "run.log"});
    return args;
  }
  std::string log() const { return read_file_text(dir / "run.log"); }
  bool running()
  {
    if (qov.pid > 0 && waitpid(qov.pid, nullptr, WNOHANG) == 0) return true;
    qov.pid = -1;
    return false;
  }
  // Whether the log comes to hold the text within the seconds, while the program runs.
  bool logs(const std::string &text, double seconds)
  {
    for (double t = 0; t < seconds && running(); t += 0.1) {
      if (log().find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return log().find(text) != std::string::npos;
  }
  void pointer_on_view()
  {
    xdotool("mousemove --sync --window " + main + " 600 16");
    xdotool("mousemove --sync --window " + main + " 150 100");
  }
  // Macros / Run of the macro file `name` in this run's main window.
  bool run_macro(const std::string &name) { return desktop_run::run_macro(main, name); }
  // Abort on the progress panel, raised over the others.
  void abort(const std::string &progress)
  {
    xdotool("windowraise " + progress);
    xdotool("mousemove --sync --window " + progress + " 30 232 click 1");
  }
};

// A run that makes translation matrices from Macros / Run (tm.mac: `disc_cache 1`, `make_tm 25 40`,
// then the lines `after_making`) into an empty cache of its own folder, followed until the making
// has begun: `progress` is then the progress panel's id, and "" when the making did not begin.
struct matrix_making {
  gui_driver::run_folder dir;
  std::unique_ptr<desktop> run;
  std::string progress;

  matrix_making(const char *folder_template, const std::string &after_making) : dir(folder_template)
  {
    if (dir.path.empty() || mkdir((dir / "cache").c_str(), 0700) != 0) return;
    write_file_text(dir / "tm.mac", "disc_cache 1\nmake_tm 25 40\n" + after_making);
    unsetenv("QOV_MESSAGES");
    setenv("QOV_CACHE", (dir / "cache").c_str(), 1);
    run.reset(new desktop(dir, {}));
    unsetenv("QOV_CACHE");
    if (run->main.empty() || run->messages.empty() || !run->run_macro(dir / "tm.mac")) return;
    if (run->logs("Making all translation matrices to N=25, R=40...\n", 120)) progress = first_shown("Qov Progress");
  }
  std::string log() const { return run ? run->log() : "the program did not start"; }
};

}  // namespace desktop_run

#endif
