// The dot, harmonic-surface and solid-surface panels, and the tool-button flips of the dot and
// solid-surface displays.  Each panel is built on its first opening and kept for the run; every
// control sends its state code at once, and the panels show the settings in force (those of the
// molecule the scope selects first, and the scene's), when they open and whenever a macro, a key
// or another control changed them.  The module owns the three panels and their widgets.
#include <FL/Fl_Menu_Item.H>

#include <cmath>
#include <cstdlib>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_tm.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"

// Only the label is filled in. The zero callback leaves a picked item without one of its own, so
// the choice widget's callback runs and reads the item's index.
#define ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
// The null label marks the end of a menu table; without it the menu would be read past its last
// item.
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

// A code that the state layer takes without any effect (the harmonic panel's "Clip Contact").
static const int clip_contact_code = 72;

// Shared by the three "Apply To" choices. Their callbacks send the index minus 1, so the order is
// fixed: "Both" 0 sends -1, "Receptor" 1 sends 0 and "Ligand" 2 sends 1.
static Fl_Menu_Item scope_items[] = {ITEM("Both"), ITEM("Receptor"), ITEM("Ligand"), END};

// These readers cast without a check, so a callback may use only the one that fits its control:
// item_of for a choice, state_of for a toggle, value_of or whole_value_of for a slider.
static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }
static int state_of(Fl_Widget *w) { return ((Fl_Button *)w)->value(); }
static double value_of(Fl_Widget *w) { return ((Fl_Valuator *)w)->value(); }
static int whole_value_of(Fl_Widget *w) { return (int)lround(value_of(w)); }

// One callback closes any of the three panels, because the panel comes in as the button's user
// data. That data must be set from a gui_panel pointer, since the cast back from void assumes
// exactly that type.
static void dismiss_cb(Fl_Widget *, void *panel) { ((gui_panel *)panel)->dismiss(); }

// Shows the item whose code (by item in `codes`) is the setting, else the setting's number as the
// extra item.
template <int n> static void show_code(gui_choice *c, const int (&codes)[n], int setting)
{
  // Reverse of the lookup in the callbacks: with dot_style_codes {3, 0} a setting of 0 is found at
  // i = 1 and shows "Vector3Ds". The loop's bound is deduced from the table, so a longer table
  // needs no change here.
  for (int i = 0; i < n; i++)
    if (codes[i] == setting) return c->show_index(i);
  // Reached when no item has the code, for example a dot style of 1, which then shows as "1".
  c->show_label(std::to_string(setting).c_str());
}

// ---- Dot surfaces ------------------------------------------------------------------------------

static Fl_Menu_Item dot_mode_items[] = {ITEM("Dots"), ITEM("Vector3Ds"), END};
// Parallel to dot_mode_items: "Dots" sends 3 and "Vector3Ds" sends 0. The callback indexes this
// table and show_code searches it, so a new item needs its code at the same place.
static const int dot_style_codes[] = {3, 0};  // DOT_STYLE by item
// The labels are the data: dot_density_cb turns the chosen text into the number it sends, so each
// label must stay a plain number.
static Fl_Menu_Item dot_density_items[] = {ITEM("60"),  ITEM("80"),  ITEM("92"),  ITEM("162"),
                                           ITEM("180"), ITEM("252"), ITEM("320"), ITEM("362"),
                                           ITEM("500"), ITEM("720"), END};
// The labels must run up from 1 without gaps, because dot_size_cb sends the index plus 1 and not
// the label.
static Fl_Menu_Item dot_size_items[] = {ITEM("1"), ITEM("2"), ITEM("3"), ITEM("4"), END};
static Fl_Menu_Item dot_colour_items[] = {ITEM("Atom Colours"), ITEM("Colour Chart"),
                                          ITEM("Colour Selector"), END};

