// Superposition fitting, RMS measures, docking coordinates and rotation
// comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/qov_fit.h"
#include "tests/common/count_of.h"
#include "tests/common/message_capture.h"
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

TEST(Fit, MirrorImageGivesAnOrthogonalMapOfDeterminantMinusOne) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-10, 10);
    const int n = 20;
    std::vector<qov_point> p, q;
    qov_transform T = random_rigid(rng);
    for (int i = 0; i < n; i++) {
        p.push_back(pt_make(u(rng), u(rng), u(rng)));
        qov_point m = pt_make(-p.back().x, p.back().y, p.back().z);  // mirror in the yz plane
        q.push_back(pt_tfpt(T, m));
    }
    qov_transform F = tf_fitpts(n, p.data(), q.data());
    EXPECT_NEAR(det3(F), -1.0, 1e-9);
    EXPECT_LT(orthogonality_error(F), 1e-9);
    EXPECT_LT(rms_tf_pts(n, F, p.data(), q.data()), 1e-9);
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
