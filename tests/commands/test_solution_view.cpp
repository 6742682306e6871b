// Showing a solution by number, as a user meets it in runs of bin/qov: view_matching_solution after
// a small matching of examples/match.mac's pair, and view_docking_solution after it. A number the
// results hold (a cluster in cluster view, else a solution) shows that solution and prints its row,
// and save_ligand then writes the pose save_range writes for that number; 0 shows the pair as placed;
// any other number is refused with a warning and leaves the solution shown; without results of the
// command's kind it is an error that names the other command when the last job was of the other kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/commands/qov_core_test.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

// examples/match.mac's pair (a turned copy of the receptor as the ligand) with a small search, and a
// tight cluster threshold so that the solutions fall into several clusters.
const std::string match_pair = "open_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                               "1AY7_receptor_unbound.pdb\nmoving_thing 1\nset_rotation 40 70 110\ncommit_edits\n"
                               "moving_thing -1\nmatching_main_search 8\nmax_matching_solutions 10\n"
                               "docking_cluster_threshold 0.2\n";
const std::string tiny_docking = "docking_receptor_samples 12\ndocking_ligand_samples 12\ndocking_main_scan 0\n"
                                 "docking_main_search 4\ndocking_r12_range 2\nmax_docking_solutions 5\n"
                                 "activate_docking\n";

class SolutionView : public temp_dir_test {
protected:
    run_result run(const std::string &macro)
    {
        write_text(dir + "/v.mac", "disc_cache 0\n" + macro);
        return run_program({QOV_TEST_BIN, "-noexec", "-e", "v.mac"},
                           {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir}, dir);
    }
};

// The ATOM and HETATM records of a PDB text from the atom name on (serial numbers left out): the pose
// of every atom in file order.
std::string atom_poses(const std::string &text)
{
    std::istringstream in(text);
    std::string poses;
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 54)
            poses += line.substr(12, 42) + "\n";
    return poses;
}

// The poses of the ligand part of a save_range file: the atoms after its second "Source:" remark.
std::string ligand_part(const std::string &text)
{
    const size_t first = text.find("REMARK    Source:");
    const size_t second = first == std::string::npos ? first : text.find("REMARK    Source:", first + 1);
    return second == std::string::npos ? "" : atom_poses(text.substr(second));
}

// The cluster and solution numbers of the last row of the solution table the log printed.
bool last_row(const std::string &log, int *cluster, int *solution)
{
    static const std::regex row(R"(^ +([0-9]+) +([0-9]+) [0-9]{3}:[0-9]{3} .*$)");
    std::istringstream in(log);
    bool found = false;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, row)) {
            *cluster = std::stoi(m[1]);
            *solution = std::stoi(m[2]);
            found = true;
        }
    return found;
}

TEST_F(SolutionView, MatchingSolutionsAreShownByNumberAndOtherNumbersRefused)
{
    // The clusters and solutions this matching holds.
    run_result r = run(match_pair + "activate_matching\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    int clusters = 0, solutions = 0;
    const size_t found = r.out.find("Clustering found ");
    ASSERT_NE(found, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + found, "Clustering found %d clusters from %d solutions", &clusters,
                          &solutions),
              2);
    ASSERT_GE(clusters, 2);
    ASSERT_GE(solutions, 7);
    const std::string past = std::to_string(clusters + 1);
    const std::string no_matching = "*Error* VIEW_MATCHING_SOLUTION: there are no matching solutions to show";

    enum { PLACED = 0, NONE = -1 };
    struct Case {
        const char *label;
        std::string before, after;  // lines before the matching and after it
        int status;
        std::string said;  // a line of the log, or empty
        int pose;          // the number save_range writes the shown pose as, PLACED, or NONE to look at none
        bool cluster_view;
    } cases[] = {
        {"a cluster in cluster view", "", "view_matching_solution 2\n", 0, "", 2, true},
        {"a solution with docking_cluster_mode 0", "docking_cluster_mode 0\n", "view_matching_solution 7\n", 0, "", 7,
         false},
        {"0: none", "", "view_matching_solution 0\n", 0, "No matching solution shown: the pair as placed.\n", PLACED,
         true},
        {"one past the clusters", "", "view_matching_solution " + past + "\n", 0,
         "*Warning* VIEW_MATCHING_SOLUTION: there is no cluster " + past + " (the results hold 1.." +
             std::to_string(clusters) + ") - command ignored.\n",
         1, true},
        {"one past the solutions", "docking_cluster_mode 0\n",
         "view_matching_solution " + std::to_string(solutions + 1) + "\n", 0,
         "*Warning* VIEW_MATCHING_SOLUTION: there is no solution " + std::to_string(solutions + 1) +
             " (the results hold 1.." + std::to_string(solutions) + ") - command ignored.\n",
         1, false},
        {"-1", "", "view_matching_solution -1\n", 0,
         "*Warning* VIEW_MATCHING_SOLUTION: there is no cluster -1 (the results hold 1..", 1, true},
        {"the docking view after a matching", "", "view_docking_solution 1\n", 2,
         "*Error* VIEW_DOCKING_SOLUTION: there are no docking solutions to show (the last job was a matching: "
         "view_matching_solution shows its solutions).\n",
         1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::remove((dir + "/shown.pdb").c_str());
        const int held = c.cluster_view ? clusters : solutions;
        r = run(match_pair + c.before + "save_ligand placed.pdb\nactivate_matching\n" + c.after +
                "save_ligand shown.pdb\nsave_range 1 " + std::to_string(held) + " . pose pdb\nexit\n");
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.said.empty()) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        }
        const std::string shown = atom_poses(read_text(dir + "/shown.pdb"));
        ASSERT_FALSE(shown.empty()) << r.out;
        if (c.pose == PLACED) {
            EXPECT_EQ(shown, atom_poses(read_text(dir + "/placed.pdb")));
            continue;
        }
        // The row printed last is the solution shown, and save_range writes it under its number.
        char name[32];
        std::snprintf(name, sizeof name, "/pose%04d.pdb", c.pose);
        const std::string pose = read_text(dir + name);
        int cluster = 0, solution = 0;
        ASSERT_TRUE(last_row(r.out, &cluster, &solution)) << r.out;
        if (c.cluster_view) {
            EXPECT_EQ(cluster, c.pose);
        }
        EXPECT_NE(pose.find("REMARK    Solution " + std::to_string(solution) + ","), std::string::npos) << pose;
        EXPECT_EQ(shown, ligand_part(pose));
        EXPECT_NE(shown, atom_poses(read_text(dir + "/placed.pdb")));
    }

    // Without matching results the view is an error: before any job, and after a docking (which
    // view_docking_solution shows).
    const struct {
        const char *label;
        std::string lines, said;
    } errors[] = {
        {"before any job", match_pair + "view_matching_solution 1\n", no_matching + ".\n"},
        {"after a docking", match_pair + tiny_docking + "view_matching_solution 1\n",
         no_matching + " (the last job was a docking: view_docking_solution shows its solutions).\n"},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.label);
        r = run(e.lines + "exit\n");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(count_of(r.out, e.said), 1) << r.out;
        EXPECT_EQ(r.out.find("No matching solution shown"), std::string::npos) << r.out;
    }
}

}  // namespace
