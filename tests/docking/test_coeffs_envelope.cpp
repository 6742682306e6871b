// Radial envelope and the further skin operations: pole radii from the docking surface with the
// neighbour filling, their harmonics weighted by pole or node areas, the Laplacian of a skin-type
// vector against a numerical radial Laplacian, and the skin test's printout and dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_surface.h"
#include "tests/common/harmonics.h"
#include "tests/common/quadrature.h"
#include "tests/common/radial_basis.h"
#include "tests/docking/skin_fixture.h"

namespace {

// Only run.radii is read from the skin runs in these tests, so they use a low expansion order and
// a small cube. Each test that needs a mesh opens its own order, because the lengths of the radii
// and node arrays follow from the mesh that is open at the time.
class Envelope : public CoeffsTest {
protected:
  void TearDown() override
  {
    // The mesh is closed here rather than at the end of each test, so that a failed ASSERT, which
    // returns early, does not leave it open for the next test.
    qov_close_mesh();
    CoeffsTest::TearDown();
  }
};

TEST_F(Envelope, SphericalSurfaceGivesOneRadiusLessTheProbeAndOnlyTheConstantHarmonic)
{
  qov_open_mesh(4, 0.0, 1.0);
  open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  // An exact sphere of 3.28 less the probe of 1.4 leaves 1.88 at every pole, which allows the
  // tight tolerance below.
  sphere_surface(&molecule[1], 3.28);
  SkinRun run = run_skin(&molecule[1], 2, 11, 0.6, 1.4);
  for (int p = 0; p < qov_npoles(); p++) ASSERT_NEAR(run.radii[p], 1.88, 1e-6) << p;
  EXPECT_NE(captured.find("Calculating radial envelope for molecule "), std::string::npos);
  EXPECT_NE(captured.find("Radial envelope done in "), std::string::npos);
  const int L = 8;
  // An expansion to degree L has (L + 1)^2 harmonics, 81 for L = 8, with the constant one at index
  // 0. The nodes array is working space with one value per mesh node.
  std::vector<double> env((L + 1) * (L + 1), 0.0), nodes(qov_nnodes());
  qov_envelope_integrate(L, run.radii.data(), nodes.data(), env.data());
  // The constant harmonic is 1/sqrt(4 pi), so integrating a constant radius r against it over the
  // sphere gives r * sqrt(4 pi), here about 6.66.
  EXPECT_NEAR(env[0], 1.88 * std::sqrt(4.0 * M_PI), 1e-5);
  // The node quadrature of the mesh integrates the other harmonics to nearly zero (degree 6 and up
  // meet the mesh's own icosahedral pattern).
  for (size_t i = 1; i < env.size(); i++) EXPECT_LT(std::fabs(env[i]), 1e-2 * env[0]) << i;
  EXPECT_NE(captured.find("\nCalculating surface envelope to L = 8...\n"), std::string::npos);
  EXPECT_NE(captured.find("Surface envelope to L = 8 done in "), std::string::npos);
}

TEST_F(Envelope, OneAtomsGaussianSurfaceGivesANearlyConstantEnvelope)
{
  qov_open_mesh(4, 0.0, 1.0);
  open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  qov_gaussian_surface(&molecule[1], 1, 0, &molecule[1].docking_surface, 1.4, 0.5, 1.0);
  // Without vertices every radius would come out as zero, so the test stops here instead of
  // reporting a failure for each pole.
  ASSERT_GT(molecule[1].docking_surface.n_vertices, 0);
  SkinRun run = run_skin(&molecule[1], 2, 11, 0.6, 1.4);
  // The expected radius is that of the exact sphere, but this surface only approximates one, hence
  // 0.1 in place of 1e-6.
  for (int p = 0; p < qov_npoles(); p++) ASSERT_NEAR(run.radii[p], 1.88, 0.1) << p;
  const int L = 6;
  std::vector<double> env((L + 1) * (L + 1), 0.0), nodes(qov_nnodes());
  qov_envelope_integrate(L, run.radii.data(), nodes.data(), env.data());
  EXPECT_NEAR(env[0] / std::sqrt(4.0 * M_PI), 1.88, 0.1);
  for (size_t i = 1; i < env.size(); i++) EXPECT_LT(std::fabs(env[i]), 0.02 * env[0]) << i;
}

// A surface of single vertices (no triangles) at the given points.
void vertex_surface(qov_molecule *mol, const std::vector<qov_point> &points)
{
  sphere_surface(mol, 1.0);  // allocates the record; then replace the vertices
  qov_solid_surface &s = mol->docking_surface;
  // The points overwrite the start of the buffer made for the sphere, so a list must not be longer
  // than the sphere's vertex count. The cases below use at most two points.
  for (size_t v = 0; v < points.size(); v++) {
    s.vertices[3 * v] = (float)points[v].x;
    s.vertices[3 * v + 1] = (float)points[v].y;
    s.vertices[3 * v + 2] = (float)points[v].z;
  }
  s.n_vertices = (int)points.size();
  s.n_triangles = 0;
}

TEST_F(Envelope, PolesWithoutVerticesTakeTheMeanOfTheirNeighboursAndNoRadiusIsNegative)
{
  qov_open_mesh(2, 0.0, 1.0);
  open_text(1, "atom.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  // All vertices lie along the direction of pole 0, so the other poles can get a radius only
  // through the neighbour filling.
  qov_vector u = v_unit(v_pt(qov_pole(0)));
  struct Case {
    std::vector<qov_point> vertices;
    double radius;  // every pole's
  } cases[] = {
      {{pt_make(7 * u.x, 7 * u.y, 7 * u.z), pt_make(6 * u.x, 6 * u.y, 6 * u.z)}, 7.0 - 1.4},  // the outer one wins
      {{pt_make(u.x, u.y, u.z)}, 0.0},                                                     // inside the probe
      {{}, 0.0},                                                                           // nothing reached
  };
  // In the first case pole 0 keeps the larger distance, 7 - 1.4 = 5.6, and the filling must carry
  // 5.6 unchanged to every pole; counting empty neighbours as zero would lower it. In the second,
  // 1 - 1.4 = -0.4 is raised to 0.
  for (const Case &c : cases) {
    vertex_surface(&molecule[1], c.vertices);
    SkinRun run = run_skin(&molecule[1], 2, 11, 0.6, 1.4);
    for (int p = 0; p < qov_npoles(); p++) ASSERT_NEAR(run.radii[p], c.radius, 1e-5) << p;
  }
}

TEST_F(Envelope, TwelvePolesWeighByPoleAreasAndFinerMeshesByNodeAreas)
{
  const int L = 6;
  // Order 0 gives the 12 poles of the icosahedron and order 3 a finer mesh, so both ways of
  // weighting are run.
  for (int order : {0, 3}) {
    SCOPED_TRACE(order);
    qov_open_mesh(order, 0.0, 1.0);
    int np = qov_npoles();
    std::vector<double> radii(np), other(np);
    for (int p = 0; p < np; p++) {
      qov_vector u = v_unit(v_pt(qov_pole(p)));
      // The z and xy terms add harmonics of degree 1 and 2 to the constant, so errors in direction
      // show up as well as errors in size. The second molecule gets a different shape so that
      // swapped outputs would be noticed.
      radii[p] = 10.0 + 3.0 * u.z + 2.0 * u.x * u.y;
      other[p] = 5.0 - u.x;
    }
    // The weighted sums written out: pole areas on the icosahedron, node areas (node value the
    // mean of its three poles) on finer meshes.
    std::vector<double> expect((L + 1) * (L + 1), 0.0);
    bool poles = np <= 12;
    int count = poles ? np : qov_nnodes();
    double total = 0.0;
    // Dividing by the summed areas and multiplying by 4 pi makes the weights add up to the full
    // solid angle, whatever the areas themselves add up to.
    for (int i = 0; i < count; i++) total += poles ? qov_pole_area(i) : qov_node_area(i);
    for (int i = 0; i < count; i++) {
      double value;
      qov_polar_point d;
      if (poles) {
        value = radii[i] * qov_pole_area(i);
        d = pp_pt(qov_pole(i));
      } else {
        int a, b, c;
        qov_node_poles(i, &a, &b, &c);
        value = (radii[a] + radii[b] + radii[c]) / 3.0 * qov_node_area(i);
        d = pp_pt(qov_node(i));
      }
      std::vector<double> y = all_y(L, d.theta, d.phi);
      for (size_t q = 0; q < expect.size(); q++) expect[q] += value * 4.0 * M_PI / total * y[q];
    }
    std::vector<double> env(expect.size(), 0.0), nodes(qov_nnodes() + 1);
    qov_envelope_integrate(L, radii.data(), nodes.data(), env.data());
    // The tolerance is scaled by the constant term because many of the other harmonics are close
    // to zero, where an error relative to their own size would mean nothing.
    for (size_t q = 0; q < env.size(); q++) EXPECT_NEAR(env[q], expect[q], 1e-12 * std::fabs(expect[0])) << q;
    // Both molecules in one pass give what each gives alone.
    std::vector<double> a(env.size(), 0.0), b(env.size(), 0.0), alone(env.size(), 0.0), nodes_b(nodes.size());
    qov_envelope_integrate2(L, radii.data(), nodes.data(), other.data(), nodes_b.data(), a.data(), b.data());
    qov_envelope_integrate(L, other.data(), nodes_b.data(), alone.data());
    // The comparison is exact, so the pass for two molecules has to add its terms in a way that
    // rounds just as the single pass does.
    EXPECT_EQ(a, env);
    EXPECT_EQ(b, alone);
    EXPECT_NE(captured.find("Surface envelopes to L = 6 done in "), std::string::npos);
    // The next order opens a new mesh, so this one is closed within the loop.
    qov_close_mesh();
  }
}

// <R_n0 | Laplacian | R_10> by quadrature of R_n0 (f'' + 2 f'/r) r^2 with f = R_10 differentiated
// numerically: the test's own radial Laplacian.
double radial_laplacian(int n, double q)
{
  std::vector<double> x, w;
  gauss_legendre(80, x, w);
  // The upper limit stands in for infinity and grows with sqrt(q), so the cut falls at the same
  // relative place for any scale.
  double top = 12.0 * std::sqrt(q), e = 1e-4, sum = 0.0;
  for (size_t i = 0; i < x.size(); i++) {
    // Maps the Gauss nodes from (-1, 1) to (0, top), which brings in the factor 0.5 * top below.
    // The nodes never reach the ends, so r is not zero in the division.
    double r = 0.5 * top * (x[i] + 1.0);
    double f0 = test_gto(1, 0, r, q), fp = test_gto(1, 0, r + e, q), fm = test_gto(1, 0, r - e, q);
    // Central differences: the first term is f'', and 2 f'/r with f' = (fp - fm) / (2e) reduces to
    // (fp - fm) / (e r).
    double lap = (fp - 2 * f0 + fm) / (e * e) + (fp - fm) / (e * r);
    sum += 0.5 * top * w[i] * test_gto(n, 0, r, q) * lap * r * r;
  }
  return sum;
}

TEST_F(Envelope, LaplacianKeepsEachAngularBlockAndMatchesTheRadialLaplacian)
{
  const int N = 8;
  int dim = anlm_dim(N);
  // The output starts at 1, so an entry that the call leaves unwritten fails the checks for zero.
  std::vector<double> in(dim, 0.0), out(dim, 1.0);
  in[anlm_index(1, 0, 0)] = 1.0;
  qov_skin_laplacian(N, in.data(), out.data());
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int m = -l; m <= l; m++) {
        double v = out[anlm_index(n, l, m)];
        if (l == 0) {
          // The tolerance allows for the finite differences in the reference value; entries with l
          // > 0 must be exactly zero, since the Laplacian does not mix angular blocks.
          EXPECT_NEAR(v, radial_laplacian(n, hnl_scale()), 1e-5) << n;
        } else {
          EXPECT_EQ(v, 0.0) << n << " " << l << " " << m;
        }
      }
  EXPECT_NE(captured.find("Laplacian to N = 8 done in "), std::string::npos);
  // A vector living in one (l, m) block stays there.
  std::fill(in.begin(), in.end(), 0.0);
  // A block with l = 2 begins at n = 3, because l must be less than n.
  for (int n = 3; n <= N; n++) in[anlm_index(n, 2, -1)] = 1.0 / n;
  // The output still holds the l = 0 values of the first call, so the zeros below also show that
  // old contents are replaced, not added to.
  qov_skin_laplacian(N, in.data(), out.data());
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int m = -l; m <= l; m++)
        if (l != 2 || m != -1) {
          EXPECT_EQ(out[anlm_index(n, l, m)], 0.0);
        }
  // Guards against an output of nothing but zeros, which would pass the loop above.
  EXPECT_NE(out[anlm_index(3, 2, -1)], 0.0);
}

