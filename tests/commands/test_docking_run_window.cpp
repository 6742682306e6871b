// The distance window of a docking, as a user meets it in runs of bin/qov on the example pair
// (1AY7): a window that holds no separation to dock at is an error and gives no solution, a
// separation beyond the largest one searched is refused where it is set or warned of at the start,
// every solution lies within the separations the log says were searched, the summary's rows keep a
// blank before every value (an R12 above 100 A included), the sub-steps line comes only with the
// sub-steps searched, sub-steps lie where the log says, a matching names the separations it searches, solution numbers that name
// none are refused, and the best poses at the window's top, or none in contact, are warned of once.
// Each run makes the few translation matrices of its small search in its own cache.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/commands/qov_core_test.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

// A small docking of the example pair: a scan at order 4, the pick at order 6.
const std::string pair_and_search = "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " +
                                    examples + "1AY7_ligand_unbound.pdb\n"
                                    "docking_receptor_samples 12\ndocking_ligand_samples 12\n"
                                    "docking_main_search 6\ndocking_main_scan 4\nmax_docking_solutions 5\n";

class DockingWindow : public ::testing::Test {
public:
    run_result run(const std::string &macro, bool placed_as_in_files = false)
    {
        write_text(dir + "/w.mac", macro);
        std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-e", "w.mac"};
        if (placed_as_in_files) args.push_back("-nopos");
        return run_program(args,
                           {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_CACHE=" + dir + "/cache"}, dir);
    }

protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkdir((dir + "/cache").c_str(), 0755), 0);
    }
    void TearDown() override
    {
        if (dir.empty()) return;
        const std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string dir;
};

// The rows of a summary file below its three heading lines, split into their blank-separated fields.
std::vector<std::vector<std::string>> summary_rows(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(read_text(path));
    std::string line;
    for (int k = 0; std::getline(in, line); k++) {
        if (k < 3) continue;
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        rows.push_back(fields);
    }
    return rows;
}

// The separations the log says were searched: the window, widened by the sub-steps' line if any.
bool searched_range(const std::string &log, double *low, double *high)
{
    const size_t at = log.find("Setting distance range = ");
    if (at == std::string::npos || std::sscanf(log.c_str() + at, "Setting distance range = %lf-%lf", low, high) != 2)
        return false;
    const size_t sub = log.find("extend the separations searched to ", at);
    if (sub != std::string::npos)
        std::sscanf(log.c_str() + sub, "extend the separations searched to %lf-%lf", low, high);
    return true;
}

// A docking whose window holds no separation to dock at ends with status 2 and the reason, and gives
// no solution; a separation beyond the largest searchable one is refused where it is set, or warned
// of at the docking when the files put the pair that far apart; the solutions of every run that
// docks lie within the separations its log names.
TEST_F(DockingWindow, SearchesOfNothingAreErrorsAndSolutionsLieInTheWindowSearched)
{
    // The ligand 200 A along x from where its file puts it, opened where it lies (-nopos).
    std::ifstream in(examples + "1AY7_ligand_unbound.pdb");
    std::string line, far;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "ATOM") == 0 && line.size() >= 54) {
            char x[9];
            std::snprintf(x, sizeof x, "%8.3f", std::atof(line.substr(30, 8).c_str()) + 200.0);
            line.replace(30, 8, x);
        }
        far += line + "\n";
    }
    write_text(dir + "/far.pdb", far);
    struct Case {
        const char *label;
        std::string lines;  // after the pair and the search settings
        int status;
        const char *said;  // a line of the log
        bool solutions, nopos;
    } cases[] = {
        {"a step that leaves only 0 A", "docking_r12_step 127.9\n", 2,
         "*Error* The distance window holds only 0 A (steps of 127.90 A", false, false},
        {"a window of 0 A alone", "docking_r12_range 0\ndocking_r12_step 100\n", 2,
         "*Error* The distance window holds only 0 A", false, false},
        {"a separation beyond the largest", "molecule_separation 1e9\ncommit_edits\n", 0,
         "*Warning* MOLECULE_SEPARATION: 1e+09 is beyond the largest separation a search can reach (127.9 A) - "
         "command ignored.\n",
         true, false},
        {"a multi-docking separation beyond it", "macro_docking_separation 300\n", 0,
         "*Warning* MACRO_DOCKING_SEPARATION: 300 is outside 0..127.9 - command ignored.\n", true, false},
        {"files that put the pair apart", "open_ligand " + dir + "/far.pdb\n", 0,
         "*Warning* The start separation of ", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        unlink((dir + "/w.sum").c_str());
        run_result r = run(pair_and_search + c.lines + "activate_docking\nsave_summary w.sum\n", c.nopos);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        if (!c.solutions) {
            EXPECT_NE(r.out.find("There are no docking solutions to save - no file written."), std::string::npos);
            EXPECT_FALSE(file_exists(dir + "/w.sum"));
            EXPECT_EQ(r.out.find("Saving top"), std::string::npos) << r.out;
            continue;
        }
        double low = 0.0, high = 0.0;
        ASSERT_TRUE(searched_range(r.out, &low, &high)) << r.out;
        const auto rows = summary_rows(dir + "/w.sum");
        ASSERT_FALSE(rows.empty()) << r.out;
        for (const auto &row : rows) {
            ASSERT_EQ(row.size(), 16u);
            const double r12 = std::atof(row[13].c_str());
            EXPECT_GE(r12, low - 1e-6);
            EXPECT_LE(r12, high + 1e-6);
        }
    }
}

