// The "Solid Models" and "Cartoon Control" panels and the "Models" and "Cartoons" tool buttons.
// Every control sends its state code at once; the module keeps what each control sent last (the
// panels' values, kept for the run) and the widgets that the tool buttons, the cartoon "Defaults"
// and the ribbon width and loop radius rules set.  Both panels are built on their first opening,
// start from these values and are only hidden by "Dismiss".
#include <algorithm>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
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

// ---- Solid models ------------------------------------------------------------------------------

static int model_display = 0;
static int model_value = 0, colourby_value = 0, apply_value = 0;
static int resolution_value = 1;
static double radius_value = 1.0;
static double cylinder_value = 0.3;
static double ringthick_value = 0.3;
static double pepthick_value = 0.1;
static int aromatic_toggle = 0, peptide_toggle = 0;
static int facet_toggle = 1;
static int ringcolour_value = 0, pepcolour_value = 0;

static gui_panel *solid_panel = nullptr;
static gui_toggle *model_toggle = nullptr;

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

static int choice_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }
static double slider_of(Fl_Widget *w) { return ((Fl_Valuator *)w)->value(); }
static int toggle_of(Fl_Widget *w) { return ((Fl_Button *)w)->value(); }

static void model_display_cb(Fl_Widget *, void *)
{
  model_display = !model_display;
  qov_update_state(MODEL_DISPLAY, model_display);
}

static void model_type_cb(Fl_Widget *w, void *)
{
  model_value = choice_of(w);
  qov_update_state(MOLECULE_STYLE, model_value + 1);
}

static void colourby_cb(Fl_Widget *w, void *)
{
  colourby_value = choice_of(w);
  qov_update_state(SOLID_COLOUR_SCHEME, colourby_value);
}

static void resolution_cb(Fl_Widget *w, void *)
{
  resolution_value = choice_of(w);
  qov_update_state(SOLID_RESOLUTION, resolution_value);
}

static void sphere_size_cb(Fl_Widget *w, void *)
{
  radius_value = std::max(slider_of(w), solid_floor);
  qov_update_state(SOLID_SPHERE_SIZE, radius_value);
}

static void cylinder_size_cb(Fl_Widget *w, void *)
{
  cylinder_value = std::max(slider_of(w), solid_floor);
  qov_update_state(SOLID_CYLINDER_SIZE, cylinder_value);
}

static void aromatics_cb(Fl_Widget *w, void *)
{
  aromatic_toggle = toggle_of(w);
  qov_update_state(DISPLAY_SOLID_AROMATICS, aromatic_toggle);
}

static void facets_cb(Fl_Widget *w, void *)
{
  facet_toggle = toggle_of(w);
  qov_update_state(SOLID_AROMATIC_FACETS, facet_toggle);
}

static void peptides_cb(Fl_Widget *w, void *)
{
  peptide_toggle = toggle_of(w);
  qov_update_state(DISPLAY_SOLID_PEPTIDES, peptide_toggle);
}

static void ring_colour_cb(Fl_Widget *w, void *)
{
  ringcolour_value = choice_of(w);
  switch (ringcolour_value) {
    case 0: gui_simple_colour_chooser(SOLID_AROMATIC_COLOUR); break;
    case 1: gui_fancy_colour_chooser("Aromatic Colours", SOLID_AROMATIC_COLOUR); break;
    case 2: qov_update_state(SOLID_AROMATIC_COLOUR, -1); break;
    case 3: qov_update_state(SOLID_AROMATIC_COLOUR, -2); break;
  }
}

static void ring_thickness_cb(Fl_Widget *w, void *)
{
  ringthick_value = slider_of(w);
  qov_update_state(SOLID_AROMATIC_THICKNESS, ringthick_value);
}

static void peptide_colour_cb(Fl_Widget *w, void *)
{
  pepcolour_value = choice_of(w);
  switch (pepcolour_value) {
    case 0: gui_simple_colour_chooser(SOLID_PEPTIDE_COLOUR); break;
    case 1: gui_fancy_colour_chooser("Peptide COlours", SOLID_PEPTIDE_COLOUR); break;
    case 2: qov_update_state(SOLID_PEPTIDE_COLOUR, -1); break;
  }
}

static void peptide_thickness_cb(Fl_Widget *w, void *)
{
  pepthick_value = std::max(slider_of(w), solid_floor);
  qov_update_state(SOLID_PEPTIDE_THICKNESS, pepthick_value);
}

static void solid_scope_cb(Fl_Widget *w, void *)
{
  apply_value = choice_of(w);
  qov_update_state(SOLID_SCOPE, apply_value - 1);
}

static void solid_dismiss_cb(Fl_Widget *, void *) { solid_panel->dismiss(); }

static void build_solid_panel(void)
{
  solid_panel = new gui_panel("Solid Models", 252, 444);
  gui_panel::normal();
  model_toggle = new gui_toggle("Enable Solid Models", model_display, model_display_cb);
  new gui_choice("Model Type", model_value, model_items, model_type_cb);
  new gui_choice("Colour By", colourby_value, colourby_items, colourby_cb);
  new gui_choice("Resolution", resolution_value, resolution_items, resolution_cb);
  new gui_slider("Atom Radius Scale", radius_value, 0.0, 3.0, 2, sphere_size_cb);
  new gui_slider("Cylinder Thickness", cylinder_value, 0.0, 1.0, 2, cylinder_size_cb);
  new gui_toggle("Aromatic Ring Polygons", aromatic_toggle, aromatics_cb);
  new gui_toggle("Aromatic Facet Lighting", facet_toggle, facets_cb);
  new gui_toggle("Peptide Plane Polygons", peptide_toggle, peptides_cb);
  repeatable(new gui_choice("Ring Colours", ringcolour_value, ringcolour_items, ring_colour_cb));
  new gui_slider("Ring Thickness", ringthick_value, 0.0, 0.6, 2, ring_thickness_cb);
  repeatable(
      new gui_choice("Peptide Colours", pepcolour_value, pepcolour_items, peptide_colour_cb));
  new gui_slider("Peptide Thickness", pepthick_value, 0.0, 0.6, 2, peptide_thickness_cb);
  new gui_choice("Apply To", apply_value, scope_items, solid_scope_cb);
  new gui_action("Dismiss", solid_dismiss_cb);
  solid_panel->end();
}

