// The "Docking Control" panel as a user meets it: opened from the Controls menu of the running
// interface, every control used once and the learned macro compared with the command lines of the
// docking commands, then replayed to give the same docking record; every job panel showing the
// settings a macro set; the scan and final-order rules;
// the solution slider's bound and position as the core posts them, before and after the panel
// exists; the panel inactive during a job; and a real docking run started from it.
#include <gtest/gtest.h>

#include <FL/Fl_Input.H>
#include <FL/Fl_Valuator.H>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/qov_jobs.h"
#include "core/qov_state.h"
#include "tests/gui/job_panel_driver.h"

namespace {

const char ubq[] = "/usr/share/freesasa/test-data/1ubq.pdb";

using job_panels::ACTION;
using job_panels::CHOICE;
using job_panels::run_step;
using job_panels::SLIDER;
using job_panels::step;
using job_panels::TOGGLE;

const step docking_steps[] = {
    {"Search Mode", 0, CHOICE, 1, "docking_search_mode 1"},
    {"Correlation Type", 0, CHOICE, 1, "docking_correlation 1"},
    {"Radial Filter", 0, CHOICE, 2, "docking_radial_filter 2"},
    {"Post Processing", 0, CHOICE, 3, "docking_refine 3"},
    {"Grid Dimension", 0, CHOICE, 3, "docking_grid_size 0.7500"},
    {"Solutions", 0, CHOICE, 0, "max_docking_solutions 100"},
    {"Receptor Range", 0, CHOICE, 1, "receptor_range_angle 15"},
    {"Samples", 0, CHOICE, 0, "docking_receptor_samples 362"},
    {"Ligand Range", 0, CHOICE, 5, "ligand_range_angle 75"},
    {"Samples", 1, CHOICE, 4, "docking_ligand_samples 980"},
    {"Twist Range", 0, CHOICE, 4, "twist_range_angle 90"},
    {"Samples", 2, CHOICE, 2, "docking_alpha_samples 256"},
    {"Distance Range", 0, CHOICE, 0, "docking_r12_range 1"},
    {"Scan Step", 0, CHOICE, 1, "docking_r12_step 0.500000"},
    {"SubSteps", 0, CHOICE, 5, "docking_r12_substeps 5"},
    {" Steric Scan ", 0, TOGGLE, 0, "docking_main_scan 0"},  // off
    {nullptr, 0, SLIDER, 14, "docking_main_scan 0"},         // the scan is off
    {" Steric Scan ", 0, TOGGLE, 0, "docking_main_scan 14"},  // on: the last slider order
    {"Final Search", 0, SLIDER, 15, "docking_main_search 15"},
    {nullptr, 0, SLIDER, 20, "docking_main_scan 15"},  // held at the final order
    {"Final Search", 0, SLIDER, 22, "docking_main_search 22"},
    {"Soln", 0, SLIDER, 3, "view_docking_solution 3"},
    {"Activate", 0, ACTION, 0, "activate_docking"},
};

}  // namespace

TEST(DockingPanel, EveryControlLearnsItsLineAndTheMacroSetsTheSameRecord)
{
  RUN_PANEL_CHILD({
    const qov_dock_params before = ds;
    pick("Controls/Docking");
    Fl_Window *panel = window_titled("Docking Control");
    CHECK(panel && panel->shown());
    if (!panel) return 1;
    CHECK(panel->w() >= 288 && panel->h() >= 446);
    learned();
    std::string expected;
    for (const step &s : docking_steps) {
      run_step(panel, s);
      expected += std::string(s.line) + "\n";
    }
    CHECK(slider_at(panel, 0)->value() == 15);  // the scan slider moved back to the final order
    CHECK(((Fl_Slider *)find(panel, "Soln"))->value() == 0);  // no docking run: set back to 0
    const std::vector<std::string> lines = learned();
    CHECK(joined(lines) == expected);
    if (joined(lines) != expected) std::printf("learned:\n%s", joined(lines).c_str());

    const qov_dock_params set = ds;
    CHECK(set.mode == 1 && set.correlation == 1 && set.radial_filter == 2 && set.refine == 3);
    CHECK(set.grid_size == 0.75 && set.max_solutions == 100 && set.receptor_samples == 362);
    CHECK(set.ligand_samples == 980 && set.twist_samples == 256 && set.r12_range == 1);
    CHECK(set.r12_step == 0.5 && set.r12_substeps == 5 && set.scan_order == 15);
    CHECK(set.search_order == 22);
    ds = before;
    replay(lines);
    CHECK(std::memcmp(&ds, &set, sizeof ds) == 0);
    learned();

    // Dismiss hides the panel and learns nothing; the menu shows the same window again.
    const int windows = gui_registries().windows;
    click(panel, find(panel, "Dismiss"));
    CHECK(!panel->visible());
    pick("Controls/Docking");
    CHECK(window_titled("Docking Control") == panel && panel->visible());
    CHECK(gui_registries().windows == windows);
    const std::vector<std::string> after = learned();
    CHECK(after.empty());
    if (!after.empty()) std::printf("learned:\n%s", joined(after).c_str());
  });
}

