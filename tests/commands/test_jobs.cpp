// Jobs and the solution table: the rows and texts of hand-made solutions, the
// display order and the selection in and out of cluster view, the separation
// a selection shows, and whether ACTIVATE_DOCKING posts its job to the
// interface or runs it at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "surfaces/qov_platonic.h"

namespace {

// What the commands post toward the interface, and a switch that makes them
// believe the interface runs.
struct posted_jobs {
    int gui_on = 0;
    int job = 0;
    int docking_max = -1;
    int docking_solution = -9;
    int matching_solution = -9;
};

posted_jobs &seen()
{
    static posted_jobs values;
    return values;
}

void record_jobs()
{
    seen() = posted_jobs();
    qov_view_hooks h{};
    h.gui_enabled = [] { return seen().gui_on; };
    h.post_qov_job = [](int job) { seen().job = job; };
    h.post_docking_max = [](int n) { seen().docking_max = n; };
    h.post_docking_solution = [](int n) { seen().docking_solution = n; };
    h.post_matching_solution = [](int n) { seen().matching_solution = n; };
    qov_register_view(h);
}

// A molecule of `models` MODEL blocks, each two water oxygens, shifted by dx.
std::string models_text(int models, double dx)
{
    std::string text;
    char line[100];
    for (int m = 1; m <= models; m++) {
        std::snprintf(line, sizeof line, "MODEL %8d\n", m);
        text += line;
        for (int k = 0; k < 2; k++) {
            std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n",
                          k + 1, k + 1, dx + 3.0 * k, 0.2 * m, 0.0);
            text += line;
        }
        text += "ENDMDL\n";
    }
    return text;
}

class Jobs : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        record_jobs();
        write_text(dir + "/r.pdb", models_text(1, 0.0));
        write_text(dir + "/l.pdb", models_text(3, 20.0));
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    }
    void TearDown() override
    {
        qov_register_view(qov_view_hooks{});
        slots_test::TearDown();
    }
    // Two solutions in two clusters, as a docking job leaves them.
    void two_solutions()
    {
        allocate_docking_solutions(&docking, 2);
        docking.n_solutions = 2;
        qov_soln &a = docking.soln[0];
        a.receptor_model = 1;
        a.ligand_model = 3;
        a.e_total = -123.4f;
        a.e_shape = -100.0f;
        a.v_shape = 55.5f;
        a.v_clash = 3.2f;
        a.bumps = 2;
        a.rms = 4.56f;
        a.r12 = 31.5f;
        qov_soln &b = docking.soln[1];
        b.receptor_model = 0;
        b.ligand_model = 1;
        b.e_total = -50.0f;
        b.e_shape = -60.25f;
        b.v_shape = 10.0f;
        b.rms = -1.0f;
        b.r12 = 27.0f;
        docking.cluster[0] = 0;
        docking.cluster[1] = 1;
        docking.n_clusters = 2;
        gs.search_kind = 2;
    }
};

const char *const row1 = "   1    1 001:003  -123.4  -100.0   -23.4    55.5    3.2   2   4.56\n";
const char *const row2 = "   2    2 001:001   -50.0   -60.2    10.2    10.0    0.0   0  -1.00\n";

TEST_F(Jobs, TableAndTextsOfHandMadeSolutions)
{
    two_solutions();
    message_capture log;
    apply_clustering(0);
    const std::string rule = "---- ---- ------- ------- ------- ------- ------- ------  --- -----\n";
    log.clear();
    print_solutions();
    EXPECT_EQ(log.text(), "BUFFER_ON\n" + rule + "Clst Soln  Models  Etotal  Eshape  Eforce  Vshape Vclash  Bmp  RMS\n" +
                              rule + row1 + row2 + std::string(94, '-') + "\n" + "BUFFER_OFF\n");

    // The shown solution: cluster 1, the best one. A receptor model of 0 is
    // taken as model 1.
    EXPECT_EQ(gs.current_soln_index, 0);
    log.clear();
    print_solution();
    EXPECT_EQ(log.text(), row1);
    EXPECT_STREQ(get_solution_text1(), "Cluster: 1 Solution: 1 Models: 1:3 H-Bonds: -1 Bumps: 2 RMS: 4.56");
    EXPECT_STREQ(get_solution_text2(), "Etotal: -123.40 Eshape: -100.00 Eforce: -23.40 Vshape: 55.50 Vclash: 3.20");
    EXPECT_EQ(molecule[MOL_LIGAND].current_model, 3);
    EXPECT_EQ(molecule[MOL_LIGAND].models[3].shown, 1);
    EXPECT_EQ(molecule[MOL_LIGAND].models[1].shown, 0);
    EXPECT_DOUBLE_EQ(gs.separation, 31.5);
    select_solution(1);
    EXPECT_EQ(molecule[MOL_RECEPTOR].current_model, 1);
    EXPECT_EQ(molecule[MOL_LIGAND].current_model, 1);
    EXPECT_DOUBLE_EQ(gs.separation, 27.0);
    EXPECT_EQ(seen().docking_solution, 1);
    EXPECT_EQ(seen().matching_solution, -1);

    // Docking of spawned models keeps the committed separation; a matching
    // job posts to the matching slider.
    gs.shown_separation = 12.5;
    gs.search_kind = 3;
    select_solution(0);
    EXPECT_DOUBLE_EQ(gs.separation, 12.5);
    gs.search_kind = 1;
    select_solution(1);
    EXPECT_EQ(seen().matching_solution, 1);
    EXPECT_EQ(seen().docking_solution, -1);

    // None shown: the committed separation and RMS in the row.
    select_solution(-1);
    log.clear();
    print_solution();
    EXPECT_EQ(log.text(), "   0    0 000:000     0.0     0.0     0.0     0.0   12.5   0  -1.00\n");
    EXPECT_STREQ(get_solution_text2(), "");
    EXPECT_EQ(std::string(get_solution_text1()).rfind("Receptor: ", 0), 0u);
    qov_update_state(CLOSE_RECEPTOR);
    select_solution(-1);
    EXPECT_EQ(std::string(get_solution_text1()).rfind("  Ligand: ", 0), 0u) << get_solution_text1();
}

