// Clipping planes: placement on the box, detaching by a pick, the pending
// edits (shift, rotation, translation, scale, sense) and their commit and
// cancel, checked against the geometry of a cube and of rigid motions; the
// box drawn into the feedback buffer and the GL clip planes of the enabled
// planes, checked against the same geometry and the pixels they leave.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <utility>
#include <vector>

#include "render/qov_clipping.h"
#include "render/qov_gl.h"
#include "render/qov_offscreen.h"

namespace {

const double eps = 1e-9;

struct shown_plane {
    qov_point centre;
    qov_point corners[4];
    qov_vector normal;  // unit normal of corners 0, 1, 2
};

shown_plane shown(int i, double scale = 1.0, qov_transform scene = tf_identity())
{
    shown_plane s{};
    EXPECT_TRUE(clipping_plane_points(i, scale, scene, &s.centre, s.corners));
    s.normal = v_unit(cross_product(v_ptpt(s.corners[0], s.corners[1]), v_ptpt(s.corners[0], s.corners[2])));
    return s;
}

qov_clip_plane record(int i)
{
    qov_clip_plane p{};
    EXPECT_TRUE(clipping_plane_record(i, &p));
    return p;
}

void expect_point(qov_point a, qov_point b, double tol = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expect_vector(qov_vector a, qov_vector b, double tol = 1e-9) { expect_point(pt_v(a), pt_v(b), tol); }

// The four corners form a square of the given side around the centre, in one plane.
void expect_square(const shown_plane &s, double side)
{
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(d_ptpt(s.corners[k], s.corners[(k + 1) % 4]), side, 1e-9) << "edge " << k;
        EXPECT_NEAR(dot_product(s.normal, v_ptpt(s.centre, s.corners[k])), 0.0, 1e-9) << "corner " << k;
    }
    EXPECT_NEAR(d_ptpt(s.corners[0], s.corners[2]), side * std::sqrt(2.0), 1e-9);
    expect_point(s.centre, pt_average(4, s.corners));
    EXPECT_NEAR(mag_vector(s.normal), 1.0, 1e-12);
}

class Clipping : public ::testing::Test {
protected:
    void SetUp() override
    {
        close_clipping_planes();
        open_clipping_planes(10.0);
    }
};

}  // namespace

TEST_F(Clipping, OpeningPlacesTheSixFacesOfTheCubeFortyPercentIn)
{
    EXPECT_TRUE(clipping_planes_defined());
    EXPECT_TRUE(clipping_planes_displayed());
    EXPECT_EQ(current_clipping_plane(), -1);
    EXPECT_EQ(any_active_planes(), 0);
    const qov_vector outward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; i++) {
        qov_clip_plane p = record(i);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.enabled | p.marked | p.edits, 0);
        // Held on the face of the cube of half-size 10 ...
        shown_plane face{};
        face.centre = p.centre;
        for (int k = 0; k < 4; k++) face.corners[k] = p.corners[k];
        face.normal = v_unit(cross_product(v_ptpt(p.corners[0], p.corners[1]), v_ptpt(p.corners[0], p.corners[2])));
        expect_square(face, 20.0);
        expect_vector(face.normal, outward[i]);
        expect_vector(v_pt(p.centre), v_lambdav(10.0, outward[i]));
        // ... and shown 6 from the box's middle, 40 per cent of the way in.
        shown_plane s = shown(i);
        expect_square(s, 20.0);
        expect_vector(v_pt(s.centre), v_lambdav(6.0, outward[i]));
        // The box scale multiplies the shown size and place.
        shown_plane half = shown(i, 0.5);
        expect_square(half, 10.0);
        expect_vector(v_pt(half.centre), v_lambdav(3.0, outward[i]));
    }
}

TEST_F(Clipping, ReopeningKeepsThePlanesAndOpeningAfterCloseUsesTheNewSize)
{
    activate_clipping_plane(tf_identity(), 0, 1.0);
    toggle_current_plane();
    hide_clipping_planes();
    EXPECT_FALSE(clipping_planes_displayed());
    open_clipping_planes(3.0);  // already defined: nothing is placed again
    EXPECT_TRUE(clipping_planes_displayed());
    EXPECT_EQ(record(0).status, 1);
    EXPECT_EQ(any_active_planes(), 1);
    EXPECT_NEAR(d_ptpt(record(1).corners[0], record(1).corners[1]), 20.0, eps);

    close_clipping_planes();
    EXPECT_FALSE(clipping_planes_defined());
    EXPECT_FALSE(clipping_planes_displayed());
    EXPECT_EQ(any_active_planes(), 0);
    EXPECT_EQ(current_clipping_plane(), -1);
    open_clipping_planes(3.0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(record(i).status, 0);
        expect_square(shown(i), 6.0);
        EXPECT_NEAR(mag_vector(v_pt(shown(i).centre)), 1.8, eps);
    }
}

