// The molecule and hetero panels: how the molecules of the molecule scope are drawn as wireframes
// (parts shown, labels, radial cut-off, symmetry copies, colouring, bond width, scope), and how
// hetero groups and solvent of the solvent scope are shown, switched and culled.  Every control
// sends its state code at once.  The module keeps the side-chain, hydrogen and hydrogen-bond flags
// (flipped by their toggles and the tool buttons), the colour-file directory and pattern handed to
// the file selector, and both panels once built.
#include <FL/Fl_Group.H>

#include <cstring>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_path.h"

// ---- Molecule panel ---------------------------------------------------------------------------

static int enable_value = 1;
static int sidechain_display = 1;
static int hydrogen_display = 0;
static int hbond_display = 0;
static int mo_value = 0, id_value = 0, cut_value = 0;
static double radial_value = 20.0;
static int symmetry_value = 0, colour_value = 0, apply_value = 0;
static int bonds_value = 1;
static char col_dir[GUI_FSB_NAME_MAX + 1] = "";
static char col_pat[GUI_FSB_NAME_MAX + 1] = "*.col";

static gui_panel *molecule_panel = nullptr;
static gui_toggle *display_toggle = nullptr;
static gui_toggle *sidechain_toggle = nullptr;
static gui_toggle *hydrogen_toggle = nullptr;
static gui_toggle *hbond_toggle = nullptr;
static gui_toggle *origin_toggle = nullptr;
static gui_toggle *residue_toggle = nullptr;
static gui_toggle *cutoff_toggle = nullptr;
static gui_slider *radial_slider = nullptr;
static gui_choice *symmetry_choice = nullptr;
static gui_choice *colour_choice = nullptr;
static gui_choice *bonds_choice = nullptr;
static gui_choice *apply_choice = nullptr;

static Fl_Menu_Item symmetry_items[] = {
    GUI_ITEM("None"), GUI_ITEM("Crystal"), GUI_ITEM("Biological"), GUI_ITEMS_END};
static Fl_Menu_Item colour_items[] = {
    GUI_ITEM("Atom Colours"),    GUI_ITEM("Chain Colours"), GUI_ITEM("Colour Chart"),
    GUI_ITEM("Colour Selector"), GUI_ITEM("Colour File"),   GUI_ITEM("Model Colours"),
    GUI_ITEM("Sidechain RMS"),   GUI_ITEMS_END};
static Fl_Menu_Item bonds_items[] = {GUI_ITEM("1"), GUI_ITEM("2"), GUI_ITEM("3"), GUI_ITEM("4"),
                                     GUI_ITEMS_END};
static Fl_Menu_Item apply_items[] = {GUI_ITEM("Both"), GUI_ITEM("Receptor"), GUI_ITEM("Ligand"),
                                     GUI_ITEM("Complex"), GUI_ITEMS_END};

enum colour_item {
  ATOM_COLOURS, CHAIN_COLOURS, COLOUR_CHART, COLOUR_SELECTOR, COLOUR_FILE, MODEL_COLOURS,
  SIDECHAIN_RMS
};

static int state_of(Fl_Widget *w) { return ((Fl_Button *)w)->value() ? 1 : 0; }
static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }


static void sidechain_cb(Fl_Widget *, void *)
{
  sidechain_display = !sidechain_display;
  sidechain_toggle->value(sidechain_display);
  qov_update_state(DISPLAY_SIDECHAIN, sidechain_display);
}

static void hydrogen_cb(Fl_Widget *, void *)
{
  hydrogen_display = !hydrogen_display;
  hydrogen_toggle->value(hydrogen_display);
  qov_update_state(DISPLAY_HYDROGEN, hydrogen_display);
}

static void hbond_cb(Fl_Widget *, void *)
{
  hbond_display = !hbond_display;
  hbond_toggle->value(hbond_display);
  qov_update_state(DISPLAY_HBONDS, hbond_display);
}


static void bonds_cb(Fl_Widget *w, void *) { qov_update_state(MOLECULE_BONDWIDTH, item_of(w) + 1); }
static void apply_cb(Fl_Widget *w, void *) { qov_update_state(MOLECULE_SCOPE, item_of(w) - 1); }

static void colour_file_chosen(const char *, const char *filename)
{
  qov_update_state(SET_COLOUR_FILE, filename);
  qov_update_state(MOLECULE_COLOUR_ID, -3);
}

