// Molecule edits in process: drags scaled by the world scales, the undo of a
// pending edit, origins on named atoms with and without snapping, random
// orientations, principal axes from a given ellipsoid, the model keys, the
// solution movie and the spin, and refused input that changes nothing. The
// written files are measured by an independent CA pairing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bm5_files.h"
#include "ca_pairs.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_jobs.h"
#include "commands/qov_open.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "qov_core_test.h"
#include "render/qov_clipping.h"
#include "surfaces/qov_platonic.h"

namespace {

using namespace ca_pairs;

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

class Edits : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        setup_platonic();
    }
    void TearDown() override
    {
        qov_complex_close();
        slots_test::TearDown();
    }
    // Opens tii as receptor and ubq as ligand; false when they are not installed.
    bool open_pair()
    {
        if (!readable(ubq) || !readable(tii)) return false;
        message_capture quiet;
        return open_the_receptor(tii.c_str()) && open_the_ligand(ubq.c_str());
    }
    std::string save_ligand(const std::string &name)
    {
        std::string path = dir + "/" + name;
        message_capture quiet;
        qov_update_state(SAVE_LIGAND, path.c_str());
        return path;
    }
    std::string save_receptor(const std::string &name)
    {
        std::string path = dir + "/" + name;
        message_capture quiet;
        qov_update_state(SAVE_RECEPTOR, path.c_str());
        return path;
    }
    // Position of one atom (chain, residue id, name) in a written file.
    static xyz atom_at(const std::string &file, char chain, const std::string &resid, const std::string &name)
    {
        for (const atom &a : read_atoms(file))
            if (a.chain == chain && a.resid == resid && a.name == name) return a.p;
        ADD_FAILURE() << "no atom " << chain << "-" << resid << "-" << name << " in " << file;
        return {0, 0, 0};
    }
    static double distance(const xyz &a, const xyz &b)
    {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
};

// Every ligand atom moves by one vector whose length is the drag times the
// world scales.
TEST_F(Edits, TranslateMovesTheLigandByTheScaledDrag)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    gs.world_scale_x = 2.0;
    gs.world_scale_y = 3.0;
    gs.world_scale_valid = 1;
    const std::string before = save_ligand("l0.pdb"), receptor = save_receptor("r0.pdb");
    {
        message_capture quiet;
        qov_update_state(MOVING_THING, 1);
        qov_update_state(TRANSLATE, 0.1, 0.2);
        EXPECT_EQ(gs.edits_pending, 1);
        qov_update_state(COMMIT_EDITS);
    }
    EXPECT_EQ(gs.pointer_mode, 1);
    const std::string after = save_ligand("l1.pdb");
    std::vector<xyz> p, q;
    pair_all_atoms(read_atoms(before), read_atoms(after), &p, &q);
    ASSERT_GT(p.size(), 500u);
    xyz shift = {q[0][0] - p[0][0], q[0][1] - p[0][1], q[0][2] - p[0][2]};
    double worst = 0.0;
    for (size_t i = 0; i < p.size(); i++)
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::fabs(q[i][k] - p[i][k] - shift[k]));
    EXPECT_LT(worst, 0.002);
    EXPECT_NEAR(distance(shift, {0, 0, 0}), std::sqrt(0.2 * 0.2 + 0.6 * 0.6), 0.002);
    EXPECT_LT(ca_compare(receptor, save_receptor("r1.pdb")).direct, 0.001);
}

// In the clipping mode with the spacebar's scene moves, a drag moves the scene and the clipping box
// the other way, the box's move in single precision as the GL stack takes it: every box plane stands
// where it stood moved by the drag rounded to float (through the inverse scene rotation, as it is
// shown and as a pick detaches it), not by the drag itself.
TEST_F(Edits, ADragOfTheSceneMovesTheClippingBoxByTheDragInSinglePrecision)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    gs.world_scale_x = gs.world_scale_y = 1.0;
    gs.world_scale_valid = 1;
    gs.scene_rotation = tf_euler(0.4, 1.1, -0.7);
    const std::string one = dir + "/one.mac";
    message_capture quiet;
    write_text(one, "pointer_mode 2\nkeyboard_space\n");
    qov_update_state(RUN_MACRO_FILE, one.c_str());
    ASSERT_EQ(gs.space_flag, 1) << quiet.text();
    const double scale = 1.0 / gs.zoom;
    qov_point before[6];
    for (int i = 0; i < 6; i++) ASSERT_EQ(clipping_plane_points(i, scale, gs.scene_rotation, &before[i], nullptr), 1);
    write_text(one, "translate 0.1 0.3\n");
    qov_update_state(RUN_MACRO_FILE, one.c_str());
    const double x = 0.1 * gs.world_scale_x, y = 0.3 * gs.world_scale_y;
    ASSERT_NE((double)(float)x, x);  // the rounding shows
    ASSERT_NE((double)(float)y, y);
    // A drag (x, y) on the screen is the scene vector (0, y, x); the box goes the other way.
    const qov_vector step = v_tfv(tf_transpose(gs.scene_rotation), v_make(0.0, (float)-y, (float)-x));
    for (int i = 0; i < 6; i++) {
        qov_point after;
        clipping_plane_points(i, scale, gs.scene_rotation, &after, nullptr);
        const qov_vector moved = v_ptpt(before[i], after);
        EXPECT_NEAR(moved.x, step.x, 1e-12) << i;
        EXPECT_NEAR(moved.y, step.y, 1e-12) << i;
        EXPECT_NEAR(moved.z, step.z, 1e-12) << i;
    }
    write_text(one, "pointer_mode 1\n");
    qov_update_state(RUN_MACRO_FILE, one.c_str());
    close_clipping_planes();  // the planes outlive the test otherwise
}

