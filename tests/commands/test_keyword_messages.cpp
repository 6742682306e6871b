// Batch runs of the real program, one case a run: a keyword line that does nothing says why, once,
// in the message that names the keyword or what is missing (a value outside its range, an argument
// left out, a file that gave nothing, a setting that is not a number); the run goes on to its end
// and ends with status 2 exactly when an error was reported.  A setting taken without a word shows
// in what it changes; keywords that change nothing take any words; an optional argument left out is
// taken as its row gives it.  And the information report lists every QOV_ setting the program reads.
#include <gtest/gtest.h>

#include <sstream>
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
        {"run_macro without a name", "run_macro\n", {},
         "*Warning* RUN_MACRO: the 1st argument (a text) is missing - command ignored.\n", 0, "*Error*", nullptr},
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
        // Settings taken without a word show in what they change: wider spheres keep fewer of the
        // receptor's normals (13 at the default radius); a chain filter set before a receptor is
        // applied when the normals are made; a filter of a chain the receptor has replaces one of
        // chains it lacks, which would leave no normal.
        {"macro_sphere_radius 20", kPair + "macro_sphere_radius 20\nactivate_macro_model\n", {},
         "Calculated 9 surface normals", 0, "*Warning*", nullptr},
        {"macro_match_chains with chains the receptor lacks", kPair + "macro_match_chains XY\n", {},
         "*Warning* Chains X, Y named for multi-chain sampling are not in the receptor.\n", 0, "Calculated", nullptr},
        {"macro_match_chains with a chain the receptor has",
         kPair + "macro_match_chains XY\nmacro_match_chains A\nactivate_macro_model\n", {},
         "Calculated 13 surface normals", 0, "Chain A", nullptr},
        {"macro_match_chains before a receptor", "macro_match_chains XY\n" + kPair + "activate_macro_model\n", {},
         "*Warning* Chains X, Y named for multi-chain sampling are not in the receptor.\n", 0, "Calculated 13",
         nullptr},
        {"a number left out", "docking_r12_step\n", {},
         "*Warning* DOCKING_R12_STEP: the 1st argument (a number) is missing - command ignored.\n", 0, "is outside",
         nullptr},
        {"a whole number left out", "harmonic_angle 2\n", {},
         "*Warning* HARMONIC_ANGLE: the 2nd argument (a whole number) is missing - command ignored.\n", 0,
         "is outside", nullptr},
        {"harmonic_angle 0", "harmonic_angle 0 30\n", {},
         "*Warning* HARMONIC_ANGLE: 0 is outside 1..3 - command ignored.\n", 0, "*Error*", nullptr},
        {"harmonic_angle 4", "harmonic_angle 4 30\n", {},
         "*Warning* HARMONIC_ANGLE: 4 is outside 1..3 - command ignored.\n", 0, "*Error*", nullptr},
        {"the 3rd number left out", "set_rotation 10 20\n", {},
         "*Warning* SET_ROTATION: the 3rd argument (a number) is missing - command ignored.\n", 0, "*Error*",
         nullptr},
        // A value just past a range's end prints with the digits that tell it from the end.
        {"factor_q -1000001", "factor_q -1000001\n", {},
         "*Warning* FACTOR_Q: -1000001 is outside -1e+06..1e+06 - command ignored.\n", 0, "*Error*", nullptr},
        {"docking_grid_size 2.0000001", "docking_grid_size 2.0000001\n", {},
         "*Warning* DOCKING_GRID_SIZE: 2.0000001 is outside 0.2..2 - command ignored.\n", 0, "*Error*", nullptr},
        {"docking_r12_step 127.9000001", "docking_r12_step 127.9000001\n", {},
         "*Warning* DOCKING_R12_STEP: 127.9000001 is outside 0.1..127.9 - command ignored.\n", 0, "*Error*",
         nullptr},
        {"mesh_viewing_probe 10.001", "mesh_viewing_probe 10.001\n", {},
         "*Warning* MESH_VIEWING_PROBE: probe radius 10.001 is outside 0..10 - command ignored.\n", 0, "*Error*",
         nullptr},
        // A keyword that shares its setting with others is named as written.
        {"r12_samples 300", "r12_samples 300\n", {},
         "*Warning* R12_SAMPLES: 300 is outside 0..256 - command ignored.\n", 0, "DOCKING_R12_RANGE", nullptr},
        {"r12_range -1", "r12_range -1\n", {}, "*Warning* R12_RANGE: -1 is outside 0..256 - command ignored.\n", 0,
         "DOCKING_R12_RANGE", nullptr},
        {"grid_size 0.01", "grid_size 0.01\n", {},
         "*Warning* GRID_SIZE: 0.01 is outside 0.2..2 - command ignored.\n", 0, "DOCKING_GRID_SIZE", nullptr},
        {"receptor_samples_d 2000", "receptor_samples_d 2000\n", {},
         "*Warning* RECEPTOR_SAMPLES_D: 2000 is outside 12..980 - 980 kept.\n", 0, "DOCKING_RECEPTOR_SAMPLES",
         nullptr},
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
    // freesasa's test data is installed by setup.sh: without it this part cannot run.
    ASSERT_TRUE(file_exists(nmr)) << nmr << " is missing: run setup.sh (package freesasa)";
    // An NMR ligand is refused once, before any normal is computed for nothing.
    run_result r = run(kPair + "open_ligand " + nmr + "\nactivate_macro_model\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* New model orientations cannot be created for NMR structures.\n"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "surface normals"), 0) << r.out;
}

