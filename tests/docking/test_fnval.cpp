// Function values in space: the electrostatic evaluator against Coulomb's law, unit vectors against
// the basis functions, grid sampling over subtasks against the serial grid and the point values,
// the set-up orders; function surfaces: a lone Gaussian's sphere, a lone atom's interior, the grid
// size, the keys, the Laplacian level, the shifts, bad kinds and flat grids, and the key a later
// docking run compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_fnval.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_radial.h"
#include "surfaces/qov_mesh.h"
#include "tests/common/count_of.h"
#include "tests/docking/coeffs_fixture.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/stage_fixture.h"

// Checks the evaluators and surface builder numerically, against closed forms, reference point
// evaluators or a second way of computing the same values. The base fixture replaces the global
// docking settings, opens the mesh state and keeps translations in memory, and its tear-down
// restores all of this, so the tests leave no settings behind for one another. The derived fixture
// adds one-atom molecules and hand-made skins, then requests surfaces and reads the result from
// the molecule's display surface and from the captured messages. Those messages tell the tests
// whether coefficients were sampled again or reused, so each request clears them first.
class FnVal : public CoeffsTest {
protected:
  void SetUp() override
  {
    CoeffsTest::SetUp();
    saved_ds = ds;
    ds.max_radius = 35.0;
    ds.potential_grid = 0.8;
    qov_open_mesh(2, 0.0, 1.0);
    use_test_cache();  // the probe finds the test's own directory, never the source tree
    // Read after the test directory is chosen, because reading the mode probes for a cache
    // directory; the value is put back in TearDown.
    saved_cache = qov_cache_type();
    qov_cache_mode(0);  // translations computed in memory: no files
  }
  // Undoes SetUp in reverse: the cache mode and the mesh go first, then the global settings, and
  // the base fixture's own tear-down comes last.
  void TearDown() override
  {
    qov_cache_mode(saved_cache);
    qov_close_mesh();
    ds = saved_ds;
    CoeffsTest::TearDown();
  }
  qov_dock_params saved_ds;
  int saved_cache = 0;
};

// ---- Point values ---------------------------------------------------------------------------------

TEST_F(FnVal, PotentialIsAnEighthOfCoulombAndImprovesWithOrder)
{
  open_text(0, "ions.pdb",
            pdb_atoms({{"NA", "NA", 1, 1.0, 0.5, 0.0}, {"CL", "CL", 2, -2.0, 1.5, 2.5}, {"NA", "NA", 3, 0.5, -3.0, 3.5}},
                      "HETATM"));
  const std::vector<qov_point> charges = frame_points(&molecule[0], 1);
  // Signs follow the order of the records above (NA, CL, NA), since the Coulomb sum pairs q[c]
  // with charges[c] by index.
  const double q[3] = {1.0, -1.0, 1.0};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0), radius(3.0, 12.0);
  std::vector<qov_fpoint> points;
  // Directions are drawn in a cube and kept only inside the unit ball, which makes them uniform
  // over the sphere; very short ones are dropped before the division by len. Each is then scaled
  // to a radius of 3 to 12. Points closer than 2 to a charge are rejected, since 1/r is steep
  // there and a truncated expansion follows it poorly. The fixed seed gives the same 60 points on
  // every run.
  while (points.size() < 60) {
    qov_point d{u(rng), u(rng), u(rng)};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len < 0.2 || len > 1.0) continue;
    const double r = radius(rng);
    qov_fpoint p{(float)(d.x / len * r), (float)(d.y / len * r), (float)(d.z / len * r)};
    bool clear = true;
    for (const qov_point &c : charges) clear = clear && std::hypot(p.x - c.x, p.y - c.y, p.z - c.z) >= 2.0;
    if (clear) points.push_back(p);
  }
  std::vector<float> pot(points.size()), rho(points.size());
  double error[3];
  const int orders[3] = {10, 16, 25};
  for (int o = 0; o < 3; o++) {
    const int N = orders[o];
    // The coefficients are made anew for each order, so the three errors differ only in where the
    // expansion is cut off.
    make_es(&molecule[0], 1, N);
    qov_es_calc(&molecule[0], 1, N, 35.0);
    const qov_model &m = molecule[0].models[1];
    qov_electro_fn((int)points.size(), N, m.phi, m.rho, points.data(), pot.data(), rho.data());
    double d2 = 0.0, e2 = 0.0;
    for (size_t i = 0; i < points.size(); i++) {
      double exact = 0.0;
      for (int c = 0; c < 3; c++)
        exact += 14.3998 * q[c] / std::hypot(points[i].x - charges[c].x, points[i].y - charges[c].y, points[i].z - charges[c].z);
      // The evaluator returns an eighth of the potential, hence the factor 8: a lone unit charge
      // at distance 2 has exact = 7.2, for which pot should be near 0.9.
      d2 += (8.0 * pot[i] - exact) * (8.0 * pot[i] - exact);
      e2 += exact * exact;
      const qov_polar_point p = pp_fpt(points[i]);
      const double want = anlm_value_t(N, m.rho, p.r, p.theta, p.phi);
      EXPECT_NEAR(rho[i], want, 1e-6 * std::fabs(want) + 1e-12) << "the charge density is unscaled";
    }
    // One ratio of summed squares, not a mean of ratios per point: near the positive and negative
    // ions' zero surface the exact potential vanishes and a ratio there would swamp the rest.
    error[o] = std::sqrt(d2 / e2);
  }
  EXPECT_LT(error[2], 0.10) << "relative RMS error at N = 25 (truncation of the expansion)";
  EXPECT_LT(error[1], error[0]);
  EXPECT_LT(error[2], error[1]);
}