// Final order released at 12 below the scan order 16: it jumps to 16 and sends 16.
TEST(DockingPanel, FinalOrderBelowTheScanOrderJumpsToIt)
{
  RUN_PANEL_CHILD({
    pick("Controls/Docking");
    Fl_Window *panel = window_titled("Docking Control");
    if (!panel) return 1;
    Fl_Slider *final_order = (Fl_Slider *)find(panel, "Final Search");
    CHECK(final_order->value() == 25 && final_order->minimum() == 12);
    learned();
    slide_to(panel, final_order, 12);
    CHECK(final_order->value() == 16);
    CHECK(joined(learned()) == "docking_main_search 16\n");
    CHECK(ds.search_order == 16);
  });
}

// The solution slider takes the kept count and solution when built, then follows each post:
// a new count changes the bound only; solutions from the 128th on, and the largest int, change
// nothing; a solution above the bound shows the bound; -1 shows 0.
TEST(DockingPanel, SolutionSliderFollowsThePostsBeforeAndAfterThePanelExists)
{
  RUN_PANEL_CHILD({
    post_docking_max(10);
    post_docking_solution(4);
    pick("Controls/Docking");
    Fl_Window *panel = window_titled("Docking Control");
    if (!panel) return 1;
    Fl_Slider *soln = (Fl_Slider *)find(panel, "Soln");
    struct {
      int max;       // posted count, or -2 for none
      int solution;  // posted solution, or -2 for none
      double bound, shown;
    } cases[] = {
        {-2, -2, 10, 5},  {40, -2, 40, 5},       {500, -2, 128, 5},  {-2, 127, 128, 5},
        {-2, INT_MAX, 128, 5}, {-2, 126, 128, 127}, {10, -2, 10, 127}, {-2, 30, 10, 10},
        {-2, -1, 10, 0},  {0, -2, 0, 0},
    };
    for (const auto &c : cases) {
      if (c.max != -2) post_docking_max(c.max);
      if (c.solution != -2) post_docking_solution(c.solution);
      if (soln->maximum() != c.bound || soln->value() != c.shown) {
        std::printf("after %d %d: bound %g shown %g, wanted %g %g\n", c.max, c.solution,
                    soln->maximum(), soln->value(), c.bound, c.shown);
        failures++;
      }
    }
    CHECK(gui_get_beta(100) == 80 && gui_get_beta(642) == 642);
  });
}

// A solution number with more digits than an int holds counts as the largest int.
TEST(DockingPanel, HugeSolutionNumberCountsAsTheLargestInt)
{
  RUN_PANEL_CHILD({
    pick("Controls/Docking");
    learned();
    write_file_text(work_dir() + "/huge.mac", "view_docking_solution 99999999999\n");
    qov_update_state(RUN_MACRO_FILE, (work_dir() + "/huge.mac").c_str());
    qov_update_state(VIEW_DOCKING_SOLUTION, INT_MAX);
    const std::vector<std::string> lines = learned();
    CHECK(lines.size() == 2 && lines[1] == "view_docking_solution 2147483647");
    CHECK(output().find(">> view_docking_solution 99999999999\n") != std::string::npos);
    CHECK(((Fl_Slider *)find(window_titled("Docking Control"), "Soln"))->value() == 0);
  });
}

