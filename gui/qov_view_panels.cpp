// The lighting, projection and animation panels of the Graphics menu.  Each panel is built on its
// first opening and kept for the run; its controls send one state code each.  The module owns the
// values the panels show: the light (position, colour, specular level and exponent), the projection
// settings with the defaults that "Defaults" puts back, and the panel widgets.  Only the P, B and S
// keys and the viewport set-up reach the projection panel from outside, through the values that
// gui/qov_gui.cpp keeps; macro commands never move these controls.
#include "gui/qov_view_panels.h"

#include <FL/Fl_Group.H>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

// ---- Lighting ----------------------------------------------------------------------------------

struct light_values {
  double x, y, z;
  double red, green, blue;
  double specular, exponent;
};

static const light_values light_defaults = {0.0, 0.0, 1.0, 0.95, 0.95, 0.95, 0.2, 60.0};
static light_values light = light_defaults;

static gui_panel *lighting_panel = nullptr;
static gui_slider *light_sliders[8];  // x, y, z, red, green, blue, specular, exponent

static void send_position(void) { qov_update_state(LIGHT_POSITION, light.x, light.y, light.z); }
static void send_colour(void) { qov_update_state(LIGHT_COLOUR, light.red, light.green, light.blue); }

// The slider's user data points at the value it stores.
static void light_position_cb(Fl_Widget *w, void *value)
{
  *(double *)value = ((Fl_Valuator *)w)->value();
  send_position();
}

static void light_colour_cb(Fl_Widget *w, void *value)
{
  *(double *)value = ((Fl_Valuator *)w)->value();
  send_colour();
}

static void light_specular_cb(Fl_Widget *w, void *)
{
  light.specular = ((Fl_Valuator *)w)->value();
  qov_update_state(LIGHT_SPECULAR, light.specular);
}

static void light_exponent_cb(Fl_Widget *w, void *)
{
  light.exponent = ((Fl_Valuator *)w)->value();
  qov_update_state(LIGHT_EXPONENT, light.exponent);
}

static void show_light(void)
{
  const double values[8] = {light.x,     light.y,    light.z,        light.red,
                            light.green, light.blue, light.specular, light.exponent};
  for (int i = 0; i < 8; i++) light_sliders[i]->value(values[i]);
}

static void light_defaults_cb(Fl_Widget *, void *)
{
  light = light_defaults;
  show_light();
  qov_update_state(BUNDLE_UPDATES);
  send_position();
  send_colour();
  qov_update_state(LIGHT_SPECULAR, light.specular);
  qov_update_state(LIGHT_EXPONENT, light.exponent);
  qov_update_state(FLUSH_UPDATES);
}

static void dismiss_cb(Fl_Widget *w, void *)
{
  if (gui_panel *panel = dynamic_cast<gui_panel *>(w->window())) panel->dismiss();
}

// Hidden, not iconized: the animation and projection panels only hide.
static void hide_cb(Fl_Widget *w, void *)
{
  if (w->window()) w->window()->hide();
}

static gui_slider *light_slider(const char *label, double *value, double lo, double hi, int digits,
                                Fl_Callback *cb)
{
  gui_slider *s = new gui_slider(label, *value, lo, hi, digits, cb);
  s->user_data(value);
  gui_register_drag(s);
  return s;
}

