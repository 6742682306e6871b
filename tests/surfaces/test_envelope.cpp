// Harmonic envelope: sphere and single-harmonic samples recovered on meshes of
// 12 to 642 poles, an ellipsoid's radial function re-synthesised, order-by-
// order extension equal to one expansion, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "expansion/qov_ylm.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

// Text piles up here across calls because capture only appends, so a test that compares the whole
// string, or looks for the absence of a phrase, has to clear it first.
std::string said;
void capture(const char *text) { said += text; }

// A molecule record holding only pole samples of a function of direction.
class Envelope : public ::testing::Test {
protected:
    // The record is raw storage with no constructor run, so it is zeroed before anything reads it;
    // the two delete calls then see null pointers and put the sample and coefficient fields in
    // their empty state. The logger is hooked last and the text cleared, so every test starts with
    // nothing logged.
    void SetUp() override
    {
        setup_platonic();
        mol = static_cast<qov_molecule *>(operator new(sizeof(qov_molecule)));
        std::memset(static_cast<void *>(mol), 0, sizeof(qov_molecule));
        mol->open = 1;
        delete_molecule_projection(mol);
        delete_molecule_ylm(mol);
        qov_logger_callback(capture);
        said.clear();
    }
    // The logger is detached first, so capture sees nothing from the clean-up. The arrays owned by
    // the record go before the record itself, which is released with the plain operator delete
    // that matches its allocation.
    void TearDown() override
    {
        qov_logger_callback(nullptr);
        delete_molecule_projection(mol);
        delete_molecule_ylm(mol);
        operator delete(mol);
        qov_open_mesh(7, 0.0, 1.0);  // as set-up leaves it
    }
    // Opens the mesh first, because the pole count and directions both come from it, then drops
    // earlier samples and coefficients so that the next expansion starts from nothing. f takes
    // (theta, phi) in radians, and its value is narrowed to float when stored.
    template <typename F>
    void sample(int order, F f)
    {
        qov_open_mesh(order, 0.0, 1.0);
        delete_molecule_projection(mol);
        delete_molecule_ylm(mol);
        const int P = qov_npoles();
        mol->gnome.n_poles = P;
        // The record owns this array: the fixture keeps no pointer of its own and leaves the
        // release to delete_molecule_projection.
        mol->gnome.pole_radius = static_cast<float *>(qov_vm_get(P * (int)sizeof(float)));
        for (int p = 0; p < P; p++) {
            qov_polar_point d = pp_pt(qov_pole(p));
            mol->gnome.pole_radius[p] = (float)f(d.theta, d.phi);
        }
    }
    qov_molecule *mol = nullptr;
};

TEST_F(Envelope, SphereGivesItsRadiusOnEveryMesh)
{
    const double R = 7.5;
    // These orders give 12, 42, 92 and 642 poles, following 10(n+1)^2 + 2; the nodes follow
    // 20(n+1)^2. Order 7 has to stay last, since the check after the loop reads the expansion it
    // leaves in mol.
    for (int order : {0, 1, 2, 7}) {
        sample(order, [&](double, double) { return R; });
        said.clear();
        ylm_sample_surface(mol, 5, qov_npoles(), qov_nnodes());
        const double *a = mol->harmonic.radius_alm;
        ASSERT_NE(a, nullptr);
        // Y[0,0] is the constant 1/sqrt(4 pi), so a constant radius R has the single coefficient R
        // sqrt(4 pi), here 7.5 * 3.5449 = 26.59.
        EXPECT_NEAR(a[0], R * std::sqrt(4 * M_PI), 1e-5 * R) << qov_npoles();
        // Order 5 has (5+1)^2 = 36 coefficients. All but the first vanish for a sphere, within
        // 0.075 here to allow for integration over as few as 12 poles.
        for (int i = 1; i < 36; i++) EXPECT_NEAR(a[i], 0.0, 0.01 * R) << qov_npoles() << " coefficient " << i;
        EXPECT_NEAR(mol->harmonic.radial_area, 4 * M_PI * R * R, 0.01 * 4 * M_PI * R * R);
        EXPECT_NE(said.find("Average R  = 7.50\n"), std::string::npos) << said;
        EXPECT_NE(said.find("Harmonic centroid offset: ["), std::string::npos);
        EXPECT_NE(said.find("Integration to order 5, over " + std::to_string(qov_nnodes()) + " nodes in"),
                  std::string::npos);
        // The bare icosahedron uses pole weights; finer meshes the node areas.
        EXPECT_EQ(said.find("Area correction = ") != std::string::npos, qov_npoles() > 12) << said;
    }
    // On 642 poles the constant is recovered closely.
    for (int i = 1; i < 36; i++) EXPECT_NEAR(mol->harmonic.radius_alm[i], 0.0, 2e-3 * R);
}