static void open_colour_file(void)
{
  if (!*col_dir && !gui_fsb_keep(col_dir, qov_make_path("QOV_COLOURS", "/examples"))) return;
  gui_create_fsb("Molecule Colours", col_dir, col_pat, colour_file_chosen);
}

// Runs on every choice, the shown item chosen again included.
static void colour_cb(Fl_Widget *w, void *)
{
  switch (item_of(w)) {
  case ATOM_COLOURS: qov_update_state(MOLECULE_COLOUR_ID, -1); break;
  case CHAIN_COLOURS: qov_update_state(MOLECULE_COLOUR_ID, -2); break;
  case COLOUR_CHART: gui_simple_colour_chooser(MOLECULE_COLOUR_ID); break;
  case COLOUR_SELECTOR: gui_fancy_colour_chooser("Molecule Colours", MOLECULE_COLOUR_ID); break;
  case COLOUR_FILE: open_colour_file(); break;
  case MODEL_COLOURS: qov_update_state(MOLECULE_COLOUR_ID, -6); break;
  case SIDECHAIN_RMS: qov_update_state(MOLECULE_COLOUR_ID, -5); break;
  }
}

// The settings go back to their defaults and reach the molecules of the current scope; the scope,
// symmetry, colour and distance widgets show their defaults without sending anything.
static void defaults_cb(Fl_Widget *, void *)
{
  enable_value = 1;
  sidechain_display = 1;
  hydrogen_display = 0;
  hbond_display = 0;
  id_value = 0;
  mo_value = 0;
  cut_value = 0;
  radial_value = 20.0;
  bonds_value = 1;
  symmetry_value = 0;
  apply_value = 0;
  colour_value = COLOUR_CHART;

  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(MOLECULE_DISPLAY, enable_value);
  qov_update_state(MOLECULE_BONDWIDTH, bonds_value + 1);
  qov_update_state(MOLECULE_RESIDUE_ID, id_value);
  qov_update_state(DISPLAY_SIDECHAIN, sidechain_display);
  qov_update_state(DISPLAY_HYDROGEN, hydrogen_display);
  qov_update_state(DISPLAY_HBONDS, hbond_display);
  qov_update_state(MOLECULAR_ORIGIN, mo_value);
  qov_update_state(RADIAL_CUTOFF, cut_value);
  qov_update_state(SET_COLOUR_FILE, "");
  qov_update_state(FLUSH_UPDATES);

  display_toggle->value(enable_value);
  sidechain_toggle->value(sidechain_display);
  hydrogen_toggle->value(hydrogen_display);
  hbond_toggle->value(hbond_display);
  origin_toggle->value(mo_value);
  residue_toggle->value(id_value);
  cutoff_toggle->value(cut_value);
  radial_slider->value(radial_value);
  symmetry_choice->value(symmetry_value);
  colour_choice->value(colour_value);
  bonds_choice->value(bonds_value);
  apply_choice->value(apply_value);
}

static void molecule_dismiss_cb(Fl_Widget *, void *) { molecule_panel->dismiss(); }

static void build_molecule_panel(void)
{
  const int width = 220, height = 343;
  molecule_panel = new gui_panel("Molecule Control", width, height);
  display_toggle = new gui_toggle("Display Molecule", enable_value, gui_state_cb, MOLECULE_DISPLAY);
  sidechain_toggle = new gui_toggle("Show Sidechains", sidechain_display, sidechain_cb);
  hydrogen_toggle = new gui_toggle("Show Hydrogens", hydrogen_display, hydrogen_cb);
  hbond_toggle = new gui_toggle("Show H-Bonds", hbond_display, hbond_cb);
  origin_toggle = new gui_toggle("Molecular Origin", mo_value, gui_state_cb, MOLECULAR_ORIGIN);
  residue_toggle = new gui_toggle("Residue ID", id_value, gui_state_cb, MOLECULE_RESIDUE_ID);
  cutoff_toggle = new gui_toggle("Apply Radial Cutoff", cut_value, gui_state_cb, RADIAL_CUTOFF);
  radial_slider =
      new gui_slider("Radial Cutoff", radial_value, 0, 100, 1, gui_value_cb, RADIAL_DISTANCE);
  radial_slider->when(FL_WHEN_CHANGED);
  symmetry_choice =
      new gui_choice("Symmetry", symmetry_value, symmetry_items, gui_item_cb, SYMMETRY_TYPE);
  colour_choice = new gui_choice("Colour By", colour_value, colour_items, colour_cb);
  colour_choice->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  bonds_choice = new gui_choice("Bond Widths", bonds_value, bonds_items, bonds_cb);
  apply_choice = new gui_choice("Apply To", apply_value, apply_items, apply_cb);

  const int row = gui_panel::ypos();
  new gui_action(gui_panel::dx(), row, "Defaults", defaults_cb);
  new gui_action(width - 80 - gui_panel::dx(), row, "Dismiss", molecule_dismiss_cb);
  molecule_panel->end();
}

