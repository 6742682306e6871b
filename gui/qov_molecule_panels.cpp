// The molecule and hetero panels: how the molecules of the molecule scope are drawn as wireframes
// (parts shown, labels, radial cut-off, symmetry copies, colouring, bond width, scope), and how
// hetero groups and solvent of the solvent scope are shown, switched and culled.  Every control
// sends its state code at once; the panels show the settings in force (those of the molecule the
// scope selects first), when they open and whenever a macro, a key or another control changed
// them.  The module keeps the colour-file directory and pattern handed to the file selector, and
// both panels once built.
#include <FL/Fl_Group.H>

#include <cstring>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_colour_scheme.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_path.h"

// ---- Molecule panel ---------------------------------------------------------------------------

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

static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }

static void bonds_cb(Fl_Widget *w, void *) { qov_update_state(MOLECULE_BONDWIDTH, item_of(w) + 1); }
static void apply_cb(Fl_Widget *w, void *) { qov_update_state(MOLECULE_SCOPE, item_of(w) - 1); }

static void colour_file_chosen(const char *, const char *filename)
{
  gui_echo_line(SET_COLOUR_FILE, filename);
  qov_update_state(SET_COLOUR_FILE, filename);
  gui_echo_line(MOLECULE_COLOUR_ID, "-3");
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

// ---- The settings in force ----

// Whether the molecule's residues are labelled: every backbone CA (C1* of a nucleotide) atom
// carries its label, as the residue-label setting leaves them.  The structure selected before is
// selected again, so that a job that let the event loop run finds its own.
static int residues_labelled(const qov_molecule *mol)
{
  if (!mol->labels) return 0;
  const int before = pdb_current();
  pdb_select(mol->pdb_slot);
  int chains = 0, residues = 0, atoms = 0, bonds = 0;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  int marked = 0, all = 1;
  for (int i = 0; i < atoms && all; i++) {
    if (pdb_atom_class(i) != 'b') continue;
    const char *name = pdb_atom_iname(i);
    if (!name || (std::strcmp(name, "CA") != 0 && std::strcmp(name, "C1*") != 0)) continue;
    if (mol->labels[i])
      marked++;
    else
      all = 0;
  }
  pdb_select(before);
  return all && marked > 0;
}

// The colouring each item of "Colour By" stands for (the chart and selector give colour numbers).
static const int colour_schemes[] = {COLOUR_BY_TYPE, COLOUR_BY_CHAIN, 0, 0, COLOUR_BY_FILE, COLOUR_BY_MODEL,
                                     COLOUR_BY_DEVIATION};

static void show_molecule_settings(void)
{
  apply_choice->show_scope(gs.molecule_scope);
  sidechain_toggle->show_setting(qov_display_switch_on(DISPLAY_SIDECHAIN));
  if (const qov_molecule *m = gui_scope_record(gs.molecule_scope, false)) {
    display_toggle->show_setting(m->display);
    hydrogen_toggle->show_setting(m->show_hydrogen);
    hbond_toggle->show_setting(m->show_hbonds);
    origin_toggle->show_setting(m->molecular_origin);
    // Residue labels are the atoms' own: a slot without a molecule has none to show.
    if (m->open) residue_toggle->show_setting(residues_labelled(m));
    cutoff_toggle->show_setting(m->radial_cutoff);
    radial_slider->show_setting(m->radial_distance);
    colour_choice->show_colour(m->colour_scheme, colour_schemes,
                               (int)(sizeof colour_schemes / sizeof colour_schemes[0]));
    bonds_choice->show_number(m->bond_width);
  }
  // The symmetry copies go with the solvent scope.
  if (const qov_molecule *m = gui_scope_record(gs.solvent_scope, false)) symmetry_choice->show_index(m->symmetry_type);
}

// The settings go back to their defaults and reach the molecules of the current scope; the
// symmetry, colour, distance and scope settings stay, and every control shows what is in force.
static void defaults_cb(Fl_Widget *, void *)
{
  qov_update_state(BUNDLE_UPDATES);
  qov_update_state(MOLECULE_DISPLAY, 1);
  qov_update_state(MOLECULE_BONDWIDTH, 2);
  qov_update_state(MOLECULE_RESIDUE_ID, 0);
  qov_update_state(DISPLAY_SIDECHAIN, 1);
  qov_update_state(DISPLAY_HYDROGEN, 0);
  qov_update_state(DISPLAY_HBONDS, 0);
  qov_update_state(MOLECULAR_ORIGIN, 0);
  qov_update_state(RADIAL_CUTOFF, 0);
  qov_update_state(SET_COLOUR_FILE, "");
  qov_update_state(FLUSH_UPDATES);
  show_molecule_settings();
}

static void molecule_dismiss_cb(Fl_Widget *, void *) { molecule_panel->dismiss(); }

static void build_molecule_panel(void)
{
  const int width = 220, height = 343;
  molecule_panel = new gui_panel("Molecule Control", width, height);
  display_toggle = new gui_toggle("Display Molecule", 1, gui_state_cb, MOLECULE_DISPLAY);
  sidechain_toggle = new gui_toggle("Show Sidechains", 1, gui_state_cb, DISPLAY_SIDECHAIN);
  hydrogen_toggle = new gui_toggle("Show Hydrogens", 0, gui_state_cb, DISPLAY_HYDROGEN);
  hbond_toggle = new gui_toggle("Show H-Bonds", 0, gui_state_cb, DISPLAY_HBONDS);
  origin_toggle = new gui_toggle("Molecular Origin", 0, gui_state_cb, MOLECULAR_ORIGIN);
  residue_toggle = new gui_toggle("Residue ID", 0, gui_state_cb, MOLECULE_RESIDUE_ID);
  cutoff_toggle = new gui_toggle("Apply Radial Cutoff", 0, gui_state_cb, RADIAL_CUTOFF);
  radial_slider = new gui_slider("Radial Cutoff", 20.0, 0, 100, 1, gui_value_cb, RADIAL_DISTANCE);
  radial_slider->when(FL_WHEN_CHANGED);
  symmetry_choice = new gui_choice("Symmetry", 0, symmetry_items, gui_item_cb, SYMMETRY_TYPE);
  colour_choice = new gui_choice("Colour By", 0, colour_items, colour_cb);
  colour_choice->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  bonds_choice = new gui_choice("Bond Widths", 1, bonds_items, bonds_cb);
  apply_choice = new gui_choice("Apply To", 0, apply_items, apply_cb);

  const int row = gui_panel::ypos();
  new gui_action(gui_panel::dx(), row, "Defaults", defaults_cb);
  new gui_action(width - 80 - gui_panel::dx(), row, "Dismiss", molecule_dismiss_cb);
  molecule_panel->end();
}

void gui_create_molecule(void)
{
  if (!molecule_panel) build_molecule_panel();
  show_molecule_settings();
  molecule_panel->show();
}

// The "Sidechains" tool button: side chains off where some molecule of the scope shows them, else
// on.
void toggle_sidechain_display(void)
{
  qov_update_state(DISPLAY_SIDECHAIN, !qov_display_switch_on(DISPLAY_SIDECHAIN));
  if (molecule_panel) show_molecule_settings();
}

void toggle_hydrogen_display(void)
{
  const qov_molecule *m = gui_scope_record(gs.molecule_scope, false);
  qov_update_state(DISPLAY_HYDROGEN, m && m->show_hydrogen ? 0 : 1);
  if (molecule_panel) show_molecule_settings();
}

// ---- Hetero panel -----------------------------------------------------------------------------

static gui_panel *hetero_panel = nullptr;
static gui_toggle *hetero_display = nullptr, *hetero_enable = nullptr, *solvent_display = nullptr,
                  *solvent_enable = nullptr, *arglys_enable = nullptr;
static gui_choice *scope_choice = nullptr;

static Fl_Menu_Item scope_items[] = {GUI_ITEM("All"), GUI_ITEM("Receptor"), GUI_ITEM("Ligand"),
                                     GUI_ITEM("Complex"), GUI_ITEMS_END};

static void picks_cb(Fl_Widget *, void *) { qov_update_state(TOGGLE_PICKS); }
static void scope_cb(Fl_Widget *w, void *) { qov_update_state(SOLVENT_SCOPE, item_of(w) - 1); }
static void cull_cb(Fl_Widget *, void *) { qov_update_state(CULL_SOLVENT); }
static void hetero_dismiss_cb(Fl_Widget *, void *) { hetero_panel->dismiss(); }

// The switches of the solvent scope's first molecule (Arg/Lys only on the receptor and ligand).
static void show_hetero_settings(void)
{
  scope_choice->show_scope(gs.solvent_scope);
  if (const qov_molecule *m = gui_scope_record(gs.solvent_scope, false)) {
    hetero_display->show_setting(m->show_hetero);
    hetero_enable->show_setting(m->enable_hetero);
    solvent_display->show_setting(m->show_solvent);
    solvent_enable->show_setting(m->enable_solvent);
  }
  if (const qov_molecule *m = gui_scope_record(gs.solvent_scope, true)) arglys_enable->show_setting(m->enable_arglys);
}

// "Enable Hetero" and the rows from "Enable Solvent" to "Cull Solvent" are greyed out while a job
// runs.
static void build_hetero_panel(void)
{
  const int width = 200, height = 198;
  hetero_panel = new gui_panel("Hetero Control", width, height);
  hetero_display = new gui_toggle("Display Hetero", 1, gui_state_cb, DISPLAY_HETERO);
  hetero_enable = new gui_toggle("Enable Hetero", 1, gui_state_cb, ENABLE_HETERO);
  gui_register_block(hetero_enable);
  solvent_display = new gui_toggle("Display Solvent", 1, gui_state_cb, DISPLAY_SOLVENT);

  Fl_Group *blockable =
      new Fl_Group(0, gui_panel::ypos(), width, 3 * gui_toggle::dy() + gui_choice::dy());
  solvent_enable = new gui_toggle("Enable Solvent", 0, gui_state_cb, ENABLE_SOLVENT);
  arglys_enable = new gui_toggle("Enable Arg/Lys", 1, gui_state_cb, ENABLE_ARGLYS);
  new gui_toggle("Toggle Picked IDs", 0, picks_cb);
  scope_choice = new gui_choice("Apply To:", 0, scope_items, scope_cb);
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
  show_hetero_settings();
  hetero_panel->show();
}

void gui_follow_molecule(void)
{
  if (molecule_panel && molecule_panel->visible()) show_molecule_settings();
  if (hetero_panel && hetero_panel->visible()) show_hetero_settings();
}
