// Test helper: a private X server (private_xvfb) for the life of the object, and small drivers of
// the programs that run on it (xdotool for the mouse and keys, as a user would), started without a
// shell.
#ifndef QOV_TESTS_GUI_PRIVATE_DISPLAY_H
#define QOV_TESTS_GUI_PRIVATE_DISPLAY_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

inline bool program_on_path(const std::string &name)
{
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class PrivateDisplay {
 public:
  bool ok() const { return server_.ok(); }
  const std::string &name() const { return server_.display(); }

  // Runs xdotool with these words on this display; its standard output, trimmed.
  std::string xdotool(const std::vector<std::string> &words) const
  {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    child_result r = run_in_child([&] {
      setenv("DISPLAY", name().c_str(), 1);
      std::vector<char *> args;
      for (const std::string &w : argv) args.push_back(const_cast<char *>(w.c_str()));
      args.push_back(nullptr);
      execvp("xdotool", args.data());
      return 127;
    });
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // The id of the first mapped window with this exact title, waiting up to about two minutes: the
  // message window's process runs at a lower priority, and on a busy machine it has been seen to map
  // its window a quarter of a minute after the main one.
  std::string window(const std::string &title) const
  {
    for (int i = 0; i < 1200; i++) {
      std::string id = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
      if (!id.empty()) {
        usleep(500000);  // mapped; give the program time to draw it and take input
        return id.substr(0, id.find('\n'));
      }
      usleep(100000);
    }
    return "";
  }

  // Raises a window and puts the pointer at (x, y) in it, then waits (at most 20 s) until the server
  // has the pointer there with that window on top under it: a window mapped later (the message
  // window, which a busy machine may show well after the main one) would take the keys meant for
  // this one.  It raises and moves again each second until then; whether the pointer got there.
  bool point_at(const std::string &window, int x, int y) const
  {
    Display *d = XOpenDisplay(name().c_str());
    if (!d) return false;
    const Window w = (Window)std::stoul(window), root = DefaultRootWindow(d);
    bool there = false;
    for (int i = 0; i < 200 && !there; i++) {
      if (i % 10 == 0) {
        xdotool({"windowraise", window});
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
      } else {
        usleep(100000);
      }
      Window top = w, up = 0, parent = 0, *children = nullptr, under = 0, in = 0;
      unsigned n = 0;
      while (XQueryTree(d, top, &up, &parent, &children, &n)) {
        if (children) XFree(children);
        if (parent == root || !parent) break;
        top = parent;
      }
      int rx, ry, wx, wy;
      unsigned mask;
      there = XQueryPointer(d, root, &up, &under, &rx, &ry, &wx, &wy, &mask) && under == top &&
              XQueryPointer(d, w, &up, &in, &rx, &ry, &wx, &wy, &mask) && wx == x && wy == y;
    }
    XCloseDisplay(d);
    return there;
  }

  // The keys (xdotool's names) typed with the pointer at (x, y) in the window, once it is there
  // (point_at); whether they were sent.
  bool keys_at(const std::string &window, int x, int y, const std::vector<std::string> &keys) const
  {
    if (!point_at(window, x, y)) return false;
    std::vector<std::string> words = {"key"};
    words.insert(words.end(), keys.begin(), keys.end());
    xdotool(words);
    return true;
  }

  // A click of the first button at (x, y) in the window, once the pointer is there (point_at).
  void click(const std::string &window, int x, int y) const
  {
    point_at(window, x, y);
    xdotool({"click", "1"});
    usleep(100000);
  }

  // The pixels of a window's rectangle around (x, y), clipped to the window, as the server has them;
  // "" when they cannot be read.
  std::string pixels_around(const std::string &window, int x, int y, int half_w, int half_h) const
  {
    Display *d = XOpenDisplay(name().c_str());
    if (!d) return "";
    std::string pixels;
    const Window w = (Window)std::stoul(window);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
      const int x0 = std::max(0, x - half_w), y0 = std::max(0, y - half_h);
      const int x1 = std::min(a.width, x + half_w), y1 = std::min(a.height, y + half_h);
      XImage *image = x1 > x0 && y1 > y0 ? XGetImage(d, w, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap) : nullptr;
      if (image) {
        pixels.assign(image->data, (size_t)image->bytes_per_line * image->height);
        XDestroyImage(image);
      }
    }
    XCloseDisplay(d);
    return pixels;
  }

  // A click on a control that shows its new state, then a wait (at most 20 s) until the program has
  // drawn the control anew; whether it did.
  bool click_redrawn(const std::string &window, int x, int y, int half_w = 40, int half_h = 8) const
  {
    const std::string before = pixels_around(window, x, y, half_w, half_h);
    click(window, x, y);
    for (int i = 0; i < 200; i++) {
      const std::string now = pixels_around(window, x, y, half_w, half_h);
      if (!now.empty() && now != before) return true;
      usleep(100000);
    }
    return false;
  }

 private:
  private_xvfb server_;
};

#endif
