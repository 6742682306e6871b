// HARMONIC_INTEGRAL through the dispatcher: the refusals without a receptor or a ligand, and the
// pairings of the receptor's atoms with the ligand's GRID probes.
#include <gtest/gtest.h>

#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "tests/docking/coeffs_fixture.h"

namespace {

class CoeffCommands : public CoeffsTest {};

TEST_F(CoeffCommands, HarmonicIntegralNeedsBothMoleculesAndPrintsThePairings)
{
  qov_update_state(HARMONIC_INTEGRAL);
  EXPECT_NE(captured.find("A receptor must be open for this test.\n"), std::string::npos) << captured;
  open_text(0, "residues.pdb",
            pdb_atoms({{"N", "LYS", 7, 2.0, 0.5, 1.0}, {"CA", "LYS", 7, 3.0, 0.0, 2.0}, {"C", "LYS", 7, 4.0, 1.0, 2.0},
                       {"O", "LYS", 7, 4.5, 1.0, 3.0}, {"CB", "LYS", 7, 3.0, -1.5, 2.0}, {"CG", "LYS", 7, 3.5, -2.5, 1.0},
                       {"CD", "LYS", 7, 3.0, -4.0, 1.0}, {"CE", "LYS", 7, 3.5, -5.0, 0.0}, {"NZ", "LYS", 7, 3.0, -6.5, 0.0}}));
  captured.clear();
  qov_update_state(HARMONIC_INTEGRAL);
  EXPECT_NE(captured.find("A ligand must be open for this test.\n"), std::string::npos) << captured;
  open_text(1, "partner.pdb",
            pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM") + energy_line("N3+", 993, 1.0, 2.0, 3.0, -1.0) +
                energy_line("DRY", 990, 1.0, 2.0, 3.0, -1.0));
  captured.clear();
  qov_update_state(HARMONIC_INTEGRAL);
  EXPECT_EQ(captured,
            "7 LYS CG DRY (energy probe = DRY)\n"
            "7 LYS CD DRY (energy probe = DRY)\n"
            "7 LYS NZ O:: (energy probe = N3+)\n");
}

}  // namespace
