// GRID probe coefficients: an analytic energy field against its quadrature and its g^3 scaling,
// the sample counts, the probe-specific densities against their closed form for partners with
// one or three probes, and the pairing report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "tests/common/harmonics.h"
#include "tests/common/quadrature.h"
#include "tests/common/radial_basis.h"
#include "tests/docking/coeffs_fixture.h"

namespace {

class GeCoeffs : public CoeffsTest {};

const double kKj = 4.184;                 // kcal to kJ, as ENERGY records are read
const qov_point kCentre = {0.0, 0.0, 5.0};  // centre of the test field
// Standard deviation in angstroms and peak energy in kcal of a Gaussian well. At 6 widths from the
// centre the factor exp(-18) is about 1.5e-8, so cutting the field off there costs next to
// nothing.
const double kWidth = 0.5, kDepth = -5.0;

double field(double x, double y, double z)
{
  double dx = x - kCentre.x, dy = y - kCentre.y, dz = z - kCentre.z;
  return kDepth * std::exp(-(dx * dx + dy * dy + dz * dz) / (2.0 * kWidth * kWidth));
}

// The field on a grid of spacing g through its centre, out to 6 widths, as DRY energies; plus
// one point too close to the origin and one beyond twice rmax = 35.
std::string field_records(double g)
{
  std::string text = pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM");
  // Steps on each side of the centre, rounded up so that the grid reaches at least 3 A. Spacing
  // 0.8 gives M = 4 and 9 points per axis, 729 in all; spacing 0.4 gives M = 8 and 17 per axis,
  // 4913 in all. Both reach exactly 3.2 A, so the two grids differ only in fineness, and their
  // point nearest the origin is still 1.8 A away.
  int M = (int)std::ceil(6.0 * kWidth / g);
  for (int k = -M; k <= M; k++)
    for (int j = -M; j <= M; j++)
      for (int i = -M; i <= M; i++) {
        double x = kCentre.x + g * i, y = kCentre.y + g * j, z = kCentre.z + g * k;
        // Energies are written in kcal; the factor kKj is applied on the quadrature side, to match
        // the conversion made on reading.
        text += energy_line("DRY", 990, x, y, z, field(x, y, z));
      }
  text += energy_line("DRY", 990, 0.0, 0.9, 0.0, -1.0);
  text += energy_line("DRY", 990, 0.0, 0.0, 70.5, -1.0);
  return text;
}

// Gauss-Legendre quadrature over the box of the field of the integral of E R_nl Y_lm.
std::vector<double> field_integral(int N)
{
  std::vector<double> x, w, a(anlm_dim(N), 0.0);
  // Forty nodes per axis on [-1, 1], or 64000 points, make this integral the reference for both
  // grids.
  gauss_legendre(40, x, w);
  double half = 6.0 * kWidth, q = hnl_scale();
  for (size_t i = 0; i < x.size(); i++)
    for (size_t j = 0; j < x.size(); j++)
      for (size_t k = 0; k < x.size(); k++) {
        qov_point p = pt_make(kCentre.x + half * x[i], kCentre.y + half * x[j], kCentre.z + half * x[k]);
        // The three weights belong to the interval [-1, 1], so each axis brings a factor half = 3,
        // together 27, for the real box. The volume element is Cartesian, hence no extra r
        // squared.
        double e = kKj * field(p.x, p.y, p.z) * w[i] * w[j] * w[k] * half * half * half;
        qov_polar_point pp = pp_pt(p);
        std::vector<double> y = all_y(N - 1, pp.theta, pp.phi);
        for (int n = 1; n <= N; n++)
          for (int l = 0; l < n; l++) {
            // The radial factor is the same for every m, so it is evaluated once per n and l.
            double r = e * test_gto(n, l, pp.r, q);
            for (int m = -l; m <= l; m++) a[anlm_index(n, l, m)] += r * y[l * (l + 1) + m];
          }
      }
  return a;
}

// Sums the same field on two grids and compares each with the quadrature. The error must fall as
// the spacing halves and end below 1e-3, which a wrong unit, weight or normalisation would
// prevent.
TEST_F(GeCoeffs, EnergyFieldApproachesItsQuadratureAsTheGridHalvesAndScalesWithGCubed)
{
  const int N = 8;
  std::vector<double> exact = field_integral(N);
  double error[2];
  const double spacing[2] = {0.8, 0.4};
  std::vector<double> fine;
  for (int s = 0; s < 2; s++) {
    open_text(0, "field.pdb", field_records(spacing[s]));
    make_ge(&molecule[0], 1, N);
    captured.clear();
    qov_ge_calc(&molecule[0], 1, N, spacing[s], 35.0);
    int total = molecule[0].n_energies;
    char counts[64];
    // The two added points, at 0.9 A and 70.5 A, are read as energies but must not be used, so the
    // report shows two fewer samples than the total.
    std::snprintf(counts, sizeof counts, "(%d/%d samples)", total - 2, total);
    EXPECT_NE(captured.find("Calculating grid energies for molecule "), std::string::npos) << captured;
    EXPECT_NE(captured.find(std::string("Grid energies to N = 8 ") + counts), std::string::npos) << captured;
    const qov_model &e = molecule[0].models[1];
    error[s] = rel_diff(as_vector(N, e.probe_energy[0]), exact);
    // The file holds DRY energies only, and these go to slot 0; the other two slots must stay
    // exactly zero.
    EXPECT_EQ(anlm_mag(N, e.probe_energy[1]), 0.0);
    EXPECT_EQ(anlm_mag(N, e.probe_energy[2]), 0.0);
    fine = as_vector(N, e.probe_energy[0]);
    // Slot 0 is freed for the finer file. The second molecule stays open because the scaling check
    // below uses its points again, and fine then holds the result for spacing 0.4.
    if (s == 0) close_molecule(&molecule[0]);
  }
  EXPECT_LT(error[1], error[0]);
  EXPECT_LT(error[1], 1e-3) << error[0];
  // The same points taken as cubes twice as wide weigh 8 times as much.
  make_ge(&molecule[0], 1, N);
  // The points are still 0.4 A apart, but the call is told 0.8, so the ratio (0.8 / 0.4) cubed = 8
  // tests the cell volume factor by itself.
  qov_ge_calc(&molecule[0], 1, N, 0.8, 35.0);
  std::vector<double> doubled = as_vector(N, molecule[0].models[1].probe_energy[0]);
  for (size_t i = 0; i < fine.size(); i++) EXPECT_NEAR(doubled[i], 8.0 * fine[i], 1e-12 * (1.0 + std::fabs(doubled[i])));
}

// A structure with atoms but no energy records is a valid input: the calculation reports it and
// the first probe's vector reads as zero.
TEST_F(GeCoeffs, NoEnergiesLeaveZeroArraysWithAMessage)
{
  open_text(0, "plain.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM"));
  make_ge(&molecule[0], 1, 4);
  qov_ge_calc(&molecule[0], 1, 4, 1.0, 35.0);
  EXPECT_NE(captured.find("No grid energies found for molecule "), std::string::npos) << captured;
  EXPECT_EQ(anlm_mag(4, molecule[0].models[1].probe_energy[0]), 0.0);
}

