// The widget classes of the interface and their shared services.  The module keeps the automatic
// layout of the panel under construction (placement cursor, gaps, control sizes, width presets),
// the cascade position of the next panel, the window, blockable and draggable registries with
// their flags, and the cursor kind shown on all windows.  A panel is fitted to its texts, measured
// in their fonts, before its first showing, and kept on the screen.  Widgets are made when a
// window is first built and never freed; the toolkit's windows own their children.
#include "gui/qov_widgets.h"

#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "commands/qov_dispatch.h"
#include "gui/qov_display.h"
#include "gui/qov_fltk.h"
#include "gui/qov_gui.h"
#include "gui/qov_view.h"
#include "gui/qov_visual.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// ---- Layout state of the panel under construction ----------------------------------------------

static int w_panel = 0, h_panel = 0;
static int x_pos = 0, y_pos = 0;
static const int x_delta = 10, y_delta = 10;
static const int w_toggle = 11, h_toggle = 11;
static int w_action = 80;
static const int h_action = 20;
static int w_choice = 120;
static const int h_choice = 20;
static int w_slider = 120;
static const int h_slider = 25;
static int w_input = 120;
static const int h_input = 25;
static const int tiny_width = 55, little_width = 80, normal_width = 120, big_width = 140,
                 large_width = 200;
static int x_corner = 4, y_corner = 4;
static const int x_origin = 10, y_origin = 10;

// Every label shown by a control: the default font at size 13.
static void label_style(Fl_Widget *w)
{
  w->labelfont(FL_HELVETICA);
  w->labelsize(13);
}

// An auto-placed column control: right-aligned 10 pixels from the panel's edge at the cursor's
// row; the cursor moves below it.
static int auto_x(int width) { return w_panel - width - x_delta; }

static void placed_auto(int x, int height)
{
  x_pos = x;
  y_pos += height + y_delta;
}

static void placed_at(int x, int y, int height)
{
  x_pos = x;
  y_pos = y + height + y_delta;
}

// ---- Windows and panels ------------------------------------------------------------------------

gui_win::gui_win(const char *title, int x, int y, int w, int h) : Fl_Window(x, y, w, h, title)
{
  box(FL_UP_BOX);
  labelfont(FL_HELVETICA);
  labelsize(14);
  gui_register_window(this);
}

void gui_win::dismiss() { iconize(); }

// The shown, active toggle of the group (or of a group inside it, not of an inner window) whose
// box or label holds the point.
static gui_toggle *toggle_at(Fl_Group *group, int x, int y)
{
  for (int i = group->children(); i--;) {
    Fl_Widget *w = group->child(i);
    if (!w->visible() || !w->active()) continue;
    if (gui_toggle *t = dynamic_cast<gui_toggle *>(w)) {
      if (t->hit(x, y)) return t;
    } else if (Fl_Group *inner = dynamic_cast<Fl_Group *>(w)) {
      if (dynamic_cast<Fl_Window *>(w)) continue;
      if (gui_toggle *t = toggle_at(inner, x, y)) return t;
    }
  }
  return nullptr;
}

// The pointer on a window other than the main one holds the view's quit keys (the window may go
// from under the pointer); read after the event, whose handling may have run a pop-up menu.
static int pointer_event_here(Fl_Window *window, int event, int used)
{
  if (window != qov_display && (event == FL_ENTER || event == FL_MOVE || event == FL_PUSH))
    gui_hold_quit_keys();
  return used;
}

int gui_win::handle(int event)
{
  const int used = Fl_Window::handle(event);
  if (used || event != FL_PUSH) return pointer_event_here(this, event, used);
  gui_toggle *t = toggle_at(this, Fl::event_x(), Fl::event_y());
  if (!t || !t->handle(FL_PUSH)) return pointer_event_here(this, event, 0);
  Fl::pushed(t);  // the drag and the release go to the toggle
  return pointer_event_here(this, event, 1);
}

gui_panel::gui_panel(const char *title, int w, int h) : gui_win(title, x_corner, y_corner, w, h)
{
  x_corner += 30;
  y_corner += 30;
  if (x_corner > 200 || y_corner > 200) {
    x_corner = x_origin;
    y_corner = y_origin;
  }
  start_layout(w, h);
}

gui_panel::gui_panel(const char *title, int x, int y, int w, int h) : gui_win(title, x, y, w, h)
{
  start_layout(w, h);
}

void gui_panel::start_layout(int w, int h)
{
  box(FL_UP_BOX);
  w_panel = w;
  h_panel = h;
  w_input = w_choice = w_slider = normal_width;
  x_pos = w - normal_width - x_delta;
  y_pos = y_delta;
}

