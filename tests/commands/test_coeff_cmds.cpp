// HARMONIC_INTEGRAL through the dispatcher: the refusals without a receptor or a ligand, and the
// pairings of the receptor's atoms with the ligand's GRID probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "tests/commands/qov_core_test.h"
#include "tests/docking/coeffs_fixture.h"

namespace {

// Drives one command in two ways: inside the test process, where the fixture's helpers open
// molecules from text and captured collects the output, and in a separate program that runs a
// macro. Both send the command before anything is open and again once the PDB texts are loaded,
// whose added energy lines name the probes to pair with. The captured text is cleared before each
// later step, so that a message from the step before cannot satisfy a check.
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
  // The whole output is compared, so atoms without a partner must print nothing: N, CA, C, O, CB
  // and CE give no line here. CG and CD pair with the DRY probe, NZ with N3+.
  EXPECT_EQ(captured,
            "7 LYS CG DRY (energy probe = DRY)\n"
            "7 LYS CD DRY (energy probe = DRY)\n"
            "7 LYS NZ O:: (energy probe = N3+)\n");
}

TEST(CoeffCommandRun, HarmonicIntegralFromAMacroListsThePairings)
{
  std::string dir = make_temp_dir();
  ASSERT_FALSE(dir.empty());
  write_text(dir + "/r.pdb", pdb_atoms({{"N", "ASP", 4, 0.0, 0.0, 0.0},
                                        {"CA", "ASP", 4, 1.4, 0.0, 0.0},
                                        {"C", "ASP", 4, 2.0, 1.4, 0.0},
                                        {"O", "ASP", 4, 1.4, 2.4, 0.0},
                                        {"CB", "ASP", 4, 2.0, -1.0, 1.0},
                                        {"CG", "ASP", 4, 3.4, -1.0, 1.2},
                                        {"OD1", "ASP", 4, 4.0, -2.0, 1.5},
                                        {"OD2", "ASP", 4, 4.0, 0.0, 1.2}}));
  write_text(dir + "/l.pdb", pdb_atoms({{"C", "UNK", 1, 0.0, 0.0, 0.0}}, "HETATM") +
                                 energy_line("O::", 996, 1.0, 2.0, 3.0, -1.0));
  // The command stands first with nothing open and last with both molecules open, so one run
  // covers the refusal and the listing.
  write_text(dir + "/job.mac", "harmonic_integral\nopen_receptor r.pdb\nopen_ligand l.pdb\nharmonic_integral\n");
  run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "job.mac"},
                             {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir,
                              "QOV_LOG=qov.log"},
                             dir, "");
  EXPECT_EQ(r.status, 0) << r.out;
  // Exactly one refusal: the second harmonic_integral must not print it again.
  EXPECT_EQ(count_of(r.out, "A receptor must be open for this test.\n"), 1) << r.out;
  EXPECT_NE(r.out.find("4 ASP OD1 N3+ (energy probe = O::)\n4 ASP OD2 N3+ (energy probe = O::)\n"),
            std::string::npos)
      << r.out;
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
