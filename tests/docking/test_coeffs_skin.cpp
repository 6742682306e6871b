// Skin and interior coefficients: the marked cells against the marking rule applied by the test,
// the integrals against Gauss quadrature over the marked cells and over the exact ball, the
// Bessel bound, symmetry, the prefix property, half weights and the pair integration.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_rotate.h"
#include "expansion/qov_vector.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_surface.h"
#include "tests/common/bm5_files.h"
#include "tests/common/harmonics.h"
#include "tests/common/quadrature.h"
#include "tests/common/radial_basis.h"
#include "tests/docking/skin_fixture.h"

namespace {

class SkinCoeffs : public CoeffsTest {
protected:
  void SetUp() override
  {
    CoeffsTest::SetUp();
    qov_open_mesh(4, 0.0, 1.0);
  }
  void TearDown() override
  {
    qov_close_mesh();
    CoeffsTest::TearDown();
  }
};

std::vector<TestAtom> three_atoms()
{
  return {{"C", "UNK", 1, 0.3, 0.1, -0.2}, {"C", "UNK", 2, 1.5, 0.4, 0.1}, {"C", "UNK", 3, 0.2, -1.1, 1.3}};
}

std::string generated(int exterior, int interior)
{
  return "Generated " + std::to_string(exterior) + " exterior and " + std::to_string(interior) +
         " interior skin grid cells.\n";
}

TEST_F(SkinCoeffs, MarkedCellsAreThoseOfTheBallRuleForOneThreeAndManyAtoms)
{
  struct Case {
    const char *what;
    std::vector<TestAtom> atoms;  // empty: 1AY7's ligand
    double sphere;                // radius of the stand-in docking surface, 0 for the Gaussian surface
    double g;
  } cases[] = {
      {"one atom", {{"C", "UNK", 1, 0.0, 0.0, 0.0}}, 3.3, 0.6},
      {"three atoms", three_atoms(), 5.0, 0.5},
      {"1AY7 ligand", {}, 0.0, 0.6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    close_molecule(&molecule[1]);
    if (c.atoms.empty()) {
      std::string path = bm5_file("1AY7_l_u.pdb");
      ASSERT_FALSE(path.empty()) << "the 1AY7 ligand is missing from examples/";
      ASSERT_EQ(open_molecule(&molecule[1], 1, 2, path.c_str()), 1);
      qov_model_setup_one(&molecule[1]);
    } else {
      open_text(1, "atoms.pdb", pdb_atoms(c.atoms, "HETATM"));
    }
    if (c.sphere > 0)
      sphere_surface(&molecule[1], c.sphere);
    else
      qov_gaussian_surface(&molecule[1], 1, 0, &molecule[1].docking_surface, 1.4, 0.8, 1.0);
    int n = qov_skin_cube_size(c.atoms.empty() ? 35.0 : 8.0, c.g);
    captured.clear();
    SkinRun run = run_skin(&molecule[1], 2, n, c.g, 1.4);
    std::vector<unsigned char> rule = rule_cube(&molecule[1], n, c.g, 1.4);
    EXPECT_TRUE(run.cube == rule);
    int exterior = count_bit(rule, 1), interior = count_bit(rule, 2);
    EXPECT_GT(interior, 0);
    EXPECT_GT(exterior, 0);
    EXPECT_NE(captured.find(generated(exterior, interior)), std::string::npos) << captured;
  }
}

// Gauss quadrature (three points per axis) of the normalised basis over the marked cells.
void cell_quadrature(int N, int n, double g, const std::vector<unsigned char> &cube, std::vector<double> &sigma,
                     std::vector<double> &tau)
{
  std::vector<double> x, w;
  gauss_legendre(3, x, w);
  sigma.assign(anlm_dim(N), 0.0);
  tau.assign(anlm_dim(N), 0.0);
  double h = g * n / 2.0, q = hnl_scale();
  std::vector<double> R(N * (N + 1) / 2);
  for (size_t c = 0; c < cube.size(); c++) {
    if (!cube[c]) continue;
    int i = (int)(c % n), j = (int)(c / n % n), k = (int)(c / n / n);
    bool e = cube[c] & 1, in = cube[c] & 2;
    double f = e && in ? 0.5 : 1.0;
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++)
        for (int d = 0; d < 3; d++) {
          qov_point p = pt_make(g * (i + 0.5 + 0.5 * x[a]) - h, g * (j + 0.5 + 0.5 * x[b]) - h,
                                g * (k + 0.5 + 0.5 * x[d]) - h);
          double weight = f * w[a] * w[b] * w[d] * g * g * g / 8.0;
          qov_polar_point pp = pp_pt(p);
          std::vector<double> y = all_y(N - 1, pp.theta, pp.phi);
          test_gto_all(N, pp.r, q, R.data());
          for (int nn = 1; nn <= N; nn++)
            for (int l = 0; l < nn; l++) {
              double r = weight * R[nn * (nn - 1) / 2 + l];
              for (int m = -l; m <= l; m++) {
                double v = r * y[l * (l + 1) + m];
                if (e) sigma[anlm_index(nn, l, m)] += v;
                if (in) tau[anlm_index(nn, l, m)] += v;
              }
            }
        }
  }
}

TEST_F(SkinCoeffs, SkinAndInteriorAreTheIntegralsOverTheMarkedCells)
{
  // The midpoint rule over the cells against 27-point Gauss quadrature in each cell: within 1% at
  // g = 0.3 and N = 12, and the difference falls with g^2.
  const int N = 12;
  open_text(1, "atoms.pdb", pdb_atoms(three_atoms(), "HETATM"));
  sphere_surface(&molecule[1], 4.0);
  double error[2][2];
  const double spacing[2] = {0.6, 0.3};
  for (int s = 0; s < 2; s++) {
    int n = qov_skin_cube_size(8.0, spacing[s]);
    captured.clear();
    SkinRun run = run_skin(&molecule[1], N, n, spacing[s], 1.4);
    std::vector<double> sigma, tau;
    cell_quadrature(N, n, spacing[s], run.cube, sigma, tau);
    error[s][0] = rel_diff(run.sigma, sigma);
    error[s][1] = rel_diff(run.tau, tau);
  }
  for (int v = 0; v < 2; v++) {
    EXPECT_LT(error[0][v], 0.02) << v;
    EXPECT_LT(error[1][v], 0.01) << v;
    EXPECT_NEAR(error[0][v] / error[1][v], 4.0, 1.0) << v;
  }
  EXPECT_NE(captured.find("Integration applied to "), std::string::npos);
  EXPECT_NE(captured.find("Skin integration to N = 12 done in "), std::string::npos);
}

TEST_F(SkinCoeffs, OneAtomInteriorIsTheBallAtTheDefaultSpacingAndTheSampledCubeBelowIt)
{
  // An atom of radius 1.88 is sampled with offsets up to w = 5 steps of 0.2 A (half the steps in
  // r + 0.2): a cube of samples of half-width 1.0 A. At g = 0.6 its cells make about the ball;
  // finer cells shrink towards the sampled cube (and below the 0.2 A step to the samples alone).
  const int N = 12;
  open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  pdb_select(molecule[1].pdb_slot);
  double a = pdb_atom_radius(0), q = hnl_scale();
  ASSERT_NEAR(a, 1.88, 1e-6);
  std::vector<double> ball(anlm_dim(N), 0.0), x, w;
  gauss_legendre(40, x, w);
  for (int n = 1; n <= N; n++)
    for (size_t i = 0; i < x.size(); i++) {
      double r = 0.5 * a * (x[i] + 1.0);
      ball[anlm_index(n, 0, 0)] += std::sqrt(4.0 * M_PI) * 0.5 * a * w[i] * test_gto(n, 0, r, q) * r * r;
    }
  double ball_volume = 4.0 / 3.0 * M_PI * a * a * a;
  struct Case {
    double g, cells_per_axis;
  } cases[] = {{0.6, 5}, {0.3, 7}, {0.15, 11}};
  for (const Case &c : cases) {
    SkinRun run = run_skin(&molecule[1], N, qov_skin_cube_size(3.0, c.g), c.g, 1.4);
    EXPECT_EQ(count_bit(run.cube, 2), (int)std::pow(c.cells_per_axis, 3)) << c.g;
    if (c.g == 0.6) {
      EXPECT_NEAR(count_bit(run.cube, 2) * std::pow(c.g, 3) / ball_volume, 1.0, 0.05);
      EXPECT_LT(rel_diff(run.tau, ball), 0.05);
    }
  }
}

TEST_F(SkinCoeffs, SumOfSquaresStaysWithinTheInteriorVolumeAndGrowsWithOrder)
{
  open_text(1, "atoms.pdb", pdb_atoms(three_atoms(), "HETATM"));
  const double g = 0.6;
  int n = qov_skin_cube_size(6.0, g);
  double sum[3], volume = 0.0;
  const int orders[3] = {12, 16, 25};
  for (int o = 0; o < 3; o++) {
    SkinRun run = run_skin(&molecule[1], orders[o], n, g, 1.4);
    volume = count_bit(run.cube, 2) * g * g * g;
    sum[o] = 0.0;
    for (double t : run.tau) sum[o] += t * t;
    EXPECT_LE(sum[o], 1.01 * volume) << orders[o];
  }
  EXPECT_LT(sum[0], sum[1]);
  EXPECT_LT(sum[1], sum[2]);
  EXPECT_GT(sum[2], 0.7 * volume);
}

TEST_F(SkinCoeffs, OneAtomAtTheOriginHasTheCubesSymmetry)
{
  const int N = 8;
  open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  SkinRun run = run_skin(&molecule[1], N, qov_skin_cube_size(4.0, 0.6), 0.6, 1.4);
  double largest = 0.0;
  for (double t : run.tau) largest = std::max(largest, std::fabs(t));
  for (int n = 1; n <= N; n++)
    for (int l : {1, 2, 3, 5})
      for (int m = -l; m <= l && l < n; m++)
        EXPECT_LT(std::fabs(run.tau[anlm_index(n, l, m)]), 1e-12 * largest) << n << " " << l << " " << m;
}

TEST_F(SkinCoeffs, QuarterTurnOfTheAtomsTurnsTheInteriorVector)
{
  const int N = 10;
  std::vector<TestAtom> atoms = three_atoms(), turned = three_atoms();
  for (TestAtom &a : turned) {
    double x = a.x;
    a.x = -a.y;
    a.y = x;
  }
  open_text(0, "atoms.pdb", pdb_atoms(atoms, "HETATM"));
  open_text(1, "turned.pdb", pdb_atoms(turned, "HETATM"));
  int n = qov_skin_cube_size(6.0, 0.6);
  SkinRun one = run_skin(&molecule[0], N, n, 0.6, 1.4), two = run_skin(&molecule[1], N, n, 0.6, 1.4);
  std::vector<double> rotated(anlm_dim(N));
  anlm_rotate(N, one.tau.data(), rotated.data(), M_PI / 2, 0.0, 0.0);
  double plus = rel_diff(rotated, two.tau);
  anlm_rotate(N, one.tau.data(), rotated.data(), -M_PI / 2, 0.0, 0.0);
  double minus = rel_diff(rotated, two.tau);
  EXPECT_LT(std::min(plus, minus), 1e-2);
  EXPECT_GT(std::max(plus, minus), 0.1);  // the turn has a sense: the other one does not fit
}

TEST_F(SkinCoeffs, LowerOrderVectorsArePrefixesOfHigherOrderOnes)
{
  open_text(1, "atoms.pdb", pdb_atoms(three_atoms(), "HETATM"));
  sphere_surface(&molecule[1], 5.0);
  int n = qov_skin_cube_size(7.0, 0.6);
  SkinRun low = run_skin(&molecule[1], 16, n, 0.6, 1.4), high = run_skin(&molecule[1], 25, n, 0.6, 1.4);
  ASSERT_EQ(low.cube, high.cube);
  for (int i = 0; i < anlm_dim(16); i++) {
    EXPECT_NEAR(high.sigma[i], low.sigma[i], 1e-12 * (std::fabs(low.sigma[i]) + 1e-300)) << i;
    EXPECT_NEAR(high.tau[i], low.tau[i], 1e-12 * (std::fabs(low.tau[i]) + 1e-300)) << i;
  }
}

// One integration term of a cell centre: g^3 R_nl Y_lm with the test's own functions.
std::vector<double> cell_term(int N, int n, double g, int i, int j, int k, double f)
{
  double h = g * n / 2.0;
  qov_polar_point p = pp_pt(pt_make(g * (i + 0.5) - h, g * (j + 0.5) - h, g * (k + 0.5) - h));
  std::vector<double> y = all_y(N - 1, p.theta, p.phi), v(anlm_dim(N));
  for (int nn = 1; nn <= N; nn++)
    for (int l = 0; l < nn; l++)
      for (int m = -l; m <= l; m++)
        v[anlm_index(nn, l, m)] = f * g * g * g * test_gto(nn, l, p.r, hnl_scale()) * y[l * (l + 1) + m];
  return v;
}

TEST_F(SkinCoeffs, BothBitsHalveTheCellAndThePairIntegrationSplitsTheBits)
{
  // Cubes of odd side (cell centres at whole steps from the middle) and of even side.
  const int N = 6;
  const double g = 1.0;
  for (int n : {9, 10}) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> cube(n * n * n, 0);
    cube[2 + n * 3 + n * n * 4] = 1 | 2;  // both bits of the first molecule
    cube[6 + n * 5 + n * n * 1] = 1 | 8;  // skin of the first, interior of the second
    cube[4 + n * 4 + n * n * 7] = 4;      // skin of the second
    int dim = anlm_dim(N);
    std::vector<double> sa(dim), ta(dim), sb(dim), tb(dim);
    captured.clear();
    qov_skin_integrate2(N, n, cube.data(), sa.data(), ta.data(), sb.data(), tb.data(), g);
    std::vector<double> half = cell_term(N, n, g, 2, 3, 4, 0.5), whole = cell_term(N, n, g, 6, 5, 1, 1.0),
                        second = cell_term(N, n, g, 4, 4, 7, 1.0);
    std::vector<double> expect_sa(dim);
    for (int i = 0; i < dim; i++) expect_sa[i] = half[i] + whole[i];
    EXPECT_LT(rel_diff(sa, expect_sa), 1e-12);
    EXPECT_LT(rel_diff(ta, half), 1e-12);
    EXPECT_LT(rel_diff(sb, second), 1e-12);
    EXPECT_LT(rel_diff(tb, whole), 1e-12);
    char share[96];
    std::snprintf(share, sizeof share, "Integration applied to 3 cells: %.2f per cent of the total grid volume.\n",
                  300.0 / (n * n * n));
    EXPECT_NE(captured.find(share), std::string::npos) << captured;
    // An empty cube leaves the vectors zero.
    std::fill(cube.begin(), cube.end(), 0);
    captured.clear();
    qov_skin_integrate(N, n, cube.data(), sa.data(), ta.data(), g);
    EXPECT_EQ(anlm_mag(N, sa.data()) + anlm_mag(N, ta.data()), 0.0);
    EXPECT_NE(captured.find("Integration applied to 0 cells: 0.00 per cent"), std::string::npos) << captured;
  }
}

