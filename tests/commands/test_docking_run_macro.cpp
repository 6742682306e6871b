// Docking over spawned model orientations, in this process: ACTIVATE_MACRO_MODEL turns two
// surface normals of ubiquitin into model pairs, ACTIVATE_DOCKING docks them at the sampling
// separation (search kind 3), the solutions are re-sorted and re-clustered, a solution is shown,
// and DELETE_MODELS returns both molecules to one model and frees the solutions so that nothing is
// shown afterwards. End to end, the clusters of a docking over a protease's surface, of an NMR
// ensemble and of a ligand of two sugars are checked on the saved poses against the greedy rule.
// The translation matrices come from the docking cache fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_cache.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "tests/commands/ca_pairs.h"
#include "tests/common/alternate_layouts.h"
#include "tests/common/bm5_files.h"
#include "tests/common/message_capture.h"
#include "tests/common/pdb_atoms.h"
#include "tests/docking/saved_docking.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string cache = QOV_TEST_DOCK_CACHE;

TEST(MacroDocking, SpawnedPairsAreDockedShownAndDeleted)
{
    ASSERT_EQ(access((cache + ".complete").c_str(), F_OK), 0) << "the docking cache fixture has not filled " << cache;
    if (access(ubiquitin_file().c_str(), R_OK) != 0) GTEST_SKIP() << ubiquitin_file();
    start_docking_state(cache);
    setup_mesh(gs.mesh_order);
    ys.mesh_poles = qov_npoles();
    ys.mesh_nodes = qov_nnodes();
    qov_cache_mode(1);
    qov_cache_probe();
    use_small_docking();

    MessageCapture log;
    qov_update_state(OPEN_RECEPTOR, ubiquitin_file().c_str());
    qov_update_state(OPEN_LIGAND, ubiquitin_file().c_str());
    qov_update_state(MACRO_AUTO_COVERAGE, 0);
    qov_update_state(MACRO_MIN_COVERAGE, 2);
    qov_update_state(ACTIVATE_MACRO_MODEL);
    ASSERT_NE(captured.find("Calculated 2 surface normals"), std::string::npos) << captured;
    ASSERT_EQ(molecule[MOL_RECEPTOR].n_models, 3);
    ASSERT_EQ(molecule[MOL_LIGAND].n_models, 3);

    captured.clear();
    qov_update_state(ACTIVATE_DOCKING);
    EXPECT_EQ(gs.search_kind, 3);
    EXPECT_EQ(ds.r12, ms.separation);
    ASSERT_GT(docking.n_solutions, 0) << captured;
    for (int k = 0; k < docking.n_solutions; k++) {
        EXPECT_GE(docking.soln[k].receptor_model, 1);
        EXPECT_GE(docking.soln[k].ligand_model, 1);
    }
    // The solutions of the run are re-sorted without a new table, re-clustered with one.
    captured.clear();
    qov_update_state(DOCKING_SORT_MODE, 0);
    EXPECT_EQ(captured.find("Clst Soln"), std::string::npos) << captured;
    qov_update_state(DOCKING_CLUSTER_THRESHOLD, 3.0);
    EXPECT_NE(captured.find("Clst Soln"), std::string::npos) << captured;
    qov_update_state(DOCKING_SORT_MODE, 1);
    qov_update_state(VIEW_DOCKING_SOLUTION, 2);
    qov_update_state(VIEW_DOCKING_SOLUTION, 1);
    EXPECT_GE(gs.current_soln_index, 0);

    captured.clear();
    qov_update_state(DELETE_MODELS);
    EXPECT_EQ(captured, "");
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_models, 1);
    EXPECT_EQ(molecule[MOL_LIGAND].n_models, 1);
    EXPECT_EQ(docking.n_solutions, 0);
    EXPECT_EQ(gs.search_kind, 0);
    qov_update_state(VIEW_DOCKING_SOLUTION, 1);
    EXPECT_EQ(gs.current_soln_index, -1);
    qov_update_state(DELETE_MODELS);
    EXPECT_NE(captured.find("Only temporary models (e.g. Macro docking models) models may be deleted.\n"),
              std::string::npos);

    delete_docking_solutions(&docking);
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
}

// ---- Clusters of model pairs, end to end -------------------------------------------------------------

// The solution a saved pose names in its first REMARK that names one (-1 when none).
int named_solution(const std::string &path)
{
    std::istringstream in(read_file_text(path));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("Solution ");
        if (line.compare(0, 6, "REMARK") == 0 && at != std::string::npos) return std::atoi(line.c_str() + at + 9);
    }
    return -1;
}

