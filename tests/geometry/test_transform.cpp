// Rigid transforms: composition order, inverse, Euler angles, axis-angle,
// OpenGL matrices and the frames built from points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/qov_transform.h"
#include "tests/common/message_capture.h"
#include "tests/geometry/geometry_checks.h"

namespace {

// Rodrigues' formula on a vector, written independently of tf_rotv.
qov_vector rotate_about(qov_vector axis, double a, qov_vector v) {
    // The formula holds for a unit k, so the axis is normalised here and callers may pass one of
    // any non-zero length.
    qov_vector k = v_unit(axis);
    return v_add(v_add(v_lambdav(std::cos(a), v), v_lambdav(std::sin(a), cross_product(k, v))),
                 v_lambdav(dot_product(k, v) * (1.0 - std::cos(a)), k));
}

// Three independent normal draws have no preferred direction, so the normalised vector is uniform
// over the sphere. Draws shorter than 1e-3 are repeated, which keeps the division by the length
// well conditioned.
qov_vector random_unit(std::mt19937 &rng) {
    std::normal_distribution<double> g;
    qov_vector v;
    // C++ leaves the order of these three draws open, so the same seed may give other vectors with
    // another compiler; the tests must not rely on particular values.
    do v = v_make(g(rng), g(rng), g(rng));
    while (mag_vector(v) < 1e-3);
    return v_unit(v);
}

// The rotation comes first, so the translation is not turned and ends up unchanged in the last
// column. With random axes, angles from 0 to PI are enough to reach every rotation.
qov_transform random_rigid(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(-20, 20), a(0, PI);
    return tf_tftf(tf_rotv(random_unit(rng), a(rng)), tf_v(v_make(u(rng), u(rng), u(rng))));
}

// A frame built from points: the axis point lands on the z axis at z, the third point in the
// half-plane y = 0, x >= 0.
void expect_axis_and_half_plane(const qov_transform &F, qov_point on_axis, double z, qov_point third) {
    expect_pt(pt_tfpt(F, on_axis), pt_make(0, 0, z), 1e-12);
    qov_point q = pt_tfpt(F, third);
    EXPECT_NEAR(q.y, 0.0, 1e-12);
    // The y check alone would also accept a frame turned by half a turn about z, with the third
    // point at negative x. The small negative bound leaves room for rounding when that point lies
    // almost on the axis.
    EXPECT_GE(q.x, -1e-12);
}

}  // namespace

TEST(Transform, ComposesFirstThenSecond) {
    qov_vector a = v_make(1, 2, 3);
    // The origin moves to (1, 2, 3), then the quarter turn takes (x, y) to (-y, x), giving (-2, 1,
    // 3). In the opposite order the result would be (1, 2, 3).
    expect_pt(pt_tfpt(tf_tftf(tf_v(a), tf_rotz(PI / 2)), pt_zero()), pt_make(-2, 1, 3), 1e-15);
    // Elementary rotations are active and right-handed.
    expect_pt(pt_tfpt(tf_rotz(PI / 2), pt_make(1, 0, 0)), pt_make(0, 1, 0), 1e-15);
    expect_pt(pt_tfpt(tf_rotx(PI / 2), pt_make(0, 1, 0)), pt_make(0, 0, 1), 1e-15);
    expect_pt(pt_tfpt(tf_roty(PI / 2), pt_make(0, 0, 1)), pt_make(1, 0, 0), 1e-15);

    std::mt19937 rng(1);
    for (int k = 0; k < 50; k++) {
        qov_transform A = random_rigid(rng), B = random_rigid(rng);
        qov_point p = pt_make(k, -2.0 * k, 0.5);
        // The points grow with k, up to (49, -98, 0.5), and the translations add to that, hence a
        // looser tolerance than for the short fixed vector below.
        expect_pt(pt_tfpt(tf_tftf(A, B), p), pt_tfpt(B, pt_tfpt(A, p)), 1e-11);
        qov_vector v = v_make(0.3, -1, 2);
        qov_vector w = v_tfv(tf_tftf(A, B), v), w2 = v_tfv(B, v_tfv(A, v));
        EXPECT_NEAR(w.x, w2.x, 1e-13);
        EXPECT_NEAR(w.z, w2.z, 1e-13);
    }
}