// A docking from 110 A searches a window cut at its top, with a warning that says what remains; its
// summary rows, with R12 above 100 A, read as 16 fields each.  Solution numbers that name none are
// refused with a warning and change nothing, and a series from below 1 saves those from 1 and says
// which it skipped; the program's status stays 0.
TEST_F(DockingWindow, AFarWindowIsCutWithAWarningAndItsSummaryKeepsSixteenFields)
{
    run_result r = run(pair_and_search +
                       "molecule_separation 110\ncommit_edits\nactivate_docking\nsave_summary far.sum\n"
                       "view_docking_solution 2\nview_docking_solution 99999\nview_docking_solution -3\n"
                       "save_range -5 2 . far pdb\nview_docking_solution 0\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Setting distance range = 90.00-126.00 A, with steps of 1.00 A\n*Warning* The distance "
                         "window is cut at 126.00 A (its sub-steps stay within 127.90 A): 37 distances are searched "
                         "of the 41 asked for.\n"),
              std::string::npos)
        << r.out;
    const auto rows = summary_rows(dir + "/far.sum");
    ASSERT_FALSE(rows.empty()) << r.out;
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 16u);
        EXPECT_GE(std::atof(row[13].c_str()), 100.0);
    }
    EXPECT_NE(r.out.find("*Warning* VIEW_DOCKING_SOLUTION: there is no cluster 99999 (the results hold 1.."),
              std::string::npos);
    EXPECT_NE(r.out.find("*Warning* VIEW_DOCKING_SOLUTION: there is no cluster -3 (the results hold 1.."),
              std::string::npos);
    EXPECT_NE(r.out.find("Saved 2 of the 8 orientations asked for (-5 to 2): orientations -5 to 0 are skipped "
                         "(orientations count from 1).\n"),
              std::string::npos);
    EXPECT_TRUE(file_exists(dir + "/far0001.pdb"));
    EXPECT_TRUE(file_exists(dir + "/far0002.pdb"));
    EXPECT_NE(r.out.find("No docking solution shown: the pair as placed.\n"), std::string::npos);
}

// A matching logs the separations it searches, and warns when its window is cut at the top.
TEST_F(DockingWindow, AMatchingSaysWhatItSearches)
{
    const std::string ligand = examples + "1AY7_ligand_unbound.pdb";
    const std::string head = "open_receptor " + ligand + "\nopen_ligand " + ligand +
                             "\nmatching_receptor_samples 12\nmatching_ligand_samples 12\nmatching_main_scan 0\n"
                             "matching_main_search 4\nmatching_r12_step 2\n";
    run_result r = run(head + "matching_r12_range 256\nactivate_matching\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Setting distance range = 0.00-126.00 A, with steps of 2.00 A\n*Warning* The distance window "
                         "is cut at 126.00 A (no separation passes 127.90 A): 64 distances are searched of the 129 "
                         "asked for.\n"),
              std::string::npos)
        << r.out;
    r = run(head + "matching_r12_range 20\nactivate_matching\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Setting distance range = 0.00-10.00 A, with steps of 2.00 A\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*Warning*"), std::string::npos) << r.out;
}