TEST_F(FnVal, UnitVectorsAreTheBasisFunctionsTheOriginSeesOnlyLZeroAndNoOrderGivesZeros)
{
  const int N = 6, D = anlm_dim(N);
  const qov_fpoint pts[3] = {{1.2f, -0.7f, 2.1f}, {-3.0f, 0.5f, -1.0f}, {0.3f, 2.2f, 0.0f}};
  std::vector<double> e(D), zero(D, 0.0);
  float a[3], b[3], c[3], pot[3], rho[3];
  // Visits every valid (n, l, m) up to N, l below n and m from -l to l, which is 1 + 4 + 9 + 16 +
  // 25 + 36 = 91 unit vectors for N = 6.
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int m = -l; m <= l; m++) {
        std::fill(e.begin(), e.end(), 0.0);
        e[anlm_index(n, l, m)] = 1.0;
        // The middle array is zero while the outer two are the same, so b must stay exactly 0 and
        // c must equal a to the bit: each output depends on its own array only.
        qov_steric_fn(3, N, e.data(), zero.data(), e.data(), pts, a, b, c);
        qov_electro_fn(3, N, e.data(), e.data(), pts, pot, rho);
        for (int i = 0; i < 3; i++) {
          const qov_polar_point p = pp_fpt(pts[i]);
          // std::sph_legendre takes no negative order, so it gets |m| and the sign of m picks the
          // real harmonic: cosine for positive, sine for negative. For m = -2 the angle factor is
          // sin(2 phi). The factor sqrt(2) keeps the m != 0 functions normalised like m = 0.
          const double leg = std::sph_legendre(l, std::abs(m), p.theta);
          const double Y = m == 0 ? leg : m > 0 ? std::sqrt(2.0) * leg * std::cos(m * p.phi)
                                                : std::sqrt(2.0) * leg * std::sin(-m * p.phi);
          const double gto = hnl(n, l, p.r) * Y, eto = tnl(n, l, p.r) * Y;
          EXPECT_NEAR(a[i], gto, 1e-6 * (1.0 + std::fabs(gto))) << n << l << m;
          EXPECT_EQ(b[i], 0.0f);
          EXPECT_EQ(c[i], a[i]);
          EXPECT_NEAR(rho[i], eto, 1e-6 * (1.0 + std::fabs(eto))) << n << l << m;
          EXPECT_FLOAT_EQ(pot[i], (float)(0.125 * eto));
        }
      }
  // Only l = 0 reaches the origin.
  std::vector<double> higher(D, 0.0), s(D, 0.0);
  // Starts at n = 2 because n = 1 has only l = 0. With every l >= 1 coefficient set, an origin
  // potential of exactly 0 shows that none of them leaks in there.
  for (int n = 2; n <= N; n++)
    for (int l = 1; l < n; l++)
      for (int m = -l; m <= l; m++) higher[anlm_index(n, l, m)] = 1.0;
  for (int n = 1; n <= N; n++) s[anlm_index(n, 0, 0)] = 1.0;
  const qov_fpoint origin{0.0f, 0.0f, 0.0f};
  qov_electro_fn(1, N, higher.data(), s.data(), &origin, pot, rho);
  EXPECT_EQ(pot[0], 0.0f);
  double want = 0.0;
  for (int n = 1; n <= N; n++) want += tnl(n, 0, 0.0) / std::sqrt(4.0 * M_PI);
  EXPECT_NEAR(rho[0], want, 1e-6 * std::fabs(want));
  // The 7s are sentinels: orders 0 and -2 must write zeros, not merely return and leave the
  // outputs as they were.
  pot[0] = rho[0] = a[0] = 7.0f;
  qov_electro_fn(1, 0, s.data(), s.data(), &origin, pot, rho);
  qov_steric_fn(1, -2, s.data(), s.data(), s.data(), &origin, a, b, c);
  EXPECT_EQ(pot[0], 0.0f);
  EXPECT_EQ(rho[0], 0.0f);
  EXPECT_EQ(a[0], 0.0f);
}