// A pending rotation undone by the hammer: the ligand is written as before
// and no commit refits the complex.
TEST_F(Edits, HammerDiscardsThePendingRotation)
{
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb"),
                      complex = bm5_file("1AY7_target.pdb");
    ASSERT_FALSE(receptor.empty() || ligand.empty() || complex.empty()) << "the 1AY7 files are missing from examples/";
    {
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, receptor.c_str());
        qov_update_state(OPEN_LIGAND, ligand.c_str());
        qov_update_state(OPEN_COMPLEX, complex.c_str());
    }
    const std::string before = save_ligand("l0.pdb");
    message_capture log;
    qov_update_state(MOVING_THING, 1);
    qov_update_state(ROTATE, 0.3, 0.5, 0.2);
    EXPECT_EQ(gs.edits_pending, 1);
    qov_update_state(HAMMER_POINTER_MODE);
    EXPECT_EQ(gs.edits_pending, 0);
    qov_update_state(POINTER_MODE, 1);
    const std::string after = save_ligand("l1.pdb");
    EXPECT_EQ(log.text().find("reference RMS"), std::string::npos) << log.text();
    EXPECT_LT(ca_compare(before, after).direct, 0.0005);
}

// The origin on a named atom: without snapping that atom stays put under a
// rotation; with snapping the midpoint of the bond reported stays; an origin
// named for later applies at the next opening.
TEST_F(Edits, NamedOriginsStayPutUnderRotation)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    auto rotate_and_save = [&](const std::string &name) {
        message_capture quiet;
        qov_update_state(MOVING_THING, 1);
        qov_update_state(ROTATE, 0.4, 1.1, -0.3);
        qov_update_state(COMMIT_EDITS);
        return save_ligand(name);
    };
    {
        message_capture quiet;
        qov_update_state(SNAP_ORIGINS, 0);
        qov_update_state(LIGAND_ORIGIN, "A-20-CA");
    }
    std::string l0 = save_ligand("l0.pdb"), l1 = rotate_and_save("l1.pdb");
    EXPECT_GT(ca_compare(l0, l1).direct, 1.0);
    EXPECT_LT(distance(atom_at(l0, 'A', "20", "CA"), atom_at(l1, 'A', "20", "CA")), 0.001);

    std::string said;
    {
        message_capture log;
        qov_update_state(SNAP_ORIGINS, 1);
        qov_update_state(LIGAND_ORIGIN, "A-45:PHE-CB");
        said = log.text();
    }
    std::smatch m;
    std::regex re("Setting ligand origin between (.)-(\\w+):\\w+-(\\S+) and (.)-(\\w+):\\w+-(\\S+)\n");
    ASSERT_TRUE(std::regex_search(said, m, re)) << said;
    std::string l2 = save_ligand("l2.pdb"), l3 = rotate_and_save("l3.pdb");
    auto midpoint = [&](const std::string &f) {
        xyz a = atom_at(f, m.str(1)[0], m.str(2), m.str(3)), b = atom_at(f, m.str(4)[0], m.str(5), m.str(6));
        return xyz{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    };
    EXPECT_LT(distance(midpoint(l2), midpoint(l3)), 0.001);

    {
        message_capture quiet;
        qov_update_state(SNAP_ORIGINS, 0);
        qov_update_state(LIGAND_CHANGE_ORIGIN, "A-30-CA");
        EXPECT_STREQ(gs.ligand_origin_spec, "A-30-CA");
        qov_update_state(OPEN_LIGAND, ubq.c_str());
    }
    std::string l4 = save_ligand("l4.pdb"), l5 = rotate_and_save("l5.pdb");
    EXPECT_LT(distance(atom_at(l4, 'A', "30", "CA"), atom_at(l5, 'A', "30", "CA")), 0.001);
    EXPECT_GT(distance(atom_at(l4, 'A', "20", "CA"), atom_at(l5, 'A', "20", "CA")), 1.0);
}