// Residues whose atoms the probe table pairs: ALA CB and LYS CG, CD with DRY; LYS NZ with O::;
// ASP OD1, OD2 with N3+.
std::vector<TestAtom> residues()
{
  // Backbone atoms, ASP CB and CG, and LYS CE are there to be passed over: no expected result
  // below includes them.
  return {{"N", "ALA", 1, -4.0, 0.0, 0.0},  {"CA", "ALA", 1, -3.0, 1.0, 0.0}, {"C", "ALA", 1, -2.0, 0.0, 0.5},
          {"O", "ALA", 1, -2.0, -1.0, 1.0}, {"CB", "ALA", 1, -3.0, 2.0, 1.0}, {"N", "ASP", 2, -1.0, 0.5, 0.0},
          {"CA", "ASP", 2, 0.0, 0.0, 0.0},  {"C", "ASP", 2, 1.0, 0.0, 1.0},  {"O", "ASP", 2, 1.0, -1.0, 2.0},
          {"CB", "ASP", 2, 0.0, 1.5, -1.0}, {"CG", "ASP", 2, 0.5, 2.5, -2.0}, {"OD1", "ASP", 2, 1.5, 2.5, -2.5},
          {"OD2", "ASP", 2, -0.5, 3.0, -2.5}, {"N", "LYS", 3, 2.0, 0.5, 1.0}, {"CA", "LYS", 3, 3.0, 0.0, 2.0},
          {"C", "LYS", 3, 4.0, 1.0, 2.0},   {"O", "LYS", 3, 4.5, 1.0, 3.0},  {"CB", "LYS", 3, 3.0, -1.5, 2.0},
          {"CG", "LYS", 3, 3.5, -2.5, 1.0}, {"CD", "LYS", 3, 3.0, -4.0, 1.0}, {"CE", "LYS", 3, 3.5, -5.0, 0.0},
          {"NZ", "LYS", 3, 3.0, -6.5, 0.0}};
}

// The structure index of an atom of the receptor slot by residue id and name.
int atom_index(const char *residue_id, const char *name)
{
  // The queries below work on the selected structure, and a test may have opened another one
  // since.
  pdb_select(molecule[0].pdb_slot);
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  for (int i = 0; i < atoms; i++) {
    char chain[8], id[8], atom[8];
    pdb_atom_id(i, chain, id, atom);
    if (!std::strcmp(id, residue_id) && !std::strcmp(pdb_atom_name(i), name)) return i;
  }
  // A fatal assertion cannot be used in a function that returns a value, so this records the
  // failure and returns a usable index; the test goes on but is already marked as failed.
  ADD_FAILURE() << "no atom " << residue_id << " " << name;
  return 0;
}

