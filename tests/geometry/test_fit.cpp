// Superposition fitting, RMS measures, docking coordinates and rotation
// comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "geometry/qov_fit.h"
#include "tests/common/count_of.h"
#include "tests/common/kabsch_fit.h"
#include "tests/common/message_capture.h"
#include "tests/common/pdb_atoms.h"
#include "tests/geometry/geometry_checks.h"

namespace {

// max |R^T R - I| of the rotation part.
double orthogonality_error(const qov_transform &t) {
    double m = 0.0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double s = t.m[i] * t.m[j] + t.m[4 + i] * t.m[4 + j] + t.m[8 + i] * t.m[8 + j];
            m = std::fmax(m, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return m;
}

qov_transform random_rigid(std::mt19937 &rng) {
    std::normal_distribution<double> g;
    std::uniform_real_distribution<double> u(-30, 30), a(0, PI);
    return tf_tftf(tf_rotv(v_make(g(rng), g(rng), g(rng)), a(rng)), tf_v(v_make(u(rng), u(rng), u(rng))));
}

std::vector<qov_point> moved(const qov_transform &t, const std::vector<qov_point> &p) {
    std::vector<qov_point> q;
    for (const qov_point &x : p) q.push_back(pt_tfpt(t, x));
    return q;
}

}  // namespace

TEST(Fit, RecoversRandomRigidTransforms) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-15, 15);
    for (int n : {3, 4, 5, 10, 100, 1000}) {
        for (int trial = 0; trial < 5; trial++) {
            std::vector<qov_point> p;
            for (int i = 0; i < n; i++) p.push_back(pt_make(u(rng), u(rng), u(rng)));
            qov_transform T = random_rigid(rng);
            std::vector<qov_point> q = moved(T, p);
            qov_transform F = tf_fitpts(n, p.data(), q.data());
            EXPECT_LT(max_diff(F, T), 1e-9) << "n=" << n;
            EXPECT_NEAR(det3(F), 1.0, 1e-9);
            EXPECT_LT(rms_tf_pts(n, F, p.data(), q.data()), 1e-10);
        }
    }
}

TEST(Fit, NoisyCopyFitsBetterThanNeighbours) {
    // Least squares: the fitted transform is a minimum of the RMS.
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-10, 10), noise(-0.3, 0.3);
    const int n = 40;
    std::vector<qov_point> p, q;
    qov_transform T = random_rigid(rng);
    for (int i = 0; i < n; i++) {
        p.push_back(pt_make(u(rng), u(rng), u(rng)));
        qov_point x = pt_tfpt(T, p.back());
        q.push_back(pt_make(x.x + noise(rng), x.y + noise(rng), x.z + noise(rng)));
    }
    qov_transform F = tf_fitpts(n, p.data(), q.data());
    double best = rms_tf_pts(n, F, p.data(), q.data());
    for (int k = 0; k < 3; k++) {
        qov_vector axis = v_make(k == 0, k == 1, k == 2);
        for (double a : {-1e-3, 1e-3}) {
            EXPECT_GT(rms_tf_pts(n, tf_tftf(F, tf_rotv(axis, a)), p.data(), q.data()), best);
            EXPECT_GT(rms_tf_pts(n, tf_tftf(F, tf_v(v_lambdav(a, axis))), p.data(), q.data()), best);
        }
    }
}