// The window manager's frame around a shown window: the ancestor that is a child of the root
// (the window itself without a window manager).  False when the server does not answer.
static bool frame_of(Fl_Window *window, int *x, int *y, int *w, int *h)
{
  Window top = fl_xid(window), root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  for (;;) {
    if (!XQueryTree(fl_display, top, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root || !parent) break;
    top = parent;
  }
  Window child;
  XWindowAttributes a;
  if (!XGetWindowAttributes(fl_display, top, &a)) return false;
  XTranslateCoordinates(fl_display, top, root, 0, 0, x, y, &child);
  *w = a.width + 2 * a.border_width;
  *h = a.height + 2 * a.border_width;
  return true;
}

// A frame's place waited for (at most half a second) until it is there and, when `moved_from` is
// given, no longer at that place.  False when none came.
static bool frame_settled(Fl_Window *window, int *fx, int *fy, int *fw, int *fh, const int *moved_from)
{
  for (int i = 0; i < 50; i++) {
    XSync(fl_display, False);
    if (frame_of(window, fx, fy, fw, fh) && (*fw > window->w() || *fh > window->h()) &&
        (!moved_from || *fx != moved_from[0] || *fy != moved_from[1]))
      return true;
    usleep(10000);
  }
  return false;
}

int gui_window_manager(void)
{
  XWindowAttributes root;
  return XGetWindowAttributes(fl_display, RootWindow(fl_display, fl_screen), &root) &&
         (root.all_event_masks & SubstructureRedirectMask);
}

// Under a window manager, a newly shown panel whose frame lies partly off the screen, as a title
// bar above a panel near the top edge does, is moved until the frame is on it.  Window managers
// place a frame differently for the first mapping and for a later move, so each move is measured
// again (three moves at most).
static void keep_frame_on_screen(Fl_Window *window)
{
  if (!gui_window_manager()) return;
  int fx, fy, fw, fh;
  if (!frame_settled(window, &fx, &fy, &fw, &fh, nullptr)) return;
  int x = window->x(), y = window->y();
  for (int moves = 0; moves < 3; moves++) {
    int dx = 0, dy = 0;
    if (fx + fw > Fl::w()) dx = Fl::w() - fx - fw;
    if (fy + fh > Fl::h()) dy = Fl::h() - fy - fh;
    if (fx + dx < 0) dx = -fx;
    if (fy + dy < 0) dy = -fy;
    if (!dx && !dy) return;
    x += dx;
    y += dy;
    window->position(x, y);
    const int was[2] = {fx, fy};
    if (!frame_settled(window, &fx, &fy, &fw, &fh, was)) return;
  }
}

void gui_frame_margins(Fl_Window *window, int margins[4])
{
  margins[0] = margins[1] = margins[2] = margins[3] = 0;
  if (!window->shown() || !gui_window_manager()) return;
  int fx, fy, fw, fh, cx, cy;
  Window child;
  bool framed = false;  // a window mapped just now may wait a little longer for its frame
  for (int tries = 0; tries < 4 && !framed; tries++) framed = frame_settled(window, &fx, &fy, &fw, &fh, nullptr);
  if (!framed) return;
  XTranslateCoordinates(fl_display, fl_xid(window), RootWindow(fl_display, fl_screen), 0, 0, &cx, &cy, &child);
  margins[0] = cx - fx;
  margins[1] = cy - fy;
  margins[2] = fx + fw - cx - window->w();
  margins[3] = fy + fh - cy - window->h();
}

void gui_frame_onto_screen(Fl_Window *window, int w, int h, const int margins[4])
{
  if (!margins[0] && !margins[1] && !margins[2] && !margins[3]) return;
  const int fw = w + margins[0] + margins[2], fh = h + margins[1] + margins[3];
  int x, y, got_w = 0, got_h = 0;
  for (int i = 0; i < 50 && (got_w != fw || got_h != fh); i++) {
    XSync(fl_display, False);
    if (!frame_of(window, &x, &y, &got_w, &got_h)) return;
    if (got_w != fw || got_h != fh) usleep(10000);
  }
  keep_frame_on_screen(window);
}

void gui_panel::show()
{
  if (!fitted) {
    fitted = 1;
    gui_fit_panel(this);
  }
  gui_keep_on_screen(this);
  const int was_shown = shown();
  Fl_Window::show();
  if (!was_shown) keep_frame_on_screen(this);
}

void gui_panel::dismiss()
{
  iconize();
  hide();
}

int gui_panel::dx() { return x_delta; }
int gui_panel::dy() { return y_delta; }
int gui_panel::xpos() { return x_pos; }
int gui_panel::ypos() { return y_pos; }
void gui_panel::xpos(int x) { x_pos = x; }
void gui_panel::ypos(int y) { y_pos = y; }

static void preset(int action_width, int width)
{
  w_action = action_width;
  w_input = w_choice = w_slider = width;
}

void gui_panel::tiny() { preset(70, tiny_width); }
void gui_panel::little() { preset(75, little_width); }
void gui_panel::normal() { preset(80, normal_width); }
void gui_panel::big() { preset(80, big_width); }
void gui_panel::large() { preset(100, large_width); }

// ---- Controls ----------------------------------------------------------------------------------

gui_toggle::gui_toggle(const char *label, int value, Fl_Callback *cb, long code)
    : Fl_Button(x_delta, y_pos, w_toggle, h_toggle, label)
{
  init(value, cb, code);
  y_pos += h_toggle + y_delta;
}

// A toggle at a given place advances the cursor from its own row, not from the given y.
gui_toggle::gui_toggle(int x, int y, const char *label, int value, Fl_Callback *cb, long code)
    : Fl_Button(x, y, w_toggle, h_toggle, label)
{
  init(value, cb, code);
  x_pos = x;
  y_pos += h_toggle + y_delta;
}

// A toggle that is on shows a lit (yellow) sunken box, one that is off a raised grey one, so the
// state reads at a glance and not only from the bevel.
void gui_toggle::init(int value, Fl_Callback *cb, long code)
{
  type(FL_TOGGLE_BUTTON);
  down_box(FL_DOWN_BOX);
  selection_color(FL_YELLOW);
  label_style(this);
  align(FL_ALIGN_RIGHT);
  when(FL_WHEN_RELEASE);
  callback(cb, (void *)code);
  Fl_Button::value(value ? 1 : 0);
}

// The label as the toolkit draws a label at the right of its box: 3 pixels off the box, its
// lines centred on the box's middle.  The gap between box and text counts as the label.
bool gui_toggle::hit(int px, int py) const
{
  const int x0 = x(), y0 = y(), x1 = x() + Fl_Widget::w(), y1 = y() + Fl_Widget::h();
  if (px >= x0 && px < x1 && py >= y0 && py < y1) return true;
  if (!label() || !*label()) return false;
  int lw = 0, lh = 0;
  fl_font(labelfont(), labelsize());
  fl_measure(label(), lw, lh);
  const int top = y0 + (Fl_Widget::h() - lh) / 2;
  return px >= x1 && px < x1 + 3 + lw && py >= std::min(y0, top) && py < std::max(y1, top + lh);
}

// A toggle's press, drag and release, as the toolkit's button handles them but with its label
// counted as part of it: the press flips the value, a drag off the toggle shows the old value
// again, and a release with a changed value calls back.
int gui_toggle::handle(int event)
{
  switch (event) {
  case FL_PUSH:
    if (Fl::visible_focus() && handle(FL_FOCUS)) Fl::focus(this);
    pressed_from = value();
    // fall through
  case FL_DRAG: {
    const int shown = hit(Fl::event_x(), Fl::event_y()) ? !pressed_from : pressed_from;
    if (shown != value()) {
      value(shown);
      set_changed();
      if (when() & FL_WHEN_CHANGED) do_callback();
    }
    return 1;
  }
  case FL_RELEASE:
    if (value() == pressed_from) return 1;
    set_changed();
    if (when() & FL_WHEN_RELEASE) do_callback();
    return 1;
  default:
    return Fl_Button::handle(event);
  }
}

void gui_toggle::show_setting(int on)
{
  if (Fl::pushed() == this || value() == (on ? 1 : 0)) return;
  value(on ? 1 : 0);
}

int gui_toggle::w() { return w_toggle; }
int gui_toggle::h() { return h_toggle; }
int gui_toggle::dx() { return w_toggle + x_delta; }
int gui_toggle::dy() { return h_toggle + y_delta; }

gui_action::gui_action(const char *label, Fl_Callback *cb)
    : Fl_Button(auto_x(w_action), y_pos, w_action, h_action, label)
{
  init(cb);
  placed_auto(Fl_Widget::x(), h_action);
}

gui_action::gui_action(int x, int y, const char *label, Fl_Callback *cb)
    : Fl_Button(x, y, w_action, h_action, label)
{
  init(cb);
  placed_at(x, y, h_action);
}

gui_action::gui_action(int x, int y, int w, int h, const char *label, Fl_Callback *cb)
    : Fl_Button(x, y, w, h, label)
{
  init(cb);
  placed_at(x, y, h);
}

void gui_action::init(Fl_Callback *cb)
{
  label_style(this);
  align(FL_ALIGN_INSIDE);
  when(FL_WHEN_RELEASE);
  callback(cb);
}

int gui_action::dx() const { return Fl_Widget::w() + x_delta; }
int gui_action::dy() const { return Fl_Widget::h() + y_delta; }

gui_button::gui_button(int x, int y, int w, int h, const char *action, const char *tip,
                       Fl_Image *image, Fl_Callback *cb)
    : Fl_Button(x, y, w, h)
{
  if (image) Fl_Widget::image(image);
  tooltip(tip);
  user_data((void *)action);
  align(FL_ALIGN_INSIDE);
  when(FL_WHEN_RELEASE);
  callback(cb, (void *)action);
}

gui_choice::gui_choice(const char *label, int value, Fl_Menu_Item *items, Fl_Callback *cb,
                       long code)
    : Fl_Choice(auto_x(w_choice), y_pos, w_choice, h_choice, label)
{
  init(value, items, cb, code);
  placed_auto(Fl_Widget::x(), h_choice);
}

gui_choice::gui_choice(int x, int y, const char *label, int value, Fl_Menu_Item *items,
                       Fl_Callback *cb, long code)
    : Fl_Choice(x, y, w_choice, h_choice, label)
{
  init(value, items, cb, code);
  placed_at(x, y, h_choice);
}

// An index outside the menu is ignored by the toolkit, which then shows the first item.
void gui_choice::init(int value, Fl_Menu_Item *items, Fl_Callback *cb, long code)
{
  label_style(this);
  textsize(13);
  when(FL_WHEN_CHANGED);
  callback(cb, (void *)code);
  own = items;
  menu(items);
  if (items && value >= 0 && value < size() - 1) Fl_Choice::value(value);
}

void gui_choice::items(Fl_Menu_Item *items)
{
  own = items;
  with_extra.clear();
  menu(items);
  redraw();
}

int gui_choice::own_count() const
{
  int n = 0;
  while (own && own[n].text) n++;
  return n;
}

void gui_choice::show_own(int index)
{
  if (menu() != own) menu(own);
  if (value() == index) return;
  value(index);
  redraw();
}

// The extra item's callback: it stands for the setting in force, so choosing it changes nothing.
static void in_force_cb(Fl_Widget *, void *) {}

void gui_choice::show_extra(const std::string &label)
{
  const int n = own_count();
  if (!with_extra.empty() && menu() == with_extra.data() && extra_label == label && value() == n) return;
  extra_label = label;
  with_extra.assign(own, own + n);
  with_extra.push_back({extra_label.c_str(), 0, in_force_cb, nullptr, 0, 0, 0, 0, 0});
  with_extra.push_back(GUI_ITEMS_END);
  menu(with_extra.data());
  value(n);
  redraw();
}

void gui_choice::show_index(int index)
{
  if (index >= 0 && index < own_count())
    show_own(index);
  else
    show_extra(std::to_string(index));
}

// Numbers as the labels read, equal to a part in a billion (a label "0.75" and the double 0.75).
static bool same_number(double a, double b)
{
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

void gui_choice::show_number(double setting)
{
  for (int i = 0; own && own[i].text; i++)
    if (same_number(std::strtod(own[i].text, nullptr), setting)) return show_own(i);
  char text[32];
  std::snprintf(text, sizeof text, "%g", setting);
  show_extra(text);
}

void gui_choice::show_label(const char *text)
{
  if (!text) return;
  for (int i = 0; own && own[i].text; i++)
    if (std::strcmp(own[i].text, text) == 0) return show_own(i);
  show_extra(text);
}

void gui_choice::show_colour(int colour, const int *colourings, int n)
{
  for (int i = 0; i < n; i++)
    if (colour < 0 && colourings[i] == colour) return show_index(i);
  if (colour >= 0 && colour < qov_rgb_dim()) return show_label(qov_rgb_n2s(colour));
  show_label(std::to_string(colour).c_str());
}

void gui_choice::show_scope(int scope)
{
  if (scope >= -1 && scope + 1 < own_count())
    show_own(scope + 1);
  else
    show_extra(std::to_string(scope));
}

int gui_choice::w() { return w_choice; }
int gui_choice::h() { return h_choice; }
int gui_choice::dx() { return w_choice + x_delta; }
int gui_choice::dy() { return h_choice + y_delta; }

gui_slider::gui_slider(const char *label, double value, double minimum, double maximum,
                       int precision, Fl_Callback *cb, long code)
    : Fl_Value_Slider(auto_x(w_slider), y_pos, w_slider, h_slider, label)
{
  init(value, minimum, maximum, precision, cb, code);
  placed_auto(Fl_Widget::x(), h_slider);
}

gui_slider::gui_slider(int x, int y, const char *label, double value, double minimum,
                       double maximum, int precision, Fl_Callback *cb, long code)
    : Fl_Value_Slider(x, y, w_slider, h_slider, label)
{
  init(value, minimum, maximum, precision, cb, code);
  placed_at(x, y, h_slider);
}

// The value is raised to the minimum and then lowered to the maximum, so a reversed range gives
// the maximum; the creator sets the value it wants afterwards.
static double bounded(double value, double minimum, double maximum)
{
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return value;
}

void gui_slider::init(double value, double minimum, double maximum, int precision, Fl_Callback *cb,
                      long code)
{
  type(FL_HOR_NICE_SLIDER);
  label_style(this);
  align(FL_ALIGN_LEFT);
  textsize(13);
  bounds(minimum, maximum);
  Fl_Valuator::precision(precision);
  Fl_Value_Slider::value(bounded(value, minimum, maximum));
  when(FL_WHEN_RELEASE);
  callback(cb, (void *)code);
  lowest = minimum;
  highest = maximum;
}

void gui_slider::show_setting(double setting)
{
  if (Fl::pushed() == this || !std::isfinite(setting)) return;
  const double lo = std::min(lowest, setting), hi = std::max(highest, setting);
  if (lo == minimum() && hi == maximum() && setting == value()) return;
  bounds(lo, hi);
  Fl_Value_Slider::value(setting);
  redraw();
}

void gui_slider::offer(double minimum, double maximum)
{
  lowest = minimum;
  highest = maximum;
  const double v = value();
  bounds(std::min(lowest, v), std::max(highest, v));
  redraw();
}

int gui_slider::w() { return w_slider; }
int gui_slider::h() { return h_slider; }
int gui_slider::dx() { return w_slider + x_delta; }
int gui_slider::dy() { return h_slider + y_delta; }

// ---- The record a scoped panel shows -----------------------------------------------------------

const qov_molecule *gui_scope_record(int scope, bool pair)
{
  if (!molecule) return nullptr;
  const int last = pair ? MOL_LIGAND : MOL_CLONE;
  if (scope >= 0) return scope <= last ? &molecule[scope] : nullptr;
  for (int k = MOL_RECEPTOR; k <= last; k++)
    if (molecule[k].open) return &molecule[k];
  return &molecule[MOL_RECEPTOR];
}

// ---- Shared callbacks ---------------------------------------------------------------------------

static int code_of(void *code) { return (int)(long)code; }

// The chosen item of a choice, or null.
static const Fl_Menu_Item *chosen(Fl_Widget *w) { return ((Fl_Choice *)w)->mvalue(); }

void gui_item_cb(Fl_Widget *w, void *code)
{
  const int i = ((Fl_Choice *)w)->value();
  if (i >= 0) qov_update_state(code_of(code), i);
}

void gui_label_int_cb(Fl_Widget *w, void *code)
{
  const Fl_Menu_Item *m = chosen(w);
  if (m && m->label()) qov_update_state(code_of(code), std::atoi(m->label()));
}

void gui_label_double_cb(Fl_Widget *w, void *code)
{
  const Fl_Menu_Item *m = chosen(w);
  if (m && m->label()) qov_update_state(code_of(code), std::strtod(m->label(), nullptr));
}

void gui_state_cb(Fl_Widget *w, void *code)
{
  qov_update_state(code_of(code), ((Fl_Button *)w)->value() ? 1 : 0);
}

void gui_value_cb(Fl_Widget *w, void *code)
{
  qov_update_state(code_of(code), ((Fl_Valuator *)w)->value());
}

// ---- Search orders ------------------------------------------------------------------------------

static void scan_toggle_cb(Fl_Widget *w, void *data)
{
  gui_search_orders *o = (gui_search_orders *)data;
  o->scan_set = ((Fl_Button *)w)->value() ? 1 : 0;
  qov_update_state(o->scan_code, o->scan_set ? o->scan_value : 0);
}

static void scan_order_cb(Fl_Widget *, void *data)
{
  gui_search_orders *o = (gui_search_orders *)data;
  int s = (int)o->scan_slider->value();
  const int f = (int)o->final_slider->value();
  if (s > f) {
    s = f;
    o->scan_slider->value(s);
  }
  o->scan_value = s;
  qov_update_state(o->scan_code, o->scan_set ? s : 0);
}

static void final_order_cb(Fl_Widget *, void *data)
{
  gui_search_orders *o = (gui_search_orders *)data;
  int f = (int)o->final_slider->value();
  const int s = (int)o->scan_slider->value();
  if (f < s) {
    f = s < o->top ? s : o->top;
    o->final_slider->value(f);
  }
  qov_update_state(o->final_code, f);
}

void gui_choice_pair(const int x[2], const gui_choice_spec &left, const gui_choice_spec &right,
                     gui_choice *made[2])
{
  const int y = gui_panel::ypos();
  gui_choice *l = new gui_choice(x[0], y, left.label, left.item, left.items, left.cb, left.code);
  gui_choice *r = new gui_choice(x[1], y, right.label, right.item, right.items, right.cb, right.code);
  if (made) {
    made[0] = l;
    made[1] = r;
  }
}

void gui_search_orders_build(gui_search_orders *o, int x, const char *toggle_label, int scan_lo,
                             int scan_hi, int final_value, int final_lo)
{
  const int row = gui_panel::ypos();
  const int toggle_y = row + (gui_slider::h() - gui_toggle::h()) / 2;
  gui_toggle *toggle =
      new gui_toggle(gui_panel::dx(), toggle_y, toggle_label, o->scan_set, scan_toggle_cb);
  toggle->user_data(o);
  o->scan_slider =
      new gui_slider(x, row, nullptr, o->scan_value, scan_lo, scan_hi, 0, scan_order_cb);
  o->scan_slider->user_data(o);
  o->final_slider = new gui_slider(x, gui_panel::ypos(), "Final Search", final_value, final_lo,
                                   o->top, 0, final_order_cb);
  o->final_slider->user_data(o);
  o->final_slider->value(final_value < o->top ? final_value : o->top);
  o->scan_toggle = toggle;
}

void gui_search_orders_show(gui_search_orders *o, int scan, int final_order)
{
  if (!o->scan_toggle) return;
  o->final_slider->show_setting(final_order);
  if (Fl::pushed() == o->scan_toggle) return;
  o->scan_toggle->show_setting(scan > 0);
  o->scan_set = scan > 0 ? 1 : 0;
  if (scan <= 0) return;
  o->scan_value = scan;
  o->scan_slider->show_setting(scan);
}

gui_vscale::gui_vscale(int x, int y, int w, int h, const char *label, double value, double minimum,
                       double maximum, Fl_Callback *cb)
    : Fl_Slider(x, y, w, h, label)
{
  type(FL_VERT_NICE_SLIDER);
  label_style(this);
  bounds(minimum, maximum);
  Fl_Slider::value(bounded(value, minimum, maximum));
  when(FL_WHEN_CHANGED);
  callback(cb);
}

gui_input::gui_input(const char *label, Fl_Callback *cb)
    : Fl_Input(auto_x(w_input), y_pos, w_input, h_input, label)
{
  init(cb);
  placed_auto(Fl_Widget::x(), h_input);
}

gui_input::gui_input(int x, int y, const char *label, Fl_Callback *cb)
    : Fl_Input(x, y, w_input, h_input, label)
{
  init(cb);
  placed_at(x, y, h_input);
}

gui_input::gui_input(int x, int y, int w, int h, const char *label, Fl_Callback *cb)
    : Fl_Input(x, y, w, h, label)
{
  init(cb);
  placed_at(x, y, h);
}

void gui_input::init(Fl_Callback *cb)
{
  label_style(this);
  align(FL_ALIGN_LEFT);
  when(FL_WHEN_ENTER_KEY);
  tooltip("Press enter to activate");
  callback(cb);
}

int gui_input::w() { return w_input; }
int gui_input::h() { return h_input; }
int gui_input::dx() { return w_input + x_delta; }
int gui_input::dy() { return h_input + y_delta; }

gui_box::gui_box(int x, int y, int w, int h, const char *label) : Fl_Box(x, y, w, h, label)
{
  box(FL_NO_BOX);
  label_style(this);
  align(FL_ALIGN_INSIDE);
  labeltype(FL_NORMAL_LABEL);
}

gui_colbox::gui_colbox(int x, int y, int w, int h) : Fl_Widget(x, y, w, h)
{
  colour[0] = colour[1] = colour[2] = 0;
}

void gui_colbox::rgb(const unsigned char rgb[3])
{
  colour[0] = rgb[0];
  colour[1] = rgb[1];
  colour[2] = rgb[2];
}

void gui_colbox::draw()
{
  if (damage() & FL_DAMAGE_ALL) draw_box();
  fl_rectf(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()),
           h() - Fl::box_dh(box()), colour[0], colour[1], colour[2]);
}

gui_browser::gui_browser(int x, int y, int w, int h, Fl_Callback *cb) : Fl_File_Browser(x, y, w, h)
{
  type(FL_HOLD_BROWSER);
  callback(cb);
}

// ---- Fitting a panel to its texts --------------------------------------------------------------

namespace {

struct rect {
  int x0, y0, x1, y1;  // left, top, right, bottom (right and bottom outside)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

bool overlap(const rect &a, const rect &b)
{
  return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// A group that only holds controls (not a control made of parts, such as a text display).
bool plain_group(Fl_Widget *w) { return typeid(*w) == typeid(Fl_Group); }

void collect(Fl_Group *g, std::vector<Fl_Widget *> &leaves, std::vector<Fl_Widget *> &groups)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (plain_group(w)) {
      groups.push_back(w);
      collect((Fl_Group *)w, leaves, groups);
    } else {
      leaves.push_back(w);
    }
  }
}

void text_size(const char *text, Fl_Font font, int size, int *w, int *h)
{
  *w = *h = 0;
  if (!text || !*text) return;
  fl_font(font, size);
  fl_measure(text, *w, *h, 0);
}

bool has_label(Fl_Widget *w)
{
  return w->label() && *w->label() && w->labeltype() != FL_NO_LABEL;
}

bool label_inside(Fl_Widget *w)
{
  const int a = w->align();
  return (a & FL_ALIGN_INSIDE) || !(a & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT | FL_ALIGN_TOP | FL_ALIGN_BOTTOM));
}

// Where a control's label lies outside its box (the toolkit leaves 3 pixels between a side label
// and its box); empty for a label inside the box or none.
rect label_rect(Fl_Widget *w)
{
  rect r = {0, 0, 0, 0};
  if (!has_label(w) || label_inside(w)) return r;
  int lw, lh;
  text_size(w->label(), w->labelfont(), w->labelsize(), &lw, &lh);
  const int a = w->align();
  if (a & (FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) {
    r.x0 = (a & FL_ALIGN_LEFT) ? w->x() : (a & FL_ALIGN_RIGHT) ? w->x() + w->w() - lw : w->x() + (w->w() - lw) / 2;
    r.x1 = r.x0 + lw;
    r.y0 = (a & FL_ALIGN_TOP) ? w->y() - lh : w->y() + w->h();
    r.y1 = r.y0 + lh;
    return r;
  }
  const int cy = w->y() + w->h() / 2;
  r.y0 = cy - lh / 2;
  r.y1 = r.y0 + lh;
  if (a & FL_ALIGN_LEFT) {
    r.x1 = w->x();
    r.x0 = r.x1 - 3 - lw;
  } else {
    r.x0 = w->x() + w->w();
    r.x1 = r.x0 + 3 + lw;
  }
  return r;
}

// The width a control's box needs for the texts drawn inside it: a label inside with its
// border and a margin of 3 pixels each side; a choice's widest item beside its arrow button.
int box_need(Fl_Widget *w)
{
  int need = 0, tw, th;
  if (has_label(w) && label_inside(w)) {
    text_size(w->label(), w->labelfont(), w->labelsize(), &tw, &th);
    need = tw + (w->box() == FL_NO_BOX ? 0 : Fl::box_dw(w->box()) + 6);
  }
  if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w)) {
    const Fl_Menu_Item *m = c->menu();
    const int dx = Fl::box_dx(FL_DOWN_BOX), dy = Fl::box_dy(FL_DOWN_BOX);
    const int arrow = c->h() - 2 * dy > 20 ? 20 : c->h() - 2 * dy;
    for (int i = 0; m && i < c->size() - 1; i++) {
      if (!m[i].text || m[i].submenu()) continue;
      text_size(m[i].text, m[i].labelfont_ ? (Fl_Font)m[i].labelfont_ : c->textfont(),
                m[i].labelsize_ ? m[i].labelsize_ : c->textsize(), &tw, &th);
      const int item_need = tw + arrow + 4 * dx + 6;
      if (item_need > need) need = item_need;
    }
  }
  return need;
}

