// The "Matching Control" and "Clustering" panels. The matching panel sets every matching parameter
// through its choices and order sliders, starts a matching job and steps through its solutions; the
// clustering panel sets how the solutions of the last job are sorted, shown and clustered (the core
// re-clusters at once). Every control sends its state code when changed. The file keeps both
// panels' widgets, the matching scan settings and the matching slider's bound; the shown matching
// solution is kept by the interface (gui_kept) and followed here.
#include <FL/Fl_Group.H>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "expansion/qov_tm.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

static const int max_solution = 128;

// Matching panel.
static gui_panel *panel = nullptr;
static int scan_set = 1;
static int scan_value = 6;
static int top_cache = 12;
static int current_solution = 0;
static int top_solution = max_solution;

static gui_slider *scan_slider = nullptr;
static gui_slider *final_slider = nullptr;
static gui_slider *solution_slider = nullptr;

// Clustering panel.
static gui_panel *cluster_panel = nullptr;
static int mode_value = 0;
static int show_value = 0;
static int window_value = 2;
static double rms_value = 2.0;
static double bumps_value = 0.0;

// ---- Matching items and the values they send ----------------------------------------------------

#define ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

static Fl_Menu_Item type_items[] = {ITEM("Shape Density"),  ITEM("Shape + Skin"),
                                    ITEM("Charge Density"), ITEM("Potential"),
                                    ITEM("Test"),           END};

static Fl_Menu_Item grid_items[] = {ITEM("0.4"),  ITEM("0.5"), ITEM("0.6"),
                                    ITEM("0.75"), ITEM("1.0"), END};
static const double grid_values[] = {0.4, 0.5, 0.6, 0.75, 1.0};

static Fl_Menu_Item solution_items[] = {ITEM("1"),   ITEM("2"),  ITEM("5"),   ITEM("10"),
                                        ITEM("20"),  ITEM("50"), ITEM("100"), ITEM("200"),
                                        ITEM("500"), END};
static const int solution_values[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};

static Fl_Menu_Item receptor_range_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),
                                              ITEM("45"), ITEM("60"),  ITEM("75"),
                                              ITEM("90"), ITEM("180"), END};
static Fl_Menu_Item ligand_range_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),
                                            ITEM("45"), ITEM("60"),  ITEM("75"),
                                            ITEM("90"), ITEM("180"), END};
static const int range_values[] = {0, 15, 30, 45, 60, 75, 90, 180};

static Fl_Menu_Item receptor_sample_items[] = {ITEM("42"),  ITEM("92"),  ITEM("162"), ITEM("252"),
                                               ITEM("362"), ITEM("492"), END};
static Fl_Menu_Item ligand_sample_items[] = {ITEM("42"),  ITEM("92"),  ITEM("162"), ITEM("252"),
                                             ITEM("362"), ITEM("492"), END};
static const int sample_values[] = {42, 92, 162, 252, 362, 492};

static Fl_Menu_Item twist_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),  ITEM("60"),
                                     ITEM("90"), ITEM("180"), ITEM("360"), END};
static const int twist_values[] = {0, 15, 30, 60, 90, 180, 360};

static Fl_Menu_Item twist_sample_items[] = {ITEM("64"), ITEM("128"), ITEM("256"), END};
static const int twist_sample_values[] = {64, 128, 256};

static Fl_Menu_Item distance_items[] = {ITEM("1"),  ITEM("2"),  ITEM("5"),  ITEM("10"), ITEM("20"),
                                        ITEM("30"), ITEM("40"), ITEM("50"), ITEM("60"), END};
static const int distance_values[] = {1, 2, 5, 10, 20, 30, 40, 50, 60};

static Fl_Menu_Item step_items[] = {ITEM("0.1"),  ITEM("0.2"), ITEM("0.25"), ITEM("0.5"),
                                    ITEM("0.75"), ITEM("1.0"), END};
static const double step_values[] = {0.1, 0.2, 0.25, 0.5, 0.75, 1.0};

// ---- Clustering items ---------------------------------------------------------------------------

static Fl_Menu_Item sort_items[] = {ITEM("Cluster"), ITEM("Energy"), END};
static Fl_Menu_Item show_items[] = {ITEM("Best"), ITEM("All"), END};
static Fl_Menu_Item window_items[] = {ITEM("1"), ITEM("100"), ITEM("200"), ITEM("500"), END};
static const int window_values[] = {1, 100, 200, 500};

// The chosen item of a choice, or -1.
static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }

// ---- Matching callbacks -------------------------------------------------------------------------

static void type_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_SEARCH_MODE, i);
}

static void grid_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_GRID_SIZE, grid_values[i]);
}

static void solutions_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MAX_MATCHING_SOLUTIONS, solution_values[i]);
}

static void receptor_range_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(RECEPTOR_RANGE_ANGLE, range_values[i]);
}

static void ligand_range_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(LIGAND_RANGE_ANGLE, range_values[i]);
}

static void receptor_samples_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_RECEPTOR_SAMPLES, sample_values[i]);
}

static void ligand_samples_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_LIGAND_SAMPLES, sample_values[i]);
}

static void twist_range_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(TWIST_RANGE_ANGLE, twist_values[i]);
}