static void build_lighting(void)
{
  lighting_panel = new gui_panel("Lighting Control", 198, 322);
  gui_panel::normal();
  light_sliders[0] = light_slider("X Position", &light.x, -1.0, 1.0, 1, light_position_cb);
  light_sliders[1] = light_slider("Y Position", &light.y, -1.0, 1.0, 1, light_position_cb);
  light_sliders[2] = light_slider("Z Position", &light.z, -1.0, 1.0, 1, light_position_cb);
  light_sliders[3] = light_slider("Red", &light.red, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[4] = light_slider("Green", &light.green, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[5] = light_slider("Blue", &light.blue, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[6] = light_slider("Specular", &light.specular, 0.0, 1.0, 2, light_specular_cb);
  light_sliders[7] = light_slider("Exponent", &light.exponent, 1.0, 127.0, 0, light_exponent_cb);
  const int row = gui_panel::ypos();
  new gui_action(10, row, "Defaults", light_defaults_cb);
  gui_action *dismiss = new gui_action(0, row, "Dismiss", dismiss_cb);
  dismiss->position(198 - dismiss->w() - gui_panel::dx(), row);
  lighting_panel->end();
}

void gui_create_lighting(void)
{
  if (!lighting_panel) build_lighting();
  lighting_panel->show();
}

// ---- Projection --------------------------------------------------------------------------------

struct projection_values {
  double parallax, near_plane, far_plane, width;
};

static projection_values projection = {7.0, 5.0, 20.0, 10.0};
static projection_values projection_defaults = {7.0, 5.0, 20.0, 10.0};
static int viewport_seen = 0;  // the kept viewport has been taken into the values above

static gui_panel *projection_panel = nullptr;
static gui_toggle *projection_toggle, *background_toggle, *parallax_toggle;
static gui_slider *parallax_slider, *near_slider, *far_slider, *width_slider;

// The viewport posted before this module first looked is the current one and the defaults.
static void take_viewport(void)
{
  const gui_kept_values *k = gui_kept();
  projection.width = projection_defaults.width = k->viewport_width;
  projection.near_plane = projection_defaults.near_plane = k->viewport_near;
  projection.far_plane = projection_defaults.far_plane = k->viewport_far;
  viewport_seen = 1;
}

// The toggles' values live with the kept values, so that a key and the panel agree.
static void projection_cb(Fl_Widget *w, void *)
{
  const int on = ((Fl_Button *)w)->value();
  gui_set_projection(on);
  qov_update_state(PROJECTION_TYPE, on);
}

static void background_cb(Fl_Widget *w, void *)
{
  const int on = ((Fl_Button *)w)->value();
  gui_set_background(on);
  qov_update_state(DISPLAY_BACKGROUND, on);
}

static void parallax_toggle_cb(Fl_Widget *w, void *)
{
  const int on = ((Fl_Button *)w)->value();
  gui_set_parallax(on);
  qov_update_state(ENABLE_PARALLAX, on);
}

static void parallax_cb(Fl_Widget *w, void *)
{
  projection.parallax = ((Fl_Valuator *)w)->value();
  qov_update_state(PIXEL_PARALLAX, projection.parallax);
}

static void width_cb(Fl_Widget *w, void *)
{
  projection.width = ((Fl_Valuator *)w)->value();
  qov_update_state(ORTHO_WIDTH, projection.width);
}

// Near and far never cross: the plane not moved is pushed 10 units away.
static void near_cb(Fl_Widget *, void *)
{
  double near_plane = near_slider->value(), far_plane = far_slider->value();
  if (near_plane >= far_plane) {
    far_plane = near_plane + 10.0;
    far_slider->value(far_plane);
  }
  projection.near_plane = near_plane;
  projection.far_plane = far_plane;
  qov_update_state(Z_NEAR_FAR, near_plane, far_plane);
}

static void far_cb(Fl_Widget *, void *)
{
  double near_plane = near_slider->value(), far_plane = far_slider->value();
  if (near_plane > far_plane) {
    near_plane = far_plane - 10.0;
    near_slider->value(near_plane);
  }
  projection.near_plane = near_plane;
  projection.far_plane = far_plane;
  qov_update_state(Z_NEAR_FAR, near_plane, far_plane);
}

static void projection_defaults_cb(Fl_Widget *, void *)
{
  gui_set_parallax(0);
  gui_set_projection(0);
  gui_set_background(0);
  projection = projection_defaults;
  parallax_slider->value(projection.parallax);
  width_slider->value(projection.width);
  near_slider->value(projection.near_plane);
  far_slider->value(projection.far_plane);
  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(ENABLE_PARALLAX, 0);
  qov_update_state(PROJECTION_TYPE, 0);
  qov_update_state(DISPLAY_BACKGROUND, 0);
  qov_update_state(PIXEL_PARALLAX, projection.parallax);
  qov_update_state(ORTHO_WIDTH, projection.width);
  qov_update_state(Z_NEAR_FAR, projection.near_plane, projection.far_plane);
  qov_update_state(FLUSH_UPDATES);
}

static gui_slider *projection_slider(const char *label, double value, double lo, double hi,
                                     Fl_Callback *cb)
{
  gui_slider *s = new gui_slider(label, value, lo, hi, 0, cb);
  s->value(value);
  gui_register_drag(s);
  return s;
}

static void build_projection(void)
{
  if (!viewport_seen) take_viewport();
  const gui_kept_values *k = gui_kept();
  projection_panel = new gui_panel("Projection Control", 210, 245);
  gui_panel::normal();
  projection_toggle = new gui_toggle("Perspective Projection", k->projection, projection_cb);
  background_toggle = new gui_toggle("Perspective Background", k->background, background_cb);
  parallax_toggle = new gui_toggle("Stereo Parallax", k->parallax, parallax_toggle_cb);
  const projection_values &p = projection;
  parallax_slider = projection_slider("Parallax", p.parallax, -15.0, 20.0, parallax_cb);
  near_slider = projection_slider("Near Plane", p.near_plane, p.near_plane / 2.0, 4.0 * p.far_plane,
                                  near_cb);
  far_slider = projection_slider("Far Plane", p.far_plane, p.near_plane / 2.0, 4.0 * p.far_plane,
                                 far_cb);
  width_slider = projection_slider("Width", p.width, p.width / 2.0, 4.0 * p.width, width_cb);
  const int row = gui_panel::ypos();
  new gui_action(10, row, "Defaults", projection_defaults_cb);
  gui_action *dismiss = new gui_action(0, row, "Dismiss", hide_cb);
  dismiss->position(210 - dismiss->w() - gui_panel::dx(), row);
  projection_panel->end();
}

void gui_create_projection(void)
{
  if (!projection_panel) build_projection();
  projection_panel->show();
}

void gui_follow_projection(void)
{
  if (!projection_panel) return;
  const gui_kept_values *k = gui_kept();
  projection_toggle->value(k->projection ? 1 : 0);
  background_toggle->value(k->background ? 1 : 0);
  parallax_toggle->value(k->parallax ? 1 : 0);
}

static void set_range(gui_slider *s, double value)
{
  s->bounds(value / 2.0, 4.0 * value);
  s->value(value);
  s->redraw();
}

void gui_follow_viewport(void)
{
  take_viewport();
  if (!projection_panel) return;
  set_range(width_slider, projection.width);
  set_range(near_slider, projection.near_plane);
  set_range(far_slider, projection.far_plane);
}

// ---- Animation ---------------------------------------------------------------------------------

static gui_panel *movie_panel = nullptr;

// The choices' items carry their own callbacks and item numbers.
static void nothing_cb(Fl_Widget *, void *) {}

static void movie_type_cb(Fl_Widget *, void *item) { qov_update_state(MOVIE_TYPE, (int)(long)item); }
static void movie_cycle_cb(Fl_Widget *, void *item) { qov_update_state(MOVIE_CYCLE, (int)(long)item); }
static void start_movie_cb(Fl_Widget *, void *) { qov_update_state(ACTIVATE_MOVIE, 1); }
static void stop_movie_cb(Fl_Widget *, void *) { qov_update_state(ACTIVATE_MOVIE, 0); }

static Fl_Menu_Item movie_types[] = {
    GUI_ITEM_CB("Docking Models", movie_type_cb, 0),
    GUI_ITEM_CB("Receptor Models", movie_type_cb, 1),
    GUI_ITEM_CB("Ligand Models", movie_type_cb, 2),
    GUI_ITEMS_END,
};

static Fl_Menu_Item movie_cycles[] = {
    GUI_ITEM_CB("Once", movie_cycle_cb, 0),
    GUI_ITEM_CB("Forever", movie_cycle_cb, 1),
    GUI_ITEMS_END,
};

static gui_slider *continuous_slider(const char *label, double value, double lo, double hi,
                                     int code)
{
  gui_slider *s = new gui_slider(label, value, lo, hi, 0, gui_value_cb, code);
  s->when(FL_WHEN_CHANGED);
  return s;
}

static void build_movie(void)
{
  movie_panel = new gui_panel("Animation Control", 220, 222);
  gui_panel::normal();
  Fl_Group *controls = new Fl_Group(0, 0, 220, 222);
  new gui_choice("Movie Type", 0, movie_types, nothing_cb);
  new gui_choice("Cycle Movie", 0, movie_cycles, nothing_cb);
  continuous_slider("Frame Rate", 10.0, 1.0, 60.0, MOVIE_RATE);
  new gui_toggle("Enable Spinning", 0, gui_state_cb, ENABLE_SPIN);
  continuous_slider("Spin Angle", 10.0, 1.0, 45.0, SPIN_ANGLE);
  const int row = gui_panel::ypos();
  new gui_action(10, row, "Start Movie", start_movie_cb);
  gui_action *stop = new gui_action(0, row, "Stop", stop_movie_cb);
  const int right = 220 - stop->w() - gui_panel::dx();
  stop->position(right, row);
  controls->end();
  // The group ends above "Dismiss" (its own box only: the controls keep their places).
  controls->Fl_Widget::resize(0, 0, 220, row + stop->h());
  controls->init_sizes();
  gui_register_block(controls);
  new gui_action(right, row + stop->h() + gui_panel::dy(), "Dismiss", hide_cb);
  movie_panel->end();
}

void gui_create_movie(void)
{
  if (!movie_panel) build_movie();
  movie_panel->show();
}