// ---- Grid sampling --------------------------------------------------------------------------------

TEST_F(FnVal, GridOverSubtasksEqualsTheSerialGridAndThePointValues)
{
  const int N = 7, D = anlm_dim(N);
  std::vector<double> coeffs(D);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &v : coeffs) v = u(rng);
  // Steps of 0.75 from these corners are exact in float as well as in double (-3.5 + 0.75 * 8 =
  // 2.5), so the points built below are the grid's own and the values can be compared with
  // ASSERT_EQ instead of a tolerance.
  const qov_point origin{-3.5, -2.5, -4.0};  // float-exact, like the spacing
  const double g = 0.75;
  for (int type : {1, 0})
    for (int n : {3, 9}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " n " << n);
      const size_t count = (size_t)n * n * n;
      std::vector<float> serial(count);
      captured.clear();
      qov_grid_fn(nullptr, 0, type, N, coeffs.data(), origin, n, serial.data(), g);
      EXPECT_NE(captured.find("Calculating " + std::to_string(n * n * n) + " grid functions to N=7 for "),
                std::string::npos) << captured;
      EXPECT_NE(captured.find("Done grid sampling in "), std::string::npos);
      // Every grid value is the point value there.
      std::vector<qov_fpoint> pts(count);
      // Grid order has i running fastest, then j, then k: for n = 3 the point (2, 1, 0) is at
      // index 2 + 3 * 1 = 5.
      for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
          for (int i = 0; i < n; i++)
            pts[(size_t)i + n * j + (size_t)n * n * k] = {(float)(origin.x + g * i), (float)(origin.y + g * j),
                                                           (float)(origin.z + g * k)};
      std::vector<float> a(count), b(count), c(count);
      // Array a holds what the grid should contain. For type 0 that is the charge density, the
      // last output of qov_electro_fn, so a and b change places in that call and the potential
      // goes to b unused.
      if (type == 1) qov_steric_fn((int)count, N, coeffs.data(), coeffs.data(), coeffs.data(), pts.data(), a.data(), b.data(), c.data());
      else qov_electro_fn((int)count, N, coeffs.data(), coeffs.data(), pts.data(), b.data(), a.data());
      for (size_t i = 0; i < count; i++) ASSERT_EQ(serial[i], a[i]) << i;
      for (int t : {1, 3, 8}) {
        const std::string out = path("grid_" + std::to_string(type) + "_" + std::to_string(n) + "_" + std::to_string(t));
        lead_result r = run_as_lead(t, [&] {
          // Filled with -99 so that a point no subtask writes shows up as a mismatch. The grid
          // returns through a binary file and the messages through standard output, where the
          // checks after the run read them.
          std::vector<float> grid(count, -99.0f);
          qov_grid_fn(nullptr, 0, type, N, coeffs.data(), origin, n, grid.data(), g);
          std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(grid.data()), (std::streamsize)(count * sizeof(float)));
          printf("%s", captured.c_str());  // the messages went to the capture
          return 0;
        });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(r.ipc_left);
        EXPECT_NE(r.out.find("using " + std::to_string(t) + " Tasks...\n"), std::string::npos) << r.out;
        std::vector<float> spread(count);
        std::ifstream(out, std::ios::binary).read(reinterpret_cast<char *>(spread.data()), (std::streamsize)(count * sizeof(float)));
        for (size_t i = 0; i < count; i++) ASSERT_EQ(spread[i], serial[i]) << "subtasks " << t << " point " << i;
      }
    }
}

