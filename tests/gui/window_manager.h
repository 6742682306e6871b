// Test helper: a window manager (twm) on the test's X server, and the frame it puts around a window.
#ifndef QOV_TESTS_GUI_WINDOW_MANAGER_H
#define QOV_TESTS_GUI_WINDOW_MANAGER_H

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

// Starts twm on $DISPLAY, placing windows where they ask, with its settings file in `folder`; its pid.
// F9 typed over a window iconifies it (f.iconify, as the title bar's left button does).
inline pid_t start_twm(const std::string &folder)
{
  const std::string rc = folder + "/twmrc";
  std::ofstream(rc) << "UsePPosition \"on\"\nRandomPlacement\n\"F9\" = : window : f.iconify\n";
  fflush(nullptr);
  const pid_t twm = fork();
  if (twm == 0) {
    execlp("twm", "twm", "-f", rc.c_str(), (char *)nullptr);
    _exit(127);
  }
  return twm;
}

// twm on $DISPLAY (as start_twm starts it) for the life of the object, then ended and collected.
struct twm_running {
  const pid_t pid;
  explicit twm_running(const std::string &folder) : pid(start_twm(folder)) {}
  ~twm_running()
  {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  twm_running(const twm_running &) = delete;
  twm_running &operator=(const twm_running &) = delete;
};

// The top-level window that holds `w`: the frame a window manager put around it (its ancestor
// that is a child of the root), or the window itself.
inline Window wm_top_level(Display *d, Window w)
{
  Window top = w, root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  while (XQueryTree(d, top, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    if (parent == root || !parent) break;
    top = parent;
  }
  return top;
}

// The frame a window manager put around a window, as x0, y0, x1, y1 on the screen; all 0 when the
// server does not answer.
inline std::array<int, 4> wm_frame(Display *d, Window w)
{
  std::array<int, 4> box{0, 0, 0, 0};
  const Window top = wm_top_level(d, w);
  XWindowAttributes a;
  Window child;
  if (XGetWindowAttributes(d, top, &a)) {
    XTranslateCoordinates(d, top, DefaultRootWindow(d), 0, 0, &box[0], &box[1], &child);
    box[2] = box[0] + a.width + 2 * a.border_width;
    box[3] = box[1] + a.height + 2 * a.border_width;
  }
  return box;
}

#endif