TEST_F(Clipping, PickDetachesAFaceWhereItIsShown)
{
    // The scene turned a quarter about z: the box keeps its place on the
    // screen, so in scene coordinates face 0 stands at the inverse turn of
    // its shown place, (0, -6s, 0) for scale s = 0.5.
    qov_transform scene = tf_rotz(1.5707963267948966);
    shown_plane before = shown(0, 0.5, scene);
    activate_clipping_plane(scene, 0, 0.5);
    EXPECT_EQ(current_clipping_plane(), 0);
    qov_clip_plane p = record(0);
    EXPECT_EQ(p.status, 1);
    expect_vector(p.shift, v_zero());
    expect_point(p.centre, pt_make(0.0, -3.0, 0.0));
    for (int k = 0; k < 4; k++) expect_point(p.corners[k], before.corners[k]);
    shown_plane after = shown(0);
    expect_square(after, 10.0);
    // The free plane keeps the far side of the box: its normal points away from the middle.
    expect_vector(after.normal, v_make(0.0, -1.0, 0.0));
    // A free plane picked again is only made current.
    clear_current_plane();
    activate_clipping_plane(tf_identity(), 0, 2.0);
    expect_point(record(0).centre, pt_make(0.0, -3.0, 0.0));
    EXPECT_EQ(current_clipping_plane(), 0);
}

TEST_F(Clipping, EnablingAndMarkingFollowThePicks)
{
    toggle_current_plane();  // no current plane and no free plane: nothing flips
    EXPECT_EQ(any_active_planes(), 0);
    activate_clipping_plane(tf_identity(), 2, 1.0);
    activate_clipping_plane(tf_identity(), 4, 1.0);
    toggle_current_plane();
    EXPECT_EQ(record(4).enabled, 1);
    EXPECT_EQ(record(2).enabled, 0);
    clear_current_plane();
    toggle_current_plane();  // every free plane flips, box planes never
    int enabled[6];
    for (int i = 0; i < 6; i++) enabled[i] = record(i).enabled;
    EXPECT_EQ(enabled[2], 1);
    EXPECT_EQ(enabled[4], 0);
    for (int i : {0, 1, 3, 5}) EXPECT_EQ(enabled[i], 0) << i;
    EXPECT_EQ(any_active_planes(), 1);

    toggle_plane_marking(2);
    EXPECT_EQ(record(2).marked, 1);
    toggle_unmarked_planes();  // the box planes only
    for (int i : {0, 1, 3, 5}) EXPECT_EQ(record(i).marked, 1) << i;
    EXPECT_EQ(record(4).marked, 0);
    toggle_plane_marking(-1);
    for (int i : {0, 1, 3, 5, 2}) EXPECT_EQ(record(i).marked, 0) << i;
    EXPECT_EQ(record(4).marked, 1);
    toggle_plane_marking(7);  // no such plane: nothing changes
    EXPECT_EQ(record(4).marked, 1);
}

TEST_F(Clipping, ShiftMovesTheCurrentPlaneAlongAndMarkedFreePlanesAgainstTheirNormals)
{
    activate_clipping_plane(tf_identity(), 1, 1.0);  // normal -x, at x = -6
    activate_clipping_plane(tf_identity(), 3, 1.0);  // free, unmarked: stays
    activate_clipping_plane(tf_identity(), 0, 1.0);  // normal +x, at x = +6
    toggle_plane_marking(1);
    toggle_plane_marking(5);  // a marked box plane does not move
    shift_clipping_planes(2.0);
    // Pending: the records hold the old places until the commit.
    expect_point(record(0).centre, pt_make(6, 0, 0));
    expect_point(shown(0).centre, pt_make(8, 0, 0));
    expect_point(shown(1).centre, pt_make(-4, 0, 0));  // with the current plane, as a slab
    expect_point(shown(3).centre, pt_make(0, -6, 0));
    expect_point(shown(5).centre, pt_make(0, 0, -6));
    EXPECT_EQ(record(0).edits, 1);
    EXPECT_EQ(record(1).edits, 1);
    EXPECT_EQ(record(3).edits, 0);
    commit_clipping_edits();
    expect_point(record(0).centre, pt_make(8, 0, 0));
    expect_point(record(1).centre, pt_make(-4, 0, 0));
    for (int i : {0, 1}) {
        qov_clip_plane p = record(i);
        EXPECT_EQ(p.edits, 0);
        expect_vector(p.shift, v_zero());
        expect_square(shown(i), 20.0);
    }
}

