// The "Solid Models" and "Cartoon Control" panels and the "Models" and "Cartoons" tool buttons.
// Every control sends its state code at once; the panels show the settings in force (those of the
// molecule the scope selects first), when they open and whenever a macro, a key or another control
// changed them.  The module keeps the widgets; both panels are built on their first opening and
// only hidden by "Dismiss".
#include <algorithm>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"

// Menu items of the choices: a label each, the table ended by END.
#define ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

// A choice that acts also when its shown item is chosen again (colour pickers).
static void repeatable(Fl_Choice *c) { c->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED); }

// The scope items "Both", "Receptor" and "Ligand" send -1, 0 and 1.
static Fl_Menu_Item scope_items[] = {ITEM("Both"), ITEM("Receptor"), ITEM("Ligand"), END};
static Fl_Menu_Item resolution_items[] = {
    ITEM("Low"), ITEM("Medium"), ITEM("High"), ITEM("Ultra"), END};

static int choice_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }
static double slider_of(Fl_Widget *w) { return ((Fl_Valuator *)w)->value(); }
static int toggle_of(Fl_Widget *w) { return ((Fl_Button *)w)->value(); }

// ---- Solid models ------------------------------------------------------------------------------

static gui_panel *solid_panel = nullptr;
static gui_toggle *model_toggle = nullptr, *aromatic_toggle = nullptr, *facet_toggle = nullptr,
                  *peptide_toggle = nullptr;
static gui_choice *model_choice = nullptr, *colourby_choice = nullptr, *resolution_choice = nullptr,
                  *ringcolour_choice = nullptr, *pepcolour_choice = nullptr, *solid_apply_choice = nullptr;
static gui_slider *radius_slider_s = nullptr, *cylinder_slider = nullptr, *ringthick_slider = nullptr,
                  *pepthick_slider = nullptr;

// The smallest size and thickness sent for spheres, cylinders and peptide planes.
static const double solid_floor = 0.02;

static Fl_Menu_Item model_items[] = {
    ITEM("VDW Spheres"), ITEM("Ball And Stick"), ITEM("Licorice"), END};
static Fl_Menu_Item colourby_items[] = {
    ITEM("Atom Colours"), ITEM("Atom Distance"), ITEM("Inverse Distance"), END};
static Fl_Menu_Item ringcolour_items[] = {
    ITEM("Colour Chart"), ITEM("Colour Selector"), ITEM("Atom Colours"), ITEM("DNA Colours"), END};
static Fl_Menu_Item pepcolour_items[] = {
    ITEM("Colour Chart"), ITEM("Colour Selector"), ITEM("Atom Colours"), END};
// The colouring each colour item stands for (the chart and selector give colour numbers).
static const int ringcolour_schemes[] = {0, 0, -1, -2};
static const int pepcolour_schemes[] = {0, 0, -1};

static void model_display_cb(Fl_Widget *w, void *) { qov_update_state(MODEL_DISPLAY, toggle_of(w)); }
static void model_type_cb(Fl_Widget *w, void *) { qov_update_state(MOLECULE_STYLE, choice_of(w) + 1); }
static void colourby_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_COLOUR_SCHEME, choice_of(w)); }
static void resolution_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_RESOLUTION, choice_of(w)); }

static void sphere_size_cb(Fl_Widget *w, void *)
{
  qov_update_state(SOLID_SPHERE_SIZE, std::max(slider_of(w), solid_floor));
}

static void cylinder_size_cb(Fl_Widget *w, void *)
{
  qov_update_state(SOLID_CYLINDER_SIZE, std::max(slider_of(w), solid_floor));
}

static void aromatics_cb(Fl_Widget *w, void *) { qov_update_state(DISPLAY_SOLID_AROMATICS, toggle_of(w)); }
static void facets_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_AROMATIC_FACETS, toggle_of(w)); }
static void peptides_cb(Fl_Widget *w, void *) { qov_update_state(DISPLAY_SOLID_PEPTIDES, toggle_of(w)); }

static void ring_colour_cb(Fl_Widget *w, void *)
{
  switch (choice_of(w)) {
    case 0: gui_simple_colour_chooser(SOLID_AROMATIC_COLOUR); break;
    case 1: gui_fancy_colour_chooser("Aromatic Colours", SOLID_AROMATIC_COLOUR); break;
    case 2: qov_update_state(SOLID_AROMATIC_COLOUR, -1); break;
    case 3: qov_update_state(SOLID_AROMATIC_COLOUR, -2); break;
  }
}

