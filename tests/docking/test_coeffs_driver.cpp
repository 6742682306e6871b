// The coefficient driver of a run: what a second run keeps or remakes (order, grid spacing and
// probe), the probe range warnings, the copies for spawned orientations, the shared cube of a
// single-model pair, the electrostatic and GRID routes, and models with nothing to dock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_coeffs.h"
#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_solvent.h"
#include "tests/docking/skin_fixture.h"

namespace {

std::vector<TestAtom> peptide()
{
  return {{"N", "ALA", 1, -4.0, 0.0, 0.0},  {"CA", "ALA", 1, -3.0, 1.0, 0.0}, {"C", "ALA", 1, -2.0, 0.0, 0.5},
          {"O", "ALA", 1, -2.0, -1.0, 1.0}, {"CB", "ALA", 1, -3.0, 2.0, 1.0}, {"N", "LYS", 2, -1.0, 0.5, 0.0},
          {"CA", "LYS", 2, 0.0, 0.0, 0.0},  {"C", "LYS", 2, 1.0, 0.0, 1.0},  {"O", "LYS", 2, 1.0, -1.0, 2.0},
          {"CB", "LYS", 2, 0.0, 1.5, -1.0}, {"CG", "LYS", 2, 0.5, 2.5, -2.0}, {"CD", "LYS", 2, 1.5, 2.5, -2.5},
          {"CE", "LYS", 2, 1.0, 3.5, -3.5}, {"NZ", "LYS", 2, 2.0, 4.0, -4.0}};
}

class Driver : public CoeffsTest {
protected:
  void SetUp() override
  {
    CoeffsTest::SetUp();
    qov_open_mesh(2, 0.0, 1.0);
    params = shape_params(8, 6, 0.8, 35.0);
  }
  void TearDown() override
  {
    qov_close_mesh();
    CoeffsTest::TearDown();
  }
  void open_pair(const std::string &ligand_energies = "")
  {
    open_text(0, "receptor.pdb", pdb_atoms(peptide()));
    open_text(1, "ligand.pdb",
              pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 1.2}, {"O", "UNK", 2, 0.5, 1.1, -0.3}, {"N", "UNK", 3, -1.0, -0.5, 0.0}},
                        "HETATM") +
                  ligand_energies);
    for (int k = 0; k < 2; k++) molecule[k].mesh_docking_probe = 1.4;
  }
  int run()
  {
    captured.clear();
    return qov_coeffs(&params, &molecule[0], &molecule[1]);
  }
  qov_dock_params params;
};

const char *kSkinLine = "Calculating surface skins: Grid = 0.80A\n";

TEST_F(Driver, ArraysAreKeptForTheSameOrLowerOrderAndRemadeForAHigherOrderOrOtherSettings)
{
  open_pair();
  EXPECT_EQ(run(), 0);
  EXPECT_NE(captured.find("Sampling surface skins for molecule "), std::string::npos) << captured;
  for (int k = 0; k < 2; k++) {
    const qov_model &m = molecule[k].models[1];
    EXPECT_TRUE(m.sigma && m.tau && m.envelope) << k;
    EXPECT_GT(anlm_mag(8, m.tau), 0.0);
    EXPECT_EQ(molecule[k].skin_order, 8);
  }
  std::vector<double> tau = as_vector(8, molecule[0].models[1].tau);
  run();
  EXPECT_EQ(captured, kSkinLine);
  params.search_order = 6;
  run();
  EXPECT_EQ(captured, kSkinLine);
  EXPECT_EQ(molecule[0].skin_order, 8);
  EXPECT_TRUE(as_vector(8, molecule[0].models[1].tau) == tau);

  params.search_order = 10;
  run();
  EXPECT_NE(captured.find("Skin integration to N = 10 done in "), std::string::npos) << captured;
  EXPECT_EQ(molecule[0].skin_order, 10);
  // Arrays made with another cell size or probe are not reused.
  params.grid_size = 0.7;
  run();
  EXPECT_NE(captured.find("Skin integration to N = 10 done in "), std::string::npos) << captured;
  molecule[1].mesh_docking_probe = 1.2;
  run();
  EXPECT_NE(captured.find("Sampling surface skins for molecule "), std::string::npos) << captured;
  run();
  EXPECT_EQ(captured, "Calculating surface skins: Grid = 0.70A\n");
}

TEST_F(Driver, ProbeRadiiOutsideOneToOneAndAHalfAreWarnedAbout)
{
  open_pair();
  run();
  struct Case {
    double probe;
    bool warned;
  } cases[] = {{0.99, true}, {1.0, false}, {1.5, false}, {1.51, true}};
  for (const Case &c : cases) {
    for (int k = 0; k < 2; k++) molecule[k].mesh_docking_probe = c.probe;
    run();
    char text[128];
    std::snprintf(text, sizeof text, "The receptor probe radius (%.2lf) is outside the recommended range for docking.\n",
                  c.probe);
    EXPECT_EQ(captured.find(text) != std::string::npos, c.warned) << c.probe << captured;
    std::snprintf(text, sizeof text, "The ligand probe radius (%.2lf) is outside the recommended range for docking.\n",
                  c.probe);
    EXPECT_EQ(captured.find(text) != std::string::npos, c.warned) << c.probe;
    EXPECT_NE(captured.find("Skin integration to N = 8"), std::string::npos) << c.probe;  // the run goes on
  }
}