TEST(Transform, ComposedWithInverseIsIdentity) {
    std::mt19937 rng(2);
    for (int k = 0; k < 100; k++) {
        qov_transform T = random_rigid(rng);
        EXPECT_LT(max_diff(tf_tftf(T, tf_inverse(T)), tf_identity()), 1e-13);
        EXPECT_LT(max_diff(tf_tftf(tf_inverse(T), T), tf_identity()), 1e-13);
        // T carries a translation, yet the product must be the identity: the rotation part is
        // undone by the transpose, and no translation may be left over.
        EXPECT_LT(max_diff(tf_tftf(tf_rtf(T), tf_transpose(T)), tf_identity()), 1e-14);
    }
    EXPECT_EQ(max_diff(tf_inverse(tf_identity()), tf_identity()), 0.0);
    EXPECT_EQ(max_diff(tf_translate(v_make(1, 2, 3)), tf_1_point(pt_make(1, 2, 3))), 0.0);
    // tf_origin moves the given point to the origin, so it equals the translation by the negated
    // coordinates.
    EXPECT_EQ(max_diff(tf_origin(pt_make(1, 2, 3)), tf_v(v_make(-1, -2, -3))), 0.0);
    expect_pt(pt_tfpt(tf_scale(2.5), pt_make(1, -2, 4)), pt_make(2.5, -5, 10), 0);
}

TEST(Transform, RotationAboutAxisMatchesRodrigues) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> ang(-2 * PI, 2 * PI);
    for (int k = 0; k < 100; k++) {
        // The length 3.7 is deliberate input: tf_rotv has to give the same rotation for an axis
        // that is not a unit vector.
        qov_vector axis = v_lambdav(3.7, random_unit(rng));
        double a = ang(rng);
        qov_transform R = tf_rotv(axis, a);
        qov_vector v = random_unit(rng);
        qov_vector got = v_tfv(R, v), want = rotate_about(axis, a, v);
        EXPECT_NEAR(got.x, want.x, 1e-14);
        EXPECT_NEAR(got.y, want.y, 1e-14);
        EXPECT_NEAR(got.z, want.z, 1e-14);
        // A determinant of 1 excludes a mirror image and a change of volume, which comparing one
        // vector per rotation would not.
        EXPECT_NEAR(det3(R), 1.0, 1e-13);
    }
    EXPECT_LT(max_diff(tf_rotv(v_make(0, 0, 5), 0.7), tf_rotz(0.7)), 1e-15);
    EXPECT_LT(max_diff(tf_rotv(v_make(2, 0, 0), 0.7), tf_rotx(0.7)), 1e-15);
    EXPECT_LT(max_diff(tf_rotv(v_make(0, 1, 0), 0.7), tf_roty(0.7)), 1e-15);
}

TEST(Euler, IsRzRyRz) {
    // R = Rz(alpha) Ry(beta) Rz(gamma) applies gamma first.
    double al = 0.4, be = 1.1, ga = -2.3;
    // tf_tftf takes the transform applied first as its left argument, so the nesting reads in the
    // reverse order of the matrix product.
    qov_transform prod = tf_tftf(tf_tftf(tf_rotz(ga), tf_roty(be)), tf_rotz(al));
    EXPECT_LT(max_diff(tf_euler(al, be, ga), prod), 1e-15);
}