// The CA atoms of a file's first model, in file order.
std::vector<ca_pairs::xyz> ca_list(const std::string &path)
{
    std::vector<ca_pairs::xyz> out;
    for (const ca_pairs::atom &a : ca_pairs::read_atoms(path))
        if (a.name == "CA") out.push_back(a.p);
    return out;
}

// The ligand atoms a saved pose is measured by: the last `count` atoms of the file (the ligand is
// written after the receptor), or its CA atoms when count is 0.
std::vector<ca_pairs::xyz> ligand_atoms(const std::string &path, size_t count, size_t receptor_ca)
{
    if (count == 0) {
        const std::vector<ca_pairs::xyz> ca = ca_list(path);
        return std::vector<ca_pairs::xyz>(ca.begin() + std::min(receptor_ca, ca.size()), ca.end());
    }
    std::vector<ca_pairs::xyz> out;
    for (const ca_pairs::atom &a : ca_pairs::read_atoms(path)) out.push_back(a.p);
    return std::vector<ca_pairs::xyz>(out.end() - std::min(count, out.size()), out.end());
}

struct model_pairs {
    std::string receptor, ligand;
    const char *settings;  // macro lines before the docking
    std::vector<std::string> said;
    bool every_atom = false;    // the ligand has no CA atom: its poses are compared by all its atoms
    bool several_pairs = true;  // more than one model pair is docked
};

// Docks the model pairs at low sampling and saves the first 150 solutions in cluster order. On the
// saved files alone (every receptor where it was loaded, the ligand's CA atoms compared directly)
// each cluster follows the greedy rule at the default threshold: its leader is its best solution,
// every member lies within the threshold of the leader and inside the window, and no later leader or
// member of a later cluster lies within the threshold of an earlier leader inside the window. Poses
// of different model pairs share clusters where their ligands meet.
void check_saved_clusters(const model_pairs &c)
{
    ASSERT_EQ(access((cache + ".complete").c_str(), F_OK), 0) << "the docking cache fixture has not filled " << cache;
    for (const std::string &f : {c.receptor, c.ligand})
        if (f.empty() || access(f.c_str(), R_OK) != 0) GTEST_SKIP() << "missing: " << f;
    temp_dir tmp;
    write_file_text(tmp / "dock.mac", std::string(low_sampling_lines) + c.settings +
                                          "activate_docking\nsave_summary dock.sum\n"
                                          "docking_cluster_mode 0\nsave_range 1 150 ./ sol pdb\nexit\n");
    const program_run run = one_task_docking(tmp.path, c.receptor, c.ligand, "dock.mac", "run.out");
    ASSERT_EQ(run_program(run), 0) << read_file_text(run.stdout_path);
    const std::string out = read_file_text(run.stdout_path);
    for (const std::string &line : c.said) ASSERT_NE(out.find(line), std::string::npos) << line << out;

    // The rule's settings, as the program has them by default; without refinement no pose has bumps,
    // so every solution is clustered in the first pass.
    const double threshold = 2.0;
    const int window = 200;
    const std::map<int, summary_row> rows = summary_rows(tmp / "dock.sum");
    ASSERT_GT(rows.size(), 150u) << out;
    for (const auto &[s, r] : rows) ASSERT_LE(r.bumps, 0) << "solution " << s;

    // The saved poses: the receptor's CA atoms where its file has them, then the ligand's (all its
    // atoms when it has no CA).
    const std::vector<ca_pairs::xyz> receptor_ca = ca_list(c.receptor);
    const size_t ligand_n = c.every_atom ? ca_pairs::read_atoms(c.ligand).size() : ca_list(c.ligand).size();
    ASSERT_GT(ligand_n, 0u) << c.ligand;
    std::map<int, std::vector<ca_pairs::xyz>> pose;  // solution -> ligand atoms
    for (int p = 1; p <= 150; p++) {
        char name[32];
        std::snprintf(name, sizeof name, "sol%04d.pdb", p);
        const std::vector<ca_pairs::xyz> ca = ca_list(tmp / name);
        ASSERT_EQ(ca.size(), receptor_ca.size() + (c.every_atom ? 0 : ligand_n)) << name;
        const std::vector<ca_pairs::xyz> in_place(ca.begin(), ca.begin() + receptor_ca.size());
        ASSERT_LT(ca_pairs::rms(in_place, receptor_ca), 0.001) << name << ": the receptor has moved";
        std::vector<ca_pairs::xyz> &ligand = pose[named_solution(tmp / name)];
        ligand = ligand_atoms(tmp / name, c.every_atom ? ligand_n : 0, receptor_ca.size());
        ASSERT_EQ(ligand.size(), ligand_n) << name;
    }
    ASSERT_EQ(pose.size(), 150u);

    // Coordinates are written to 0.001 A. The rule's RMS is taken over the CA atoms both poses
    // have (all atoms for a ligand without any), as here.
    const double slack = 0.005;
    std::map<int, int> leader;  // cluster -> its best solution
    for (const auto &[s, r] : rows)
        if (!leader.count(r.cluster)) leader[r.cluster] = s;
    std::set<std::string> models;  // the leaders' model pairs
    std::set<int> mixed;           // clusters of more than one model pair
    for (const auto &[s, ligand_ca] : pose) {
        const summary_row &r = rows.at(s);
        const int first = leader.at(r.cluster);
        ASSERT_TRUE(pose.count(first)) << "the leader of solution " << s << "'s cluster was not saved";
        if (first == s) {
            models.insert(r.models);
        } else {
            const double d = ca_pairs::rms(pose.at(first), ligand_ca);
            EXPECT_LT(d, threshold + slack) << "solution " << s << " and its leader " << first;
            EXPECT_LT(s - first, window) << "solution " << s << " and its leader " << first;
            if (rows.at(first).models != r.models) mixed.insert(r.cluster);
        }
        // An earlier cluster's leader would have taken it.
        for (const auto &[k, l] : leader) {
            if (k >= r.cluster || l >= s || s - l >= window || !pose.count(l)) continue;
            EXPECT_GE(ca_pairs::rms(pose.at(l), ligand_ca), threshold - slack)
                << "solution " << s << " (cluster " << r.cluster << ") and leader " << l << " (cluster " << k << ")";
        }
    }
    if (c.several_pairs) {
        EXPECT_GE(models.size(), 3u);
        EXPECT_FALSE(mixed.empty()) << "no saved cluster joins poses of different model pairs";
    } else {
        // Some poses share a cluster, and far more clusters are found than a window's worth of
        // poses held together would give.
        EXPECT_LT(leader.size(), rows.size());
        EXPECT_GT(leader.size(), 10u);
    }
}