// ---- Set-ups --------------------------------------------------------------------------------------

TEST_F(FnVal, SetupsKeepOrdersAndMakeMissingArraysAtTheKeptOrder)
{
  open_text(0, "ions.pdb", pdb_atoms({{"NA", "NA", 1, 1.0, 0.5, 0.0}, {"CL", "CL", 2, -2.0, 1.5, 2.5}}, "HETATM"));
  qov_molecule *mol = &molecule[0];
  // The order is set by hand while no arrays exist: the request for order 6 must neither lower it
  // nor allocate by its own smaller order.
  mol->electro_order = 12;
  qov_setup_electro(mol, 1, 6);
  EXPECT_EQ(mol->electro_order, 12);
  ASSERT_TRUE(mol->models[1].phi && mol->models[1].rho);
  // The arrays have the kept length: the order-12 entries exist (ASan reads them) and are filled.
  double tail = 0.0;
  // Sums the entries an order-6 array would not have. A sum above 0 shows that the set-up computed
  // them at order 12 and did not just allocate them.
  for (int i = anlm_dim(6); i < anlm_dim(12); i++) tail += std::fabs(mol->models[1].rho[i]);
  EXPECT_GT(tail, 0.0);
  // Order 10 is within the kept 12, so the same pointer must come back. After the rise to 14 only
  // a non-null pointer is checked, as an allocator may hand out the old address again.
  double *phi = mol->models[1].phi;
  qov_setup_electro(mol, 1, 10);
  EXPECT_EQ(mol->models[1].phi, phi) << "present arrays are kept";
  qov_setup_electro(mol, 1, 14);
  EXPECT_EQ(mol->electro_order, 14);
  EXPECT_NE(mol->models[1].phi, nullptr);

  // A GRID set-up above the kept order drops the skin arrays too.
  ASSERT_EQ(qov_skin_alloc(mol, 1, 8, 4), 1);
  // Both orders are put at 8 by hand so that the request for 10 exceeds them; afterwards
  // skin_order is -1 and sigma is null, so no caller can take the old skin for a current one.
  mol->skin_order = 8;
  mol->grid_order = 8;
  qov_setup_grid(mol, 1, 10);
  EXPECT_EQ(mol->grid_order, 10);
  EXPECT_EQ(mol->skin_order, -1);
  EXPECT_EQ(mol->models[1].sigma, nullptr);
  for (int p = 0; p < 3; p++) EXPECT_NE(mol->models[1].probe_energy[p], nullptr);
  EXPECT_NE(mol->models[1].probe_density[0], nullptr);
  EXPECT_EQ(anlm_mag(10, mol->models[1].probe_density[0]), 0.0) << "probe densities are left zero";
}

// ---- Function surfaces ----------------------------------------------------------------------------