// During a job the panel is inactive: a click on its toggle, slider or Activate learns nothing,
// while Dismiss still hides it.
TEST(DockingPanel, BlockedDuringAJobExceptDismiss)
{
  RUN_PANEL_CHILD({
    pick("Controls/Docking");
    Fl_Window *panel = window_titled("Docking Control");
    if (!panel) return 1;
    learned();
    post_block_mode(1);
    pump();
    CHECK(!find(panel, "Activate")->active_r());
    click(panel, find(panel, " Steric Scan "));
    slide_to(panel, (Fl_Slider *)find(panel, "Final Search"), 20);
    click(panel, find(panel, "Activate"));
    CHECK(learned().empty());
    CHECK(find(panel, "Dismiss")->active_r());
    click(panel, find(panel, "Dismiss"));
    CHECK(!panel->visible());
    post_block_mode(0);
    pick("Controls/Docking");
    CHECK(find(panel, "Activate")->active_r());
    click(panel, find(panel, " Steric Scan "));
    CHECK(joined(learned()) == "docking_main_scan 0\n");
  });
}

// A real run: ubiquitin docked on itself at a low order from the panel's Activate; the solution
// slider then reaches the solution count (at most 128), and moving it shows and prints a solution.
TEST(DockingPanel, ActivateRunsAJobAndTheSolutionSliderStepsThroughIt)
{
  if (access(ubq, R_OK) != 0) GTEST_SKIP() << "no " << ubq;
  RUN_PANEL_CHILD({
    setenv("QOV_CACHE", work_dir().c_str(), 1);
    qov_update_state(OPEN_RECEPTOR, ubq);
    qov_update_state(OPEN_LIGAND, ubq);
    qov_update_state(MOLECULE_SEPARATION, 28.0);
    qov_update_state(COMMIT_EDITS);  // docked at this separation
    qov_update_state(DISC_CACHE, 0);
    pick("Controls/Docking");
    Fl_Window *panel = window_titled("Docking Control");
    if (!panel) return 1;
    choose(find(panel, "Samples", 0), 0);   // 362
    choose(find(panel, "Samples", 1), 0);   // 362
    choose(find(panel, "Samples", 2), 0);   // 64 twists
    choose(find(panel, "Distance Range"), 1);  // 5 distances
    click(panel, find(panel, " Steric Scan "));  // no scan
    slide_to(panel, (Fl_Slider *)find(panel, "Final Search"), 12);
    learned();
    output().clear();
    click(panel, find(panel, "Activate"));
    CHECK(gui_job_posted());
    gui_run_posted_job();  // as the event loop's next pass does
    pump();
    std::vector<std::string> lines = learned();
    CHECK(!lines.empty() && lines[0] == "activate_docking");
    Fl_Slider *soln = (Fl_Slider *)find(panel, "Soln");
    // One line per cluster, the best member of each shown; then, all shown, one per solution.
    CHECK(qov_cluster_view() && docking.n_clusters > 0);
    CHECK(soln->maximum() == (docking.n_clusters < 128 ? docking.n_clusters : 128));
    CHECK(soln->value() == 1);  // the first solution is shown after the run
    pick("Controls/Clustering");
    Fl_Window *clustering = window_titled("Clustering");
    if (!clustering) return 1;
    choose(find(clustering, "Display Clusters"), 1);
    CHECK(docking.n_solutions > 2);
    if (failures) std::printf("%s", output().c_str());
    CHECK(soln->maximum() == (docking.n_solutions < 128 ? docking.n_solutions : 128));
    learned();
    output().clear();
    slide_to(panel, soln, 2);
    CHECK(soln->value() == 2);
    CHECK(joined(learned()) == "view_docking_solution 2\n");
    CHECK(gs.current_solution == 1 && gs.current_soln_index >= 0);
    CHECK(output().find(qov_solution_row(gs.current_soln_index)) != std::string::npos);
    if (failures) std::printf("%s", output().c_str());
  });
}

namespace {

// What a control shows: a choice its item's text, a toggle on or off, a slider its value, an input
// its text.
std::string shown_by(Fl_Widget *w)
{
  if (!w) return "(no control)";
  if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w)) return c->text() ? c->text() : "(no item)";
  if (Fl_Valuator *v = dynamic_cast<Fl_Valuator *>(w)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v->value());
    return text;
  }
  if (Fl_Input *in = dynamic_cast<Fl_Input *>(w)) return in->value();
  if (Fl_Button *b = dynamic_cast<Fl_Button *>(w)) return b->value() ? "on" : "off";
  return "(unknown control)";
}

