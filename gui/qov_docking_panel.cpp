// The "Docking Control" panel: every docking parameter as a choice, the scan and final expansion
// orders as sliders, the "Soln" slider that steps through the solutions of the last run, and the
// button that starts a docking job. Each control sends its state code at once; the panel never
// writes the docking record itself, but shows what it holds: when the panel opens and whenever a
// macro, a key or another panel changed it. The file keeps the panel's widgets and the scan
// settings; the shown solution and the slider's bound are kept by the interface (gui_kept) and
// followed here.
#include <FL/Fl_Group.H>

#include <cmath>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_tm.h"
#include "geometry/qov_geom.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_selector.h"
#include "gui/qov_widgets.h"

static gui_panel *panel = nullptr;
static int current_solution = 0;

static gui_search_orders orders = {DOCKING_MAIN_SCAN, DOCKING_MAIN_SEARCH, 1, 16, 25, nullptr, nullptr,
                                   nullptr};
static gui_slider *solution_slider = nullptr;

// ---- Items: each choice sends its item's index or the number the label shows --------------------

static Fl_Menu_Item search_items[] = {GUI_ITEM("Full Rotation"), GUI_ITEM("Translate Ligand"),
                                      GUI_ITEM("Orbit Ligand"), GUI_ITEMS_END};
static Fl_Menu_Item correlation_items[] = {GUI_ITEM("Shape Only"), GUI_ITEM("Shape+Electrostatics"),
                                           GUI_ITEMS_END};
static Fl_Menu_Item filter_items[] = {GUI_ITEM("None"), GUI_ITEM("Re-entrant"),
                                      GUI_ITEM("Starlike"), GUI_ITEMS_END};
static Fl_Menu_Item refine_items[] = {GUI_ITEM("None"), GUI_ITEM("Bumps + Volumes"),
                                      GUI_ITEM("MM Energies"), GUI_ITEM("MM Minimisation"),
                                      GUI_ITEMS_END};

static Fl_Menu_Item grid_items[] = {GUI_ITEM("0.4"),  GUI_ITEM("0.5"), GUI_ITEM("0.6"),
                                    GUI_ITEM("0.75"), GUI_ITEM("1.0"), GUI_ITEMS_END};

static Fl_Menu_Item solution_items[] = {
    GUI_ITEM("100"),  GUI_ITEM("200"),   GUI_ITEM("500"),   GUI_ITEM("1000"),  GUI_ITEM("2000"),
    GUI_ITEM("5000"), GUI_ITEM("10000"), GUI_ITEM("20000"), GUI_ITEM("50000"), GUI_ITEMS_END};

static Fl_Menu_Item receptor_range_items[] = {GUI_ITEM("0"),  GUI_ITEM("15"),  GUI_ITEM("30"),
                                              GUI_ITEM("45"), GUI_ITEM("60"),  GUI_ITEM("75"),
                                              GUI_ITEM("90"), GUI_ITEM("180"), GUI_ITEMS_END};
static Fl_Menu_Item ligand_range_items[] = {GUI_ITEM("0"),  GUI_ITEM("15"),  GUI_ITEM("30"),
                                            GUI_ITEM("45"), GUI_ITEM("60"),  GUI_ITEM("75"),
                                            GUI_ITEM("90"), GUI_ITEM("180"), GUI_ITEMS_END};

static Fl_Menu_Item receptor_sample_items[] = {GUI_ITEM("362"), GUI_ITEM("492"), GUI_ITEM("642"),
                                               GUI_ITEM("720"), GUI_ITEM("980"), GUI_ITEMS_END};
static Fl_Menu_Item ligand_sample_items[] = {GUI_ITEM("362"), GUI_ITEM("492"), GUI_ITEM("642"),
                                             GUI_ITEM("720"), GUI_ITEM("980"), GUI_ITEMS_END};