class FnSurface : public FnVal {
protected:
  // One carbon at the docking origin, probe 1.4.
  void open_atom(int slot, double x = 0.0)
  {
    open_text(slot, "atom" + std::to_string(slot) + ".pdb", pdb_atoms({{"C", "UNK", 1, x, 0.0, 0.0}}, "HETATM"));
    molecule[slot].mesh_docking_probe = 1.4;
  }
  // Model 1 carries a skin of only its (1,0,0) coefficient (and a zero interior), with the keys of
  // order N and spacing g, as if made here.
  void lone_gaussian(qov_molecule *mol, int N, double g, double value)
  {
    ASSERT_EQ(qov_skin_alloc(mol, 1, N, 4), 1);
    mol->models[1].sigma[0] = value;
    // Order, grid spacing and probe form the key a surface request compares. If one of them
    // differed from the request, the skin would be sampled from the atom and the hand-set
    // coefficient lost.
    mol->skin_order = N;
    mol->docking_surface.grid_spacing = g;
    mol->docking_surface.probe = mol->mesh_docking_probe;
  }
  void make(qov_molecule *mol, int kind, int N, double g, double softness = 1.0, double shift = 0.0)
  {
    captured.clear();
    qov_function_surface(mol, 1, 0, kind, N, 4, &mol->display_surface, g, softness, shift);
  }
  // Plain mean of the vertices, not weighted by area. It divides by n_vertices, so the surface
  // must have been made and not be empty.
  static qov_point centroid(const qov_solid_surface &s)
  {
    qov_point c{0, 0, 0};
    for (int i = 0; i < s.n_vertices; i++) {
      c.x += s.vertices[3 * i];
      c.y += s.vertices[3 * i + 1];
      c.z += s.vertices[3 * i + 2];
    }
    return {c.x / s.n_vertices, c.y / s.n_vertices, c.z / s.n_vertices};
  }
  // A surface that was never made (n_vertices is -1) or has no vertices passes, so tests that need
  // a surface check its triangle count separately.
  static bool finite_vertices(const qov_solid_surface &s)
  {
    for (int i = 0; i < 3 * std::max(s.n_vertices, 0); i++)
      if (!std::isfinite(s.vertices[i])) return false;
    return true;
  }
};

TEST_F(FnSurface, ALoneGaussianGivesASphereWhereItEqualsTheLevelAtEveryShift)
{
  const int N = 8;
  const double g = 0.5, h = hnl_scale();
  // sigma = c R_10(r) Y_00 equals 0.25 at r0 = 4.5: c R_10(r0) / sqrt(4 pi) = 0.25.
  const double r0 = 4.5, c = 0.25 * std::sqrt(4.0 * M_PI) / hnl(1, 0, r0);
  for (double shift : {0.0, 2.0, -2.0}) {
    SCOPED_TRACE(shift);
    open_atom(0);
    lone_gaussian(&molecule[0], N, g, c);
    make(&molecule[0], 1, N, g, 1.0, shift);
    const qov_solid_surface &s = molecule[0].display_surface;
    ASSERT_GT(s.n_triangles, 0) << captured;
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.z_shift, shift);
    // Closed form of the radius: c N_10 exp(-r^2 / 2h) / sqrt(4 pi) = 0.25.
    const double radius = std::sqrt(-2.0 * h * std::log(0.25 * std::sqrt(4.0 * M_PI) / (c * hnl_norm(1, 0))));
    // Guards the test's own arithmetic: c was derived through hnl, the radius through hnl_norm and
    // hnl_scale, and the two must agree before the vertices are judged by them.
    EXPECT_NEAR(radius, r0, 1e-9);
    for (int i = 0; i < s.n_vertices; i++) {
      const float *v = s.vertices + 3 * i;
      ASSERT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + (v[2] - shift) * (v[2] - shift)), radius, 0.05 * g) << i;
    }
    // The surface radius is measured from the origin, not from the sphere's centre: a shift of 2
    // or of -2 gives 4.5 + 2 = 6.5.
    EXPECT_NEAR(s.radius, radius + std::fabs(shift), 0.05 * g);
    close_molecule(&molecule[0]);
  }
}

