// The harmonics panel: whether the spherical-harmonic shapes are drawn, the order and degree of the
// test harmonic (the degree held within -order..order), the three rotation angles of the shapes,
// the ellipsoid markers and the grid-data integral test.  Every control sends its state code at
// once.  The module keeps the display flag, which the panel's toggle and the "Harmonics" tool button
// both flip, the order, degree and angles last sent, and the panel once built.
#include <FL/Fl_Group.H>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

// The rotation of the coefficients has no effect in the state layer; its code is sent all the same.
enum { ROTATE_COEFFICIENTS_CODE = 88 };

static int display = 0;
static int l = 12;
static int m = 0;
static int a = 0, b = 0, g = 0;
static int rotate = 0, ellipse = 0, axes = 0, centroid = 0;

static gui_panel *panel = nullptr;
static gui_toggle *enable = nullptr;
static gui_slider *order = nullptr;
static gui_slider *degree = nullptr;

static void enable_cb(Fl_Widget *, void *)
{
  display = !display;
  enable->value(display);
  qov_update_state(HARMONIC_DISPLAY, display);
}

// Either slider: the degree is held within -order..order, and the degree slider shows where it went.
static void order_cb(Fl_Widget *, void *)
{
  l = (int)order->value();
  m = (int)degree->value();
  if (m > l) {
    m = l;
    degree->value(m);
  } else if (m < -l) {
    m = -l;
    degree->value(m);
  }
  qov_update_state(HARMONIC_ORDER, l, m);
}

// The angle slider's user data says which angle it sets: 1 alpha, 2 beta, 3 gamma.
static void angle_cb(Fl_Widget *w, void *data)
{
  const int which = (int)(long)data;
  const int value = (int)((Fl_Valuator *)w)->value();
  if (which == 1) a = value;
  if (which == 2) b = value;
  if (which == 3) g = value;
  qov_update_state(HARMONIC_ANGLE, which, value);
}

static int state_of(Fl_Widget *w) { return ((Fl_Button *)w)->value() ? 1 : 0; }

static void rotate_cb(Fl_Widget *w, void *)
{
  rotate = state_of(w);
  qov_update_state(ROTATE_COEFFICIENTS_CODE, rotate);
}

static void ellipse_cb(Fl_Widget *w, void *)
{
  ellipse = state_of(w);
  qov_update_state(ELLIPSOID_ARCS, ellipse);
}

static void axes_cb(Fl_Widget *w, void *)
{
  axes = state_of(w);
  qov_update_state(ELLIPSOID_AXES, axes);
}

static void centroid_cb(Fl_Widget *w, void *)
{
  centroid = state_of(w);
  qov_update_state(ELLIPSOID_ORIGIN, centroid);
}

static void test_cb(Fl_Widget *, void *) { qov_update_state(HARMONIC_INTEGRAL); }

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

static void angle_slider(const char *label, int value, long which)
{
  gui_slider *s = new gui_slider(label, value, 0, 360, 0, angle_cb);
  s->user_data((void *)which);
}

// The display toggle at the top; the order, angle and marker controls in one group that a running
// job greys out; "Test" and "Dismiss" on the bottom row.
static void build_panel(void)
{
  const int width = 266, height = 321;
  panel = new gui_panel("Harmonics", width, height);
  enable = new gui_toggle("Enable Harmonics", display, enable_cb);

  Fl_Group *blockable =
      new Fl_Group(0, gui_panel::ypos(), width, 5 * gui_slider::dy() + 4 * gui_toggle::dy());
  order = new gui_slider("Order (l)", l, 0, 30, 0, order_cb);
  degree = new gui_slider("Degree (m)", m, -30, 30, 0, order_cb);
  gui_panel::large();
  angle_slider("Alpha", a, 1);
  angle_slider("Beta", b, 2);
  angle_slider("Gamma", g, 3);
  gui_panel::normal();
  new gui_toggle("Rotate Coefficients", rotate, rotate_cb);
  new gui_toggle("Show Ellipsoid", ellipse, ellipse_cb);
  new gui_toggle("Show Ellipsoid Axes", axes, axes_cb);
  new gui_toggle("Show Harmonic Centroid", centroid, centroid_cb);
  blockable->end();
  gui_register_block(blockable);

  const int row = gui_panel::ypos();
  new gui_action(gui_panel::dx(), row, "Test", test_cb);
  new gui_action(width - 80 - gui_panel::dx(), row, "Dismiss", dismiss_cb);
  panel->end();
}

void gui_create_harmonics(void)
{
  if (!panel) build_panel();
  panel->show();
}

void toggle_harmonic_display(void)
{
  display = !qov_display_switch_on(HARMONIC_DISPLAY);
  qov_update_state(HARMONIC_DISPLAY, display);
  if (enable) enable->value(display);
}
