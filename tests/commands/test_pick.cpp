// Applying picks in process, from the names a pick pass would hand over: the atom report and its
// label line, label toggling, the molecule or model chosen for editing (clones of ensemble
// models, the two refusals), the editable origin and the scene centre on an atom, the picks of
// the clipping mode, and names of no atom. The atoms are found by their ids in the real files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "commands/qov_open.h"
#include "commands/qov_pick.h"
#include "commands/qov_scene.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "qov_core_test.h"
#include "render/qov_clipping.h"
#include "surfaces/qov_platonic.h"

namespace {

const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The five names of an atom given by chain id, residue id and atom name, in the slot's structure.
struct atom_names {
    unsigned int n[5] = {0, 0, 0, 0, 0};
    int atom = -1;
};

atom_names names_of(int slot, int model, char chain, const char *resid, const char *name)
{
    atom_names a;
    pdb_select(molecule[slot].pdb_slot);
    const int c = pdb_lookup_chain(chain);
    const int r = c > 0 ? pdb_lookup_residue(c, resid) : -1;
    pdb_name rname;
    pdb_resid rid;
    int first = -1, last = -1;
    if (r > 0) pdb_residue(c, r, rname, rid, &first, &last);
    if (model > 1) {
        // The same atom in another model: offset by the model's first atom.
        int m0, m1, k0, k1;
        pdb_model_atoms(1, &m0, &m1);
        pdb_model_atoms(model, &k0, &k1);
        first += k0 - m0;
        last += k0 - m0;
    }
    a.atom = first >= 0 ? pdb_match_atom(name, first, last) : -1;
    EXPECT_GE(a.atom, 0) << chain << "-" << resid << "-" << name;
    a.n[0] = static_cast<unsigned int>(slot);
    a.n[1] = static_cast<unsigned int>(model);
    a.n[2] = static_cast<unsigned int>(c);
    a.n[3] = static_cast<unsigned int>(r);
    a.n[4] = static_cast<unsigned int>(a.atom);
    return a;
}

std::string pick(int button, int count, const unsigned int *names)
{
    message_capture log;
    process_main_pick(button, count, names);
    return log.text();
}

// The x, y, z columns of the file's ATOM line that holds `key` (first match).
qov_point file_point(const std::string &file, const std::string &key)
{
    std::string text = read_text(file);
    size_t at = text.find(key);
    if (at == std::string::npos) return {0, 0, 0};
    size_t line = text.rfind('\n', at) + 1;
    const std::string l = text.substr(line, 80);
    return {std::stod(l.substr(30, 8)), std::stod(l.substr(38, 8)), std::stod(l.substr(46, 8))};
}

class Picks : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        setup_platonic();
        close_clipping_planes();
    }
    void TearDown() override
    {
        close_clipping_planes();
        slots_test::TearDown();
    }
    bool open(int slot, const std::string &file)
    {
        if (!readable(file)) return false;
        message_capture quiet;
        return slot == 0 ? open_the_receptor(file.c_str()) : slot == 1 ? open_the_ligand(file.c_str())
                                                                        : open_the_complex(file.c_str());
    }
};

}  // namespace

// Mode 3: the slot's title, then the label, charge, OPLS sigma and epsilon and the file's
// coordinates; a second pick hides the label again.
TEST_F(Picks, AnAtomIsReportedAndItsLabelToggled)
{
    if (!open(0, ubq)) GTEST_SKIP() << ubq << " is not installed";
    gs.pointer_mode = 3;
    const atom_names sd = names_of(0, 0, 'A', "1", "SD");
    const std::string said = pick(1, 5, sd.n);
    const qov_point x = file_point(ubq, " SD  MET A   1 ");
    char coords[64];
    std::snprintf(coords, sizeof coords, "X=[%.2f,%.2f,%.2f]\n", x.x, x.y, x.z);
    EXPECT_EQ(said.rfind("Receptor: A-1:MET-SD         Q=", 0), 0u) << said;
    EXPECT_NE(said.find(coords), std::string::npos) << said;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(Q=(-?\d+\.\d{3}) LJ=\[(\d+\.\d{3}),(\d+\.\d{3})\] X=)")))
        << said;
    EXPECT_GT(std::stod(m[2].str()), 3.0) << "a sulfur's sigma";  // OPLS sulfur: about 3.6 A
    EXPECT_GT(std::stod(m[3].str()), 0.0);
    EXPECT_EQ(molecule_atom_label(&molecule[0], sd.atom), 1);
    pick(1, 5, sd.n);
    EXPECT_EQ(molecule_atom_label(&molecule[0], sd.atom), 0);
}