TEST(Fit, PlanarCollinearAndSinglePointSets) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-10, 10);
    struct Case {
        const char *name;
        int n;
        int dims;  // 2 planar, 1 collinear, 0 all at one point
    } cases[] = {{"three points", 3, 2}, {"planar", 12, 2}, {"collinear", 6, 1}, {"two points", 2, 1}};
    for (const Case &c : cases) {
        for (int trial = 0; trial < 10; trial++) {
            std::vector<qov_point> p;
            qov_point o = pt_make(u(rng), u(rng), u(rng));
            qov_vector e1 = v_unit(v_make(u(rng), u(rng), u(rng)));
            qov_vector e2 = v_unit(cross_product(e1, v_make(u(rng), u(rng), u(rng))));
            for (int i = 0; i < c.n; i++)
                p.push_back(pt_ptv(o, v_add(v_lambdav(u(rng), e1), v_lambdav(c.dims == 2 ? u(rng) : 0.0, e2))));
            qov_transform T = random_rigid(rng);
            std::vector<qov_point> q = moved(T, p);
            qov_transform F = tf_fitpts(c.n, p.data(), q.data());
            EXPECT_LT(rms_tf_pts(c.n, F, p.data(), q.data()), 1e-9) << c.name;
            EXPECT_NEAR(det3(F), 1.0, 1e-9) << c.name;
            EXPECT_LT(orthogonality_error(F), 1e-9) << c.name;
            if (c.dims == 2) {
                EXPECT_LT(max_diff(F, T), 1e-9) << c.name;
            }
        }
    }

    // Identical points: the translation between the centroids, U = I.
    std::vector<qov_point> same(5, pt_make(1, 2, 3)), there(5, pt_make(-4, 0, 7));
    qov_transform F = tf_fitpts(5, same.data(), there.data());
    EXPECT_LT(max_diff(F, tf_v(v_make(-5, -2, 4))), 1e-14);
    // A single point likewise.
    qov_point one = pt_make(1, 2, 3), image = pt_make(-4, 5, 0.5);
    EXPECT_LT(max_diff(tf_fitpts(1, &one, &image), tf_v(v_make(-5, 3, -2.5))), 1e-14);
    EXPECT_EQ(max_diff(tf_fitpts(0, same.data(), there.data()), tf_identity()), 0.0);
    EXPECT_EQ(max_diff(tf_fitpts(-1, nullptr, nullptr), tf_identity()), 0.0);
}

namespace {

std::vector<qov_point> centred(const std::vector<qov_point> &p)
{
    qov_point c = pt_make(0, 0, 0);
    for (const qov_point &x : p) c = pt_make(c.x + x.x / p.size(), c.y + x.y / p.size(), c.z + x.z / p.size());
    std::vector<qov_point> out;
    for (const qov_point &x : p) out.push_back(pt_make(x.x - c.x, x.y - c.y, x.z - c.z));
    return out;
}

// The RMS of a centred set turned by the rotation of a (not necessarily unit) quaternion onto
// another centred set.
double rms_turned(const double w[4], const std::vector<qov_point> &a, const std::vector<qov_point> &b)
{
    const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    const double s = w[0] / n, x = w[1] / n, y = w[2] / n, z = w[3] / n;
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - s * z), 2 * (x * z + s * y)},
                            {2 * (x * y + s * z), 1 - 2 * (x * x + z * z), 2 * (y * z - s * x)},
                            {2 * (x * z - s * y), 2 * (y * z + s * x), 1 - 2 * (x * x + y * y)}};
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        const double v[3] = {a[i].x, a[i].y, a[i].z}, t[3] = {b[i].x, b[i].y, b[i].z};
        for (int r = 0; r < 3; r++) {
            const double d = R[r][0] * v[0] + R[r][1] * v[1] + R[r][2] * v[2] - t[r];
            sum += d * d;
        }
    }
    return std::sqrt(sum / a.size());
}

using quaternion = std::array<double, 4>;

quaternion unit(quaternion w)
{
    const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    for (double &x : w) x /= n;
    return w;
}

// The least RMS of p onto q over all rotations (the centroids matched), by brute force: every
// quaternion of a grid over [-1, 1]^4, then from the best few a pattern search (Hooke and Jeeves:
// steps along each axis, then a jump along the path that paid) whose step is halved down to 1e-11.
// On the sphere of unit quaternions the squared RMS has one minimum pair (+w, -w), so the search
// cannot settle elsewhere.
double brute_force_rms(const std::vector<qov_point> &p, const std::vector<qov_point> &q)
{
    const std::vector<qov_point> a = centred(p), b = centred(q);
    auto rms = [&](const quaternion &w) { return rms_turned(w.data(), a, b); };
    std::vector<std::pair<double, quaternion>> grid;
    for (int i = 0; i < 9 * 9 * 9 * 9; i++) {
        quaternion w = {-1 + 0.25 * (i % 9), -1 + 0.25 * (i / 9 % 9), -1 + 0.25 * (i / 81 % 9), -1 + 0.25 * (i / 729)};
        if (w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0) continue;
        grid.push_back({rms(w), unit(w)});
    }
    std::partial_sort(grid.begin(), grid.begin() + 4, grid.end());
    double best = grid[0].first;
    for (int start = 0; start < 4; start++) {
        quaternion base = grid[start].second;
        double f_base = grid[start].first;
        // The best point within one step along each axis, starting from x.
        auto explore = [&](quaternion x, double *f, double step) {
            for (int k = 0; k < 4; k++)
                for (double s : {step, -step}) {
                    quaternion t = x;
                    t[k] += s;
                    t = unit(t);
                    const double g = rms(t);
                    if (g < *f) {
                        *f = g;
                        x = t;
                        break;
                    }
                }
            return x;
        };
        // A step pays when it gains more than rounding; at most 500 rounds a step size.
        auto pays = [](double g, double f) { return g < f * (1 - 1e-14); };
        for (double step = 0.05; step > 1e-11; step /= 2)
            for (int round = 0; round < 500; round++) {
                double f = f_base;
                quaternion x = explore(base, &f, step);
                if (!pays(f, f_base)) break;
                // Jump on along the path that paid, keeping the jump when it pays again.
                quaternion jump;
                for (int k = 0; k < 4; k++) jump[k] = 2 * x[k] - base[k];
                jump = unit(jump);
                double g = rms(jump);
                quaternion y = explore(jump, &g, step);
                base = pays(g, f) ? y : x;
                f_base = pays(g, f) ? g : f;
            }
        best = std::min(best, f_base);
    }
    return best;
}