TEST_F(Driver, OneModelPerSideSharesACubeSizedByTheLargerSurface)
{
  open_pair();
  run();
  EXPECT_NE(captured.find("\nCalculating surface envelopes to L = 6...\n"), std::string::npos) << captured;
  std::vector<double> sigma = as_vector(8, molecule[1].models[1].sigma), tau = as_vector(8, molecule[1].models[1].tau);
  double larger = std::max(molecule[0].docking_surface.radius, molecule[1].docking_surface.radius);
  ASSERT_GT(molecule[0].docking_surface.radius, molecule[1].docking_surface.radius);
  // The ligand alone on a cube of the receptor's size gives the same vectors.
  int n = qov_skin_cube_size(larger, params.grid_size);
  SkinRun alone = run_skin(&molecule[1], 8, n, params.grid_size, 1.4);
  EXPECT_LT(rel_diff(alone.sigma, sigma), 1e-12);
  EXPECT_LT(rel_diff(alone.tau, tau), 1e-12);
  // On a cube of its own size the ligand's cube is smaller: the vectors then differ only if cells are cut.
  EXPECT_LT(qov_skin_cube_size(molecule[1].docking_surface.radius, params.grid_size), n);
  // The docking surface keeps its mesh but not its neighbour table.
  EXPECT_EQ(molecule[0].docking_surface.neighbours, nullptr);
  EXPECT_GT(molecule[0].docking_surface.n_triangles, 0);
}

TEST_F(Driver, SpawnedLigandModelsCopyTheFirstWithOneMessageEach)
{
  open_pair();
  qov_model_spawn(&molecule[0], &molecule[1], pt_make(0, 0, 0), pt_make(0, 0, 20));
  qov_model_spawn(&molecule[0], &molecule[1], pt_make(0, 0, 0), pt_make(20, 0, 0));
  ASSERT_EQ(molecule[1].model_kind, MODEL_SPAWNED);
  int models = molecule[1].n_models;
  ASSERT_GE(models, 3);
  params.correlation = 1;
  EXPECT_EQ(run(), 0);
  for (int k = 2; k <= models; k++) {
    std::string to = qov_model_name(&molecule[1], k), from = qov_model_name(&molecule[1], 1);
    for (const char *what : {"skin density", "electrostatic"}) {
      std::string line = std::string("Copying ") + what + " coefficients from " + from + " to " + to + ".\n";
      size_t at = captured.find(line);
      EXPECT_NE(at, std::string::npos) << line << captured;
      EXPECT_EQ(captured.find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_TRUE(as_vector(8, molecule[1].models[k].tau) == as_vector(8, molecule[1].models[1].tau));
    EXPECT_TRUE(as_vector(8, molecule[1].models[k].phi) == as_vector(8, molecule[1].models[1].phi));
  }
  // Only ligand model 1 was computed.
  size_t first = captured.find("Calculating electrostatics for molecule " + std::string(qov_model_name(&molecule[1], 1)));
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(captured.find("Calculating electrostatics for molecule " + std::string(qov_model_name(&molecule[1], 2))),
            std::string::npos);
}

// A model first made in a run below the order its molecule keeps (one ligand model at order 8, then
// all of them at 6) is made to the kept order, which a later run at 8 reads whole: every array holds
// it, with the values a run at 8 makes.
TEST_F(Driver, ModelsMadeBelowTheOrderKeptAreMadeToIt)
{
  open_pair();
  qov_model_spawn(&molecule[0], &molecule[1], pt_make(0, 0, 0), pt_make(0, 0, 20));
  qov_model_spawn(&molecule[0], &molecule[1], pt_make(0, 0, 0), pt_make(20, 0, 0));
  const int models = molecule[1].n_models;
  ASSERT_GE(models, 3);
  params.correlation = 1;
  molecule[1].dock_model = 1;
  run();
  molecule[1].dock_model = 0;
  params.search_order = 6;
  run();
  EXPECT_EQ(molecule[1].skin_order, 8);
  EXPECT_EQ(molecule[1].electro_order, 8);
  std::vector<std::vector<double>> made;
  for (int k = 2; k <= models; k++) {
    SCOPED_TRACE(k);
    const qov_model &m = molecule[1].models[k];
    ASSERT_TRUE(m.sigma && m.tau && m.phi && m.rho);
    for (double *a : {m.sigma, m.tau, m.phi, m.rho}) EXPECT_GE(qov_vm_size(a), 8 * anlm_dim(8));
    made.push_back(as_vector(8, m.tau));
    made.push_back(as_vector(8, m.phi));
  }
  delete_molecule_gto(&molecule[1], -1);
  delete_molecule_eto(&molecule[1], -1);
  params.search_order = 8;
  run();
  for (int k = 2; k <= models; k++) {
    EXPECT_TRUE(as_vector(8, molecule[1].models[k].tau) == made[2 * (k - 2)]) << k;
    EXPECT_TRUE(as_vector(8, molecule[1].models[k].phi) == made[2 * (k - 2) + 1]) << k;
  }
}

TEST_F(Driver, ElectrostaticAndGridRunsMakeTheirArraysOnce)
{
  open_pair(energy_line("DRY", 990, 3.0, 0.0, 0.0, -1.0) + energy_line("N3+", 993, 0.0, 3.0, 0.0, -2.0));
  params.correlation = 1;
  run();
  EXPECT_NE(captured.find("Potential for molecule "), std::string::npos);
  for (int k = 0; k < 2; k++) EXPECT_TRUE(molecule[k].models[1].phi && molecule[k].models[1].rho);
  run();
  EXPECT_EQ(captured, kSkinLine);
  params.correlation = 2;
  run();
  EXPECT_NE(captured.find("Grid energies to N = 8 (2/2 samples)"), std::string::npos) << captured;
  EXPECT_NE(captured.find("No grid energies found for molecule "), std::string::npos);  // the receptor has none
  // The receptor's lysine pairs with the complement of the ligand's N3+ probe (slot 1).
  EXPECT_GT(anlm_mag(8, molecule[0].models[1].probe_density[1]), 0.0);
  EXPECT_GT(anlm_mag(8, molecule[0].models[1].probe_density[0]), 0.0);
  run();
  EXPECT_EQ(captured, kSkinLine);
  // Another potential grid size remakes the GRID arrays (and with them the skins).
  params.potential_grid = 1.0;
  run();
  EXPECT_NE(captured.find("Calculating grid energies for molecule "), std::string::npos) << captured;
  // So does a partner with other probes: the receptor's densities pair atoms with them.
  close_molecule(&molecule[1]);
  open_text(1, "other.pdb",
            pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 1.2}}, "HETATM") + energy_line("O::", 996, 3.0, 0.0, 0.0, -1.0));
  molecule[1].mesh_docking_probe = 1.4;
  run();
  std::string receptor = qov_model_name(&molecule[0], 1);
  EXPECT_NE(captured.find("Calculating probe-specific densities for molecule " + receptor + ".\n"), std::string::npos)
      << captured;
  // One probe only now, O::, whose complement N3+ no atom of the peptide pairs with.
  for (int slot = 0; slot < 3; slot++) EXPECT_EQ(anlm_mag(8, molecule[0].models[1].probe_density[slot]), 0.0);
}

