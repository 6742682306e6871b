// Hydrogen bonds against an all-pairs search of the same rules written here:
// ubiquitin's helix, limits of distance, angle and acceptor plane, donors that
// may not donate, an NMR ensemble shown whole, and the bonds across a docked
// pose, where the pose that puts 2SNI's inhibitor back in place must give the
// bonds between the two bound files as read.
#include "surfaces/qov_hbonds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/message_capture.h"
#include "../common/pdb_atoms.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_solvent.h"
#include "tests/runtime/child_run.h"

namespace {

struct bond {
    qov_point donor, acceptor;
};

// ---- The rules, pair by pair ----------------------------------------------------------------

// An atom of one structure with the transform that puts it in the common frame.
struct placed_atom {
    int pdb_slot;
    int atom;
    qov_transform frame;  // applied to the coordinates as read
};

qov_point where(const placed_atom &a, int atom)
{
    pdb_select(a.pdb_slot);
    return pt_tfpt(a.frame, pdb_atom_basept(atom));
}

double degrees_between(qov_vector a, qov_vector b)
{
    double c = dot_product(a, b) / (mag_vector(a) * mag_vector(b));
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

// H donates to A: H has one bonded atom D (not A) named N*, O* or S*;
// |H - A| <= 3.5; the angle D-H...A is at least 105 degrees; for lone-pair
// codes 4 and 5 with two bonded atoms, H-A lies within 30 degrees of the
// plane of A and those atoms.
bool donates(const placed_atom &h, const placed_atom &a, qov_point *d)
{
    pdb_select(h.pdb_slot);
    const int *nb;
    if (pdb_atom_atoms(h.atom, &nb) != 1) return false;
    if (h.pdb_slot == a.pdb_slot && nb[0] == a.atom) return false;
    char first = pdb_atom_iname(nb[0])[0];
    if (first != 'N' && first != 'O' && first != 'S') return false;
    qov_point ph = where(h, h.atom), pa = where(a, a.atom);
    *d = where(h, nb[0]);
    if (d2_ptpt(ph, pa) > 12.25) return false;
    if (180.0 - degrees_between(v_ptpt(*d, ph), v_ptpt(ph, pa)) < 105.0 - 1e-4) return false;
    pdb_select(a.pdb_slot);
    int code = pdb_atom_lp(a.atom);
    if ((code == 4 || code == 5) && pdb_atom_atoms(a.atom, &nb) >= 2) {
        qov_vector n = v_cross(v_ptpt(pa, where(a, nb[0])), v_ptpt(pa, where(a, nb[1])));
        if (std::fabs(90.0 - degrees_between(n, v_ptpt(ph, pa))) > 30.0 + 1e-4) return false;
    }
    return true;
}

// The donors and acceptors of a structure that take part: enabled, first
// alternate location, within [first, last].
void sites_of(int pdb_slot, int first, int last, std::vector<int> *donors, std::vector<int> *acceptors)
{
    pdb_select(pdb_slot);
    for (int i = first; i <= last; i++) {
        char alt = pdb_atom_altatm(i);
        if (!pdb_atom_access(i) || (alt != ' ' && alt != 'A' && alt)) continue;
        if (pdb_atom_pr(i)) donors->push_back(i);
        if (pdb_atom_lp(i)) acceptors->push_back(i);
    }
}

// Every bond from donors of structure x to acceptors of structure y.
void all_pairs(const placed_atom &x, const std::vector<int> &donors, int hydrogens, const placed_atom &y,
               const std::vector<int> &acceptors, bool same_model, std::vector<bond> *out)
{
    for (int h : donors)
        for (int a : acceptors) {
            placed_atom ph = x, pa = y;
            ph.atom = h;
            pa.atom = a;
            if (same_model) {
                pdb_select(x.pdb_slot);
                if (pdb_atom_model(h) != pdb_atom_model(a)) continue;
            }
            qov_point d;
            if (donates(ph, pa, &d)) out->push_back(bond{hydrogens ? where(x, h) : d, where(y, a)});
        }
}

qov_transform docking_frame(const qov_molecule *mol, int model)
{
    pdb_select(mol->pdb_slot);
    qov_transform user;
    pdb_get_transform(&user);
    return tf_tftf(user, qov_model_to_origin(mol, model));
}

std::vector<bond> brute_molecule(const qov_molecule *mol, int hydrogens, bool same_model = true)
{
    int first, last;
    qov_model_atoms(mol, mol->shown_model, &first, &last);
    std::vector<int> donors, acceptors;
    sites_of(mol->pdb_slot, first, last, &donors, &acceptors);
    placed_atom p{mol->pdb_slot, -1, docking_frame(mol, mol->shown_model)};
    std::vector<bond> out;
    all_pairs(p, donors, hydrogens, p, acceptors, same_model, &out);
    return out;
}

std::vector<bond> as_bonds(int n, const qov_point *d, const qov_point *a)
{
    std::vector<bond> b;
    for (int k = 0; k < n; k++) b.push_back(bond{d[k], a[k]});
    return b;
}

// The same bonds (ends within 1e-3 A), each matched once.
void expect_same_bonds(const std::vector<bond> &found, const std::vector<bond> &expected)
{
    EXPECT_EQ(found.size(), expected.size());
    std::vector<bool> used(found.size(), false);
    int missing = 0;
    for (const bond &e : expected) {
        bool hit = false;
        for (size_t k = 0; k < found.size() && !hit; k++) {
            if (used[k] || d2_ptpt(found[k].donor, e.donor) > 1e-6 || d2_ptpt(found[k].acceptor, e.acceptor) > 1e-6)
                continue;
            used[k] = hit = true;
        }
        missing += !hit;
    }
    EXPECT_EQ(missing, 0);
}

std::vector<bond> module_bonds(const qov_molecule *mol, int hydrogens)
{
    qov_point *d, *a;
    int n = qov_molecule_hbonds(mol, hydrogens, &d, &a);
    std::vector<bond> b = as_bonds(n, d, a);
    if (n == 0) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(a, nullptr);
    }
    qov_vm_free(d);
    qov_vm_free(a);
    return b;
}

// ---- Fixture ----------------------------------------------------------------------------------

class HydrogenBonds : public CapturingTest {
protected:
    void SetUp() override
    {
        CapturingTest::SetUp();
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        qov_allocate_molecules();
        receptor = &molecule[MOL_RECEPTOR];
        ligand = &molecule[MOL_LIGAND];
        complex = &molecule[MOL_COMPLEX];
    }
    void TearDown() override
    {
        close_molecule(receptor);
        close_molecule(ligand);
        qov_delete_hbonds(-1);
        CapturingTest::TearDown();
    }
    bool open(qov_molecule *mol, const std::string &path)
    {
        if (path.empty() || access(path.c_str(), R_OK) != 0) return false;
        int slot = mol == receptor ? 0 : 1;
        bool ok = open_molecule(mol, slot, slot + 1, path.c_str()) == 1;
        if (ok) qov_model_setup_one(mol);
        return ok;
    }
    // The structure index of an atom, by residue number, atom name and chain
    // (0: any).
    int atom_of(const qov_molecule *mol, const char *residue, const char *name, char chain_id = 0)
    {
        pdb_select(mol->pdb_slot);
        int c, r, n, b;
        pdb_structure(&c, &r, &n, &b);
        for (int i = 0; i < n; i++) {
            char chain[4], id[8], res[8];
            pdb_atom_id(i, chain, id, res);
            if (chain_id && chain[0] != chain_id) continue;
            if (!std::strcmp(id, residue) && !std::strcmp(pdb_atom_iname(i), name)) return i;
        }
        return -1;
    }
    qov_point docked(const qov_molecule *mol, int atom)
    {
        pdb_select(mol->pdb_slot);
        return pt_tfpt(docking_frame(mol, mol->shown_model), pdb_atom_basept(atom));
    }
    qov_molecule *receptor = nullptr, *ligand = nullptr, *complex = nullptr;
};

TEST_F(HydrogenBonds, UbiquitinHelixAndTheAllPairsSearchAgree)
{
    if (!open(receptor, ubiquitin_file())) GTEST_SKIP() << "1ubq is not installed";
    qov_enable_solvent(receptor, 0);
    std::vector<bond> found = module_bonds(receptor, 1);
    EXPECT_GE(found.size(), 60u);
    EXPECT_LE(found.size(), 150u);
    expect_same_bonds(found, brute_molecule(receptor, 1));
    // The helix 23-34: the N-H of residues 26..35 bonds to the O of i - 4.
    for (int i = 26; i <= 35; i++) {
        const qov_point h = docked(receptor, atom_of(receptor, std::to_string(i).c_str(), "H"));
        const qov_point o = docked(receptor, atom_of(receptor, std::to_string(i - 4).c_str(), "O"));
        bool present = false;
        for (const bond &b : found) present = present || (d2_ptpt(b.donor, h) < 1e-6 && d2_ptpt(b.acceptor, o) < 1e-6);
        EXPECT_TRUE(present) << "residue " << i;
    }
    expect_same_bonds(module_bonds(receptor, 0), brute_molecule(receptor, 0));
}

// Limits of the rules, on atoms of ubiquitin moved far from the rest: Ser 65
// HG (on OG) donates; Val 70's carbonyl O (one bonded atom) and His 68's NE2
// (ring N, bonded to CE1 and CD2) accept.
TEST_F(HydrogenBonds, LimitsOfDistanceAngleAndPlane)
{
    if (!open(receptor, ubiquitin_file())) GTEST_SKIP() << "1ubq is not installed";
    const int hg = atom_of(receptor, "65", "HG"), og = atom_of(receptor, "65", "OG");
    const int o = atom_of(receptor, "70", "O"), ne2 = atom_of(receptor, "68", "NE2");
    const int ce1 = atom_of(receptor, "68", "CE1"), cd2 = atom_of(receptor, "68", "CD2");
    ASSERT_TRUE(hg >= 0 && og >= 0 && o >= 0 && ne2 >= 0 && ce1 >= 0 && cd2 >= 0);
    pdb_select(receptor->pdb_slot);
    const int *nb;
    ASSERT_EQ(pdb_atom_atoms(ne2, &nb), 2);
    ASSERT_EQ(pdb_atom_lp(ne2), 5);
    ASSERT_EQ(pdb_atom_lp(o), 4);
    const qov_point base = pt_make(300.0, 300.0, 300.0);
    auto at = [&](double x, double y, double z) { return pt_make(base.x + x, base.y + y, base.z + z); };
    const double deg = M_PI / 180.0;
    struct Case {
        const char *what;
        bool ring;      // acceptor NE2 (else the carbonyl O)
        double dist;    // |H - A|
        double bend;    // 180 - angle D-H...A, in the xy plane
        double tilt;    // angle of H-A out of the ring plane
        bool bond;
    } cases[] = {
        {"3.50 A", false, 3.50, 0, 0, true},         {"3.51 A", false, 3.51, 0, 0, false},
        {"angle 105", false, 3.0, 75, 0, true},      {"angle 104", false, 3.0, 76, 0, false},
        {"plane 30", true, 3.0, 0, 30, true},        {"plane 31", true, 3.0, 0, 31, false},
        {"carbonyl, no plane", false, 3.0, 0, 80, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // H at the base, D behind it on -x, A along the bend in the xy plane,
        // or for the tilt, out of the ring plane (which holds x and z).
        const double t = c.tilt * deg, b = c.bend * deg;
        const qov_vector u = c.tilt != 0 ? v_make(std::cos(t), std::sin(t), 0.0)
                                         : v_make(std::cos(b), std::sin(b), 0.0);
        const qov_point pa = at(c.dist * u.x, c.dist * u.y, c.dist * u.z);
        pdb_atom_set_basept(hg, base);
        pdb_atom_set_basept(og, at(-1.0, 0.0, 0.0));
        if (c.tilt != 0) pdb_atom_set_basept(og, at(-u.x, -u.y, -u.z));
        const int acceptor = c.ring ? ne2 : o;
        pdb_atom_set_basept(acceptor, pa);
        pdb_atom_set_basept(ce1, pt_make(pa.x + 1.0, pa.y, pa.z));
        pdb_atom_set_basept(cd2, pt_make(pa.x, pa.y, pa.z + 1.0));
        if (!c.ring) pdb_atom_set_basept(ne2, at(50, 50, 50));
        if (c.ring) pdb_atom_set_basept(o, at(-50, -50, -50));
        std::vector<bond> found = module_bonds(receptor, 1);
        const qov_point h = docked(receptor, hg), a = docked(receptor, acceptor);
        bool present = false;
        for (const bond &x : found) present = present || (d2_ptpt(x.donor, h) < 1e-6 && d2_ptpt(x.acceptor, a) < 1e-6);
        EXPECT_EQ(present, c.bond);
        expect_same_bonds(found, brute_molecule(receptor, 1));
    }
}

// A polar hydrogen bonded to carbon, or to two atoms (CONECT records), never
// donates.
TEST_F(HydrogenBonds, HydrogenOnCarbonOrOnTwoAtomsNeverDonates)
{
    temp_dir dir;
    FILE *f = fopen((dir / "donors.pdb").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Chain A: a serine without OG whose HG hangs on CB. Chain B: a serine
    // whose HG hangs on OG and on CB. Chain C: a glycine whose O accepts.
    const char *lines[] = {
        "ATOM      1  N   SER A   1       0.000   1.458   0.000  1.00  0.00           N",
        "ATOM      2  CA  SER A   1       0.000   0.000   0.000  1.00  0.00           C",
        "ATOM      3  C   SER A   1       1.525   0.000   0.000  1.00  0.00           C",
        "ATOM      4  O   SER A   1       2.150   1.060   0.000  1.00  0.00           O",
        "ATOM      5  CB  SER A   1      -0.520  -0.780  -1.200  1.00  0.00           C",
        "ATOM      6  HG  SER A   1      -0.300  -1.850  -1.200  1.00  0.00           H",
        "ATOM      7  N   SER B   1      20.000   1.458   0.000  1.00  0.00           N",
        "ATOM      8  CA  SER B   1      20.000   0.000   0.000  1.00  0.00           C",
        "ATOM      9  C   SER B   1      21.525   0.000   0.000  1.00  0.00           C",
        "ATOM     10  O   SER B   1      22.150   1.060   0.000  1.00  0.00           O",
        "ATOM     11  CB  SER B   1      19.480  -0.780  -1.200  1.00  0.00           C",
        "ATOM     12  OG  SER B   1      19.700  -2.180  -1.200  1.00  0.00           O",
        "ATOM     13  HG  SER B   1      19.200  -2.500  -0.450  1.00  0.00           H",
        "ATOM     14  N   GLY C   1      40.000   1.458   0.000  1.00  0.00           N",
        "ATOM     15  CA  GLY C   1      40.000   0.000   0.000  1.00  0.00           C",
        "ATOM     16  C   GLY C   1      41.525   0.000   0.000  1.00  0.00           C",
        "ATOM     17  O   GLY C   1      42.150   1.060   0.000  1.00  0.00           O",
        "CONECT    6    5",
        "CONECT   13   11",
        "END",
    };
    for (const char *l : lines) fprintf(f, "%s\n", l);
    fclose(f);
    ASSERT_TRUE(open(receptor, dir / "donors.pdb")) << captured;
    const int on_carbon = atom_of(receptor, "1", "HG", 'A'), on_two = atom_of(receptor, "1", "HG", 'B');
    const int acceptor = atom_of(receptor, "1", "O", 'C');
    ASSERT_TRUE(on_carbon >= 0 && on_two >= 0 && acceptor >= 0);
    pdb_select(receptor->pdb_slot);
    const int *nb;
    ASSERT_GT(pdb_atom_pr(on_carbon), 0);
    ASSERT_EQ(pdb_atom_atoms(on_carbon, &nb), 1);
    ASSERT_EQ(std::string(pdb_atom_iname(nb[0])), "CB");
    ASSERT_EQ(pdb_atom_atoms(on_two, &nb), 2);
    // Each hydrogen in turn 2 A straight out from the acceptor, its bonded
    // atoms behind it.
    for (int h : {on_carbon, on_two}) {
        const qov_point pa = pdb_atom_basept(acceptor);
        pdb_atom_set_basept(h, pt_make(pa.x - 2.0, pa.y, pa.z));
        pdb_atom_atoms(h, &nb);
        pdb_atom_set_basept(nb[0], pt_make(pa.x - 3.0, pa.y, pa.z));
        std::vector<bond> found = module_bonds(receptor, 1);
        for (const bond &b : found) EXPECT_GT(d2_ptpt(b.donor, docked(receptor, h)), 1e-6);
        expect_same_bonds(found, brute_molecule(receptor, 1));
        pdb_select(receptor->pdb_slot);
        pdb_atom_set_basept(h, pt_make(pa.x - 30.0, pa.y, pa.z));
    }
}

TEST_F(HydrogenBonds, NmrEnsembleShownWholeBondsWithinEachModel)
{
    if (!open(receptor, "/usr/share/freesasa/test-data/1d3z.pdb")) GTEST_SKIP() << "1d3z is not installed";
    ASSERT_EQ(receptor->model_kind, MODEL_FILE);
    receptor->shown_model = 0;
    std::vector<bond> with_d = module_bonds(receptor, 0), with_h = module_bonds(receptor, 1);
    expect_same_bonds(with_d, brute_molecule(receptor, 0));
    expect_same_bonds(with_h, brute_molecule(receptor, 1));
    EXPECT_GT(with_h.size(), 10u * 50u);
    EXPECT_GT(brute_molecule(receptor, 1, false).size(), with_h.size()) << "models are superposed";

    // The slot: switching the hydrogen display moves the donor ends from D to H.
    receptor->show_hbonds = 1;
    receptor->show_hydrogen = 0;
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    const qov_point *d, *a;
    ASSERT_EQ(qov_get_hbonds(0, &d, &a), (int)with_d.size());
    expect_same_bonds(as_bonds((int)with_d.size(), d, a), with_d);
    receptor->show_hydrogen = 1;
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    ASSERT_EQ(qov_get_hbonds(0, &d, &a), (int)with_h.size());
    expect_same_bonds(as_bonds((int)with_h.size(), d, a), with_h);
    double moved = 0.0;
    for (size_t k = 0; k < with_h.size(); k++) moved = std::max(moved, d_ptpt(d[k], with_d[k].donor));
    EXPECT_GT(moved, 0.9);
    // One model shown: a smaller slot, made again for the new key.
    receptor->shown_model = 3;
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(0), (int)brute_molecule(receptor, 1).size());
    EXPECT_LT(qov_num_hbonds(0), (int)with_h.size() / 5);
}

// ---- Across a pose ----------------------------------------------------------------------------

// The angles and separation of the pose that carries the ligand's docking
// frame onto `target` (a rigid move expressed in the receptor's docking frame).
qov_soln pose_for(qov_transform target)
{
    qov_soln s{};
    const qov_vector t = v_tf(target);
    const double d = mag_vector(t);
    const qov_vector u = v_make(t.x / d, t.y / d, t.z / d);
    const double rb = std::acos(u.z), rg = std::atan2(u.y, -u.x);
    // E_R u = z, and E_R^T E_L is the rotation of the target.
    const qov_transform er = tf_euler(0.0, rb, rg);
    double la, lb, lg;
    euler_tf(tf_tftf(tf_rtf(target), er), &la, &lb, &lg);
    s.ligand_alpha = (float)la;
    s.ligand_beta = (float)lb;
    s.ligand_gamma = (float)lg;
    s.receptor_beta = (float)rb;
    s.receptor_gamma = (float)rg;
    s.r12 = (float)d;
    s.receptor_model = s.ligand_model = 1;
    return s;
}

// Bonds between the two structures in one common frame (receptor donors to
// ligand acceptors, then the reverse), hydrogens shown.
std::vector<bond> brute_across(const qov_molecule *r, qov_transform rf, const qov_molecule *l, qov_transform lf)
{
    std::vector<int> rd, ra, ld, la;
    int c, res, n, b;
    pdb_select(r->pdb_slot);
    pdb_structure(&c, &res, &n, &b);
    sites_of(r->pdb_slot, 0, n - 1, &rd, &ra);
    pdb_select(l->pdb_slot);
    pdb_structure(&c, &res, &n, &b);
    sites_of(l->pdb_slot, 0, n - 1, &ld, &la);
    placed_atom pr{r->pdb_slot, -1, rf}, pl{l->pdb_slot, -1, lf};
    std::vector<bond> out;
    all_pairs(pr, rd, 1, pl, la, false, &out);
    all_pairs(pl, ld, 1, pr, ra, false, &out);
    return out;
}

TEST_F(HydrogenBonds, PoseThatRestoresThe2sniComplexGivesItsBonds)
{
    if (!open(receptor, bm5_file("2SNI_r_b-matched.pdb")) || !open(ligand, bm5_file("2SNI_l_b-matched.pdb")))
        GTEST_SKIP() << "the 2SNI case is not under " << bm5_place();
    qov_model_setup_two(receptor, ligand, 0);
    const qov_transform mr = docking_frame(receptor, 1), ml = docking_frame(ligand, 1);
    // Ligand docking frame -> file frame -> receptor docking frame.
    const qov_transform back = tf_tftf(tf_inverse(ml), mr);
    qov_docking results{};
    qov_soln solutions[2] = {pose_for(back), pose_for(back)};
    // A second pose: the inhibitor turned 20 degrees about its own z.
    solutions[1].ligand_gamma += (float)(20.0 * M_PI / 180.0);
    results.n_solutions = 2;
    results.soln = solutions;
    // As the shown solution puts them: the origins r12 apart.
    receptor->origin_offset = pt_zero();
    ligand->origin_offset = pt_make(0.0, 0.0, solutions[0].r12);

    const std::vector<bond> bound = brute_across(receptor, mr, ligand, mr);
    ASSERT_GT(bound.size(), 5u);
    qov_point *d, *a;
    int n = qov_complex_hbonds(&results, receptor, 1, ligand, 1, 0, &d, &a);
    { SCOPED_TRACE("bound"); expect_same_bonds(as_bonds(n, d, a), bound); }
    qov_vm_free(d);
    qov_vm_free(a);

    // The second pose, worked out here: the ligand's docking frame turned,
    // lifted by r12 and turned back by the receptor angles.
    const qov_soln &s = solutions[1];
    qov_transform place = tf_tftf(tf_tftf(tf_euler(s.ligand_alpha, s.ligand_beta, s.ligand_gamma),
                                          tf_translate(v_make(0, 0, s.r12))),
                                  tf_transpose(tf_euler(0.0, s.receptor_beta, s.receptor_gamma)));
    const std::vector<bond> turned = brute_across(receptor, mr, ligand, tf_tftf(ml, place));

    // The slot follows the solution.
    complex->show_hbonds = 1;
    receptor->show_hydrogen = ligand->show_hydrogen = 1;
    qov_create_hbonds(&results, receptor, ligand, complex, 0);
    EXPECT_EQ(qov_num_hbonds(2), (int)bound.size());
    qov_create_hbonds(&results, receptor, ligand, complex, 1);
    const qov_point *sd, *sa;
    n = qov_get_hbonds(2, &sd, &sa);
    { SCOPED_TRACE("turned"); expect_same_bonds(as_bonds(n, sd, sa), turned); }
    EXPECT_NE(n, (int)bound.size());
    // Without a solution the ligand sits up the z axis, unturned.
    qov_create_hbonds(&results, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(2),
              (int)brute_across(receptor, mr, ligand, tf_tftf(ml, tf_translate(v_make(0, 0, s.r12)))).size());
    complex->show_hbonds = 0;
}

// ---- Slots ------------------------------------------------------------------------------------

TEST_F(HydrogenBonds, SlotsEmptyAndNeverOutliveTheirAtoms)
{
    // Nothing loaded: every slot stays not computed, and nothing is said.
    receptor->show_hbonds = ligand->show_hbonds = complex->show_hbonds = 1;
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    for (int s = 0; s < 3; s++) EXPECT_EQ(qov_num_hbonds(s), -1);
    qov_point *d = nullptr, *a = nullptr;
    EXPECT_EQ(qov_molecule_hbonds(receptor, 1, &d, &a), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(qov_complex_hbonds(nullptr, receptor, 1, ligand, 1, 3, &d, &a), 0);
    const qov_point *cd, *ca;
    EXPECT_EQ(qov_get_hbonds(0, &cd, &ca), 0);
    EXPECT_EQ(cd, nullptr);
    EXPECT_EQ(captured, "");
    if (!open(receptor, ubiquitin_file()) || !open(ligand, tii_file())) GTEST_SKIP() << "test molecules missing";
    qov_model_setup_two(receptor, ligand, 0);
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    const int ubq = qov_num_hbonds(0);
    EXPECT_GT(ubq, 0);
    EXPECT_GT(qov_num_hbonds(1), 0);
    EXPECT_GE(qov_num_hbonds(2), 0);
    // Placing the pair again moves their docking frames: every slot goes.
    qov_model_setup_two(receptor, ligand, 0);
    for (int s = 0; s < 3; s++) EXPECT_EQ(qov_num_hbonds(s), -1);
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(0), ubq);
    // Switching the receptor's water drops its slot and the complex slot.
    qov_enable_solvent(receptor, 0);
    EXPECT_EQ(qov_num_hbonds(0), -1);
    EXPECT_EQ(qov_num_hbonds(2), -1);
    EXPECT_GT(qov_num_hbonds(1), 0);
    // Every atom switched off: no bonds.
    pdb_select(receptor->pdb_slot);
    int c, r, n, b;
    pdb_structure(&c, &r, &n, &b);
    for (int i = 0; i < n; i++) pdb_atom_set_access(i, 0);
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(0), 0);
    // Opening another molecule in the slot drops it too; the next refresh
    // finds the new molecule's bonds.
    ASSERT_TRUE(open(receptor, tii_file()));
    EXPECT_EQ(qov_num_hbonds(0), -1);
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(0), qov_num_hbonds(1));
    close_molecule(ligand);
    EXPECT_EQ(qov_num_hbonds(1), -1);
    // A molecule whose display is off keeps its slot as it was, keys and all.
    const int kept = qov_num_hbonds(0);
    receptor->show_hbonds = 0;
    receptor->show_hydrogen = !receptor->show_hydrogen;
    qov_create_hbonds(nullptr, receptor, ligand, complex, -1);
    EXPECT_EQ(qov_num_hbonds(0), kept);
}

}  // namespace