// Largest error of the coefficients (up to order `check`) of one real Y_lm
// sampled at the poles.
double single_harmonic_error(int l, int m, int order, int check = 6)
{
    qov_open_mesh(order, 0.0, 1.0);
    const int P = qov_npoles(), M = qov_nnodes();
    std::vector<float> poles(P), nodes(M);
    for (int p = 0; p < P; p++) {
        qov_polar_point d = pp_pt(qov_pole(p));
        poles[p] = (float)ylm(l, m, d.theta, d.phi);
    }
    std::vector<double> a(49);
    // A refusal does not stop the function: `a` would keep its zeros, and the missing 1 would make
    // the returned error 1.0, which also breaks the callers' limits.
    EXPECT_EQ(ylm_sample_data(6, P, M, poles.data(), nodes.data(), a.data()), 1);
    double worst = 0.0;
    for (int i = 0; i < (check + 1) * (check + 1); i++) worst = std::max(worst, std::fabs(a[i] - (i == l * (l + 1) + m ? 1.0 : 0.0)));
    return worst;
}

TEST_F(Envelope, OneHarmonicComesBackAsItsCoefficient)
{
    struct Case {
        int l, m;
    } cases[] = {{0, 0}, {1, -1}, {1, 1}, {2, 0}, {3, -2}, {4, 3}, {5, -5}, {6, 4}, {6, -1}};
    for (const Case &c : cases) {
        const double e92 = single_harmonic_error(c.l, c.m, 2);
        const double e362 = single_harmonic_error(c.l, c.m, 5);
        const double e642 = single_harmonic_error(c.l, c.m, 7);
        const double e2252 = single_harmonic_error(c.l, c.m, 14);
        EXPECT_LT(e642, 0.1) << c.l << "," << c.m;
        EXPECT_LT(e2252, 0.025) << c.l << "," << c.m;
        EXPECT_LT(e642, e92) << c.l << "," << c.m;
        // Going from 362 to 642 poles may leave the error level, within one per cent; the other
        // comparisons between meshes demand a strict drop.
        EXPECT_LE(e642, e362 * 1.01) << c.l << "," << c.m;
        EXPECT_LT(e2252, e642) << c.l << "," << c.m;
    }
    // On 42 poles the equal weights recover the low orders.
    EXPECT_LT(single_harmonic_error(1, 0, 1, 2), 0.01);
    // With check = 2 only the first nine coefficients count, so whatever 42 poles leave in orders
    // 3 to 6 is ignored.
    EXPECT_LT(single_harmonic_error(2, 1, 1, 2), 0.01);
}

TEST_F(Envelope, EllipsoidIsResynthesisedMoreCloselyAtHigherOrder)
{
    // Distance from the centre to an ellipsoid with semi-axes 1, 1.2 and 1.5, whose squares are
    // the divisors: 1 along x, 1.5 along z.
    auto ellipsoid = [](double t, double p) {
        const double x = std::sin(t) * std::cos(p), y = std::sin(t) * std::sin(p), z = std::cos(t);
        return 1.0 / std::sqrt(x * x + y * y / 1.44 + z * z / 2.25);
    };
    sample(14, ellipsoid);
    const int P = qov_npoles();
    ylm_sample_surface(mol, 2, P, qov_nnodes());
    // The order 2 error is taken before the next call extends the same record to order 8.
    const double e2 = ylm_sample_error(mol, 2, P);
    ylm_sample_surface(mol, 8, P, qov_nnodes());
    const double e8 = ylm_sample_error(mol, 8, P);
    double mean = 0.0;
    for (int p = 0; p < P; p++) mean += mol->gnome.pole_radius[p];
    mean /= P;
    EXPECT_LT(e8, e2);
    EXPECT_LT(e8, 0.01 * mean);
    // The area of the expansion is near the ellipsoid's (about 19.3 for these axes).
    const double area = ylm_sample_area(mol, 8, qov_nnodes());
    EXPECT_GT(area, 15.0);
    EXPECT_LT(area, 24.0);
}

