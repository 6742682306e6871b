// The harmonics panel: whether the spherical-harmonic shapes are drawn, the order and degree of the
// test harmonic (the degree held within -order..order), the three rotation angles of the shapes,
// the ellipsoid markers and the grid-data integral test.  Every control sends its state code at
// once; the panel shows the settings in force (the ellipsoid markers of the molecule the molecule
// scope selects first), when it opens and whenever a macro, a key or another control changed them.
// The module keeps the panel and its widgets once built.
#include <FL/Fl_Group.H>

#include <cmath>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "geometry/qov_geom.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"

// The rotation of the coefficients has no effect in the state layer; its code is sent all the same.
enum { ROTATE_COEFFICIENTS_CODE = 88 };

static gui_panel *panel = nullptr;
static gui_toggle *enable = nullptr, *ellipse = nullptr, *axes = nullptr, *centroid = nullptr;
static gui_slider *order = nullptr, *degree = nullptr, *angles[3] = {nullptr, nullptr, nullptr};

static int state_of(Fl_Widget *w) { return ((Fl_Button *)w)->value() ? 1 : 0; }

static void enable_cb(Fl_Widget *w, void *) { qov_update_state(HARMONIC_DISPLAY, state_of(w)); }

// Either slider: the degree is held within -order..order, and the degree slider shows where it went.
static void order_cb(Fl_Widget *, void *)
{
  const int l = (int)order->value();
  int m = (int)degree->value();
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
  qov_update_state(HARMONIC_ANGLE, (int)(long)data, (int)((Fl_Valuator *)w)->value());
}

static void rotate_cb(Fl_Widget *w, void *) { qov_update_state(ROTATE_COEFFICIENTS_CODE, state_of(w)); }
static void ellipse_cb(Fl_Widget *w, void *) { qov_update_state(ELLIPSOID_ARCS, state_of(w)); }
static void axes_cb(Fl_Widget *w, void *) { qov_update_state(ELLIPSOID_AXES, state_of(w)); }
static void centroid_cb(Fl_Widget *w, void *) { qov_update_state(ELLIPSOID_ORIGIN, state_of(w)); }
static void test_cb(Fl_Widget *, void *) { qov_update_state(HARMONIC_INTEGRAL); }
static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

static gui_slider *angle_slider(const char *label, long which)
{
  gui_slider *s = new gui_slider(label, 0, 0, 360, 0, angle_cb);
  s->user_data((void *)which);
  return s;
}

// The angles are kept in radians and set in whole degrees.  "Rotate Coefficients" sends a code
// without effect: it shows no setting.
static void show_settings(void)
{
  enable->show_setting(qov_display_switch_on(HARMONIC_DISPLAY));
  order->show_setting(ys.order);
  degree->show_setting(ys.second_index);
  const double radians[3] = {ys.angle_1, ys.angle_2, ys.angle_3};
  for (int k = 0; k < 3; k++) angles[k]->show_setting(std::round(rad2deg(radians[k])));
  if (const qov_molecule *m = gui_scope_record(gs.molecule_scope, true)) {
    ellipse->show_setting(m->ellipsoid_arcs);
    axes->show_setting(m->ellipsoid_axes);
    centroid->show_setting(m->ellipsoid_origin);
  }
}

// The display toggle at the top; the order, angle and marker controls in one group that a running
// job greys out; "Test" and "Dismiss" on the bottom row.
static void build_panel(void)
{
  const int width = 266, height = 321;
  panel = new gui_panel("Harmonics", width, height);
  enable = new gui_toggle("Enable Harmonics", 0, enable_cb);

  Fl_Group *blockable =
      new Fl_Group(0, gui_panel::ypos(), width, 5 * gui_slider::dy() + 4 * gui_toggle::dy());
  order = new gui_slider("Order (l)", 12, 0, 30, 0, order_cb);
  degree = new gui_slider("Degree (m)", 0, -30, 30, 0, order_cb);
  gui_panel::large();
  angles[0] = angle_slider("Alpha", 1);
  angles[1] = angle_slider("Beta", 2);
  angles[2] = angle_slider("Gamma", 3);
  gui_panel::normal();
  new gui_toggle("Rotate Coefficients", 0, rotate_cb);
  ellipse = new gui_toggle("Show Ellipsoid", 0, ellipse_cb);
  axes = new gui_toggle("Show Ellipsoid Axes", 0, axes_cb);
  centroid = new gui_toggle("Show Harmonic Centroid", 0, centroid_cb);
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
  show_settings();
  panel->show();
}

void gui_follow_harmonics(void)
{
  if (panel && panel->visible()) show_settings();
}

// The "Harmonics" tool button: the shapes off where they show, else on.
void toggle_harmonic_display(void)
{
  qov_update_state(HARMONIC_DISPLAY, !qov_display_switch_on(HARMONIC_DISPLAY));
  if (panel) show_settings();
}
