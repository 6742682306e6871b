// The "Matching Control" and "Clustering" panels. The matching panel sets every matching parameter
// through its choices and order sliders, starts a matching job and steps through its solutions; the
// clustering panel sets how the solutions of the last job are sorted, shown and clustered (the core
// re-clusters at once). Every control sends its state code when changed, and both panels show the
// settings in force when they open and whenever a macro, a key or another panel changed them. The
// file keeps both panels' widgets, the matching scan settings and the matching slider's bound; the
// shown matching solution is kept by the interface (gui_kept) and followed here.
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

static const int max_solution = 128;

// Matching panel.
static gui_panel *panel = nullptr;
static int current_solution = 0;
static int top_solution = max_solution;

static gui_search_orders orders = {MATCHING_MAIN_SCAN, MATCHING_MAIN_SEARCH, 1, 6, 12, nullptr, nullptr,
                                   nullptr};
static gui_slider *solution_slider = nullptr;

// Clustering panel.
static gui_panel *cluster_panel = nullptr;
static int mode_value = 0;
static int show_value = 0;
static int window_value = 2;
static double rms_value = 2.0;
static double bumps_value = 0.0;
static gui_choice *sort_choice = nullptr, *show_choice = nullptr, *window_choice = nullptr;
static gui_slider *rms_slider = nullptr, *bumps_slider = nullptr;

// Each matching choice and the setting it shows: the matching record's, except the three ranges,
// which matching shares with docking.
struct shown_setting {
  gui_choice *choice;
  bool index;
  double (*setting)(void);
};
static shown_setting shown[11];
static int n_shown = 0;

static void follow(gui_choice *choice, bool index, double (*setting)(void))
{
  if (n_shown < (int)(sizeof shown / sizeof shown[0])) shown[n_shown++] = {choice, index, setting};
}

// The ranges are kept in radians and offered in whole degrees.
static double degrees(double radians) { return std::round(rad2deg(radians)); }

// ---- Matching items: each sends its index or the number the label shows -------------------------

static Fl_Menu_Item type_items[] = {GUI_ITEM("Shape Density"),  GUI_ITEM("Shape + Skin"),
                                    GUI_ITEM("Charge Density"), GUI_ITEM("Potential"),
                                    GUI_ITEM("Test"),           GUI_ITEMS_END};

static Fl_Menu_Item grid_items[] = {GUI_ITEM("0.4"),  GUI_ITEM("0.5"), GUI_ITEM("0.6"),
                                    GUI_ITEM("0.75"), GUI_ITEM("1.0"), GUI_ITEMS_END};

static Fl_Menu_Item solution_items[] = {
    GUI_ITEM("1"),  GUI_ITEM("2"),   GUI_ITEM("5"),   GUI_ITEM("10"),  GUI_ITEM("20"),
    GUI_ITEM("50"), GUI_ITEM("100"), GUI_ITEM("200"), GUI_ITEM("500"), GUI_ITEMS_END};

static Fl_Menu_Item receptor_range_items[] = {GUI_ITEM("0"),  GUI_ITEM("15"),  GUI_ITEM("30"),
                                              GUI_ITEM("45"), GUI_ITEM("60"),  GUI_ITEM("75"),
                                              GUI_ITEM("90"), GUI_ITEM("180"), GUI_ITEMS_END};
static Fl_Menu_Item ligand_range_items[] = {GUI_ITEM("0"),  GUI_ITEM("15"),  GUI_ITEM("30"),
                                            GUI_ITEM("45"), GUI_ITEM("60"),  GUI_ITEM("75"),
                                            GUI_ITEM("90"), GUI_ITEM("180"), GUI_ITEMS_END};

static Fl_Menu_Item receptor_sample_items[] = {GUI_ITEM("42"),  GUI_ITEM("92"),  GUI_ITEM("162"),
                                               GUI_ITEM("252"), GUI_ITEM("362"), GUI_ITEM("492"),
                                               GUI_ITEMS_END};
static Fl_Menu_Item ligand_sample_items[] = {GUI_ITEM("42"),  GUI_ITEM("92"),  GUI_ITEM("162"),
                                             GUI_ITEM("252"), GUI_ITEM("362"), GUI_ITEM("492"),
                                             GUI_ITEMS_END};

static Fl_Menu_Item twist_items[] = {GUI_ITEM("0"),   GUI_ITEM("15"), GUI_ITEM("30"),
                                     GUI_ITEM("60"),  GUI_ITEM("90"), GUI_ITEM("180"),
                                     GUI_ITEM("360"), GUI_ITEMS_END};