TEST_F(Envelope, ExtendingOrderByOrderEqualsOneExpansion)
{
    // The last term is not a finite sum of harmonics, since those with m = 2 carry sin^2(t). It
    // spreads over the even orders from 2 upwards, so going from order 3 to 8 has real
    // coefficients to add.
    auto f = [](double t, double p) { return 10.0 + std::cos(t) + 0.5 * std::sin(t) * std::sin(2 * p); };
    sample(3, f);
    const int P = qov_npoles(), M = qov_nnodes();
    ylm_sample_surface(mol, 8, P, M);
    // All 81 = (8+1)^2 coefficients are copied out because delete_molecule_ylm discards the
    // originals; the pole samples survive it and serve the second route.
    std::vector<double> once(mol->harmonic.radius_alm, mol->harmonic.radius_alm + 81);
    const double area = mol->harmonic.radial_area;
    delete_molecule_ylm(mol);
    ylm_sample_surface(mol, 3, P, M);
    said.clear();
    ylm_sample_surface(mol, 8, P, M);
    // A fresh expansion logs the centroid line, but an extension that adds only orders 4 to 8 must
    // not.
    EXPECT_EQ(said.find("centroid offset"), std::string::npos) << said;
    for (int i = 0; i < 81; i++) EXPECT_NEAR(mol->harmonic.radius_alm[i], once[i], 1e-12) << i;
    EXPECT_NEAR(mol->harmonic.radial_area, area, 1e-9);
    EXPECT_EQ(mol->harmonic.radius_alm_order, 8);
    // -1 means no expansion is held; there are no potential samples yet.
    EXPECT_EQ(mol->harmonic.potential_alm_order, -1);

    // A lower or equal order does nothing; potentials made later are expanded from 0.
    said.clear();
    ylm_sample_surface(mol, 5, P, M);
    EXPECT_EQ(said, "");
    mol->gnome.pole_potential = static_cast<float *>(qov_vm_get(P * (int)sizeof(float)));
    // With potentials equal to the radii, their coefficients must match those already saved in
    // `once`, while the radius coefficients must stay as they were.
    for (int p = 0; p < P; p++) mol->gnome.pole_potential[p] = mol->gnome.pole_radius[p];
    ylm_sample_surface(mol, 8, P, M);
    EXPECT_EQ(mol->harmonic.potential_alm_order, 8);
    for (int i = 0; i < 81; i++) {
        EXPECT_NEAR(mol->harmonic.radius_alm[i], once[i], 1e-12);
        EXPECT_NEAR(mol->harmonic.potential_alm[i], once[i], 1e-9);
    }
}