// Two macros that set every setting the four job panels show; the second one also values the
// panels do not offer among their items or within their sliders.
const char first_macro[] =
    "docking_search_mode 2\ndocking_correlation 1\ndocking_radial_filter 1\ndocking_refine 3\n"
    "docking_grid_size 0.4\nmax_docking_solutions 1234\nreceptor_range_angle 45\ndocking_receptor_samples 980\n"
    "ligand_range_angle 30\ndocking_ligand_samples 492\ntwist_range_angle 60\ndocking_alpha_samples 64\n"
    "docking_r12_range 30\ndocking_r12_step 0.5\ndocking_r12_substeps 4\ndocking_main_scan 14\n"
    "docking_main_search 22\n"
    "matching_search_mode 3\nmatching_grid_size 0.75\nmax_matching_solutions 20\nmatching_receptor_samples 252\n"
    "matching_ligand_samples 42\nmatch_alpha_samples 256\nmatching_r12_range 20\nmatching_r12_step 0.1\n"
    "matching_main_scan 0\nmatching_main_search 10\n"
    "docking_sort_mode 0\ndocking_cluster_mode 0\ndocking_cluster_window 500\ndocking_cluster_threshold 3.5\n"
    "docking_cluster_bumps 4\n"
    "macro_normal_display 1\nmacro_sphere_display 1\nmacro_min_coverage 40\nmacro_sphere_radius 20\n"
    "macro_docking_separation 12\nmacro_change_chains AB\n";
const char second_macro[] =
    "docking_search_mode 0\ndocking_correlation 0\ndocking_radial_filter 2\ndocking_refine 0\n"
    "docking_grid_size 0.45\nmax_docking_solutions 200\nreceptor_range_angle 100\ndocking_receptor_samples 362\n"
    "ligand_range_angle 180\ndocking_ligand_samples 720\ntwist_range_angle 360\ndocking_alpha_samples 128\n"
    "docking_r12_range 33\ndocking_r12_step 2.0\ndocking_r12_substeps 0\ndocking_main_scan 0\n"
    "docking_main_search 20\n"
    "matching_search_mode 4\nmatching_grid_size 1.0\nmax_matching_solutions 7\nmatching_receptor_samples 42\n"
    "matching_ligand_samples 492\nmatch_alpha_samples 64\nmatching_r12_range 60\nmatching_r12_step 0.25\n"
    "matching_main_scan 8\nmatching_main_search 11\n"
    "docking_sort_mode 1\ndocking_cluster_mode 1\ndocking_cluster_window 50\ndocking_cluster_threshold 7.5\n"
    "docking_cluster_bumps 9\n"
    "macro_normal_display 0\nmacro_sphere_display 0\nmacro_auto_coverage 1\nmacro_sphere_radius 8\n"
    "macro_docking_separation 35\nmacro_change_chains CD\n";

