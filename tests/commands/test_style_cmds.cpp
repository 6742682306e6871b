// Colour commands through the dispatcher: the slots each scope colours, the
// complex's reference colouring, the colour file named and then applied, the
// scheme applied when a molecule is opened, the reference points dropped when
// the complex is closed, and what a batch run reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_atom_colours.h"
#include "molecules/qov_colour_scheme.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"

namespace {

// Two chains of three zinc ions each.
std::string ions(char first_chain)
{
    // For 'A' the text holds serials 1 to 6 in chains A, A, A, B, B, B, spaced 3.0 apart along x.
    // The colour tests depend on this layout, because a position in the expected vectors is an
    // atom in this order.
    std::string text;
    for (int k = 0; k < 6; k++) {
        char line[100];
        // Residue numbers start again at 1 in the second chain while serials run on: k = 4 with
        // 'A' gives serial 5, chain B, residue 2, x 12.000. The record takes 79 characters with
        // its newline, so it fits the buffer.
        std::snprintf(line, sizeof line, "HETATM%5d ZN    ZN %c%4d    %8.3f%8.3f%8.3f  1.00 20.00          ZN\n", k + 1,
                      k < 3 ? first_chain : first_chain + 1, k % 3 + 1, 3.0 * k, 0.0, 0.0);
        text += line;
    }
    return text;
}

// The user colours of a slot's atoms.
std::vector<int> colours_of(int slot)
{
    std::vector<int> out;
    // Selecting comes first because pdb_current_struct takes no slot and returns whatever
    // structure is current. An atom without a user colour shows as -1 in the expected vectors.
    pdb_select(molecule[slot].pdb_slot);
    pdb_struct *s = pdb_current_struct();
    for (int i = 0; i < s->n_atoms; i++) out.push_back(s->atom_user_colour[i]);
    return out;
}

// Gives each test empty molecule slots, three small PDB files and a running recording of the
// commands it sends. The slots and gs are globals shared by the tests in the process, so SetUp
// resets them rather than relying on the previous test.
class StyleCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a QOV_ROOT that is already set in the environment.
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        qov_init_state();
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_text(dir + "/r.pdb", ions('A'));
        write_text(dir + "/l.pdb", ions('C'));
        // Two ion texts joined give the complex 12 atoms in chains A to D, with serials 1 to 6
        // occurring twice.
        write_text(dir + "/c.pdb", ions('A') + ions('C'));
        qov_update_state(LEARNING_ON);
    }
    void TearDown() override
    {
        // Recording stops before the slots are closed, so the closing is not part of the lesson.
        qov_update_state(LEARNING_OFF);
        qov_update_state(CLOSE_ALL);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    void open_all()
    {
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
        qov_update_state(OPEN_COMPLEX, (dir + "/c.pdb").c_str());
        // ASSERT_TRUE needs a function returning void, so this helper cannot hand back a result.
        ASSERT_TRUE(molecule[0].open && molecule[1].open && molecule[2].open);
    }
    // Saves the commands learned so far and returns them as text; recording is left on, so a test
    // can call it again after further commands.
    std::string lesson()
    {
        const std::string path = dir + "/lesson.mac";
        qov_update_state(LEARNING_SAVE, path.c_str());
        return read_text(path);
    }
    std::string dir;
};

TEST_F(StyleCommands, MoleculeColourIdColoursTheSlotsOfItsScope)
{
    open_all();
    const int red = qov_rgb_s2n("red"), grey = qov_rgb_s2n("grey43");
    // The receptor and ligand have 6 atoms each and the complex 12, hence the vector lengths;
    // grey43 is what the complex shows as the reference.
    const std::vector<int> all_red(6, red), all_grey(12, grey), twelve_red(12, red), none(6, -1);
    struct Case {
        int scope, scheme;
        std::vector<int> receptor, ligand, complex;
        int complex_scheme;
    } cases[] = {
        {-1, red, all_red, all_red, all_grey, -1},
        {0, COLOUR_BY_TYPE, none, all_red, all_grey, -1},
        {2, red, none, all_red, twelve_red, red},
        // The reference is never coloured by its own deviation.
        {2, COLOUR_BY_DEVIATION, none, all_red, all_grey, COLOUR_BY_DEVIATION},
        {5, COLOUR_BY_TYPE, none, all_red, all_grey, -1},
    };
    // The capture begins after the molecules are opened, because the log is later compared as a
    // whole with one warning.
    message_capture log;
    // The cases build on each other, since a slot outside the scope keeps its colours. The second
    // case clears the receptor to -1, and the ligand stays red from the first case to the end.
    for (const Case &c : cases) {
        gs.molecule_scope = c.scope;
        qov_update_state(MOLECULE_COLOUR_ID, c.scheme);
        EXPECT_EQ(colours_of(0), c.receptor) << c.scope << " " << c.scheme;
        EXPECT_EQ(colours_of(1), c.ligand) << c.scope << " " << c.scheme;
        EXPECT_EQ(colours_of(2), c.complex) << c.scope << " " << c.scheme;
        EXPECT_EQ(molecule[2].colour_scheme, c.complex_scheme) << c.scope << " " << c.scheme;
    }
    // The receptor keeps the scheme of the second case: the later ones address scope 2 or 5 and do
    // not reach it.
    EXPECT_EQ(molecule[0].colour_scheme, COLOUR_BY_TYPE);
    EXPECT_EQ(molecule[1].colour_scheme, red);
    EXPECT_EQ(molecule[3].colour_scheme, -1);  // the clone slot is not reached by -1
    // Only the scope of no slot says so.
    EXPECT_EQ(log.text(), "*Warning* MOLECULE_COLOUR_ID: the molecule scope 5 selects no molecule for this command.\n");
    std::string learned = lesson();
    char line[64];
    std::snprintf(line, sizeof line, "molecule_colour_id %d\n", red);
    EXPECT_NE(learned.find(line), std::string::npos) << learned;
    EXPECT_NE(learned.find("molecule_colour_id -5\n"), std::string::npos) << learned;
}

