// The edge collapse of the contouring on small fields built here, held to
// the exact arrays (vertices, normals, triangles, neighbours, classes) that
// the contouring made before its collapse was reworked: a ball centred on a
// grid point (many edges of equal length, so the order of ties counts), balls
// around a hollow (a cavity surface and cycles with the angle test) and a
// soft density of scattered atoms (as a docking surface is made).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/surfaces/contour_checks.h"

namespace {

double ball(qov_point p, qov_point c, double r) { return r * r - d2_ptpt(p, c); }

// Five overlapping balls, with a ball-shaped hollow inside the middle one.
double hollow_blobs(qov_point p)
{
    const double centres[5][3] = {{0, 0, 0}, {4.1, 0.3, -0.2}, {-3.7, 1.2, 0.4}, {0.5, 3.9, -1.1}, {0.2, -1.3, 3.6}};
    double f = -1e30;
    for (const auto &c : centres) f = std::max(f, ball(p, pt_make(c[0], c[1], c[2]), 3.4));
    return std::min(f, -ball(p, pt_make(0.3, 0.2, -0.1), 2.2));
}

// Atoms placed by a fixed linear congruential sequence in a 14 A box, each a
// Gaussian of width 1.6 A; the level cuts the summed density at 0.5.
double soft_atoms(qov_point p)
{
    static std::vector<qov_point> atoms;
    if (atoms.empty()) {
        uint32_t x = 12345u;
        auto next = [&x] { return (x = x * 1664525u + 1013904223u) / 4294967296.0; };
        for (int a = 0; a < 40; a++) {
            double u = next(), v = next(), w = next();
            atoms.push_back(pt_make(14.0 * u, 14.0 * v, 14.0 * w));
        }
    }
    double sum = 0.0;
    for (const qov_point &a : atoms) sum += std::exp(-d2_ptpt(p, a) / (1.6 * 1.6));
    return sum - 0.5;
}

TEST(ContourCollapse, SmallFieldsKeepTheirExactArrays)
{
    struct Case {
        const char *name;
        int n;
        double origin, dg;
        double (*field)(qov_point);
        int vertices, triangles, surfaces;
        uint64_t hash;
    } cases[] = {
        {"ball centred on a grid point", 26, -9.0, 0.75, [](qov_point p) { return ball(p, pt_zero(), 6.3); }, 778, 1552,
         1, 13899456058996058702ull},
        {"balls around a hollow", 40, -8.0, 0.5, hollow_blobs, 1754, 3500, 2, 9641595593443248746ull},
        {"soft atoms", 36, -4.0, 0.6, soft_atoms, 2024, 4020, 1, 13205161392382097298ull},
    };
    for (const Case &c : cases) {
        SampledField f(c.n, c.n, c.n, pt_make(c.origin, c.origin, c.origin), c.dg, c.field);
        ContourMesh m;
        f.contour(m);
        EXPECT_EQ(m.nv, c.vertices) << c.name;
        EXPECT_EQ(m.nt, c.triangles) << c.name;
        EXPECT_EQ(m.ns, c.surfaces) << c.name;
        EXPECT_EQ(mesh_hash(m), c.hash) << c.name;
        EXPECT_TRUE(m.closed_and_wound()) << c.name;
    }
}

}  // namespace
