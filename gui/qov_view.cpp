// The 3-D view: one OpenGL window inside the main window.  Its drawing draws one frame (two in
// stereo) through the renderer, and its first drawing runs the start-up commands.  Its events turn
// mouse gestures and keys into state codes for the dispatcher.  The module keeps the mouse state
// (logical button held, press and last sent positions), the modifier keys the view saw, the
// two-button mapping, the screen mode, the geometry saved for leaving full screen and the start
// times of the latest drawings, whose count over the last second is the frame rate.
#include "gui/qov_view.h"

#include <FL/Fl.H>
#include <FL/gl.h>
#include <FL/x.H>

#include <chrono>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "core/qov_codes.h"
#include "gui/qov_display.h"
#include "gui/qov_fltk.h"
#include "gui/qov_gui.h"
#include "gui/qov_loop.h"
#include "gui/qov_widgets.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"

static int once = 1;
static int (*final_setup)(void) = nullptr;
static int drawing = 0;
static int x_dim_main = 0, y_dim_main = 0;
static int primary_button = 0;
static int x_first = 0, y_first = 0;
static int x_initial = 0, y_initial = 0;
static int x_pos = 0, y_pos = 0;
static int shift_key_down = 0, ctrl_key_down = 0, meta_key_down = 0, alt_key_down = 0;
static int full_screen_ogl = 0;
static int full_screen_gui = 0;
static int border_mode = 1;
static int gx = 0, gy = 0, gw = 0, gh = 0;
static int wx = 0, wy = 0, ww = 0, wh = 0;

void gui_view_setup(int (*setup)(void)) { final_setup = setup; }

void gui_view_size(int *width, int *height)
{
  *width = x_dim_main;
  *height = y_dim_main;
}

int gui_full_screen(void) { return full_screen_ogl; }

gui_ogl::gui_ogl(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h)
{
  labeltype(FL_NO_LABEL);
  end();
}

// A drawing asked for while one runs (a job started by the start-up commands drains events) is
// posted for the loop instead of nesting in the same window.
void gui_ogl::draw()
{
  if (drawing) {
    post_redraw();
    return;
  }
  drawing = 1;
  if (!valid()) {
    // A size already told (a macro's resize_window tells it at once) is not told twice.
    if (w() != x_dim_main || h() != y_dim_main)
      gui_ogl_resize();
    else
      fltk_gl_font();
    valid(1);
  }
  if (once) {
    once = 0;
    if (final_setup) final_setup();
  }
  gui_menu_marks();
  gui_tool_marks();
  update_frame_rate();
  const int timer = note_time();
  if (qov_using_stereo() || gui_have_stereo()) {
    glDrawBuffer(GL_BACK_LEFT);
    draw_main_scene(-1);
    glDrawBuffer(GL_BACK_RIGHT);
    draw_main_scene(1);
  } else {
    glDrawBuffer(GL_BACK);
    draw_main_scene(0);
  }
  user_draw_time = delta_time(timer);
  drawing = 0;
}

// ---- Frame rate -------------------------------------------------------------------------------

// The frame rate is the number of drawings of the view that began within the last second, the one
// being drawn counted: a still view, drawn only when something asks for it, shows a low figure,
// and the first drawing after a long job shows 1, not 0.  The ring holds the start times of the
// latest drawings; a rate above its size shows as its size.
enum { frame_ring = 512 };
static double frame_starts[frame_ring];
static int frame_next = 0, frame_count = 0;
static double frame_rate = 0.0;

static double clock_seconds(void)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void update_frame_rate(void)
{
  const double now = clock_seconds();
  frame_starts[frame_next] = now;
  frame_next = (frame_next + 1) % frame_ring;
  if (frame_count < frame_ring) frame_count++;
  int recent = 0;
  for (int i = 0; i < frame_count; i++)
    if (now - frame_starts[i] < 1.0) recent++;
  frame_rate = recent;
}

double gui_frame_rate(void) { return frame_rate; }

int gui_ogl::handle(int event) { return gui_ogl_handler(event); }

void gui_ogl_resize(void)
{
  if (!full_screen_ogl) {
    gx = ogl_win->x();
    gy = ogl_win->y();
    gw = ogl_win->w();
    gh = ogl_win->h();
    if (qov_display) {
      wx = qov_display->x();
      wy = qov_display->y();
      ww = qov_display->w();
      wh = qov_display->h();
    }
  }
  x_dim_main = ogl_win->w();
  y_dim_main = ogl_win->h();
  fltk_gl_font();
  qov_update_state(VIEW_RESIZED, x_dim_main, y_dim_main);
}