TEST(Euler, ExtractsTheDocumentedAngles) {
    // Expected alpha and gamma lie in one turn from 0, so -0.5 comes back as 2 PI - 0.5. With beta
    // 0 both turns are about z and are reported as one alpha: 0.4 and 0.3 give 0.7, with gamma 0.
    struct Case {
        double a, b, g;        // made by tf_euler
        double ea, eb, eg;     // expected from euler_tf
    } cases[] = {
        {0.3, 1.0, 5.0, 0.3, 1.0, 5.0},
        {-0.5, 1.0, 0.2, 2 * PI - 0.5, 1.0, 0.2},
        {0.4, 0.0, 0.3, 0.7, 0.0, 0.0},
        {0.4, PI, 0.0, 0.4, PI, 0.0},
        {0.0, 0.0, -0.2, 2 * PI - 0.2, 0.0, 0.0},
        {1.0, 2.0, 3.0, 1.0, 2.0, 3.0},
    };
    for (const Case &c : cases) {
        double a, b, g;
        euler_tf(tf_euler(c.a, c.b, c.g), &a, &b, &g);
        EXPECT_NEAR(a, c.ea, 1e-12) << c.a << " " << c.b << " " << c.g;
        EXPECT_NEAR(b, c.eb, 1e-12);
        EXPECT_NEAR(g, c.eg, 1e-12);
    }
    double a, b, g;
    euler_tf(tf_rotz(-0.2), &a, &b, &g);
    EXPECT_NEAR(a, 2 * PI - 0.2, 1e-14);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(g, 0.0);
}

TEST(Euler, RoundTripsRandomAndDegenerateRotations) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> full(0, 2 * PI), half(0, PI);
    for (int k = 0; k < 1000; k++) {
        // Uniformly random rotations (random axis, angle), not built from Euler angles.
        qov_transform R = tf_rotv(random_unit(rng), half(rng));
        double a, b, g;
        euler_tf(R, &a, &b, &g);
        EXPECT_GE(b, 0.0);
        EXPECT_LE(b, PI);
        // The upper limits for alpha and gamma include 2 PI, because a tiny negative angle raised
        // by a full turn can round to exactly that value.
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, 2 * PI);
        EXPECT_GE(g, 0.0);
        EXPECT_LE(g, 2 * PI);
        EXPECT_LT(max_diff(tf_euler(a, b, g), R), 1e-12);
    }
    // beta = 0 and beta = pi: the whole turn about z goes into alpha.
    for (int k = 0; k < 50; k++) {
        double a0 = full(rng), g0 = full(rng);
        for (double beta : {0.0, PI}) {
            qov_transform R = tf_euler(a0, beta, g0);
            double a, b, g;
            euler_tf(R, &a, &b, &g);
            // At beta 0 the rotation depends on a0 + g0, at PI on a0 - g0, so a0 and g0 cannot be
            // recovered and the rebuilt rotation is compared instead. Beta must be exact, although
            // sin(PI) in floating point is not quite zero.
            EXPECT_EQ(b, beta);
            EXPECT_EQ(g, 0.0);
            EXPECT_LT(max_diff(tf_euler(a, b, g), R), 1e-12);
        }
    }
}

TEST(OpenGl, MatrixRoundTripsAndLayout) {
    std::mt19937 rng(5);
    for (int k = 0; k < 20; k++) {
        qov_transform T = random_rigid(rng);
        double gl[16];
        gl_tf(T, gl);
        // T.m is stored by rows and gl by columns: element (r, c) is T.m[4r + c] and gl[4c + r].
        // The translation's x, element (0, 3), is therefore T.m[3] and gl[12].
        EXPECT_EQ(gl[12], T.m[3]);
        EXPECT_EQ(gl[13], T.m[7]);
        EXPECT_EQ(gl[14], T.m[11]);
        EXPECT_EQ(gl[1], T.m[4]);  // element (1, 0)
        EXPECT_EQ(gl[3], 0.0);
        EXPECT_EQ(gl[7], 0.0);
        EXPECT_EQ(gl[11], 0.0);
        EXPECT_EQ(gl[15], 1.0);
        // The conversion just moves values to other places, so the round trip is compared exactly.
        EXPECT_EQ(max_diff(tf_gl(gl), T), 0.0);
    }
}

