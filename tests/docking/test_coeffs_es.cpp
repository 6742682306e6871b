// Electrostatic coefficients: the charge density against the closed-form projection of the point
// charges, the symmetry and linearity of both vectors, the potential against Coulomb's law, the
// radius limits and the direct sums.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "tests/common/harmonics.h"
#include "tests/common/radial_basis.h"
#include "tests/docking/coeffs_fixture.h"

namespace {

// Potential in volts one angstrom from a unit charge, at relative permittivity 1. The exact sums
// below are this constant times q over the distance in angstroms.
const double kVolts = 14.399765301595345;

class EsCoeffs : public CoeffsTest {};

// The projection sum over q_i t_nl(r_i) Y_lm(theta_i, phi_i) of the given charges and points.
std::vector<double> projected(int N, const std::vector<qov_point> &pts, const std::vector<double> &q)
{
  std::vector<double> c(anlm_dim(N), 0.0);
  // The radial functions take twice the scale that tnl_scale() returns; the expected vector agrees
  // with rho only with this factor in place.
  double t = 2.0 * tnl_scale();
  for (size_t i = 0; i < pts.size(); i++) {
    qov_polar_point p = pp_pt(pts[i]);
    // The harmonics depend on the direction alone, so one table per charge serves every n. It is
    // flat, with degree l and order m at l * (l + 1) + m; for example l = 2, m = -1 is entry 5.
    std::vector<double> y = all_y(N - 1, p.theta, p.phi);
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++)
        for (int m = -l; m <= l; m++)
          c[anlm_index(n, l, m)] += q[i] * test_eto(n, l, p.r, t) * y[l * (l + 1) + m];
  }
  return c;
}

// Compares rho with the independent sum from projected() for four atoms in general positions, so
// that no order m drops out by symmetry. The relative bound of 1e-10 leaves room for rounding
// only.
TEST_F(EsCoeffs, ChargeDensityIsTheProjectionOfThePointCharges)
{
  open_text(0, "ions.pdb",
            pdb_atoms({{"NA", "NA", 1, 2.0, 1.0, 3.0}, {"CL", "CL", 2, -3.0, 2.0, -1.0},
                       {"NA", "NA", 3, 0.5, -4.0, 2.0}, {"C", "UNK", 4, 1.0, 1.0, 1.0}},
                      "HETATM"));
  // The charge queries take an atom index but no structure, so the molecule's slot has to be
  // selected before they are called.
  pdb_select(molecule[0].pdb_slot);
  std::vector<double> q = {pdb_atom_charge(0), pdb_atom_charge(1), pdb_atom_charge(2), pdb_atom_charge(3)};
  // The charges are checked first, because projected() uses the same values: wrong ones could
  // enter both sides of the comparison unnoticed.
  ASSERT_EQ(q[0], 1.0);
  ASSERT_EQ(q[1], -1.0);
  ASSERT_EQ(q[3], 0.0);
  const int N = 12;
  make_es(&molecule[0], 1, N);
  qov_es_calc(&molecule[0], 1, N, 35.0);
  std::vector<double> expect = projected(N, frame_points(&molecule[0], 1), q);
  EXPECT_LT(rel_diff(as_vector(N, molecule[0].models[1].rho), expect), 1e-10);
  EXPECT_NE(captured.find("Calculating electrostatics for molecule "), std::string::npos) << captured;
  // Four atoms are opened but three are counted, since the carbon of unknown residue has zero
  // charge.
  EXPECT_NE(captured.find("to N = 12:  3 atoms done in "), std::string::npos) << captured;
  EXPECT_NE(captured.find("Potential for molecule "), std::string::npos) << captured;
}