static void ring_thickness_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_AROMATIC_THICKNESS, slider_of(w)); }

static void peptide_colour_cb(Fl_Widget *w, void *)
{
  switch (choice_of(w)) {
    case 0: gui_simple_colour_chooser(SOLID_PEPTIDE_COLOUR); break;
    case 1: gui_fancy_colour_chooser("Peptide COlours", SOLID_PEPTIDE_COLOUR); break;
    case 2: qov_update_state(SOLID_PEPTIDE_COLOUR, -1); break;
  }
}

static void peptide_thickness_cb(Fl_Widget *w, void *)
{
  qov_update_state(SOLID_PEPTIDE_THICKNESS, std::max(slider_of(w), solid_floor));
}

static void solid_scope_cb(Fl_Widget *w, void *) { qov_update_state(SOLID_SCOPE, choice_of(w) - 1); }
static void solid_dismiss_cb(Fl_Widget *, void *) { solid_panel->dismiss(); }

static void show_solid_settings(void)
{
  solid_apply_choice->show_scope(gs.solid_scope);
  resolution_choice->show_index(gs.solid_resolution);
  model_toggle->show_setting(qov_display_switch_on(MODEL_DISPLAY));
  const qov_molecule *m = gui_scope_record(gs.solid_scope, true);
  if (!m) return;
  model_choice->show_index(m->solid_style - 1);
  colourby_choice->show_index(m->solid_colour_scheme);
  radius_slider_s->show_setting(m->sphere_size);
  cylinder_slider->show_setting(m->cylinder_size);
  aromatic_toggle->show_setting(m->show_aromatics);
  facet_toggle->show_setting(m->aromatic_facets);
  peptide_toggle->show_setting(m->show_peptides);
  ringcolour_choice->show_colour(m->aromatic_colour, ringcolour_schemes, 4);
  ringthick_slider->show_setting(m->aromatic_thickness);
  pepcolour_choice->show_colour(m->peptide_colour, pepcolour_schemes, 3);
  pepthick_slider->show_setting(m->peptide_thickness);
}

static void build_solid_panel(void)
{
  solid_panel = new gui_panel("Solid Models", 252, 444);
  gui_panel::normal();
  model_toggle = new gui_toggle("Enable Solid Models", 0, model_display_cb);
  model_choice = new gui_choice("Model Type", 0, model_items, model_type_cb);
  colourby_choice = new gui_choice("Colour By", 0, colourby_items, colourby_cb);
  resolution_choice = new gui_choice("Resolution", 1, resolution_items, resolution_cb);
  radius_slider_s = new gui_slider("Atom Radius Scale", 1.0, 0.0, 3.0, 2, sphere_size_cb);
  cylinder_slider = new gui_slider("Cylinder Thickness", 0.3, 0.0, 1.0, 2, cylinder_size_cb);
  aromatic_toggle = new gui_toggle("Aromatic Ring Polygons", 0, aromatics_cb);
  facet_toggle = new gui_toggle("Aromatic Facet Lighting", 1, facets_cb);
  peptide_toggle = new gui_toggle("Peptide Plane Polygons", 0, peptides_cb);
  ringcolour_choice = new gui_choice("Ring Colours", 0, ringcolour_items, ring_colour_cb);
  repeatable(ringcolour_choice);
  ringthick_slider = new gui_slider("Ring Thickness", 0.3, 0.0, 0.6, 2, ring_thickness_cb);
  pepcolour_choice = new gui_choice("Peptide Colours", 0, pepcolour_items, peptide_colour_cb);
  repeatable(pepcolour_choice);
  pepthick_slider = new gui_slider("Peptide Thickness", 0.1, 0.0, 0.6, 2, peptide_thickness_cb);
  solid_apply_choice = new gui_choice("Apply To", 0, scope_items, solid_scope_cb);
  new gui_action("Dismiss", solid_dismiss_cb);
  solid_panel->end();
}

void gui_create_solid(void)
{
  if (!solid_panel) build_solid_panel();
  show_solid_settings();
  solid_panel->show();
}

// The "Models" tool button: solid models off where some molecule of the scope shows them, else on.
void toggle_model_display(void)
{
  qov_update_state(MODEL_DISPLAY, !qov_display_switch_on(MODEL_DISPLAY));
  if (solid_panel) show_solid_settings();
}

// ---- Cartoons ----------------------------------------------------------------------------------