// With no solutions, view_docking_solution is an error in a batch run (no row of zeros), before any
// docking and after one that was refused.
TEST_F(DockingWindow, ViewingASolutionWithoutSolutionsIsAnError)
{
    for (const std::string &before : {std::string(), pair_and_search + "docking_r12_step 127.9\nactivate_docking\n"}) {
        run_result r = run(before + "view_docking_solution 1\nexit\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(count_of(r.out, "*Error* VIEW_DOCKING_SOLUTION: there are no docking solutions to show.\n"), 1)
            << r.out;
        EXPECT_EQ(r.out.find("   0.0     0.0"), std::string::npos) << r.out;
    }
}

// Without a scan no sub-steps are searched: the log names none (the scan set to 0, the range set and
// the docking's window say sub-stepping is off and why, when sub-steps are asked for), every R12 is a
// whole number of steps, and the lower-edge warning names the window's own lowest separation.  With
// the scan, the range set names the sub-steps and the docking's line gives the range they reach.
TEST_F(DockingWindow, TheSubStepsLineComesOnlyWithSubStepsSearched)
{
    const std::string off = "R12 final search sub-stepping is off: it follows the scan, which docking_main_scan 0 "
                            "turns off.\n";
    run_result r = run(pair_and_search +
                       "docking_main_scan 0\ndocking_r12_range 40\nmolecule_separation 60\ncommit_edits\n"
                       "activate_docking\nsave_summary scan0.sum\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("R12 steps: 1.00 Angstrom -> total of 41 distances.\n" + off), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("R12 substeps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Setting distance range = 40.00-80.00 A, with steps of 1.00 A\n" + off), std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, off), 3) << r.out;  // the scan set, the range set and the docking
    EXPECT_EQ(r.out.find("Sub-steps of"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing below 40.00 A was searched)"), std::string::npos) << r.out;
    const auto rows = summary_rows(dir + "/scan0.sum");
    ASSERT_FALSE(rows.empty());
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 16u);
        const double r12 = std::atof(row[13].c_str());
        EXPECT_EQ(r12, std::round(r12)) << "a sub-step in a run without them";
    }

    // Asked for none, nothing says they follow the scan.
    r = run(pair_and_search + "docking_r12_substeps 0\ndocking_main_scan 0\nactivate_docking\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("R12 final search sub-stepping is off.\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, off), 0) << r.out;

    r = run(pair_and_search + "docking_r12_range 40\nmolecule_separation 60\ncommit_edits\nactivate_docking\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("R12 substeps: Final search will insert +/- 2 substeps of 0.50.\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Setting distance range = 40.00-80.00 A, with steps of 1.00 A\n"
                         "Sub-steps of 0.50 A extend the separations searched to 39.00-81.00 A\n"),
              std::string::npos)
        << r.out;
}

// The separation an orientation id records for `r`: whole Angstroms and the nearest of the fractions
// 0, .10, .20, .25, .30, .40, .50, .60, .70, .75, .80, .90, .96 (an earlier one on a tie), from .975 up
// the next whole Angstrom; thousandths first, with 0.0099 A added.
double recorded(double r)
{
    static const int table[] = {0, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 96, 99, 99};
    const long t = (long)((std::fabs(r) + 0.0099) * 1000.0);
    long whole = t / 1000, best = 1000, f = 0;
    for (int k = 0; k < 15; k++) {
        const long d = std::labs(t % 1000 - 10L * table[k]);
        if (d >= best) continue;
        best = d;
        f = k < 13 ? table[k] : 0;
        if (k >= 13) whole++;
    }
    return whole + f / 100.0;
}