// Names of no atom are dropped without a word; so are records of other lengths.
TEST_F(Picks, NamesOfNoAtomAreDroppedSilently)
{
    if (!open(0, ubq)) GTEST_SKIP() << ubq << " is not installed";
    gs.pointer_mode = 3;
    const atom_names ok = names_of(0, 0, 'A', "1", "SD");
    struct {
        int slot, chain, residue, atom;
        const char *why;
    } bad[] = {{4, 1, 1, ok.atom, "slot above 3"},
               {1, 1, 1, ok.atom, "empty slot"},
               {0, 9, 1, ok.atom, "no such chain"},
               {0, 1, 999, ok.atom, "no such residue"},
               {0, 1, 1, 100000, "no such atom"},
               {-1, 1, 1, ok.atom, "a slot above any signed one"}};
    for (const auto &b : bad) {
        const unsigned int n[5] = {static_cast<unsigned int>(b.slot), 0, static_cast<unsigned int>(b.chain),
                                   static_cast<unsigned int>(b.residue), static_cast<unsigned int>(b.atom)};
        EXPECT_EQ(pick(1, 5, n), "") << b.why;
    }
    EXPECT_EQ(pick(1, 4, ok.n), "");
    EXPECT_EQ(molecule_atom_label(&molecule[0], ok.atom), 0);
}

// Model numbers above 0 put the model's MODEL serial in brackets before the label.
TEST_F(Picks, AModelOfAnEnsembleIsNamedByItsSerial)
{
    if (!open(1, nmr)) GTEST_SKIP() << nmr << " is not installed";
    gs.pointer_mode = 2;
    const atom_names ca = names_of(1, 2, 'A', "12", "CA");
    const std::string said = pick(1, 5, ca.n);
    EXPECT_EQ(said.rfind("Ligand:   [2]A-12:THR-CA ", 0), 0u) << said;
    EXPECT_EQ(molecule_atom_label(&molecule[1], ca.atom), 0) << "mode 2 only reports";
}

// Mode 4: the molecule itself without an edit scope; the complex never; spawned orientations and
// the base model of an ensemble in scope 1 are refused with their warnings, nothing edited; other
// models are cloned alone (scope 1) or with the ensemble (scope 2), the clone starting where the
// molecule stands; nothing hit gives the mouse back to the scene.
TEST_F(Picks, OrientationPicksChooseTheMoleculeOrACloneOfTheModel)
{
    if (!open(0, ubq) || !open(1, nmr)) GTEST_SKIP() << "test molecules not installed";
    gs.pointer_mode = 4;
    gs.edit_model_scope = 0;
    pick(1, 5, names_of(0, 0, 'A', "1", "SD").n);
    EXPECT_EQ(gs.moving_thing, 0);

    gs.edit_model_scope = 1;
    const qov_transform turned = tf_euler(0.3, 0.2, 0.1);
    gs.mol_rotation[1] = turned;
    const std::string refused = pick(1, 5, names_of(1, 1, 'A', "12", "CA").n);
    EXPECT_NE(refused.find("Please select \"Edit Ensemble\" to edit the first (base) model.\n"), std::string::npos)
        << refused;
    EXPECT_EQ(molecule[MOL_CLONE].open, 0);
    EXPECT_EQ(gs.moving_thing, 0);

    const atom_names m3 = names_of(1, 3, 'A', "12", "CA");
    pick(1, 5, m3.n);
    ASSERT_EQ(molecule[MOL_CLONE].open, 1);
    EXPECT_EQ(gs.moving_thing, MOL_CLONE);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(gs.mol_rotation[MOL_CLONE].m[k], turned.m[k], 1e-12) << k;
    int first, last, clone_first, clone_last;
    qov_model_atoms(&molecule[1], 3, &first, &last);
    qov_model_atoms(&molecule[MOL_CLONE], 1, &clone_first, &clone_last);
    EXPECT_EQ(clone_first, first);
    EXPECT_EQ(clone_last, last);
    EXPECT_EQ(molecule[MOL_CLONE].parent_model, 3) << "model 3 alone";

    gs.edit_model_scope = 2;
    pick(1, 5, m3.n);
    ASSERT_EQ(molecule[MOL_CLONE].open, 1);
    EXPECT_EQ(molecule[MOL_CLONE].parent_model, 0) << "the whole ensemble";
    for (int k = 0; k < 12; k++) EXPECT_NEAR(gs.mol_rotation[MOL_CLONE].m[k], k % 5 == 0 ? 1.0 : 0.0, 1e-12) << k;

    gs.moving_thing = 0;
    molecule[1].model_kind = MODEL_SPAWNED;
    const std::string spawned = pick(1, 5, m3.n);
    molecule[1].model_kind = MODEL_FILE;
    EXPECT_NE(spawned.find("Editing is not allowed in macro-docking mode.\n"), std::string::npos) << spawned;
    EXPECT_EQ(gs.moving_thing, 0);

    pick(1, 0, nullptr);
    EXPECT_EQ(gs.moving_thing, -1);
}