// Null until gui_create_dot has run. The panel and its widgets are made together, so a panel that
// is not null means that show_dot_settings may use the pointers below.
static gui_panel *dot_panel = nullptr;
static gui_toggle *dot_toggle = nullptr;
static gui_choice *dot_mode = nullptr, *dot_density = nullptr, *dot_size = nullptr, *dot_colour = nullptr,
                  *dot_scope = nullptr;
static gui_slider *dot_probe = nullptr, *dot_skin = nullptr;

static void dot_display_cb(Fl_Widget *w, void *) { qov_update_state(DOT_DISPLAY, state_of(w)); }
static void dot_mode_cb(Fl_Widget *w, void *) { qov_update_state(DOT_STYLE, dot_style_codes[item_of(w)]); }

static void dot_density_cb(Fl_Widget *w, void *)
{
  // The fourth item, index 3, has the text "162" and so sends 162.
  qov_update_state(DOT_DENSITY, atoi(dot_density_items[item_of(w)].text));
}

static void dot_size_cb(Fl_Widget *w, void *) { qov_update_state(DOT_SIZE, item_of(w) + 1); }

static void dot_colour_cb(Fl_Widget *w, void *)
{
  // Only "Atom Colours" sends a code from here, colour 0. The other two items open a chooser,
  // which is handed DOT_COLOUR_ID as the code to set.
  const int item = item_of(w);
  if (item == 0) qov_update_state(DOT_COLOUR_ID, 0);
  if (item == 1) gui_simple_colour_chooser(DOT_COLOUR_ID);
  if (item == 2) gui_fancy_colour_chooser("Dot Colours", DOT_COLOUR_ID);
}

static void dot_probe_cb(Fl_Widget *w, void *) { qov_update_state(DOT_PROBE, value_of(w)); }
static void dot_skin_cb(Fl_Widget *w, void *) { qov_update_state(DOT_SKIN, value_of(w)); }
static void dot_scope_cb(Fl_Widget *w, void *) { qov_update_state(DOT_SCOPE, item_of(w) - 1); }

static void show_dot_settings(void)
{
  // The scope and the display toggle do not need a molecule record, so they are brought up to date
  // before the early return below.
  dot_scope->show_scope(gs.dot_scope);
  dot_toggle->show_setting(qov_display_switch_on(DOT_DISPLAY));
  const qov_molecule *m = gui_scope_record(gs.dot_scope, true);
  // Without a record for the scope the remaining controls keep what they last showed, or their
  // starting values.
  if (!m) return;
  show_code(dot_mode, dot_style_codes, m->dot_style);
  dot_density->show_number(m->dot_density);
  dot_size->show_number(m->dot_size);
  // Dots take their atoms' colours below colour 1.
  if (m->dot_colour <= 0)
    dot_colour->show_index(0);
  else
    dot_colour->show_colour(m->dot_colour, nullptr, 0);
  dot_probe->show_setting(m->probe_radius);
  dot_skin->show_setting(m->dot_skin);
}

void gui_create_dot(void)
{
  // The controls are built once, between the panel's constructor and end(). Later openings skip
  // this block and only refresh and show the same panel.
  if (!dot_panel) {
    dot_panel = new gui_panel("Dot Surfaces", 220, 282);
    dot_toggle = new gui_toggle("Enable Surface", 0, dot_display_cb);
    dot_mode = new gui_choice("Display Mode", 0, dot_mode_items, dot_mode_cb);
    // The starting item is an index, not a density: 3 is "162".
    dot_density = new gui_choice("Dot Density", 3, dot_density_items, dot_density_cb);
    dot_size = new gui_choice("Dot Size", 0, dot_size_items, dot_size_cb);
    dot_colour = new gui_choice("Dot Colours", 0, dot_colour_items, dot_colour_cb);
    dot_probe = new gui_slider("Probe Radius", 1.4, 0.0, 5.0, 1, dot_probe_cb);
    dot_skin = new gui_slider("Skin factor", 0.0, 0.0, 1.0, 1, dot_skin_cb);
    dot_scope = new gui_choice("Apply To", 0, scope_items, dot_scope_cb);
    gui_action *dismiss = new gui_action("Dismiss", dismiss_cb);
    // dismiss_cb closes whatever panel it finds here, so the button must be given its own panel
    // before it can be used.
    dismiss->user_data(dot_panel);
    dot_panel->end();
  }
  // Replaces the starting values given above with the settings in force, before the panel is seen.
  show_dot_settings();
  dot_panel->show();
}