// The backbone atoms (N, CA, C) of a real structure; empty when the file is absent.
std::vector<qov_point> backbone(const std::string &path)
{
    std::vector<qov_point> p;
    for (const test_atom &a : read_test_atoms(path))
        if (!a.hetatm && (a.name == "N" || a.name == "CA" || a.name == "C")) p.push_back(pt_make(a.x, a.y, a.z));
    return p;
}

std::vector<qov_point> mirrored(const std::vector<qov_point> &p)
{
    std::vector<qov_point> q;
    for (const qov_point &x : p) q.push_back(pt_make(-x.x, x.y, x.z));  // in the yz plane
    return q;
}

}  // namespace

// Whatever the sets, the fit turns without mirroring: a mirrored set gets the best proper
// rotation (its RMS that of a brute-force search over rotations), as do planar and collinear sets,
// large coordinates included, whose rounding leaves one axis barely known.
TEST(Fit, EveryFitIsAProperRotation)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-10, 10), far(-60, 60);
    auto random_set = [&](int n, double flat) {
        std::vector<qov_point> p;
        for (int i = 0; i < n; i++) p.push_back(pt_make(u(rng), u(rng), flat * u(rng)));
        return p;
    };
    // A set in a tilted plane far from the origin.
    std::vector<qov_point> tilted;
    const qov_transform tilt = random_rigid(rng);
    for (int i = 0; i < 1000; i++) tilted.push_back(pt_tfpt(tilt, pt_make(far(rng) + 500, far(rng) - 300, 0.0)));
    std::vector<qov_point> line, nearly_line;
    for (int i = 0; i < 8; i++) {
        const double t = u(rng);
        line.push_back(pt_make(100 + 3 * t, -50 + 2 * t, 7 + t));
        nearly_line.push_back(pt_make(100 + 3 * t + 5e-3 * u(rng), -50 + 2 * t + 5e-3 * u(rng), 7 + t));
    }
    const std::vector<qov_point> ubiquitin = backbone(ubiquitin_file());
    const std::vector<qov_point> four = {pt_make(1, 0, 0), pt_make(0, 1, 0), pt_make(0, 0, 1), pt_make(0, 0, 0)};

    enum oracle { NONE, EQUAL, NOT_ABOVE };  // the fit's RMS against a search over rotations
    struct Case {
        const char *name;
        std::vector<qov_point> p;
        bool mirror;    // q is the mirror image of p, moved; else p moved rigidly
        bool exact;     // a rotation carries p onto q (every plane or line is its own mirror image)
        oracle search;  // NOT_ABOVE where the search crawls along a nearly flat valley
    } cases[] = {
        {"mirrored random set", random_set(20, 1.0), true, false, EQUAL},
        {"mirrored corner of a cube", four, true, false, EQUAL},
        {"mirrored thin slab", random_set(30, 1e-2), true, false, EQUAL},
        {"mirrored ubiquitin backbone", ubiquitin, true, false, EQUAL},
        {"planar, z = 0", random_set(50, 0.0), false, true, EQUAL},
        {"planar, mirrored", random_set(50, 0.0), true, true, EQUAL},
        {"tilted plane far from the origin", tilted, false, true, NONE},
        {"tilted plane, mirrored", tilted, true, true, NONE},
        {"collinear", line, false, true, NONE},
        {"collinear, mirrored", line, true, true, NONE},
        {"nearly collinear, mirrored", nearly_line, true, false, NOT_ABOVE},
    };
    for (const Case &c : cases) {
        if (c.p.empty()) continue;  // a structure that is not installed
        SCOPED_TRACE(c.name);
        const qov_transform T = random_rigid(rng);
        const std::vector<qov_point> q = moved(T, c.mirror ? mirrored(c.p) : c.p);
        const int n = static_cast<int>(c.p.size());
        const qov_transform F = tf_fitpts(n, c.p.data(), q.data());
        EXPECT_NEAR(det3(F), 1.0, 1e-12);
        EXPECT_LT(orthogonality_error(F), 1e-12);
        const double rms = rms_tf_pts(n, F, c.p.data(), q.data());
        if (c.exact) {
            EXPECT_LT(rms, 1e-9);
        }
        if (c.search == EQUAL) {
            EXPECT_NEAR(rms, brute_force_rms(c.p, q), 1e-6);
        } else if (c.search == NOT_ABOVE) {
            EXPECT_LE(rms, brute_force_rms(c.p, q) + 1e-9);
        }
    }
}