// The random orientation is a turn by the reported angles.
TEST_F(Edits, RandomOrientationTurnsByTheReportedAngles)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    const std::string l0 = save_ligand("l0.pdb");
    const double d0 = gs.separation;
    std::string said;
    {
        message_capture log;
        qov_update_state(MOVING_THING, 1);
        qov_update_state(RANDOMISE_MOLECULE);
        said = log.text();
        qov_update_state(COMMIT_EDITS);
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("Randomising ligand: \\(beta,gamma\\)\\[\\d+\\] = "
                                                      "\\(([-0-9.]+),([-0-9.]+)\\)")))
        << said;
    double theta = std::stod(m.str(1)), phi = std::stod(m.str(2));
    report turn = ca_compare(l0, save_ligand("l1.pdb"));
    EXPECT_LT(turn.fitted, 0.001);
    EXPECT_NEAR(turn.angle, 2.0 * std::acos(std::fabs(std::cos(theta / 2) * std::cos(phi / 2))), 0.01);
    EXPECT_NEAR(std::fabs(gs.separation - d0), 0.5, 1e-6);
}

// The last step of the principal-axes turn, on an ellipsoid set by hand (a
// lone ligand, so no re-alignment follows): in the origin frame the fourth
// point's axis turns onto +z and the second point's into the xz half-plane
// with x > 0.
TEST_F(Edits, NormalisingTurnsTheEllipsoidAxesOntoZAndX)
{
    if (!readable(ubq)) GTEST_SKIP() << "test molecules not installed";
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_ligand(ubq.c_str()));
    }
    qov_molecule *l = &molecule[MOL_LIGAND];
    const qov_point c = pt_make(1, 2, 3);
    const qov_vector ax = v_unit(v_make(1, 1, 0)), az = v_unit(v_make(-1, 1, 1));
    qov_point e[5] = {c, pt_ptv(c, v_lambdav(5, ax)), pt_ptv(c, v_lambdav(4, v_cross(az, ax))),
                      pt_ptv(c, v_lambdav(3, az)), c};
    pdb_select(l->pdb_slot);
    pdb_set_ellipsoid(e);
    const qov_transform before = qov_pdb_to_origin(l, 1);
    l->ellipsoid_solved = 1;  // solved: the ellipsoid set by hand is used, not fitted again
    {
        message_capture log;
        qov_update_state(NORMALISE_MOLECULE, MOL_LIGAND);
        EXPECT_NE(log.text().find("Normalising ligand to principle axes.\n"), std::string::npos);
        EXPECT_EQ(log.text().find("Solving molecular ellipsoid"), std::string::npos) << log.text();
    }
    const qov_transform gained = tf_tftf(tf_inverse(before), qov_pdb_to_origin(l, 1));
    const qov_vector z = v_tfv(gained, az), x = v_tfv(gained, ax);
    EXPECT_NEAR(z.x, 0.0, 1e-9);
    EXPECT_NEAR(z.y, 0.0, 1e-9);
    EXPECT_NEAR(z.z, 1.0, 1e-9);
    EXPECT_NEAR(x.y, 0.0, 1e-9);
    EXPECT_GT(x.x, 0.5);
    EXPECT_EQ(gs.edits_pending, 0);
}

// Page keys step the shown model of a multi-model receptor; a saved receptor
// holds the shown model alone.
TEST_F(Edits, ModelKeysStepTheShownModel)
{
    if (!readable(nmr)) GTEST_SKIP() << nmr << " is not installed";
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_receptor(nmr.c_str()));
    }
    qov_molecule *r = &molecule[MOL_RECEPTOR];
    const int n = qov_n_models(r);
    ASSERT_EQ(n, 10);
    message_capture quiet;
    qov_update_state(PAGE_DOWN);
    qov_update_state(KEYPAD_DOWN);
    EXPECT_EQ(r->shown_model, 2);
    const std::string saved = save_receptor("model2.pdb");
    const std::string text = read_text(saved);
    EXPECT_EQ(count_of(text, "\nMODEL"), 0) << "one model only";
    // Model 2 of the file: the atoms after the second MODEL line.
    std::string file = read_text(nmr);
    size_t m2 = file.find("MODEL        2");
    ASSERT_NE(m2, std::string::npos);
    std::string model2 = dir + "/file_model2.pdb";
    write_text(model2, file.substr(m2));
    EXPECT_EQ(read_atoms(saved).size(), read_atoms(model2).size());
    EXPECT_LT(ca_compare(model2, saved).direct, 0.001);
    qov_update_state(KEYPAD_END);
    EXPECT_EQ(r->shown_model, 10);
    qov_update_state(PAGE_DOWN);
    EXPECT_EQ(r->shown_model, 0);
    qov_update_state(PAGE_UP);
    EXPECT_EQ(r->shown_model, 0);
    qov_update_state(KEYPAD_RIGHT);
    qov_update_state(KEYPAD_LEFT);
    EXPECT_EQ(r->shown_model, 0);
    qov_update_state(KEYPAD_UP);
    EXPECT_EQ(r->shown_model, 0);
}