// An atom type table that gives no type is read and reported once for each PDB file, not once for
// each atom: a junk atom_types.dat found through QOV_DATA is an error that names it, and any table
// quotes a few of its bad lines and counts the rest in one line.
TEST_F(KeywordMessages, AnUnusableAtomTypeTableIsReadOncePerFileAndSaysSoBriefly)
{
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
    std::string junk;
    for (int k = 0; k < 20; k++) junk += "junk line " + std::to_string(k) + "\n";
    write_text(dir + "/data/atom_types.dat", junk);
    const std::string table = dir + "/data/atom_types.dat";
    run_result r = run(kPair, {"QOV_DATA=" + dir + "/data"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* No atom types found in atom data file: " + table + "\n"), 2) << r.out;
    EXPECT_EQ(count_of(r.out, "Bad atom type: line ignored: junk line "), 2 * 5) << r.out;
    EXPECT_EQ(count_of(r.out, "Bad atom type: line ignored: junk line 5\n"), 0) << r.out;
    EXPECT_EQ(count_of(r.out, "15 more bad lines ignored in data file: " + table + "\n"), 2) << r.out;
    EXPECT_EQ(count_of(r.out, "Loaded PDB file: "), 2) << r.out;
    EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos) << r.out;

    // A PDB file given as atom types: five of its lines quoted, the others counted (every line of
    // the file holds a word and none is an atom type), then the error; the installed types stay.
    const std::string pdb = kExamples + "1AY7_ligand_unbound.pdb";
    int lines = 0;
    std::istringstream in(read_text(pdb));
    for (std::string l; std::getline(in, l);) lines += l.find_first_not_of(" \t\r") != std::string::npos;
    ASSERT_GT(lines, 100);
    r = run("open_data " + pdb + "\n" + kPair);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "Bad atom type: line ignored: "), 5) << r.out;
    EXPECT_EQ(count_of(r.out, std::to_string(lines - 5) + " more bad lines ignored in data file: " + pdb + "\n"), 1)
        << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* No atom types found in atom data file: " + pdb +
                                  " - the table loaded before stays.\n"),
              1)
        << r.out;
    EXPECT_EQ(count_of(r.out, "unknown atom"), 0) << r.out;
}