TEST_F(SkinCoeffs, BallsFartherThanHalfTheCubeMarkNothing)
{
  // The cube of 9 cells of 1 A reaches 4.5 A; an atom centred at 4.6 A marks nothing even though
  // its ball reaches into the cube, and one at 4.4 A marks cells.
  const int n = 9;
  const double g = 1.0;
  for (double z : {4.6, 4.4}) {
    close_molecule(&molecule[1]);
    open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, z}}, "HETATM"));
    SkinRun run = run_skin(&molecule[1], 2, n, g, 1.4);
    EXPECT_EQ(count_bit(run.cube, 2) > 0, z < 4.5) << z;
  }
}

}  // namespace

// A ball wider than the cube marks every cell of a cube centred on it (each lies within sqrt(3) g n
// of the centre), walked across the cube only; a radius that is no number marks nothing.
TEST(SkinBall, AHugeBallMarksTheWholeCubeAndANanBallNothing)
{
  const int n = 9;
  const double g = 0.6;
  const qov_point centre = {0.1, -0.2, 0.3};
  for (double rho : {1e300, HUGE_VAL, 1e9}) {
    std::vector<unsigned char> cube((size_t)n * n * n, 0);
    qov_skin_mark_ball(cube.data(), n, g, centre, rho, 4);
    for (unsigned char c : cube) ASSERT_EQ(c, 4) << rho;
  }
  std::vector<unsigned char> cube((size_t)n * n * n, 0);
  qov_skin_mark_ball(cube.data(), n, g, centre, std::nan(""), 4);
  for (unsigned char c : cube) ASSERT_EQ(c, 0);
}

