// Points, vectors, polar points, boxes, planes, spheres, angles and curves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/qov_geom.h"
#include "tests/geometry/geometry_checks.h"

namespace {

// A tolerance of 0 demands equal components, which suits small integers that doubles hold exactly.
// A NaN in the first argument fails at any tolerance.
void expect_v(qov_vector a, qov_vector b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The order in which the three draws are evaluated is unspecified, so the same seed may assign
// them to different coordinates on another compiler. Tests should rely on properties of the
// points, not on particular values.
qov_point random_point(std::mt19937 &rng, double range) {
    std::uniform_real_distribution<double> u(-range, range);
    return pt_make(u(rng), u(rng), u(rng));
}

}  // namespace

// Theta is measured from +z and phi from +x towards +y, over a full turn without negative values:
// (0, -1, 0) gives 3 PI / 2, not -PI / 2. On the z axis, where the azimuth is undefined, phi must
// be 0, and at the origin theta is 0 as well.
TEST(Polar, EdgePointsFollowTheAzimuthRule) {
    struct Case {
        qov_point p;
        double r, theta, phi;
    } cases[] = {
        {{0, 0, 0}, 0, 0, 0},
        {{0, 0, -2}, 2, PI, 0},
        {{0, 0, 3}, 3, 0, 0},
        {{-1, 0, 0}, 1, PI / 2, PI},
        {{0, -1, 0}, 1, PI / 2, 3 * PI / 2},
        {{1, 0, 0}, 1, PI / 2, 0},
        {{0, 1, 0}, 1, PI / 2, PI / 2},
        {{1, -1, 0}, std::sqrt(2.0), PI / 2, 7 * PI / 4},
    };
    for (const Case &c : cases) {
        qov_polar_point pp = pp_pt(c.p);
        EXPECT_NEAR(pp.r, c.r, 1e-15) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_NEAR(pp.theta, c.theta, 1e-15);
        EXPECT_NEAR(pp.phi, c.phi, 1e-15);
    }
}

TEST(Polar, RoundTripsRandomPoints) {
    std::mt19937 rng(11);
    for (int k = 0; k < 500; k++) {
        qov_point p = random_point(rng, 50.0);
        qov_polar_point pp = pp_pt(p);
        EXPECT_GE(pp.theta, 0.0);
        EXPECT_LE(pp.theta, PI);
        EXPECT_GE(pp.phi, 0.0);
        // The upper bound is inclusive because an azimuth a hair below a full turn can round to 2
        // * PI.
        EXPECT_LE(pp.phi, 2 * PI);
        expect_pt(pt_pp(pp), p, 1e-12);
        qov_fpoint f = fpt_pt(p);
        // The float overload must agree exactly with widening to double first, hence the zero
        // tolerance.
        EXPECT_NEAR(pp_fpt(f).r, pp_pt(pt_fpt(f)).r, 0.0);
    }
    // The distance is the straight chord, not the arc: two unit points a quarter turn apart are
    // sqrt(2) from each other, while the arc is PI / 2.
    EXPECT_NEAR(d_pp_pp(pp_make(1, PI / 2, 0), pp_make(1, PI / 2, PI / 2)), std::sqrt(2.0), 1e-15);
}

TEST(PointsAndVectors, ArithmeticAndMeasures) {
    qov_point a = pt_make(1, 2, 3), b = pt_make(4, 6, 3);
    // The vector runs from the first point to the second: (4 - 1, 6 - 2, 3 - 3). Its length is 5,
    // which the two distance checks below reuse.
    expect_v(v_ptpt(a, b), v_make(3, 4, 0), 0);
    EXPECT_EQ(d_ptpt(a, b), 5.0);
    EXPECT_EQ(d2_ptpt(a, b), 25.0);
    expect_pt(pt_ptv(a, v_make(1, 1, 1)), pt_make(2, 3, 4), 0);
    expect_pt(pt_midpt(a, b), pt_make(2.5, 4, 3), 0);
    expect_v(cross_product(v_make(1, 0, 0), v_make(0, 1, 0)), v_make(0, 0, 1), 0);
    // By hand: (3*7 - 4*6, 4*5 - 2*7, 2*6 - 3*5) = (-3, 6, -3). Swapping the arguments would flip
    // every sign.
    expect_v(v_cross(v_make(2, 3, 4), v_make(5, 6, 7)), v_make(-3, 6, -3), 0);
    EXPECT_EQ(det_vvv(v_make(1, 0, 0), v_make(0, 1, 0), v_make(0, 0, 1)), 1.0);
    EXPECT_EQ(dot_product(v_make(1, 2, 3), v_make(4, -5, 6)), 12.0);
    expect_v(v_neg(v_make(1, -2, 3)), v_make(-1, 2, -3), 0);
    expect_v(op_vector(v_make(1, -2, 3)), v_make(-1, 2, -3), 0);
    expect_v(v_add(v_make(1, 2, 3), v_make(1, 1, 1)), v_make(2, 3, 4), 0);
    expect_v(v_sub(v_make(1, 2, 3), v_make(1, 1, 1)), v_make(0, 1, 2), 0);
    expect_v(v_unit(v_make(0, 3, 4)), v_make(0, 0.6, 0.8), 1e-15);
    // The input has length 5, so rescaling it to length 10 doubles each component.
    expect_v(v_magv(10, v_make(0, 3, 4)), v_make(0, 6, 8), 1e-14);
    // The length of the second vector must cancel out: the dot product is 6, divided by the length
    // 2 gives 3.
    EXPECT_NEAR(component_vv(v_make(3, 4, 0), v_make(2, 0, 0)), 3.0, 1e-15);
    expect_v(v_lambdav(-2, v_make(1, 2, 3)), v_make(-2, -4, -6), 0);
    EXPECT_EQ(square_vector(v_make(1, 2, 2)), 9.0);
    EXPECT_EQ(mag_vector(v_make(1, 2, 2)), 3.0);
}

TEST(PointsAndVectors, ZeroVectorGivesFiniteResults) {
    // Coincident atoms give zero vectors; nothing downstream may turn NaN.
    expect_v(v_unit(v_zero()), v_zero(), 0);
    expect_v(unit_vector(zero_vector()), v_zero(), 0);
    expect_v(v_magv(3, v_zero()), v_zero(), 0);
    // The component along a vector without direction is defined as 0 instead of the quotient 0 /
    // 0.
    EXPECT_EQ(component_vv(v_make(1, 2, 3), v_zero()), 0.0);
}

TEST(PointsAndVectors, CentroidAndFloatConversions) {
    qov_point pts[3] = {{0, 0, 0}, {3, 0, 0}, {0, 6, 9}};
    expect_pt(pt_average(3, pts), pt_make(1, 2, 3), 1e-15);
    // A count of zero or less gives the origin, so there is no division by the count in that case.
    expect_pt(pt_average(0, pts), pt_zero(), 0);
    expect_pt(pt_average(-1, pts), pt_zero(), 0);

    // None of these coordinates is exact in float, so the round trip shows a real rounding. The
    // expected values apply the same narrowing to the same literals and can be compared exactly.
    qov_point p = pt_make(0.1, -1.0 / 3.0, 12345.678901);
    qov_point back = pt_fpt(fpt_pt(p));
    EXPECT_EQ(back.x, static_cast<double>(0.1f));
    EXPECT_EQ(back.y, static_cast<double>(static_cast<float>(-1.0 / 3.0)));
    EXPECT_EQ(back.z, static_cast<double>(12345.678901f));
    float a[3];
    floatv_pt(p, a);
    EXPECT_EQ(pt_floatv(a).z, back.z);
    floatv_v(v_make(1.5, 2.5, -3.5), a);
    // These values are sums of a few powers of two, so float holds them exactly and the trip back
    // loses nothing.
    expect_v(v_floatv(a), v_make(1.5, 2.5, -3.5), 0);
    expect_v(v_fv(fv_v(v_make(0.25, 0.5, 1))), v_make(0.25, 0.5, 1), 0);
    expect_pt(pt_v(v_pt(p)), p, 0);
}

TEST(Boxes, BoundPointsAndMerge) {
    qov_point one = pt_make(1, 2, 3);
    // A single point gives a box whose corners coincide, so its diagonal is 0.
    qov_box b1 = box_pts(1, &one);
    expect_pt(b1.min, one, 0);
    expect_pt(b1.max, one, 0);
    EXPECT_EQ(d_box(b1), 0.0);

    qov_point pts[4] = {{1, 5, -2}, {-3, 0, 4}, {2, 2, 2}, {0, -1, 0}};
    qov_box b = box_pts(4, pts);
    expect_pt(b.min, pt_make(-3, -1, -2), 0);
    expect_pt(b.max, pt_make(2, 5, 4), 0);
    // The centre is halfway between the corners: ((-3 + 2) / 2, (-1 + 5) / 2, (-2 + 4) / 2).
    expect_pt(pt_box(b), pt_make(-0.5, 2, 1), 0);
    // The size of a box is its space diagonal. The sides here are 5, 6 and 6.
    EXPECT_NEAR(d_box(b), std::sqrt(25.0 + 36.0 + 36.0), 1e-14);

    // Only max.x and min.z may move: the new point's y of 0 already lies between -1 and 5. The
    // result is returned separately and b keeps its bounds, which the merge below relies on.
    qov_box grown = box_boxpt(b, pt_make(10, 0, -7));
    expect_pt(grown.min, pt_make(-3, -1, -7), 0);
    expect_pt(grown.max, pt_make(10, 5, 4), 0);
    qov_box merged = box_box(box_pt(pt_make(-9, 9, 0)), b);
    expect_pt(merged.min, pt_make(-9, -1, -2), 0);
    expect_pt(merged.max, pt_make(2, 9, 4), 0);
}

TEST(Planes, NormalsFeetAndIntersections) {
    qov_plane pl = pl_ptptpt(pt_make(0, 0, 0), pt_make(1, 0, 0), pt_make(0, 1, 0));
    expect_v(pl.normal, v_make(0, 0, 1), 0);
    EXPECT_EQ(pl.d, 0.0);
    // Swapping the last two points reverses the winding and so turns the normal over. Callers that
    // care about the side of a plane depend on the point order.
    qov_plane flipped = pl_ptptpt(pt_make(0, 0, 0), pt_make(0, 1, 0), pt_make(1, 0, 0));
    expect_v(flipped.normal, v_make(0, 0, -1), 0);

    // The plane z = 2 through three points: every point x satisfies n.x + d = 0.
    qov_plane up = pl_ptptpt(pt_make(1, 1, 2), pt_make(3, 1, 2), pt_make(1, 5, 2));
    // With unit normal (0, 0, 1), d is minus the height of the plane, so z = 2 gives -2.
    EXPECT_NEAR(up.d, -2.0, 1e-15);
    expect_v(v_n_pl(up), v_make(0, 0, 1), 1e-15);
    expect_v(n_ptptpt(pt_make(1, 1, 2), pt_make(3, 1, 2), pt_make(1, 5, 2)), v_make(0, 0, 1), 1e-15);
    expect_pt(pt_n_ptpl(pt_make(7, -3, 9), up), pt_make(7, -3, 2), 1e-14);
    expect_pt(pt_n_ptpl(pt_make(7, -3, 2), up), pt_make(7, -3, 2), 1e-14);
    // The foot of the perpendicular from the origin is -d times the normal, here 2 * (0, 0, 1).
    expect_pt(pt_nf_pl(up), pt_make(0, 0, 2), 1e-15);

    // The direction is (1, 2, 1), so the line climbs from z = 0 to z = 2 in two steps: (1, 1, 0) +
    // 2 * (1, 2, 1) = (3, 5, 2).
    qov_line l = l_j_ptpt(pt_make(1, 1, 0), pt_make(2, 3, 1));
    expect_pt(pt_i_lpl(l, up), pt_make(3, 5, 2), 1e-14);
    // A line parallel to the plane gives a finite point.
    qov_point par = pt_i_lpl(l_j_ptpt(pt_make(0, 0, 0), pt_make(1, 0, 0)), up);
    EXPECT_TRUE(std::isfinite(par.x) && std::isfinite(par.z));

    // Collinear points give a finite zero normal.
    qov_vector n0 = n_ptptpt(pt_make(0, 0, 0), pt_make(1, 1, 1), pt_make(2, 2, 2));
    EXPECT_EQ(mag_vector(n0), 0.0);

    // Two planes x = 1 and y = 2 meet in the vertical line through (1, 2, 0).
    qov_line meet = l_i_plpl(pl_n_ptv(pt_make(1, 0, 0), v_make(3, 0, 0)), pl_n_ptv(pt_make(0, 2, 0), v_make(0, 1, 0)));
    EXPECT_NEAR(meet.point.x, 1.0, 1e-15);
    EXPECT_NEAR(meet.point.y, 2.0, 1e-15);
    // The direction follows the cross product of the two normals in argument order, x cross y =
    // +z. Its length is not part of the contract, so it is normalised before comparing.
    expect_v(v_unit(meet.dir), v_make(0, 0, 1), 1e-15);
    // The line is vertical, so z drops out: the offsets from (1, 2) to (4, 6) are 3 and 4, giving
    // 5.
    EXPECT_NEAR(d_ptl(pt_make(4, 6, 5), meet), 5.0, 1e-14);
    expect_pt(pt_n_ptl(pt_make(4, 6, 5), meet), pt_make(1, 2, 5), 1e-14);
    expect_v(l_pt(pt_make(1, 2, 3)).dir, v_make(1, 2, 3), 0);
}

TEST(Spheres, CircleOfTwoSpheres) {
    // Equal radii put the circle halfway between the centres, at x = 1, and leave a radius of
    // sqrt(2*2 - 1*1). The axis is the full centre-to-centre vector, not a unit vector.
    qov_circle c = c_i_ss(qov_sphere{{0, 0, 0}, 2}, qov_sphere{{2, 0, 0}, 2});
    expect_pt(c.centre, pt_make(1, 0, 0), 1e-15);
    EXPECT_NEAR(c.radius, std::sqrt(3.0), 1e-15);
    expect_v(c.axis, v_make(2, 0, 0), 0);
    // A radius of 0 is how the function reports that there is no circle, both for spheres too far
    // apart (5 > 1 + 1) and for concentric ones. The random test below skips on this value.
    EXPECT_EQ(c_i_ss(qov_sphere{{0, 0, 0}, 1}, qov_sphere{{5, 0, 0}, 1}).radius, 0.0);
    EXPECT_EQ(c_i_ss(qov_sphere{{1, 1, 1}, 1}, qov_sphere{{1, 1, 1}, 2}).radius, 0.0);

    EXPECT_TRUE(i_ss(qov_sphere{{0, 0, 0}, 2}, qov_sphere{{2, 0, 0}, 2}));
    EXPECT_FALSE(i_ss(qov_sphere{{0, 0, 0}, 1}, qov_sphere{{5, 0, 0}, 1}));
    EXPECT_FALSE(i_ss(qov_sphere{{0, 0, 0}, 5}, qov_sphere{{1, 0, 0}, 1}));  // one inside the other
    // Three equal spheres at (0,0,0), (1,0,0), (0,1,0): their planes meet in the
    // line x = y = 0.5, at sqrt(1/2) from the first centre.
    struct Case {
        // The radii bracket the threshold sqrt(1/2) = 0.7071: 0.75 squared is 0.5625 and reaches
        // the common line, 0.7 squared is 0.49 and falls short.
        double r;
        int meet;
    } cases[] = {{1.0, 1}, {0.75, 1}, {0.7, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(i_sss(qov_sphere{{0, 0, 0}, c.r}, qov_sphere{{1, 0, 0}, c.r}, qov_sphere{{0, 1, 0}, c.r}), c.meet) << c.r;
    qov_plane p = pl_i_ss(qov_sphere{{0, 0, 0}, 2}, qov_sphere{{2, 0, 0}, 2});
    // Here the normal has unit length, unlike the axis of the circle from the same two spheres.
    // The plane x = 1 therefore has d = -1.
    expect_v(p.normal, v_make(1, 0, 0), 1e-15);
    EXPECT_NEAR(p.d, -1.0, 1e-15);
}

TEST(Spheres, SphereCutsCircleAtTwoPointsOnBoth) {
    // Probe placement: the two points lie on the sphere and on the circle.
    std::mt19937 rng(5);
    // Counts the placements that really cut, so that the test cannot pass merely because every
    // random trio was skipped.
    int found = 0;
    for (int k = 0; k < 200; k++) {
        qov_sphere s1{random_point(rng, 2), 2.5}, s2{random_point(rng, 2), 2.0}, s3{random_point(rng, 2), 2.2};
        qov_circle c = c_i_ss(s1, s2);
        if (c.radius == 0.0) continue;
        // The value 99 lies outside the range of possible results. It shows below that a refused
        // call leaves the output points as they were.
        qov_point p1 = pt_make(99, 99, 99), p2 = p1;
        if (!i_sc_ptpt(s3, c, &p1, &p2)) {
            EXPECT_EQ(p1.x, 99.0);
            continue;
        }
        found++;
        EXPECT_TRUE(i_sc(s3, c));
        for (qov_point q : {p1, p2}) {
            EXPECT_NEAR(d_ptpt(q, s1.centre), s1.radius, 1e-9);
            EXPECT_NEAR(d_ptpt(q, s2.centre), s2.radius, 1e-9);
            EXPECT_NEAR(d_ptpt(q, s3.centre), s3.radius, 1e-9);
        }
    }
    EXPECT_GT(found, 20);

    qov_circle unit{{0, 0, 0}, 1, {0, 0, 1}};
    qov_point a, b;
    EXPECT_EQ(i_sc_ptpt(qov_sphere{{0, 0, 0.5}, 5}, unit, &a, &b), 0);   // circle wholly inside
    EXPECT_TRUE(c_in_s(unit, qov_sphere{{0, 0, 0.5}, 5}));
    EXPECT_EQ(i_sc_ptpt(qov_sphere{{10, 0, 0}, 1}, unit, &a, &b), 0);   // wholly outside
    // Each point of the circle is sqrt(1.25) = 1.11803 from this sphere centre, so the circle is
    // nowhere closer or farther and no distinct pair of cutting points exists.
    EXPECT_EQ(i_sc_ptpt(qov_sphere{{0, 0, 0.5}, 1.118}, unit, &a, &b), 0);  // centre over the circle's centre
    EXPECT_FALSE(c_in_s(unit, qov_sphere{{2, 0, 0}, 1.5}));
    // Asserted, since a and b hold meaningful values only after a successful call. Which of the
    // two gets the positive y is left open, so the checks use the absolute value and the mirror
    // relation.
    ASSERT_EQ(i_sc_ptpt(qov_sphere{{1, 0, 0}, 1}, unit, &a, &b), 1);
    // Unit circle and unit sphere at (1, 0, 0) meet at angles +-60 degrees.
    EXPECT_NEAR(std::fabs(a.y), std::sqrt(3.0) / 2, 1e-14);
    EXPECT_NEAR(a.x, 0.5, 1e-14);
    EXPECT_NEAR(a.y, -b.y, 1e-14);
}

TEST(Angles, AnglesTorsionsAreasAndUnits) {
    EXPECT_NEAR(a_ptptpt(pt_make(1, 0, 0), pt_make(0, 0, 0), pt_make(0, 1, 0)), PI / 2, 1e-15);
    EXPECT_NEAR(triangle_area(pt_make(1, 0, 0), pt_make(0, 0, 0), pt_make(0, 1, 0)), 0.5, 1e-15);
    // The cross product of the two edges is (0, -28, 12), of length sqrt(928) = 4 sqrt(58), and
    // the area is half of that.
    EXPECT_NEAR(triangle_area(pt_make(0, 0, 0), pt_make(4, 0, 0), pt_make(1, 3, 7)), 0.5 * 4 * std::sqrt(58.0), 1e-12);
    // The tolerance is loose because the arc cosine is steep near 1: a rounding error of 1e-16 in
    // the cosine becomes about 1e-8 in the angle.
    EXPECT_NEAR(a_vv(v_make(1, 2, 3), v_make(2, 4, 6)), 0.0, 1e-7);  // parallel: cosine clamped, not NaN
    EXPECT_NEAR(a_vv(v_make(1, 2, 3), v_make(-2, -4, -6)), PI, 1e-7);
    EXPECT_EQ(a_vv(v_zero(), v_make(1, 0, 0)), 0.0);
    // The first arm has zero length, so the angle is undefined and 0 is returned.
    EXPECT_EQ(a_ptptpt(pt_make(1, 1, 1), pt_make(1, 1, 1), pt_make(2, 0, 0)), 0.0);

    struct Case {
        qov_point p3;
        double torsion;
    } cases[] = {
        {{1, 0, 1}, 0.0}, {{-1, 0, 1}, PI}, {{0, 1, 1}, PI / 2}, {{0, -1, 1}, -PI / 2}, {{1, 1, 1}, PI / 4},
    };
    // Only magnitudes are compared here; the sign is pinned separately below.
    for (const Case &c : cases)
        EXPECT_NEAR(std::fabs(a_ptptptpt(pt_make(1, 0, 0), pt_make(0, 0, 0), pt_make(0, 0, 1), c.p3)),
                    std::fabs(c.torsion), 1e-14);
    // Sign convention: negative when (u x w).(p2 - p1) < 0.
    double t = a_ptptptpt(pt_make(1, 0, 0), pt_make(0, 0, 0), pt_make(0, 0, 1), pt_make(0, 1, 1));
    // Worked through, u = (0, 1, 0) and w = (-1, 0, 0), so u x w = (0, 0, 1) points along the
    // middle bond and the torsion must not be negative.
    qov_vector u = cross_product(v_make(-1, 0, 0), v_make(0, 0, 1)), w = cross_product(v_make(0, 0, 1), v_make(0, 1, 0));
    EXPECT_EQ(t < 0, dot_product(cross_product(u, w), v_make(0, 0, 1)) < 0);
    EXPECT_EQ(a_ptptptpt(pt_make(0, 0, 0), pt_make(0, 0, 0), pt_make(0, 0, 1), pt_make(0, 1, 1)), 0.0);

    EXPECT_NEAR(deg2rad(180.0), PI, 1e-15);
    EXPECT_NEAR(rad2deg(PI / 2), 90.0, 1e-13);
    // Angles are shifted by whole periods into the range from 0 up to the period. For -20 it takes
    // four turns of 6.283, giving about 5.13. A zero period returns the angle unchanged.
    EXPECT_NEAR(mod_angle(-0.5, 2 * PI), 2 * PI - 0.5, 1e-15);
    EXPECT_NEAR(mod_angle(7.0, 2 * PI), 7.0 - 2 * PI, 1e-15);
    EXPECT_NEAR(mod_angle(-20.0, 2 * PI), -20.0 + 4 * 2 * PI, 1e-14);
    EXPECT_EQ(mod_angle(1.0, 0.0), 1.0);
}

TEST(Curves, BsplineWeightsEndsAndDerivative) {
    // Segment i draws on P[i-1] to P[i+2], so i = 2 uses the last four points and is the last
    // valid segment of this array.
    qov_point P[5] = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}};
    // Hand-computed ends of the segment i = 2.
    expect_pt(pt_bspline(2, P, 0.0), pt_make((1 + 12 + 4) / 6.0, (2 + 12 + 1) / 6.0, (0 + 4 + 2) / 6.0), 1e-15);
    expect_pt(pt_bspline(2, P, 1.0), pt_make((3 + 16 + 6) / 6.0, (3 + 4 + 0) / 6.0, (1 + 8 + 0) / 6.0), 1e-15);
    expect_v(v_bspline(2, P, 0.0), v_make(1.5, -0.5, 1.0), 1e-15);  // (P[3] - P[1]) / 2
    // Midpoint by hand: weights 1/48, 23/48, 23/48, 1/48.
    expect_pt(pt_bspline(1, P, 0.5), pt_make((0 + 23 + 69 + 4) / 48.0, (0 + 46 + 69 + 1) / 48.0, (0 + 0 + 23 + 2) / 48.0),
              1e-15);
    // Weights sum to 1: a constant control polygon stays put, so a tripled
    // end point is passed through.
    qov_point Q[4] = {{2, -1, 5}, {2, -1, 5}, {2, -1, 5}, {7, 7, 7}};
    // At t = 0 the fourth point has weight 0, so the far-off (7, 7, 7) must not show.
    expect_pt(pt_bspline(1, Q, 0.0), Q[0], 1e-15);
    for (double t : {0.1, 0.37, 0.8}) {
        // A central difference over 2e-6 serves as an independent derivative. A smaller step would
        // let the rounding of the points dominate the quotient.
        qov_point a = pt_bspline(2, P, t - 1e-6), b = pt_bspline(2, P, t + 1e-6);
        expect_v(v_bspline(2, P, t), v_lambdav(1.0 / 2e-6, v_ptpt(a, b)), 1e-8);
    }
}

TEST(Curves, BezierEndsHandValuesAndDerivative) {
    qov_point P[4] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 3}};
    // The first argument is the number of control points, so the degree is n - 1 and each pass
    // uses a longer prefix of P.
    for (int n = 2; n <= 4; n++) {
        expect_pt(pt_bezier(n, P, 0.0), P[0], 1e-15);
        expect_pt(pt_bezier(n, P, 1.0), P[n - 1], 1e-15);
    }
    // Quadratic at 1/2: (P0 + 2 P1 + P2) / 4; cubic at 1/2: (P0 + 3 P1 + 3 P2 + P3) / 8.
    expect_pt(pt_bezier(3, P, 0.5), pt_make(5.0 / 4, 6.0 / 4, 1.0 / 4), 1e-15);
    expect_pt(pt_bezier(4, P, 0.5), pt_make(16.0 / 8, 12.0 / 8, 6.0 / 8), 1e-15);
    expect_pt(pt_bezier(0, P, 0.5), pt_zero(), 0);
    // A single control point is a constant curve with zero derivative, and no points at all give
    // the origin.
    expect_v(v_bezier(1, P, 0.5), v_zero(), 0);
    for (double t : {0.2, 0.5, 0.9}) {
        qov_point a = pt_bezier(4, P, t - 1e-6), b = pt_bezier(4, P, t + 1e-6);
        // v_bezier is the derivative divided by n - 1.
        expect_v(v_lambdav(3.0, v_bezier(4, P, t)), v_lambdav(1.0 / 2e-6, v_ptpt(a, b)), 1e-8);
    }
    EXPECT_EQ(gfac(0), 1.0);
    EXPECT_EQ(gfac(-3), 1.0);
    EXPECT_EQ(gfac(5), 120.0);
    // 20! contains enough factors of two to be exact in a double, so equality is justified.
    EXPECT_EQ(gfac(20), 2432902008176640000.0);
}
