// The scene's centres on two real molecules: what the view centres on for
// each choice, the separation moving the chosen molecule along z, the view
// translation that follows, the turn that keeps the picture, the commands
// with their learned lines and refusals, the batch run that opens the scene
// as the window does, and a real run whose saved ligand shows the new separation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "commands/qov_dispatch.h"
#include "commands/qov_open.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_clipping.h"
#include "qov_core_test.h"
#include "view_recorder.h"

namespace {

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";
const double half_pi = 1.5707963267948966;

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

#define NEED_FILES() \
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << ubq << " or " << tii << " is not installed"

void expect_point(qov_point a, qov_point b, double tol, const std::string &what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

qov_vector translation_of(const qov_transform &t) { return v_make(t.m[3], t.m[7], t.m[11]); }

// The view step of a scene move by v, composed step by step: scale by
// 1/zoom, Ry(-pi/2), the inverse scene rotation, the move, the scene
// rotation, Ry(pi/2), scale by zoom.
qov_vector view_step(qov_vector v)
{
    qov_transform f = tf_scale(1.0 / gs.zoom);
    for (const qov_transform &t : {tf_roty(-half_pi), tf_transpose(gs.scene_rotation), tf_translate(v),
                                   gs.scene_rotation, tf_roty(half_pi), tf_scale(gs.zoom)})
        f = tf_tftf(f, t);
    return translation_of(f);
}

// A molecule's centre and box in its file's own frame.
void raw_centre_and_box(const qov_molecule &m, qov_point *c, qov_box *b)
{
    pdb_select(m.pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_identity());
    *c = pdb_centroid();
    *b = pdb_box();
    pdb_transform(kept);
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        message_capture quiet;
        record_view();
        qov_init_state();
        qov_allocate_molecules();
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        qov_set_scene_centre(SCENE_MIDPOINT);
        qov_set_scene_motion(1);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    bool open_pair()
    {
        message_capture quiet;
        return open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str());
    }
    // The lines learned while `send` runs; its messages go to `said`.
    std::string learned(const std::function<void()> &send, std::string *said = nullptr)
    {
        return learned_lines(dir, lessons, send, said);
    }
    qov_point receptor() const { return molecule[MOL_RECEPTOR].origin_offset; }
    qov_point ligand() const { return molecule[MOL_LIGAND].origin_offset; }
    std::string dir;
    int lessons = 0;
};

}  // namespace

// The pair is placed on z about the origin at the separation of their
// centres, and each choice centres the view on its point. Positioning is
// off: these two files' atoms interpenetrate (ubiquitin lies inside the
// toxin's volume), and automatic positioning would move them apart.
TEST_F(Scene, CentresFollowTheMoleculesAndTheViewFollowsTheCentre)
{
    NEED_FILES();
    gs.auto_position = 0;
    ASSERT_TRUE(open_pair());
    ASSERT_TRUE(qov_scene_is_open());
    qov_point cr, cl;
    qov_box br, bl;
    raw_centre_and_box(molecule[MOL_RECEPTOR], &cr, &br);
    raw_centre_and_box(molecule[MOL_LIGAND], &cl, &bl);
    const double s = d_ptpt(cr, cl);
    ASSERT_GT(s, 1.0);
    EXPECT_NEAR(gs.separation, s, 1e-4);
    expect_point(receptor(), pt_make(0, 0, -s / 2), 1e-4, "receptor origin");
    expect_point(ligand(), pt_make(0, 0, s / 2), 1e-4, "ligand origin");
    expect_point(qov_get_scene_centre(), pt_zero(), 1e-4, "midpoint");

    gs.zoom = 2.0;
    gs.scene_rotation = tf_euler(0.3, 0.7, -0.2);
    const qov_point user = pt_make(3.0, -4.0, 5.0);
    qov_set_user_centre(user);  // not the choice yet: the view stays
    struct Case {
        int choice;
        qov_point centre;
    } cases[] = {
        {SCENE_RECEPTOR, receptor()}, {SCENE_LIGAND, ligand()}, {SCENE_USER, user},
        {SCENE_MIDPOINT, pt_midpt(receptor(), ligand())}, {SCENE_LIGAND, ligand()},
    };
    for (const Case &c : cases) {
        qov_point before = qov_get_scene_centre();
        qov_vector t0 = translation_of(gs.scene_translation);
        qov_vector expected = v_add(t0, view_step(v_ptpt(before, c.centre)));
        EXPECT_EQ(qov_set_scene_centre(c.choice), 1);
        EXPECT_EQ(qov_get_centre_thing(), c.choice);
        expect_point(qov_get_scene_centre(), c.centre, 1e-9, "centre " + std::to_string(c.choice));
        expect_point(pt_v(qov_get_scene_shift()), pt_v(v_neg(v_pt(c.centre))), 1e-9, "shift");
        expect_point(pt_v(translation_of(gs.scene_translation)), pt_v(expected), 1e-9,
                     "view after choice " + std::to_string(c.choice));
    }
}

