// The dot, harmonic-surface and solid-surface panels, and the tool-button flips of the dot and
// solid-surface displays.  Each panel is built on its first opening and kept for the run; every
// control sends its state code at once and keeps its last item or value in the panel's settings
// below, from which the widgets start.  The module owns the three panels, their settings, the two
// display flags the tool buttons flip, and the colour ramp the solid-surface colour mode last chose.
#include <FL/Fl_Menu_Item.H>

#include <cmath>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "expansion/qov_tm.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

#define ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

// A code that the state layer takes without any effect (the harmonic panel's "Clip Contact").
static const int clip_contact_code = 72;

static Fl_Menu_Item scope_items[] = {ITEM("Both"), ITEM("Receptor"), ITEM("Ligand"), END};

static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }
static int state_of(Fl_Widget *w) { return ((Fl_Button *)w)->value(); }
static double value_of(Fl_Widget *w) { return ((Fl_Valuator *)w)->value(); }
static int whole_value_of(Fl_Widget *w) { return (int)lround(value_of(w)); }

static void dismiss_cb(Fl_Widget *, void *panel) { ((gui_panel *)panel)->dismiss(); }

// ---- Dot surfaces ------------------------------------------------------------------------------

static Fl_Menu_Item dot_mode_items[] = {ITEM("Dots"), ITEM("Vector3Ds"), END};
static Fl_Menu_Item dot_density_items[] = {ITEM("60"),  ITEM("80"),  ITEM("92"),  ITEM("162"),
                                           ITEM("180"), ITEM("252"), ITEM("320"), ITEM("362"),
                                           ITEM("500"), ITEM("720"), END};
static Fl_Menu_Item dot_size_items[] = {ITEM("1"), ITEM("2"), ITEM("3"), ITEM("4"), END};
static Fl_Menu_Item dot_colour_items[] = {ITEM("Atom Colours"), ITEM("Colour Chart"),
                                          ITEM("Colour Selector"), END};

static gui_panel *dot_panel = nullptr;
static gui_toggle *dot_toggle = nullptr;
static int surface_display = 0;  // the dot display flag, flipped by the toggle and the tool button
static struct {
  int mode = 0, density = 3, size = 0, colour = 0, scope = 0;
  double probe = 1.4, skin = 0.0;
} dot;

static void dot_display_cb(Fl_Widget *w, void *)
{
  surface_display = !surface_display;
  ((Fl_Button *)w)->value(surface_display);
  qov_update_state(DOT_DISPLAY, surface_display);
}

static void dot_mode_cb(Fl_Widget *w, void *)
{
  dot.mode = item_of(w);
  qov_update_state(DOT_STYLE, dot.mode == 0 ? 3 : 0);
}

static void dot_density_cb(Fl_Widget *w, void *)
{
  dot.density = item_of(w);
  qov_update_state(DOT_DENSITY, atoi(dot_density_items[dot.density].text));
}

static void dot_size_cb(Fl_Widget *w, void *)
{
  dot.size = item_of(w);
  qov_update_state(DOT_SIZE, dot.size + 1);
}

static void dot_colour_cb(Fl_Widget *w, void *)
{
  dot.colour = item_of(w);
  if (dot.colour == 0) qov_update_state(DOT_COLOUR_ID, 0);
  if (dot.colour == 1) gui_simple_colour_chooser(DOT_COLOUR_ID);
  if (dot.colour == 2) gui_fancy_colour_chooser("Dot Colours", DOT_COLOUR_ID);
}

static void dot_probe_cb(Fl_Widget *w, void *)
{
  dot.probe = value_of(w);
  qov_update_state(DOT_PROBE, dot.probe);
}

static void dot_skin_cb(Fl_Widget *w, void *)
{
  dot.skin = value_of(w);
  qov_update_state(DOT_SKIN, dot.skin);
}

static void dot_scope_cb(Fl_Widget *w, void *)
{
  dot.scope = item_of(w);
  qov_update_state(DOT_SCOPE, dot.scope - 1);
}