// ---- Mouse ------------------------------------------------------------------------------------

int map_mouse_event(int button)
{
  if (!gui_kept()->windows_mouse) return button;
  return button == 2 ? 3 : button == 3 ? 2 : button;
}

static void gui_post_translation(int dx, int dy)
{
  if (x_dim_main <= 0 || y_dim_main <= 0 || (dx == 0 && dy == 0)) return;
  qov_update_state(MOUSE_TRANSLATION, (double)dx / x_dim_main, -(double)dy / y_dim_main);
}

static void gui_post_rotation(int code, int button, int dx, int dy)
{
  if (x_dim_main <= 0 || y_dim_main <= 0 || (dx == 0 && dy == 0)) return;
  qov_update_state(code, button, (double)dx / x_dim_main, -(double)dy / y_dim_main);
}

static void gui_post_pick(int button, int x, int y)
{
  qov_update_state(BUTTON_PICK, button, (double)x, (double)y);
}

static void press(void)
{
  const int b = Fl::event_button();
  int logical = 0;
  if (b == map_mouse_event(1))
    logical = ctrl_key_down ? 2 : alt_key_down ? 3 : 1;
  else if (b == map_mouse_event(2))
    logical = 2;
  else if (b == map_mouse_event(3))
    logical = 3;
  primary_button = logical;
  if (!logical) return;
  gui_set_cursor(primary_button);
  x_pos = x_initial = x_first = Fl::event_x();
  y_pos = y_initial = y_first = Fl::event_y();
  qov_update_state(BUTTON_ACTIVE, primary_button);
}

static void drag(void)
{
  if (!primary_button) return;
  x_pos = Fl::event_x();
  y_pos = Fl::event_y();
  if (x_pos == x_initial && y_pos == y_initial) return;
  const int dx = x_pos - x_initial, dy = y_pos - y_initial;
  if (primary_button == 1)
    gui_post_translation(dx, dy);
  else
    gui_post_rotation(CURSOR_ROTATION, primary_button, dx, dy);
  x_initial = x_pos;
  y_initial = y_pos;
}

static void release(void)
{
  if (!primary_button) return;
  const int x = Fl::event_x(), y = Fl::event_y();
  const int button = primary_button;
  const int moving = x != x_pos || y != y_pos;
  const int dx = x - x_pos, dy = y - y_pos;
  const int click = abs(x - x_first) <= 3 && abs(y - y_first) <= 3;
  if (moving) {
    if (button == 1)
      gui_post_translation(dx, dy);
    else
      gui_post_rotation(CURSOR_ROTATION, button, dx, dy);
  } else if (click) {
    gui_post_pick(button, x, y);
  }
  primary_button = 0;
  gui_set_cursor(0);
  qov_update_state(BUTTON_ACTIVE, 0);
  if (button != 1 && moving && !gui_job_posted()) gui_post_rotation(ACTIVATE_SPIN, button, dx, dy);
}

// The view keeps the keyboard focus while the pointer is on another window of the program when no
// window manager moves the focus: the toolkit then offers the view the keys typed over a panel or a
// selector.  They are not the view's (Escape and q there must not end the program): only a key the
// server delivered to the main window is.  A key that came without a server event is taken as the
// view's.
static int key_for_view(void)
{
  if (!fl_xevent || (fl_xevent->type != KeyPress && fl_xevent->type != KeyRelease)) return 1;
  Fl_Window *to = fl_find(fl_xevent->xkey.window);
  while (to && to->window()) to = to->window();
  return !to || to == qov_display;
}

// The keys that end the program (Escape, q) are the view's only with the pointer on the view
// itself, as the server saw it at the key: over the menu bar, the buttons and the sliders around
// it they end nothing.  A key that came without a server event is taken as over the view.
static int pointer_on_view(void)
{
  if (!fl_xevent || (fl_xevent->type != KeyPress && fl_xevent->type != KeyRelease)) return 1;
  if (!ogl_win || !ogl_win->shown()) return 0;
  const Window view = fl_xid(ogl_win);
  return fl_xevent->xkey.window == view || fl_xevent->xkey.subwindow == view;
}

// A key meant for a window of the program that has just gone from under the pointer (a panel
// dismissed, the progress panel at a job's end, a menu closed) comes to the view: the keys that end
// the program are held from the last pointer event in such a window until the pointer moves in the
// view (it is seen somewhere else than where that window left it, or leaves the view) or a button
// is pressed there.
static int quit_held = 0;
static int held_x = 0, held_y = 0;