// A step shorter than 1e-6 leaves the view and the clipping box alone.
TEST_F(Scene, TinyStepsLeaveTheViewAndTheClippingBox)
{
    NEED_FILES();
    ASSERT_TRUE(open_pair());
    qov_set_scene_centre(SCENE_USER);
    qov_set_user_centre(pt_make(1, 1, 1));
    qov_transform view = gs.scene_translation, box = clipping_box_translation();
    qov_set_user_centre(pt_make(1, 1, 1 + 5e-7));
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(gs.scene_translation.m[k], view.m[k]);
        EXPECT_EQ(clipping_box_translation().m[k], box.m[k]);
    }
    qov_set_user_centre(pt_make(1, 1, 2));
    EXPECT_NE(clipping_box_translation().m[3] + clipping_box_translation().m[7] + clipping_box_translation().m[11],
              box.m[3] + box.m[7] + box.m[11]);
}

// DOCKING_MOTION chooses the molecule MOLECULE_SEPARATION moves; the
// separation is shown and, in the edit modes without a solution, committed.
TEST_F(Scene, SeparationMovesTheChosenMoleculeAlongZ)
{
    NEED_FILES();
    struct Case {
        int motion, pointer_mode, solution;
        double d;
        bool moves_receptor, moves_ligand, shown;
    } cases[] = {
        {1, 1, -1, 20.0, false, true, false}, {0, 1, -1, 20.0, true, false, false},
        {2, 1, -1, 20.0, false, false, false}, {1, 4, -1, 33.5, false, true, true},
        {1, 5, -1, 12.0, false, true, true},   {1, 4, 0, 33.5, false, true, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(open_pair());
        qov_point r0 = receptor(), l0 = ligand();
        double shown = gs.shown_separation;
        gs.pointer_mode = c.pointer_mode;
        gs.current_soln_index = c.solution;
        char line[80];
        std::snprintf(line, sizeof line, "docking_motion %d\nmolecule_separation %.4f\n", c.motion, c.d);
        EXPECT_EQ(learned([&] {
                      qov_update_state(DOCKING_MOTION, c.motion);
                      qov_update_state(MOLECULE_SEPARATION, c.d);
                  }),
                  line);
        EXPECT_EQ(qov_get_docking_motion(), c.motion);
        EXPECT_EQ(gs.separation, c.d);
        std::string what = "motion " + std::to_string(c.motion) + " mode " + std::to_string(c.pointer_mode);
        if (c.moves_ligand) expect_point(ligand(), pt_ptv(r0, v_make(0, 0, c.d)), 1e-9, what);
        if (c.moves_receptor) expect_point(receptor(), pt_ptv(l0, v_make(0, 0, -c.d)), 1e-9, what);
        if (!c.moves_ligand) expect_point(ligand(), l0, 1e-12, what);
        if (!c.moves_receptor) expect_point(receptor(), r0, 1e-12, what);
        expect_point(qov_get_scene_centre(), pt_midpt(receptor(), ligand()), 1e-9, what);
        EXPECT_EQ(gs.shown_separation, c.shown ? c.d : shown) << what;
        EXPECT_EQ(gs.edits_pending, c.shown ? 1 : 0) << what;
        gs.pointer_mode = 1;
        gs.current_soln_index = -1;
        gs.edits_pending = 0;
        qov_set_scene_motion(1);
    }
}

TEST_F(Scene, CentreMoleculeCentresTheViewAndTellsThePanel)
{
    NEED_FILES();
    ASSERT_TRUE(open_pair());
    struct Case {
        int centre;
        std::function<qov_point()> where;
    } cases[] = {
        {0, [this] { return receptor(); }},
        {1, [this] { return ligand(); }},
        {-1, [this] { return pt_midpt(receptor(), ligand()); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(learned([&] { qov_update_state(CENTRE_MOLECULE, c.centre); }),
                  "centre_molecule " + std::to_string(c.centre) + "\n");
        EXPECT_EQ(qov_get_centre_thing(), c.centre);
        EXPECT_EQ(posted().centre, c.centre);
        expect_point(qov_get_scene_centre(), c.where(), 1e-9, "centre " + std::to_string(c.centre));
    }
    // The user centre: set to the origin by CLOSE_ALL.
    qov_set_user_centre(pt_make(7, 8, 9));
    gs.pointer_mode = 6;
    EXPECT_EQ(learned([] { qov_update_state(CENTRE_MOLECULE, -2); }), "centre_molecule -2\n");
    expect_point(qov_get_scene_centre(), pt_make(7, 8, 9), 1e-12, "user centre");
    EXPECT_EQ(posted().centre, -2);
    {
        message_capture quiet;
        qov_update_state(CLOSE_ALL);
    }
    expect_point(qov_get_user_centre(), pt_zero(), 0.0, "user centre after close_all");
    expect_point(qov_get_scene_centre(), pt_zero(), 0.0, "scene centre after close_all");
    for (int k = 0; k < 12; k++) EXPECT_EQ(gs.scene_translation.m[k], tf_identity().m[k]);
}

TEST_F(Scene, BadArgumentsAreRefusedWithAWarning)
{
    NEED_FILES();
    ASSERT_TRUE(open_pair());
    qov_set_scene_centre(SCENE_LIGAND);
    qov_point centre = qov_get_scene_centre();
    double separation = gs.separation;
    struct Case {
        std::function<void()> send;
        std::string warning;
    } cases[] = {
        {[] { qov_update_state(CENTRE_MOLECULE, 2); },
         "*Warning* CENTRE_MOLECULE: no scene centre 2 (-2 user centre, -1 scene, 0 receptor, 1 ligand) - command "
         "ignored.\n"},
        {[] { qov_update_state(CENTRE_MOLECULE, -3); },
         "*Warning* CENTRE_MOLECULE: no scene centre -3 (-2 user centre, -1 scene, 0 receptor, 1 ligand) - command "
         "ignored.\n"},
        {[] { qov_update_state(MOLECULE_SEPARATION, std::nan("")); },
         "*Warning* MOLECULE_SEPARATION: nan is not a usable separation - command ignored.\n"},
        {[] { qov_update_state(MOLECULE_SEPARATION, -5.0); },
         "*Warning* MOLECULE_SEPARATION: -5 is negative: a separation is a distance of 0 A or more - command "
         "ignored.\n"},
        {[] { qov_update_state(MOLECULE_SEPARATION, HUGE_VAL); },
         "*Warning* MOLECULE_SEPARATION: inf is not a usable separation - command ignored.\n"},
        {[] { EXPECT_EQ(qov_set_scene_centre(9), 0); },
         "*Warning* No scene centre 9 (-2 user centre, -1 scene, 0 receptor, 1 ligand): centre unchanged.\n"},
    };
    for (const Case &c : cases) {
        std::string said;
        EXPECT_EQ(learned(c.send, &said), "");
        EXPECT_EQ(said, c.warning);
        EXPECT_EQ(qov_get_centre_thing(), SCENE_LIGAND);
        expect_point(qov_get_scene_centre(), centre, 0.0, c.warning);
        EXPECT_EQ(gs.separation, separation);
    }
}

// Molecules turned by A look as before: the scene turns back by A, the
// origins turn about the scene centre and the pair is moved back so its
// middle is at the origin; the view follows the chosen centre.
TEST_F(Scene, RotationTurnsTheMoleculesAndKeepsThePicture)
{
    NEED_FILES();
    const qov_transform a = tf_rotv(v_unit(v_make(1, 2, 3)), 0.8);
    for (int choice : {SCENE_MIDPOINT, SCENE_RECEPTOR, SCENE_USER}) {
        ASSERT_TRUE(open_pair());
        qov_set_user_centre(pt_make(2, -1, 4));
        qov_set_scene_centre(choice);
        gs.scene_rotation = tf_rotx(0.4);
        qov_transform rotation = gs.scene_rotation;
        qov_point c = qov_get_scene_centre(), r_rec = receptor(), u0 = qov_get_user_centre();
        // A committed edit has moved both molecules since their centres were recorded.
        const qov_vector e = v_make(0.5, -1.0, 2.0);
        molecule[MOL_RECEPTOR].origin_offset = pt_ptv(molecule[MOL_RECEPTOR].origin_offset, e);
        molecule[MOL_LIGAND].origin_offset = pt_ptv(molecule[MOL_LIGAND].origin_offset, e);
        qov_point r0 = receptor(), l0 = ligand();
        qov_vector t0 = translation_of(gs.scene_translation);
        // The oracle turns each point about c by the rotation matrix of A.
        auto turned = [&](qov_point p) {
            qov_vector d = v_ptpt(c, p);
            return pt_ptv(c, v_make(a.m[0] * d.x + a.m[1] * d.y + a.m[2] * d.z,
                                    a.m[4] * d.x + a.m[5] * d.y + a.m[6] * d.z,
                                    a.m[8] * d.x + a.m[9] * d.y + a.m[10] * d.z));
        };
        qov_vector m = v_pt(pt_midpt(turned(r0), turned(l0)));
        qov_rotate_scene(a);
        std::string what = "choice " + std::to_string(choice);
        qov_transform back = tf_tftf(tf_transpose(a), rotation);
        for (int k = 0; k < 12; k++) EXPECT_NEAR(gs.scene_rotation.m[k], back.m[k], 1e-12) << what;
        expect_point(receptor(), pt_ptv(turned(r0), v_neg(m)), 1e-9, what);
        expect_point(ligand(), pt_ptv(turned(l0), v_neg(m)), 1e-9, what);
        expect_point(pt_midpt(receptor(), ligand()), pt_zero(), 1e-9, what);
        EXPECT_NEAR(d_ptpt(receptor(), ligand()), d_ptpt(r0, l0), 1e-9) << what;
        qov_point u = pt_ptv(turned(u0), v_neg(m));
        expect_point(qov_get_user_centre(), u, 1e-9, what);
        qov_vector moved = choice == SCENE_MIDPOINT ? v_neg(m)
                           : choice == SCENE_RECEPTOR ? v_ptpt(r_rec, receptor())
                                                      : v_ptpt(u0, u);
        qov_point centre = choice == SCENE_MIDPOINT ? pt_ptv(c, v_neg(m)) : choice == SCENE_RECEPTOR ? receptor() : u;
        expect_point(qov_get_scene_centre(), centre, 1e-9, what);
        expect_point(pt_v(translation_of(gs.scene_translation)), pt_v(v_add(t0, view_step(v_add(m, moved)))), 1e-9,
                     what);
        // The recorded centres are the new origins: a separation moves from there.
        qov_set_scene_motion(1);
        qov_set_scene_distance(10.0);
        expect_point(ligand(), pt_ptv(receptor(), v_make(0, 0, 10.0)), 1e-9, what);
        gs.scene_rotation = tf_identity();
    }
}

// A batch run opens the scene as a graphical run does, so a view learned in
// the window replays the same in batch: the pair stays about the origin, a
// separation moves the ligand from where the receptor stands, the centre
// choice moves the view, and a turn of the molecules keeps the picture. The
// scene stays open once opened, so this runs in a fresh copy of the test
// program.
TEST(SceneBatch, BatchRunsOpenTheSceneAsTheWindowDoes)
{
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << "test molecules not installed";
    if (!getenv("QOV_TEST_SCENE_FRESH")) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        run_result r = run_program({self, "--gtest_filter=SceneBatch.BatchRunsOpenTheSceneAsTheWindowDoes"},
                                   {"QOV_TEST_SCENE_FRESH=1", "QOV_ROOT=" QOV_TEST_ROOT}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        return;
    }
    message_capture quiet;
    qov_init_state();
    gs.batch = 1;
    qov_allocate_molecules();
    ASSERT_TRUE(open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str()));
    EXPECT_TRUE(qov_scene_is_open());
    const double s = gs.separation;
    ASSERT_GT(s, 1.0);
    expect_point(molecule[MOL_RECEPTOR].origin_offset, pt_make(0, 0, -s / 2), 1e-9, "receptor below the origin");
    expect_point(molecule[MOL_LIGAND].origin_offset, pt_make(0, 0, s / 2), 1e-9, "ligand above it");
    expect_point(qov_get_scene_centre(), pt_zero(), 1e-9, "midpoint");
    qov_update_state(MOLECULE_SEPARATION, 20.0);
    expect_point(molecule[MOL_LIGAND].origin_offset, pt_make(0, 0, 20.0 - s / 2), 1e-9, "ligand at 20");
    expect_point(qov_get_scene_centre(), pt_make(0, 0, 10.0 - s / 2), 1e-9, "centre follows");
    qov_update_state(DOCKING_MOTION, 0);
    qov_update_state(MOLECULE_SEPARATION, 15.0);
    expect_point(molecule[MOL_RECEPTOR].origin_offset, pt_make(0, 0, 5.0 - s / 2), 1e-9, "receptor moved");
    // The ligand's centre chosen: the view moves by zoom x Ry(pi/2) x (rotation of the step).
    const qov_point before = qov_get_scene_centre();
    const qov_transform view = gs.scene_translation;
    qov_update_state(CENTRE_MOLECULE, 1);
    expect_point(qov_get_scene_centre(), molecule[MOL_LIGAND].origin_offset, 1e-9, "centre on the ligand");
    const qov_vector step = v_lambdav(gs.zoom, v_tfv(tf_roty(M_PI / 2), v_tfv(gs.scene_rotation,
                                                                               v_ptpt(before, qov_get_scene_centre()))));
    for (int k = 0; k < 3; k++) EXPECT_NEAR(gs.scene_translation.m[4 * k + 3] - view.m[4 * k + 3], (&step.x)[k], 1e-9);
    // A turn of the molecules keeps every origin's place in the picture.
    auto on_screen = [](qov_point p) {
        qov_transform t = tf_tftf(tf_tftf(tf_v(qov_get_scene_shift()), gs.scene_rotation), tf_roty(M_PI / 2));
        return pt_tfpt(gs.scene_translation, pt_tfpt(t, p));
    };
    const qov_point seen_r = on_screen(molecule[MOL_RECEPTOR].origin_offset);
    const qov_point seen_l = on_screen(molecule[MOL_LIGAND].origin_offset);
    const qov_transform turn = tf_rotz(1.0);
    qov_rotate_scene(turn);
    expect_point(on_screen(molecule[MOL_RECEPTOR].origin_offset), seen_r, 1e-9, "receptor kept in the picture");
    expect_point(on_screen(molecule[MOL_LIGAND].origin_offset), seen_l, 1e-9, "ligand kept in the picture");
}

namespace {

// Atom coordinates by serial-free key from the ATOM/HETATM lines of a PDB text.
std::map<std::string, qov_point> atoms_of(const std::string &text)
{
    std::map<std::string, qov_point> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.size() < 54 || (l.compare(0, 4, "ATOM") && l.compare(0, 6, "HETATM"))) continue;
        // The first of alternate locations is the one kept.
        out.emplace(l.substr(12, 4) + l.substr(17, 10),
                    pt_make(std::atof(l.substr(30, 8).c_str()), std::atof(l.substr(38, 8).c_str()),
                            std::atof(l.substr(46, 8).c_str())));
    }
    return out;
}

// The one shift that takes every atom of `a` to its place in `b`, checked
// atom by atom over the atoms both hold (the writer adds hydrogens); a NaN
// vector when fewer than half of `a` are matched or they differ by more than
// a translation.
qov_vector common_shift(const std::map<std::string, qov_point> &a, const std::map<std::string, qov_point> &b)
{
    const qov_vector bad = v_make(NAN, NAN, NAN);
    qov_vector first = bad;
    size_t matched = 0;
    for (const auto &[key, p] : a) {
        auto it = b.find(key);
        if (it == b.end()) continue;
        qov_vector d = v_ptpt(p, it->second);
        if (matched++ == 0) first = d;
        if (mag_vector(v_sub(d, first)) > 3e-3) return bad;
    }
    return 2 * matched >= a.size() && matched > 0 ? first : bad;
}

qov_point mean_of(const std::map<std::string, qov_point> &atoms)
{
    qov_vector s = v_zero();
    for (const auto &kv : atoms) s = v_add(s, v_pt(kv.second));
    return pt_v(v_lambdav(1.0 / static_cast<double>(atoms.size()), s));
}

}  // namespace