// Balls of every size about centres inside, across and beyond the faces of the cube mark the cells
// their 0.2 A samples fall in, at spacings where a row is marked from its ends and at 0.2 A, where
// every sample is walked.
TEST(SkinBall, EachBallMarksTheCellsOfItsSamplesAtEverySpacing)
{
  const int n = 15;
  unsigned state = 12345;
  auto uniform = [&state](double lo, double hi) {
    state = state * 1103515245u + 12345u;
    return lo + (hi - lo) * ((state >> 8) & 0xffff) / 65535.0;
  };
  for (double g : {0.2, 0.203, 0.25, 0.6, 1.0, 2.5}) {
    SCOPED_TRACE(g);
    const double h = 0.5 * g * n;
    for (int ball = 0; ball < 60; ball++) {
      // Centres up to a radius and a half beyond each face, so that rows start or end outside.
      const double rho = uniform(0.0, 3.5), reach = h + 1.5 * rho;
      const qov_point p = {uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach)};
      std::vector<unsigned char> cube((size_t)n * n * n, 0), rule(cube.size(), 0);
      qov_skin_mark_ball(cube.data(), n, g, p, rho, 8);
      rule_ball(rule, n, g, p, rho, 8);
      ASSERT_TRUE(cube == rule) << "ball " << ball << " rho " << rho << " at " << p.x << " " << p.y << " " << p.z;
    }
  }
}