TEST_F(Clipping, RotationTurnsThePlaneAboutItsCentreInViewAxes)
{
    // A rotation given in view axes acts in the scene as S^T Q S.
    const qov_transform scene = tf_euler(0.3, 1.1, 2.0);
    const qov_transform q = tf_rotv(v_make(1.0, 2.0, -0.5), 0.7);
    activate_clipping_plane(tf_identity(), 0, 1.0);
    shift_clipping_planes(-1.5);  // a pending shift first: the turn is about the moved centre
    shown_plane before = shown(0);
    rotate_clipping_planes(scene, q);
    rotate_clipping_planes(scene, q);
    EXPECT_EQ(record(0).edits, 1);
    shown_plane after = shown(0);
    qov_transform in_scene = tf_tftf(scene, tf_tftf(q, tf_transpose(scene)));
    qov_transform twice = tf_tftf(in_scene, in_scene);
    expect_point(after.centre, before.centre);
    expect_vector(after.normal, v_tfv(twice, before.normal));
    for (int k = 0; k < 4; k++)
        expect_point(after.corners[k],
                     pt_ptv(before.centre, v_tfv(twice, v_ptpt(before.centre, before.corners[k]))));
    expect_square(after, 20.0);
    // A shift after the turn goes along the turned normal.
    shift_clipping_planes(1.0);
    expect_point(shown(0).centre, pt_ptv(before.centre, after.normal));
    commit_clipping_edits();
    expect_point(record(0).centre, pt_ptv(before.centre, after.normal));
    expect_square(shown(0), 20.0);
}

TEST_F(Clipping, RotationWithoutACurrentPlaneTurnsTheBox)
{
    const qov_transform q = tf_rotz(0.5);
    rotate_clipping_planes(tf_euler(1.0, 0.4, 0.0), q);
    rotate_clipping_planes(tf_identity(), q);
    qov_transform box = clipping_box_rotation();
    qov_transform want = tf_rotz(1.0);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(box.m[k], want.m[k], eps);
    expect_point(shown(0).centre, pt_make(6 * std::cos(1.0), 6 * std::sin(1.0), 0));
    for (int i = 0; i < 6; i++) EXPECT_EQ(record(i).edits, 0);
}

TEST_F(Clipping, TranslationsMoveInScreenAxes)
{
    // A drag (x, y) on the screen is the scene vector (0, y, x).
    translate_clipping_world(0.5, 2.0, 0.0);
    expect_point(shown(4).centre, pt_make(0.0, 2.0, 6.5), 1e-6);
    translate_clipping_plane(tf_identity(), 1.0, 0.0);  // no current plane: the box moves
    expect_point(shown(4).centre, pt_make(0.0, 2.0, 7.5), 1e-6);

    // The current plane moves by the drag carried into the scene by S^T.
    const qov_transform scene = tf_euler(0.2, 0.9, 1.3);
    activate_clipping_plane(tf_identity(), 0, 1.0);
    qov_point c0 = shown(0).centre;
    translate_clipping_plane(scene, 1.5, -0.5);
    EXPECT_EQ(record(0).edits, 1);
    qov_vector step = v_tfv(tf_transpose(scene), v_make(0.0, -0.5, 1.5));
    expect_point(shown(0).centre, pt_ptv(c0, step));
    commit_clipping_edits();
    expect_point(record(0).centre, pt_ptv(c0, step));
    expect_square(shown(0), 20.0);
}

