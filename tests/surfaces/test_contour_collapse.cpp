// The edge collapse of the contouring on small fields built here, held to
// the exact arrays (vertices, normals, triangles, neighbours, classes) that
// the contouring made before its collapse was reworked: a ball centred on a
// grid point (many edges of equal length, so the order of ties counts), balls
// around a hollow (a cavity surface and cycles with the angle test), a soft
// density of scattered atoms (as a docking surface is made) and crossing
// waves (edges shared by four triangles); and the collapse's end state, that
// no edge left could still collapse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/message_capture.h"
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

// Waves crossing zero along lines where four sheets of the surface meet:
// edges shared by four triangles, which the traversal walks apart (an open
// surface, cut off by the grid).
double crossing_waves(qov_point p) { return std::sin(1.9 * p.x) * std::sin(1.7 * p.y) * std::sin(1.3 * p.z) + 0.05; }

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
        bool closed;
    } cases[] = {
        {"ball centred on a grid point", 26, -9.0, 0.75, [](qov_point p) { return ball(p, pt_zero(), 6.3); }, 778, 1552,
         1, 13899456058996058702ull, true},
        {"balls around a hollow", 40, -8.0, 0.5, hollow_blobs, 1754, 3500, 2, 9641595593443248746ull, true},
        {"soft atoms", 36, -4.0, 0.6, soft_atoms, 2024, 4020, 1, 13205161392382097298ull, true},
        {"crossing waves", 32, 0.0, 0.5, crossing_waves, 16551, 30710, 2, 6061792147182830147ull, false},
    };
    for (const Case &c : cases) {
        SampledField f(c.n, c.n, c.n, pt_make(c.origin, c.origin, c.origin), c.dg, c.field);
        ContourMesh m;
        f.contour(m);
        EXPECT_EQ(m.nv, c.vertices) << c.name;
        EXPECT_EQ(m.nt, c.triangles) << c.name;
        EXPECT_EQ(m.ns, c.surfaces) << c.name;
        EXPECT_EQ(mesh_hash(m), c.hash) << c.name;
        EXPECT_EQ(m.closed_and_wound(), c.closed) << c.name;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory that runs out at any point of the contouring, in steps of half a
// megabyte over what the process holds: the call either makes the whole
// surface, array for array, or says it ran out and makes none; never a
// surface collapsed part way or out of order. Some of the caps must run out
// after the sweep and before the collapse finished, or the steps missed it.
TEST(ContourCollapse, MemoryRunningOutGivesTheWholeSurfaceOrNone)
{
    SampledField f(72, 72, 72, pt_make(-18.0, -18.0, -18.0), 0.5, [](qov_point p) {
        return ball(p, pt_zero(), 15.0) + 2.0 * std::sin(0.9 * p.x) * std::sin(0.8 * p.y);
    });
    ContourMesh whole;
    f.contour(whole);
    ASSERT_GT(whole.nt, 0);
    const uint64_t expected = mesh_hash(whole);
    qov_contour_release();  // the children start with no blocks kept from this call
    enum { WHOLE = 0, NONE = 1, NONE_IN_COLLAPSE = 2, OTHER = 3, BROKEN = 4 };
    int outcomes[5] = {};
    for (int halves = 0; halves < 48; halves++) {
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string said;
            ContourMesh m;
            if (!contour_capped(f, (long long)halves << 19, m, said)) _exit(BROKEN);
            bool none = no_surface(m);
            bool told = said.find("ran out of memory") != std::string::npos;
            if (none && told) {
                bool swept = said.find("Contoured") != std::string::npos;
                bool collapsed = said.find("short edges") != std::string::npos;
                _exit(swept && !collapsed ? NONE_IN_COLLAPSE : NONE);
            }
            _exit(!told && m.nt == whole.nt && mesh_hash(m) == expected ? WHOLE : OTHER);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << " at " << halves << " half megabytes";
        int outcome = WEXITSTATUS(status);
        ASSERT_LE(outcome, BROKEN);
        EXPECT_NE(outcome, OTHER) << "a different surface at " << halves << " half megabytes";
        EXPECT_NE(outcome, BROKEN);
        outcomes[outcome]++;
    }
    EXPECT_GT(outcomes[NONE_IN_COLLAPSE], 0);
    EXPECT_GT(outcomes[WHOLE], 0);
}
#endif

// Once the collapse has run its course, no edge between two triangles is
// short (under half a grid step squared) or faces an angle under 20 degrees
// in either triangle: each was a candidate that a cycle collapsed or met
// again later. Checked from the output alone, with margins for the vertices'
// rounding to float; the periodic surface makes a mesh large enough for the
// steps that only large meshes take.
TEST(ContourCollapse, NoEdgeLeftIsShortOrFacesASharpAngle)
{
    auto periodic = [](qov_point p) { return std::cos(0.8 * p.x) + std::cos(0.8 * p.y) + std::cos(0.8 * p.z); };
    struct Case {
        const char *name;
        int n;
        double origin, dg;
        std::function<double(qov_point)> field;
        bool large;  // past the size whose lists are rewritten between cycles
    } cases[] = {
        {"ball centred on a grid point", 26, -9.0, 0.75, [](qov_point p) { return ball(p, pt_zero(), 6.3); }, false},
        {"balls around a hollow", 40, -8.0, 0.5, hollow_blobs, false},
        {"soft atoms", 36, -4.0, 0.6, soft_atoms, false},
        {"periodic surface", 100, 0.0, 0.5, periodic, true},
    };
    const double sharp = 20.0 * M_PI / 180.0 - 1e-5;
    for (const Case &c : cases) {
        SampledField f(c.n, c.n, c.n, pt_make(c.origin, c.origin, c.origin), c.dg, c.field);
        ContourMesh m;
        if (c.large) {
            f.contour(m, 0);
            ASSERT_GT(m.nt, 1 << 19) << c.name;
        }
        f.contour(m);
        ASSERT_GT(m.nt, 0) << c.name;
        // Each undirected edge (lower vertex above) with a corner facing it, sorted by edge.
        std::vector<std::pair<uint64_t, int>> facing;
        for (int k = 0; k < m.nt; k++)
            for (int e = 0; e < 3; e++) {
                uint32_t a = (uint32_t)m.t[3 * k + e], b = (uint32_t)m.t[3 * k + (e + 1) % 3];
                facing.push_back({(uint64_t)std::min(a, b) << 32 | std::max(a, b), m.t[3 * k + (e + 2) % 3]});
            }
        std::sort(facing.begin(), facing.end());
        int checked = 0;
        for (size_t q = 0; q < facing.size();) {
            size_t end = q;
            while (end < facing.size() && facing[end].first == facing[q].first) end++;
            if (end - q == 2) {
                qov_point a = m.vertex((int)(facing[q].first >> 32)), b = m.vertex((int)(uint32_t)facing[q].first);
                ASSERT_GE(d2_ptpt(a, b), 0.5 * c.dg * c.dg * (1.0 - 1e-5)) << c.name;
                for (size_t r = q; r < end; r++) ASSERT_GE(a_ptptpt(a, m.vertex(facing[r].second), b), sharp) << c.name;
                checked++;
            }
            q = end;
        }
        EXPECT_GT(checked, m.nt) << c.name;
    }
}

}  // namespace