// Every control of the four panels that shows a setting (the scan slider has no label), and what it
// shows after each macro.
struct shown_control {
  const char *panel, *label;
  int nth;
  const char *after_first, *after_second;
};
const shown_control controls[] = {
    {"Docking Control", "Search Mode", 0, "Orbit Ligand", "Full Rotation"},
    {"Docking Control", "Correlation Type", 0, "Shape+Electrostatics", "Shape Only"},
    {"Docking Control", "Radial Filter", 0, "Re-entrant", "Starlike"},
    {"Docking Control", "Post Processing", 0, "MM Minimisation", "None"},
    {"Docking Control", "Grid Dimension", 0, "0.4", "0.45"},
    {"Docking Control", "Solutions", 0, "1234", "200"},
    {"Docking Control", "Receptor Range", 0, "45", "100"},
    {"Docking Control", "Samples", 0, "980", "362"},
    {"Docking Control", "Ligand Range", 0, "30", "180"},
    {"Docking Control", "Samples", 1, "492", "720"},
    {"Docking Control", "Twist Range", 0, "60", "360"},
    {"Docking Control", "Samples", 2, "64", "128"},
    {"Docking Control", "Distance Range", 0, "30", "33"},
    {"Docking Control", "Scan Step", 0, "0.5", "2.0"},
    {"Docking Control", "SubSteps", 0, "4", "0"},
    {"Docking Control", " Steric Scan ", 0, "on", "off"},
    {"Docking Control", nullptr, 0, "14", "14"},  // the scan off keeps the last order
    {"Docking Control", "Final Search", 0, "22", "20"},
    {"Matching Control", "Match Type", 0, "Potential", "Test"},
    {"Matching Control", "Grid Dimension", 0, "0.75", "1.0"},
    {"Matching Control", "Solutions", 0, "20", "7"},
    {"Matching Control", "Receptor Range", 0, "45", "100"},  // the ranges are docking's
    {"Matching Control", "Samples", 0, "252", "42"},
    {"Matching Control", "Ligand Range", 0, "30", "180"},
    {"Matching Control", "Samples", 1, "42", "492"},
    {"Matching Control", "Twist Range", 0, "60", "360"},
    {"Matching Control", "Samples", 2, "256", "64"},
    {"Matching Control", "Distance Range", 0, "20", "60"},
    {"Matching Control", "Step Size", 0, "0.1", "0.25"},
    {"Matching Control", "  Steric Scan", 0, "off", "on"},
    {"Matching Control", nullptr, 0, "6", "8"},
    {"Matching Control", "Final Search", 0, "10", "11"},
    {"Clustering", "Sort Solutions By", 0, "Energy", "Cluster"},
    {"Clustering", "Display Clusters", 0, "All", "Best"},
    {"Clustering", "Cluster Window", 0, "500", "50"},
    {"Clustering", "RMS Threshold", 0, "3.5", "7.5"},
    {"Clustering", "Bumps Threshold", 0, "4", "9"},
    {"Macro-Sampling Control", "Enable Sampling", 0, "on", "off"},
    {"Macro-Sampling Control", "Show Spheres", 0, "on", "off"},
    {"Macro-Sampling Control", "Auto Sampling", 0, "off", "on"},  // a sample count turns it off
    {"Macro-Sampling Control", "Samples", 0, "40", "40"},
    {"Macro-Sampling Control", "Sphere Radius", 0, "20", "8"},
    {"Macro-Sampling Control", "Docking Distance", 0, "12", "35"},
    {"Macro-Sampling Control", "Match Chains", 0, "AB", "CD"},
};

// The controls whose shown text differs from the table's, one line each.
std::string differences(bool second)
{
  std::string out;
  for (const shown_control &c : controls) {
    Fl_Window *panel = job_panels::window_titled(c.panel);
    Fl_Widget *w = !panel ? nullptr : c.label ? job_panels::find(panel, c.label, c.nth) : job_panels::slider_at(panel, 0);
    const std::string got = shown_by(w), wanted = second ? c.after_second : c.after_first;
    if (got != wanted)
      out += std::string(c.panel) + " / " + (c.label ? c.label : "scan order") + " " + std::to_string(c.nth) +
             ": shows " + got + ", in force " + wanted + "\n";
  }
  return out;
}

}  // namespace

// The job panels show the settings in force: two panels open while a macro of settings runs follow
// it, the two opened afterwards start from it; a second macro, with values the panels do not offer,
// changes every control again; a panel's own change shows on the other panel that offers it.
TEST(JobPanels, EveryControlShowsTheSettingsAMacroSet)
{
  RUN_PANEL_CHILD({
    pick("Controls/Docking");
    pick("Controls/Clustering");
    gui_driver::replay_text(first_macro);
    pump();
    pick("Controls/Matching");
    pick("Controls/Macro-Sampling");
    const std::string first = differences(false);
    CHECK(first.empty());
    std::printf("%s", first.c_str());
    gui_driver::replay_text(second_macro);
    pump();
    const std::string second = differences(true);
    CHECK(second.empty());
    std::printf("%s", second.c_str());

    Fl_Window *docking_panel = window_titled("Docking Control"), *matching_panel = window_titled("Matching Control");
    if (!docking_panel || !matching_panel) return 1;
    learned();
    choose(find(docking_panel, "Receptor Range"), 6);
    CHECK(joined(learned()) == "receptor_range_angle 90\n");
    CHECK(shown_by(find(matching_panel, "Receptor Range")) == "90");
    CHECK(shown_by(find(docking_panel, "Receptor Range")) == "90");
    // The extra item of a value not offered is gone once an offered one is in force.
    CHECK(((Fl_Choice *)find(docking_panel, "Receptor Range"))->size() == 9);
  });
}
