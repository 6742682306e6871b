// Ellipsoid fit: envelopes made here by projecting the radius function of a
// known ellipsoid onto real harmonics by quadrature (harmonics from
// std::sph_legendre), and the axes, semi-axes, stored points and messages the
// fit gives for them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "docking/qov_solver.h"
#include "expansion/qov_rotate.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/quadrature.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;  // rows

double dot(const vec3 &a, const vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const vec3 &a) { return std::sqrt(dot(a, a)); }
vec3 column(const mat3 &m, int j) { return {m[0][j], m[1][j], m[2][j]}; }
vec3 direction(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

mat3 multiply(const mat3 &a, const mat3 &b)
{
    mat3 r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// The turn Rz(a) Ry(b) Rz(c).
mat3 turn(double a, double b, double c)
{
    auto rz = [](double t) { return mat3{{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; };
    mat3 ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
    return multiply(multiply(rz(a), ry), rz(c));
}

// Real harmonic Y_lm as the program defines it, from the standard library.
double real_y(int l, int m, double theta, double phi)
{
    const int am = m < 0 ? -m : m;
    const double p = std::sph_legendre(l, am, theta);
    if (m == 0) return p;
    return std::sqrt(2.0) * p * (m > 0 ? std::cos(m * phi) : std::sin(am * phi));
}

// The radius of the ellipsoid with semi-axes s along the columns of q.
struct ellipsoid {
    vec3 s;
    mat3 q;
    double radius(const vec3 &u) const
    {
        double sum = 0.0;
        for (int k = 0; k < 3; k++) {
            const double c = dot(u, column(q, k)) / s[k];
            sum += c * c;
        }
        return 1.0 / std::sqrt(sum);
    }
};

// Coefficients up to degree L of a radius function, by Gauss-Legendre in
// cos(theta) and an even rule in phi.
template <class F>
std::vector<double> project(int L, F radius)
{
    std::vector<double> x, w, a((L + 1) * (L + 1), 0.0);
    gauss_legendre(40, x, w);
    const int nphi = 80;
    for (size_t i = 0; i < x.size(); i++) {
        const double theta = std::acos(x[i]);
        for (int j = 0; j < nphi; j++) {
            const double phi = 2.0 * M_PI * j / nphi;
            const double r = radius(direction(theta, phi)) * w[i] * 2.0 * M_PI / nphi;
            for (int l = 0; l <= L; l++)
                for (int m = -l; m <= l; m++) a[l * (l + 1) + m] += r * real_y(l, m, theta, phi);
        }
    }
    return a;
}

// The expansion truncated at degree L in direction u.
double truncated(const std::vector<double> &a, int L, const vec3 &u)
{
    const double theta = std::acos(std::max(-1.0, std::min(1.0, u[2] / norm(u))));
    const double phi = std::atan2(u[1], u[0]);
    double r = 0.0;
    for (int l = 0; l <= L; l++)
        for (int m = -l; m <= l; m++) r += a[l * (l + 1) + m] * real_y(l, m, theta, phi);
    return r;
}

double angle_deg(const vec3 &a, const vec3 &b)
{
    const double c = std::fabs(dot(a, b)) / (norm(a) * norm(b));  // axes: up to sign
    return std::acos(std::min(1.0, c)) * 180.0 / M_PI;
}

class EllipsoidFit : public MoleculeSlotsTest {
protected:
    void SetUp() override
    {
        MoleculeSlotsTest::SetUp();
        setup_platonic();
        const std::string p = file("one.pdb", "ATOM      1  CA  GLY A   1       0.000   0.000   0.000  1.00 20.00\n");
        ASSERT_EQ(open_molecule(&molecule[0], 0, 1, p.c_str()), 1);
        qov_model_setup_one(&molecule[0]);
    }
    // Gives the molecule the envelope a (degree 3) and fits it; returns the
    // stored points relative to the first (the centre) and what was said.
    std::string fit(const std::vector<double> &a, std::array<vec3, 5> &rel)
    {
        qov_molecule *mol = &molecule[0];
        delete_molecule_ylm(mol);
        mol->harmonic.radius_alm = static_cast<double *>(qov_vm_get(16 * sizeof(double)));
        for (int k = 0; k < 16; k++) mol->harmonic.radius_alm[k] = a[k];
        mol->harmonic.radius_alm_order = 3;
        mol->ellipsoid_solved = 0;
        captured.clear();
        ylm_solve_ellipsoid(mol);
        qov_point p[5];
        pdb_select(mol->pdb_slot);
        pdb_get_ellipsoid(p);
        for (int k = 0; k < 5; k++) rel[k] = {p[k].x - p[0].x, p[k].y - p[0].y, p[k].z - p[0].z};
        centre = p[0];
        return captured;
    }
    qov_point centre{};
};

TEST_F(EllipsoidFit, TurnedEllipsoidGivesItsAxesAndSemiAxes)
{
    const ellipsoid e{{10.0, 14.0, 20.0}, turn(0.7, 1.1, 2.3)};
    const std::vector<double> a = project(3, [&](const vec3 &u) { return e.radius(u); });
    std::array<vec3, 5> rel;
    const std::string said = fit(a, rel);

    EXPECT_LT(angle_deg(rel[3], column(e.q, 2)), 2.0);  // long axis
    EXPECT_LT(angle_deg(rel[2], column(e.q, 1)), 2.0);  // second axis
    EXPECT_LT(angle_deg(rel[1], column(e.q, 0)), 2.0);
    const double sa = norm(rel[1]), sb = norm(rel[2]), sc = norm(rel[3]);
    EXPECT_LE(sa, sb);
    EXPECT_LE(sb, sc);
    EXPECT_NEAR(sa, truncated(a, 2, column(e.q, 0)), 0.005 * sa);
    EXPECT_NEAR(sb, truncated(a, 2, column(e.q, 1)), 0.005 * sb);
    EXPECT_NEAR(sc, truncated(a, 2, column(e.q, 2)), 0.005 * sc);
    // A centred ellipsoid has no odd terms: the fifth point is the centre again.
    EXPECT_LT(norm(rel[4]), 1e-6);
    const qov_transform to_origin = qov_model_to_origin(&molecule[0], 0);
    EXPECT_NEAR(centre.x, -to_origin.m[3], 1e-9);
    EXPECT_NEAR(centre.z, -to_origin.m[11], 1e-9);

    EXPECT_NE(said.find("Solving molecular ellipsoid with L = 3\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Solver: "), std::string::npos);
    char radii[128];
    std::snprintf(radii, sizeof radii, "Ellipsoidal radii: %.2lf, %.2lf, %.2lf, eccentricity: %.2lf\n", sa, sb, sc,
                  std::sqrt(sc * sc - sa * sa) / sa);
    EXPECT_NE(said.find(radii), std::string::npos) << said;
    EXPECT_EQ(molecule[0].ellipsoid_solved, 1);

    captured.clear();
    ylm_solve_ellipsoid(&molecule[0]);  // already fitted: nothing
    EXPECT_EQ(captured, "");
}

TEST_F(EllipsoidFit, SphereAndXElongatedEnvelopes)
{
    std::vector<double> a(16, 0.0);
    a[0] = 15.0 * std::sqrt(4.0 * M_PI);
    std::array<vec3, 5> rel;
    std::string said = fit(a, rel);
    EXPECT_NEAR(norm(rel[1]), 15.0, 1e-9);
    EXPECT_NEAR(norm(rel[2]), 15.0, 1e-9);
    EXPECT_NEAR(norm(rel[3]), 15.0, 1e-9);
    EXPECT_NE(said.find("Ellipsoidal radii: 15.00, 15.00, 15.00, eccentricity: 0.00\n"), std::string::npos) << said;

    const ellipsoid x{{10.0, 11.0, 20.0}, mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}};  // long axis on x
    said = fit(project(3, [&](const vec3 &u) { return x.radius(u); }), rel);
    const double theta = std::acos(std::fabs(rel[3][2]) / norm(rel[3]));
    EXPECT_NEAR(theta, M_PI / 2, deg2rad(0.5));
    EXPECT_LT(angle_deg(rel[3], {1, 0, 0}), 0.5);
    EXPECT_GT(norm(rel[3]), norm(rel[2]));
}

// An envelope that is nowhere positive keeps the starting directions, and a
// flattened one (c below a cannot happen, but a zero radius can) prints a
// zero eccentricity rather than nan.
TEST_F(EllipsoidFit, DegenerateEnvelopesPrintNoNan)
{
    std::vector<double> a(16, 0.0);
    std::array<vec3, 5> rel;
    const std::string said = fit(a, rel);
    EXPECT_NE(said.find("Ellipsoidal radii: 0.00, 0.00, 0.00, eccentricity: 0.00\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("nan"), std::string::npos);
}

TEST_F(EllipsoidFit, NoEnvelopeOrClosedMoleculeFitsNothing)
{
    delete_molecule_ylm(&molecule[0]);
    captured.clear();
    ylm_solve_ellipsoid(&molecule[0]);
    EXPECT_NE(captured.find("no envelope"), std::string::npos) << captured;
    EXPECT_EQ(molecule[0].ellipsoid_solved, 0);
    captured.clear();
    ylm_solve_ellipsoid(&molecule[1]);  // not open
    EXPECT_EQ(captured, "");
}

}  // namespace

// ---- Similarity of envelopes ----------------------------------------------------------------------

namespace {

mat3 transpose(const mat3 &m)
{
    mat3 t{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) t[i][j] = m[j][i];
    return t;
}

double turn_angle_deg(const mat3 &m)
{
    const double c = 0.5 * (m[0][0] + m[1][1] + m[2][2] - 1.0);
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

TEST(SimilaritySolver, GlobalSumOfAnEnvelopeWithItselfIsZero)
{
    MessageCapture quiet;
    // The sum is taken at the order of an open solver; none is open here, so order 0 applies.
    const std::vector<double> a = {3.0, 0.5, -0.2, 0.7};
    EXPECT_DOUBLE_EQ(global_similarity_sum(a.data(), a.data()), 0.0);
    const std::vector<double> b = {1.0, 0.5, -0.2, 0.7};
    EXPECT_DOUBLE_EQ(global_similarity_sum(a.data(), b.data()), 4.0);
}

class Similarity : public MoleculeSlotsTest {};

// Ubiquitin's envelope against itself turned by a known rotation: the best
// candidate after the guess and the refinement undoes that rotation.
TEST_F(Similarity, TurnedUbiquitinEnvelopeIsTurnedBack)
{
    const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubq.c_str(), R_OK) != 0) GTEST_SKIP() << ubq;
    setup_platonic();
    qov_open_mesh(14, 0.0, 1.0);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(open_molecule(&molecule[k], k, k + 1, ubq.c_str()), 1);
        qov_model_setup_one(&molecule[k]);
        ASSERT_EQ(qov_gnome(&molecule[k]), 1);
        ylm_sample_surface(&molecule[k], 10, qov_npoles(), qov_nnodes());
        ASSERT_GE(molecule[k].harmonic.radius_alm_order, 10);
    }
    const double alpha = 0.8, beta = 1.2, gamma = 2.5;
    std::vector<double> turned(121);
    alm_rotate(10, molecule[0].harmonic.radius_alm, turned.data(), alpha, beta, gamma);
    for (int i = 0; i < 121; i++) molecule[1].harmonic.radius_alm[i] = turned[i];

    captured.clear();
    ASSERT_EQ(ylm_open_solver(nullptr, 0, &molecule[0], &molecule[1], 10, 10, 0, 6, 10, 2, 0.5, M_PI), 1)
        << captured;
    double x[3];
    EXPECT_DOUBLE_EQ(global_similarity_sum(molecule[0].harmonic.radius_alm, molecule[0].harmonic.radius_alm), 0.0);
    ASSERT_GT(ylm_guess_similarity(6, 252, 36), 0) << captured;
    ASSERT_GT(ylm_refine_similarity(), 0) << captured;
    ylm_solver_candidate(0, x, nullptr);
    const mat3 q = turn(alpha, beta, gamma), r = turn(x[2], x[0], x[1]);
    EXPECT_LT(turn_angle_deg(multiply(r, q)), 5.0) << x[0] << " " << x[1] << " " << x[2];
    EXPECT_LT(turn_angle_deg(multiply(transpose(q), q)), 1e-6);
    EXPECT_NE(captured.find("Starting similarity search with L = 6\n"), std::string::npos);
    EXPECT_NE(captured.find("Propagating search up to harmonic order 10\n"), std::string::npos);
    ylm_close_solver();
    EXPECT_NE(captured.find("Solver done in a total of "), std::string::npos);

    captured.clear();
    EXPECT_EQ(ylm_open_solver(nullptr, 1, &molecule[0], &molecule[1], 10, 10, 0, 6, 10, 2, 0.5, M_PI), 0);
    EXPECT_NE(captured.find("not available"), std::string::npos);
}

}  // namespace