// Real backbones moved rigidly come back to within rounding, and with 0.5 A of noise added the
// fit's RMS is the least over all rotations.
TEST(Fit, RealBackbonesAgreeWithABruteForceSearchOverRotations)
{
    std::vector<std::vector<qov_point>> sets;
    for (const std::string &file : {ubiquitin_file(), std::string("/usr/share/pymol/data/tut/1hpv.pdb")}) {
        std::vector<qov_point> p = backbone(file);
        if (!p.empty()) sets.push_back(p);
    }
    if (sets.empty()) GTEST_SKIP() << "no PDB files installed";
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (const std::vector<qov_point> &p : sets) {
        const int n = static_cast<int>(p.size());
        for (int trial = 0; trial < 3; trial++) {
            const qov_transform T = random_rigid(rng);
            const std::vector<qov_point> q = moved(T, p);
            const qov_transform F = tf_fitpts(n, p.data(), q.data());
            EXPECT_NEAR(det3(F), 1.0, 1e-12);
            const double rms = rms_tf_pts(n, F, p.data(), q.data());
            EXPECT_LT(rms, 1e-9) << n << " atoms";
            EXPECT_NEAR(rms, brute_force_rms(p, q), 1e-6);

            std::vector<qov_point> shaken = q;
            for (qov_point &x : shaken) x = pt_make(x.x + noise(rng), x.y + noise(rng), x.z + noise(rng));
            const qov_transform G = tf_fitpts(n, p.data(), shaken.data());
            EXPECT_NEAR(det3(G), 1.0, 1e-12);
            EXPECT_NEAR(rms_tf_pts(n, G, p.data(), shaken.data()), brute_force_rms(p, shaken), 1e-6);
        }
    }
}

