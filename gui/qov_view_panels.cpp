// The lighting, projection and animation panels of the Graphics menu.  Each panel is built on its
// first opening and kept for the run; its controls send one state code each.  The panels show the
// settings in force (the light the renderer uses, the scene's projection and movie settings), when
// they open and whenever a macro, a key or another control changed them.  The module owns the
// projection defaults that "Defaults" puts back (the viewport of the last scene set-up, kept by
// gui/qov_gui.cpp) and the panel widgets.
#include "gui/qov_view_panels.h"

#include <FL/Fl_Group.H>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "geometry/qov_geom.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "render/qov_light.h"

// A setting kept in single precision, as the decimal it was set from (six digits): 0.95, not
// 0.949999988.
static double setting_of(float value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%g", (double)value);
  return std::strtod(text, nullptr);
}

// ---- Lighting ----------------------------------------------------------------------------------

struct light_values {
  double x, y, z;
  double red, green, blue;
  double specular, exponent;
};

static const light_values light_defaults = {0.0, 0.0, 1.0, 0.95, 0.95, 0.95, 0.2, 60.0};

static gui_panel *lighting_panel = nullptr;
static gui_slider *light_sliders[8];  // x, y, z, red, green, blue, specular, exponent

// The light in force: the renderer's position, diffuse colour, specular grey and exponent.
static light_values light_in_force(void)
{
  const qov_light_values *v = qov_light_get();
  return {setting_of(v->light_position[0]), setting_of(v->light_position[1]), setting_of(v->light_position[2]),
          setting_of(v->diffuse_light[0]),  setting_of(v->diffuse_light[1]),  setting_of(v->diffuse_light[2]),
          setting_of(v->specular_light[0]), setting_of(v->mat_shininess)};
}

// A position or colour slider sends its value with the other two of its row in force.
static void light_position_cb(Fl_Widget *w, void *which)
{
  const light_values l = light_in_force();
  double xyz[3] = {l.x, l.y, l.z};
  xyz[(long)which] = ((Fl_Valuator *)w)->value();
  qov_update_state(LIGHT_POSITION, xyz[0], xyz[1], xyz[2]);
}

static void light_colour_cb(Fl_Widget *w, void *which)
{
  const light_values l = light_in_force();
  double rgb[3] = {l.red, l.green, l.blue};
  rgb[(long)which] = ((Fl_Valuator *)w)->value();
  qov_update_state(LIGHT_COLOUR, rgb[0], rgb[1], rgb[2]);
}

static void light_specular_cb(Fl_Widget *w, void *) { qov_update_state(LIGHT_SPECULAR, ((Fl_Valuator *)w)->value()); }
static void light_exponent_cb(Fl_Widget *w, void *) { qov_update_state(LIGHT_EXPONENT, ((Fl_Valuator *)w)->value()); }

static void show_light(void)
{
  const light_values l = light_in_force();
  const double values[8] = {l.x, l.y, l.z, l.red, l.green, l.blue, l.specular, l.exponent};
  for (int i = 0; i < 8; i++) light_sliders[i]->show_setting(values[i]);
}