static Fl_Menu_Item twist_items[] = {GUI_ITEM("0"),   GUI_ITEM("15"), GUI_ITEM("30"),
                                     GUI_ITEM("60"),  GUI_ITEM("90"), GUI_ITEM("180"),
                                     GUI_ITEM("360"), GUI_ITEMS_END};

static Fl_Menu_Item twist_sample_items[] = {GUI_ITEM("64"), GUI_ITEM("128"), GUI_ITEM("256"),
                                            GUI_ITEMS_END};

static Fl_Menu_Item distance_items[] = {
    GUI_ITEM("1"),  GUI_ITEM("5"),  GUI_ITEM("10"), GUI_ITEM("15"), GUI_ITEM("20"),
    GUI_ITEM("25"), GUI_ITEM("30"), GUI_ITEM("35"), GUI_ITEM("40"), GUI_ITEM("45"),
    GUI_ITEM("50"), GUI_ITEM("55"), GUI_ITEM("60"), GUI_ITEMS_END};

static Fl_Menu_Item step_items[] = {GUI_ITEM("0.25"), GUI_ITEM("0.5"), GUI_ITEM("0.75"),
                                    GUI_ITEM("1.0"),  GUI_ITEM("1.5"), GUI_ITEM("2.0"),
                                    GUI_ITEMS_END};

static Fl_Menu_Item substep_items[] = {GUI_ITEM("0"), GUI_ITEM("1"), GUI_ITEM("2"), GUI_ITEM("3"),
                                       GUI_ITEM("4"), GUI_ITEM("5"), GUI_ITEMS_END};

// ---- The settings in force ----------------------------------------------------------------------

// Each choice and the setting of the docking record it shows: an item's index, or the number an
// item's label reads.
struct shown_setting {
  gui_choice *choice;
  bool index;
  double (*setting)(void);
};
static shown_setting shown[15];
static int n_shown = 0;

static void follow(gui_choice *choice, bool index, double (*setting)(void))
{
  if (n_shown < (int)(sizeof shown / sizeof shown[0])) shown[n_shown++] = {choice, index, setting};
}

// The ranges are kept in radians and offered in whole degrees.
static double degrees(double radians) { return std::round(rad2deg(radians)); }

static void show_settings(void)
{
  for (int i = 0; i < n_shown; i++) {
    if (shown[i].index)
      shown[i].choice->show_index((int)shown[i].setting());
    else
      shown[i].choice->show_number(shown[i].setting());
  }
  gui_search_orders_show(&orders, ds.scan_order, ds.search_order);
}

// ---- Callbacks ----------------------------------------------------------------------------------

static void solution_cb(Fl_Widget *, void *)
{
  current_solution = (int)solution_slider->value();
  qov_update_state(VIEW_DOCKING_SOLUTION, current_solution);
}