TEST_F(Clipping, SceneTranslationMovesTheBoxByTheTurnedStep)
{
    // Only the scene rotation of the step matters, and its length is kept.
    const qov_transform scene = tf_euler(0.7, 0.5, 2.5);
    const qov_vector d = v_make(0.3, -1.2, 2.0);
    translate_clipping_scene(scene, d.x, d.y, d.z);
    qov_vector moved = v_tf(clipping_box_translation());
    close_clipping_planes();
    open_clipping_planes(10.0);
    qov_vector turned = v_tfv(scene, d);
    translate_clipping_scene(tf_identity(), turned.x, turned.y, turned.z);
    expect_vector(v_tf(clipping_box_translation()), moved);
    EXPECT_NEAR(mag_vector(moved), mag_vector(d), eps);
    qov_transform r = clipping_box_translation();
    for (int k : {0, 5, 10}) EXPECT_NEAR(r.m[k], 1.0, eps);
    for (int k : {1, 2, 4, 6, 8, 9}) EXPECT_NEAR(r.m[k], 0.0, eps);
}

TEST_F(Clipping, ScaleGrowsAndShrinksAboutTheCentre)
{
    struct Case {
        int up;
        double factor;
    } cases[] = {{1, 1.05}, {0, 0.95}, {7, 1.05}};
    for (const Case &c : cases) {
        SetUp();
        // Without a current plane every box plane scales.
        scale_clipping_planes(c.up);
        for (int i = 0; i < 6; i++) {
            shown_plane s = shown(i);
            expect_square(s, 20.0 * c.factor);
            EXPECT_NEAR(mag_vector(v_pt(s.centre)), 6.0, eps);
        }
        // With one, only that plane.
        activate_clipping_plane(tf_identity(), 2, 1.0);
        scale_clipping_planes(c.up);
        expect_square(shown(2), 20.0 * c.factor * c.factor);
        expect_point(shown(2).centre, pt_make(0, 6, 0));
        expect_square(shown(3), 20.0 * c.factor);
    }
}

TEST_F(Clipping, SwapReversesTheSideAndTwiceRestoresIt)
{
    activate_clipping_plane(tf_identity(), 4, 1.0);
    qov_clip_plane before = record(4);
    swap_clipping_sense();
    expect_vector(shown(4).normal, v_make(0, 0, -1));
    expect_vector(shown(0).normal, v_make(1, 0, 0));  // other planes untouched
    swap_clipping_sense();
    qov_clip_plane after = record(4);
    for (int k = 0; k < 4; k++) expect_point(after.corners[k], before.corners[k], 0.0);
    // Without a current plane every box plane turns inside out; free planes do not.
    clear_current_plane();
    swap_clipping_sense();
    expect_vector(shown(0).normal, v_make(-1, 0, 0));
    expect_vector(shown(5).normal, v_make(0, 0, 1));
    expect_vector(shown(4).normal, v_make(0, 0, 1));
}

TEST_F(Clipping, CancelStepsBackOneStageAtATime)
{
    activate_clipping_plane(tf_identity(), 0, 1.0);
    toggle_current_plane();
    toggle_plane_marking(0);
    shift_clipping_planes(3.0);
    rotate_clipping_planes(tf_identity(), tf_rotz(0.4));
    // 1. Pending edits go; the plane stays current, enabled and free, and is unmarked.
    cancel_clipping_edits(10.0);
    qov_clip_plane p = record(0);
    EXPECT_EQ(p.edits, 0);
    EXPECT_EQ(p.marked, 0);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(current_clipping_plane(), 0);
    expect_point(shown(0).centre, pt_make(6, 0, 0));
    expect_vector(shown(0).normal, v_make(1, 0, 0));
    // 2. An unedited enabled plane is disabled.
    cancel_clipping_edits(10.0);
    EXPECT_EQ(record(0).enabled, 0);
    EXPECT_EQ(record(0).status, 1);
    EXPECT_EQ(current_clipping_plane(), 0);
    // 3. Then it goes back on its face of the box, with the half-size given.
    cancel_clipping_edits(5.0);
    EXPECT_EQ(current_clipping_plane(), -1);
    EXPECT_EQ(record(0).status, 0);
    expect_point(shown(0).centre, pt_make(3, 0, 0));
    // 4. Without a current plane the whole box is placed again and its transforms reset.
    activate_clipping_plane(tf_identity(), 1, 1.0);
    clear_current_plane();
    rotate_clipping_planes(tf_identity(), tf_rotx(0.3));
    translate_clipping_world(1.0, 1.0, 1.0);
    cancel_clipping_edits(2.0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(record(i).status, 0);
        expect_square(shown(i), 4.0);
    }
    qov_transform r = clipping_box_rotation(), t = clipping_box_translation(), id = tf_identity();
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(r.m[k], id.m[k]);
        EXPECT_EQ(t.m[k], id.m[k]);
    }
}