TEST_F(Jobs, ClusterStatistics)
{
    two_solutions();
    message_capture log;
    apply_clustering(0);
    log.clear();
    print_clusters();
    const std::string rule = "------- ----  -------  -------  -------  -------\n";
    EXPECT_EQ(log.text(), "BUFFER_ON\n\n             Cluster Statistics\n             ------------------\n" + rule +
                              "Cluster Size    Emin     Esum     Eave     Ewgt \n" + rule +
                              "    1      1   -123.4   -123.4   -123.4   -123.4\n"
                              "    2      1    -50.0    -50.0    -50.0    -25.0\n" +
                              rule + "\nBUFFER_OFF\n");
}

TEST_F(Jobs, StatusTextShowsTheKeysUnderTheLogoElseTheFrameRate)
{
    gs.display_mode = 2;
    EXPECT_STREQ(get_frame_rate_text(), "ESC=Exit, F=Full-Screen (G=GUI), P=Projection, B=Background.");
    qov_view_hooks h{};
    h.gui_have_stereo = [] { return 1; };
    h.gui_frame_rate = [] { return 24.6; };
    qov_register_view(h);
    EXPECT_STREQ(get_frame_rate_text(), "ESC=Exit, F=Full-Screen (G=GUI), S=Stereo, P=Projection, B=Background.");
    gs.display_mode = 0;
    EXPECT_STREQ(get_frame_rate_text(), "Frame Rate: 25/s");
}

TEST_F(Jobs, HugeNumbersNeverCutOrOverflowTheTexts)
{
    two_solutions();
    docking.soln[0].e_total = 3.0e38f;
    docking.soln[0].e_shape = -3.0e38f;
    docking.soln[0].v_shape = 3.0e38f;
    docking.soln[0].rms = -3.0e38f;
    apply_clustering(0);
    std::string text = get_solution_text2();
    EXPECT_NE(text.find("Vclash: 3.20"), std::string::npos) << text;
    message_capture log;
    print_solution();
    EXPECT_EQ(log.text().back(), '\n');
    EXPECT_GT(log.text().size(), 160u);
    EXPECT_NE(log.text().find("300000000"), std::string::npos);
}

// 30 solutions in 4 clusters: cluster view counts clusters, sort mode 0 counts
// positions in solution order.
TEST_F(Jobs, SelectionInAndOutOfClusterView)
{
    allocate_docking_solutions(&docking, 30);
    docking.n_solutions = 30;
    for (int i = 0; i < 30; i++) {
        docking.cluster[i] = (i * 7 + 3) % 4;
        docking.soln[i].ligand_model = docking.soln[i].receptor_model = 1;
        docking.soln[i].r12 = 20.0f + i;
    }
    docking.n_clusters = 4;
    gs.search_kind = 2;
    message_capture log;
    apply_clustering(0);
    EXPECT_EQ(seen().docking_max, 4);
    for (int p = 1; p < 30; p++) {
        int a = docking.order[p - 1], b = docking.order[p];
        ASSERT_TRUE(docking.cluster[a] < docking.cluster[b] || (docking.cluster[a] == docking.cluster[b] && a < b));
    }
    // Cluster 2: i with (7 i + 3) mod 4 = 2 first at i = 1.
    select_solution(2);
    EXPECT_EQ(gs.current_solution, 2);
    EXPECT_EQ(gs.current_soln_index, 1);
    EXPECT_EQ(qov_solution_at(2), 1);
    select_solution(4);
    EXPECT_EQ(gs.current_solution, -1);
    EXPECT_EQ(gs.current_soln_index, -1);

    cs.sort_mode = 0;
    apply_clustering(0);
    EXPECT_EQ(seen().docking_max, 30);
    for (int p = 0; p < 30; p++) EXPECT_EQ(docking.order[p], p);
    select_solution(2);
    EXPECT_EQ(gs.current_soln_index, 2);
    EXPECT_DOUBLE_EQ(gs.separation, 22.0);
    select_solution(30);
    EXPECT_EQ(gs.current_soln_index, -1);
}