void gui_create_solid(void)
{
  if (!solid_panel) build_solid_panel();
  solid_panel->show();
}

void toggle_model_display(void)
{
  model_display = !qov_display_switch_on(MODEL_DISPLAY);
  if (model_toggle) model_toggle->value(model_display);
  qov_update_state(MODEL_DISPLAY, model_display);
}

// ---- Cartoons ----------------------------------------------------------------------------------

static int display_value = 0, style_value = 0, res_value = 1, mode_value = 0;
static int face_value = 0, edge_value = 0, cartoon_apply_value = 0;
static double width_value = 1.8, cartoon_radius_value = 0.16;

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

static void display_cartoon_cb(Fl_Widget *w, void *)
{
  display_value = toggle_of(w);
  qov_update_state(DISPLAY_CARTOON, display_value);
}

static void style_cb(Fl_Widget *w, void *)
{
  style_value = choice_of(w);
  qov_update_state(CARTOON_STYLE, style_value);
}

static void cartoon_resolution_cb(Fl_Widget *w, void *)
{
  res_value = choice_of(w);
  qov_update_state(CARTOON_RESOLUTION, res_value);
}

// The ribbon stays at least as wide as the loop tube: whichever of the two moved last wins, and
// the other follows with its own line after the first.
static void width_cb(Fl_Widget *w, void *)
{
  const double v = slider_of(w);
  width_value = v > width_floor ? v : width_floor;
  qov_update_state(CARTOON_WIDTH, width_value);
  if (2.0 * cartoon_radius_value > width_value) {
    cartoon_radius_value = 0.5 * width_value;
    radius_slider->value(cartoon_radius_value);
    qov_update_state(CARTOON_RADIUS, cartoon_radius_value);
  }
}

static void radius_cb(Fl_Widget *w, void *)
{
  const double v = slider_of(w);
  cartoon_radius_value = v > radius_floor ? v : radius_floor;
  qov_update_state(CARTOON_RADIUS, cartoon_radius_value);
  if (2.0 * cartoon_radius_value > width_value) {
    width_value = 2.0 * cartoon_radius_value;
    width_slider->value(width_value);
    qov_update_state(CARTOON_WIDTH, width_value);
  }
}

static void colour_mode_cb(Fl_Widget *w, void *)
{
  mode_value = choice_of(w);
  qov_update_state(CARTOON_COLOUR_SCHEME, mode_value);
}

static void face_colour_cb(Fl_Widget *w, void *)
{
  face_value = choice_of(w);
  const colour_target &t = face_targets[face_value];
  gui_fancy_colour_chooser(t.title, t.code);
}

static void edge_colour_cb(Fl_Widget *w, void *)
{
  edge_value = choice_of(w);
  const colour_target &t = edge_targets[edge_value];
  gui_fancy_colour_chooser(t.title, t.code);
}

static void cartoon_scope_cb(Fl_Widget *w, void *)
{
  cartoon_apply_value = choice_of(w);
  qov_update_state(CARTOON_SCOPE, cartoon_apply_value - 1);
}

// Back to the starting style, sizes and colours, sent as one bundle; the display flag stays.
static void defaults_cb(Fl_Widget *, void *)
{
  if (!cartoon_panel) return;
  cartoon_apply_value = 0;
  style_value = 0;
  res_value = 1;
  mode_value = 0;
  cartoon_radius_value = 0.16;
  width_value = 1.8;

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

  display_toggle->value(display_value);
  apply_choice->value(cartoon_apply_value);
  style_choice->value(style_value);
  mode_choice->value(mode_value);
  res_choice->value(res_value);
  radius_slider->value(cartoon_radius_value);
  width_slider->value(width_value);
}

static void cartoon_dismiss_cb(Fl_Widget *, void *) { cartoon_panel->dismiss(); }

static void build_cartoon_panel(void)
{
  cartoon_panel = new gui_panel("Cartoon Control", 236, 312);
  gui_panel::normal();
  display_toggle = new gui_toggle("Display Cartoons", display_value, display_cartoon_cb);
  style_choice = new gui_choice("Style", style_value, style_items, style_cb);
  res_choice = new gui_choice("Resolution", res_value, resolution_items, cartoon_resolution_cb);
  width_slider = new gui_slider("Ribbon Width", width_value, 0.0, 3.0, 2, width_cb);
  radius_slider = new gui_slider("Loop Radius", cartoon_radius_value, 0.0, 0.5, 2, radius_cb);
  mode_choice = new gui_choice("Colour Mode", mode_value, mode_items, colour_mode_cb);
  gui_choice *face = new gui_choice("Face Colour", face_value, face_items, face_colour_cb);
  repeatable(face);
  gui_choice *edge = new gui_choice("Edge Colour", edge_value, edge_items, edge_colour_cb);
  repeatable(edge);
  apply_choice = new gui_choice("Apply To", cartoon_apply_value, scope_items, cartoon_scope_cb);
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
  cartoon_panel->show();
}

void toggle_cartoon_display(void)
{
  display_value = !qov_display_switch_on(DISPLAY_CARTOON);
  qov_update_state(DISPLAY_CARTOON, display_value);
  if (display_toggle) display_toggle->value(display_value);
}
