// The "Matching Control" and "Clustering" panels as a user meets them: opened from the Controls
// menu, every control used once and the learned macro compared with the command lines of the
// matching and clustering commands, then replayed to give the same matching, docking-range and
// clustering records; the matching scan rule; the matching solution slider's posts before and
// after the panel exists; and, during a job, the matching panel inactive but its Dismiss and the
// clustering panel working.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "commands/qov_jobs.h"
#include "core/qov_state.h"
#include "tests/gui/job_panel_driver.h"

namespace {

using job_panels::ACTION;
using job_panels::CHOICE;
using job_panels::run_step;
using job_panels::SLIDER;
using job_panels::step;
using job_panels::TOGGLE;

const step matching_steps[] = {
    {"Match Type", 0, CHOICE, 3, "matching_search_mode 3"},
    {"Grid Dimension", 0, CHOICE, 4, "matching_grid_size 1.0000"},
    {"Solutions", 0, CHOICE, 8, "max_matching_solutions 500"},
    {"Receptor Range", 0, CHOICE, 2, "receptor_range_angle 30"},
    {"Samples", 0, CHOICE, 4, "matching_receptor_samples 362"},
    {"Ligand Range", 0, CHOICE, 0, "ligand_range_angle 0"},
    {"Samples", 1, CHOICE, 0, "matching_ligand_samples 42"},
    {"Twist Range", 0, CHOICE, 2, "twist_range_angle 30"},
    {"Samples", 2, CHOICE, 0, "match_alpha_samples 64"},
    {"Distance Range", 0, CHOICE, 8, "matching_r12_range 60"},
    {"Step Size", 0, CHOICE, 5, "matching_r12_step 1.000000"},
    {"  Steric Scan", 0, TOGGLE, 0, "matching_main_scan 0"},  // off
    {nullptr, 0, SLIDER, 7, "matching_main_scan 0"},          // the scan is off
    {"  Steric Scan", 0, TOGGLE, 0, "matching_main_scan 7"},  // on: the last slider order
    {"Final Search", 0, SLIDER, 8, "matching_main_search 8"},
    {nullptr, 0, SLIDER, 12, "matching_main_scan 8"},          // above the final: held at it
    {"Final Search", 0, SLIDER, 5, "matching_main_search 8"},  // below the scan: raised to it
    {"Final Search", 0, SLIDER, 20, "matching_main_search 20"},
    {"Soln", 0, SLIDER, 4, "view_matching_solution 4"},
    {"Activate", 0, ACTION, 0, "activate_matching"},
};

// Clustering: "Cluster"/"Best" send 1, "Energy"/"All" 0.
const step cluster_steps[] = {
    {"Sort Solutions By", 0, CHOICE, 1, "docking_sort_mode 0"},
    {"Display Clusters", 0, CHOICE, 1, "docking_cluster_mode 0"},
    {"Cluster Window", 0, CHOICE, 3, "docking_cluster_window 500"},
    {"RMS Threshold", 0, SLIDER, 3.5, "docking_cluster_threshold %.2f"},  // the value reached
    {"Bumps Threshold", 0, SLIDER, 3, "docking_cluster_bumps  3"},
    {"Sort Solutions By", 0, CHOICE, 0, "docking_sort_mode 1"},
};

// Uses every step on the panel; the failures counted when the learned lines differ.
int run_table(Fl_Window *panel, const step *steps, int n, std::vector<std::string> *lines)
{
  using namespace job_panels;
  learned();
  std::string expected;
  for (int i = 0; i < n; i++) {
    run_step(panel, steps[i]);
    // A slider's line shows its value; the other steps' lines take no number.
    Fl_Valuator *v = steps[i].label ? dynamic_cast<Fl_Valuator *>(find(panel, steps[i].label, steps[i].nth)) : nullptr;
    char line[80];
    std::snprintf(line, sizeof line, steps[i].line, v ? v->value() : 0.0);
    expected += std::string(line) + "\n";
  }
  *lines = learned();
  if (joined(*lines) == expected) return 0;
  std::printf("learned:\n%s-- wanted:\n%s", joined(*lines).c_str(), expected.c_str());
  return 1;
}

}  // namespace