TEST_F(Jobs, ADockingJobIsPostedToARunningInterfaceAndRunsAtOnceOtherwise)
{
    // A small search of molecules with nothing to dock stays short: its last line shows that it
    // ran. Its checks need the sample sets.
    setup_platonic();
    const qov_dock_params kept = ds;
    ds.scan_order = 0;
    ds.search_order = 8;
    ds.receptor_samples = ds.ligand_samples = 12;
    ds.r12_steps = 3;
    const std::string ran = "\nDocking done in a total of ";
    // No interface: the job runs at once.
    {
        message_capture log;
        qov_update_state(ACTIVATE_DOCKING);
        EXPECT_NE(log.text().find(ran), std::string::npos) << log.text();
        EXPECT_EQ(seen().job, 0);
        EXPECT_EQ(gs.search_kind, 2);
        EXPECT_EQ(ds.problem, 2);
    }
    // The interface runs and no macro: posted, not run.
    seen().gui_on = 1;
    {
        message_capture log;
        qov_update_state(ACTIVATE_DOCKING);
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(seen().job, 1);
    }
    // A job that its settings refuse is told so at once and posts nothing, nor changes the kind of
    // the results held.
    seen().job = 0;
    ds.search_order = 0;
    gs.search_kind = 1;
    {
        message_capture log;
        qov_update_state(ACTIVATE_DOCKING);
        EXPECT_EQ(log.text(), "*Error* Docking search order 0 is outside 1..32.\n");
        EXPECT_EQ(seen().job, 0);
        EXPECT_EQ(gs.search_kind, 1);
    }
    ds.search_order = 8;
    // Inside a macro the job runs at once, also with the interface.
    write_text(dir + "/job.mac", "activate_docking\n");
    {
        message_capture log;
        qov_run_macro((dir + "/job.mac").c_str());
        EXPECT_NE(log.text().find(ran), std::string::npos) << log.text();
        EXPECT_EQ(seen().job, 0);
    }
    seen().gui_on = 0;

    // Spawned orientations on both sides dock at the multi-chain separation.
    write_text(dir + "/r1.pdb", models_text(1, 0.0).substr(15));
    write_text(dir + "/l1.pdb", models_text(1, 20.0).substr(15));
    {
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, (dir + "/r1.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l1.pdb").c_str());
    }
    qov_model_spawn(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], qov_point{0, 0, 0}, qov_point{0, 0, 20});
    ms.separation = 33.0;
    {
        message_capture log;
        qov_update_state(ACTIVATE_DOCKING);
    }
    EXPECT_EQ(gs.search_kind, 3);
    EXPECT_EQ(ds.problem, 3);
    EXPECT_DOUBLE_EQ(ds.r12, 33.0);
    ds = kept;

    // Without a ligand the job is refused.
    qov_update_state(CLOSE_LIGAND);
    message_capture log;
    qov_update_state(ACTIVATE_DOCKING);
    EXPECT_EQ(log.text(), "*Error* Docking needs both a Receptor and a Ligand to be open: the Ligand is not.\n");
}

TEST_F(Jobs, ViewDockingSolutionShowsAndPrintsTheSolution)
{
    two_solutions();
    {
        message_capture quiet;
        apply_clustering(0);
    }
    message_capture log;
    qov_update_state(VIEW_DOCKING_SOLUTION, 2);
    EXPECT_EQ(gs.current_soln_index, 1);
    EXPECT_EQ(log.text(), row2);
    // The same again, or after a matching job, only resets the slider.
    log.clear();
    seen().docking_solution = 5;
    qov_update_state(VIEW_DOCKING_SOLUTION, 2);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(seen().docking_solution, -1);
    gs.search_kind = 1;
    qov_update_state(VIEW_DOCKING_SOLUTION, 1);
    EXPECT_EQ(gs.current_soln_index, 1);
    // A number past the solutions is refused and the one shown stays; 0 shows none.
    gs.search_kind = 2;
    log.clear();
    qov_update_state(VIEW_DOCKING_SOLUTION, 9);
    EXPECT_EQ(gs.current_soln_index, 1);
    EXPECT_NE(log.text().find("*Warning* VIEW_DOCKING_SOLUTION: there is no cluster 9 (the results hold 1..2) - "
                              "command ignored.\n"),
              std::string::npos)
        << log.text();
    qov_update_state(VIEW_DOCKING_SOLUTION, 0);
    EXPECT_EQ(gs.current_soln_index, -1);
}

}  // namespace
