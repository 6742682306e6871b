// Scene set-up without a display: the view volumes of the molecules, the
// logo and the test shapes, and the sphere mesh openings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/qov_open.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "view_recorder.h"

namespace {

// Marks a slot as holding a molecule with a box of the given diagonal along x.
void fake_molecule(int slot, double diagonal)
{
    molecule[slot].open = 1;
    molecule[slot].box = qov_box{pt_zero(), pt_make(diagonal, 0, 0)};
}

class ViewVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_view();
        qov_init_state();
        qov_allocate_molecules();
        for (int k = 0; k < MOL_SLOTS; k++) molecule[k].open = 0;
    }
    void TearDown() override
    {
        for (int k = 0; k < MOL_SLOTS; k++) molecule[k].open = 0;
    }
};

TEST_F(ViewVolume, MoleculesSetTheVolumeFromTheLargestBoxAndTheSeparation)
{
    struct Case {
        double receptor, ligand, separation;
        int width, height;
        float left, bottom, z_near, z_far;
    } cases[] = {
        // A ligand alone: X = Y = Z = 0.75 x 40 + 2; a square view without pixels.
        {0, 40, 99, 0, 0, -16.0f, -16.0f, 64.0f, 128.0f},
        // A tall window keeps X = 32 and stretches Y to 3 x 32.
        {0, 40, 99, 300, 900, -16.0f, -48.0f, 64.0f, 128.0f},
        // A pair, centred on its midpoint: 0.75 x 60 + 35 + 2 = 82 wide; 47 high, stretched to
        // 82 / (4/3).
        {60, 30, 35, 800, 600, -41.0f, -30.75f, 94.0f, 188.0f},
        // A wide window keeps Y = 47 and stretches X to 3 x 47: neither extent is cut.
        {60, 30, 35, 900, 300, -70.5f, -23.5f, 94.0f, 188.0f},
    };
    for (const Case &c : cases) {
        for (int k = 0; k < MOL_SLOTS; k++) molecule[k].open = 0;
        if (c.receptor > 0) fake_molecule(0, c.receptor);
        fake_molecule(1, c.ligand);
        gs.shown_separation = c.separation;
        gs.view_width_px = c.width;
        gs.view_height_px = c.height;
        gs.display_mode = 1;
        gs.world_scale_valid = 1;
        setup_space();
        EXPECT_FLOAT_EQ(gs.view_left, c.left);
        EXPECT_FLOAT_EQ(gs.view_right, -c.left);
        EXPECT_FLOAT_EQ(gs.view_bottom, c.bottom);
        EXPECT_FLOAT_EQ(gs.view_top, -c.bottom);
        EXPECT_FLOAT_EQ(gs.z_near, c.z_near);
        EXPECT_FLOAT_EQ(gs.z_far, c.z_far);
        EXPECT_FLOAT_EQ(gs.view_width, -2 * c.left);
        EXPECT_EQ(gs.world_scale_valid, 0);
        EXPECT_EQ(posted().viewport_width, static_cast<int>(-2 * c.left));
    }
}

TEST_F(ViewVolume, NoMoleculeLeavesTheVolumeAlone)
{
    gs.display_mode = 1;
    float left = gs.view_left;
    setup_space();
    EXPECT_EQ(gs.view_left, left);
}

TEST_F(ViewVolume, LogoAndTestShapeVolumes)
{
    gs.view_width_px = 601;
    gs.view_height_px = 400;
    gs.display_mode = 2;
    setup_space();
    EXPECT_EQ(gs.view_left, -300.0f);
    EXPECT_EQ(gs.view_right, 300.0f);
    EXPECT_EQ(gs.view_bottom, -200.0f);
    EXPECT_EQ(gs.z_near, 1202.0f);
    EXPECT_EQ(gs.z_far, 2404.0f);
    gs.display_mode = 0;
    gs.view_width_px = 800;
    gs.view_height_px = 400;
    setup_space();
    EXPECT_FLOAT_EQ(gs.view_left, -1.5f);
    EXPECT_FLOAT_EQ(gs.view_top, 0.75f);
    EXPECT_FLOAT_EQ(gs.z_near, 12.0f);
    EXPECT_FLOAT_EQ(gs.z_far, 24.0f);
}

TEST(SphereMesh, LaterOpeningsAreLoggedAndTheCurrentOrderIsKept)
{
    qov_init_state();
    message_capture log;
    setup_mesh(3);  // the first opening of the run is silent
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(ys.mesh_poles, 162);
    EXPECT_EQ(ys.mesh_nodes, 320);
    EXPECT_EQ(ys.mesh_edges, 480);
    setup_mesh(3);
    EXPECT_EQ(log.text(), "");
    setup_mesh(13);
    EXPECT_EQ(log.text().rfind("New mesh: 1962 Poles, 3920 Nodes.\nMesh pole angle = ", 0), 0u) << log.text();
    EXPECT_EQ(count_of(log.text(), "\n"), 2);
    EXPECT_EQ(ys.mesh_poles, 1962);
}

TEST(Opening, OpenersResetTheSceneAndTheCloneStandsInForAModel)
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    qov_init_state();
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string text;
    for (int m = 1; m <= 2; m++) {
        text += "MODEL " + std::to_string(m) + "\n";
        for (int k = 0; k < 2; k++) {
            char line[100];
            std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n",
                          k + 1, k + 1, 3.0 * k + m, 0.0, 0.0);
            text += line;
        }
        text += "ENDMDL\n";
    }
    write_text(dir + "/two.pdb", text);
    message_capture log;
    gs.movie_on = 1;
    gs.search_kind = 2;
    ASSERT_EQ(open_the_receptor((dir + "/two.pdb").c_str()), 1);
    EXPECT_EQ(gs.display_mode, 1);
    EXPECT_EQ(gs.movie_on, 0);
    EXPECT_EQ(gs.search_kind, 0);
    EXPECT_EQ(gs.separation, 0.0);
    EXPECT_EQ(molecule[0].current_model, 0);
    EXPECT_EQ(molecule[0].n_models, 2);

    open_the_clone(&molecule[0], 1, 2);
    ASSERT_EQ(molecule[3].open, 1);
    EXPECT_EQ(molecule[0].models[2].shown, 0);
    int first, last;
    qov_model_atoms(&molecule[3], 1, &first, &last);
    EXPECT_EQ(first, 0);  // the clone copies the picked model (1) and stands for model 2
    open_the_clone(&molecule[0], 1, 0);
    EXPECT_EQ(molecule[0].models[2].shown, 1);
    EXPECT_EQ(molecule[3].colour_scheme, qov_rgb_s2n("NavajoWhite"));

    ASSERT_EQ(open_the_ligand((dir + "/two.pdb").c_str()), 1);
    EXPECT_EQ(molecule[3].open, 0);  // opening drops the clone
    // The same file twice: the centres coincide, and automatic positioning moves the ligand out
    // to 0.4 x the sum of the box diagonals (4 A each: x from 1 to 5).
    EXPECT_NEAR(gs.separation, 3.2, 1e-6);
    EXPECT_EQ(open_the_complex((dir + "/missing.pdb").c_str()), 0);
    EXPECT_EQ(molecule[2].open, 0);
    EXPECT_EQ(molecule[0].open, 1);
    EXPECT_NE(log.text().find("Found 2 models in PDB file.\n"), std::string::npos);
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
