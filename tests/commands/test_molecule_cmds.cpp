// The molecule, model and output commands driven through the dispatcher as
// the interface drives them: the lines they learn, the corrections they make
// to the values they store, and their reports.
#include <gtest/gtest.h>

#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_atom_data.h"
#include "molecules/qov_molecule.h"
#include "qov_core_test.h"

namespace {

// Each test starts from a freshly initialised program state, with its own temporary directory and
// with learning switched on, so the commands it sends are recorded. The tests then compare three
// results: the stored state, the captured messages and the recorded lines.
class MoleculeCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        qov_init_state();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        qov_update_state(LEARNING_ON);
    }
    void TearDown() override
    {
        // Learning goes off before the directory is removed, and a failed removal is reported
        // against the test that left it.
        qov_update_state(LEARNING_OFF);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    // Has the program write its learned lines to a file and reads that back, so the comparison
    // covers the saved text a user would get.
    std::string lesson()
    {
        const std::string path = dir + "/lesson.mac";
        qov_update_state(LEARNING_SAVE, path.c_str());
        return read_text(path);
    }
    std::string dir;
};

TEST_F(MoleculeCommands, LearnedLinesCarryTheirKeywordsAndCorrectedValues)
{
    message_capture log;
    // Only 1 turns the symmetry on here: -1 and 3 are both stored and learned as 0, giving the
    // "without" message twice.
    qov_update_state(SAVE_SYMMETRY, -1);
    qov_update_state(SAVE_SYMMETRY, 3);
    qov_update_state(SAVE_SYMMETRY, 1);
    qov_update_state(SYMMETRY_ELEMENT, 2);
    // The stored value and the learned one differ: the state ends as 1, while the lesson keeps the
    // 5 as received.
    qov_update_state(UNIFY_MODELS, 5);
    qov_update_state(EDIT_MODEL_SCOPE, 1);
    qov_update_state(SNAP_ORIGINS, 0);
    qov_update_state(AUTO_POSITIONING, 0);
    qov_update_state(RESET_NORMALISATION, 1);
    qov_update_state(CLOSE_RECEPTOR);
    qov_update_state(CLOSE_ALL);
    qov_update_state(DISPLAY_LIGAND_MODEL, 0);
    qov_update_state(DOCK_RECEPTOR_MODEL, 7);  // refused, but learned as received
    // These two are set directly, as a view change in progress, so they add no learned line;
    // COMMIT_VIEW then acts on them and is learned as commit_edits.
    gs.separation = 12.5;
    gs.scene_rotation = tf_rotx(1.0);
    qov_update_state(COMMIT_VIEW);
    qov_update_state(NORMALISE_MOLECULE, -1);
    qov_update_state(DEFAULT_SEPARATION);
    EXPECT_EQ(gs.symmetry, 2);
    EXPECT_EQ(gs.unify_models, 1);
    EXPECT_EQ(gs.edit_model_scope, 1);
    EXPECT_EQ(gs.snap_origins, 0);
    EXPECT_EQ(gs.auto_position, 0);
    EXPECT_EQ(molecule[0].dock_model, 0);
    EXPECT_EQ(gs.shown_separation, 12.5);
    EXPECT_EQ(gs.separation, 12.5);
    // A turn of 1 radian about x would leave cos 1 = 0.54 on the diagonal, so 1.0 shows that the
    // pending turn is gone by the end.
    EXPECT_EQ(gs.scene_rotation.m[5], 1.0);
    // The whole log is compared, so the commands without a line here must stay silent.
    EXPECT_EQ(log.text(),
              "Structures will be saved without symmetry transformations.\n"
              "Structures will be saved without symmetry transformations.\n"
              "Structures will be saved using crystal symmetry transformations.\n"
              "Molecular origins dont snap to atoms.\n"
              "Auto positioning molecules off.\n"
              "Resetting ligand ellipsoid.\n"
              "*Warning* No model 7: there is no receptor open - nothing changed.\n");
    EXPECT_EQ(lesson(),
              "save_symmetry 0\n"
              "save_symmetry 0\n"
              "save_symmetry 1\n"
              "symmetry_element 2\n"
              "unify_models 5\n"
              "edit_model_scope 1\n"
              "snap_origins 0\n"
              "auto_positioning 0\n"
              "reset_normalisation 1\n"
              "close_receptor\n"
              "close_all\n"
              "display_ligand_model 0\n"
              "dock_receptor_model 7\n"
              "commit_edits\n"
              "normalise_molecule -1\n"
              "default_separation\n");
}

TEST_F(MoleculeCommands, SavingWithNoMoleculeOpenWritesNothingAndSaysSo)
{
    const std::string out = dir + "/x.pdb";
    message_capture log;
    for (int code : {SAVE_RECEPTOR, SAVE_LIGAND, SAVE_COMPLEX, SAVE_BOTH, DUMP_RECEPTOR}) {
        // Closing everything in each round keeps the rounds alike and puts a close_all before each
        // save in the lesson.
        qov_update_state(CLOSE_ALL);
        qov_update_state(code, out.c_str());
    }
    // All five commands were given the same path, so one check covers them.
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(log.text(), "*Error* There is no receptor to save - no file written.\n"
                          "*Error* There is no ligand to save - no file written.\n"
                          "*Error* There is no complex to save - no file written.\n"
                          "*Error* There is no receptor or ligand to save - no file written.\n"
                          "*Warning* No density coefficients to dump.\n");
    const std::string long_name(300, 'a');
    log.clear();
    qov_update_state(SAVE_RECEPTOR, long_name.c_str());
    EXPECT_EQ(log.text().rfind("*Error* File name longer than 256 characters refused: ", 0), 0u) << log.text();
    // Only the start is compared, as the later rounds and the long name add further lines.
    EXPECT_EQ(lesson().rfind("close_all\nsave_receptor " + out + "\n", 0), 0u);
}

TEST_F(MoleculeCommands, OpenDataReadsTheAtomTypesAndIsLearned)
{
    message_capture log;
    qov_update_state(OPEN_DATA, "nosuch.dat");
    EXPECT_NE(log.text().find("Failed to open atom data file: nosuch.dat"), std::string::npos) << log.text();
    // Called directly and not through the dispatcher, so the lesson below still holds just the
    // failed open.
    qov_open_atom_data("");  // the installed types again, for the tests that follow
    EXPECT_EQ(lesson(), "open_data nosuch.dat\n");
}

}  // namespace
