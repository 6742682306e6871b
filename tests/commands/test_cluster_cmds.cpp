// The clustering and multi-chain sampling commands: the lines they learn and
// the values they store, re-sorting against re-clustering the last solutions,
// which settings drop the receptor's normals, and the removal of spawned
// models with the solutions made on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "commands/qov_dispatch.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_macro.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "qov_core_test.h"
#include "runtime/qov_vm.h"

namespace {

// -9 means that nothing was posted, which keeps a hook that was never called apart from one that
// was called with 0.
struct posted_sampling {
    int normal_auto = -9;
    int redraws = 0;
    int normal_display = -9;
};

// The hooks are lambdas without captures, so they need one shared place that they can reach
// without a pointer to the test.
posted_sampling &posted_s()
{
    static posted_sampling values;
    return values;
}

void record_sampling()
{
    // Old values are cleared before the hooks are registered, so the counts start from this call.
    // Hooks that are not set here stay empty.
    posted_s() = posted_sampling();
    qov_view_hooks h{};
    h.post_normal_auto = [](int flag) { posted_s().normal_auto = flag; };
    h.post_redraw = [] { posted_s().redraws++; };
    h.post_normal_display = [](int flag) { posted_s().normal_display = flag; };
    qov_register_view(h);
}

// A molecule of `models` MODEL blocks of three water oxygens, shifted by dx.
std::string waters(int models, double dx)
{
    std::string text;
    char line[100];
    for (int m = 1; m <= models; m++) {
        // A single model is written without MODEL records, so the file opens as an ordinary
        // molecule; two or more make it a file of models.
        if (models > 1) {
            std::snprintf(line, sizeof line, "MODEL %8d\n", m);
            text += line;
        }
        for (int k = 0; k < 3; k++) {
            // The widths follow the fixed PDB columns. The first model's second water with dx 0
            // lies at 3.000, 0.700, 0.300, and each further model is shifted by 0.2 in y.
            std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n",
                          k + 1, k + 1, dx + 3.0 * k, 0.5 * k + 0.2 * m, 0.3 * k);
            text += line;
        }
        if (models > 1) text += "ENDMDL\n";
    }
    return text;
}

// The fixture records what the commands post to the view and clears the macro chains before and
// after each test, so that neither hooks nor chains reach the next one.
class ClusterCmds : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        record_sampling();
        set_macro_chains(nullptr);
    }
    void TearDown() override
    {
        qov_register_view(qov_view_hooks{});
        set_macro_chains(nullptr);
        slots_test::TearDown();
    }
    // The ligand is the same three waters moved 20 along x. Passing 2 for the receptor gives a
    // molecule that already has several models of its own.
    void open_pair(int receptor_models = 1)
    {
        write_text(dir + "/r.pdb", waters(receptor_models, 0.0));
        write_text(dir + "/l.pdb", waters(1, 20.0));
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    }
    // Three solutions of one pose in three clusters, best first, as a job
    // leaves them, with the best one shown.
    void solutions()
    {
        allocate_docking_solutions(&docking, 3);
        docking.n_solutions = 3;
        for (int s = 0; s < 3; s++) {
            qov_soln &x = docking.soln[s];
            x.receptor_model = 1;
            x.ligand_model = 1;
            // The energies are -100, -90 and -80, so by energy the order is 0, 1, 2.
            x.e_total = -100.0f + 10.0f * s;
            x.e_shape = x.e_total;
            x.r12 = 25.0f;
            // The clusters run the other way, 2, 1, 0, so sorting by cluster puts solution 2
            // first. The opposite orders let a test tell which sorting was used.
            docking.cluster[s] = 2 - s;
        }
        docking.n_clusters = 3;
        gs.search_kind = 2;
        message_capture quiet;
        // This sorts and shows the solutions with the clusters given above; it does not group them
        // again, or the three equal poses would fall into one cluster.
        apply_clustering(0);
    }
    // Two made-up normals on the receptor.
    static void give_normals()
    {
        qov_molecule *r = &molecule[MOL_RECEPTOR];
        // Normals from an earlier call are released first, since the pointers are about to be
        // overwritten.
        delete_molecule_normals(r);
        r->normals_outer = static_cast<qov_point *>(qov_vm_get_0(2 * sizeof(qov_point)));
        r->normals_inner = static_cast<qov_point *>(qov_vm_get_0(2 * sizeof(qov_point)));
        r->normals_outer[0] = pt_make(0.0, 0.0, 20.0);
        r->normals_outer[1] = pt_make(20.0, 0.0, 0.0);
        r->n_normals = 2;
    }
    // Kept in the fixture so that repeated calls of learned_lines in one test share the same
    // counter.
    int lessons = 0;
};