// A batch run: molecule_separation moves the ligand along the line between
// the two centres, so the saved ligand shifts by the change of separation.
TEST(SceneRun, SeparationMovesTheSavedLigand)
{
    if (!readable(ubq) || !readable(tii)) GTEST_SKIP() << "test molecules not installed";
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    mkdir((dir + "/cache").c_str(), 0755);  // the cache the run is pointed at
    write_text(dir + "/job.mac",
               "save_ligand start.pdb\nmolecule_separation 30\nsave_ligand at30.pdb\n"
               "molecule_separation 45\nsave_ligand at45.pdb\ndocking_motion 0\nmolecule_separation 60\n"
               "save_ligand rec60.pdb\nsave_receptor rec60r.pdb\ncentre_molecule 4\nmolecule_separation nan\n");
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", ubq, tii, "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                "QOV_LOG=qov.log"},
                               dir);
    EXPECT_EQ(r.status, 2) << r.out;  // "nan" is not a number: the one error of the run
    EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*Warning* CENTRE_MOLECULE: no scene centre 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*Error* MOLECULE_SEPARATION: nan is not a number - command ignored.\n"), std::string::npos);

    auto start = atoms_of(read_text(dir + "/start.pdb")), at30 = atoms_of(read_text(dir + "/at30.pdb")),
         at45 = atoms_of(read_text(dir + "/at45.pdb")), rec60 = atoms_of(read_text(dir + "/rec60.pdb"));
    auto receptor_file = atoms_of(read_text(ubq)), ligand_file = atoms_of(read_text(tii));
    ASSERT_GT(at30.size(), 100u);
    // The ligand as saved at first is the file's ligand moved along the line
    // between the centres (by the automatic positioning, when that applies).
    qov_vector placed = common_shift(ligand_file, start);
    ASSERT_TRUE(std::isfinite(placed.x));
    qov_vector step = common_shift(at30, at45);
    ASSERT_TRUE(std::isfinite(step.x));
    EXPECT_NEAR(mag_vector(step), 15.0, 3e-3);
    // Along the line from the receptor's centre to the ligand's, away from it.
    qov_vector line = v_unit(v_ptpt(mean_of(receptor_file), mean_of(ligand_file)));
    EXPECT_GT(dot_product(v_unit(step), line), 0.99);
    if (mag_vector(placed) > 1e-2) {
        EXPECT_GT(std::fabs(dot_product(v_unit(placed), line)), 0.99);
    }
    // From the file's place to 30: the change from the starting separation.
    qov_vector to30 = common_shift(start, at30);
    ASSERT_TRUE(std::isfinite(to30.x));
    EXPECT_NEAR(std::fabs(dot_product(to30, v_unit(step))), mag_vector(to30), 3e-3);
    // The saved receptor stays where its file has it. Moving the receptor to 60 leaves the ligand 15 further from it: saved
    // relative to the receptor, the ligand shifts by another 15 along the line.
    qov_vector to60 = common_shift(at45, rec60);
    ASSERT_TRUE(std::isfinite(to60.x));
    EXPECT_NEAR(mag_vector(v_sub(to60, step)), 0.0, 3e-3);
    EXPECT_LT(mag_vector(common_shift(receptor_file, atoms_of(read_text(dir + "/rec60r.pdb")))), 3e-3);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// The model movie steps the receptor's (or ligand's) shown model each
