// What the molecule commands do to the results of a job and to the other
// molecules: closing a slot or failing to open a file into it drops the
// solutions and the shown solution as a close does, the complex keeps them;
// the mouse leaves a closed slot; memory that runs out while a file is
// opened leaves the slot and the results as they were; origin atom names
// are kept within their field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"
#include "runtime/qov_logger.h"

// The seam of the guarded heap's zeroed blocks: the test program's calls of qov_vm_get_0 (linked
// with --wrap) pass through here.  Armed with a size, the next request of that size fails as the heap
// fails one, with its message.
static int vm_fail_size = 0;
static int vm_failures = 0;

extern "C" void *__real__Z12qov_vm_get_0i(int n);

extern "C" void *__wrap__Z12qov_vm_get_0i(int n)
{
    if (vm_fail_size == 0 || n != vm_fail_size) return __real__Z12qov_vm_get_0i(n);
    vm_fail_size = 0;
    vm_failures++;
    qov_err("Failed to allocate memory (%dMb) [%s]\n", n / 1048576, strerror(ENOMEM));
    return nullptr;
}

namespace {

// Two water oxygens 3 A apart along x, shifted by dx.
std::string waters(double dx)
{
    std::string text;
    for (int k = 0; k < 2; k++) {
        char line[100];
        std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n", k + 1,
                      k + 1, dx + 3.0 * k, 0.0, 0.0);
        text += line;
    }
    return text;
}

class MoleculeResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        qov_init_state();
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        write_text(dir + "/r.pdb", waters(0.0));
        write_text(dir + "/l.pdb", waters(20.0));
        write_text(dir + "/c.pdb", waters(10.0));
    }
    void TearDown() override
    {
        delete_docking_solutions(&docking);
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    void open_all()
    {
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
        qov_update_state(OPEN_COMPLEX, (dir + "/c.pdb").c_str());
        ASSERT_TRUE(molecule[MOL_RECEPTOR].open && molecule[MOL_LIGAND].open && molecule[MOL_COMPLEX].open);
    }
    // Results of a docking job, the second solution shown.
    void fake_results()
    {
        allocate_docking_solutions(&docking, 4);
        docking.n_solutions = 4;
        gs.search_kind = 2;
        gs.current_solution = 1;
        gs.current_soln_index = 1;
    }
    bool results_dropped() const
    {
        return docking.n_allocated == 0 && docking.n_solutions == 0 && docking.soln == nullptr && gs.search_kind == 0 &&
               gs.current_solution == -1 && gs.current_soln_index == -1;
    }
    bool results_kept() const
    {
        return docking.n_solutions == 4 && docking.soln != nullptr && gs.search_kind == 2 && gs.current_soln_index == 1;
    }
    std::string dir;
};

TEST_F(MoleculeResults, ClosingAPartnerFreesTheSolutionsAndTheShownOneTheComplexKeepsThem)
{
    struct Case {
        int code;
        int slot;  // the slot emptied, -1 every slot
        bool drops;
    } cases[] = {
        {CLOSE_RECEPTOR, MOL_RECEPTOR, true},
        {CLOSE_LIGAND, MOL_LIGAND, true},
        {CLOSE_ALL, -1, true},
        {CLOSE_COMPLEX, MOL_COMPLEX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qov_state_name(c.code));
        open_all();
        fake_results();
        qov_update_state(c.code);
        EXPECT_EQ(results_dropped(), c.drops);
        EXPECT_EQ(results_kept(), !c.drops);
        for (int k = 0; k < MOL_SLOTS - 1; k++) EXPECT_EQ(molecule[k].open, c.slot >= 0 && k != c.slot) << k;
        delete_docking_solutions(&docking);
    }
}