void gui_create_molecule(void)
{
  if (!molecule_panel) build_molecule_panel();
  molecule_panel->show();
}

void toggle_sidechain_display(void)
{
  sidechain_display = !qov_display_switch_on(DISPLAY_SIDECHAIN);
  qov_update_state(DISPLAY_SIDECHAIN, sidechain_display);
  if (sidechain_toggle) sidechain_toggle->value(sidechain_display);
}

void toggle_hydrogen_display(void)
{
  hydrogen_display = !hydrogen_display;
  qov_update_state(DISPLAY_HYDROGEN, hydrogen_display);
  if (hydrogen_toggle) hydrogen_toggle->value(hydrogen_display);
}

// ---- Hetero panel -----------------------------------------------------------------------------

static int hetero_display = 1;
static int hetero_enable = 1;
static int solvent_display = 1;
static int solvent_enable = 0;
static int arglys_enable = 1;
static int apply_scope = 0;

static gui_panel *hetero_panel = nullptr;

static Fl_Menu_Item scope_items[] = {GUI_ITEM("All"), GUI_ITEM("Receptor"), GUI_ITEM("Ligand"),
                                     GUI_ITEM("Complex"), GUI_ITEMS_END};

static void hetero_display_cb(Fl_Widget *w, void *)
{
  hetero_display = state_of(w);
  qov_update_state(DISPLAY_HETERO, hetero_display);
}

static void hetero_enable_cb(Fl_Widget *w, void *)
{
  hetero_enable = state_of(w);
  qov_update_state(ENABLE_HETERO, hetero_enable);
}

static void solvent_display_cb(Fl_Widget *w, void *)
{
  solvent_display = state_of(w);
  qov_update_state(DISPLAY_SOLVENT, solvent_display);
}

static void solvent_enable_cb(Fl_Widget *w, void *)
{
  solvent_enable = state_of(w);
  qov_update_state(ENABLE_SOLVENT, solvent_enable);
}

static void arglys_cb(Fl_Widget *w, void *)
{
  arglys_enable = state_of(w);
  qov_update_state(ENABLE_ARGLYS, arglys_enable);
}

static void picks_cb(Fl_Widget *, void *) { qov_update_state(TOGGLE_PICKS); }

static void scope_cb(Fl_Widget *w, void *)
{
  apply_scope = item_of(w);
  qov_update_state(SOLVENT_SCOPE, apply_scope - 1);
}

static void cull_cb(Fl_Widget *, void *) { qov_update_state(CULL_SOLVENT); }

static void hetero_dismiss_cb(Fl_Widget *, void *) { hetero_panel->dismiss(); }

// "Enable Hetero" and the rows from "Enable Solvent" to "Cull Solvent" are greyed out while a job
// runs.
static void build_hetero_panel(void)
{
  const int width = 200, height = 198;
  hetero_panel = new gui_panel("Hetero Control", width, height);
  new gui_toggle("Display Hetero", hetero_display, hetero_display_cb);
  gui_register_block(new gui_toggle("Enable Hetero", hetero_enable, hetero_enable_cb));
  new gui_toggle("Display Solvent", solvent_display, solvent_display_cb);

  Fl_Group *blockable =
      new Fl_Group(0, gui_panel::ypos(), width, 3 * gui_toggle::dy() + gui_choice::dy());
  new gui_toggle("Enable Solvent", solvent_enable, solvent_enable_cb);
  new gui_toggle("Enable Arg/Lys", arglys_enable, arglys_cb);
  new gui_toggle("Toggle Picked IDs", 0, picks_cb);
  new gui_choice("Apply To:", apply_scope, scope_items, scope_cb);
  blockable->end();
  gui_register_block(blockable);

  const int row = gui_panel::ypos();
  gui_register_block(new gui_action(gui_panel::dx(), row, "Cull Solvent", cull_cb));
  new gui_action(width - 80 - gui_panel::dx(), row, "Dismiss", hetero_dismiss_cb);
  hetero_panel->end();
}

void gui_create_hetero(void)
{
  if (!hetero_panel) build_hetero_panel();
  hetero_panel->show();
}