TEST_F(Clipping, CommitLeavesBoxAndUneditedPlanesAlone)
{
    activate_clipping_plane(tf_identity(), 3, 1.0);
    clear_current_plane();
    qov_clip_plane free_before = record(3), box_before = record(5);
    commit_clipping_edits();
    qov_clip_plane free_after = record(3), box_after = record(5);
    for (int k = 0; k < 4; k++) {
        expect_point(free_after.corners[k], free_before.corners[k], 0.0);
        expect_point(box_after.corners[k], box_before.corners[k], 0.0);
    }
    expect_vector(box_after.shift, box_before.shift, 0.0);
}

TEST_F(Clipping, BadPlaneNumbersChangeNothing)
{
    qov_clip_plane p{};
    EXPECT_FALSE(clipping_plane_record(6, &p));
    EXPECT_FALSE(clipping_plane_record(-1, &p));
    EXPECT_FALSE(clipping_plane_points(9, 1.0, tf_identity(), nullptr, nullptr));
    activate_clipping_plane(tf_identity(), 6, 1.0);
    activate_clipping_plane(tf_identity(), -3, 1.0);
    EXPECT_EQ(current_clipping_plane(), -1);
    setup_clipping_planes(12, 1.0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(record(i).status, 0);
}

TEST(ClippingFrame, NoPlanesAreActiveForTheFrameUntilTheRendererSetsThem)
{
    close_clipping_planes();
    EXPECT_EQ(enabled_clipping_planes(), 0);
    open_clipping_planes(1.0);
    disable_clipping_planes();
    EXPECT_EQ(enabled_clipping_planes(), 0);
}

// ---- Drawing and GL clip planes, in the off-screen view (no X server) -------------------------------

namespace {

// A 400 x 400 view of the cube -20..20 in x, y and z, model-view the identity, no clip planes.
bool gl_view(void)
{
    if (qov_offscreen_use(400, 400)) return false;
    glViewport(0, 0, 400, 400);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-20, 20, -20, 20, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    disable_clipping_planes();
    return true;
}

#define NEED_GL_VIEW() \
    if (!gl_view()) GTEST_SKIP() << "no off-screen OpenGL view"

// Window coordinates of the feedback buffer back in the cube's units.
qov_point unview(const float *v) { return {v[0] / 10.0 - 20.0, v[1] / 10.0 - 20.0, -(2.0 * v[2] - 1.0) * 20.0}; }

// The outlines the planes leave in feedback: one group of segments per polygon (a line reset
// token starts each), pass-through markers skipped.
std::vector<std::vector<std::pair<qov_point, qov_point>>> outlines(double scale, qov_transform scene)
{
    std::vector<float> b(1 << 14);
    glFeedbackBuffer(static_cast<GLsizei>(b.size()), GL_3D, b.data());
    qov_gl_set_mode(GL_FEEDBACK);
    draw_clipping_planes(scale, scene, 1, 2, 3);
    const int n = qov_gl_set_mode(GL_RENDER);
    std::vector<std::vector<std::pair<qov_point, qov_point>>> out;
    for (int k = 0; k < n;) {
        const int token = static_cast<int>(b[k++]);
        if (token == GL_PASS_THROUGH_TOKEN) {
            k++;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            if (token == GL_LINE_RESET_TOKEN || out.empty()) out.emplace_back();
            out.back().push_back({unview(&b[k]), unview(&b[k + 3])});
            k += 6;
        } else if (token == GL_POLYGON_TOKEN) {
            k += 1 + 3 * static_cast<int>(b[k]);
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN) {
            k += 3;
        } else {
            ADD_FAILURE() << "token " << token;
            break;
        }
    }
    return out;
}

}  // namespace

// Half-size 10 at scale 1: six outlined squares of side 20, each lying 6 from the middle on its
// axis; at scale 0.5 half of that. A marked box plane is not drawn.
TEST(ClippingDrawing, BoxPlanesInFeedbackAreSquaresAroundTheMiddle)
{
    NEED_GL_VIEW();
    close_clipping_planes();
    EXPECT_TRUE(outlines(1.0, tf_identity()).empty()) << "nothing before the planes are opened";
    open_clipping_planes(10.0);
    const qov_vector axis[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (double scale : {1.0, 0.5}) {
        auto faces = outlines(scale, tf_identity());
        ASSERT_EQ(faces.size(), 6u) << scale;
        for (int i = 0; i < 6; i++) {
            ASSERT_EQ(faces[i].size(), 4u) << i;
            qov_point centre = {0, 0, 0};
            for (const auto &edge : faces[i]) {
                EXPECT_NEAR(d_ptpt(edge.first, edge.second), 20.0 * scale, 1e-3) << i;
                centre = pt_ptv(centre, v_lambdav(0.25, v_pt(edge.first)));
            }
            expect_point(centre, pt_v(v_lambdav(6.0 * scale, axis[i])), 1e-3);
        }
    }
    toggle_plane_marking(2);
    auto faces = outlines(1.0, tf_identity());
    ASSERT_EQ(faces.size(), 5u);
    for (const auto &face : faces) {
        qov_point centre = {0, 0, 0};
        for (const auto &edge : face) centre = pt_ptv(centre, v_lambdav(0.25, v_pt(edge.first)));
        EXPECT_GT(d_ptpt(centre, qov_point{0, 6, 0}), 1.0) << "plane 2 is marked";
    }
    close_clipping_planes();
}

// The box keeps its place on the screen whatever the scene's rotation: drawn under the scene
// rotation S it is carried back by the transpose of S.
TEST(ClippingDrawing, TheBoxIsTurnedBackByTheSceneRotation)
{
    NEED_GL_VIEW();
    close_clipping_planes();
    open_clipping_planes(10.0);
    const qov_transform s = tf_euler(0.4, 1.1, -0.3);
    double m[16];
    gl_tf(s, m);
    glLoadMatrixd(m);
    auto faces = outlines(1.0, s);
    glLoadIdentity();
    ASSERT_EQ(faces.size(), 6u);
    qov_point centre = {0, 0, 0};
    for (const auto &edge : faces[0]) centre = pt_ptv(centre, v_lambdav(0.25, v_pt(edge.first)));
    expect_point(centre, qov_point{6, 0, 0}, 1e-3);
    close_clipping_planes();
}

// An enabled free plane becomes a GL clip plane keeping the side its normal points into, at its
// place with pending shifts; drawing on both sides leaves only that side lit. Disabling turns the
// six planes and two-sided lighting off.
TEST(ClippingDrawing, AnEnabledPlaneClipsTheSceneAtItsPlace)
{
    NEED_GL_VIEW();
    close_clipping_planes();
    apply_clipping_planes();
    EXPECT_EQ(enabled_clipping_planes(), 0) << "nothing before the planes are opened";
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
    open_clipping_planes(10.0);
    activate_clipping_plane(tf_identity(), 0, 1.0);  // free plane x = 6, normal +x
    toggle_current_plane();
    shift_clipping_planes(-4.0);                      // pending: now at x = 2
    apply_clipping_planes();
    EXPECT_EQ(enabled_clipping_planes(), 1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(glIsEnabled(GL_CLIP_PLANE0 + i), i == 0 ? GL_TRUE : GL_FALSE) << i;
    GLint two_sided = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
    EXPECT_EQ(two_sided, 1);
    GLdouble eq[4];
    glGetClipPlane(GL_CLIP_PLANE0, eq);
    EXPECT_NEAR(eq[0], 1.0, 1e-9);
    EXPECT_NEAR(eq[1], 0.0, 1e-9);
    EXPECT_NEAR(eq[2], 0.0, 1e-9);
    EXPECT_NEAR(eq[3], -2.0, 1e-9);
    // A red quad across the whole view: lit only at x > 2, that is columns from 220 on.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3d(-20, -20, 0);
    glVertex3d(20, -20, 0);
    glVertex3d(20, 20, 0);
    glVertex3d(-20, 20, 0);
    glEnd();
    unsigned char row[400 * 3];
    glReadPixels(0, 200, 400, 1, GL_RGB, GL_UNSIGNED_BYTE, row);
    for (int x : {0, 100, 215}) EXPECT_EQ(row[3 * x], 0) << x;
    for (int x : {225, 300, 399}) EXPECT_EQ(row[3 * x], 255) << x;
    disable_clipping_planes();
    EXPECT_EQ(enabled_clipping_planes(), 0);
    for (int i = 0; i < 6; i++) EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0 + i)) << i;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
    EXPECT_EQ(two_sided, 0);
    close_clipping_planes();
}