TEST_F(Envelope, EvaluatesBackAtPolesNodesAndPointSets)
{
    // The terms contain nothing above order 2, so order 4 can hold the function completely and the
    // 0.03 tolerance covers the mesh integration alone.
    auto f = [](double t, double p) { return 3.0 + 0.4 * std::cos(t) * std::cos(t) + 0.3 * std::sin(t) * std::cos(p); };
    for (int order : {3, 4}) {  // 162 poles: nodes evaluated; 252: nodes averaged from poles
        sample(order, f);
        const int P = qov_npoles(), M = qov_nnodes();
        ylm_sample_surface(mol, 4, P, M);
        std::vector<float> poles(P), nodes(M);
        ASSERT_EQ(ylm_pole_nodes(4, mol->harmonic.radius_alm, P, M, poles.data(), nodes.data()), 1);
        for (int p = 0; p < P; p++) EXPECT_NEAR(poles[p], mol->gnome.pole_radius[p], 0.03);
        for (int t = 0; t < M; t++) {
            qov_polar_point d = pp_pt(qov_node(t));
            int a, b, c;
            qov_node_poles(t, &a, &b, &c);
            // Above 162 poles the expected value is the mean of the three corner poles as
            // evaluated, not f at the node, which is why the tolerance can drop to 1e-6.
            const double expected = P > 162 ? (poles[a] + poles[b] + poles[c]) * 0.33333334f : f(d.theta, d.phi);
            EXPECT_NEAR(nodes[t], expected, P > 162 ? 1e-6 : 0.03);
        }
    }
    std::vector<float> v42(42), v80(80);
    ASSERT_EQ(ylm_platonic(4, mol->harmonic.radius_alm, 42, 80, v42.data(), v80.data()), 1);
    // The directions are read as consecutive (theta, phi) pairs, so point i starts at 2i. The
    // coefficients are those left by the 252-pole pass.
    const float *dir = platonic_vertices(80);
    for (int i = 0; i < 80; i++) EXPECT_NEAR(v80[i], f(dir[2 * i], dir[2 * i + 1]), 0.03);
    said.clear();
    EXPECT_EQ(ylm_platonic(4, mol->harmonic.radius_alm, 42, 43, v42.data(), v80.data()), 0);
    EXPECT_NE(said.find("no fixed point set of 43"), std::string::npos);
}

TEST_F(Envelope, RefusesBadOrdersAndMissingOrForeignSamples)
{
    qov_open_mesh(1, 0.0, 1.0);
    const int P = qov_npoles(), M = qov_nnodes();
    ylm_sample_surface(mol, 4, P, M);
    EXPECT_EQ(said, "*Warning* No surface samples - can't do harmonics.\n");
    sample(1, [](double, double) { return 2.0; });
    // 0 and 33 lie just outside the accepted range at either end.
    for (int L : {0, -3, 33, 1000}) {
        said.clear();
        ylm_sample_surface(mol, L, P, M);
        EXPECT_EQ(said, "*Warning* Harmonic order " + std::to_string(L) + " is outside 1..32 - not expanded.\n");
        EXPECT_EQ(mol->harmonic.radius_alm, nullptr);
        std::vector<float> nodes(M);
        // The 5.0 is a marker: a refused call must return 0 without writing to the output.
        std::vector<double> a(4, 5.0);
        EXPECT_EQ(ylm_sample_data(L, P, M, mol->gnome.pole_radius, nodes.data(), a.data()), 0);
        EXPECT_EQ(a[0], 5.0);
    }
    // Samples sized by another mesh are not read.
    qov_open_mesh(2, 0.0, 1.0);
    said.clear();
    // The counts agree with the open mesh of 92 poles, but the stored samples still number 42.
    ylm_sample_surface(mol, 4, qov_npoles(), qov_nnodes());
    EXPECT_NE(said.find("another sphere mesh"), std::string::npos) << said;
    EXPECT_EQ(mol->harmonic.radius_alm_order, -1);
    said.clear();
    // The reverse case: 42 and 80 fit the samples but not the open mesh, which has 92 poles and
    // 180 nodes.
    ylm_sample_surface(mol, 4, 42, 80);
    EXPECT_NE(said.find("not those of the sphere mesh"), std::string::npos) << said;
}

TEST_F(Envelope, IntegralOfASquaredHarmonicIsOne)
{
    qov_open_mesh(7, 0.0, 1.0);
    EXPECT_NEAR(ylm_integral_test(3, -2, qov_nnodes()), 1.0, 0.01);
    EXPECT_NE(said.find("Integrated Y[3,-2]^2  = 1.00, over 1280 nodes in"), std::string::npos) << said;
    // The normal of a sphere points outward with length r^2 sin(theta).
    qov_vector n = pp_normal(0.7, 1.1, 2.0, 0.0, 0.0);
    // For r = 2 and theta = 0.7 the length is 4 * 0.644 = 2.577. The next check expects a z
    // component of +0.765 after scaling, so an inward normal would fail on sign.
    EXPECT_NEAR(mag_vector(n), 4.0 * std::sin(0.7), 1e-12);
    EXPECT_NEAR(n.z / mag_vector(n), std::cos(0.7), 1e-12);
}

}  // namespace