TEST_F(ClusterCmds, LearnedLinesAndStoredValues)
{
    // Each row sends one command, then checks the line learned and the value held. A window of 0
    // is raised to 1, and the line shows the raised value. A minimum coverage of 40 turns
    // automatic coverage off and posts that, while 25 is the value already held, so nothing is
    // learned or posted. Both chain commands store into the same list.
    struct Case {
        std::function<void()> send;
        const char *learned;  // "" when nothing is learned
        std::function<bool()> stored;
    } cases[] = {
        {[] { qov_update_state(DOCKING_SORT_MODE, 0); }, "docking_sort_mode 0\n", [] { return cs.sort_mode == 0; }},
        {[] { qov_update_state(DOCKING_CLUSTER_MODE, 0); }, "docking_cluster_mode 0\n",
         [] { return cs.cluster_mode == 0; }},
        {[] { qov_update_state(DOCKING_CLUSTER_THRESHOLD, 3.0); }, "docking_cluster_threshold 3.00\n",
         [] { return cs.rms_threshold == 3.0; }},
        {[] { qov_update_state(DOCKING_CLUSTER_THRESHOLD, 2.0); }, "docking_cluster_threshold 2.00\n",
         [] { return cs.rms_threshold == 2.0; }},
        {[] { qov_update_state(DOCKING_CLUSTER_BUMPS, 3); }, "docking_cluster_bumps  3\n",
         [] { return cs.bumps_limit == 3; }},
        {[] { qov_update_state(DOCKING_CLUSTER_WINDOW, 0); }, "docking_cluster_window  1\n",
         [] { return cs.window == 1; }},
        {[] { qov_update_state(DOCKING_CLUSTER_WINDOW, 150); }, "docking_cluster_window 150\n",
         [] { return cs.window == 150; }},
        {[] { qov_update_state(MACRO_NORMAL_DISPLAY, 1); }, "macro_normal_display 1\n",
         [] { return ms.normal_display == 1; }},
        {[] { qov_update_state(MACRO_SPHERE_DISPLAY, 1); }, "macro_sphere_display 1\n",
         [] { return ms.sphere_display == 1; }},
        {[] { qov_update_state(MACRO_DOCKING_SEPARATION, 30.5); }, "macro_docking_separation 30.500000\n",
         [] { return ms.separation == 30.5; }},
        {[] { qov_update_state(MACRO_SPHERE_RADIUS, 12.0); }, "macro_sphere_radius 12.000000\n",
         [] { return ms.sphere_radius == 12.0; }},
        {[] { qov_update_state(MACRO_WEIGHTING, 1.5); }, "macro_weighting 1.500000\n",
         [] { return ms.weighting == 1.5; }},
        {[] { qov_update_state(MACRO_AUTO_COVERAGE, 0); }, "macro_auto_coverage 0\n",
         [] { return ms.auto_coverage == 0; }},
        {[] { qov_update_state(MACRO_MIN_COVERAGE, 40); }, "macro_min_coverage 40\n",
         [] { return ms.min_coverage == 40 && ms.auto_coverage == 0 && posted_s().normal_auto == 0; }},
        {[] { qov_update_state(MACRO_MIN_COVERAGE, 25); }, "",
         [] { return ms.min_coverage == 25 && ms.auto_coverage == 1 && posted_s().normal_auto == -9; }},
        {[] { qov_update_state(MACRO_MATCH_CHAINS, "AB"); }, "macro_match_chains AB\n",
         [] { return std::string(macro_chains()) == "AB"; }},
        {[] { qov_update_state(MACRO_CHANGE_CHAINS, "C"); }, "macro_change_chains C\n",
         [] { return std::string(macro_chains()) == "C"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.learned);
        // Each row starts from the initial settings. The row that sends 25 depends on this: after
        // the 40 of the row before it, 25 would be a change and would be learned.
        reset_slots();
        record_sampling();
        std::string said;
        EXPECT_EQ(learned_lines(dir, lessons, c.send, &said), c.learned);
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(said.find("not available"), std::string::npos) << said;
    }
}

TEST_F(ClusterCmds, SortModeResortsAndThresholdReclusters)
{
    open_pair();
    solutions();
    ASSERT_EQ(docking.order[0], 2);  // cluster order: the third solution opens cluster 0

    message_capture log;
    // Mode 0 sorts by energy, which turns the order around to 0, 1, 2. The table headed "Clst
    // Soln" appears only when the solutions are clustered again, so its absence is checked too.
    qov_update_state(DOCKING_SORT_MODE, 0);
    EXPECT_EQ(log.text().find("Clst Soln"), std::string::npos) << log.text();
    for (int p = 0; p < 3; p++) EXPECT_EQ(docking.order[p], p);
    EXPECT_EQ(docking.n_clusters, 3);  // not clustered again

    log.clear();
    qov_update_state(DOCKING_CLUSTER_THRESHOLD, 3.0);
    EXPECT_EQ(count_of(log.text(), "Clst Soln"), 1) << log.text();
    EXPECT_EQ(docking.n_clusters, 1);  // one pose: one cluster

    log.clear();
    qov_update_state(DOCKING_CLUSTER_THRESHOLD, 3.0);  // held: nothing but the line
    EXPECT_EQ(log.text(), "");

    log.clear();
    const int redraws = posted_s().redraws;
    // A changed bump limit clusters once and asks for exactly one redraw, so the count is taken
    // just before the command.
    qov_update_state(DOCKING_CLUSTER_BUMPS, 2);
    EXPECT_EQ(count_of(log.text(), "Clst Soln"), 1) << log.text();
    EXPECT_EQ(posted_s().redraws, redraws + 1);
}

TEST_F(ClusterCmds, WideWindowWarnsOnceAndReclusters)
{
    open_pair();
    solutions();
    message_capture log;
    qov_update_state(DOCKING_CLUSTER_WINDOW, 500);
    EXPECT_EQ(count_of(log.text(), "*Warning* Clustering will be slow with a cluster window of: 500\n"), 1);
    EXPECT_EQ(count_of(log.text(), "Clst Soln"), 1);
    EXPECT_EQ(cs.window, 500);
    log.clear();
    // The value is already held, so neither the warning nor the clustering is repeated.
    qov_update_state(DOCKING_CLUSTER_WINDOW, 500);
    EXPECT_EQ(log.text(), "");
    // Values below 1 are raised to 1, so a negative window is stored as the smallest one.
    qov_update_state(DOCKING_CLUSTER_WINDOW, -3);
    EXPECT_EQ(cs.window, 1);
}

TEST_F(ClusterCmds, SettingsDropTheNormalsAndChangeChainsKeepsThem)
{
    open_pair();
    struct Case {
        std::function<void()> send;
        bool kept;
    } cases[] = {
        {[] { qov_update_state(MACRO_NORMAL_DISPLAY, 1); }, true},
        {[] { qov_update_state(MACRO_SPHERE_DISPLAY, 1); }, true},
        {[] { qov_update_state(MACRO_CHANGE_CHAINS, "A"); }, true},
        {[] { qov_update_state(MACRO_MATCH_CHAINS, "A"); }, false},
        {[] { qov_update_state(MACRO_DOCKING_SEPARATION, 20.0); }, false},
        {[] { qov_update_state(MACRO_SPHERE_RADIUS, 10.0); }, false},
        {[] { qov_update_state(MACRO_WEIGHTING, 0.5); }, false},
        {[] { qov_update_state(MACRO_AUTO_COVERAGE, 1); }, false},
        {[] { qov_update_state(MACRO_MIN_COVERAGE, 7); }, false},
    };
    int k = 0;
    for (const Case &c : cases) {
        // k is raised here, so further down it counts rows from 1, and k == 3 is the third row,
        // the one for change chains.
        SCOPED_TRACE(k++);
        // The normals are made anew for each row, because the row before may have dropped them.
        give_normals();
        const int redraws = posted_s().redraws;
        message_capture quiet;
        c.send();
        // The count and the pointer are checked together, since a count of 0 beside a remaining
        // array, or the reverse, would leave the molecule inconsistent.
        EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, c.kept ? 2 : 0);
        EXPECT_EQ(molecule[MOL_RECEPTOR].normals_outer != nullptr, c.kept);
        EXPECT_EQ(posted_s().redraws, redraws + (k == 3 ? 0 : 1));  // change chains asks no redraw
    }
}