TEST(MatchingPanel, EveryControlLearnsItsLineAndTheMacroSetsTheSameRecords)
{
  RUN_PANEL_CHILD({
    const qov_dock_params ss_before = ss, ds_before = ds;
    pick("Controls/Matching");
    Fl_Window *panel = window_titled("Matching Control");
    if (!panel) return 1;
    CHECK(panel->w() >= 284 && panel->h() >= 328);
    std::vector<std::string> lines;
    failures += run_table(panel, matching_steps, sizeof matching_steps / sizeof *matching_steps, &lines);
    CHECK(slider_at(panel, 0)->value() == 8);
    CHECK(((Fl_Slider *)find(panel, "Soln"))->value() == 0);  // no matching run: set back to 0
    const qov_dock_params ss_set = ss, ds_set = ds;
    CHECK(ss_set.mode == 3 && ss_set.correlation == 1 && ss_set.grid_size == 1.0);
    CHECK(ss_set.max_solutions == 500 && ss_set.receptor_samples == 362 && ss_set.ligand_samples == 42);
    CHECK(ss_set.twist_samples == 64 && ss_set.r12_range == 60 && ss_set.r12_step == 1.0);
    CHECK(ss_set.scan_order == 8 && ss_set.search_order == 20);
    CHECK(ds_set.receptor_range != ds_before.receptor_range);  // the ranges are the docking record's
    ss = ss_before;
    ds = ds_before;
    replay(lines);
    CHECK(std::memcmp(&ss, &ss_set, sizeof ss) == 0);
    CHECK(std::memcmp(&ds, &ds_set, sizeof ds) == 0);

    const int windows = gui_registries().windows;
    click(panel, find(panel, "Dismiss"));
    CHECK(!panel->visible());
    pick("Controls/Matching");
    CHECK(panel->visible() && gui_registries().windows == windows);
  });
}

TEST(ClusteringPanel, EveryControlLearnsItsLineAndTheMacroSetsTheSameRecord)
{
  RUN_PANEL_CHILD({
    const qov_cluster_params before = cs;
    pick("Controls/Clustering");
    Fl_Window *panel = window_titled("Clustering");
    if (!panel) return 1;
    CHECK(panel->w() >= 238 && panel->h() >= 200);
    Fl_Slider *rms = (Fl_Slider *)find(panel, "RMS Threshold");
    CHECK(rms->value() == 2.0 && rms->minimum() == 0.1 && rms->maximum() == 5.0);
    CHECK(((Fl_Choice *)find(panel, "Cluster Window"))->value() == 2);
    std::vector<std::string> lines;
    failures += run_table(panel, cluster_steps, sizeof cluster_steps / sizeof *cluster_steps, &lines);
    const qov_cluster_params set = cs;
    CHECK(set.sort_mode == 1 && set.cluster_mode == 0 && set.window == 500);
    CHECK(set.rms_threshold == rms->value() && rms->value() >= 3.5 && rms->value() < 3.6);
    CHECK(set.bumps_limit == 3);
    CHECK(output().find("Clustering will be slow with a cluster window of: 500") != std::string::npos);
    cs = before;
    replay(lines);
    CHECK(std::memcmp(&cs, &set, sizeof cs) == 0);
    click(panel, find(panel, "Dismiss"));
    CHECK(!panel->visible());
  });
}

// The matching slider: the kept solution and bound before the panel exists; solutions from the
// 128th on and the largest int change nothing; the bound caps the solution shown, and a new bound
// leaves the slider where it was.
TEST(MatchingPanel, SolutionSliderFollowsThePostsBeforeAndAfterThePanelExists)
{
  RUN_PANEL_CHILD({
    post_matching_solution(6);
    post_matching_max(100);
    pick("Controls/Matching");
    Fl_Window *panel = window_titled("Matching Control");
    if (!panel) return 1;
    Fl_Slider *soln = (Fl_Slider *)find(panel, "Soln");
    struct {
      int max;       // posted bound, or -2 for none
      int solution;  // posted solution, or -2 for none
      double bound, shown;
    } cases[] = {
        {-2, -2, 100, 7},     {-2, 200, 100, 7},    {-2, 127, 100, 7},  {-2, INT_MAX, 100, 7},
        {-2, 126, 100, 100},  {20, -2, 20, 100},    {-2, 40, 20, 20},   {-2, -1, 20, 0},
        {500, -2, 128, 0},
    };
    for (const auto &c : cases) {
      if (c.max != -2) post_matching_max(c.max);
      if (c.solution != -2) post_matching_solution(c.solution);
      if (soln->maximum() != c.bound || soln->value() != c.shown) {
        std::printf("after %d %d: bound %g shown %g, wanted %g %g\n", c.max, c.solution,
                    soln->maximum(), soln->value(), c.bound, c.shown);
        failures++;
      }
    }
    learned();
    write_file_text(work_dir() + "/huge.mac", "view_matching_solution 99999999999\n");
    qov_update_state(RUN_MACRO_FILE, (work_dir() + "/huge.mac").c_str());
    qov_update_state(VIEW_MATCHING_SOLUTION, INT_MAX);
    const std::vector<std::string> lines = learned();
    CHECK(lines.size() == 2 && lines[1] == "view_matching_solution 2147483647");
    CHECK(output().find(">> view_matching_solution 99999999999\n") != std::string::npos);
  });
}

