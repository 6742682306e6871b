// The final set-up that creates the state before the first command: the
// start line and the information report of a batch run, the point sets and
// the first sphere mesh, the named colours, the ramps and the slot defaults;
// and the report of the orderly stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "commands/qov_startup.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_surface.h"
#include "molecules/qov_model.h"

namespace {

// Runs in a child process: the first mesh opening of a process is silent, and
// the mesh tests of this program rely on making that opening themselves.
void check_final_setup()
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    // A program path longer than the 79 characters the report shows keeps its end.
    const std::string program = "/" + std::string(100, 'd') + "/bin/qov";
    message_capture log;
    qov_final_setup(1, program.c_str());
    const std::string text = log.text();
    EXPECT_EQ(text.rfind("Qov 4.5 starting at ", 0), 0u) << text;
    size_t host = text.find(" on host ");
    size_t report = text.find("\n\nHostname:        ");
    ASSERT_NE(host, std::string::npos);
    ASSERT_NE(report, std::string::npos);
    EXPECT_LT(host, report);
    EXPECT_LT(text.find(".\n"), report);
    EXPECT_NE(text.find("\nQov program:     " + program.substr(program.size() - 79) + "\n"), std::string::npos) << text;
    EXPECT_STREQ(qov_program_name(), program.substr(program.size() - 79).c_str());
    // The first mesh opens silently, and nothing else is reported as wrong.
    EXPECT_EQ(text.find("New mesh"), std::string::npos);
    EXPECT_EQ(text.find("*Warning*"), std::string::npos) << text;
    EXPECT_EQ(text.find("*Error*"), std::string::npos) << text;
    EXPECT_EQ(gs.batch, 1);

    // The mesh of order 14: 10 (n+1)^2 + 2 poles, 20 (n+1)^2 nodes, 30 (n+1)^2 edges.
    EXPECT_EQ(qov_order(), 14);
    EXPECT_EQ(ys.mesh_poles, 2252);
    EXPECT_EQ(ys.mesh_nodes, 4500);
    EXPECT_EQ(ys.mesh_edges, 6750);
    // The fixed point sets exist: the 162 poles of order 3 lie about 17 degrees apart.
    ASSERT_NE(platonic_vertices(162), nullptr);
    EXPECT_NEAR(platonic_angle(162), 0.3, 0.05);

    // Named colours, each a real row of the colour table.
    struct Colour {
        int value;
        const char *name;
    } colours[] = {{gs.background_colour, "black"}, {gs.foreground_colour, "white"}, {gs.cyan_colour, "cyan"},
                   {gs.orange_colour, "orange"},    {gs.green_colour, "green4"},     {gs.yellow_colour, "yellow3"}};
    for (const Colour &c : colours) {
        EXPECT_GE(c.value, 0) << c.name;
        EXPECT_EQ(c.value, qov_rgb_s2n(c.name)) << c.name;
    }
    EXPECT_NE(gs.background_colour, gs.foreground_colour);
    for (const qov_ramp &r : gs.ramps) {
        EXPECT_NEAR(r.top, 0.8, 1e-12);
        EXPECT_NEAR(r.bottom, -0.8, 1e-12);
    }

    // The slots: two-unit bonds, the complex one unit wide in grey43 with
    // DarkSalmon water.
    ASSERT_NE(molecule, nullptr);
    for (int k = 0; k < MOL_SLOTS; k++) EXPECT_EQ(molecule[k].open, 0) << k;
    EXPECT_EQ(molecule[MOL_RECEPTOR].bond_width, 2);
    EXPECT_EQ(molecule[MOL_CLONE].bond_width, 2);
    EXPECT_EQ(molecule[MOL_COMPLEX].bond_width, 1);
    EXPECT_EQ(molecule[MOL_COMPLEX].colour_scheme, qov_rgb_s2n("grey43"));
    EXPECT_EQ(molecule[MOL_COMPLEX].solvent_colour, qov_rgb_s2n("DarkSalmon"));
    EXPECT_NE(molecule[MOL_RECEPTOR].solvent_colour, molecule[MOL_COMPLEX].solvent_colour);
    EXPECT_EQ(molecule[MOL_LIGAND].dot_colour, 0);  // dots by atom
    EXPECT_EQ(qov_using_stereo(), 0);
}

TEST(FinalSetup, BuildsTheStateInOrderForABatchRun)
{
    EXPECT_EXIT(
        {
            check_final_setup();
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "see the failures printed by the child above";
}

// The final set-up gives the surface layer its maker of function surfaces: a mesh type of 1 to 5
// then makes the display surface of that function.
TEST(FinalSetup, RegistersTheMakerOfFunctionSurfaces)
{
    EXPECT_EXIT(
        {
            setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
            message_capture log;
            qov_final_setup(1, "/bin/qov");
            char name[] = "/tmp/qov_test_fnsurfXXXXXX";
            const int fd = mkstemp(name);
            const char atom[] = "HETATM    1  C   UNK A   1       0.000   0.000   0.000  1.00 20.00\n";
            if (fd < 0 || write(fd, atom, sizeof atom - 1) != (ssize_t)(sizeof atom - 1)) _exit(2);
            close(fd);
            qov_molecule *m = &molecule[0];
            const int opened = open_molecule(m, 0, 1, name);
            unlink(name);
            EXPECT_EQ(opened, 1);
            qov_model_setup_one(m);
            m->mesh_type = 2;
            gs.harmonic_order = 8;
            qov_calculate_surface(m);
            EXPECT_EQ(m->display_surface.kind, 2) << log.text();
            EXPECT_GT(m->display_surface.n_triangles, 0);
            EXPECT_EQ(log.text().find("not available"), std::string::npos);
            if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", log.text().c_str());
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "see the failures printed by the child above";
}

TEST(FinalSetup, TheOrderlyStopReportsMemoryAndTimeAndEndsLearning)
{
    qov_init_state();
    gs.batch = 1;
    qov_open_cmd();
    qov_write_cmd("%s", "memory_status");
    ASSERT_EQ(qov_query_cmd(), 1);
    message_capture log;
    shutdown_main_scene();
    const std::string text = log.text();
    EXPECT_EQ(text.rfind("\nMax application memory used: ", 0), 0u) << text;
    EXPECT_NE(text.find(" MB virtual + "), std::string::npos);
    size_t stop = text.find(" KB shared.\n\nQov stopping: ");
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(count_of(text, "\n"), 4);
    EXPECT_EQ(qov_query_cmd(), 0);  // the learned lines are discarded unsaved
}

// EXIT and the Escape key (which has no macro keyword) both end the run at
// once with status 0; nothing after them runs.
TEST(FinalSetup, EscapeAndExitStopAtOnceWithStatusZero)
{
    for (int code : {KEYBOARD_ESCAPE, EXIT}) {
        EXPECT_EXIT(
            {
                qov_init_state();
                gs.batch = 1;
                qov_update_state(code);
                std::abort();
            },
            ::testing::ExitedWithCode(0), "")
            << code;
    }
}

}  // namespace
