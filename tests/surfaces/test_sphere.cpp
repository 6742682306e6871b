// Lens volume of two spheres against its closed form and a Monte Carlo
// estimate; the enclosing-sphere heuristic against known enclosures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "surfaces/qov_sphere.h"

namespace {

// pi (R + r - d)^2 (d^2 + 2dr - 3r^2 + 2dR + 6rR - 3R^2) / (12 d) for a lens.
double lens(double R, double r, double d)
{
    return M_PI * (R + r - d) * (R + r - d) * (d * d + 2 * d * r - 3 * r * r + 2 * d * R + 6 * r * R - 3 * R * R) /
           (12.0 * d);
}

TEST(SphereOverlap, MatchesTheLensFormulaAndItsLimits)
{
    struct Case {
        double r1, r2, d, expected;  // expected < 0: the lens formula
    } cases[] = {
        {1.0, 1.0, 3.0, 0.0},                            // apart
        {1.0, 2.0, 3.0, 0.0},                            // touching
        {3.0, 1.0, 2.0, 4.0 * M_PI / 3.0},               // inside, touching from within
        {3.0, 1.0, 0.5, 4.0 * M_PI / 3.0},               // inside
        {2.0, 1.5, 0.0, 4.0 * M_PI / 3.0 * 3.375},       // concentric
        {1.0, 1.0, 1.0, 5.0 * M_PI / 12.0},              // equal radii
        {2.0, 1.0, 2.5, -1},                             // both caps below half
        {3.0, 1.0, 2.5, -1},                             // the small sphere's cap beyond half
        {1.2, 1.7, 0.9, -1},                             // larger second radius
        {5.0, 4.0, 1.5, -1},                             // deep overlap
    };
    for (const Case &c : cases) {
        const double want = c.expected >= 0 ? c.expected : lens(std::max(c.r1, c.r2), std::min(c.r1, c.r2), c.d);
        EXPECT_NEAR(sphere_overlap_volume(c.r1, c.r2, c.d), want, 1e-12 * (1 + want)) << c.r1 << " " << c.r2 << " "
                                                                                      << c.d;
        EXPECT_DOUBLE_EQ(sphere_overlap_volume(c.r1, c.r2, c.d), sphere_overlap_volume(c.r2, c.r1, c.d));
    }
}

TEST(SphereOverlap, AgreesWithMonteCarlo)
{
    const double r1 = 2.0, r2 = 1.3, d = 2.1;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const int n = 400000;
    int inside = 0;
    for (int i = 0; i < n; i++) {
        const double x = u(rng), y = u(rng), z = u(rng);
        if (x * x + y * y + z * z < r1 * r1 && (x - d) * (x - d) + y * y + z * z < r2 * r2) inside++;
    }
    const double estimate = 64.0 * inside / n;
    EXPECT_NEAR(sphere_overlap_volume(r1, r2, d), estimate, 0.02 * estimate);
}

TEST(EnclosingSphere, EnclosesEverySphereAndIsNearlySmallest)
{
    // Points on a sphere of radius 3 about (1, 2, 3): the enclosure must hold
    // them all and be little larger than 3.
    std::mt19937_64 rng(3);
    std::normal_distribution<double> g;
    std::vector<qov_point> p(200);
    for (auto &q : p) {
        qov_vector v{g(rng), g(rng), g(rng)};
        q = pt_ptv(pt_make(1, 2, 3), v_magv(3.0, v));
    }
    qov_point c;
    const double r = sphere_centroid_points((int)p.size(), p.data(), &c);
    for (const auto &q : p) EXPECT_LE(d_ptpt(c, q), r + 1e-9);
    EXPECT_GE(r, 3.0 - 1e-9);
    EXPECT_LT(r, 3.3);

    // Spheres of mixed radii: each lies inside the enclosing sphere.
    std::vector<qov_point> centres = {pt_make(0, 0, 0), pt_make(4, 0, 0), pt_make(0, 3, 1), pt_make(1, 1, 5),
                                      pt_make(-2, -1, 0)};
    std::vector<double> radii = {1.0, 0.5, 2.0, 1.5, 0.2};
    const double R = sphere_centroid_spheres(5, centres.data(), radii.data(), &c);
    for (int i = 0; i < 5; i++) EXPECT_LE(d_ptpt(c, centres[i]) + radii[i], R + 1e-9);

    // One sphere is its own enclosure; no sphere gives radius 0.
    EXPECT_DOUBLE_EQ(sphere_centroid_spheres(1, centres.data() + 3, radii.data() + 3, &c), 1.5);
    EXPECT_DOUBLE_EQ(c.z, 5.0);
    EXPECT_DOUBLE_EQ(sphere_centroid_spheres(0, nullptr, nullptr, &c), 0.0);
}

TEST(EnclosingSphere, SortKeepsTheFourFarthestInOrder)
{
    std::vector<qov_point> centres = {pt_make(1, 0, 0), pt_make(5, 0, 0), pt_make(0, 2, 0), pt_make(0, 0, 7),
                                      pt_make(3, 0, 0), pt_make(0, 0, 0.5)};
    std::vector<double> radii(6, 0.0);
    int idx[4];
    double far, spread;
    EXPECT_EQ(sphere_sort_spheres(6, pt_zero(), centres.data(), radii.data(), idx, &far, &spread), 3);
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 4);
    EXPECT_EQ(idx[3], 2);
    EXPECT_DOUBLE_EQ(far, 7.0);
    EXPECT_DOUBLE_EQ(spread, 5.0);
    const qov_point e = sphere_radial_edge(pt_zero(), pt_make(0, 3, 0), 2.0);
    EXPECT_DOUBLE_EQ(e.y, 5.0);
}

}  // namespace