static gui_panel *cartoon_panel = nullptr;
static gui_toggle *display_toggle = nullptr;
static gui_choice *style_choice = nullptr, *res_choice = nullptr, *mode_choice = nullptr,
                  *apply_choice = nullptr;
static gui_slider *width_slider = nullptr, *radius_slider = nullptr;

// The narrowest ribbon and the thinnest loop tube sent.
static const double width_floor = 0.04, radius_floor = 0.02;

static Fl_Menu_Item style_items[] = {ITEM("Edged Ribbon"), ITEM("Solid Ribbon"), ITEM("Tube"), END};
static Fl_Menu_Item mode_items[] = {ITEM("Structure"), ITEM("Chains"), END};
static Fl_Menu_Item face_items[] = {
    ITEM("Helix"), ITEM("Sheet"), ITEM("Turn"), ITEM("310/Pi"), ITEM("Loop"), END};
static Fl_Menu_Item edge_items[] = {
    ITEM("Helix"), ITEM("Sheet"), ITEM("Turn"), ITEM("310/Pi"), END};

// The colour selector title and code of each "Face Colour" and "Edge Colour" item.
struct colour_target {
  const char *title;
  int code;
};
static const colour_target face_targets[] = {
    {"Cartoon Helix Faces", CARTOON_HELIX_COLOUR_ID},
    {"Cartoon Sheet Faces", CARTOON_SHEET_COLOUR_ID},
    {"Cartoon Turn Faces", CARTOON_TURN_COLOUR_ID},
    {"Cartoon 310/Pi Faces", CARTOON_310_COLOUR_ID},
    {"Cartoon Loops", CARTOON_LOOP_COLOUR_ID}};
static const colour_target edge_targets[] = {
    {"Cartoon Helix Edges", CARTOON_HELIX_EDGE_COLOUR_ID},
    {"Cartoon Sheet Edges", CARTOON_SHEET_EDGE_COLOUR_ID},
    {"Cartoon Turn Edges", CARTOON_TURN_EDGE_COLOUR_ID},
    {"Cartoon 310/Pi Edges", CARTOON_310_EDGE_COLOUR_ID}};

static void display_cartoon_cb(Fl_Widget *w, void *) { qov_update_state(DISPLAY_CARTOON, toggle_of(w)); }
static void style_cb(Fl_Widget *w, void *) { qov_update_state(CARTOON_STYLE, choice_of(w)); }
static void cartoon_resolution_cb(Fl_Widget *w, void *) { qov_update_state(CARTOON_RESOLUTION, choice_of(w)); }

// The ribbon stays at least as wide as the loop tube in force: whichever of the two moved last
// wins, and the other follows with its own line after the first.
static void width_cb(Fl_Widget *w, void *)
{
  const double v = slider_of(w);
  const double width = v > width_floor ? v : width_floor;
  qov_update_state(CARTOON_WIDTH, width);
  const qov_molecule *m = gui_scope_record(gs.cartoon_scope, true);
  const double radius = m ? m->cartoon_radius : radius_slider->value();
  if (2.0 * radius > width) {
    radius_slider->show_setting(0.5 * width);
    qov_update_state(CARTOON_RADIUS, 0.5 * width);
  }
}

static void radius_cb(Fl_Widget *w, void *)
{
  const double v = slider_of(w);
  const double radius = v > radius_floor ? v : radius_floor;
  qov_update_state(CARTOON_RADIUS, radius);
  const qov_molecule *m = gui_scope_record(gs.cartoon_scope, true);
  const double width = m ? m->cartoon_width : width_slider->value();
  if (2.0 * radius > width) {
    width_slider->show_setting(2.0 * radius);
    qov_update_state(CARTOON_WIDTH, 2.0 * radius);
  }
}

static void colour_mode_cb(Fl_Widget *w, void *) { qov_update_state(CARTOON_COLOUR_SCHEME, choice_of(w)); }

static void face_colour_cb(Fl_Widget *w, void *)
{
  const colour_target &t = face_targets[choice_of(w)];
  gui_fancy_colour_chooser(t.title, t.code);
}

static void edge_colour_cb(Fl_Widget *w, void *)
{
  const colour_target &t = edge_targets[choice_of(w)];
  gui_fancy_colour_chooser(t.title, t.code);
}

static void cartoon_scope_cb(Fl_Widget *w, void *) { qov_update_state(CARTOON_SCOPE, choice_of(w) - 1); }