// With a step of 2.3 A the sub-steps of 1.15 A lie between separations that poses record: the range
// set and the docking's log say so and give where they lie, 1.10-1.20 A from their step, as the
// records of the window's steps make them; every pose lies on a step or a sub-step of them, those on
// sub-steps within that range; poses recorded at a whole A + 0.96 A are said to be scored at + 0.90 A.
// The default step and sub-steps lie where they are asked and say nothing more.
TEST_F(DockingWindow, SubStepsLieWhereTheLogSaysTheyLie)
{
    const std::string rounded = "Sub-step separations are rounded to the nearest one a pose can record: they lie ";
    const std::string at_96 = "With the disc cache on, poses recorded at a whole A + 0.96 A are scored at + 0.90 A, "
                              "the cache's fraction below it.\n";
    run_result r = run(pair_and_search + "disc_cache 1\nmax_docking_solutions 300\ndocking_r12_step 2.3\n"
                                         "activate_docking\nsave_summary s.sum\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("R12 substeps: Final search will insert +/- 2 substeps of 1.15.\n" + rounded +
                         "1.10-1.20 A from their step.\n" + at_96),
              std::string::npos)
        << r.out;
    double low = 0, high = 0, step = 0, near = 0, far = 0;
    const size_t at = r.out.find("Setting distance range = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Setting distance range = %lf-%lf A, with steps of %lf", &low, &high,
                          &step),
              3);
    const size_t said = r.out.find("\n" + rounded, at);
    ASSERT_NE(said, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + said + 1 + rounded.size(), "%lf-%lf A from their step.", &near, &far), 2);
    EXPECT_EQ(r.out.compare(r.out.find('\n', said + 1) + 1, at_96.size(), at_96), 0) << r.out.substr(said, 300);
    // The window's steps and the records of their sub-steps, 1.15 A either side.
    std::vector<double> steps, subs;
    double nearest = 1e9, farthest = 0;
    for (int d = (int)std::lround(low / step); d <= (int)std::lround(high / step); d++) {
        const double R = recorded(d * step);
        steps.push_back(R);
        for (int side : {1, -1}) {
            const double sub = recorded(R + side * 1.15);
            subs.push_back(sub);
            nearest = std::min(nearest, std::fabs(sub - R));
            farthest = std::max(farthest, std::fabs(sub - R));
        }
    }
    EXPECT_NEAR(near, nearest, 0.001);
    EXPECT_NEAR(far, farthest, 0.001);
    const auto within = [](const std::vector<double> &set, double r) {
        for (double v : set)
            if (std::fabs(v - r) < 0.005) return true;
        return false;
    };
    const auto rows = summary_rows(dir + "/s.sum");
    ASSERT_GT(rows.size(), 50u);
    int on_sub_steps = 0;
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 16u);
        const double r12 = std::atof(row[13].c_str());
        if (within(steps, r12)) continue;
        EXPECT_TRUE(within(subs, r12)) << r12 << " is neither a step nor a sub-step";
        double from = 1e9;
        for (double R : steps) from = std::min(from, std::fabs(r12 - R));
        EXPECT_GE(from, near - 0.005) << r12;
        EXPECT_LE(from, far + 0.005) << r12;
        on_sub_steps++;
    }
    EXPECT_GT(on_sub_steps, 0);

    r = run(pair_and_search + "activate_docking\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Sub-steps of 0.50 A extend the separations searched to "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Sub-step separations are rounded"), std::string::npos) << r.out;
}