TEST_F(Driver, ALigandOfCulledWatersHasNothingToDockAndGetsNoArrays)
{
  open_text(0, "receptor.pdb", pdb_atoms(peptide()));
  open_text(1, "waters.pdb",
            pdb_atoms({{"O", "HOH", 1, 0.0, 0.0, 0.0}, {"O", "HOH", 2, 3.0, 0.0, 0.0}, {"O", "HOH", 3, 0.0, 3.0, 0.0}},
                      "HETATM"));
  setup_platonic();
  qov_cull_solvent(&molecule[1]);
  ASSERT_NE(captured.find("Culled 3 water molecules (out of 3)"), std::string::npos) << captured;
  params.correlation = 1;
  EXPECT_EQ(run(), 1);
  std::string line = std::string("Model ") + qov_model_name(&molecule[1], 1) + " has no atoms to dock.\n";
  EXPECT_NE(captured.find(line), std::string::npos) << captured;
  const qov_model &m = molecule[1].models[1];
  EXPECT_TRUE(!m.sigma && !m.tau && !m.envelope && !m.phi && !m.rho);
  EXPECT_TRUE(molecule[0].models[1].sigma && molecule[0].models[1].phi);
  EXPECT_EQ(run(), 1);  // and again on the next run, without a crash
}

// Atoms that give no surface (a grid too fine to be made) are named as the cause, not as missing
// atoms; a matching run says "match" where a docking says "dock".
TEST_F(Driver, AModelWhoseSurfaceIsNotMadeIsToldApartFromOneWithoutAtoms)
{
  open_pair();
  molecule[1].mesh_grid = 0.0005;
  const std::string name = qov_model_name(&molecule[1], 1);
  struct Case {
    bool matching;
    const char *verb;
  } cases[] = {{false, "dock"}, {true, "match"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.verb);
    captured.clear();
    EXPECT_EQ(qov_coeffs(&params, &molecule[0], &molecule[1], c.matching), 1);
    const size_t grid = captured.find(" points is too large - surface not made.\n");
    const size_t model = captured.find("Model " + name + " has no surface to " + c.verb +
                                       ": none was made from its 3 atoms.\n");
    EXPECT_NE(grid, std::string::npos) << captured;
    EXPECT_NE(model, std::string::npos) << captured;
    EXPECT_LT(grid, model) << captured;
    EXPECT_EQ(captured.find("has no atoms"), std::string::npos) << captured;
    EXPECT_TRUE(molecule[0].models[1].sigma && !molecule[1].models[1].sigma);
  }
}

}  // namespace