static void hold_quit_keys_at(int x, int y)
{
  quit_held = 1;
  held_x = x;
  held_y = y;
}

void gui_hold_quit_keys(void) { hold_quit_keys_at(Fl::event_x_root(), Fl::event_y_root()); }

// Whether the view has seen the pointer come in (an entry, a motion, a press) since it last left.
static int pointer_in_view = 0;

// A window of another process gives this program no pointer event to hold on: the message window
// (a process of its own) closed by its Escape, its Dismiss or from outside, or iconified by a window
// manager, leaves the pointer over the view without a motion.  So the screen's top-level windows
// are watched, and when one is unmapped or destroyed the events the server sent after it are looked
// through, the queue left as it was: when the first entry among them, before any motion or button,
// comes into the main window from outside it (or into the view from another top-level window), that
// window went from under the pointer, and the keys are held where the pointer rests.  A key queued
// among them says nothing of the pointer, and it is one to hold: it was pressed after the window
// went, and it is handled after this look.  The
// server sends an unmapping's crossing events before it handles anything else, so they are all
// queued once a round trip has been made; but a window manager that grabs the pointer while it
// iconifies a window has them sent to itself, and the main window hears of the pointer only when the
// grab ends, which may be later.  So when the queue holds none of these events, the pointer found on
// the view, where the view had not seen it come, tells the same.
struct withdrawal_scan {
  Window main, view;
  int done, entered, x, y;
};

static Bool entry_after_withdrawal(Display *, XEvent *event, XPointer data)
{
  withdrawal_scan *scan = (withdrawal_scan *)data;
  if (scan->done) return False;
  switch (event->type) {
  case MotionNotify:
  case ButtonPress:
  case ButtonRelease: scan->done = 1; break;
  case EnterNotify: {
    const XCrossingEvent &e = event->xcrossing;
    scan->done = 1;
    const int into_main = e.window == scan->main && e.detail != NotifyInferior;
    const int from_elsewhere = e.detail == NotifyNonlinear || e.detail == NotifyNonlinearVirtual;
    if (into_main || (scan->view && e.window == scan->view && from_elsewhere)) {
      scan->entered = 1;
      scan->x = e.x_root;
      scan->y = e.y_root;
    }
    break;
  }
  default: break;
  }
  return False;
}

// The innermost window under the pointer and the pointer's place on the screen.
static Window window_under_pointer(int *x, int *y)
{
  Window at = RootWindow(fl_display, fl_screen), root, child = 0;
  int wx, wy;
  unsigned mask;
  while (XQueryPointer(fl_display, at, &root, &child, x, y, &wx, &wy, &mask) && child) at = child;
  return at;
}

static int window_withdrawn(int)
{
  if (!fl_xevent || !qov_display || !qov_display->shown()) return 0;
  const Window root = RootWindow(fl_display, fl_screen);
  const XEvent &e = *fl_xevent;
  if (!(e.type == UnmapNotify && e.xunmap.event == root) &&
      !(e.type == DestroyNotify && e.xdestroywindow.event == root))
    return 0;
  XSync(fl_display, False);
  const Window view = ogl_win && ogl_win->shown() ? fl_xid(ogl_win) : 0;
  withdrawal_scan scan = {fl_xid(qov_display), view, 0, 0, 0, 0};
  XEvent unused;
  XCheckIfEvent(fl_display, &unused, entry_after_withdrawal, (XPointer)&scan);
  if (scan.entered) {
    hold_quit_keys_at(scan.x, scan.y);
  } else if (!scan.done && view && !pointer_in_view) {
    int x, y;
    if (window_under_pointer(&x, &y) == view) hold_quit_keys_at(x, y);
  }
  return 0;
}

void gui_watch_withdrawals(void)
{
  static int watching = 0;
  if (watching || !fl_display) return;
  const Window root = RootWindow(fl_display, fl_screen);
  XWindowAttributes a;
  if (!XGetWindowAttributes(fl_display, root, &a)) return;
  watching = 1;
  XSelectInput(fl_display, root, a.your_event_mask | SubstructureNotifyMask);
  Fl::add_handler(window_withdrawn);
}

// The pointer seen on the view (an entry, a motion, or a key, whose event carries the pointer's
// place: the toolkit hands a queued motion over only after the queue's other events) elsewhere than
// where the hold began ends the hold.
static void pointer_seen_on_view(void)
{
  if (Fl::event_x_root() != held_x || Fl::event_y_root() != held_y) quit_held = 0;
}

static int quit_key(void);

