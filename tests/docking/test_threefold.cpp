// Three-fold filter: the worked poses, the limits taken inclusively, and poses built from exact
// three-fold rings, which all pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "docking/qov_threefold.h"
#include "geometry/qov_fit.h"
#include "geometry/qov_transform.h"

namespace {

TEST(Threefold, WorkedPoses)
{
    struct Case {
        double r12, beta_r, gamma_r, alpha_l, beta_l, gamma_l;
        int pass;
    } cases[] = {
        {10.0, 0, 0, 0, 2 * M_PI / 3, 0, 1},  // equilateral triangle of side 10
        {10.0, 0, 0, 0, M_PI / 2, 0, 0},      // right isosceles: 108.4, 143.1, 108.4 degrees
        {10.0, 0, 0, 0, 0, 0, 0},             // a straight line of three copies
        {0.0, 0, 0, 0, 2 * M_PI / 3, 0, 0},   // all copies on one spot
    };
    for (const Case &c : cases)
        EXPECT_EQ(qov_check_threefold(c.r12, c.beta_r, c.gamma_r, c.alpha_l, c.beta_l, c.gamma_l), c.pass)
            << c.beta_l << " " << c.r12;

    // The angles of the right isosceles case, measured as the test does.
    const qov_point c0{0, 0, 0}, c1{10, 0, 0}, c2{0, 0, 10};
    const qov_point g{10.0 / 3, 0, 10.0 / 3};
    const double deg = 180.0 / M_PI;
    EXPECT_NEAR(a_ptptpt(c0, g, c1) * deg, 108.43, 0.01);
    EXPECT_NEAR(a_ptptpt(c1, g, c2) * deg, 143.13, 0.01);
    EXPECT_EQ(qov_threefold_centres(c0, c1, c2), 0);
}

TEST(Threefold, LimitsAreInclusive)
{
    struct Case {
        double angle[3], distance[3];
        int pass;
    } cases[] = {
        {{112.5, 127.5, 120.0}, {4.0, 3.0, 3.0}, 1},  // both angle ends and exactly 0.75 dmax
        {{112.4999, 127.5, 120.0}, {1, 1, 1}, 0},
        {{120.0, 127.5001, 112.5}, {1, 1, 1}, 0},
        {{120.0, 120.0, 120.0}, {4.0, 2.9999, 4.0}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(qov_threefold_limits(c.angle, c.distance), c.pass);
}

TEST(Threefold, PosesOfExactRingsPass)
{
    std::mt19937 gen(19);
    std::uniform_real_distribution<double> u(-1.0, 1.0), radius(2.0, 40.0);
    for (int trial = 0; trial < 200; trial++) {
        qov_vector axis{u(gen), u(gen), u(gen)};
        const double len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        if (len < 0.1) continue;
        axis = qov_vector{axis.x / len, axis.y / len, axis.z / len};
        // A point of the axis at the ring's radius from the receptor centre (the origin).
        qov_vector side{u(gen), u(gen), u(gen)};
        const double along = side.x * axis.x + side.y * axis.y + side.z * axis.z;
        side = qov_vector{side.x - along * axis.x, side.y - along * axis.y, side.z - along * axis.z};
        const double slen = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
        if (slen < 0.1) continue;
        const double r = radius(gen);
        const qov_point p{r * side.x / slen, r * side.y / slen, r * side.z / slen};
        // The ligand is the receptor turned by a third of a turn about the axis through p.
        const double turn = trial % 2 ? 2 * M_PI / 3 : -2 * M_PI / 3;
        const qov_transform s = tf_tftf(tf_tftf(tf_v(qov_vector{-p.x, -p.y, -p.z}), tf_rotv(axis, turn)),
                                        tf_v(qov_vector{p.x, p.y, p.z}));
        double r12, beta_r, gamma_r, alpha_l, beta_l, gamma_l;
        polar_ligand_tf(s, &r12, &beta_r, &gamma_r, &alpha_l, &beta_l, &gamma_l);
        EXPECT_NEAR(r12, r * std::sqrt(3.0), 1e-9);
        EXPECT_EQ(qov_check_threefold(r12, beta_r, gamma_r, alpha_l, beta_l, gamma_l), 1) << "trial " << trial;
        // A quarter turn about the same axis is no three-fold ring.
        const qov_transform q = tf_tftf(tf_tftf(tf_v(qov_vector{-p.x, -p.y, -p.z}), tf_rotv(axis, M_PI / 2)),
                                        tf_v(qov_vector{p.x, p.y, p.z}));
        polar_ligand_tf(q, &r12, &beta_r, &gamma_r, &alpha_l, &beta_l, &gamma_l);
        EXPECT_EQ(qov_check_threefold(r12, beta_r, gamma_r, alpha_l, beta_l, gamma_l), 0) << "trial " << trial;
    }
}

}  // namespace