// Dots off where some molecule of the scope shows them, else on.
void toggle_dot_display(void)
{
  // The new state is the opposite of what the switch reports for the scope. If only one of two
  // molecules in scope shows dots, the switch is on, so 0 is sent.
  qov_update_state(DOT_DISPLAY, !qov_display_switch_on(DOT_DISPLAY));
  // The tool button works before the panel has ever been opened; the widgets are still null then
  // and must not be touched.
  if (dot_panel) show_dot_settings();
}

// ---- Harmonic surfaces -------------------------------------------------------------------------

static Fl_Menu_Item gnome_mode_items[] = {ITEM("Wireframe"), ITEM("Polygons"), ITEM("Polywire"),
                                          ITEM("Dots"), END};
static Fl_Menu_Item gnome_data_items[] = {ITEM("Axes"), ITEM("Potential"), ITEM("Atom ID"),
                                          ITEM("Chain ID"), END};
// The menu order differs from the code order in the middle: "Potential" is item 1 but sends 2, and
// "Atom ID" is item 2 but sends 1. Showing a setting therefore goes through show_code, not
// show_index.
static const int gnome_data_codes[] = {0, 2, 1, 3};  // SURFACE_DATA by item

static gui_panel *gnome_panel = nullptr;
static gui_toggle *gnome_display = nullptr, *gnome_mesh = nullptr, *gnome_culling = nullptr;
static gui_choice *gnome_mode = nullptr, *gnome_data = nullptr, *gnome_scope = nullptr;
static gui_slider *gnome_order = nullptr;

static void gnome_display_cb(Fl_Widget *w, void *) { qov_update_state(SURFACE_DISPLAY, state_of(w)); }
static void gnome_mesh_cb(Fl_Widget *w, void *) { qov_update_state(QOV_MESH, state_of(w)); }
static void gnome_culling_cb(Fl_Widget *w, void *) { qov_update_state(SURFACE_CULLING, state_of(w)); }
static void gnome_clip_cb(Fl_Widget *w, void *) { qov_update_state(clip_contact_code, state_of(w)); }
static void gnome_mode_cb(Fl_Widget *w, void *) { qov_update_state(SURFACE_STYLE, item_of(w)); }
static void gnome_data_cb(Fl_Widget *w, void *) { qov_update_state(SURFACE_DATA, gnome_data_codes[item_of(w)]); }
// The order must be whole, so the slider's value is rounded before it is sent.
static void gnome_order_cb(Fl_Widget *w, void *) { qov_update_state(SURFACE_DENSITY, whole_value_of(w)); }
static void gnome_scope_cb(Fl_Widget *w, void *) { qov_update_state(POLY_SCOPE, item_of(w) - 1); }

// The shapes of the poly scope; their culling goes with the mesh scope, as its command does.  "Clip
// Contact" sends a code without effect: it shows no setting.
static void show_gnome_settings(void)
{
  gnome_scope->show_scope(gs.poly_scope);
  // Display and mesh order are read from the scene's state and not from a molecule, so they are
  // shown even when the scope has no record.
  gnome_display->show_setting(gs.surface_display);
  gnome_order->show_setting(gs.mesh_order);
  if (const qov_molecule *m = gui_scope_record(gs.poly_scope, true)) {
    gnome_mesh->show_setting(m->surface_mesh);
    gnome_mode->show_index(m->surface_style);
    show_code(gnome_data, gnome_data_codes, m->surface_data);
  }
  // A second lookup is needed because the two scopes can differ: with the poly scope on the
  // receptor and the mesh scope on the ligand, this toggle shows the ligand's culling while the
  // controls above show the receptor's settings. The mesh scope is the one the "Solid Surfaces"
  // panel's "Apply To" sets.
  if (const qov_molecule *m = gui_scope_record(gs.mesh_scope, true)) gnome_culling->show_setting(m->surface_culling);
}