// What the best poses say about the window, once per run: from a start 2 A apart the window ends
// at 22 A (sub-steps to 23 A) and the best poses lie at its top; a window placed beyond reach (from
// 110 A), or orders too low to resolve a contact, leave no pose below zero, which is said with the
// settings that may help and without the edge warnings; a negative separation is refused where it
// is set and the docking runs from the pair as placed; the example pair from its own start gives
// none of these warnings, and a window of no width about it one warning of its own.
TEST_F(DockingWindow, PosesAtTheWindowsTopAndSearchesWithoutContactAreWarnedOnce)
{
    const std::string upper = "lie at the upper edge of the distance window";
    const std::string lower = "lie at the lower edge of the distance window";
    const std::string none =
        "*Warning* No pose scores below zero (the best 0.00): the search found no pose in contact.\n";
    const std::string orders = "docking_main_search 10\ndocking_main_scan 8\n";
    struct Case {
        const char *label;
        std::string lines;  // after the pair and the search settings
        std::vector<std::string> said;  // each once, in this order
        std::vector<std::string> unsaid;
    } cases[] = {
        {"a start 2 A apart", orders + "molecule_separation 2\ncommit_edits\n",
         {"Setting distance range = 0.00-22.00 A", "*Warning* 5 of the best 5 poses " + upper + " (",
          "A; nothing above 23.00 A was searched).\nThe molecules may lie farther apart: widen the window "
          "(docking_r12_range) or move the ligand farther away and keep the move with commit_edits.\n"},
         {lower, "No pose scores below zero"}},
        {"a window beyond reach", "molecule_separation 110\ncommit_edits\n",
         {"Setting distance range = 90.00-126.00 A", none,
          "Settings that may find one: higher orders than docking_main_scan 4 and docking_main_search 6, a wider "
          "window (docking_r12_range) or a start nearer contact (move the ligand and keep the move with "
          "commit_edits).\n"},
         {upper, lower}},
        {"orders too low", "docking_main_scan 0\ndocking_main_search 1\n",
         {none, "Settings that may find one: a higher order than docking_main_search 1, a wider window "
                "(docking_r12_range) or a start nearer contact"},
         {upper, lower}},
        {"a negative separation", "molecule_separation -5\ncommit_edits\n" + orders,
         {"*Warning* MOLECULE_SEPARATION: -5 is negative: a separation is a distance of 0 A or more - command "
          "ignored.\n",
          "Setting distance range = 4.00-44.00 A"},
         {upper, lower, "No pose scores below zero", "R12 = -5"}},
        {"the pair's own start", orders, {"Setting distance range = 4.00-44.00 A"},
         {upper, lower, "No pose scores below zero", "*Warning*"}},
        {"a window of no width", orders + "docking_r12_range 0\n",
         {"Setting distance range = 24.00-24.00 A",
          "*Warning* The distance window holds one separation (24.00 A; its sub-steps reach 23.00-25.00 A): nothing "
          "nearer or farther was searched.\nTo search a range of separations, set docking_r12_range to 2 or more.\n",
          "*Warning*"},
         {upper, lower, "No pose scores below zero", "widen"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        run_result r = run(pair_and_search + c.lines + "activate_docking\nexit\n");
        EXPECT_EQ(r.status, 0) << r.out;
        size_t at = 0;
        for (const std::string &line : c.said) {
            EXPECT_EQ(count_of(r.out, line), 1) << line << "\n" << r.out;
            const size_t next = r.out.find(line, at);
            EXPECT_NE(next, std::string::npos) << "out of order: " << line << "\n" << r.out;
            if (next != std::string::npos) at = next;
        }
        for (const std::string &line : c.unsaid)
            EXPECT_EQ(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

}  // namespace

namespace {

// Many dockings and matchings refused at their start, then one of each that runs: every run gives
// back the timers it took, so the last ones time their stages with no word about the timers.
TEST_F(DockingWindow, RunsRefusedAtTheStartLeaveTheTimersForTheNext)
{
    std::string macro = pair_and_search + "docking_main_scan 33\nmatching_main_scan 33\n";
    for (int k = 0; k < 24; k++) macro += "activate_docking\nactivate_matching\n";  // more than the twenty timers
    macro += "docking_main_scan 4\nmatching_main_scan 0\nmatching_main_search 4\nmatching_receptor_samples 12\n"
             "matching_ligand_samples 12\nactivate_docking\nactivate_matching\nexit\n";
    const run_result r = run(macro);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Docking scan order 33 is outside 0..32.\n"), 24) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Matching scan order 33 is outside 0..32.\n"), 24) << r.out;
    EXPECT_EQ(r.out.find("Too many active timers"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Docking done in a total of"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Matching done in a total of"), 1) << r.out;
}

}  // namespace