TEST_F(Envelope, SkinTestPrintsTheShellProfileAndDumpsTheCoefficients)
{
  qov_open_mesh(2, 0.0, 1.0);
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The dump is written under a bare file name into the working directory, so the test moves to
  // its own directory for the call.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  qov_skin_cube(4, 7, 1.5);
  // Moves back before any result is checked, since a failed ASSERT further down would otherwise
  // leave later tests in the wrong directory.
  ASSERT_EQ(chdir(here), 0);
  int rows[2] = {0, 0};
  size_t at = 0;
  while ((at = captured.find("\n[", at)) != std::string::npos) {
    // Steps past the newline to the bracket, which lines up the comparisons and lets the next
    // search move on.
    at++;
    if (captured.compare(at, 4, "[2]:") == 0) rows[0]++;
    if (captured.compare(at, 4, "[4]:") == 0) rows[1]++;
  }
  EXPECT_EQ(rows[0], 61) << captured;
  EXPECT_EQ(rows[1], 61);
  EXPECT_NE(captured.find("[4]:  30.00, "), std::string::npos);
  EXPECT_NE(captured.find("\n\nDumping density coefficients to cube.dmp.\n"), std::string::npos);
  std::ifstream dump(path("cube.dmp"));
  int N = 0, m = 0;
  dump >> N >> m;
  EXPECT_EQ(N, 4);
  EXPECT_EQ(m, 7);
  std::vector<double> values;
  double v;
  while (dump >> v) values.push_back(v);
  // The dump holds two vectors of equal length, skin first and interior second. The sums below
  // index both, so a wrong count must stop the test here.
  ASSERT_EQ(values.size(), 2u * anlm_dim(4));
  double skin = 0.0, interior = 0.0;
  for (int i = 0; i < anlm_dim(4); i++) {
    skin += std::fabs(values[i]);
    interior += std::fabs(values[anlm_dim(4) + i]);
  }
  EXPECT_GT(skin, 0.0);
  EXPECT_EQ(interior, 0.0);  // only bit 1 is marked
}

}  // namespace
