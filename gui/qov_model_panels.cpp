// The model and macro-sampling panels.  "Model Control" chooses the receptor and ligand model shown
// and docked and how molecule edits apply to the models; its item tables are rebuilt from the
// molecule layer at every request and live on the guarded heap (the texts too), the old ones freed.
// "Macro-Sampling Control" drives the multi-chain orientation sampling; its toggles and slider start
// from, and follow, the sampling values the core posts (kept in gui/qov_gui.cpp).  Both panels are
// built on their first request and kept; every control sends its state code at once, and each shows
// the settings in force when it opens and whenever a macro, a key or another panel changed them
// (the model choices take new tables when the molecules' models changed).
#include <FL/Fl_Group.H>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "commands/qov_dispatch.h"
#include "commands/qov_info.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "docking/qov_macro.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// ---- Model panel -------------------------------------------------------------------------------

static Fl_Menu_Item *r_menu = nullptr, *l_menu = nullptr;
static int r_length = 0, l_length = 0;
static gui_panel *model_panel = nullptr;
static gui_choice *r_display = nullptr, *l_display = nullptr;
static gui_choice *r_docking = nullptr, *l_docking = nullptr, *edit_scope = nullptr;

static Fl_Menu_Item edit_items[] = {
    GUI_ITEM("Ensemble"),
    GUI_ITEM("Picked"),
    GUI_ITEMS_END,
};

void create_model_strings(int slot, Fl_Menu_Item **table, int *length)
{
  if (*table) {
    for (int k = 0; k < *length; k++)
      if ((*table)[k].text) qov_vm_free((void *)(*table)[k].text);
    qov_vm_free(*table);
    *table = nullptr;
  }
  *length = 0;
  const int n = get_num_models(slot);
  // Never an empty menu: a slot that reports no model still shows its one name ("N/A" when empty).
  int m = n < 2 ? n : n + 1;
  if (m < 1) m = 1;
  Fl_Menu_Item *items = (Fl_Menu_Item *)qov_vm_get_0((m + 1) * (int)sizeof(Fl_Menu_Item));
  if (!items) return;
  for (int k = 0; k < m; k++) items[k].text = qov_vm_strdup(get_model_name(slot, k));
  *table = items;
  *length = m;
}

static void model_dismiss_cb(Fl_Widget *, void *) { model_panel->dismiss(); }

static void build_model_panel(void)
{
  model_panel = new gui_panel("Model Control", 204, 192);
  gui_panel::little();
  r_display = new gui_choice("Receptor Display", 0, r_menu, gui_item_cb, DISPLAY_RECEPTOR_MODEL);
  l_display = new gui_choice("Ligand Display", 0, l_menu, gui_item_cb, DISPLAY_LIGAND_MODEL);
  // The docking models and the edit scope must not change while a job runs.
  Fl_Group *blockable = new Fl_Group(0, gui_panel::ypos(), 204, 3 * gui_choice::dy());
  r_docking = new gui_choice("Receptor Docking", 0, r_menu, gui_item_cb, DOCK_RECEPTOR_MODEL);
  l_docking = new gui_choice("Ligand Docking", 0, l_menu, gui_item_cb, DOCK_LIGAND_MODEL);
  edit_scope = new gui_choice("Edit Mode (Exptl)", 0, edit_items, gui_item_cb, EDIT_MODEL_SCOPE);
  blockable->end();
  gui_register_block(blockable);
  new gui_action(124, gui_panel::ypos(), "Dismiss", model_dismiss_cb);
  model_panel->end();
}

static void give_tables(void)
{
  r_display->items(r_menu);
  r_docking->items(r_menu);
  l_display->items(l_menu);
  l_docking->items(l_menu);
  model_panel->redraw();
}

// Whether a slot's table still lists its models: as many items, the first of the same name.
static bool table_current(int slot, const Fl_Menu_Item *table, int length)
{
  const int n = get_num_models(slot);
  const int m = n < 2 ? 1 : n + 1;
  return table && length == m && table[0].text && strcmp(table[0].text, get_model_name(slot, 0)) == 0;
}

// A model's item: the model itself in a table of several models (item 0 standing for all of them),
// the one item of a single model's table.
static int model_item(int model, int length) { return length < 2 ? 0 : model; }

static void show_model_settings(void)
{
  if (!table_current(0, r_menu, r_length) || !table_current(1, l_menu, l_length)) {
    create_model_strings(0, &r_menu, &r_length);
    create_model_strings(1, &l_menu, &l_length);
    give_tables();
  }
  if (!molecule) return;
  r_display->show_index(model_item(molecule[MOL_RECEPTOR].shown_model, r_length));
  l_display->show_index(model_item(molecule[MOL_LIGAND].shown_model, l_length));
  r_docking->show_index(model_item(molecule[MOL_RECEPTOR].dock_model, r_length));
  l_docking->show_index(model_item(molecule[MOL_LIGAND].dock_model, l_length));
  edit_scope->show_index(gs.edit_model_scope);
}

