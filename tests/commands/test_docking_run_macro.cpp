// Docking over spawned model orientations, in this process: ACTIVATE_MACRO_MODEL turns two
// surface normals of ubiquitin into model pairs, ACTIVATE_DOCKING docks them at the sampling
// separation (search kind 3), the solutions are re-sorted and re-clustered, a solution is shown,
// and DELETE_MODELS returns both molecules to one model and frees the solutions so that nothing is
// shown afterwards. The translation matrices come from the docking cache fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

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
#include "tests/common/message_capture.h"
#include "tests/common/pdb_atoms.h"
#include "tests/docking/small_docking.h"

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

}  // namespace