static void activate_cb(Fl_Widget *, void *)
{
  gui_echo_line(ACTIVATE_DOCKING, nullptr);
  qov_update_state(ACTIVATE_DOCKING);
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

// ---- The panel ----------------------------------------------------------------------------------

// The x places of the two choices of a pair row.
static const int pair_x[2] = {106, 222};

// A choice at the left column, first item shown, sending `code` with the chosen item's index and
// showing the setting's index.
static void index_choice(const char *label, Fl_Menu_Item *items, int code, double (*setting)(void))
{
  follow(new gui_choice(106, gui_panel::ypos(), label, 0, items, gui_item_cb, code), true, setting);
}

// A pair row; each choice shows the number of its setting (the right one an index when it sends
// its item's index).
static void pair(const gui_choice_spec &left, double (*left_setting)(void), const gui_choice_spec &right,
                 double (*right_setting)(void))
{
  gui_choice *made[2];
  gui_choice_pair(pair_x, left, right, made);
  follow(made[0], left.cb == gui_item_cb, left_setting);
  follow(made[1], right.cb == gui_item_cb, right_setting);
}


static void build_panel(void)
{
  const int width = 288, height = 446;
  orders.top = tm_top();
  panel = new gui_panel("Docking Control", width, height);
  Fl_Group *controls = new Fl_Group(0, 0, width, height);

  gui_panel::big();
  index_choice("Search Mode", search_items, DOCKING_SEARCH_MODE, [] { return (double)ds.mode; });
  index_choice("Correlation Type", correlation_items, DOCKING_CORRELATION,
               [] { return (double)ds.correlation; });
  index_choice("Radial Filter", filter_items, DOCKING_RADIAL_FILTER, [] { return (double)ds.radial_filter; });
  index_choice("Post Processing", refine_items, DOCKING_REFINE, [] { return (double)ds.refine; });

  gui_panel::tiny();
  pair({"Grid Dimension", 2, grid_items, gui_label_double_cb, DOCKING_GRID_SIZE}, [] { return ds.grid_size; },
       {"Solutions", 2, solution_items, gui_label_int_cb, MAX_DOCKING_SOLUTIONS},
       [] { return (double)ds.max_solutions; });
  pair({"Receptor Range", 7, receptor_range_items, gui_label_int_cb, RECEPTOR_RANGE_ANGLE},
       [] { return degrees(ds.receptor_range); },
       {"Samples", 2, receptor_sample_items, gui_label_int_cb, DOCKING_RECEPTOR_SAMPLES},
       [] { return (double)ds.receptor_samples; });
  pair({"Ligand Range", 7, ligand_range_items, gui_label_int_cb, LIGAND_RANGE_ANGLE},
       [] { return degrees(ds.ligand_range); },
       {"Samples", 2, ligand_sample_items, gui_label_int_cb, DOCKING_LIGAND_SAMPLES},
       [] { return (double)ds.ligand_samples; });
  pair({"Twist Range", 6, twist_items, gui_label_int_cb, TWIST_RANGE_ANGLE}, [] { return degrees(ds.twist_range); },
       {"Samples", 1, twist_sample_items, gui_label_int_cb, DOCKING_ALPHA_SAMPLES},
       [] { return (double)ds.twist_samples; });
  follow(new gui_choice(pair_x[0], gui_panel::ypos(), "Distance Range", 8, distance_items, gui_label_int_cb,
                        DOCKING_R12_RANGE),
         false, [] { return (double)ds.r12_range; });
  pair({"Scan Step", 3, step_items, gui_label_double_cb, DOCKING_R12_STEP}, [] { return ds.r12_step; },
       {"SubSteps", 2, substep_items, gui_item_cb, DOCKING_R12_SUBSTEPS}, [] { return (double)ds.r12_substeps; });

  gui_panel::big();
  gui_search_orders_build(&orders, 106, " Steric Scan ", 12, 20, 25, 12);

  gui_panel::large();
  const gui_kept_values *kept = gui_kept();
  current_solution = kept->docking_solution;
  solution_slider = new gui_slider(55, gui_panel::ypos(), "Soln", current_solution, 0,
                                   kept->docking_top, 0, solution_cb);

  gui_panel::normal();
  const int bottom = gui_panel::ypos();
  new gui_action(gui_panel::dx(), bottom, "Activate", activate_cb);
  controls->end();
  gui_register_block(controls);

  gui_action *dismiss = new gui_action(0, bottom, "Dismiss", dismiss_cb);
  dismiss->position(width - dismiss->w() - gui_panel::dx(), bottom);
  panel->end();
}

void gui_create_docking(void)
{
  if (!panel) build_panel();
  show_settings();
  panel->show();
}

// The kept solution count always bounds the slider; the kept shown solution moves it when it
// differs from the one the slider shows, so a new bound alone leaves the slider where it was.
void gui_follow_docking(void)
{
  if (!panel) return;
  const gui_kept_values *kept = gui_kept();
  if (solution_slider->maximum() != kept->docking_top) {
    solution_slider->bounds(0, kept->docking_top);
    solution_slider->redraw();
  }
  if (kept->docking_solution != current_solution) {
    current_solution = kept->docking_solution;
    solution_slider->value(current_solution);
    solution_slider->redraw();
  }
  if (panel->visible()) show_settings();
}