static void light_defaults_cb(Fl_Widget *, void *)
{
  const light_values &l = light_defaults;
  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(LIGHT_POSITION, l.x, l.y, l.z);
  qov_update_state(LIGHT_COLOUR, l.red, l.green, l.blue);
  qov_update_state(LIGHT_SPECULAR, l.specular);
  qov_update_state(LIGHT_EXPONENT, l.exponent);
  qov_update_state(FLUSH_UPDATES);
  show_light();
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

// A slider of the light; its user data says which value of its row it sets.
static gui_slider *light_slider(const char *label, double value, long which, double lo, double hi, int digits,
                                Fl_Callback *cb)
{
  gui_slider *s = new gui_slider(label, value, lo, hi, digits, cb);
  s->user_data((void *)which);
  gui_register_drag(s);
  return s;
}

static void build_lighting(void)
{
  lighting_panel = new gui_panel("Lighting Control", 198, 322);
  gui_panel::normal();
  const light_values &l = light_defaults;
  light_sliders[0] = light_slider("X Position", l.x, 0, -1.0, 1.0, 1, light_position_cb);
  light_sliders[1] = light_slider("Y Position", l.y, 1, -1.0, 1.0, 1, light_position_cb);
  light_sliders[2] = light_slider("Z Position", l.z, 2, -1.0, 1.0, 1, light_position_cb);
  light_sliders[3] = light_slider("Red", l.red, 0, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[4] = light_slider("Green", l.green, 1, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[5] = light_slider("Blue", l.blue, 2, 0.0, 1.0, 2, light_colour_cb);
  light_sliders[6] = light_slider("Specular", l.specular, 0, 0.0, 1.0, 2, light_specular_cb);
  light_sliders[7] = light_slider("Exponent", l.exponent, 0, 1.0, 127.0, 0, light_exponent_cb);
  const int row = gui_panel::ypos();
  new gui_action(10, row, "Defaults", light_defaults_cb);
  gui_action *dismiss = new gui_action(0, row, "Dismiss", dismiss_cb);
  dismiss->position(198 - dismiss->w() - gui_panel::dx(), row);
  lighting_panel->end();
}

void gui_create_lighting(void)
{
  if (!lighting_panel) build_lighting();
  show_light();
  lighting_panel->show();
}

// ---- Projection --------------------------------------------------------------------------------

struct projection_values {
  double parallax, near_plane, far_plane, width;
};

// What "Defaults" puts back: the viewport of the last scene set-up, once one was posted.
static projection_values projection_defaults = {7.0, 5.0, 20.0, 10.0};
static int viewport_seen = 0;  // the kept viewport has been taken into the defaults

static gui_panel *projection_panel = nullptr;
static gui_toggle *projection_toggle, *background_toggle, *parallax_toggle;
static gui_slider *parallax_slider, *near_slider, *far_slider, *width_slider;

// The viewport posted before this module first looked is the defaults' too.
static void take_viewport(void)
{
  const gui_kept_values *k = gui_kept();
  projection_defaults.width = k->viewport_width;
  projection_defaults.near_plane = k->viewport_near;
  projection_defaults.far_plane = k->viewport_far;
  viewport_seen = 1;
}

static void projection_cb(Fl_Widget *w, void *) { qov_update_state(PROJECTION_TYPE, ((Fl_Button *)w)->value()); }
static void background_cb(Fl_Widget *w, void *) { qov_update_state(DISPLAY_BACKGROUND, ((Fl_Button *)w)->value()); }
static void parallax_toggle_cb(Fl_Widget *w, void *) { qov_update_state(ENABLE_PARALLAX, ((Fl_Button *)w)->value()); }
static void parallax_cb(Fl_Widget *w, void *) { qov_update_state(PIXEL_PARALLAX, ((Fl_Valuator *)w)->value()); }
static void width_cb(Fl_Widget *w, void *) { qov_update_state(ORTHO_WIDTH, ((Fl_Valuator *)w)->value()); }

// Near and far never cross: the plane not moved is pushed 10 units away.
static void near_cb(Fl_Widget *, void *)
{
  double near_plane = near_slider->value(), far_plane = far_slider->value();
  if (near_plane >= far_plane) {
    far_plane = near_plane + 10.0;
    far_slider->show_setting(far_plane);
  }
  qov_update_state(Z_NEAR_FAR, near_plane, far_plane);
}

static void far_cb(Fl_Widget *, void *)
{
  double near_plane = near_slider->value(), far_plane = far_slider->value();
  if (near_plane > far_plane) {
    near_plane = far_plane - 10.0;
    near_slider->show_setting(near_plane);
  }
  qov_update_state(Z_NEAR_FAR, near_plane, far_plane);
}

static void show_projection(void)
{
  projection_toggle->show_setting(gs.projection);
  background_toggle->show_setting(gs.room);
  parallax_toggle->show_setting(gs.parallax_on);
  parallax_slider->show_setting(setting_of(gs.parallax));
  near_slider->show_setting(setting_of(gs.z_near));
  far_slider->show_setting(setting_of(gs.z_far));
  width_slider->show_setting(setting_of(gs.view_width));
}

static void projection_defaults_cb(Fl_Widget *, void *)
{
  const projection_values &d = projection_defaults;
  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(ENABLE_PARALLAX, 0);
  qov_update_state(PROJECTION_TYPE, 0);
  qov_update_state(DISPLAY_BACKGROUND, 0);
  qov_update_state(PIXEL_PARALLAX, d.parallax);
  qov_update_state(ORTHO_WIDTH, d.width);
  qov_update_state(Z_NEAR_FAR, d.near_plane, d.far_plane);
  qov_update_state(FLUSH_UPDATES);
  show_projection();
}

static gui_slider *projection_slider(const char *label, double value, double lo, double hi,
                                     Fl_Callback *cb)
{
  gui_slider *s = new gui_slider(label, value, lo, hi, 0, cb);
  s->value(value);
  gui_register_drag(s);
  return s;
}

// The near and far sliders offer near / 2 to 4 x far of the defaults, the width slider width / 2
// to 4 x width; a scene set-up gives each a range about its own value.
static void build_projection(void)
{
  if (!viewport_seen) take_viewport();
  projection_panel = new gui_panel("Projection Control", 210, 245);
  gui_panel::normal();
  projection_toggle = new gui_toggle("Perspective Projection", 0, projection_cb);
  background_toggle = new gui_toggle("Perspective Background", 0, background_cb);
  parallax_toggle = new gui_toggle("Stereo Parallax", 0, parallax_toggle_cb);
  const projection_values &p = projection_defaults;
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
  show_projection();
  projection_panel->show();
}

// The P, B and S keys post the toggles' settings as they change them.
void gui_follow_projection(void)
{
  if (projection_panel) show_projection();
}

void gui_follow_viewport(void)
{
  take_viewport();
  if (!projection_panel) return;
  const projection_values &d = projection_defaults;
  width_slider->offer(d.width / 2.0, 4.0 * d.width);
  near_slider->offer(d.near_plane / 2.0, 4.0 * d.near_plane);
  far_slider->offer(d.far_plane / 2.0, 4.0 * d.far_plane);
  show_projection();
}

// ---- Animation ---------------------------------------------------------------------------------

static gui_panel *movie_panel = nullptr;
static gui_choice *movie_type = nullptr, *movie_cycle = nullptr;
static gui_slider *movie_rate = nullptr, *spin_angle = nullptr;
static gui_toggle *spin_toggle = nullptr;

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

// The spin step is kept in radians and set in degrees.
static void show_movie(void)
{
  movie_type->show_index(gs.movie_type);
  movie_cycle->show_index(gs.movie_cycle);
  movie_rate->show_setting(gs.movie_rate);
  spin_toggle->show_setting(gs.spin_enabled);
  char degrees[32];
  std::snprintf(degrees, sizeof degrees, "%.6g", rad2deg(gs.spin_step));
  spin_angle->show_setting(std::strtod(degrees, nullptr));
}

static void build_movie(void)
{
  movie_panel = new gui_panel("Animation Control", 220, 222);
  gui_panel::normal();
  Fl_Group *controls = new Fl_Group(0, 0, 220, 222);
  movie_type = new gui_choice("Movie Type", 0, movie_types, nothing_cb);
  movie_cycle = new gui_choice("Cycle Movie", 0, movie_cycles, nothing_cb);
  movie_rate = continuous_slider("Frame Rate", 10.0, 1.0, 60.0, MOVIE_RATE);
  spin_toggle = new gui_toggle("Enable Spinning", 0, gui_state_cb, ENABLE_SPIN);
  spin_angle = continuous_slider("Spin Angle", 10.0, 1.0, 45.0, SPIN_ANGLE);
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
  show_movie();
  movie_panel->show();
}

void gui_follow_view_panels(void)
{
  if (lighting_panel && lighting_panel->visible()) show_light();
  if (projection_panel && projection_panel->visible()) show_projection();
  if (movie_panel && movie_panel->visible()) show_movie();
}
