// Scene set-up without a display: the view volumes of the molecules, the
// logo and the test shapes, and the sphere mesh openings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Marks a slot as holding a molecule (no models, so its box stands for its atoms) with the box from
// lo to hi about its centre, drawn at the scene position `at`.
void fake_molecule(int slot, qov_point lo, qov_point hi, qov_point at = pt_zero())
{
    molecule[slot].open = 1;
    molecule[slot].box = qov_box{lo, hi};
    molecule[slot].centre = pt_zero();
    molecule[slot].origin_offset = at;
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

// The home view looks down the scene's x axis: the scene's z runs across the picture (x), its y up.
// The volume holds what is drawn, 3 A beyond the atom centres and then a twentieth more, centred on
// it, grown to the window's shape; near and far stand at 2 and 4 times the reach of the scene about
// its centre (its farthest corner, plus 3 A).
TEST_F(ViewVolume, MoleculesAreHeldCentredWithAMarginOnEverySide)
{
    const qov_point r_lo = pt_make(-10, -5, -2), r_hi = pt_make(10, 5, 2);
    const qov_point l_lo = pt_make(-4, -4, -4), l_hi = pt_make(4, 4, 4);
    const qov_point lone_lo = pt_make(-2, -8, -3), lone_hi = pt_make(6, 4, 1);
    // The pair: across from -17 to 19 (centre 1, half 18 + 3 = 21, x 1.05 = 22.05), up from -5 to 5
    // (half 8.4); the reach is the receptor's corner (10, 5, -17), sqrt(414) A from the centre.
    const double pair_depth = std::sqrt(414.0) + 3.0;
    // The lone ligand: across -3 to 1 (centre -1, half 5.25), up -8 to 4 (centre -2, half 9.45);
    // its farthest corner (6, -8, -3) is sqrt(109) A away.
    const double lone_depth = std::sqrt(109.0) + 3.0;
    struct Case {
        const char *what;
        bool pair;
        int width, height;
        double left, right, bottom, top, depth;
    } cases[] = {
        // 4:3 grows the height to 22.05 / (4/3).
        {"pair, 800 x 600", true, 800, 600, -21.05, 23.05, -16.5375, 16.5375, pair_depth},
        // A tall window grows the height to 3 x 22.05.
        {"pair, 300 x 900", true, 300, 900, -21.05, 23.05, -66.15, 66.15, pair_depth},
        // A square view without pixels grows the width to 9.45, about the molecule's middle.
        {"ligand, no pixels", false, 0, 0, -10.45, 8.45, -11.45, 7.45, lone_depth},
        // A wide window grows the width to 3 x 9.45.
        {"ligand, 900 x 300", false, 900, 300, -29.35, 27.35, -11.45, 7.45, lone_depth},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < MOL_SLOTS; k++) molecule[k].open = 0;
        if (c.pair) {
            fake_molecule(0, r_lo, r_hi, pt_make(0, 0, -15));
            fake_molecule(1, l_lo, l_hi, pt_make(0, 0, 15));
        } else {
            fake_molecule(1, lone_lo, lone_hi);
        }
        gs.view_width_px = c.width;
        gs.view_height_px = c.height;
        gs.display_mode = 1;
        gs.world_scale_valid = 1;
        setup_space();
        EXPECT_NEAR(gs.view_left, c.left, 1e-4);
        EXPECT_NEAR(gs.view_right, c.right, 1e-4);
        EXPECT_NEAR(gs.view_bottom, c.bottom, 1e-4);
        EXPECT_NEAR(gs.view_top, c.top, 1e-4);
        EXPECT_NEAR(gs.z_near, 2 * c.depth, 1e-4);
        EXPECT_NEAR(gs.z_far, 4 * c.depth, 1e-4);
        EXPECT_FLOAT_EQ(gs.view_width, gs.view_right - gs.view_left);
        EXPECT_FLOAT_EQ(gs.view_height, gs.view_top - gs.view_bottom);
        EXPECT_EQ(gs.world_scale_valid, 0);
        EXPECT_EQ(posted().viewport_width, static_cast<int>(gs.view_width));
    }
}

// In perspective what stands nearer the viewer looks larger: each corner, widened by 3 A, as the
// frustum shows it on the middle plane (3 depths from the eye) lies inside the volume's half
// extents about its middle; the span of the corners touches the tight extent's two sides alike;
// and the volume is wider than the orthographic one.
TEST_F(ViewVolume, PerspectiveHoldsTheNearerSideAsTheFrustumShowsIt)
{
    fake_molecule(1, pt_make(-2, -8, -3), pt_make(6, 4, 1));
    gs.view_width_px = 400;
    gs.view_height_px = 400;
    gs.display_mode = 1;
    gs.projection = 0;
    setup_space();
    const double ortho_height = gs.view_height;
    gs.projection = 1;
    setup_space();
    EXPECT_GT(gs.view_height, ortho_height + 0.1);
    const double depth = gs.z_near / 2, mid = 3 * depth;
    const double cx = (gs.view_left + gs.view_right) / 2, cy = (gs.view_bottom + gs.view_top) / 2;
    const double hw = gs.view_width / 2, hh = gs.view_height / 2;
    double up_lo = 1e9, up_hi = -1e9;
    for (int k = 0; k < 8; k++) {
        // The corner seen from the home view: across = z, up = y, towards the viewer = -x.
        const double x = k & 1 ? 6 : -2, y = k & 2 ? 4 : -8, z = k & 4 ? 1 : -3;
        const double f = mid / (mid + x);
        EXPECT_LE(std::fabs((z - cx) * f) + 3 * f, hw + 1e-6) << k;
        EXPECT_LE(std::fabs((y - cy) * f) + 3 * f, hh + 1e-6) << k;
        up_lo = std::min(up_lo, (y - cy - 3) * f);
        up_hi = std::max(up_hi, (y - cy + 3) * f);
    }
    EXPECT_NEAR(up_hi, -up_lo, 1e-6);
    EXPECT_NEAR(up_hi * 1.05, hh, 1e-4);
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
    // The same file twice: the centres coincide, and automatic positioning moves the ligand out to
    // where the two meet face to face; a straight molecule has no thickness, so the pair starts at
    // the 4 A of two atoms in contact.
    EXPECT_NEAR(gs.separation, 4.0, 1e-6);
    EXPECT_EQ(open_the_complex((dir + "/missing.pdb").c_str()), 0);
    EXPECT_EQ(molecule[2].open, 0);
    EXPECT_EQ(molecule[0].open, 1);
    EXPECT_NE(log.text().find("Found 2 models in PDB file.\n"), std::string::npos);
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