TEST(AxisAngle, RecoversRandomRotationsAndHalfTurns) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> ang(1e-6, PI);
    for (int k = 0; k < 500; k++) {
        qov_vector axis = random_unit(rng);
        // Two passes in five are forced to PI or just below it. There sin(a) is almost zero, so
        // the differences of opposite off-diagonal elements, proportional to the axis times
        // sin(a), say little about the axis.
        double a = k % 5 == 0 ? PI : (k % 5 == 1 ? PI - 1e-7 : ang(rng));
        qov_axis_angle aa = axis_tf(tf_rotv(axis, a));
        EXPECT_NEAR(aa.angle, a, 1e-12);
        EXPECT_NEAR(mag_vector(aa.axis), 1.0, 1e-14);
        // A half turn about u is one about -u: compare the rotations.
        EXPECT_LT(max_diff(tf_rotv(aa.axis, aa.angle), tf_rotv(axis, a)), 1e-12);
        // Away from a half turn the sign of the axis is determined, so it must match the input and
        // not its opposite.
        if (a < PI - 1e-3) {
            EXPECT_GT(dot_product(aa.axis, axis), 1.0 - 1e-12);
        }
    }
    struct Case {
        qov_transform t;
        double angle;
        qov_vector axis;
    } cases[] = {
        {tf_rotv(v_make(0, 0, 2), 0.5), 0.5, v_make(0, 0, 1)},
        {tf_rotx(PI), PI, v_make(1, 0, 0)},
        {tf_rotv(v_make(0, 0.6, -0.8), PI), PI, v_make(0, -0.6, 0.8)},  // signs from the largest diagonal
        {tf_rotv(v_make(-0.48, 0.6, -0.64), PI), PI, v_make(0.48, -0.6, 0.64)},
        {tf_identity(), 0.0, v_make(1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0))},
    };
    // A half turn has 2u² - 1 on its diagonal, so the largest entry marks the axis component of
    // greatest size, which is expected positive: (0, 0.6, -0.8) comes back as (0, -0.6, 0.8). The
    // identity has no axis of its own and is expected to give equal components.
    for (const Case &c : cases) {
        qov_axis_angle aa = axis_tf(c.t);
        EXPECT_NEAR(aa.angle, c.angle, 1e-14);
        EXPECT_NEAR(aa.axis.x, c.axis.x, 1e-14);
        EXPECT_NEAR(aa.axis.y, c.axis.y, 1e-14);
        EXPECT_NEAR(aa.axis.z, c.axis.z, 1e-14);
    }
}

TEST(Frames, OriginNegzMapsPointsOntoAxis) {
    // The second point lies 3 above the first along +z, exactly opposite to the wanted direction,
    // so the frame needs a half turn.
    expect_pt(pt_tfpt(tf_origin_negz(pt_make(1, 1, 1), pt_make(1, 1, 4)), pt_make(1, 1, 4)), pt_make(0, 0, -3), 1e-14);
    // Already along -z: a plain translation, no turn.
    EXPECT_EQ(max_diff(tf_origin_negz(pt_make(1, 2, 3), pt_make(1, 2, -5)), tf_origin(pt_make(1, 2, 3))), 0.0);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-10, 10);
    qov_point specials[][2] = {{{0, 0, 0}, {0, 3, 1}}, {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {-2, 0, 0}},
                               {{0, 0, 0}, {0, -1, 0}}, {{1, 1, 1}, {2, 2, 1}}, {{0, 0, 0}, {-1, 2, 3}}};
    for (int k = 0; k < 106; k++) {
        qov_point p1, p2;
        // The first six passes use fixed pairs, five of them with the direction along an axis or
        // in a coordinate plane, which random points practically never give.
        if (k < 6) {
            p1 = specials[k][0];
            p2 = specials[k][1];
        } else {
            p1 = pt_make(u(rng), u(rng), u(rng));
            p2 = pt_make(u(rng), u(rng), u(rng));
        }
        qov_point p3 = pt_make(u(rng), u(rng), u(rng));
        double d = d_ptpt(p1, p2);
        qov_transform F = tf_origin_negz(p1, p2);
        expect_pt(pt_tfpt(F, p1), pt_zero(), 1e-12);
        expect_pt(pt_tfpt(F, p2), pt_make(0, 0, -d), 1e-12);
        EXPECT_NEAR(det3(F), 1.0, 1e-13);

        expect_axis_and_half_plane(tf_origin_negz_posx(p1, p2, p3), p2, -d, p3);

        expect_axis_and_half_plane(tf_origin_posz_posx(p1, p2, p3), p2, d, p3);
        expect_pt(pt_tfpt(tf_origin_posz(p1, p2), p2), pt_make(0, 0, d), 1e-12);

        // The vectors from p1 to the other two points describe the same frame, so the vector forms
        // must pass the same checks as the point forms.
        qov_vector v = v_ptpt(p1, p2), w = v_ptpt(p1, p3);
        expect_axis_and_half_plane(tf_origin_poszv_posxv(p1, v, w), p2, d, p3);
        expect_pt(pt_tfpt(tf_origin_poszv(p1, v), p2), pt_make(0, 0, d), 1e-12);
    }
}

