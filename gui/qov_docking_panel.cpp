// The "Docking Control" panel: every docking parameter as a choice, the scan and final expansion
// orders as sliders, the "Soln" slider that steps through the solutions of the last run, and the
// button that starts a docking job. Each control sends its state code at once; the panel never
// writes the docking record itself. The file keeps the panel's widgets and the scan settings; the
// shown solution and the slider's bound are kept by the interface (gui_kept) and followed here.
#include <FL/Fl_Group.H>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "expansion/qov_tm.h"
#include "gui/qov_gui.h"
#include "gui/qov_panels.h"
#include "gui/qov_widgets.h"

static gui_panel *panel = nullptr;
static int scan_set = 1;
static int scan_value = 16;
static int top_cache = 25;
static int current_solution = 0;

static gui_slider *scan_slider = nullptr;
static gui_slider *final_slider = nullptr;
static gui_slider *solution_slider = nullptr;

// ---- Items and the values they send -------------------------------------------------------------

#define ITEM(label) {label, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
#define END {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

static Fl_Menu_Item search_items[] = {ITEM("Full Rotation"), ITEM("Translate Ligand"),
                                      ITEM("Orbit Ligand"), END};
static Fl_Menu_Item correlation_items[] = {ITEM("Shape Only"), ITEM("Shape+Electrostatics"), END};
static Fl_Menu_Item filter_items[] = {ITEM("None"), ITEM("Re-entrant"), ITEM("Starlike"), END};
static Fl_Menu_Item refine_items[] = {ITEM("None"), ITEM("Bumps + Volumes"), ITEM("MM Energies"),
                                      ITEM("MM Minimisation"), END};

static Fl_Menu_Item grid_items[] = {ITEM("0.4"),  ITEM("0.5"), ITEM("0.6"),
                                    ITEM("0.75"), ITEM("1.0"), END};
static const double grid_values[] = {0.4, 0.5, 0.6, 0.75, 1.0};

static Fl_Menu_Item solution_items[] = {ITEM("100"),   ITEM("200"),  ITEM("500"),   ITEM("1000"),
                                        ITEM("2000"),  ITEM("5000"), ITEM("10000"), ITEM("20000"),
                                        ITEM("50000"), END};
static const int solution_values[] = {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};

static Fl_Menu_Item receptor_range_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),
                                              ITEM("45"), ITEM("60"),  ITEM("75"),
                                              ITEM("90"), ITEM("180"), END};
static Fl_Menu_Item ligand_range_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),
                                            ITEM("45"), ITEM("60"),  ITEM("75"),
                                            ITEM("90"), ITEM("180"), END};
static const int range_values[] = {0, 15, 30, 45, 60, 75, 90, 180};

static Fl_Menu_Item receptor_sample_items[] = {ITEM("362"), ITEM("492"), ITEM("642"),
                                               ITEM("720"), ITEM("980"), END};
static Fl_Menu_Item ligand_sample_items[] = {ITEM("362"), ITEM("492"), ITEM("642"),
                                             ITEM("720"), ITEM("980"), END};
static const int sample_values[] = {362, 492, 642, 720, 980};

static Fl_Menu_Item twist_items[] = {ITEM("0"),  ITEM("15"),  ITEM("30"),  ITEM("60"),
                                     ITEM("90"), ITEM("180"), ITEM("360"), END};
static const int twist_values[] = {0, 15, 30, 60, 90, 180, 360};

static Fl_Menu_Item twist_sample_items[] = {ITEM("64"), ITEM("128"), ITEM("256"), END};
static const int twist_sample_values[] = {64, 128, 256};

static Fl_Menu_Item distance_items[] = {ITEM("1"),  ITEM("5"),  ITEM("10"), ITEM("15"), ITEM("20"),
                                        ITEM("25"), ITEM("30"), ITEM("35"), ITEM("40"), ITEM("45"),
                                        ITEM("50"), ITEM("55"), ITEM("60"), END};
static const int distance_values[] = {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};

static Fl_Menu_Item step_items[] = {ITEM("0.25"), ITEM("0.5"), ITEM("0.75"), ITEM("1.0"),
                                    ITEM("1.5"),  ITEM("2.0"), END};
static const double step_values[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};

static Fl_Menu_Item substep_items[] = {ITEM("0"), ITEM("1"), ITEM("2"), ITEM("3"),
                                       ITEM("4"), ITEM("5"), END};

// The chosen item of a choice, or -1.
static int item_of(Fl_Widget *w) { return ((Fl_Choice *)w)->value(); }

// ---- Callbacks ----------------------------------------------------------------------------------

static void index_cb(Fl_Widget *w, void *code)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state((int)(long)code, i);
}

static void grid_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_GRID_SIZE, grid_values[i]);
}

static void solutions_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(MAX_DOCKING_SOLUTIONS, solution_values[i]);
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
  if (i >= 0) qov_update_state(DOCKING_RECEPTOR_SAMPLES, sample_values[i]);
}

static void ligand_samples_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_LIGAND_SAMPLES, sample_values[i]);
}