// Each listed atom counts with weight one at its own position, whatever its element or charge, and
// an empty list gives zeros.
std::vector<double> unit_densities(int N, const std::vector<qov_point> &pts, const std::vector<int> &atoms)
{
  std::vector<double> d(anlm_dim(N), 0.0);
  for (int i : atoms) {
    qov_polar_point p = pp_pt(pts[i]);
    std::vector<double> y = all_y(N - 1, p.theta, p.phi);
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++)
        for (int m = -l; m <= l; m++) d[anlm_index(n, l, m)] += test_gto(n, l, p.r, hnl_scale()) * y[l * (l + 1) + m];
  }
  return d;
}

TEST_F(GeCoeffs, DensitiesTakeTheAtomsPairedWithTheComplementOfEachPartnerProbe)
{
  const int N = 10;
  open_text(0, "residues.pdb", pdb_atoms(residues()));
  std::vector<qov_point> pts = frame_points(&molecule[0], 1);
  int cb = atom_index("1", "CB"), cg = atom_index("3", "CG"), cd = atom_index("3", "CD"), nz = atom_index("3", "NZ"),
      od1 = atom_index("2", "OD1"), od2 = atom_index("2", "OD2");
  // A slot follows the partner's probe but holds the receptor atoms of the complementary one: the
  // partner's N3+ in slot 1 takes NZ, which the table pairs with O::, and its O:: in slot 2 takes
  // OD1 and OD2. With all three probes the samples are 3 + 1 + 2 = 6.
  struct Case {
    const char *probes[3];
    int numbers[3];
    int samples;
    std::vector<int> slot[3];
  } cases[] = {
      {{"DRY", nullptr, nullptr}, {990, 0, 0}, 3, {{cb, cg, cd}, {}, {}}},
      {{"DRY", "N3+", "O::"}, {990, 993, 996}, 6, {{cb, cg, cd}, {nz}, {od1, od2}}},
      {{nullptr, nullptr, nullptr}, {0, 0, 0}, 0, {{}, {}, {}}},
  };
  for (const Case &c : cases) {
    std::string partner = pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM");
    // The loop stops at the first null name, so the last case writes no energy records at all.
    // Every record has the same place and value, since only the kind of probe should matter.
    for (int p = 0; p < 3 && c.probes[p]; p++) partner += energy_line(c.probes[p], c.numbers[p], 1.0, 2.0, 3.0, -1.0);
    // The partner of the previous case is closed before its slot is opened again.
    close_molecule(&molecule[1]);
    open_text(1, "partner.pdb", partner);
    make_ge(&molecule[0], 1, N);
    captured.clear();
    qov_gtau_calc(&molecule[0], 1, &molecule[1], N);
    char report[80];
    std::snprintf(report, sizeof report, "Grid-specific densities to N = %d (%d samples) done in ", N, c.samples);
    EXPECT_NE(captured.find("Calculating probe-specific densities for molecule "), std::string::npos) << captured;
    EXPECT_NE(captured.find(report), std::string::npos) << captured;
    for (int p = 0; p < 3; p++) {
      std::vector<double> got = as_vector(N, molecule[0].models[1].probe_density[p]);
      if (c.slot[p].empty())
        EXPECT_EQ(anlm_mag(N, got.data()), 0.0) << "slot " << p;
      else
        EXPECT_LT(rel_diff(got, unit_densities(N, pts, c.slot[p])), 1e-10) << "slot " << p;
    }
  }
}

// The whole output is compared, so order and absences count too. Lines follow the atoms, each
// giving the atom's own probe and then the partner's. LYS NZ has no line because this partner
// carries no N3+ energies.
TEST_F(GeCoeffs, PairingReportListsEachAtomAndPartnerProbe)
{
  open_text(0, "residues.pdb", pdb_atoms(residues()));
  std::string partner = pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM") +
                        energy_line("DRY", 990, 1.0, 2.0, 3.0, -1.0) + energy_line("O::", 996, 1.0, 2.0, 3.0, -1.0);
  open_text(1, "partner.pdb", partner);
  captured.clear();
  qov_test_grid_data(&molecule[0], &molecule[1]);
  EXPECT_EQ(captured,
            "1 ALA CB DRY (energy probe = DRY)\n"
            "2 ASP OD1 N3+ (energy probe = O::)\n"
            "2 ASP OD2 N3+ (energy probe = O::)\n"
            "3 LYS CG DRY (energy probe = DRY)\n"
            "3 LYS CD DRY (energy probe = DRY)\n");
}

}  // namespace