TEST(Frames, RotationAboutLineThroughTwoPoints) {
    // The direction from the second point to the first is +z here, so a positive angle must agree
    // with tf_rotz.
    EXPECT_LT(max_diff(tf_ptpta(pt_zero(), pt_make(0, 0, -1), 0.8), tf_rotz(0.8)), 1e-15);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int k = 0; k < 50; k++) {
        qov_point p1 = pt_make(u(rng), u(rng), u(rng)), p2 = pt_make(u(rng), u(rng), u(rng));
        qov_point x = pt_make(u(rng), u(rng), u(rng));
        double a = u(rng);
        qov_transform T = tf_ptpta(p1, p2, a);
        expect_pt(pt_tfpt(T, p1), p1, 1e-11);
        expect_pt(pt_tfpt(T, p2), p2, 1e-11);
        // Right-handed about the direction from p2 to p1.
        qov_point want = pt_ptv(p2, rotate_about(v_ptpt(p2, p1), a, v_ptpt(p2, x)));
        expect_pt(pt_tfpt(T, x), want, 1e-11);
    }
}

TEST(Transform, DecompositionsRecompose) {
    std::mt19937 rng(9);
    for (int k = 0; k < 30; k++) {
        qov_transform T = random_rigid(rng);
        qov_vector t;
        qov_transform R;
        tr_tf(T, &t, &R);
        // tr_tf splits T into a rotation followed by a translation; rt_tf below gives the
        // translation to apply before the rotation, so t and v generally differ.
        EXPECT_LT(max_diff(tf_tftf(R, tf_v(t)), T), 1e-14);

        qov_vector v;
        rt_tf(T, &R, &v);
        EXPECT_LT(max_diff(tf_tftf(tf_v(v), R), T), 1e-12);

        qov_transform rest, rot;
        double d;
        rzr_tf(T, &rest, &d, &rot);
        // Here the whole translation is one shift d along z between two other transforms. Turning
        // a shift keeps its length, so d is the length of T's translation.
        EXPECT_NEAR(d, mag_vector(v_tf(T)), 1e-13);
        EXPECT_LT(max_diff(tf_tftf(tf_tftf(rest, tf_v(v_make(0, 0, d))), rot), T), 1e-12);
    }
    qov_transform rows = tf_3_vectors(v_make(1, 2, 3), v_make(4, 5, 6), v_make(7, 8, 9));
    // The vectors become rows: m[1] is the second component of the first vector, m[4] the first of
    // the second, and m[3] the empty translation place.
    EXPECT_EQ(rows.m[1], 2.0);
    EXPECT_EQ(rows.m[4], 4.0);
    EXPECT_EQ(rows.m[3], 0.0);
    EXPECT_EQ(max_diff(tf_3_points(pt_make(1, 2, 3), pt_make(4, 5, 6), pt_make(7, 8, 9)), rows), 0.0);
    EXPECT_EQ(max_diff(tf_copy(rows), rows), 0.0);
}

TEST(Transform, PrintsItsMatrix) {
    MessageCapture cap;
    print_transformation(tf_tftf(tf_rotz(PI / 2), tf_v(v_make(1, 2.5, -3))));
    // The cosine of PI / 2 is a tiny positive number in floating point and prints as 0.000000; a
    // tiny negative one would print with a minus sign and fail the comparison.
    EXPECT_EQ(cap.str(),
              "Transformation matrix is :\n"
              " 0.000000 -1.000000 0.000000 1.000000\n"
              " 1.000000 0.000000 0.000000 2.500000\n"
              " 0.000000 0.000000 1.000000 -3.000000\n"
              " 0.000000 0.000000 0.000000 1.000000\n\n");
}