static Fl_Menu_Item twist_sample_items[] = {GUI_ITEM("64"), GUI_ITEM("128"), GUI_ITEM("256"),
                                            GUI_ITEMS_END};

static Fl_Menu_Item distance_items[] = {
    GUI_ITEM("1"),  GUI_ITEM("2"),  GUI_ITEM("5"),  GUI_ITEM("10"), GUI_ITEM("20"),
    GUI_ITEM("30"), GUI_ITEM("40"), GUI_ITEM("50"), GUI_ITEM("60"), GUI_ITEMS_END};

static Fl_Menu_Item step_items[] = {GUI_ITEM("0.1"), GUI_ITEM("0.2"),  GUI_ITEM("0.25"),
                                    GUI_ITEM("0.5"), GUI_ITEM("0.75"), GUI_ITEM("1.0"),
                                    GUI_ITEMS_END};

// ---- Clustering items ---------------------------------------------------------------------------

static Fl_Menu_Item sort_items[] = {GUI_ITEM("Cluster"), GUI_ITEM("Energy"), GUI_ITEMS_END};
static Fl_Menu_Item show_items[] = {GUI_ITEM("Best"), GUI_ITEM("All"), GUI_ITEMS_END};
static Fl_Menu_Item window_items[] = {GUI_ITEM("1"), GUI_ITEM("100"), GUI_ITEM("200"),
                                      GUI_ITEM("500"), GUI_ITEMS_END};

// The chosen item of a choice, or -1.
static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }

// ---- Matching callbacks -------------------------------------------------------------------------

static void solution_cb(Fl_Widget *, void *)
{
  current_solution = (int)solution_slider->value();
  qov_update_state(VIEW_MATCHING_SOLUTION, current_solution);
}

static void activate_cb(Fl_Widget *, void *)
{
  gui_echo_line(ACTIVATE_MATCHING, nullptr);
  qov_update_state(ACTIVATE_MATCHING);
}

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

// ---- Clustering callbacks -----------------------------------------------------------------------

static void sort_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i < 0) return;
  mode_value = i;
  qov_update_state(DOCKING_SORT_MODE, i == 0 ? 1 : 0);
}

static void show_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i < 0) return;
  show_value = i;
  qov_update_state(DOCKING_CLUSTER_MODE, i == 0 ? 1 : 0);
}

static void rms_cb(Fl_Widget *w, void *)
{
  rms_value = ((Fl_Valuator *)w)->value();
  qov_update_state(DOCKING_CLUSTER_THRESHOLD, rms_value);
}

static void bumps_cb(Fl_Widget *w, void *)
{
  bumps_value = (int)((Fl_Valuator *)w)->value();
  qov_update_state(DOCKING_CLUSTER_BUMPS, (int)bumps_value);
}

static void cluster_dismiss_cb(Fl_Widget *, void *) { cluster_panel->dismiss(); }

// ---- The panels ---------------------------------------------------------------------------------

// The x places of the two choices of a pair row.
static const int pair_x[2] = {100, 216};

// A pair row whose choices show the numbers of their settings.
static void pair(const gui_choice_spec &left, double (*left_setting)(void), const gui_choice_spec &right,
                 double (*right_setting)(void))
{
  gui_choice *made[2];
  gui_choice_pair(pair_x, left, right, made);
  follow(made[0], false, left_setting);
  follow(made[1], false, right_setting);
}