// On the z axis the harmonics with m other than 0 vanish, so rounding is all that may remain in
// those coefficients. Doubling the charge at an unchanged place must double rho and phi term by
// term, which shows that both are linear in the charge.
TEST_F(EsCoeffs, OnAxisChargeGivesOnlyMZeroAndDoubledChargesDoubleBothVectors)
{
  // Sodium (+1) and zinc (+2) at the same places: one charge on the z axis, one neutral atom.
  open_text(0, "na.pdb", pdb_atoms({{"NA", "NA", 1, 0.0, 0.0, 3.0}, {"C", "UNK", 2, 0.0, 0.0, -3.0}}, "HETATM"));
  open_text(1, "zn.pdb", pdb_atoms({{"ZN", "ZN", 1, 0.0, 0.0, 3.0}, {"C", "UNK", 2, 0.0, 0.0, -3.0}}, "HETATM"));
  const int N = 16;
  for (int k = 0; k < 2; k++) {
    make_es(&molecule[k], 1, N);
    qov_es_calc(&molecule[k], 1, N, 35.0);
  }
  const qov_model &one = molecule[0].models[1], &two = molecule[1].models[1];
  double largest = 0.0, off_axis = 0.0;
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int m = -l; m <= l; m++) {
        int i = anlm_index(n, l, m);
        // The conditional expression picks the variable to update: m = 0 terms raise largest, the
        // others raise off_axis. Both vectors feed the same two maxima.
        for (double v : {one.rho[i], one.phi[i]}) (m == 0 ? largest : off_axis) = std::max(m == 0 ? largest : off_axis, std::fabs(v));
        EXPECT_NEAR(two.rho[i], 2.0 * one.rho[i], 1e-12 * (1.0 + std::fabs(one.rho[i])));
        EXPECT_NEAR(two.phi[i], 2.0 * one.phi[i], 1e-12 * (1.0 + std::fabs(one.phi[i])));
      }
  // Vectors of zeros would pass the doubling checks above, so a sizeable coefficient is required
  // before the others are measured against it.
  EXPECT_GT(largest, 1e-3);
  EXPECT_LT(off_axis, 1e-12 * largest);
}