int gui_ogl_handler(int event)
{
  switch (event) {
  case FL_PUSH:
    quit_held = 0;
    pointer_in_view = 1;
    press();
    return 1;
  case FL_DRAG:
    pointer_in_view = 1;
    pointer_seen_on_view();
    drag();
    return 1;
  case FL_RELEASE: release(); return 1;
  case FL_ENTER:
    pointer_in_view = 1;
    pointer_seen_on_view();
    if (ogl_win) ogl_win->take_focus();
    return 1;
  case FL_KEYDOWN:
    if (!key_for_view()) return 0;
    if (Fl::event_state() & FL_SHIFT) return gui_key_down((unsigned char)Fl::event_text()[0]);
    return gui_key_down(Fl::event_key());
  case FL_KEYUP: return gui_key_up(Fl::event_key());
  case FL_SHORTCUT:
    // A key left unused by a control of the main window that holds the focus (a button takes it
    // with its shortcut): Escape and q with the pointer on the view are still the view's.
    if (!key_for_view() || (Fl::event_state() & (FL_ALT | FL_CTRL))) return 0;
    if (Fl::event_key() == FL_Escape || Fl::event_key() == 'q') return quit_key();
    return 0;
  case FL_MOVE:
    pointer_in_view = 1;
    pointer_seen_on_view();
    return 1;
  case FL_LEAVE:
    // The pointer left the view: whatever spot it comes back to, it has moved.
    pointer_in_view = 0;
    quit_held = 0;
    return 1;
  case FL_FOCUS:
  case FL_NO_EVENT: return 1;
  default: return 0;
  }
}

// Escape and q: the orderly stop with the pointer on the view and the keys not held; held, they
// are taken and do nothing; elsewhere they are left to the widget under the pointer.
static int quit_key(void)
{
  if (!pointer_on_view()) return 0;
  pointer_seen_on_view();
  if (quit_held) return 1;
  qov_update_state(KEYBOARD_ESCAPE);
  return 1;
}

// ---- Keys -------------------------------------------------------------------------------------

static int send(int code)
{
  qov_update_state(code);
  return 1;
}

// The modifier keys the view sees set its flags (the mouse buttons read them) and are not used.
static int modifier_key(int key)
{
  switch (key) {
  case FL_Shift_L:
  case FL_Shift_R: shift_key_down = 1; return 1;
  case FL_Control_L:
  case FL_Control_R: ctrl_key_down = 1; return 1;
  case FL_Meta_L:
  case FL_Meta_R: meta_key_down = 1; return 1;
  case FL_Alt_L:
  case FL_Alt_R: alt_key_down = 1; return 1;
  default: return 0;
  }
}

// A key pressed with Alt or Ctrl held is not one of the view's single-key commands: unused here,
// the toolkit offers it to the menu bar's shortcuts (Alt+m raises the message window) and to the
// buttons'.  Ctrl+b alone is the view's, the border switch.  Escape with Alt or Ctrl is taken and
// does nothing: left unused, the toolkit would close the window it came to, the main window
// included.  The toolkit's event state is read, not the view's own modifier flags, which miss a
// modifier pressed or released while the pointer was elsewhere.
int gui_key_down(int key)
{
  if (modifier_key(key)) return 0;
  const int chord = Fl::event_state() & (FL_ALT | FL_CTRL);
  if (chord) {
    if (chord == FL_CTRL && (key == 'b' || key == 'B')) {
      gui_toggle_bordermode();
      return 1;
    }
    return key == FL_Escape ? 1 : 0;
  }
  switch (key) {
  case ' ': return send(KEYBOARD_SPACE);
  case FL_BackSpace: return send(KEYBOARD_BACKSPACE);
  case '+':
  case FL_KP + '+': return send(KEYBOARD_PLUS);
  case '-':
  case FL_KP + '-': return send(KEYBOARD_MINUS);
  case '=': return send(KEYBOARD_EQUAL);
  case FL_Page_Up: return send(PAGE_UP);
  case FL_Page_Down: return send(PAGE_DOWN);
  case FL_Home: return send(KEYPAD_HOME);
  case FL_End: return send(KEYPAD_END);
  case FL_Left: return send(KEYPAD_LEFT);
  case FL_Right: return send(KEYPAD_RIGHT);
  case FL_Up: return send(KEYPAD_UP);
  case FL_Down: return send(KEYPAD_DOWN);
  case FL_Escape:
  case 'q':
  case 'Q': return quit_key();
  case 'p':
  case 'P': return send(KEYBOARD_P);
  case 't':
  case 'T': return send(KEYBOARD_T);
  case 'f':
  case 'F': return send(KEYBOARD_F);
  case 's':
  case 'S': return send(KEYBOARD_S);
  case 'm':
  case 'M': return send(KEYBOARD_M);
  case 'b':
  case 'B': return send(KEYBOARD_B);
  case 'g':
  case 'G': gui_toggle_gui(); return 1;
  default: return 0;
  }
}