// Everything whose edge along the axis (0: x, 1: y) is at or past `at` moves on by d; the target
// and the plain groups that span `at` grow by d; so does the window.
void make_room(Fl_Window *win, const std::vector<Fl_Widget *> &all, int axis, int at, int d,
               Fl_Widget *target)
{
  for (Fl_Widget *w : all) {
    const int pos = axis ? w->y() : w->x(), size = axis ? w->h() : w->w();
    int x = w->x(), y = w->y(), ww = w->w(), hh = w->h();
    if (pos >= at) {
      (axis ? y : x) += d;
    } else if (pos + size > at && (w == target || plain_group(w))) {
      (axis ? hh : ww) += d;
    } else {
      continue;
    }
    if (plain_group(w))
      w->Fl_Widget::resize(x, y, ww, hh);  // its children move on their own
    else
      w->resize(x, y, ww, hh);
  }
  win->Fl_Widget::resize(win->x(), win->y(), win->w() + (axis ? 0 : d), win->h() + (axis ? d : 0));
}

// A frame or backdrop drawn behind other controls: an unlabelled box.
bool backdrop(Fl_Widget *w) { return dynamic_cast<Fl_Box *>(w) && !has_label(w); }

rect box_rect(Fl_Widget *w) { return {w->x(), w->y(), w->x() + w->w(), w->y() + w->h()}; }