// During a job: the matching panel's controls learn nothing, its Dismiss works, and the clustering
// panel stays active.
TEST(MatchingPanel, BlockedDuringAJobWhileDismissAndClusteringWork)
{
  RUN_PANEL_CHILD({
    pick("Controls/Matching");
    pick("Controls/Clustering");
    Fl_Window *matching = window_titled("Matching Control");
    Fl_Window *clustering = window_titled("Clustering");
    if (!matching || !clustering) return 1;
    learned();
    post_block_mode(1);
    pump();
    click(matching, find(matching, "  Steric Scan"));
    slide_to(matching, (Fl_Slider *)find(matching, "Final Search"), 20);
    click(matching, find(matching, "Activate"));
    CHECK(learned().empty());
    slide_to(clustering, (Fl_Slider *)find(clustering, "Bumps Threshold"), 4);
    CHECK(joined(learned()) == "docking_cluster_bumps  4\n");
    click(matching, find(matching, "Dismiss"));
    CHECK(!matching->visible());
    post_block_mode(0);
  });
}

// A real run: ubiquitin matched on itself at a low order from the panel's Activate, all solutions
// shown; the slider keeps its range 0 to 128 and, moved, shows and prints a solution, at 0 none, and
// past the solutions held goes back to the one shown.
TEST(MatchingPanel, ActivateRunsAJobAndTheSolutionSliderStepsThroughIt)
{
  if (access("/usr/share/freesasa/test-data/1ubq.pdb", R_OK) != 0) GTEST_SKIP() << "no 1ubq";
  RUN_PANEL_CHILD({
    const char *ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    setenv("QOV_CACHE", work_dir().c_str(), 1);
    qov_update_state(OPEN_RECEPTOR, ubq);
    qov_update_state(OPEN_LIGAND, ubq);
    qov_update_state(DISC_CACHE, 0);
    pick("Controls/Matching");
    Fl_Window *panel = window_titled("Matching Control");
    if (!panel) return 1;
    choose(find(panel, "Samples", 0), 0);   // 42
    choose(find(panel, "Samples", 1), 0);   // 42
    choose(find(panel, "Samples", 2), 0);   // 64 twists
    choose(find(panel, "Distance Range"), 1);  // 2
    choose(find(panel, "Step Size"), 5);       // 1.0
    click(panel, find(panel, "  Steric Scan"));  // no scan
    slide_to(panel, (Fl_Slider *)find(panel, "Final Search"), 8);
    pick("Controls/Clustering");  // every solution shown, not only the best of each cluster
    choose(find(window_titled("Clustering"), "Display Clusters"), 1);
    learned();
    output().clear();
    click(panel, find(panel, "Activate"));
    CHECK(gui_job_posted());
    gui_run_posted_job();  // as the event loop's next pass does
    pump();
    CHECK(joined(learned()) == "activate_matching\n");
    CHECK(gs.search_kind == 1 && docking.n_solutions > 2);
    Fl_Slider *soln = (Fl_Slider *)find(panel, "Soln");
    CHECK(soln->maximum() == 128 && soln->value() == 1);
    output().clear();
    slide_to(panel, soln, 2);
    CHECK(soln->value() == 2);
    CHECK(joined(learned()) == "view_matching_solution 2\n");
    CHECK(gs.current_solution == 1 && gs.current_soln_index >= 0);
    CHECK(output().find(qov_solution_row(gs.current_soln_index)) != std::string::npos);
    // At 0 the pair as placed is shown; a place past the solutions held is refused and the slider
    // goes back to the solution shown.
    output().clear();
    slide_to(panel, soln, 0);
    CHECK(soln->value() == 0 && gs.current_solution == -1);
    CHECK(output().find("No matching solution shown: the pair as placed.\n") != std::string::npos);
    CHECK(docking.n_solutions < 128);
    slide_to(panel, soln, 3);
    output().clear();
    slide_to(panel, soln, 128);
    CHECK(output().find("*Warning* VIEW_MATCHING_SOLUTION: there is no solution 128 ") != std::string::npos);
    CHECK(gs.current_solution == 2 && soln->value() == 3);
    if (failures) std::printf("%s", output().c_str());
  });
}