// A name that finds no file and a file that holds no atoms are refused before anything is released:
// every molecule, the results and the shown solution stay, and the error says the molecule is kept.
TEST_F(MoleculeResults, AFileThatGivesNoMoleculeKeepsEverything)
{
    const std::string missing = dir + "/missing.pdb", empty = dir + "/empty.pdb";
    write_text(empty, "REMARK no atoms here\n");
    struct Case {
        int code;
        const char *role;
    } cases[] = {{OPEN_RECEPTOR, "receptor"}, {OPEN_LIGAND, "ligand"}, {OPEN_COMPLEX, "complex"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(qov_state_name(c.code));
        open_all();
        fake_results();
        for (const std::string &name : {missing, empty}) {
            message_capture log;
            qov_update_state(c.code, name.c_str());
            EXPECT_NE(log.text().find(std::string("The ") + c.role + " loaded before is kept.\n"), std::string::npos)
                << log.text();
            EXPECT_FALSE(results_dropped());
            EXPECT_TRUE(results_kept());
            for (int k = 0; k < MOL_SLOTS - 1; k++) EXPECT_EQ(molecule[k].open, 1) << k;
        }
        delete_docking_solutions(&docking);
    }
}

TEST_F(MoleculeResults, TheMouseLeavesOnlyTheSlotThatCloses)
{
    struct Case {
        int code;
        int moving_before, moving_after;
    } cases[] = {
        {CLOSE_RECEPTOR, 0, -1}, {CLOSE_RECEPTOR, 1, 1}, {CLOSE_LIGAND, 1, -1},
        {CLOSE_LIGAND, 0, 0},    {CLOSE_COMPLEX, 2, -1}, {CLOSE_ALL, 1, -1},
    };
    for (const Case &c : cases) {
        open_all();
        gs.moving_thing = c.moving_before;
        qov_update_state(c.code);
        EXPECT_EQ(gs.moving_thing, c.moving_after) << qov_state_name(c.code) << " moving " << c.moving_before;
    }
    // A failed opening, of a missing or an empty file, leaves the mouse where it was.
    write_text(dir + "/empty.pdb", "REMARK no atoms here\n");
    open_all();
    gs.moving_thing = 0;
    qov_update_state(OPEN_RECEPTOR, (dir + "/missing.pdb").c_str());
    EXPECT_EQ(gs.moving_thing, 0);
    qov_update_state(OPEN_LIGAND, (dir + "/empty.pdb").c_str());
    EXPECT_EQ(gs.moving_thing, 0);
    qov_update_state(OPEN_RECEPTOR, (dir + "/empty.pdb").c_str());
    EXPECT_EQ(gs.moving_thing, 0);
}

// Two models of two waters each.
std::string two_models()
{
    std::string text;
    for (int m = 1; m <= 2; m++) text += "MODEL " + std::to_string(m) + "\n" + waters(m) + "ENDMDL\n";
    return text;
}

// Memory that runs out once the file is read, for the new molecule's model table: the molecule
// loaded before stays in its slot, whole, with the results and the shown solution, and the error
// says it is kept.
TEST_F(MoleculeResults, MemoryThatRunsOutDuringAnOpeningKeepsEverything)
{
    write_text(dir + "/two.pdb", two_models());
    struct Case {
        int code;
        int slot;
        const char *role;
        const char *file;
        int models;  // in the file opened
    } cases[] = {
        {OPEN_RECEPTOR, MOL_RECEPTOR, "receptor", "/l.pdb", 1},
        {OPEN_LIGAND, MOL_LIGAND, "ligand", "/two.pdb", 2},
        {OPEN_COMPLEX, MOL_COMPLEX, "complex", "/r.pdb", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        open_all();
        fake_results();
        const qov_molecule &mol = molecule[c.slot];
        const std::string file_before = mol.file_name;
        const qov_model *models_before = mol.models;
        auto first_atom_x = [&mol] {
            pdb_select(mol.pdb_slot);
            return pdb_atom_basept(0).x;
        };
        const double first_x = first_atom_x();
        message_capture log;
        vm_fail_size = static_cast<int>(sizeof(qov_model)) * (c.models + 1);
        const int failures = vm_failures;
        qov_update_state(c.code, (dir + c.file).c_str());
        vm_fail_size = 0;
        ASSERT_EQ(vm_failures, failures + 1) << "no request of the model table's size: " << log.text();
        EXPECT_NE(log.text().find("*Error* Failed to allocate memory"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(std::string("The ") + c.role + " loaded before is kept.\n"), std::string::npos)
            << log.text();
        EXPECT_TRUE(results_kept());
        for (int k = 0; k < MOL_SLOTS - 1; k++) EXPECT_EQ(molecule[k].open, 1) << k;
        EXPECT_EQ(mol.file_name, file_before);
        EXPECT_EQ(mol.models, models_before);
        EXPECT_EQ(mol.n_models, 1);
        EXPECT_EQ(mol.pdb_slot, c.slot + 1);
        EXPECT_EQ(first_atom_x(), first_x);
        delete_docking_solutions(&docking);
    }
    // Disarmed, the same files open.
    qov_update_state(OPEN_LIGAND, (dir + "/two.pdb").c_str());
    EXPECT_EQ(molecule[MOL_LIGAND].n_models, 2);
}

TEST_F(MoleculeResults, ModelNumbersOutsideTheMoleculeChangeNothing)
{
    write_text(dir + "/two.pdb", two_models());
    qov_update_state(OPEN_RECEPTOR, (dir + "/two.pdb").c_str());
    qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    qov_molecule &r = molecule[MOL_RECEPTOR], &l = molecule[MOL_LIGAND];
    ASSERT_EQ(r.n_models, 2);
    qov_update_state(DISPLAY_RECEPTOR_MODEL, 2);
    qov_update_state(DOCK_RECEPTOR_MODEL, 1);
    EXPECT_EQ(r.shown_model, 2);
    EXPECT_EQ(r.current_model, 2);
    EXPECT_EQ(r.dock_model, 1);
    struct Case {
        int code, model;
        const char *warning;
    } cases[] = {
        {DISPLAY_RECEPTOR_MODEL, 3, "*Warning* No model 3 in the receptor (models 1 to 2, 0 for all): nothing changed.\n"},
        {DISPLAY_RECEPTOR_MODEL, -1, "*Warning* No model -1 in the receptor"},
        {DOCK_RECEPTOR_MODEL, 1000000, "*Warning* No model 1000000 in the receptor"},
        {DISPLAY_LIGAND_MODEL, 2, "*Warning* No model 2 in the ligand (models 1 to 1, 0 for all): nothing changed.\n"},
        {DOCK_LIGAND_MODEL, -7, "*Warning* No model -7 in the ligand"},
    };
    for (const Case &c : cases) {
        message_capture log;
        qov_update_state(c.code, c.model);
        EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
        EXPECT_EQ(r.shown_model, 2);
        EXPECT_EQ(r.current_model, 2);
        EXPECT_EQ(r.dock_model, 1);
        EXPECT_EQ(l.shown_model, 0);
        EXPECT_EQ(l.dock_model, 0);
    }
    // Spawned orientations pair the two molecules' models: the partner must
    // have the model too, and then follows.
    r.model_kind = MODEL_SPAWNED;
    message_capture log;
    qov_update_state(DISPLAY_RECEPTOR_MODEL, 2);
    EXPECT_NE(log.text().find("*Warning* No model 2 in the ligand"), std::string::npos) << log.text();
    qov_update_state(DISPLAY_RECEPTOR_MODEL, 1);
    EXPECT_EQ(r.shown_model, 1);
    EXPECT_EQ(l.shown_model, 1);
    qov_update_state(DOCK_RECEPTOR_MODEL, 0);
    EXPECT_EQ(r.dock_model, 0);
    EXPECT_EQ(l.dock_model, 0);
}

// A file name from a macro that does not fit a path is refused whole: the
// molecules stay as they were and no file is made from a cut name.
TEST_F(MoleculeResults, OverLongFileNamesAreRefusedAndChangeNothing)
{
    open_all();
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string name = std::string(300, 'n') + ".pdb";
    for (int code : {OPEN_RECEPTOR, OPEN_LIGAND, OPEN_COMPLEX, SAVE_RECEPTOR, SAVE_LIGAND, SAVE_COMPLEX, SAVE_BOTH,
                     DUMP_RECEPTOR, DUMP_LIGAND}) {
        message_capture log;
        qov_update_state(code, name.c_str());
        EXPECT_EQ(log.text().rfind("*Error* File name longer than 256 characters refused: nnnn", 0), 0u)
            << qov_state_name(code) << ": " << log.text();
        for (int k = 0; k < MOL_SLOTS - 1; k++) EXPECT_EQ(molecule[k].open, 1) << qov_state_name(code);
    }
    ASSERT_EQ(chdir(old_cwd), 0);
    std::string cmd = "ls '" + dir + "' | grep -c nnn > /dev/null";
    EXPECT_NE(system(cmd.c_str()), 0) << "a file was made from the long name";
}

TEST(OriginCommands, ChangeOriginKeepsTheAtomNameWithinItsField)
{
    qov_init_state();
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    qov_update_state(LEARNING_ON);
    message_capture log;
    qov_update_state(RECEPTOR_CHANGE_ORIGIN, "A-25:ASP-CG");
    qov_update_state(LIGAND_CHANGE_ORIGIN, "B-7:LYS-NZ");
    EXPECT_STREQ(gs.receptor_origin_spec, "A-25:ASP-CG");
    EXPECT_STREQ(gs.ligand_origin_spec, "B-7:LYS-NZ");
    EXPECT_EQ(log.text(), "");
    const std::string fits(39, 'f'), too_long(40, 'x');
    qov_update_state(LIGAND_CHANGE_ORIGIN, fits.c_str());
    EXPECT_EQ(gs.ligand_origin_spec, fits);
    qov_update_state(RECEPTOR_CHANGE_ORIGIN, too_long.c_str());
    EXPECT_STREQ(gs.receptor_origin_spec, "A-25:ASP-CG");  // refused, the old name stays
    EXPECT_NE(log.text().find("*Warning* Origin atom name longer than 39 characters refused: xxxx"), std::string::npos)
        << log.text();
    EXPECT_EQ(gs.ligand_origin_spec, fits);  // nothing ran into the next field
    const std::string lesson = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, lesson.c_str());
    qov_update_state(LEARNING_OFF);
    EXPECT_EQ(read_text(lesson), "receptor_change_origin A-25:ASP-CG\nligand_change_origin B-7:LYS-NZ\n"
                                 "ligand_change_origin " + fits + "\nreceptor_change_origin " + too_long + "\n");
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