// The part of the window a control covers: its box and its label.
rect extent(Fl_Widget *w)
{
  rect r = box_rect(w);
  const rect l = label_rect(w);
  if (!l.empty()) {
    if (l.x0 < r.x0) r.x0 = l.x0;
    if (l.x1 > r.x1) r.x1 = l.x1;
    if (l.y0 < r.y0) r.y0 = l.y0;
    if (l.y1 > r.y1) r.y1 = l.y1;
  }
  return r;
}

// One correction, or false when every control fits.
bool fit_once(Fl_Window *win, std::vector<Fl_Widget *> &all, const std::vector<Fl_Widget *> &leaves,
              int *added)
{
  const int margin = 4, gap = 4;
  for (Fl_Widget *w : leaves) {
    if (!w->visible()) continue;
    const int need = box_need(w);
    if (need > w->w()) {
      make_room(win, all, 0, w->x() + w->w() - 1, need - w->w(), w);
      *added += need - w->w();
      return true;
    }
  }
  for (Fl_Widget *w : leaves) {
    if (!w->visible()) continue;
    const rect e = extent(w);
    if (e.x0 < margin) {
      make_room(win, all, 0, w->x(), margin - e.x0, nullptr);
      *added += margin - e.x0;
      return true;
    }
    if (e.y0 < 0) {
      make_room(win, all, 1, w->y(), -e.y0, nullptr);
      *added += -e.y0;
      return true;
    }
  }
  for (Fl_Widget *a : leaves) {
    if (!a->visible() || backdrop(a)) continue;
    for (Fl_Widget *b : leaves) {
      if (b == a || !b->visible() || backdrop(b)) continue;
      const rect ea = extent(a), eb = extent(b);
      if (!overlap(ea, eb)) continue;
      // b is the later of the two: its box starts right of a's (or lower, in the same column).
      if (b->x() > a->x()) {
        const int d = ea.x1 + gap - eb.x0;
        if (d <= 0) continue;
        make_room(win, all, 0, b->x(), d, nullptr);
        *added += d;
        return true;
      }
      if (b->x() == a->x() && b->y() > a->y()) {
        const int d = ea.y1 + gap / 2 - eb.y0;
        if (d <= 0) continue;
        make_room(win, all, 1, b->y(), d, nullptr);
        *added += d;
        return true;
      }
    }
  }
  int right = 0, bottom = 0;
  for (Fl_Widget *w : leaves) {
    if (!w->visible()) continue;
    const rect e = extent(w);
    if (e.x1 + margin > right) right = e.x1 + margin;
    if (e.y1 > bottom) bottom = e.y1;
  }
  if (right > win->w() || bottom > win->h()) {
    const int dw = right > win->w() ? right - win->w() : 0, dh = bottom > win->h() ? bottom - win->h() : 0;
    win->Fl_Widget::resize(win->x(), win->y(), win->w() + dw, win->h() + dh);
    for (Fl_Widget *w : all)  // the groups that held the whole window still do
      if (plain_group(w) && w->x() == 0 && w->y() == 0 && w->w() == win->w() - dw)
        w->Fl_Widget::resize(0, 0, win->w(), w->h() + (w->h() == win->h() - dh ? dh : 0));
    *added += dw + dh;
    return true;
  }
  return false;
}