// Sets within a hair of a line, the first point at the centroid: only the set's axis is well known,
// yet the offsets from it still decide the turn about it.  The fit's RMS is that of Horn's
// quaternion fit (an eigenvector of the 4 x 4 key matrix, found by Jacobi sweeps): 0 for a rigid
// copy, the same least value for a shaken or mirrored one.
TEST(Fit, NearlyCollinearSetsReachTheLeastRms)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1, 1);
    struct Case {
        const char *name;
        int n;
        double hair, far;  // largest offset from the line; distance of the line from the origin
        double noise;      // added to the moved copy
        bool mirror;
    } cases[] = {
        {"8 points within 1e-3 A", 8, 1e-3, 0, 0, false},
        {"40 points within 1e-3 A, 500 A out", 40, 1e-3, 500, 0, false},
        {"8 points within 1e-5 A", 8, 1e-5, 0, 0, false},
        {"shaken by 1e-4 A", 12, 1e-3, 50, 1e-4, false},
        {"mirrored", 12, 1e-3, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 5; trial++) {
            const qov_vector axis = v_unit(v_make(u(rng), u(rng), u(rng)));
            const qov_point o = pt_make(c.far * axis.y, -c.far * axis.x, 0.3 * c.far);
            std::vector<double> t(c.n);
            double sum = 0.0;
            for (int i = 1; i < c.n; i++) sum += t[i] = 10 * u(rng);
            t[0] = sum / (c.n - 1);  // the mean of all
            std::vector<qov_point> p;
            for (int i = 0; i < c.n; i++) {
                const qov_vector off = cross_product(axis, v_make(u(rng), u(rng), u(rng)));
                p.push_back(pt_ptv(o, v_add(v_lambdav(t[i], axis), v_lambdav(c.hair, off))));
            }
            const qov_transform T = random_rigid(rng);
            std::vector<qov_point> q = moved(T, c.mirror ? mirrored(p) : p);
            for (qov_point &x : q) x = pt_make(x.x + c.noise * u(rng), x.y + c.noise * u(rng), x.z + c.noise * u(rng));

            const qov_transform F = tf_fitpts(c.n, p.data(), q.data());
            EXPECT_NEAR(det3(F), 1.0, 1e-12);
            EXPECT_LT(orthogonality_error(F), 1e-12);
            const double rms = rms_tf_pts(c.n, F, p.data(), q.data());
            std::vector<vec3> from, to;
            for (int i = 0; i < c.n; i++) {
                from.push_back({p[i].x, p[i].y, p[i].z});
                to.push_back({q[i].x, q[i].y, q[i].z});
            }
            const double least = rms_after(kabsch(from, to), from, to);
            if (c.noise == 0 && !c.mirror) {
                EXPECT_LT(rms, 1e-9);
            }
            EXPECT_NEAR(rms, least, 1e-3 * c.hair + 1e-10) << "trial " << trial;
        }
    }
}

TEST(Rms, MeasuresAgainstKnownValues) {
    qov_point a[3] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 5}};
    qov_point b[3] = {{1, 0, 0}, {2, 1, 1}, {3, 0, 5}};
    EXPECT_EQ(rms_pts(3, a, a), 0.0);
    EXPECT_EQ(rms_pts(0, a, b), 0.0);
    EXPECT_NEAR(rms_pts(3, a, b), 1.0, 1e-15);
    qov_point c[2] = {{0, 0, 0}, {0, 0, 0}}, d[2] = {{3, 0, 0}, {0, 0, 1}};
    EXPECT_NEAR(rms_pts(2, c, d), std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(rms_tf_pts(3, tf_v(v_make(1, 0, 0)), a, b), 0.0, 1e-15);
    EXPECT_EQ(rms_tf_pts(0, tf_identity(), a, b), 0.0);
}

TEST(DockingCoordinates, SplitAndRecomposeLigandPlacement) {
    double r, br, gr, al, bl, gl;
    polar_ligand_tf(tf_v(v_make(0, 0, 5)), &r, &br, &gr, &al, &bl, &gl);
    EXPECT_NEAR(r, 5.0, 1e-15);
    EXPECT_NEAR(br, 0.0, 1e-15);
    EXPECT_NEAR(gr, 0.0, 1e-15);
    EXPECT_NEAR(al, 0.0, 1e-15);
    EXPECT_NEAR(bl, 0.0, 1e-15);
    EXPECT_NEAR(gl, 0.0, 1e-15);

    polar_ligand_tf(tf_euler(0.3, 1.0, 5.0), &r, &br, &gr, &al, &bl, &gl);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(br, 0.0);
    EXPECT_EQ(gr, 0.0);
    EXPECT_NEAR(al, 0.3, 1e-12);
    EXPECT_NEAR(bl, 1.0, 1e-12);
    EXPECT_NEAR(gl, 5.0, 1e-12);

    std::mt19937 rng(5);
    for (int k = 0; k < 200; k++) {
        qov_transform T = random_rigid(rng);
        polar_ligand_tf(T, &r, &br, &gr, &al, &bl, &gl);
        EXPECT_GE(r, 0.0);
        qov_transform back = tf_tftf(tf_tftf(tf_euler(al, bl, gl), tf_v(v_make(0, 0, r))), tf_transpose(tf_euler(0, br, gr)));
        EXPECT_LT(max_diff(back, T), 1e-10);
    }
}

