// Test helper: a window manager (twm) on the test's X server, and the frame it puts around a window.
#ifndef QOV_TESTS_GUI_WINDOW_MANAGER_H
#define QOV_TESTS_GUI_WINDOW_MANAGER_H

#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

// Starts twm on $DISPLAY, placing windows where they ask, with its settings file in `folder`; its pid.
inline pid_t start_twm(const std::string &folder)
{
  const std::string rc = folder + "/twmrc";
  std::ofstream(rc) << "UsePPosition \"on\"\nRandomPlacement\n";
  fflush(nullptr);
  const pid_t twm = fork();
  if (twm == 0) {
    execlp("twm", "twm", "-f", rc.c_str(), (char *)nullptr);
    _exit(127);
  }
  return twm;
}

// The frame a window manager put around a window (the window's ancestor that is a child of the
// root), as x0, y0, x1, y1 on the screen; all 0 when the server does not answer.
inline std::array<int, 4> wm_frame(Display *d, Window w)
{
  std::array<int, 4> box{0, 0, 0, 0};
  Window top = w, root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  while (XQueryTree(d, top, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    if (parent == root || !parent) break;
    top = parent;
  }
  XWindowAttributes a;
  Window child;
  if (XGetWindowAttributes(d, top, &a)) {
    XTranslateCoordinates(d, top, root, 0, 0, &box[0], &box[1], &child);
    box[2] = box[0] + a.width + 2 * a.border_width;
    box[3] = box[1] + a.height + 2 * a.border_width;
  }
  return box;
}

#endif