// Room made for one control widens the whole window; what the controls do not use past the
// right and bottom margins (10 pixels, as the panels are laid out) goes again, down to the size
// the panel was built with.
void trim(Fl_Window *win, const std::vector<Fl_Widget *> &all, const std::vector<Fl_Widget *> &leaves,
          int w0, int h0)
{
  int right = w0, bottom = h0;
  for (Fl_Widget *w : leaves) {
    if (!w->visible()) continue;
    const rect e = extent(w);
    if (e.x1 + 10 > right) right = e.x1 + 10;
    if (e.y1 + 10 > bottom) bottom = e.y1 + 10;
  }
  if (right >= win->w() && bottom >= win->h()) return;
  if (right > win->w()) right = win->w();
  if (bottom > win->h()) bottom = win->h();
  for (Fl_Widget *w : all)
    if (plain_group(w) && (w->x() + w->w() > right || w->y() + w->h() > bottom))
      w->Fl_Widget::resize(w->x(), w->y(), w->x() + w->w() > right ? right - w->x() : w->w(),
                           w->y() + w->h() > bottom ? bottom - w->y() : w->h());
  win->Fl_Widget::resize(win->x(), win->y(), right, bottom);
}

void remember_sizes(Fl_Group *g)
{
  g->init_sizes();
  for (int i = 0; i < g->children(); i++)
    if (plain_group(g->child(i))) remember_sizes((Fl_Group *)g->child(i));
}

}  // namespace