static void build_matching(void)
{
  const int width = 284, height = 328;
  orders.top = tm_top();
  panel = new gui_panel("Matching Control", width, height);
  Fl_Group *controls = new Fl_Group(0, 0, width, height);

  gui_panel::normal();
  follow(new gui_choice(100, gui_panel::ypos(), "Match Type", 0, type_items, gui_item_cb, MATCHING_SEARCH_MODE),
         true, [] { return (double)ss.mode; });

  gui_panel::tiny();
  pair({"Grid Dimension", 2, grid_items, gui_label_double_cb, MATCHING_GRID_SIZE}, [] { return ss.grid_size; },
       {"Solutions", 5, solution_items, gui_label_int_cb, MAX_MATCHING_SOLUTIONS},
       [] { return (double)ss.max_solutions; });
  pair({"Receptor Range", 7, receptor_range_items, gui_label_int_cb, RECEPTOR_RANGE_ANGLE},
       [] { return degrees(ds.receptor_range); },
       {"Samples", 1, receptor_sample_items, gui_label_int_cb, MATCHING_RECEPTOR_SAMPLES},
       [] { return (double)ss.receptor_samples; });
  pair({"Ligand Range", 7, ligand_range_items, gui_label_int_cb, LIGAND_RANGE_ANGLE},
       [] { return degrees(ds.ligand_range); },
       {"Samples", 2, ligand_sample_items, gui_label_int_cb, MATCHING_LIGAND_SAMPLES},
       [] { return (double)ss.ligand_samples; });
  pair({"Twist Range", 6, twist_items, gui_label_int_cb, TWIST_RANGE_ANGLE}, [] { return degrees(ds.twist_range); },
       {"Samples", 1, twist_sample_items, gui_label_int_cb, MATCH_ALPHA_SAMPLES},
       [] { return (double)ss.twist_samples; });
  pair({"Distance Range", 3, distance_items, gui_label_int_cb, MATCHING_R12_RANGE},
       [] { return (double)ss.r12_range; }, {"Step Size", 2, step_items, gui_label_double_cb, MATCHING_R12_STEP},
       [] { return ss.r12_step; });

  gui_panel::big();
  gui_search_orders_build(&orders, 100, "  Steric Scan", 5, 12, 12, 5);

  gui_panel::large();
  const int kept = gui_kept()->matching_solution;
  current_solution = kept < top_solution ? kept : top_solution;
  solution_slider = new gui_slider(55, gui_panel::ypos(), "Soln", current_solution, 0, top_solution,
                                   0, solution_cb);

  gui_panel::normal();
  const int bottom = gui_panel::ypos();
  new gui_action(gui_panel::dx(), bottom, "Activate", activate_cb);
  controls->end();
  gui_register_block(controls);

  gui_action *dismiss = new gui_action(0, bottom, "Dismiss", dismiss_cb);
  dismiss->position(width - dismiss->w() - gui_panel::dx(), bottom);
  panel->end();
}

static void build_cluster(void)
{
  cluster_panel = new gui_panel("Clustering", 238, 200);
  sort_choice = new gui_choice("Sort Solutions By", mode_value, sort_items, sort_cb);
  show_choice = new gui_choice("Display Clusters", show_value, show_items, show_cb);
  window_choice = new gui_choice("Cluster Window", window_value, window_items, gui_label_int_cb,
                                 DOCKING_CLUSTER_WINDOW);
  rms_slider = new gui_slider("RMS Threshold", rms_value, 0.1, 5.0, 2, rms_cb);
  bumps_slider = new gui_slider("Bumps Threshold", bumps_value, 0, 10, 0, bumps_cb);
  new gui_action("Dismiss", cluster_dismiss_cb);
  cluster_panel->end();
}

static void show_matching_settings(void)
{
  for (int i = 0; i < n_shown; i++) {
    if (shown[i].index)
      shown[i].choice->show_index((int)shown[i].setting());
    else
      shown[i].choice->show_number(shown[i].setting());
  }
  gui_search_orders_show(&orders, ss.scan_order, ss.search_order);
}

// The first item of each of the two choices stands for a set flag ("Cluster", "Best").
static void show_cluster_settings(void)
{
  mode_value = cs.sort_mode ? 0 : 1;
  show_value = cs.cluster_mode ? 0 : 1;
  rms_value = cs.rms_threshold;
  bumps_value = cs.bumps_limit;
  sort_choice->show_index(mode_value);
  show_choice->show_index(show_value);
  window_choice->show_number(cs.window);
  rms_slider->show_setting(rms_value);
  bumps_slider->show_setting(bumps_value);
}

void gui_create_matching(void)
{
  if (!panel) build_matching();
  show_matching_settings();
  panel->show();
}

void gui_create_cluster(void)
{
  if (!cluster_panel) build_cluster();
  show_cluster_settings();
  cluster_panel->show();
}

// The kept shown solution, within this file's bound, moves the slider when it differs from the one
// the slider shows.
void gui_follow_matching(void)
{
  if (!panel) return;
  const int kept = gui_kept()->matching_solution;
  const int shown_solution = kept < top_solution ? kept : top_solution;
  if (shown_solution != current_solution) {
    current_solution = shown_solution;
    solution_slider->value(current_solution);
    solution_slider->redraw();
  }
  if (panel->visible()) show_matching_settings();
}

void gui_follow_cluster(void)
{
  if (cluster_panel && cluster_panel->visible()) show_cluster_settings();
}

void post_matching_max(int count)
{
  if (count < 0) count = 0;
  top_solution = count < max_solution ? count : max_solution;
  if (!panel) return;
  solution_slider->bounds(0, top_solution);
  solution_slider->redraw();
}