// frame, stops on the last or cycles to the first, only in pointer modes 1
// and 3; a partner of spawned orientations shows the same model.
TEST_F(Scene, ModelMovieStepsTheShownModel)
{
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
    if (!readable(nmr) || !readable(ubq)) GTEST_SKIP() << "test molecules not installed";
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_receptor(nmr.c_str()) && open_the_ligand(ubq.c_str()));
    }
    qov_molecule &r = molecule[MOL_RECEPTOR];
    const int n = qov_n_models(&r);
    ASSERT_GT(n, 2);
    struct Case {
        int type, pointer_mode, cycle, shown_before;
        int shown_after, changed, movie_on;
    } cases[] = {
        {1, 1, 0, 0, 1, 1, 1}, {1, 3, 0, 1, 2, 1, 1},  {1, 1, 0, n, n, 0, 0},  {1, 1, 1, n, 1, 1, 1},
        {1, 2, 1, 1, 1, 0, 1}, {1, 6, 1, 1, 1, 0, 1},  {0, 1, 1, 1, 1, 0, 1},  {2, 1, 1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        r.shown_model = c.shown_before;
        gs.movie_on = 1;
        gs.movie_type = c.type;
        gs.movie_cycle = c.cycle;
        gs.pointer_mode = c.pointer_mode;
        std::string what = "type " + std::to_string(c.type) + " mode " + std::to_string(c.pointer_mode) +
                           " from " + std::to_string(c.shown_before);
        EXPECT_EQ(qov_next_frame(), c.changed) << what;
        EXPECT_EQ(r.shown_model, c.shown_after) << what;
        EXPECT_EQ(gs.movie_on, c.movie_on) << what;
        if (c.type == 1 && c.changed) {
            EXPECT_EQ(r.models[c.shown_after].shown, 1) << what;
        }
    }
    // Spawned orientations: the ligand follows the receptor's model.
    {
        message_capture quiet;
        ASSERT_TRUE(open_the_receptor(ubq.c_str()) && open_the_ligand(tii.c_str()));
    }
    qov_model_spawn(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], pt_zero(), pt_make(0, 0, 20));
    ASSERT_EQ(molecule[MOL_RECEPTOR].model_kind, MODEL_SPAWNED);
    molecule[MOL_RECEPTOR].shown_model = 1;
    gs.movie_on = 1;
    gs.movie_type = 1;
    gs.pointer_mode = 1;
    EXPECT_EQ(qov_next_frame(), 1);
    EXPECT_EQ(molecule[MOL_RECEPTOR].shown_model, 2);
    EXPECT_EQ(molecule[MOL_LIGAND].shown_model, 2);
}

TEST(SceneBuilt, TheSceneCommandsAreBuilt)
{
    for (int code : {MOLECULE_SEPARATION, CENTRE_MOLECULE, DOCKING_MOTION, SELECT_HOME_VIEW})
        EXPECT_FALSE(qov_state_unbuilt(code)) << qov_state_name(code);
}