int gui_fit_panel(Fl_Window *window)
{
  if (!window) return 0;
  fl_open_display();
  std::vector<Fl_Widget *> leaves, groups;
  collect(window, leaves, groups);
  std::vector<Fl_Widget *> all = leaves;
  all.insert(all.end(), groups.begin(), groups.end());
  const int w0 = window->w(), h0 = window->h();
  int added = 0;
  for (int round = 0; round < 200 && fit_once(window, all, leaves, &added); round++) {
  }
  if (added) trim(window, all, leaves, w0, h0);
  remember_sizes(window);
  return window->w() - w0 + window->h() - h0;
}

void gui_keep_on_screen(Fl_Window *window)
{
  int x = window->x(), y = window->y();
  if (x + window->w() > Fl::w()) x = Fl::w() - window->w();
  if (y + window->h() > Fl::h()) y = Fl::h() - window->h();
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x != window->x() || y != window->y()) window->position(x, y);
}

// ---- Registries --------------------------------------------------------------------------------

enum { max_windows = 25, max_blockables = 50, max_draggables = 50 };

static gui_win *windows[max_windows];
static int n_windows = 0;
static Fl_Widget *blockables[max_blockables];
static int n_blockables = 0;
static int blocking = 0;
static Fl_Widget *draggables[max_draggables];
static int n_draggables = 0;
static int drag_motion = 0;