void gui_create_dot(void)
{
  if (!dot_panel) {
    dot_panel = new gui_panel("Dot Surfaces", 220, 282);
    dot_toggle = new gui_toggle("Enable Surface", surface_display, dot_display_cb);
    new gui_choice("Display Mode", dot.mode, dot_mode_items, dot_mode_cb);
    new gui_choice("Dot Density", dot.density, dot_density_items, dot_density_cb);
    new gui_choice("Dot Size", dot.size, dot_size_items, dot_size_cb);
    new gui_choice("Dot Colours", dot.colour, dot_colour_items, dot_colour_cb);
    new gui_slider("Probe Radius", dot.probe, 0.0, 5.0, 1, dot_probe_cb);
    new gui_slider("Skin factor", dot.skin, 0.0, 1.0, 1, dot_skin_cb);
    new gui_choice("Apply To", dot.scope, scope_items, dot_scope_cb);
    gui_action *dismiss = new gui_action("Dismiss", dismiss_cb);
    dismiss->user_data(dot_panel);
    dot_panel->end();
  }
  dot_panel->show();
}

void toggle_dot_display(void)
{
  surface_display = !surface_display;
  qov_update_state(DOT_DISPLAY, surface_display);
  if (dot_toggle) dot_toggle->value(surface_display);
}

// ---- Harmonic surfaces -------------------------------------------------------------------------

static Fl_Menu_Item gnome_mode_items[] = {ITEM("Wireframe"), ITEM("Polygons"), ITEM("Polywire"),
                                          ITEM("Dots"), END};
static Fl_Menu_Item gnome_data_items[] = {ITEM("Axes"), ITEM("Potential"), ITEM("Atom ID"),
                                          ITEM("Chain ID"), END};
static const int gnome_data_codes[] = {0, 2, 1, 3};  // SURFACE_DATA by item

static gui_panel *gnome_panel = nullptr;
static struct {
  int display = 0, mesh = 0, culling = 1, clip = 0, mode = 2, data = 0, scope = 0;
  int mesh_order = 14;
} gnome;

static void gnome_display_cb(Fl_Widget *w, void *)
{
  gnome.display = state_of(w);
  qov_update_state(SURFACE_DISPLAY, gnome.display);
}

static void gnome_mesh_cb(Fl_Widget *w, void *)
{
  gnome.mesh = state_of(w);
  qov_update_state(QOV_MESH, gnome.mesh);
}

static void gnome_culling_cb(Fl_Widget *w, void *)
{
  gnome.culling = state_of(w);
  qov_update_state(SURFACE_CULLING, gnome.culling);
}

static void gnome_clip_cb(Fl_Widget *w, void *)
{
  gnome.clip = state_of(w);
  qov_update_state(clip_contact_code, gnome.clip);
}

static void gnome_mode_cb(Fl_Widget *w, void *)
{
  gnome.mode = item_of(w);
  qov_update_state(SURFACE_STYLE, gnome.mode);
}

static void gnome_data_cb(Fl_Widget *w, void *)
{
  gnome.data = item_of(w);
  qov_update_state(SURFACE_DATA, gnome_data_codes[gnome.data]);
}

static void gnome_order_cb(Fl_Widget *w, void *)
{
  gnome.mesh_order = whole_value_of(w);
  qov_update_state(SURFACE_DENSITY, gnome.mesh_order);
}

static void gnome_scope_cb(Fl_Widget *w, void *)
{
  gnome.scope = item_of(w);
  qov_update_state(POLY_SCOPE, gnome.scope - 1);
}