static void twist_samples_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCH_ALPHA_SAMPLES, twist_sample_values[i]);
}

static void distance_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_R12_RANGE, distance_values[i]);
}

static void step_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MATCHING_R12_STEP, step_values[i]);
}

// The scan runs at a low order before the final search; order 0 means no scan.
static void scan_toggle_cb(Fl_Widget *w, void *)
{
  scan_set = ((Fl_Button *)w)->value() ? 1 : 0;
  qov_update_state(MATCHING_MAIN_SCAN, scan_set ? scan_value : 0);
}

// The scan order never goes above the final order.
static void scan_slider_cb(Fl_Widget *, void *)
{
  int s = (int)scan_slider->value();
  const int f = (int)final_slider->value();
  if (s > f) {
    s = f;
    scan_slider->value(s);
  }
  scan_value = s;
  qov_update_state(MATCHING_MAIN_SCAN, scan_set ? s : 0);
}

static void final_slider_cb(Fl_Widget *, void *)
{
  int f = (int)final_slider->value();
  const int s = (int)scan_slider->value();
  if (f < s) {
    f = s < top_cache ? s : top_cache;
    final_slider->value(f);
  }
  qov_update_state(MATCHING_MAIN_SEARCH, f);
}

static void solution_cb(Fl_Widget *, void *)
{
  current_solution = (int)solution_slider->value();
  qov_update_state(VIEW_MATCHING_SOLUTION, current_solution);
}

static void activate_cb(Fl_Widget *, void *) { qov_update_state(ACTIVATE_MATCHING); }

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

static void window_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_CLUSTER_WINDOW, window_values[i]);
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

// A left and a right choice of a pair row; the row moves below them.
static void choice_pair(const char *left_label, int left_item, Fl_Menu_Item *left_items,
                        Fl_Callback *left_cb, const char *right_label, int right_item,
                        Fl_Menu_Item *right_items, Fl_Callback *right_cb)
{
  const int y = gui_panel::ypos();
  new gui_choice(100, y, left_label, left_item, left_items, left_cb);
  new gui_choice(216, y, right_label, right_item, right_items, right_cb);
}

static void build_matching(void)
{
  const int width = 284, height = 328;
  top_cache = tm_top();
  panel = new gui_panel("Matching Control", width, height);
  Fl_Group *controls = new Fl_Group(0, 0, width, height);

  gui_panel::normal();
  new gui_choice(100, gui_panel::ypos(), "Match Type", 0, type_items, type_cb);

  gui_panel::tiny();
  choice_pair("Grid Dimension", 2, grid_items, grid_cb, "Solutions", 5, solution_items,
              solutions_cb);
  choice_pair("Receptor Range", 7, receptor_range_items, receptor_range_cb, "Samples", 1,
              receptor_sample_items, receptor_samples_cb);
  choice_pair("Ligand Range", 7, ligand_range_items, ligand_range_cb, "Samples", 2,
              ligand_sample_items, ligand_samples_cb);
  choice_pair("Twist Range", 6, twist_items, twist_range_cb, "Samples", 1, twist_sample_items,
              twist_samples_cb);
  choice_pair("Distance Range", 3, distance_items, distance_cb, "Step Size", 2, step_items,
              step_cb);

  gui_panel::big();
  const int scan_row = gui_panel::ypos();
  new gui_toggle(gui_panel::dx(), scan_row + (gui_slider::h() - gui_toggle::h()) / 2,
                 "  Steric Scan", scan_set, scan_toggle_cb);
  scan_slider = new gui_slider(100, scan_row, nullptr, scan_value, 5, 12, 0, scan_slider_cb);
  final_slider =
      new gui_slider(100, gui_panel::ypos(), "Final Search", 12, 5, top_cache, 0, final_slider_cb);
  final_slider->value(12 < top_cache ? 12 : top_cache);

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
  new gui_choice("Sort Solutions By", mode_value, sort_items, sort_cb);
  new gui_choice("Display Clusters", show_value, show_items, show_cb);
  new gui_choice("Cluster Window", window_value, window_items, window_cb);
  new gui_slider("RMS Threshold", rms_value, 0.1, 5.0, 2, rms_cb);
  new gui_slider("Bumps Threshold", bumps_value, 0, 10, 0, bumps_cb);
  new gui_action("Dismiss", cluster_dismiss_cb);
  cluster_panel->end();
}

void gui_create_matching(void)
{
  if (!panel) build_matching();
  panel->show();
}

void gui_create_cluster(void)
{
  if (!cluster_panel) build_cluster();
  cluster_panel->show();
}

// The kept shown solution, within this file's bound, moves the slider when it differs from the one
// the slider shows.
void gui_follow_matching(void)
{
  if (!panel) return;
  const int kept = gui_kept()->matching_solution;
  const int shown = kept < top_solution ? kept : top_solution;
  if (shown == current_solution) return;
  current_solution = shown;
  solution_slider->value(current_solution);
  solution_slider->redraw();
}

void post_matching_max(int count)
{
  if (count < 0) count = 0;
  top_solution = count < max_solution ? count : max_solution;
  if (!panel) return;
  solution_slider->bounds(0, top_solution);
  solution_slider->redraw();
}