// Spawned models with solutions on them, as a multi-chain docking run leaves
// them.
void spawn_two_with_solutions()
{
    qov_model_spawn(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], pt_make(0, 0, 5), pt_make(0, 0, 30));
    qov_model_spawn(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], pt_make(5, 0, 0), pt_make(30, 0, 0));
    allocate_docking_solutions(&docking, 2);
    docking.n_solutions = 2;
    for (int s = 0; s < 2; s++) {
        // Models are counted from 1 and solutions from 0, so solution 0 stands on model 1 and
        // solution 1 on model 2, in both molecules.
        docking.soln[s].receptor_model = s + 1;
        docking.soln[s].ligand_model = s + 1;
        docking.cluster[s] = s;
    }
    docking.n_clusters = 2;
    gs.search_kind = 3;
    message_capture quiet;
    apply_clustering(0);
}

TEST_F(ClusterCmds, DeleteModelsReturnsOneModelAndFreesTheSolutions)
{
    open_pair();
    spawn_two_with_solutions();
    // The model each molecule was opened with and the two spawned ones make 3.
    ASSERT_EQ(molecule[MOL_RECEPTOR].n_models, 3);
    ASSERT_EQ(gs.current_soln_index, 0);

    std::string said;
    EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(DELETE_MODELS); }, &said), "delete_models\n");
    EXPECT_EQ(said, "");
    for (int slot : {MOL_RECEPTOR, MOL_LIGAND}) {
        EXPECT_EQ(molecule[slot].n_models, 1);
        EXPECT_EQ(molecule[slot].model_kind, MODEL_SINGLE);
    }
    // The solutions refer to models by number, so they cannot outlive them. The array, the shown
    // index and the search kind are all reset together.
    EXPECT_EQ(docking.n_solutions, 0);
    EXPECT_EQ(docking.soln, nullptr);
    EXPECT_EQ(gs.current_soln_index, -1);
    EXPECT_EQ(gs.search_kind, 0);

    message_capture log;
    qov_update_state(VIEW_DOCKING_SOLUTION, 1);  // nothing to show
    EXPECT_EQ(gs.current_soln_index, -1);
    qov_update_state(DELETE_MODELS);
    // Both molecules are back to a single model and are refused, but the message appears once for
    // the pair.
    EXPECT_EQ(count_of(log.text(), "Only temporary models (e.g. Macro docking models) models may be deleted.\n"), 1);
}