// The keywords that change nothing take any words or none, and say what they say, once a line: no
// error, no missing argument, no extra words.
TEST_F(KeywordMessages, KeywordsThatChangeNothingTakeAnyWords)
{
    struct Case {
        const char *keyword;
        const char *says;  // null: nothing
    } cases[] = {
        {"trig_cache", "*Warning* TRIG_CACHE is obsolete.\n"},
        {"harmonic_recursion", "HARMONIC_RECURSION is obsolete.\n"},
        {"r12_calculate", "R12_CALCULATE is obsolete.\n"},
        {"small_memory", "*Warning* SMALL_MEMORY is no longer used.\n"},
        {"print_size", nullptr},
        {"r12_samples_d", nullptr},
        {"display_symmetry", nullptr},
    };
    const char *words[] = {"", " 1", " 1.5", " abc", " 1 2 x 4 5 6 7"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword);
        std::string macro;
        for (const char *w : words) macro += std::string(c.keyword) + w + "\n";
        run_result r = run(macro);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "*Error*"), 0) << r.out;
        EXPECT_EQ(count_of(r.out, "missing"), 0) << r.out;
        EXPECT_EQ(count_of(r.out, "extra words"), 0) << r.out;
        const std::string says = c.says ? c.says : "";
        EXPECT_EQ(count_of(r.out, "*Warning*"), says.rfind("*Warning*", 0) == 0 ? 5 : 0) << r.out;
        if (c.says) {
            EXPECT_EQ(count_of(r.out, c.says), 5) << r.out;
        }
        EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos) << r.out;
    }
}

// harmonic_order takes the index as optional, 0 when left out: `harmonic_order 4` draws the test
// shape that `harmonic_order 4 0` draws, without a word, and another index draws another.
TEST_F(KeywordMessages, HarmonicOrderTakesTheIndexAsOptional)
{
    const char *orders[3] = {"harmonic_order 4\n", "harmonic_order 4 0\n", "harmonic_order 4 2\n"};
    std::string pictures[3];
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(orders[k]);
        run_result r = run(std::string("open_test\n") + orders[k] + "print_png shape.png\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning*"), 0) << r.out;
        pictures[k] = read_text(dir + "/shape.png");
        ASSERT_FALSE(pictures[k].empty()) << r.out;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
}

// harmonic_angle turns the test shape without a word: a turn of 400 degrees draws the picture a turn
// of 40 does, and neither draws the unturned shape.
TEST_F(KeywordMessages, HarmonicAngleTurnsTheShapeByTheDegreesGiven)
{
    std::string pictures[3];
    const char *turns[3] = {"", "harmonic_angle 3 400\n", "harmonic_angle 3 40\n"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(turns[k]);
        run_result r = run(std::string("open_test\nharmonic_order 4 2\n") + turns[k] + "print_png shape.png\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "*Warning*"), 0) << r.out;
        pictures[k] = read_text(dir + "/shape.png");
        ASSERT_FALSE(pictures[k].empty()) << r.out;
    }
    EXPECT_NE(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[1], pictures[2]);
}

// The information report (here the one a batch run ends with) names every QOV_ setting the program
// reads, set or not, each on a line of its own.
TEST_F(KeywordMessages, TheInformationReportListsEverySetting)
{
    run_result r =
        run("", {"QOV_CPUS=-1", "QOV_SIMD=x86-64", "QOV_MESSAGES=0", "QOV_STEREO=1", "QOV_MESSAGE_TIMEOUT=2500"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *line : {"\nQOV_CPUS:        -1\n", "\nQOV_SIMD:        x86-64\n", "\nQOV_MESSAGES:    0\n",
                             "\nQOV_STEREO:      1\n",
                             "\nQOV_MESSAGE_TIMEOUT: 2500\n", "\nQOV_ROOT:        " QOV_TEST_ROOT "\n",
                             "\nQOV_LOG:         qov.log\n"})
        EXPECT_EQ(count_of(r.out, line), 1) << line << r.out;
}

}  // namespace