void gui_create_gnome(void)
{
  if (!gnome_panel) {
    gnome_panel = new gui_panel("Harmonic Surfaces", 216, 250);
    gnome_display = new gui_toggle("Enable Surface", 0, gnome_display_cb);
    gnome_mesh = new gui_toggle("Qov Mesh", 0, gnome_mesh_cb);
    gnome_culling = new gui_toggle("Backface Culling", 1, gnome_culling_cb);
    // No pointer is kept, since show_gnome_settings has nothing to show on this toggle.
    new gui_toggle("Clip Contact", 0, gnome_clip_cb);
    gnome_mode = new gui_choice("Display Mode", 2, gnome_mode_items, gnome_mode_cb);
    gnome_data = new gui_choice("Surface Data", 0, gnome_data_items, gnome_data_cb);
    gnome_order = new gui_slider("Mesh Order", 14, -1.0, 50.0, 0, gnome_order_cb);
    gnome_scope = new gui_choice("Apply To", 0, scope_items, gnome_scope_cb);
    gui_action *dismiss = new gui_action("Dismiss", dismiss_cb);
    dismiss->user_data(gnome_panel);
    gnome_panel->end();
  }
  show_gnome_settings();
  gnome_panel->show();
}

// ---- Solid surfaces ----------------------------------------------------------------------------

static Fl_Menu_Item colour_mode_items[] = {ITEM("Atoms"),    ITEM("Chains"),  ITEM("Classic"),
                                           ITEM("Potential"), ITEM("Charge"), ITEM("Probe 1"),
                                           ITEM("Probe 2"),  ITEM("Probe 3"), END};
// Parallel to colour_mode_items: "Atoms" sends 1, "Chains" 4, "Classic" 0, "Potential" 2, "Charge"
// 3 and the three probes 5 to 7.
static const int mesh_colour_codes[] = {1, 4, 0, 2, 3, 5, 6, 7};  // MESH_COLOUR by item
// Must stay the index of "Potential", with the ramp items last and in ramp order, because
// colour_mode_cb gets the ramp by subtracting it.
static const int first_ramp_item = 3;  // "Potential": the items from here on choose ramps 0 to 4
static Fl_Menu_Item solid_mode_items[] = {ITEM("WireFrame"), ITEM("Polygons"), ITEM("PolyWire"),
                                          ITEM("Dots"), END};
static Fl_Menu_Item draw_items[] = {ITEM("Primary"), ITEM("Secondary"), ITEM("Both"), END};
static const int mesh_draw_codes[] = {1, 2, 0};  // MESH_DRAW by item
static Fl_Menu_Item type_items[] = {ITEM("Gaussian"), ITEM("Tau"),      ITEM("Sigma"),
                                    ITEM("Rho"),      ITEM("Del2-tau"), ITEM("Del2-sigma"), END};
// MESH_TYPE by item: Gaussian 0, Tau (interior) 2, Sigma (skin) 1, Rho (charge density) 5, Del2-tau 4,
// Del2-sigma 3, the function kinds of the surface maker.
static const int mesh_type_codes[] = {0, 2, 1, 5, 4, 3};

// The other solid panel module has variables and functions of the same names; all are static, so
// each file works on its own.
static gui_panel *solid_panel = nullptr;
static gui_toggle *solid_toggle = nullptr, *solid_culling = nullptr;
static gui_slider *viewing_probe = nullptr, *docking_probe = nullptr, *softness = nullptr, *grid = nullptr,
                  *solid_order = nullptr, *shift = nullptr;