class EditsWithSolutions : public Edits {
protected:
    void fill(int n)
    {
        allocate_docking_solutions(&docking, n);
        docking.n_solutions = n;
        for (int i = 0; i < n; i++) {
            docking.soln[i].receptor_model = docking.soln[i].ligand_model = 1;
            docking.soln[i].r12 = 20.0f + i;
            docking.order[i] = i;
        }
        gs.search_kind = 2;
        cs.sort_mode = cs.cluster_mode = 0;
    }
};

// The solution movie shows each solution in turn; at the end it stops (the
// frame returns 0) or wraps to the first; keys step the same way.
TEST_F(EditsWithSolutions, MovieAndKeysStepTheSolutions)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    fill(3);
    message_capture quiet;
    qov_update_state(MOVIE_TYPE, 0);
    qov_update_state(ACTIVATE_MOVIE, 1);
    EXPECT_EQ(gs.movie_on, 1);
    EXPECT_EQ(gs.current_solution, 0);
    EXPECT_EQ(qov_next_frame(), 1);
    EXPECT_EQ(gs.current_solution, 1);
    EXPECT_DOUBLE_EQ(gs.separation, 21.0);
    EXPECT_EQ(qov_next_frame(), 1);
    EXPECT_EQ(gs.current_solution, 2);
    EXPECT_EQ(qov_next_frame(), 0);  // past the end: back to 0 and stopped
    EXPECT_EQ(gs.current_solution, 0);
    EXPECT_EQ(gs.movie_on, 0);
    qov_update_state(MOVIE_CYCLE, 1);
    qov_update_state(ACTIVATE_MOVIE, 1);
    qov_next_frame();
    qov_next_frame();
    EXPECT_EQ(qov_next_frame(), 1);
    EXPECT_EQ(gs.current_solution, 0);
    EXPECT_EQ(gs.movie_on, 1);
    qov_update_state(ACTIVATE_MOVIE, 0);
    EXPECT_EQ(gs.movie_on, 0);

    qov_update_state(KEYPAD_END);
    EXPECT_EQ(gs.current_solution, 2);
    qov_update_state(KEYBOARD_MINUS);
    EXPECT_EQ(gs.current_solution, 1);
    qov_update_state(KEYBOARD_PLUS);
    qov_update_state(PAGE_DOWN);
    EXPECT_EQ(gs.current_solution, 2);  // past the end: stays at the last
    qov_update_state(PAGE_UP);
    EXPECT_EQ(gs.current_solution, 1);
    qov_update_state(KEYPAD_RIGHT);
    qov_update_state(KEYPAD_HOME);
    EXPECT_EQ(gs.current_solution, -1);
}

// The keys stop at both ends, by solution and by cluster: past the last position the last stays
// shown and nothing is logged (no line of zeros for a position that does not exist); home and
// before the first show none and log nothing.
TEST_F(EditsWithSolutions, PageKeysStopAtTheEndsAndLogNothingThere)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    struct Case {
        bool clusters;
        int last;
        const char *last_row;  // the start of the logged row of the last position
    } cases[] = {{false, 2, "   3    3 "}, {true, 1, "   2    3 "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clusters ? "clusters" : "solutions");
        fill(3);
        if (c.clusters) {
            const int cluster_of[3] = {0, 0, 1};  // solutions 1 and 2 form the first cluster
            for (int i = 0; i < 3; i++) docking.cluster[i] = cluster_of[i];
            docking.n_clusters = 2;
            cs.sort_mode = cs.cluster_mode = 1;
        } else {
            for (int i = 0; i < 3; i++) docking.cluster[i] = i;
            docking.n_clusters = 3;
        }
        qov_update_state(POINTER_MODE, 1);
        {
            message_capture log;
            qov_update_state(KEYPAD_END);
            EXPECT_EQ(gs.current_solution, c.last);
            EXPECT_EQ(log.text().rfind(c.last_row, 0), 0u) << log.text();
        }
        for (int code : {PAGE_DOWN, KEYPAD_DOWN, KEYBOARD_PLUS}) {
            message_capture log;
            qov_update_state(code);
            EXPECT_EQ(gs.current_solution, c.last) << qov_state_name(code);
            EXPECT_EQ(log.text(), "") << qov_state_name(code);
        }
        {
            message_capture log;  // home shows no solution: no row is logged for it
            qov_update_state(KEYPAD_HOME);
            EXPECT_EQ(gs.current_solution, -1);
            EXPECT_EQ(log.text(), "");
        }
        for (int code : {PAGE_UP, KEYPAD_UP, KEYBOARD_MINUS}) {
            message_capture log;
            qov_update_state(code);
            EXPECT_EQ(gs.current_solution, -1) << qov_state_name(code);
            EXPECT_EQ(log.text(), "") << qov_state_name(code);
        }
        message_capture log;
        qov_update_state(PAGE_DOWN);
        EXPECT_EQ(gs.current_solution, 0);
        EXPECT_EQ(log.text().rfind("   1    1 ", 0), 0u) << log.text();
    }
}

