// Switching atoms on and off by class, for Arg/Lys side chains and for picked
// atoms, on ubiquitin (11 Arg and Lys residues, 58 waters).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_solvent.h"

namespace {

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";

std::string captured;
// The logger takes a plain function, so the text is gathered in a file-level string that the tests
// clear between steps.
void capture(const char *text) { captured += text; }

class Enabling : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(ubq.c_str(), R_OK) != 0) GTEST_SKIP() << ubq << " is not installed";
        // The final 0 keeps a QOV_ROOT that is already set in the environment.
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        qov_allocate_molecules();
        mol = &molecule[0];
        qov_logger_callback(capture);
        ASSERT_EQ(open_molecule(mol, 0, 1, ubq.c_str()), 1);
        // Drops the messages from loading, so a test can compare the whole captured text.
        captured.clear();
    }
    void TearDown() override
    {
        qov_logger_callback(nullptr);
        // TearDown also runs after a skipped SetUp, when mol is still null.
        if (mol) close_molecule(mol);
    }
    // Enabled atoms of a class ('w' water; 0 any), or of Arg/Lys side chains.
    int enabled(char cls, bool arglys_side = false)
    {
        // The pdb calls below take no molecule argument, so its slot has to be selected first.
        pdb_select(mol->pdb_slot);
        int chains, residues, atoms, bonds, n = 0;
        pdb_structure(&chains, &residues, &atoms, &bonds);
        for (int i = 0; i < atoms; i++) {
            if (!pdb_atom_access(i)) continue;
            if (cls && pdb_atom_class(i) != cls) continue;
            if (arglys_side) {
                char chain[4], id[8], name[8];
                pdb_atom_id(i, chain, id, name);
                const char *a = pdb_atom_iname(i);
                // CB counts as backbone here, so the side chain starts beyond it. strcmp returns 0
                // on a match, hence the negations.
                bool backbone = !std::strcmp(a, "CA") || !std::strcmp(a, "CB") || !std::strcmp(a, "C") ||
                                !std::strcmp(a, "O") || !std::strcmp(a, "N") || !std::strcmp(a, "H");
                // name holds the residue name and a the atom name. The first test is true when the
                // residue is neither ARG nor LYS.
                if ((std::strcmp(name, "ARG") && std::strcmp(name, "LYS")) || backbone) continue;
            }
            n++;
        }
        return n;
    }
    qov_molecule *mol = nullptr;
};

TEST_F(Enabling, WaterSwitchesAndClearsTheCulledFlag)
{
    int water = enabled('w');
    ASSERT_GT(water, 0);
    mol->culled = 1;
    qov_enable_solvent(mol, 0);
    EXPECT_EQ(enabled('w'), 0);
    EXPECT_EQ(mol->culled, 0);
    mol->culled = 1;
    // An arbitrary marker: it survives a call that changes no atom and becomes -1 once the waters
    // really switch.
    mol->skin_order = 5;
    qov_enable_solvent(mol, 0);  // nothing changes: no data dropped, flag still cleared
    EXPECT_EQ(mol->skin_order, 5);
    EXPECT_EQ(mol->culled, 0);
    qov_enable_solvent(mol, 1);
    EXPECT_EQ(enabled('w'), water);
    EXPECT_EQ(mol->skin_order, -1);
    EXPECT_EQ(captured, "");
}

TEST_F(Enabling, ArgLysSideChainsKeepTheirBackbone)
{
    int all = enabled(0), side = enabled(0, true);
    ASSERT_GT(side, 0);
    qov_enable_arglys(mol, 0);
    EXPECT_EQ(captured, "Disabled 11 Arg and Lys side chains.\n");
    EXPECT_EQ(enabled(0, true), 0);
    // The total may drop by the side-chain atoms alone, which shows that backbone and other
    // residues stayed enabled.
    EXPECT_EQ(enabled(0), all - side);
    captured.clear();
    qov_enable_arglys(mol, 1);
    EXPECT_EQ(captured, "");
    EXPECT_EQ(enabled(0), all);
}

TEST_F(Enabling, PickedAtomsToggleAndLoseTheirLabels)
{
    int all = enabled(0);
    qov_toggle_picks(mol);  // no labels: nothing happens
    EXPECT_EQ(enabled(0), all);
    post_molecule_label(mol, 3, 1);
    post_molecule_label(mol, 4, 1);
    qov_toggle_picks(mol);
    EXPECT_EQ(enabled(0), all - 2);
    EXPECT_EQ(molecule_atom_label(mol, 3), 0);
    post_molecule_label(mol, 3, 1);
    qov_toggle_picks(mol);
    // Atom 3 comes back on while atom 4 stays off: all - 2 + 1. Had atom 4 kept its label, it
    // would have toggled too and the count would be back at all.
    EXPECT_EQ(enabled(0), all - 1);
}

}  // namespace