static gui_choice *colour_mode = nullptr, *solid_mode = nullptr, *draw_choice = nullptr, *type_choice = nullptr,
                  *solid_scope = nullptr;

static void solid_display_cb(Fl_Widget *w, void *) { qov_update_state(MESH_DISPLAY, state_of(w)); }
static void solid_culling_cb(Fl_Widget *w, void *) { qov_update_state(MESH_CULLING, state_of(w)); }
static void viewing_probe_cb(Fl_Widget *w, void *) { qov_update_state(MESH_VIEWING_PROBE, value_of(w)); }
static void docking_probe_cb(Fl_Widget *w, void *) { qov_update_state(MESH_DOCKING_PROBE, value_of(w)); }
static void softness_cb(Fl_Widget *w, void *) { qov_update_state(MESH_SOFTNESS, value_of(w)); }
static void grid_cb(Fl_Widget *w, void *) { qov_update_state(MESH_GRID, value_of(w)); }

// A potential-like item chooses its ramp; the ramp code follows every colouring, so the ramp panel
// addresses the ramp of the last potential-like choice (the ramp in force).
static void colour_mode_cb(Fl_Widget *w, void *)
{
  const int item = item_of(w);
  // "Charge" is item 4, so its ramp is 4 - 3 = 1 and the codes sent are MESH_COLOUR 3, then
  // MESH_RAMP_TYPE 1. "Atoms", item 0, sends the current ramp again and so keeps it.
  const int ramp = item >= first_ramp_item ? item - first_ramp_item : gs.current_ramp;
  qov_update_state(MESH_COLOUR, mesh_colour_codes[item]);
  qov_update_state(MESH_RAMP_TYPE, ramp);
}

static void solid_mode_cb(Fl_Widget *w, void *) { qov_update_state(MESH_STYLE, item_of(w)); }
static void draw_cb(Fl_Widget *w, void *) { qov_update_state(MESH_DRAW, mesh_draw_codes[item_of(w)]); }
static void type_cb(Fl_Widget *w, void *) { qov_update_state(MESH_TYPE, mesh_type_codes[item_of(w)]); }
static void order_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_ORDER, whole_value_of(w)); }
static void shift_cb(Fl_Widget *w, void *) { qov_update_state(SIGMA_TAU_SHIFT, value_of(w)); }
static void solid_scope_cb(Fl_Widget *w, void *) { qov_update_state(MESH_SCOPE, item_of(w) - 1); }

static void ramp_cb(Fl_Widget *, void *)
{
  // Sends the ramp already in force, so opening the ramp panel from here does not choose another
  // one.
  qov_update_state(MESH_RAMP_TYPE, gs.current_ramp);
  gui_create_ramp();
}

// Registers the control and hands the same widget back. In this panel the display toggle, the
// surface type and all the sliders are registered; culling, the colour, display and draw modes and
// the scope are not.
static Fl_Widget *blockable(Fl_Widget *w)
{
  gui_register_block(w);
  return w;
}

// The sigma-tau shift moves the receptor down and the ligand up: the receptor keeps it negated.
static void show_solid_settings(void)
{
  // The scope, the display toggle and the solid order come before the null test because none of
  // them is read from the molecule record.
  solid_scope->show_scope(gs.mesh_scope);
  solid_toggle->show_setting(qov_display_switch_on(MESH_DISPLAY));
  solid_order->show_setting(gs.solid_order);
  const qov_molecule *m = gui_scope_record(gs.mesh_scope, true);
  if (!m) return;
  solid_culling->show_setting(m->mesh_culling);
  viewing_probe->show_setting(m->mesh_viewing_probe);
  docking_probe->show_setting(m->mesh_docking_probe);
  softness->show_setting(m->mesh_softness);
  grid->show_setting(m->mesh_grid);
  show_code(colour_mode, mesh_colour_codes, m->mesh_colour);
  solid_mode->show_index(m->mesh_style);
  show_code(draw_choice, mesh_draw_codes, m->mesh_draw);
  show_code(type_choice, mesh_type_codes, m->mesh_type);
  // The slider runs from 0 to 30, so the receptor's sign is turned back for display: a kept -2.5
  // shows as 2.5, and a ligand's 2.5 shows unchanged. The test is by address, as the record itself
  // is compared with the receptor's slot.
  shift->show_setting(m == &molecule[MOL_RECEPTOR] ? -m->sigma_tau_shift : m->sigma_tau_shift);
}