TEST_F(StyleCommands, ColourFileIsNamedFirstAndReadByTheFileScheme)
{
    open_all();
    // The first two lines name a chain and a residue range, the third a range of atom serials.
    // Chain A residues 2 to 3 are receptor positions 1 and 2, chain C residue 1 is ligand position
    // 0, and atom 6 is position 5 in both.
    write_text(dir + "/site.col", "A 2 3 red\nC 1 1 blue\natom 6 6 green\n");
    const int red = qov_rgb_s2n("red"), blue = qov_rgb_s2n("blue"), green = qov_rgb_s2n("green");
    const std::string name = dir + "/site.col";
    qov_update_state(SET_COLOUR_FILE, name.c_str());
    for (int k : {0, 1}) {
        EXPECT_EQ(molecule[k].colour_scheme, COLOUR_BY_FILE);
        EXPECT_EQ(std::string(molecule[k].colour_file), name);
    }
    EXPECT_EQ(std::string(molecule[2].colour_file), "");
    EXPECT_EQ(colours_of(0), std::vector<int>(6, -1));  // naming the file colours nothing
    qov_update_state(MOLECULE_COLOUR_ID, COLOUR_BY_FILE);
    EXPECT_EQ(colours_of(0), (std::vector<int>{-1, red, red, -1, -1, green}));
    EXPECT_EQ(colours_of(1), (std::vector<int>{blue, -1, -1, -1, -1, green}));

    // A name that does not fit the record is refused whole.
    message_capture log;
    // 300 characters exceed the limit of 263, and the name stored earlier must survive
    // unshortened.
    const std::string long_name(300, 'x');
    qov_update_state(SET_COLOUR_FILE, long_name.c_str());
    EXPECT_EQ(std::string(molecule[0].colour_file), name);
    EXPECT_NE(log.text().find("*Error* Colour file name longer than 263 characters refused"), std::string::npos)
        << log.text();
    EXPECT_NE(lesson().find("set_colour_file " + name + "\n"), std::string::npos);

    // An empty name is not learned: the reader would refuse the line.
    qov_update_state(SET_COLOUR_FILE, "");
    // Only a line with nothing after the space matches here; the accepted name learned earlier
    // stands between the space and the newline.
    EXPECT_EQ(lesson().find("set_colour_file \n"), std::string::npos) << lesson();
}

TEST_F(StyleCommands, OpeningColoursAMoleculeByItsSlotsScheme)
{
    qov_update_state(MOLECULE_COLOUR_ID, COLOUR_BY_CHAIN);  // stored while the slots are empty
    qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    const int c = qov_chain_colour('C'), d = qov_chain_colour('D');
    // Without this check an unknown chain colour of -1 would look the same as atoms left
    // uncoloured.
    ASSERT_GE(c, 0);
    EXPECT_EQ(colours_of(1), (std::vector<int>{c, c, c, d, d, d}));
    // Scope 0 replaces the stored chain scheme for the receptor alone before it is opened, so its
    // atoms must come up orange in both chains.
    gs.molecule_scope = 0;
    qov_update_state(MOLECULE_COLOUR_ID, qov_rgb_s2n("orange"));
    qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
    EXPECT_EQ(colours_of(0), std::vector<int>(6, qov_rgb_s2n("orange")));
}

TEST_F(StyleCommands, ClosingTheComplexDropsItsReferencePoints)
{
    // Ions have no reference atoms, so a small peptide stands in.
    const std::string peptide = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(peptide.c_str(), R_OK) != 0) GTEST_SKIP() << peptide;
    // Both ways of closing are tried, and each pass opens the molecules and builds the reference
    // points anew.
    for (int code : {CLOSE_COMPLEX, CLOSE_ALL}) {
        qov_update_state(OPEN_LIGAND, peptide.c_str());
        qov_update_state(OPEN_COMPLEX, peptide.c_str());
        ASSERT_GE(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], 0.0), 0.0f);
        // A result of at least 0 shows that the points exist, so the -1 after closing can be put
        // down to the close.
        ASSERT_GE(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), 0.0f);
        qov_update_state(code);
        EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), -1.0f) << code;
    }
}

TEST(StyleBatchRun, ColourCommandsReportWhatTheyCannotDo)
{
    // This test has no fixture: it runs the program as a separate process and makes and removes
    // its own directory.
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    write_text(dir + "/r.pdb", ions('A'));
    write_text(dir + "/l.pdb", ions('C'));
    write_text(dir + "/job.mac",
               "set_colour_file nosuch.col\n"
               "molecule_colour_id -3\n"
               "molecule_colour_id -6\n"
               "exit\n");
    // The file names are relative to the temporary directory passed as the last argument.
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-nopos", "r.pdb", "l.pdb", "-e", "job.mac"},
                               {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_LOG=qov.log"}, dir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Failed to open Colour File: nosuch.col\n"), 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* Colouring by model is not implemented yet.\n"), 1) << r.out;  // once for the pair
    EXPECT_EQ(count_of(r.out, "not available yet"), 0) << r.out;
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