TEST_F(FnSurface, OneAtomInteriorIsCentredKeysDecideTheWorkAndLaplaciansUseTheHistogram)
{
  open_atom(0);
  qov_molecule *mol = &molecule[0];
  const int N = 8;
  make(mol, 2, N, 1.0);
  const qov_solid_surface &s = mol->display_surface;
  ASSERT_GT(s.n_triangles, 0) << captured;
  EXPECT_NE(captured.find("Sampling surface skins for molecule "), std::string::npos) << captured;
  const qov_point c = centroid(s);
  EXPECT_LT(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 0.2) << "within a fifth of the cell size";
  double lo = 1e9, hi = 0.0;
  for (int i = 0; i < s.n_vertices; i++) {
    const float *v = s.vertices + 3 * i;
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_LT(hi - lo, 1.0) << "vertex radii spread below one grid spacing";
  EXPECT_TRUE(finite_vertices(s));

  // Kept to compare addresses later: the same pointer after a new softness or kind means that the
  // coefficients were reused and only the surface was rebuilt.
  double *sigma = mol->models[1].sigma;
  make(mol, 2, N, 1.0);
  EXPECT_EQ(captured, "") << "an unchanged request does nothing";
  make(mol, 2, N, 1.0, 1.2);
  EXPECT_NE(captured.find("Grid data range: ["), std::string::npos) << "a softness change rebuilds the surface";
  EXPECT_EQ(mol->models[1].sigma, sigma) << "and keeps the coefficients";
  EXPECT_EQ(captured.find("Sampling surface skins"), std::string::npos);

  for (int kind : {3, 4}) {
    make(mol, kind, N, 1.0, 1.2);
    float hi_value = 0.0f;
    int bin = 0;
    double level = 0.0;
    const size_t at = captured.find("Colour contouring on bin ");
    ASSERT_NE(at, std::string::npos) << captured;
    ASSERT_EQ(std::sscanf(captured.c_str() + at, "Colour contouring on bin %d = %lf", &bin, &level), 2);
    const size_t r = captured.find("Grid data range: [");
    float lo_value = 0.0f;
    ASSERT_EQ(std::sscanf(captured.c_str() + r, "Grid data range: [%f,%f]", &lo_value, &hi_value), 2);
    EXPECT_GE(bin, 1);
    EXPECT_LE(bin, 21);
    // The contour level may not exceed nine tenths of the top of the range. Both numbers are
    // parsed from printed text, the range with two decimals, so 0.01 covers the rounding.
    EXPECT_LE(level, 0.9 * hi_value + 0.01);
    EXPECT_EQ(mol->models[1].sigma, sigma);
    EXPECT_TRUE(finite_vertices(s));
  }
  // Unlike softness and kind, the spacing belongs to the coefficients' key, so going from 1.0 to
  // 0.8 must sample the skins again.
  make(mol, 2, N, 0.8, 1.2);
  EXPECT_NE(captured.find("Sampling surface skins"), std::string::npos) << "a grid change drops the coefficients";
}

TEST_F(FnSurface, GridSizeFollowsTheAtomsAndOppositeShiftsMoveTheSurfacesApart)
{
  // Atoms 15.1 A out: R = 15.1 + 1.4 + 3.5 = 20, so at g = 1 the grid has 41 points a side.
  open_text(0, "wide.pdb", pdb_atoms({{"C", "UNK", 1, 15.1, 0.0, 0.0}, {"C", "UNK", 2, -15.1, 0.0, 0.0}}, "HETATM"));
  molecule[0].mesh_docking_probe = 1.4;
  // The hand-made skin only spares the sampling, its value does not matter here. The message must
  // report 2 * 20 + 1 = 41 points a side, and 41 cubed is 68921.
  lone_gaussian(&molecule[0], 6, 1.0, 3.0);
  make(&molecule[0], 1, 6, 1.0);
  EXPECT_NE(captured.find("Calculating 68921 grid functions to N=6"), std::string::npos) << captured;

  // Receptor -s, ligand +s.
  open_atom(1);
  const double c = 0.25 * std::sqrt(4.0 * M_PI) / hnl(1, 0, 3.3);  // the level between grid points
  lone_gaussian(&molecule[0], 6, 1.0, c);
  lone_gaussian(&molecule[1], 6, 1.0, c);
  make(&molecule[0], 1, 6, 1.0, 1.0, -1.5);
  make(&molecule[1], 1, 6, 1.0, 1.0, 1.5);
  // Each sphere is symmetric about its shifted centre, so the mean z of its vertices gives the
  // shift itself, sign included.
  const double zr = centroid(molecule[0].display_surface).z, zl = centroid(molecule[1].display_surface).z;
  EXPECT_NEAR(zr, -1.5, 0.05);
  EXPECT_NEAR(zl, 1.5, 0.05) << captured;
}

TEST_F(FnSurface, UnknownKindsAndFlatGridsMakeNoNonsense)
{
  open_atom(0);
  qov_molecule *mol = &molecule[0];
  // Values below, above and at the lower edge of the valid kinds. No skin exists yet, so a null
  // sigma afterwards proves that the kind is refused before any sampling.
  for (int kind : {0, 6, -1}) {
    make(mol, kind, 6, 1.0);
    EXPECT_NE(captured.find("Unknown function surface kind " + std::to_string(kind) + ".\n"), std::string::npos);
    EXPECT_EQ(mol->display_surface.n_vertices, -1);
    EXPECT_EQ(mol->models[1].sigma, nullptr) << "nothing is computed";
  }
  lone_gaussian(mol, 6, 1.0, 0.0);  // every value 0: the Laplacian grid is flat
  // With all values equal there is no range to divide into bins, so no contour bin may be
  // reported; the surface still records its kind, and no vertex may be NaN or infinite.
  make(mol, 3, 6, 1.0);
  EXPECT_NE(captured.find("Grid data range: [0.00,0.00]"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("Colour contouring on bin"), std::string::npos);
  EXPECT_EQ(mol->display_surface.kind, 3);
  EXPECT_TRUE(finite_vertices(mol->display_surface));
}

TEST_F(FnSurface, SkinsMadeAtTheMeshGridAreRemadeForARunAtAnotherGrid)
{
  qov_dock_params p{};
  p.search_order = 8;
  p.envelope_order = 4;
  p.grid_size = 0.6;
  p.potential_grid = 0.8;
  p.max_radius = 35.0;
  auto open_pair = [&] {
    for (int k : {0, 1}) {
      open_atom(k, k ? 0.8 : 0.0);
      // The mesh spacing differs on purpose from the run's grid_size of 0.6, so skins made for
      // display cannot match the run's key.
      molecule[k].mesh_grid = 1.0;
    }
  };
  open_pair();
  qov_coeffs(&p, &molecule[0], &molecule[1]);  // the run's own skins, keyed with its settings
  std::vector<double> sigma[2], tau[2];
  // Copies, not pointers, because the display request and the second run replace the arrays.
  for (int k : {0, 1}) {
    sigma[k] = as_vector(8, molecule[k].models[1].sigma);
    tau[k] = as_vector(8, molecule[k].models[1].tau);
    // The docking surface carries the spacing and probe of the key. Deleting it leaves sigma and
    // tau in place but without a key to vouch for them.
    delete_msurf(&molecule[k].docking_surface);  // as a display rebuild leaves it
  }
  // The function surfaces find no docking surface of their key: their skins are made at the mesh grid.
  for (int k : {0, 1}) make(&molecule[k], 2, 8, 1.0);
  ASSERT_TRUE(molecule[0].models[1].tau && molecule[1].models[1].tau);
  // Shows that the coarser grid really changed the coefficients; without this, the equality at the
  // end would also hold if nothing had been remade.
  EXPECT_NE(as_vector(8, molecule[0].models[1].tau), tau[0]);
  captured.clear();
  // Same parameters as the first run. It must see that the skins now present belong to spacing
  // 1.0, sample them again at 0.6 and reproduce the first coefficients exactly, for both
  // molecules.
  qov_coeffs(&p, &molecule[0], &molecule[1]);
  EXPECT_NE(captured.find("Sampling surface skins"), std::string::npos) << "remade at the run's grid";
  for (int k : {0, 1}) {
    EXPECT_EQ(as_vector(8, molecule[k].models[1].sigma), sigma[k]) << k;
    EXPECT_EQ(as_vector(8, molecule[k].models[1].tau), tau[k]) << k;
  }
}