void gui_create_model(void)
{
  create_model_strings(0, &r_menu, &r_length);
  create_model_strings(1, &l_menu, &l_length);
  if (!model_panel)
    build_model_panel();
  else
    give_tables();
  show_model_settings();
  model_panel->show();
}

void gui_follow_model(void)
{
  if (model_panel && model_panel->visible()) show_model_settings();
}

// ---- Macro-sampling panel ----------------------------------------------------------------------

// The chain text is held in a buffer of this many characters; a longer one is refused whole.
static const int chain_text_max = 280;

static gui_panel *sampling_panel = nullptr;
static gui_toggle *norm = nullptr, *spheres = nullptr, *autosamp = nullptr;
static gui_slider *samples = nullptr, *radius = nullptr, *distance = nullptr;
static gui_input *chains = nullptr;
static std::string chains_shown;  // the chain text in force when last shown

// The toggle and the slider go through the entry points the core uses, so that the kept values
// (from which the panel is refreshed) always hold what the panel shows.
static void enable_cb(Fl_Widget *w, void *) { post_normal_display(((Fl_Button *)w)->value()); }

static void auto_cb(Fl_Widget *w, void *)
{
  const int v = ((Fl_Button *)w)->value();
  post_normal_auto(v);
  qov_update_state(MACRO_AUTO_COVERAGE, v);
}

static int whole(Fl_Widget *w) { return (int)std::lround(((Fl_Valuator *)w)->value()); }

static void samples_cb(Fl_Widget *w, void *)
{
  const int n = whole(w);
  post_normal_coverage(n);
  qov_update_state(MACRO_MIN_COVERAGE, n);
}

static void radius_cb(Fl_Widget *w, void *)
{
  qov_update_state(MACRO_SPHERE_RADIUS, (double)whole(w));
}

static void distance_cb(Fl_Widget *w, void *)
{
  qov_update_state(MACRO_DOCKING_SEPARATION, (double)whole(w));
}

static void chains_cb(Fl_Widget *w, void *)
{
  std::string text = ((Fl_Input *)w)->value();
  if ((int)text.size() > chain_text_max) {
    qov_wrn("Chain text of %d characters is longer than %d: nothing sent.\n", (int)text.size(),
            chain_text_max);
    return;
  }
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  if (!text.empty()) qov_update_state(MACRO_CHANGE_CHAINS, text.c_str());
}

static void commit_cb(Fl_Widget *, void *) { qov_update_state(ACTIVATE_MACRO_MODEL); }
static void delete_cb(Fl_Widget *, void *) { qov_update_state(DELETE_MODELS); }
static void sampling_dismiss_cb(Fl_Widget *, void *) { sampling_panel->hide(); }

static void build_sampling_panel(void)
{
  const gui_kept_values *k = gui_kept();
  const int width = 244;
  sampling_panel = new gui_panel("Macro-Sampling Control", width, 244);
  gui_panel::normal();
  Fl_Group *blockable = new Fl_Group(0, 0, width, 244);
  norm = new gui_toggle("Enable Sampling", k->normal_display, enable_cb);
  spheres = new gui_toggle("Show Spheres", 0, gui_state_cb, MACRO_SPHERE_DISPLAY);
  autosamp = new gui_toggle("Auto Sampling", k->normal_auto, auto_cb);
  samples = new gui_slider("Samples", k->normal_coverage, 2, 100, 0, samples_cb);
  radius = new gui_slider("Sphere Radius", 15, 5, 30, 0, radius_cb);
  distance = new gui_slider("Docking Distance", 25, 0, 40, 0, distance_cb);
  chains = new gui_input("Match Chains", chains_cb);
  chains->tooltip("Enter residue-atom ID");
  gui_panel::tiny();
  const int y = gui_panel::ypos();
  gui_action *commit = new gui_action(gui_panel::dx(), y, "Commit", commit_cb);
  new gui_action((width - commit->w()) / 2, y, "Delete", delete_cb);
  blockable->end();
  gui_register_block(blockable);
  new gui_action(width - gui_panel::dx() - commit->w(), y, "Dismiss", sampling_dismiss_cb);
  sampling_panel->end();
}

// The kept values (the core's posts, and the sampling record's changes kept as posts), the rest from
// the record; the chain text only when it changed, so that a text being typed stays.
static void show_sampling_settings(void)
{
  const gui_kept_values *k = gui_kept();
  norm->show_setting(k->normal_display);
  autosamp->show_setting(k->normal_auto);
  samples->show_setting(k->normal_coverage);
  spheres->show_setting(ms.sphere_display);
  radius->show_setting(ms.sphere_radius);
  distance->show_setting(ms.separation);
  const char *text = macro_chains();
  if (chains_shown != (text ? text : "")) {
    chains_shown = text ? text : "";
    chains->value(chains_shown.c_str());
  }
}

void gui_create_macrosampling(void)
{
  if (!sampling_panel) build_sampling_panel();
  show_sampling_settings();
  sampling_panel->show();
}

void gui_follow_macrosampling(void)
{
  if (sampling_panel) show_sampling_settings();
}