void gui_register_window(gui_win *window)
{
  const unsigned long icon = gui_icon();
  if (icon) fltk_window_icon(window, icon);
  if (n_windows == max_windows) {
    qov_wrn("Too many windows created!!\n");
    return;
  }
  windows[n_windows++] = window;
}

// The windows are iconized, not destroyed: the process ends right after.
void gui_close_windows(void)
{
  for (int i = 0; i < n_windows; i++)
    if (windows[i]->shown()) windows[i]->iconize();
  if (n_windows) Fl::flush();
}

static void set_active(Fl_Widget *w, int block)
{
  if (block)
    w->deactivate();
  else
    w->activate();
}

void gui_register_block(Fl_Widget *w)
{
  if (n_blockables == max_blockables) {
    qov_wrn("Too many blockables created!!\n");
    return;
  }
  blockables[n_blockables++] = w;
  set_active(w, blocking);
}

void post_block_mode(int block)
{
  blocking = block ? 1 : 0;
  for (int i = 0; i < n_blockables; i++) set_active(blockables[i], blocking);
  gui_menu_block(blocking);
  Fl::flush();
}

static void set_drag_timing(Fl_Widget *w) { w->when(drag_motion ? FL_WHEN_CHANGED : FL_WHEN_RELEASE); }

void gui_register_drag(Fl_Widget *w)
{
  if (n_draggables == max_draggables) {
    qov_wrn("Too many draggables created!!\n");
    return;
  }
  draggables[n_draggables++] = w;
  set_drag_timing(w);
}