TEST(CoefficientFit, RecoversTheRotationOfCoefficientTriples) {
    // Radial-angular vectors of order N: the triple (c[k+1], c[k-1], c[k]) at
    // k = n(n-1)(2n-1)/6 + l(l+1) of the fixed set is the rotated triple of the moving set.
    const int N = 5;
    const int size = N * (N + 1) * (2 * N + 1) / 6 + 1;
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(size), b(size, 0.0);
    for (double &x : a) x = u(rng);
    qov_transform R = tf_euler(0.7, 1.2, 2.9);
    for (int n = 2; n <= N; n++)
        for (int l = 1; l < n; l++) {
            int k = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
            qov_point m = pt_tfpt(R, pt_make(a[k + 1], a[k - 1], a[k]));
            b[k + 1] = m.x;
            b[k - 1] = m.y;
            b[k] = m.z;
        }
    MessageCapture cap;
    EXPECT_LT(max_diff(tf_fit_anlm(N, a.data(), b.data()), R), 1e-10);
    // N(N-1)/2 pairs reported before and after the fit, each list closed by its distance sum.
    const std::string &out = cap.str();
    size_t pairs = count_of(out, "Fixed=["), sums = count_of(out, "Dsum = ");
    EXPECT_EQ(pairs, 2u * N * (N - 1) / 2);
    EXPECT_EQ(sums, 2u);
    EXPECT_NE(out.find("Eigenvectors = \n"), std::string::npos);
    EXPECT_NE(out.find("Dsum = 0.00\n"), std::string::npos);  // after the fit
    char first[128];
    int k = 2 * 1 * 3 / 6 + 2;  // n = 2, l = 1
    snprintf(first, sizeof first, "Fixed=[%.2lf, %.2lf, %.2lf], Moving=[%.2lf, %.2lf, %.2lf]\n", b[k + 1], b[k - 1], b[k],
             a[k + 1], a[k - 1], a[k]);
    EXPECT_EQ(out.compare(0, strlen(first), first), 0) << out.substr(0, 200);

    // Angular vectors of order L: triples at k = l(l+1).
    const int L = 4;
    std::vector<double> c((L + 1) * (L + 1) + 1), d(c.size(), 0.0);
    for (double &x : c) x = u(rng);
    for (int l = 1; l <= L; l++) {
        int k = l * (l + 1);
        qov_point m = pt_tfpt(R, pt_make(c[k + 1], c[k - 1], c[k]));
        d[k + 1] = m.x;
        d[k - 1] = m.y;
        d[k] = m.z;
    }
    EXPECT_LT(max_diff(tf_fit_alm(L, c.data(), d.data()), R), 1e-10);
    EXPECT_EQ(max_diff(tf_fit_anlm(1, a.data(), b.data()), tf_identity()), 0.0);
}

TEST(RotationCompare, AxesAnglesAndPlainMatrices) {
    double c[3];
    vec_cross3(std::vector<double>{1, 0, 0}.data(), std::vector<double>{0, 1, 0}.data(), c);
    EXPECT_EQ(c[2], 1.0);

    qov_transform R = tf_euler(1.0, 2.0, 3.0);
    double M[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M[i + 3 * j] = R.m[4 * i + j];
    double axis[3], al, be, ga;
    qov_axis_angle aa = axis_tf(R);
    EXPECT_NEAR(rot_to_axis(M, axis), aa.angle, 1e-15);
    EXPECT_NEAR(axis[1], aa.axis.y, 1e-15);
    rot_to_angles(M, &al, &be, &ga);
    EXPECT_NEAR(al, 1.0, 1e-12);
    EXPECT_NEAR(be, 2.0, 1e-12);
    EXPECT_NEAR(ga, 3.0, 1e-12);

    struct Case {
        double a1, b1, g1, a2, b2, g2;
        int same;
    } cases[] = {
        {1.0, 2.0, 3.0, 1.0, 2.0, 3.0, 1},
        {1.0, 2.0, 3.0, 1.0, 2.0, 3.0 + 1e-9, 1},  // angle a hair larger or smaller: still the same
        {1.0, 2.0, 3.0 + 1e-9, 1.0, 2.0, 3.0, 1},
        {1.0, 2.0, 3.0, 1.0, 2.0, 3.3, 0},
        {0.0, 0.5, 0.0, 0.0, 0.5, 2.0, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(degenerate_rotn(k.a1, k.b1, k.g1, k.a2, k.b2, k.g2, 1e-3), k.same)
            << k.a1 << " " << k.b1 << " " << k.g1 << " / " << k.a2 << " " << k.b2 << " " << k.g2;
}