// Editing is refused while a solution shows.
TEST_F(EditsWithSolutions, EditModesAreRefusedWhileASolutionShows)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    fill(2);
    select_solution(0);
    ASSERT_GE(gs.current_soln_index, 0);
    for (int code : {4, 5}) {
        message_capture log;
        qov_update_state(POINTER_MODE, code);
        EXPECT_EQ(gs.pointer_mode, 1);
        EXPECT_NE(log.text().find("Editing docked/superposed orientations is not allowed.\n"), std::string::npos);
    }
    message_capture log;
    qov_update_state(MOVING_THING, 1);
    EXPECT_EQ(gs.moving_thing, -1);
    EXPECT_EQ(gs.pointer_mode, 1);
    EXPECT_NE(log.text().find("not allowed"), std::string::npos);
    EXPECT_GE(gs.current_soln_index, 0);
}

// k spin frames turn the scene by k spin steps about one axis.
TEST_F(Edits, SpinTurnsTheSceneStepByStep)
{
    message_capture quiet;
    gs.display_mode = 1;
    qov_update_state(ENABLE_SPIN, 1);
    qov_update_state(SPIN_ANGLE, 7.0);
    qov_update_state(ACTIVATE_SPIN, 1, 0.03, -0.04);
    ASSERT_EQ(gs.spin_on, 1);
    qov_axis_angle first{};
    for (int k = 1; k <= 5; k++) {
        EXPECT_EQ(qov_next_frame(), 1);
        qov_axis_angle a = axis_tf(gs.scene_rotation);
        EXPECT_NEAR(a.angle, k * deg2rad(7.0), 1e-9) << k;
        if (k == 1) first = a;
        EXPECT_NEAR(dot_product(a.axis, first.axis), 1.0, 1e-9) << k;
    }
    qov_update_state(BUTTON_ACTIVE, 1);
    EXPECT_EQ(gs.spin_on, 0);
    qov_transform still = gs.scene_rotation;
    EXPECT_EQ(qov_next_frame(), 0);
    EXPECT_EQ(std::memcmp(&still, &gs.scene_rotation, sizeof still), 0);
}

// Refused input: a warning (none for a drag of no length) and no change of the
// edit state, the molecules or the results.
TEST_F(Edits, RefusedInputChangesNothing)
{
    if (!readable(ubq)) GTEST_SKIP() << "test molecules not installed";
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_receptor(ubq.c_str()));
    }
    struct Case {
        std::function<void()> send;
        const char *warning;  // null: no message at all
        int pointer_mode = 1;
    } cases[] = {
        {[] { qov_update_state(MOVING_THING, 1); }, "slot 1 holds no molecule"},
        {[] { qov_update_state(MOVING_THING, 9); }, "MOVING_THING: no slot 9"},
        {[] { qov_update_state(POINTER_MODE, 9); }, "no pointer mode 9", 4},
        {[] { qov_update_state(CURSOR_ROTATION, 1, 0.0, 0.0); }, nullptr},
        {[] { qov_update_state(ACTIVATE_SPIN, 1, 0.0, 0.0); }, nullptr},
        {[] { qov_update_state(MOVIE_TYPE, 5); }, "no movie type 5"},
        {[] { qov_update_state(FIT_LIGAND); }, "Fitting ligand to complex requires both to be open.\n"},
        {[] { qov_update_state(RANDOMISE_MOLECULE); }, "A receptor or ligand must be selected to randomise.\n"},
        {[] { qov_update_state(RECEPTOR_ORIGIN, "Z-999"); }, "Couldn't match named atom for origin: Z-999 -> Z-999:-\n"},
        {[] { qov_update_state(TRANSLATE, 0.0, 0.0); }, nullptr},
    };
    const std::string before = save_receptor("r0.pdb");
    for (const Case &c : cases) {
        {
            message_capture quiet;
            qov_update_state(ENABLE_SPIN, 1);
            if (c.pointer_mode == 4) {
                qov_update_state(MOVING_THING, 0);
                qov_update_state(ROTATE, 0.1, 0.2, 0.3);
            }
        }
        qov_global_state kept = gs;
        std::string said;
        {
            message_capture log;
            c.send();
            said = log.text();
        }
        if (c.warning) {
            EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        std::strcpy(kept.receptor_origin_spec, gs.receptor_origin_spec);  // the named atom is kept as given
        EXPECT_EQ(std::memcmp(&kept, &gs, sizeof gs), 0) << said;
        EXPECT_EQ(gs.pointer_mode, c.pointer_mode) << said;
        if (c.pointer_mode == 4) {
            EXPECT_EQ(gs.edits_pending, 1) << "the edit is kept";
        }
        message_capture quiet;
        qov_update_state(POINTER_MODE, 1);
    }
    const std::string after = save_receptor("r1.pdb");
    EXPECT_EQ(read_text(after).find("nan"), std::string::npos);
    EXPECT_LT(ca_compare(before, after).direct, 0.0005);
}

}  // namespace