TEST_F(ClusterCmds, DeleteModelsWithOneSlotOrNone)
{
    message_capture log;
    // With no molecule open the command says nothing; with only the ligand open it reports that
    // there is nothing temporary to delete.
    qov_update_state(DELETE_MODELS);
    EXPECT_EQ(log.text(), "");
    write_text(dir + "/l.pdb", waters(1, 20.0));
    qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    log.clear();
    qov_update_state(DELETE_MODELS);
    EXPECT_EQ(log.text(), "Only temporary models (e.g. Macro docking models) models may be deleted.\n");
}

TEST_F(ClusterCmds, ActivateMacroModelRefusals)
{
    write_text(dir + "/r.pdb", waters(1, 0.0));
    std::string said;
    {
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
    }
    // The line is learned although the command is refused for want of a ligand.
    EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(ACTIVATE_MACRO_MODEL); }, &said),
              "activate_macro_model\n");
    EXPECT_NE(said.find("*Warning* Both a receptor and a ligand must be open for this to work.\n"), std::string::npos)
        << said;

    // Two MODEL blocks make the receptor's models part of its file, and such a molecule takes no
    // spawned ones.
    open_pair(2);
    ASSERT_EQ(molecule[MOL_RECEPTOR].model_kind, MODEL_FILE);
    message_capture log;
    qov_update_state(ACTIVATE_MACRO_MODEL);
    EXPECT_NE(log.text().find("*Warning* New model orientations cannot be created for NMR structures.\n"),
              std::string::npos)
        << log.text();
    // A refusal must leave both molecules as they were, with 2 models and 1.
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_models, 2);
    EXPECT_EQ(molecule[MOL_LIGAND].n_models, 1);
}

TEST_F(ClusterCmds, ActivateMacroModelFirstReducesAndFreesThePreviousRun)
{
    open_pair();
    spawn_two_with_solutions();
    message_capture quiet;
    qov_update_state(ACTIVATE_MACRO_MODEL);
    EXPECT_EQ(docking.n_solutions, 0);
    EXPECT_EQ(gs.current_soln_index, -1);
    EXPECT_EQ(gs.search_kind, 0);
    // The hook was called with 0; had it not been called, the value would still be -9.
    EXPECT_EQ(posted_s().normal_display, 0);
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, 0);
}

}  // namespace
