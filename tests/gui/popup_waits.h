// Test helper: waits for the things the interface must do first instead of fixed pauses, each
// bounded (20 s by default) and quick in the normal case.
// - In the test's own process: a click that opens a pop-up (a choice's or the menu bar's menu, a
//   colour map) and the keys handed to the pop-up only once its window is up, one key per turn of the
//   pop-up's own event loop, so that a submenu one key opens is there for the next key; events pumped
//   until a condition holds.
// - For the program run as its own process: the override-redirect windows (the pop-ups) the server
//   shows, counted through a connection of the test's own, and their coming and going awaited.
#ifndef QOV_TESTS_GUI_POPUP_WAITS_H
#define QOV_TESTS_GUI_POPUP_WAITS_H

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "gui/qov_loop.h"

namespace popup_waits {

// ---- In the test's own process ------------------------------------------------------------------

// A real key press and release through XTest, read back before the caller's loop waits.
inline void send_key(KeySym sym)
{
  const KeyCode code = XKeysymToKeycode(fl_display, sym);
  XTestFakeKeyEvent(fl_display, code, True, 0);
  XTestFakeKeyEvent(fl_display, code, False, 0);
  XSync(fl_display, False);  // the key's events are now queued, so this turn of the loop reads them
}

// The events the server holds for this process handled, as often as asked.
inline void pump(int turns = 4)
{
  for (int i = 0; i < turns; i++) {
    XSync(fl_display, False);
    gui_process_events(-1.0);
  }
}

// Keys for the pop-ups to come, for the life of the object: at each turn of whichever event loop
// turns (a pop-up's own one included), just before it reads events, one key is sent when a pop-up
// holds the grab and its window is shown.  Past the bound a pop-up still up is closed with Escape.
class popup_keys {
 public:
  explicit popup_keys(const std::vector<KeySym> &keys, double seconds = 20.0) : keys_(keys)
  {
    for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w)) before_.push_back(w);
    Fl::add_check(feed, this);
    Fl::add_timeout(seconds, run_out, this);
  }
  ~popup_keys()
  {
    Fl::remove_check(feed, this);
    Fl::remove_timeout(run_out, this);
  }
  popup_keys(const popup_keys &) = delete;
  popup_keys &operator=(const popup_keys &) = delete;

  // Whether a pop-up holds the grab and its window is shown.  A menu bar's menus grab through a
  // window of the bar that is never shown; their shown windows are new ones.
  bool popup_up() const
  {
    Fl_Window *popup = Fl::grab();
    if (!popup) return false;
    if (popup->shown()) return true;
    for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
      if (w->shown() && w->visible() && std::find(before_.begin(), before_.end(), w) == before_.end())
        return true;
    return false;
  }

  // Events pumped until every key went to a pop-up and none is up any more; false when the bound
  // passed first.
  bool finish()
  {
    while (!ran_out_ && (sent_ < keys_.size() || Fl::grab())) gui_process_events(0.05);
    pump();
    return !ran_out_;
  }

 private:
  static void feed(void *data)
  {
    popup_keys *self = (popup_keys *)data;
    if (self->ran_out_ || self->sent_ >= self->keys_.size() || !self->popup_up()) return;
    send_key(self->keys_[self->sent_++]);
  }
  static void run_out(void *data)
  {
    ((popup_keys *)data)->ran_out_ = true;
    if (Fl::grab()) {
      send_key(XK_Escape);
      Fl::repeat_timeout(1.0, run_out, data);
    }
  }
  std::vector<KeySym> keys_;
  std::vector<Fl_Window *> before_;
  size_t sent_ = 0;
  bool ran_out_ = false;
};

// The pointer moved to the screen point, the motion handled (the widget under it learns of it) as a
// user's hand gives it time to before a click.
inline void pointer_to(int x, int y)
{
  XTestFakeMotionEvent(fl_display, fl_screen, x, y, 0);
  pump();
}

// Button 1 clicked at the screen point; the keys go one by one to the pop-up it opens (and to any
// pop-up that one opens in turn).  True once every key was handed over and no pop-up is up any
// more, within the seconds.
inline bool click_then_keys(int x, int y, const std::vector<KeySym> &keys, double seconds = 20.0)
{
  pointer_to(x, y);
  popup_keys feed(keys, seconds);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  XSync(fl_display, False);
  return feed.finish();
}

// Where a window's top left corner is on the screen, as the server has it.
inline void window_origin(Fl_Window *win, int *x, int *y)
{
  Window child;
  XTranslateCoordinates(fl_display, fl_xid(win), RootWindow(fl_display, fl_screen), 0, 0, x, y, &child);
}

// Where a point of a widget inside a window is on the screen, as the server has its window.
inline void screen_point(Fl_Widget *w, int dx, int dy, int *x, int *y)
{
  window_origin(w->window(), x, y);
  *x += w->x() + dx;
  *y += w->y() + dy;
}

// Button 1 clicked at the screen point, its events handled before the answer.
inline void click_at(int x, int y)
{
  pointer_to(x, y);
  XTestFakeButtonEvent(fl_display, 1, True, 0);
  XTestFakeButtonEvent(fl_display, 1, False, 0);
  pump();
}

// Events pumped until the condition holds, for at most the seconds; whether it came to hold.
inline bool pump_until(const std::function<bool()> &holds, double seconds = 20.0)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    XSync(fl_display, False);
    gui_process_events(-1.0);
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    gui_process_events(0.02);
  }
}

// Whether the server shows the window (mapped, and its parents too).
inline bool viewable(Fl_Window *w)
{
  if (!w || !w->shown()) return false;
  XWindowAttributes a;
  XSync(fl_display, False);
  return XGetWindowAttributes(fl_display, fl_xid(w), &a) && a.map_state == IsViewable;
}

// ---- For the program run as its own process -----------------------------------------------------

// A connection of the test's own to the display DISPLAY names, to watch the program's windows
// through; `d` is null when the server did not answer.  Closed with the object.
struct x_connection {
  Display *const d = XOpenDisplay(nullptr);
  x_connection() = default;
  ~x_connection()
  {
    if (d) XCloseDisplay(d);
  }
  x_connection(const x_connection &) = delete;
  x_connection &operator=(const x_connection &) = delete;
};

// How many override-redirect windows (the pop-ups) the server shows.
inline int popups_shown(Display *d)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  int shown = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; i++) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
        shown++;
    }
    if (children) XFree(children);
  }
  return shown;
}

// Waits (at most the seconds) until the number of pop-ups shown differs from `before`.
inline bool popups_change_from(Display *d, int before, double seconds = 20.0)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (popups_shown(d) != before) return true;
    usleep(50000);
  }
  return false;
}

// Waits (at most the seconds) until a window manager runs on the display named by DISPLAY: some
// client has taken the redirection of the root window's children.
inline bool window_manager_up(double seconds = 20.0)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool up = false;
  for (;;) {
    XWindowAttributes a;
    up = XGetWindowAttributes(d, DefaultRootWindow(d), &a) && (a.all_event_masks & SubstructureRedirectMask);
    if (up || std::chrono::steady_clock::now() >= end) break;
    usleep(20000);
  }
  XCloseDisplay(d);
  return up;
}

}  // namespace popup_waits

#endif