void post_drag_mode(int on)
{
  drag_motion = on ? 1 : 0;
  for (int i = 0; i < n_draggables; i++) set_drag_timing(draggables[i]);
}

// ---- Cursor ------------------------------------------------------------------------------------

static int cursor_kind = 0;
static int cursor_applied = -1;  // none applied yet

void gui_set_cursor(int kind)
{
  if (kind == cursor_kind) return;
  if (cursor_kind == 4 && kind >= 0) return;  // only a negative kind ends the busy cursor
  cursor_kind = kind >= 1 && kind <= 4 ? kind : 0;
  const int cursor = fltk_cursor_of_kind(cursor_kind);
  if (cursor == cursor_applied) return;
  cursor_applied = cursor;
  for (int i = 0; i < n_windows; i++)
    if (windows[i]->shown()) fltk_window_cursor(windows[i], cursor);
  Fl::flush();
}

gui_registry_counts gui_registries(void)
{
  return {n_windows, n_blockables, n_draggables, blocking, drag_motion, cursor_kind};
}

gui_win *gui_window_at(int i) { return i >= 0 && i < n_windows ? windows[i] : nullptr; }

// ---- Colours -----------------------------------------------------------------------------------

void gui_rgb_b2d(const unsigned char rgb[3], double *r, double *g, double *b)
{
  *r = rgb[0] / 255.0;
  *g = rgb[1] / 255.0;
  *b = rgb[2] / 255.0;
}

static unsigned char byte_of(double v)
{
  if (!(v > 0.0)) v = 0.0;
  if (v > 1.0) v = 1.0;
  return (unsigned char)(v * 255.0 + 0.5);
}

void gui_rgb_d2b(double r, double g, double b, unsigned char rgb[3])
{
  rgb[0] = byte_of(r);
  rgb[1] = byte_of(g);
  rgb[2] = byte_of(b);
}

void gui_rgb_c2b(Fl_Color c, unsigned char rgb[3]) { Fl::get_color(c, rgb[0], rgb[1], rgb[2]); }

Fl_Color gui_rgb_b2c(const unsigned char rgb[3])
{
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) return FL_BLACK;
  return (Fl_Color)(((unsigned)rgb[0] << 24) | ((unsigned)rgb[1] << 16) | ((unsigned)rgb[2] << 8));
}

int gui_rgb_c2n(Fl_Color c)
{
  unsigned char rgb[3];
  gui_rgb_c2b(c, rgb);
  return qov_rgb_b2n(rgb);
}

int gui_rgb_c2i(Fl_Color c)
{
  unsigned char rgb[3];
  gui_rgb_c2b(c, rgb);
  return qov_rgb_b2i(rgb);
}

// ---- GL text -----------------------------------------------------------------------------------

// The font is the toolkit's, chosen by the view at each resize; nothing to make or delete.
int gui_make_glfont(void) { return 1; }
int gui_delete_glfont(void) { return 1; }