// Mode 5: the atom's place in the frame of model 1 becomes the slot's editable origin (the
// complex has none); nothing hit leaves no origin moving. Mode 6 in a batch run moves nothing.
TEST_F(Picks, OriginAndCentrePicks)
{
    if (!open(0, ubq) || !open(2, ubq)) GTEST_SKIP() << ubq << " is not installed";
    gs.pointer_mode = 5;
    const atom_names sd = names_of(0, 0, 'A', "1", "SD");
    pick(1, 5, sd.n);
    const qov_transform kept = qov_enter_model_frame(&molecule[0]);
    const qov_point want = pdb_atom_pt(sd.atom);
    qov_leave_model_frame(&molecule[0], kept);
    const qov_point got = pt_tfpt(gs.origin_edit[0], qov_point{0, 0, 0});
    EXPECT_NEAR(d_ptpt(got, want), 0.0, 1e-9);
    EXPECT_EQ(gs.moving_origin, 0);
    EXPECT_EQ(gs.edits_pending, 1);
    gs.moving_origin = -1;
    pick(1, 5, names_of(2, 0, 'A', "1", "SD").n);
    EXPECT_EQ(gs.moving_origin, -1) << "the complex has no editable origin";
    gs.moving_origin = 0;
    pick(1, 0, nullptr);
    EXPECT_EQ(gs.moving_origin, -1);

    gs.pointer_mode = 6;
    const qov_point centre = qov_get_user_centre();
    const std::string said = pick(1, 5, sd.n);
    EXPECT_EQ(said.rfind("Receptor:", 0), 0u) << said;
    EXPECT_NEAR(d_ptpt(qov_get_user_centre(), centre), 0.0, 0.0) << "batch runs never move the scene";
}

// The clipping mode (or the mouse moving planes in another mode): button 1 makes a plane current
// and nothing hit clears it; button 2 enables; button 3 marks a plane, or flips the marks of every
// box plane. Outside it, buttons 2 and 3 and plane names do nothing.
TEST_F(Picks, ClippingModePicksSelectEnableAndMarkPlanes)
{
    open_clipping_planes(10.0);
    const unsigned int one[1] = {1}, four[1] = {4};
    gs.pointer_mode = 3;
    pick(1, 1, one);
    pick(2, 0, nullptr);
    pick(3, 1, four);
    EXPECT_EQ(current_clipping_plane(), -1);
    qov_clip_plane p{};
    ASSERT_TRUE(clipping_plane_record(4, &p));
    EXPECT_EQ(p.marked, 0);

    gs.pointer_mode = 2;
    pick(1, 1, one);
    EXPECT_EQ(current_clipping_plane(), 1);
    ASSERT_TRUE(clipping_plane_record(1, &p));
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.enabled, 0);
    pick(2, 0, nullptr);
    EXPECT_EQ(any_active_planes(), 1);
    pick(3, 1, four);
    ASSERT_TRUE(clipping_plane_record(4, &p));
    EXPECT_EQ(p.marked, 1);
    pick(3, 0, nullptr);  // box planes' marks flip; the free plane 1 keeps its own
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(clipping_plane_record(i, &p));
        EXPECT_EQ(p.marked, i == 4 || i == 1 ? 0 : 1) << i;
    }
    pick(1, 0, nullptr);
    EXPECT_EQ(current_clipping_plane(), -1);

    // Button 2 on a plane makes it current and flips it.
    gs.pointer_mode = 3;
    gs.space_flag = 2;
    pick(2, 1, one);
    EXPECT_EQ(current_clipping_plane(), 1);
    EXPECT_EQ(any_active_planes(), 0);
    gs.space_flag = 0;
}

// The pick names of a half bond carry the residue found for its atom: for every atom of a
// multi-chain structure and of an ensemble, the chain and residue that list it.
TEST_F(Picks, EveryAtomIsFoundInTheChainAndResidueThatHoldIt)
{
    const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";
    int checked = 0;
    for (const std::string &file : {tii, nmr}) {
        if (!open(0, file)) continue;
        pdb_select(molecule[0].pdb_slot);
        int chains, residues, atoms, bonds;
        pdb_structure(&chains, &residues, &atoms, &bonds);
        int seen = 0;
        for (int c = 1; c <= chains; c++) {
            char id[2];
            int nr, na, nb;
            pdb_chain(c, id, &nr, &na, &nb);
            for (int r = 1; r <= nr; r++) {
                pdb_name name;
                pdb_resid rid;
                int first, last;
                pdb_residue(c, r, name, rid, &first, &last);
                for (int a = first; a <= last; a++, seen++) {
                    ASSERT_EQ(pdb_chain_atom(a), c) << file << " atom " << a;
                    ASSERT_EQ(pdb_residue_atom(a), r) << file << " atom " << a;
                }
            }
        }
        EXPECT_EQ(seen, atoms) << file;
        EXPECT_EQ(pdb_residue_atom(-1), -1);
        EXPECT_EQ(pdb_residue_atom(atoms), -1);
        checked++;
    }
    if (!checked) GTEST_SKIP() << "test molecules not installed";
}