static void twist_range_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(TWIST_RANGE_ANGLE, twist_values[i]);
}

static void twist_samples_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_ALPHA_SAMPLES, twist_sample_values[i]);
}

static void distance_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_R12_RANGE, distance_values[i]);
}

static void step_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_R12_STEP, step_values[i]);
}

static void substeps_cb(Fl_Widget *w, void *)
{
  const int i = item_of(w);
  if (i >= 0) qov_update_state(DOCKING_R12_SUBSTEPS, i);
}

// The scan runs at a low order before the final search; order 0 means no scan.
static void scan_toggle_cb(Fl_Widget *w, void *)
{
  scan_set = ((Fl_Button *)w)->value() ? 1 : 0;
  qov_update_state(DOCKING_MAIN_SCAN, scan_set ? scan_value : 0);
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
  qov_update_state(DOCKING_MAIN_SCAN, scan_set ? s : 0);
}

static void final_slider_cb(Fl_Widget *, void *)
{
  int f = (int)final_slider->value();
  const int s = (int)scan_slider->value();
  if (f < s) {
    f = s < top_cache ? s : top_cache;
    final_slider->value(f);
  }
  qov_update_state(DOCKING_MAIN_SEARCH, f);
}

static void solution_cb(Fl_Widget *, void *)
{
  current_solution = (int)solution_slider->value();
  qov_update_state(VIEW_DOCKING_SOLUTION, current_solution);
}

static void activate_cb(Fl_Widget *, void *) { qov_update_state(ACTIVATE_DOCKING); }

static void dismiss_cb(Fl_Widget *, void *) { panel->dismiss(); }

// ---- The panel ----------------------------------------------------------------------------------

// A choice at the left column, first item shown, sending `code` with the chosen item's index.
static void index_choice(const char *label, Fl_Menu_Item *items, int code)
{
  gui_choice *c = new gui_choice(106, gui_panel::ypos(), label, 0, items, index_cb);
  c->user_data((void *)(long)code);
}

// A left and a right choice of a pair row; the row moves below them.
static void choice_pair(const char *left_label, int left_item, Fl_Menu_Item *left_items,
                        Fl_Callback *left_cb, const char *right_label, int right_item,
                        Fl_Menu_Item *right_items, Fl_Callback *right_cb)
{
  const int y = gui_panel::ypos();
  new gui_choice(106, y, left_label, left_item, left_items, left_cb);
  new gui_choice(222, y, right_label, right_item, right_items, right_cb);
}

static void build_panel(void)
{
  const int width = 288, height = 446;
  top_cache = tm_top();
  panel = new gui_panel("Docking Control", width, height);
  Fl_Group *controls = new Fl_Group(0, 0, width, height);

  gui_panel::big();
  index_choice("Search Mode", search_items, DOCKING_SEARCH_MODE);
  index_choice("Correlation Type", correlation_items, DOCKING_CORRELATION);
  index_choice("Radial Filter", filter_items, DOCKING_RADIAL_FILTER);
  index_choice("Post Processing", refine_items, DOCKING_REFINE);

  gui_panel::tiny();
  choice_pair("Grid Dimension", 2, grid_items, grid_cb, "Solutions", 2, solution_items,
              solutions_cb);
  choice_pair("Receptor Range", 7, receptor_range_items, receptor_range_cb, "Samples", 2,
              receptor_sample_items, receptor_samples_cb);
  choice_pair("Ligand Range", 7, ligand_range_items, ligand_range_cb, "Samples", 2,
              ligand_sample_items, ligand_samples_cb);
  choice_pair("Twist Range", 6, twist_items, twist_range_cb, "Samples", 1, twist_sample_items,
              twist_samples_cb);
  new gui_choice(106, gui_panel::ypos(), "Distance Range", 8, distance_items, distance_cb);
  choice_pair("Scan Step", 3, step_items, step_cb, "SubSteps", 2, substep_items, substeps_cb);

  gui_panel::big();
  const int scan_row = gui_panel::ypos();
  new gui_toggle(gui_panel::dx(), scan_row + (gui_slider::h() - gui_toggle::h()) / 2,
                 " Steric Scan ", scan_set, scan_toggle_cb);
  scan_slider = new gui_slider(106, scan_row, nullptr, scan_value, 12, 20, 0, scan_slider_cb);
  final_slider =
      new gui_slider(106, gui_panel::ypos(), "Final Search", 25, 12, top_cache, 0, final_slider_cb);
  final_slider->value(25 < top_cache ? 25 : top_cache);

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
  panel->show();
}

// The kept solution count always bounds the slider; the kept shown solution moves it when it
// differs from the one the slider shows, so a new bound alone leaves the slider where it was.
void gui_follow_docking(void)
{
  if (!panel) return;
  const gui_kept_values *kept = gui_kept();
  solution_slider->bounds(0, kept->docking_top);
  if (kept->docking_solution != current_solution) {
    current_solution = kept->docking_solution;
    solution_slider->value(current_solution);
  }
  solution_slider->redraw();
}