void gui_create_gnome(void)
{
  if (!gnome_panel) {
    gnome_panel = new gui_panel("Harmonic Surfaces", 216, 250);
    new gui_toggle("Enable Surface", gnome.display, gnome_display_cb);
    new gui_toggle("Qov Mesh", gnome.mesh, gnome_mesh_cb);
    new gui_toggle("Backface Culling", gnome.culling, gnome_culling_cb);
    new gui_toggle("Clip Contact", gnome.clip, gnome_clip_cb);
    new gui_choice("Display Mode", gnome.mode, gnome_mode_items, gnome_mode_cb);
    new gui_choice("Surface Data", gnome.data, gnome_data_items, gnome_data_cb);
    new gui_slider("Mesh Order", gnome.mesh_order, -1.0, 50.0, 0, gnome_order_cb);
    new gui_choice("Apply To", gnome.scope, scope_items, gnome_scope_cb);
    gui_action *dismiss = new gui_action("Dismiss", dismiss_cb);
    dismiss->user_data(gnome_panel);
    gnome_panel->end();
  }
  gnome_panel->show();
}

// ---- Solid surfaces ----------------------------------------------------------------------------

static Fl_Menu_Item colour_mode_items[] = {ITEM("Atoms"),    ITEM("Chains"),  ITEM("Classic"),
                                           ITEM("Potential"), ITEM("Charge"), ITEM("Probe 1"),
                                           ITEM("Probe 2"),  ITEM("Probe 3"), END};
static const int mesh_colour_codes[] = {1, 4, 0, 2, 3, 5, 6, 7};  // MESH_COLOUR by item
static const int first_ramp_item = 3;  // "Potential": the items from here on choose ramps 0 to 4
static Fl_Menu_Item solid_mode_items[] = {ITEM("WireFrame"), ITEM("Polygons"), ITEM("PolyWire"),
                                          ITEM("Dots"), END};
static Fl_Menu_Item draw_items[] = {ITEM("Primary"), ITEM("Secondary"), ITEM("Both"), END};
static const int mesh_draw_codes[] = {1, 2, 0};  // MESH_DRAW by item
static Fl_Menu_Item type_items[] = {ITEM("Gaussian"), ITEM("Tau"),      ITEM("Sigma"),
                                    ITEM("Rho"),      ITEM("Del2-tau"), ITEM("Del2-sigma"), END};
static const int mesh_type_codes[] = {0, 2, 1, 4, 3, 5};  // MESH_TYPE by item

static gui_panel *solid_panel = nullptr;
static gui_toggle *solid_toggle = nullptr;
static int display_value = 0;  // the solid-surface display flag, flipped by the toggle and the tool button
static int ramp_type = 0;      // the ramp of the last potential-like colour mode
static struct {
  int culling = 1, colour = 0, mode = 1, draw = 0, type = 0, order = 25, scope = 0;
  double viewing_probe = 0.0, docking_probe = 1.4, softness = 1.0, grid = 0.75, shift = 0.0;
} solid;

static void solid_display_cb(Fl_Widget *w, void *)
{
  display_value = !display_value;
  ((Fl_Button *)w)->value(display_value);
  qov_update_state(MESH_DISPLAY, display_value);
}

static void solid_culling_cb(Fl_Widget *w, void *)
{
  solid.culling = state_of(w);
  qov_update_state(MESH_CULLING, solid.culling);
}

static void viewing_probe_cb(Fl_Widget *w, void *)
{
  solid.viewing_probe = value_of(w);
  qov_update_state(MESH_VIEWING_PROBE, solid.viewing_probe);
}

static void docking_probe_cb(Fl_Widget *w, void *)
{
  solid.docking_probe = value_of(w);
  qov_update_state(MESH_DOCKING_PROBE, solid.docking_probe);
}

static void softness_cb(Fl_Widget *w, void *)
{
  solid.softness = value_of(w);
  qov_update_state(MESH_SOFTNESS, solid.softness);
}

static void grid_cb(Fl_Widget *w, void *)
{
  solid.grid = value_of(w);
  qov_update_state(MESH_GRID, solid.grid);
}