// The potential synthesised from phi against 14.4 sum q/|x - x_i| at points on a shell of radius r
// outside the charges: the root-mean-square relative error over the points.
double coulomb_error(int N, double r, const std::vector<qov_point> &pts, const std::vector<double> &q, const double *phi)
{
  // Sums of squares of the deviation and of the exact potential over 5 polar by 6 azimuthal
  // angles, 30 points in all.
  double d2 = 0.0, e2 = 0.0;
  for (double theta : {0.3, 0.8, 1.2, 1.9, 2.5})
    for (double phi_angle : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
      qov_point x = pt_make(r * std::sin(theta) * std::cos(phi_angle), r * std::sin(theta) * std::sin(phi_angle),
                            r * std::cos(theta));
      double exact = 0.0;
      for (size_t i = 0; i < pts.size(); i++) {
        double dx = x.x - pts[i].x, dy = x.y - pts[i].y, dz = x.z - pts[i].z;
        exact += kVolts * q[i] / std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      double value = anlm_value_t(N, phi, r, theta, phi_angle);
      d2 += (value - exact) * (value - exact);
      e2 += exact * exact;
    }
  // Dividing by the exact sum makes the error relative, so shells at different radii can share one
  // bound. The charges must give a nonzero potential somewhere on the shell, or this divides by
  // zero.
  return std::sqrt(d2 / e2);
}

TEST_F(EsCoeffs, PotentialFollowsCoulombOutsideTheChargesAndImprovesWithOrder)
{
  open_text(0, "pair.pdb", pdb_atoms({{"NA", "NA", 1, 0.0, 0.0, 1.5}, {"NA", "NA", 2, 1.5, 0.0, 0.0}}, "HETATM"));
  std::vector<qov_point> pts = frame_points(&molecule[0], 1);
  std::vector<double> q = {1.0, 1.0};
  const int orders[3] = {12, 16, 25};
  double error[3][3];
  for (int o = 0; o < 3; o++) {
    // The arrays are set up again for each order before the calculation, and both calls must be
    // given the same N.
    make_es(&molecule[0], 1, orders[o]);
    qov_es_calc(&molecule[0], 1, orders[o], 35.0);
    int s = 0;
    // Rows are orders and columns are shells. Both charges lie 1.5 A from the origin, so every
    // shell is outside them. The error is taken here because the next order puts its phi in the
    // same model.
    for (double r : {4.0, 6.0, 8.0}) error[o][s++] = coulomb_error(orders[o], r, pts, q, molecule[0].models[1].phi);
  }
  for (int s = 0; s < 3; s++) {
    EXPECT_LT(error[2][s], 0.10) << "shell " << s;
    EXPECT_LT(error[2][s], error[0][s]) << "shell " << s;
  }
}

TEST_F(EsCoeffs, ChargesInsideOneAngstromAreReportedAndThoseBeyondTwiceRmaxIgnored)
{
  // rmax 5: 0.99 A is too close, exactly 10 A is kept, 10.01 A is left out silently.
  open_text(0, "limits.pdb",
            pdb_atoms({{"NA", "NA", 1, 0.0, 0.0, 0.99}, {"NA", "NA", 2, 0.0, 0.0, 10.0}, {"NA", "NA", 3, 0.0, 10.01, 0.0}},
                      "HETATM"));
  const int N = 8;
  make_es(&molecule[0], 1, N);
  qov_es_calc(&molecule[0], 1, N, 5.0);
  // The message carries the atom's index from zero, its name and its distance, so 0.99 appears as
  // 9.900e-01.
  EXPECT_NE(captured.find("Small R= 9.900e-01 for atom 0 NA\n"), std::string::npos) << captured;
  EXPECT_NE(captured.find("to N = 8:  1 atoms done in "), std::string::npos) << captured;
  // Only the middle ion is expected: its distance of 10 A equals twice rmax, so the upper limit is
  // inclusive. A contribution from either of the other two would break the match.
  std::vector<double> expect = projected(N, {pt_make(0.0, 0.0, 10.0)}, {1.0});
  EXPECT_LT(rel_diff(as_vector(N, molecule[0].models[1].rho), expect), 1e-10);
}

TEST_F(EsCoeffs, DisabledAndZeroChargeAtomsAddNothingAndEmptySlotsAreLeftAlone)
{
  open_text(0, "two.pdb", pdb_atoms({{"NA", "NA", 1, 0.0, 0.0, 3.0}, {"CL", "CL", 2, 0.0, 3.0, 0.0}}, "HETATM"));
  // Setting the access flag also works on the selected structure. Atom 1 is the chloride, so the
  // sodium alone should remain in rho.
  pdb_select(molecule[0].pdb_slot);
  pdb_atom_set_access(1, 0);
  const int N = 6;
  make_es(&molecule[0], 1, N);
  qov_es_calc(&molecule[0], 1, N, 35.0);
  std::vector<double> expect = projected(N, {pt_make(0.0, 0.0, 3.0)}, {1.0});
  EXPECT_LT(rel_diff(as_vector(N, molecule[0].models[1].rho), expect), 1e-10);
  // The text of the first calculation is dropped so that the comparison with an empty string
  // covers the call on the empty slot alone.
  captured.clear();
  qov_es_calc(&molecule[2], 1, N, 35.0);  // empty slot: nothing happens
  EXPECT_EQ(captured, "");
}

TEST_F(EsCoeffs, ExactPotentialAndEnergyAreDirectCoulombSums)
{
  open_text(0, "na.pdb", pdb_atoms({{"NA", "NA", 1, 0.0, 0.0, 2.0}}, "HETATM"));
  open_text(1, "cl.pdb", pdb_atoms({{"CL", "CL", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  qov_es_exact_potential(&molecule[0]);
  EXPECT_NE(captured.find("Exact potentials along +z axis (Volts, Kr=1)...\n\n"), std::string::npos);
  char line[64];
  // The ion sits at z = 2, so the point z = 10 is 8 A away: 14.3998 / 8 prints as 1.8000 V.
  std::snprintf(line, sizeof line, "%6.2lf, %.4lf.\n", 10.0, kVolts / 8.0);
  EXPECT_NE(captured.find(line), std::string::npos) << captured;
  EXPECT_NE(captured.find("Calculated exact potentials over 1 atoms in "), std::string::npos);
  // Na+ 2 A above its origin, moved up by d = 5 over Cl- at its origin: every angle gives -173.67/7.
  captured.clear();
  qov_es_exact_energy(&molecule[0], &molecule[1], 5.0);
  // The separation is 5 + 2 = 7 A, so the line for 90 degrees ends in -24.81, negative because the
  // charges are opposite.
  std::snprintf(line, sizeof line, "%d  %.2lf\n", 90, -173.66959861085633 / 7.0);
  EXPECT_NE(captured.find(line), std::string::npos) << captured;
  EXPECT_NE(captured.find("-180  "), std::string::npos);
  EXPECT_EQ(captured.find("180  -"), captured.find("-180  -") + 1);  // the last angle is 179
}

}  // namespace