int gui_key_up(int key)
{
  switch (key) {
  case FL_Shift_L:
  case FL_Shift_R: shift_key_down = 0; break;
  case FL_Control_L:
  case FL_Control_R: ctrl_key_down = 0; break;
  case FL_Meta_L:
  case FL_Meta_R: meta_key_down = 0; break;
  case FL_Alt_L:
  case FL_Alt_R: alt_key_down = 0; break;
  default: break;
  }
  return 0;
}

// ---- Screen modes and size --------------------------------------------------------------------

void gui_set_screenmode(int mode)
{
  if (!qov_display || !ogl_win) return;
  if (mode == 1 && !full_screen_ogl) {
    fltk_fullscreen(qov_display);
    if (!full_screen_gui) fltk_fullscreen(ogl_win);
    full_screen_ogl = 1;
    ogl_win->take_focus();
  } else if (mode == 0 && full_screen_ogl) {
    fltk_fullscreen_off(ogl_win, gx, gy, gw, gh);
    fltk_fullscreen_off(qov_display, wx, wy, ww, wh);
    ogl_win->resize(gx, gy, gw, gh);
    ogl_win->take_focus();
    full_screen_ogl = 0;
  }
}

void gui_toggle_gui(void)
{
  full_screen_gui = 1 - full_screen_gui;
  if (!full_screen_ogl || !qov_display || !ogl_win) return;
  const int b = gui_display::b();
  if (full_screen_gui)
    fltk_fullscreen_off(ogl_win, b + 2, b + 2, qov_display->w() - 2 * b - 4,
                        qov_display->h() - 2 * b - 4);
  else
    fltk_fullscreen(ogl_win);
}

void gui_toggle_bordermode(void)
{
  border_mode = 1 - border_mode;
  if (qov_display) qov_display->border(border_mode);
}

// The largest side the view may take: the GL viewport limit of the view's context, or without a GL
// view the largest side of an X window.
static int view_max_side(void)
{
  int side = 32767;
  if (gui_gl_context()) {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    if (dims[0] > 0 && dims[0] < side) side = dims[0];
    if (dims[1] > 0 && dims[1] < side) side = dims[1];
  }
  return side;
}

void post_resize_window(int width, int height)
{
  if (!qov_display) return;
  // A side of 0 stands for the screen's; any other size outside what a view without a window may
  // take is refused in the same words, and the window stays as it is.
  const int max = view_max_side();
  if (width < 0 || height < 0 || width > max || height > max) {
    qov_err("View size %d x %d is outside 1 to %d pixels.\n", width, height, max);
    return;
  }
  const int b = gui_display::b();
  // Under a window manager the screen holds the frame too: its title bar stays on the screen.
  int m[4];
  gui_frame_margins(qov_display, m);
  const int sw = Fl::w() - m[0] - m[2], sh = Fl::h() - m[1] - m[3];
  if (width == 0) width = sw;
  if (height == 0) height = sh;
  int w = width + 2 * b + 4, h = height + 2 * b + 4;
  if (w > sw) w = sw;
  if (h > sh) h = sh;
  // Never below the window's size range (which may in turn exceed a very small screen).
  if (w < gui_display::least_w()) w = gui_display::least_w();
  if (h < gui_display::least_h()) h = gui_display::least_h();
  const int cx = qov_display->x() + qov_display->w() / 2;
  const int cy = qov_display->y() + qov_display->h() / 2;
  int x = cx - w / 2, y = cy - h / 2;
  if (x + w > Fl::w() - m[2]) x = Fl::w() - m[2] - w;
  if (y + h > Fl::h() - m[3]) y = Fl::h() - m[3] - h;
  if (x < m[0]) x = m[0];
  if (y < m[1]) y = m[1];
  qov_display->resize(x, y, w, h);
  gui_frame_onto_screen(qov_display, w, h, m);
  // The view takes its new size at once, so the lines after a macro's resize_window act on the view
  // they will be drawn in, as they do without a window. The server resizes the window first.
  if (ogl_win && ogl_win->shown() && (ogl_win->w() != x_dim_main || ogl_win->h() != y_dim_main)) {
    if (fl_display) XSync(fl_display, False);
    gui_ogl_resize();
  }
}