void gui_create_surfaces(void)
{
  if (!solid_panel) {
    const int width = 240, button_width = 80, button_height = 20;
    solid_panel = new gui_panel("Solid Surfaces", width, 444);
    solid_toggle = new gui_toggle("Display Surface", 0, solid_display_cb);
    blockable(solid_toggle);
    solid_culling = new gui_toggle("Back Face Culling", 1, solid_culling_cb);
    viewing_probe = new gui_slider("Probe Radius", 0.0, 0.0, 5.0, 1, viewing_probe_cb);
    blockable(viewing_probe);
    docking_probe = new gui_slider("Docking Probe", 1.4, 0.0, 5.0, 1, docking_probe_cb);
    blockable(docking_probe);
    softness = new gui_slider("Smoothing Factor", 1.0, 1.0, 5.0, 1, softness_cb);
    blockable(softness);
    grid = new gui_slider("Grid Size", 0.75, 0.25, 2.0, 2, grid_cb);
    blockable(grid);
    colour_mode = new gui_choice("Colour Mode", 0, colour_mode_items, colour_mode_cb);
    solid_mode = new gui_choice("Display Mode", 1, solid_mode_items, solid_mode_cb);
    draw_choice = new gui_choice("Draw Surface", 0, draw_items, draw_cb);
    type_choice = new gui_choice("Surface Type", 0, type_items, type_cb);
    blockable(type_choice);
    // The upper end is read from tm_top() when the panel is built, and the panel is built only
    // once.
    solid_order = new gui_slider("Solid Order", 25, 1.0, tm_top(), 0, order_cb);
    blockable(solid_order);
    shift = new gui_slider("Sigma/Tau Shift", 0.0, 0.0, 30.0, 1, shift_cb);
    blockable(shift);
    solid_scope = new gui_choice("Apply To", 0, scope_items, solid_scope_cb);
    // Taken once, after the last stacked control, so that both buttons stand on the same row.
    const int y = gui_panel::ypos();
    new gui_action(gui_panel::dx(), y, button_width, button_height, "Colour Ramp", ramp_cb);
    // The right button's left edge is 240 - 80 - dx, which leaves the same margin at the right as
    // the first button has at the left.
    gui_action *dismiss = new gui_action(width - button_width - gui_panel::dx(), y, button_width,
                                         button_height, "Dismiss", dismiss_cb);
    dismiss->user_data(solid_panel);
    solid_panel->end();
  }
  show_solid_settings();
  solid_panel->show();
}

// The "Surface" tool button: solid surfaces off where some molecule of the scope shows them, else on.
void toggle_surface_display(void)
{
  qov_update_state(MESH_DISPLAY, !qov_display_switch_on(MESH_DISPLAY));
  if (solid_panel) show_solid_settings();
}

void gui_follow_surfaces(void)
{
  // Each panel is tested for existence before visibility, since it is null until first opened. A
  // hidden panel can be skipped because its gui_create function refreshes it before showing it
  // again.
  if (dot_panel && dot_panel->visible()) show_dot_settings();
  if (gnome_panel && gnome_panel->visible()) show_gnome_settings();
  if (solid_panel && solid_panel->visible()) show_solid_settings();
}