// "Face Colour" and "Edge Colour" choose which colour a selector sets: they show no setting.
static void show_cartoon_settings(void)
{
  apply_choice->show_scope(gs.cartoon_scope);
  display_toggle->show_setting(qov_display_switch_on(DISPLAY_CARTOON));
  const qov_molecule *m = gui_scope_record(gs.cartoon_scope, true);
  if (!m) return;
  style_choice->show_index(m->cartoon_style);
  res_choice->show_index(m->cartoon_resolution);
  width_slider->show_setting(m->cartoon_width);
  radius_slider->show_setting(m->cartoon_radius);
  mode_choice->show_index(m->cartoon_colour_scheme);
}

// Back to the starting style, sizes and colours, sent as one bundle; the display stays as it is.
static void defaults_cb(Fl_Widget *, void *)
{
  if (!cartoon_panel) return;
  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(CARTOON_SCOPE, -1);
  qov_update_state(CARTOON_STYLE, 0);
  qov_update_state(CARTOON_COLOUR_SCHEME, 0);
  qov_update_state(CARTOON_RESOLUTION, 1);
  qov_update_state(CARTOON_RADIUS, 0.16);
  qov_update_state(CARTOON_WIDTH, 1.8);
  qov_update_state(CARTOON_HELIX_COLOUR_ID, qov_rgb_s2n("blue"));
  qov_update_state(CARTOON_SHEET_COLOUR_ID, qov_rgb_s2n("green"));
  qov_update_state(CARTOON_LOOP_COLOUR_ID, qov_rgb_s2n("red"));
  qov_update_state(CARTOON_TURN_COLOUR_ID, qov_rgb_s2n("orange"));
  qov_update_state(CARTOON_310_COLOUR_ID, qov_rgb_s2n("magenta"));
  const int white = qov_rgb_s2n("white");
  qov_update_state(CARTOON_HELIX_EDGE_COLOUR_ID, white);
  qov_update_state(CARTOON_SHEET_EDGE_COLOUR_ID, white);
  qov_update_state(CARTOON_TURN_EDGE_COLOUR_ID, white);
  qov_update_state(CARTOON_310_EDGE_COLOUR_ID, white);
  qov_update_state(FLUSH_UPDATES);
  show_cartoon_settings();
}

static void cartoon_dismiss_cb(Fl_Widget *, void *) { cartoon_panel->dismiss(); }

static void build_cartoon_panel(void)
{
  cartoon_panel = new gui_panel("Cartoon Control", 236, 312);
  gui_panel::normal();
  display_toggle = new gui_toggle("Display Cartoons", 0, display_cartoon_cb);
  style_choice = new gui_choice("Style", 0, style_items, style_cb);
  res_choice = new gui_choice("Resolution", 1, resolution_items, cartoon_resolution_cb);
  width_slider = new gui_slider("Ribbon Width", 1.8, 0.0, 3.0, 2, width_cb);
  radius_slider = new gui_slider("Loop Radius", 0.16, 0.0, 0.5, 2, radius_cb);
  mode_choice = new gui_choice("Colour Mode", 0, mode_items, colour_mode_cb);
  gui_choice *face = new gui_choice("Face Colour", 0, face_items, face_colour_cb);
  repeatable(face);
  gui_choice *edge = new gui_choice("Edge Colour", 0, edge_items, edge_colour_cb);
  repeatable(edge);
  apply_choice = new gui_choice("Apply To", 0, scope_items, cartoon_scope_cb);
  // The bottom row: "Defaults" at the left edge, "Dismiss" at the right.
  const int y = gui_panel::ypos();
  const int w = 80, h = 20;
  new gui_action(gui_panel::dx(), y, w, h, "Defaults", defaults_cb);
  new gui_action(236 - w - gui_panel::dx(), y, w, h, "Dismiss", cartoon_dismiss_cb);
  cartoon_panel->end();
}

void gui_create_cartoon(void)
{
  if (!cartoon_panel) build_cartoon_panel();
  show_cartoon_settings();
  cartoon_panel->show();
}

// The "Cartoons" tool button: cartoons off where some molecule of the scope shows them, else on.
void toggle_cartoon_display(void)
{
  qov_update_state(DISPLAY_CARTOON, !qov_display_switch_on(DISPLAY_CARTOON));
  if (cartoon_panel) show_cartoon_settings();
}

void gui_follow_solid(void)
{
  if (solid_panel && solid_panel->visible()) show_solid_settings();
  if (cartoon_panel && cartoon_panel->visible()) show_cartoon_settings();
}