// Barstar over the surface of HIV protease from 20 surface normals: 21 model pairs, the receptor as
// loaded and 20 spawned orientations.
TEST(SavedClusters, OverAProteaseSurfaceFollowTheGreedyRule)
{
    check_saved_clusters({"/usr/share/pymol/data/tut/1hpv.pdb", bm5_file("1AY7_l_u.pdb"),
                          "macro_auto_coverage 0\nmacro_min_coverage 20\nactivate_macro_model\n",
                          {"Calculated 20 surface normals", "Docking 21 pairs of starting orientations...\n"}});
}

// The ten models of an NMR ensemble of ubiquitin against ribonuclease Sa.
TEST(SavedClusters, OfAnNmrEnsembleFollowTheGreedyRule)
{
    check_saved_clusters({bm5_file("1AY7_r_u.pdb"), "/usr/share/freesasa/test-data/1d3z.pdb", "",
                          {"Found 10 models in PDB file.\n", "Docking 10 pairs of models...\n"}});
}

// Two sugars without protein or nucleic-acid atoms on ribonuclease Sa: compared by all 28 atoms.
TEST(SavedClusters, OfAnAllHeteroLigandFollowTheGreedyRule)
{
    if (!alternates_file_present()) GTEST_SKIP() << "missing: " << alternates_7ddo;
    temp_dir files;
    std::istringstream in(gunzipped_text(alternates_7ddo));
    std::string sugars;
    int taken = 0;
    for (std::string line; taken < 28 && std::getline(in, line);)
        if (line.compare(0, 6, "HETATM") == 0 && line.find(" NAG ") != std::string::npos) {
            sugars += line + "\n";
            taken++;
        }
    ASSERT_EQ(taken, 28);
    write_file_text(files / "nag2.pdb", sugars);
    check_saved_clusters({bm5_file("1AY7_r_u.pdb"),
                          files / "nag2.pdb",
                          "",
                          {"The ligand has no CA, C1* or backbone atom: clustering compares its poses by its 28 "
                           "atoms in use.\n"},
                          true,
                          false});
}

}  // namespace
