// Batch runs of the real program, one case a run: a keyword line that does nothing says why, once,
// in the message that names the keyword or what is missing (a value outside its range, an argument
// left out, a file that gave nothing, a setting that is not a number); the run goes on to its end
// and ends with status 2 exactly when an error was reported.  And the information report lists every
// QOV_ setting the program reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qov_core_test.h"

namespace {

const std::string kExamples = QOV_TEST_ROOT "/examples/";
const std::string kPair = "open_receptor " + kExamples + "1AY7_receptor_unbound.pdb\nopen_ligand " + kExamples +
                          "1AY7_ligand_unbound.pdb\n";

class KeywordMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/cache").c_str(), 0755);
    }
    run_result run(const std::string &macro, const std::vector<std::string> &env = {})
    {
        write_text(dir + "/job.mac", macro + "memory_status\n");
        std::vector<std::string> all = {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null",
                                        "QOV_CACHE=" + dir + "/cache", "QOV_LOG=qov.log"};
        all.insert(all.end(), env.begin(), env.end());
        return run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "job.mac"}, all, dir);
    }
    std::string dir;
};

TEST_F(KeywordMessages, ALineThatDoesNothingSaysWhyOnce)
{
    write_text(dir + "/empty.dat", "");
    write_text(dir + "/junk.dat", "# atom types\nnot an atom type\nALA CA radius charge b 5\n");
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
    const bool have_nmr = file_exists(nmr);
    struct Case {
        std::string title, lines;
        std::vector<std::string> env;
        std::string said;   // exactly once in the output
        int status;
        std::string absent;  // nowhere in the output
        const char *file_absent;
    } cases[] = {
        {"dump_template without a receptor", "dump_template\n", {},
         "*Error* There is no receptor to take hydrogen templates from - no file written.\n", 2, "Writing hydrogen",
         "template.dmp"},
        {"run_macro without a name", "run_macro\n", {}, "*Warning* RUN_MACRO: a text argument is missing - command ignored.\n",
         0, "*Error*", nullptr},
        {"open_data of an empty file", "open_data empty.dat\n", {},
         "*Error* No atom types found in atom data file: empty.dat - the table loaded before stays.\n", 2, "Read ",
         nullptr},
        {"open_data of a file of junk", "open_data junk.dat\n", {},
         "*Error* No atom types found in atom data file: junk.dat - the table loaded before stays.\n", 2, "Read ",
         nullptr},
        {"open_data of a missing file", "open_data missing.dat\n", {},
         "*Error* Failed to open atom data file: missing.dat\n** [No such file or directory]\n", 2, "QOV_ROOT is set",
         nullptr},
        {"open_data of the installed table", "open_data " QOV_TEST_ROOT "/data/atom_types.dat\n", {},
         "atom types from atom data file: " QOV_TEST_ROOT "/data/atom_types.dat\n", 0, "*Error*", nullptr},
        {"QOV_CPUS that is not a number", "", {"QOV_CPUS=abc"},
         "*Error* QOV_CPUS: abc is not a whole number - setting ignored.\n", 2, "*Warning*", nullptr},
        {"QOV_CPUS beyond int", "", {"QOV_CPUS=99999999999"},
         "*Error* QOV_CPUS: 99999999999 is outside the whole numbers -2147483648..2147483647 - setting ignored.\n", 2,
         "*Warning*", nullptr},
        {"macro_sphere_radius 0", "macro_sphere_radius 0\n", {},
         "*Warning* MACRO_SPHERE_RADIUS: 0 is outside 1..100 - command ignored.\n", 0, "*Error*", nullptr},
        {"macro_sphere_radius -5", "macro_sphere_radius -5\n", {},
         "*Warning* MACRO_SPHERE_RADIUS: -5 is outside 1..100 - command ignored.\n", 0, "*Error*", nullptr},
        {"macro_sphere_radius 20", "macro_sphere_radius 20\n", {}, "", 0, "*Warning*", nullptr},
        {"macro_match_chains with chains the receptor lacks", kPair + "macro_match_chains XY\n", {},
         "*Warning* Chains X, Y named for multi-chain sampling are not in the receptor.\n", 0, "Calculated", nullptr},
        {"macro_match_chains with a chain the receptor has", kPair + "macro_match_chains A\n", {}, "", 0,
         "multi-chain sampling", nullptr},
        {"macro_match_chains before a receptor", "macro_match_chains XY\n", {}, "", 0, "multi-chain sampling", nullptr},
        {"a number left out", "docking_r12_step\n", {},
         "*Warning* DOCKING_R12_STEP: a number argument is missing - command ignored.\n", 0, "is outside", nullptr},
        {"a whole number left out", "harmonic_angle 2\n", {},
         "*Warning* HARMONIC_ANGLE: a whole number argument is missing - command ignored.\n", 0, "is outside",
         nullptr},
        {"harmonic_angle 0", "harmonic_angle 0 30\n", {},
         "*Warning* HARMONIC_ANGLE: 0 is outside 1..3 - command ignored.\n", 0, "*Error*", nullptr},
        {"harmonic_angle 4", "harmonic_angle 4 30\n", {},
         "*Warning* HARMONIC_ANGLE: 4 is outside 1..3 - command ignored.\n", 0, "*Error*", nullptr},
        {"harmonic_angle 3", "harmonic_angle 3 400\n", {}, "", 0, "*Warning*", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        run_result r = run(c.lines, c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.said.empty()) {
            EXPECT_EQ(count_of(r.out, c.said), 1) << r.out;
        }
        EXPECT_EQ(count_of(r.out, c.absent), 0) << r.out;
        EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos) << r.out;  // the run went on
        if (c.file_absent) {
            EXPECT_FALSE(file_exists(dir + "/" + c.file_absent));
        }
    }
    if (!have_nmr) GTEST_SKIP() << nmr << " missing";
    // An NMR ligand is refused once, before any normal is computed for nothing.
    run_result r = run(kPair + "open_ligand " + nmr + "\nactivate_macro_model\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* New model orientations cannot be created for NMR structures.\n"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "surface normals"), 0) << r.out;
}

// The information report (here the one a batch run ends with) names every QOV_ setting the program
// reads, set or not, each on a line of its own.
TEST_F(KeywordMessages, TheInformationReportListsEverySetting)
{
    run_result r = run("", {"QOV_CPUS=-1", "QOV_MESSAGES=0", "QOV_STEREO=1", "QOV_MESSAGE_TIMEOUT=2500"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *line : {"\nQOV_CPUS:        -1\n", "\nQOV_MESSAGES:    0\n", "\nQOV_STEREO:      1\n",
                             "\nQOV_MESSAGE_TIMEOUT: 2500\n", "\nQOV_ROOT:        " QOV_TEST_ROOT "\n",
                             "\nQOV_LOG:         qov.log\n"})
        EXPECT_EQ(count_of(r.out, line), 1) << line << r.out;
}

}  // namespace