namespace {

qov_vector scene_shift;  // the scene translation before a scene drag

// Each command of the mouse, pointer, key and movie group and the three edit
// commands, sent as a macro line (MOUSE_TRANSLATION, which has no keyword,
// directly), with the fields it writes.
TEST_F(Edits, EachCommandByItsMacroLine)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    gs.world_scale_x = gs.world_scale_y = 1.0;
    gs.world_scale_valid = 1;
    struct Row {
        const char *line;
        std::function<bool()> check;
        const char *said;  // part of the messages, or null
    } rows[] = {
        {"pointer_mode 2", [] { return gs.pointer_mode == 2 && gs.space_flag == 2; }, "Clip-plane edit mode"},
        {"keyboard_plus", [] { return gs.pointer_mode == 2; }, nullptr},
        {"keyboard_minus", [] { return gs.pointer_mode == 2; }, nullptr},
        {"pointer_mode 3", [] { return gs.pointer_mode == 3 && gs.space_flag == 1; }, nullptr},
        {"hammer_pointer_mode", [] { return gs.pointer_mode == 3; }, "Atom IDs hammered.\n"},
        {"button_pick 1 10 20", [] { return gs.pointer_mode == 3; }, nullptr},  // empty space: nothing
        {"pointer_mode 5",
         [] { return gs.pointer_mode == 5 && gs.origin_edit_flag == 1 && molecule[1].molecular_origin != 0; },
         "Edit molecular origin: pick an atom.\n"},
        {"pointer_mode 6", [] { return gs.pointer_mode == 6 && gs.origin_edit_flag == 0 && qov_get_centre_thing() == -2; },
         nullptr},
        {"hammer_pointer_mode", [] { return gs.pointer_mode == 6; }, "Scene origin hammered.\n"},
        {"pointer_mode 1", [] { return gs.pointer_mode == 1; }, nullptr},
        {"hammer_pointer_mode",
         [] {
             scene_shift = v_tf(gs.scene_translation);
             return gs.pointer_mode == 1;
         },
         "Nothing to hammer.\n"},
        {"translate 0.1 0.2",
         [] {
             qov_vector t = v_sub(v_tf(gs.scene_translation), scene_shift);
             return std::fabs(t.x - 0.1) < 1e-12 && std::fabs(t.y - 0.2) < 1e-12 && gs.edits_pending == 0;
         },
         nullptr},
        {"moving_thing 1", [] { return gs.moving_thing == 1 && gs.pointer_mode == 4; }, "Edit molecular orientation"},
        {"rotate 0.1 0.2 0.3",
         [] {
             qov_transform e = tf_euler(0.1, 0.2, 0.3);
             return gs.edits_pending == 1 && std::fabs(gs.mol_rotation[1].m[0] - e.m[0]) < 1e-12;
         },
         nullptr},
        {"cursor_rotation 1 0.02 0.01",
         [] { return std::fabs(gs.mol_rotation[1].m[0] - tf_euler(0.1, 0.2, 0.3).m[0]) > 1e-6; }, nullptr},
        {"translate 0.1 0.2", [] { return std::fabs(mag_vector(v_tf(gs.mol_translation[1])) - std::sqrt(0.05)) < 1e-9; },
         nullptr},
        {"", [] { return std::fabs(mag_vector(v_tf(gs.mol_translation[1])) - std::sqrt(0.18)) < 1e-9; }, nullptr},
        {"hammer_pointer_mode", [] { return gs.edits_pending == 0 && gs.mol_rotation[1].m[0] == 1.0; }, nullptr},
        {"randomise_molecule", [] { return gs.edits_pending == 1; }, "Randomising ligand"},
        {"moving_thing -1", [] { return gs.moving_thing == -1 && gs.pointer_mode == 1 && gs.edits_pending == 0; },
         nullptr},
        {"ligand_origin A-20-CA", [] { return std::strcmp(gs.ligand_origin_spec, "A-20-CA") == 0; }, "Setting ligand origin"},
        {"receptor_origin Q-1", [] { return std::strcmp(gs.receptor_origin_spec, "Q-1") == 0; },
         "Couldn't match named atom for origin: Q-1"},
        {"fit_ligand", [] { return gs.no_solution_rms == -1.0f; }, "requires both to be open"},
        {"movie_type 1", [] { return gs.movie_type == 1; }, nullptr},
        {"activate_movie 1", [] { return gs.movie_on == 0; }, "No receptor models: cannot play receptor model movie.\n"},
        {"movie_type 0", [] { return gs.movie_type == 0; }, nullptr},
        {"activate_movie 1", [] { return gs.movie_on == 0; }, "No docking solutions: cannot play docking movie.\n"},
        {"page_up", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"page_down", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_home", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_end", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_left", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_right", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_up", [] { return molecule[0].shown_model == 0; }, nullptr},
        {"keypad_down", [] { return molecule[0].shown_model == 0; }, nullptr},
    };
    const std::string one = dir + "/one.mac";
    bool moved_directly = false;
    for (const Row &r : rows) {
        message_capture log;
        if (!r.line[0]) {
            qov_update_state(MOUSE_TRANSLATION, 0.2, 0.1);  // the view's own drag
            moved_directly = true;
        } else {
            write_text(one, std::string(r.line) + "\n");
            qov_update_state(RUN_MACRO_FILE, one.c_str());
        }
        EXPECT_TRUE(r.check()) << r.line << ": " << log.text();
        if (r.said) {
            EXPECT_NE(log.text().find(r.said), std::string::npos) << r.line << ": " << log.text();
        }
        EXPECT_EQ(log.text().find("not available"), std::string::npos) << r.line;
    }
    EXPECT_TRUE(moved_directly);
    qov_set_scene_centre(SCENE_MIDPOINT);  // the scene module's choice outlives the test
    for (int code : {CURSOR_ROTATION, MOUSE_TRANSLATION, MOVING_THING, BUTTON_PICK, POINTER_MODE, HAMMER_POINTER_MODE,
                     KEYBOARD_PLUS, KEYBOARD_MINUS, PAGE_UP, PAGE_DOWN, KEYPAD_HOME, KEYPAD_END, RANDOMISE_MOLECULE,
                     ROTATE, TRANSLATE, ACTIVATE_MOVIE, KEYPAD_LEFT, KEYPAD_RIGHT, KEYPAD_UP, KEYPAD_DOWN, FIT_LIGAND,
                     RECEPTOR_ORIGIN, LIGAND_ORIGIN})
        EXPECT_FALSE(qov_state_unbuilt(code)) << qov_state_name(code);
}

// The fields these commands write, as numbers.
std::vector<double> edit_report()
{
    std::vector<double> r = {double(gs.pointer_mode), double(gs.moving_thing), double(gs.movie_type),
                             double(gs.movie_on),     double(gs.spin_on),      double(gs.edits_pending),
                             gs.separation,           double(gs.space_flag),   double(gs.current_solution)};
    auto add = [&](const qov_transform &t) { r.insert(r.end(), t.m, t.m + 12); };
    add(gs.scene_rotation);
    for (int k = 0; k < 2; k++) {
        add(gs.mol_rotation[k]);
        add(gs.mol_translation[k]);
        add(qov_model_transform(&molecule[k], 0));
        r.push_back(molecule[k].origin_offset.x);
        r.push_back(molecule[k].origin_offset.y);
        r.push_back(molecule[k].origin_offset.z);
        r.push_back(molecule[k].shown_model);
    }
    for (const char *s : {gs.receptor_origin_spec, gs.ligand_origin_spec})
        for (const char *c = s; *c; c++) r.push_back(*c);
    return r;
}

// Commands sent while learning and the saved lesson replayed on a fresh
// state give the same fields. Exceptions: the random orientation (not
// replayable); ROTATE and TRANSLATE, the replay forms, which learn no line;
// and the mouse runs, which replay as one rotate or translate line of
// rounded numbers (so compared within 1e-3).
TEST_F(Edits, LearnedCommandsReplayToTheSameState)
{
    if (!open_pair()) GTEST_SKIP() << "test molecules not installed";
    gs.world_scale_x = 1.5;
    gs.world_scale_y = 0.5;
    gs.world_scale_valid = 1;
    int lessons = 0;
    std::string lesson = learned_lines(dir, lessons, [] {
        qov_update_state(POINTER_MODE, 3);
        qov_update_state(KEYBOARD_PLUS);
        qov_update_state(PAGE_DOWN);
        qov_update_state(POINTER_MODE, 1);
        qov_update_state(MOVING_THING, 1);
        for (int k = 0; k < 3; k++) qov_update_state(CURSOR_ROTATION, 1, 0.02, 0.03 * k);
        qov_update_state(BUTTON_ACTIVE, 0);
        for (int k = 0; k < 2; k++) qov_update_state(MOUSE_TRANSLATION, 0.1, 0.05);
        qov_update_state(BUTTON_ACTIVE, 0);
        qov_update_state(COMMIT_EDITS);
        qov_update_state(MOVING_THING, 0);
        qov_update_state(CURSOR_ROTATION, 3, 0.1, 0.2);
        qov_update_state(HAMMER_POINTER_MODE);
        qov_update_state(MOVING_THING, -1);
        qov_update_state(LIGAND_ORIGIN, "A-20-CA");
        qov_update_state(RECEPTOR_ORIGIN, "Q-1");
        qov_update_state(BUTTON_PICK, 1, 10.0, 20.0);
        qov_update_state(FIT_LIGAND);
        qov_update_state(MOVIE_TYPE, 2);
        qov_update_state(ACTIVATE_MOVIE, 1);
        qov_update_state(KEYPAD_END);
        qov_update_state(KEYBOARD_MINUS);
        qov_update_state(CURSOR_ROTATION, 3, 0.05, 0.01);
        qov_update_state(BUTTON_ACTIVE, 0);
    });
    ASSERT_NE(lesson.find("rotate "), std::string::npos) << lesson;
    ASSERT_NE(lesson.find("translate "), std::string::npos) << lesson;
    const std::vector<double> learned = edit_report();

    reset_slots();
    ASSERT_TRUE(open_pair());
    gs.world_scale_x = 1.5;
    gs.world_scale_y = 0.5;
    gs.world_scale_valid = 1;
    const std::string file = dir + "/lesson0.mac";
    {
        message_capture quiet;
        qov_update_state(RUN_MACRO_FILE, file.c_str());
    }
    const std::vector<double> replayed = edit_report();
    ASSERT_EQ(learned.size(), replayed.size()) << lesson;
    size_t differ = 0;
    for (size_t i = 0; i < learned.size(); i++)
        if (std::fabs(learned[i] - replayed[i]) > 1e-3) differ++;
    EXPECT_EQ(differ, 0u) << lesson;
}

}  // namespace