// A potential-like item chooses its ramp; the ramp code follows every colouring, so the ramp panel
// addresses the ramp of the last potential-like choice.
static void colour_mode_cb(Fl_Widget *w, void *)
{
  solid.colour = item_of(w);
  if (solid.colour >= first_ramp_item) ramp_type = solid.colour - first_ramp_item;
  qov_update_state(MESH_COLOUR, mesh_colour_codes[solid.colour]);
  qov_update_state(MESH_RAMP_TYPE, ramp_type);
}

static void solid_mode_cb(Fl_Widget *w, void *)
{
  solid.mode = item_of(w);
  qov_update_state(MESH_STYLE, solid.mode);
}

static void draw_cb(Fl_Widget *w, void *)
{
  solid.draw = item_of(w);
  qov_update_state(MESH_DRAW, mesh_draw_codes[solid.draw]);
}

static void type_cb(Fl_Widget *w, void *)
{
  solid.type = item_of(w);
  qov_update_state(MESH_TYPE, mesh_type_codes[solid.type]);
}

static void order_cb(Fl_Widget *w, void *)
{
  solid.order = whole_value_of(w);
  qov_update_state(SOLID_ORDER, solid.order);
}

static void shift_cb(Fl_Widget *w, void *)
{
  solid.shift = value_of(w);
  qov_update_state(SIGMA_TAU_SHIFT, solid.shift);
}

static void solid_scope_cb(Fl_Widget *w, void *)
{
  solid.scope = item_of(w);
  qov_update_state(MESH_SCOPE, solid.scope - 1);
}

static void ramp_cb(Fl_Widget *, void *)
{
  qov_update_state(MESH_RAMP_TYPE, ramp_type);
  gui_create_ramp();
}

static Fl_Widget *blockable(Fl_Widget *w)
{
  gui_register_block(w);
  return w;
}

void gui_create_surfaces(void)
{
  if (!solid_panel) {
    const int width = 240, button_width = 80, button_height = 20;
    solid_panel = new gui_panel("Solid Surfaces", width, 444);
    solid_toggle = new gui_toggle("Display Surface", display_value, solid_display_cb);
    blockable(solid_toggle);
    new gui_toggle("Back Face Culling", solid.culling, solid_culling_cb);
    blockable(new gui_slider("Probe Radius", solid.viewing_probe, 0.0, 5.0, 1, viewing_probe_cb));
    blockable(new gui_slider("Docking Probe", solid.docking_probe, 0.0, 5.0, 1, docking_probe_cb));
    blockable(new gui_slider("Smoothing Factor", solid.softness, 1.0, 5.0, 1, softness_cb));
    blockable(new gui_slider("Grid Size", solid.grid, 0.25, 2.0, 2, grid_cb));
    new gui_choice("Colour Mode", solid.colour, colour_mode_items, colour_mode_cb);
    new gui_choice("Display Mode", solid.mode, solid_mode_items, solid_mode_cb);
    new gui_choice("Draw Surface", solid.draw, draw_items, draw_cb);
    blockable(new gui_choice("Surface Type", solid.type, type_items, type_cb));
    blockable(new gui_slider("Solid Order", solid.order, 1.0, tm_top(), 0, order_cb));
    blockable(new gui_slider("Sigma/Tau Shift", solid.shift, 0.0, 30.0, 1, shift_cb));
    new gui_choice("Apply To", solid.scope, scope_items, solid_scope_cb);
    const int y = gui_panel::ypos();
    new gui_action(gui_panel::dx(), y, button_width, button_height, "Colour Ramp", ramp_cb);
    gui_action *dismiss = new gui_action(width - button_width - gui_panel::dx(), y, button_width,
                                         button_height, "Dismiss", dismiss_cb);
    dismiss->user_data(solid_panel);
    solid_panel->end();
  }
  solid_panel->show();
}

void toggle_surface_display(void)
{
  display_value = !qov_display_switch_on(MESH_DISPLAY);
  qov_update_state(MESH_DISPLAY, display_value);
  if (solid_toggle) solid_toggle->value(display_value);
}