namespace {

// The reported angles keep a half turn about y: beta 180, not 0.
TEST_F(Edits, ReportedAnglesKeepAHalfTurn)
{
    message_capture quiet;
    qov_update_state(SET_ROTATION, 0.0, 180.0, 0.0);
    double a, b, g;
    get_molecule_rotation(&a, &b, &g);
    EXPECT_NEAR(b, 180.0, 1e-6);
    EXPECT_NEAR(gs.scene_rotation.m[0], -1.0, 1e-12);
    qov_update_state(SET_ROTATION, 370.0, 30.0, -10.0);
    get_molecule_rotation(&a, &b, &g);
    EXPECT_NEAR(a, 10.0, 1e-6);
    EXPECT_NEAR(b, 30.0, 1e-6);
    EXPECT_NEAR(g, 350.0, 1e-6);
}

}  // namespace

namespace {

// The replay forms learn no line, and what they turn or move never reaches
// the merged line of a later mouse run.
TEST_F(Edits, ReplayFormsLeaveTheNextMouseLineAlone)
{
    int lessons = 0;
    gs.display_mode = 1;
    std::string alone = learned_lines(dir, lessons, [] {
        qov_update_state(CURSOR_ROTATION, 1, 0.02, 0.01);
        qov_update_state(MOUSE_TRANSLATION, 0.1, 0.2);
        qov_update_state(BUTTON_ACTIVE, 0);
    });
    std::string after_replay_forms = learned_lines(dir, lessons, [] {
        qov_update_state(ROTATE, 0.7, 0.3, 0.1);
        qov_update_state(TRANSLATE, 0.4, 0.4);
        qov_update_state(BUTTON_ACTIVE, 0);
        qov_update_state(CURSOR_ROTATION, 1, 0.02, 0.01);
        qov_update_state(MOUSE_TRANSLATION, 0.1, 0.2);
        qov_update_state(BUTTON_ACTIVE, 0);
    });
    EXPECT_NE(alone.find("rotate "), std::string::npos) << alone;
    EXPECT_NE(alone.find("translate 0.100 0.200\n"), std::string::npos) << alone;
    EXPECT_EQ(after_replay_forms, "button_active 0\n" + alone) << after_replay_forms;
}

}  // namespace
