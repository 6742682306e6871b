// Reference-complex comparison: the pairing of reference atoms (CA or C1* per
// residue, hetero atoms by name), the fit of the complex onto the receptor,
// the stored reference points and the RMS of docking poses, checked against
// points gathered straight from the structures and rigid motions composed by
// hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/qov_fit.h"
#include "molecules/qov_atom_data.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "tests/common/bm5_files.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

const std::string protease = "/usr/share/pymol/data/tut/1hpv.pdb";
bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The docking benchmark cases beside the checkout.
const std::string bm5 = bm5_place();

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ATOM records of one chain of a PDB text, shifted by (dx, dy, dz).
std::string chain_atoms(const std::string &text, char chain, double dx = 0, double dy = 0, double dz = 0)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54 || line[21] != chain) continue;
        char xyz[32];
        std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", std::stod(line.substr(30, 8)) + dx,
                      std::stod(line.substr(38, 8)) + dy, std::stod(line.substr(46, 8)) + dz);
        out += line.substr(0, 30) + xyz + line.substr(54) + "\n";
    }
    return out;
}

// ---- Rigid motions composed by hand: p -> R p + t -------------------------------------------

struct Rigid {
    double R[3][3];
    double t[3];
};

Rigid identity()
{
    return Rigid{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
}

Rigid shift(double x, double y, double z)
{
    Rigid m = identity();
    m.t[0] = x;
    m.t[1] = y;
    m.t[2] = z;
    return m;
}

// `first`, then `second`.
Rigid then(const Rigid &first, const Rigid &second)
{
    Rigid m{};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) m.R[i][j] += second.R[i][k] * first.R[k][j];
        m.t[i] = second.t[i];
        for (int k = 0; k < 3; k++) m.t[i] += second.R[i][k] * first.t[k];
    }
    return m;
}

// Rz(a) Ry(b) Rz(g).
Rigid euler(double a, double b, double g)
{
    auto rz = [](double x) { return Rigid{{{cos(x), -sin(x), 0}, {sin(x), cos(x), 0}, {0, 0, 1}}, {0, 0, 0}}; };
    Rigid ry{{{cos(b), 0, sin(b)}, {0, 1, 0}, {-sin(b), 0, cos(b)}}, {0, 0, 0}};
    return then(then(rz(g), ry), rz(a));
}

Rigid inverse(const Rigid &m)
{
    Rigid r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.R[i][j] = m.R[j][i];
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) r.t[i] -= r.R[i][k] * m.t[k];
    return r;
}

qov_point apply(const Rigid &m, qov_point p)
{
    double v[3] = {p.x, p.y, p.z}, w[3];
    for (int i = 0; i < 3; i++) w[i] = m.R[i][0] * v[0] + m.R[i][1] * v[1] + m.R[i][2] * v[2] + m.t[i];
    return pt_make(w[0], w[1], w[2]);
}

qov_transform as_transform(const Rigid &m)
{
    qov_transform t;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) t.m[4 * i + j] = m.R[i][j];
        t.m[4 * i + 3] = m.t[i];
    }
    return t;
}

double rms_of(const std::vector<qov_point> &a, const std::vector<qov_point> &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); i++) s += d2_ptpt(a[i], b[i]);
    return std::sqrt(s / a.size());
}

class Complex : public MoleculeSlotsTest {
protected:
    void TearDown() override
    {
        qov_complex_close();
        MoleculeSlotsTest::TearDown();
    }

    // Receptor, ligand and complex opened and set up as a pair along z, with
    // the ligand at its file distance (no automatic positioning).
    void open_set(const std::string &r, const std::string &l, const std::string &c)
    {
        ASSERT_EQ(open_molecule(&molecule[MOL_RECEPTOR], 0, 1, r.c_str()), 1) << r;
        ASSERT_EQ(open_molecule(&molecule[MOL_LIGAND], 1, 2, l.c_str()), 1) << l;
        ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, c.c_str()), 1) << c;
        for (int k = 0; k < 3; k++) qov_model_setup_one(&molecule[k]);
        qov_model_setup_two(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], 0);
    }

    // The 1hpv protease dimer: chain A the receptor, chain B the ligand, the
    // whole file the complex.
    void open_protease(double lx = 0, double ly = 0, double lz = 0)
    {
        std::string text = slurp(protease);
        open_set(file("r.pdb", chain_atoms(text, 'A') + "TER\n"),
                 file("l.pdb", chain_atoms(text, 'B', lx, ly, lz) + "TER\n"), protease);
    }

    double separation() const { return d_ptpt(molecule[MOL_RECEPTOR].origin_offset, molecule[MOL_LIGAND].origin_offset); }

    // Opens `b` in slot b_slot and `a` in the slot it pairs against (the receptor for the complex,
    // else the complex) and pairs b's residues with a's: the pair count (-1 when a file does not
    // open), the points in *pa and *pb, the pairing's log in `captured`.
    int pair_texts(const std::string &a, const std::string &b, int b_slot, const qov_point **pa, const qov_point **pb)
    {
        const int a_slot = b_slot == MOL_COMPLEX ? MOL_RECEPTOR : MOL_COMPLEX;
        const std::string fa = file("a.pdb", a), fb = file("b.pdb", b);
        if (open_molecule(&molecule[a_slot], a_slot, a_slot + 1, fa.c_str()) != 1 ||
            open_molecule(&molecule[b_slot], b_slot, b_slot + 1, fb.c_str()) != 1)
            return -1;
        captured.clear();
        collect_matching_atoms(&molecule[a_slot], 1, &molecule[b_slot], 1);
        return qov_matched_pairs(pa, pb);
    }

    // CA atoms of one chain of model k, by residue id, in the docking frame of
    // model 1: read straight from the structure.
    static std::map<std::string, qov_point> ca_atoms(const qov_molecule *mol, char chain, int k = 1)
    {
        std::map<std::string, qov_point> out;
        pdb_select(mol->pdb_slot);
        qov_transform frame = qov_model_to_origin(mol, 1);
        int first, last;
        qov_model_atoms(mol, k, &first, &last);
        for (int i = first; i <= last; i++) {
            char ch[2], id[8], name[8];
            if (!pdb_atom_id(i, ch, id, name) || ch[0] != chain || std::strcmp(pdb_atom_iname(i), "CA") != 0)
                continue;
            out[id] = pt_tfpt(frame, pdb_atom_pt(i));
        }
        return out;
    }

    // Complex and ligand reference points paired by residue id.
    static void reference_pairs(char chain, std::vector<qov_point> *c, std::vector<qov_point> *l, int k = 1)
    {
        auto cx = ca_atoms(&molecule[MOL_COMPLEX], chain), lig = ca_atoms(&molecule[MOL_LIGAND], chain, k);
        for (const auto &[id, p] : lig) {
            if (!cx.count(id)) continue;
            c->push_back(cx[id]);
            l->push_back(p);
        }
    }
};

// ---- Pairing -----------------------------------------------------------------------------------

const char *const nucleotide_pair =
    "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00 10.00           N\n"
    "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00 10.00           C\n"
    "ATOM      3  C   ALA A   1       2.009   1.420   0.000  1.00 10.00           C\n"
    "ATOM      4  O   ALA A   1       1.251   2.390   0.000  1.00 10.00           O\n"
    "ATOM      5  CB  ALA A   1       1.988  -0.773  -1.199  1.00 10.00           C\n"
    "ATOM      6  N   SER A   2       3.332   1.536   0.000  1.00 10.00           N\n"
    "ATOM      7  C   SER A   2       5.254   2.980   0.000  1.00 10.00           C\n"
    "ATOM      8  O   SER A   2       5.900   4.020   0.000  1.00 10.00           O\n"
    "ATOM      9  P     A B   1      10.000   0.000   0.000  1.00 10.00           P\n"
    "ATOM     10  O5'   A B   1      11.000   1.000   0.000  1.00 10.00           O\n"
    "ATOM     11  C1'   A B   1      13.000   1.500   1.000  1.00 10.00           C\n"
    "ATOM     12  P    DA B   2      16.000   0.000   0.000  1.00 10.00           P\n"
    "ATOM     13  C1'  DA B   2      19.000   1.500   1.000  1.00 10.00           C\n";

TEST_F(Complex, PairingTakesCaOrC1StarOnePerResidue)
{
    std::string a = file("a.pdb", nucleotide_pair);
    // B: the same residues moved by (0, 0, 5), plus a residue and a chain A lacks.
    std::string moved = chain_atoms(nucleotide_pair, 'A', 0, 0, 5) + chain_atoms(nucleotide_pair, 'B', 0, 0, 5) +
                        "ATOM     14  CA  GLY A   9      30.000   0.000   0.000  1.00 10.00           C\n"
                        "ATOM     15  CA  GLY C   1      40.000   0.000   0.000  1.00 10.00           C\n";
    std::string b = file("b.pdb", moved);
    ASSERT_EQ(open_molecule(&molecule[MOL_RECEPTOR], 0, 1, a.c_str()), 1);
    ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, b.c_str()), 1);

    collect_matching_atoms(&molecule[MOL_RECEPTOR], 1, &molecule[MOL_COMPLEX], 1);
    const qov_point *pa, *pb;
    int n = qov_matched_pairs(&pa, &pb);
    // ALA 1 by CA, A 1 and DA 2 by C1*; SER 2 has neither atom.
    struct Expected {
        double x, y, z;
    } expected[] = {{1.458, 0.0, 0.0}, {13.0, 1.5, 1.0}, {19.0, 1.5, 1.0}};
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(pa[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(pa[i].y, expected[i].y, 1e-3) << i;
        EXPECT_NEAR(pa[i].z, expected[i].z, 1e-3) << i;
        EXPECT_NEAR(pb[i].z - pa[i].z, 5.0, 1e-3) << i;
        EXPECT_NEAR(pb[i].x, pa[i].x, 1e-3) << i;
    }
}

TEST_F(Complex, PairingKeepsToTheModelsAsked)
{
    std::string one = chain_atoms(nucleotide_pair, 'A');
    std::string two = "MODEL        1\n" + one + "ENDMDL\nMODEL        2\n" + chain_atoms(nucleotide_pair, 'A', 1, 0, 0) +
                      "ENDMDL\n";
    std::string a = file("a.pdb", one), b = file("b.pdb", two);
    ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, a.c_str()), 1);
    ASSERT_EQ(open_molecule(&molecule[MOL_LIGAND], 1, 2, b.c_str()), 1);
    ASSERT_EQ(molecule[MOL_LIGAND].n_models, 2);
    struct Case {
        int model;
        int pairs;
        double dx;
    } cases[] = {{1, 1, 0.0}, {2, 1, 1.0}, {3, 0, 0.0}};
    for (const Case &c : cases) {
        collect_matching_atoms(&molecule[MOL_COMPLEX], 1, &molecule[MOL_LIGAND], c.model);
        const qov_point *pa, *pb;
        ASSERT_EQ(qov_matched_pairs(&pa, &pb), c.pairs) << c.model;
        if (c.pairs) {
            EXPECT_NEAR(pb[0].x - pa[0].x, c.dx, 1e-3) << c.model;
        }
    }
}

// A hetero group whose atoms are typed as side-chain atoms by a table of our
// own, since the installed table types unknown groups as hetero ('h').
class HeteroPairing : public Complex {
protected:
    void SetUp() override
    {
        Complex::SetUp();
        std::string table = slurp(std::string(QOV_TEST_ROOT) + "/data/atom_types.dat");
        table += "LIG  C1     1.88   0.000 s   8\nLIG  C2     1.88   0.000 s   8\n"
                 "LIG  O3     1.52   0.000 s   4\nLIG  H4     1.10   0.000 s  36\n";
        ASSERT_GT(qov_open_atom_data(file("types.dat", table).c_str()), 0);
    }
    void TearDown() override
    {
        qov_open_atom_data("");
        Complex::TearDown();
    }
    static std::string group(int serial, int id, double dx)
    {
        std::string out;
        const char *names[] = {"C1", "C2", "O3", "H4"};
        for (int k = 0; k < 4; k++) {
            char line[100];
            std::snprintf(line, sizeof line, "HETATM%5d  %-3s LIG A%4d    %8.3f%8.3f%8.3f  1.00 10.00\n", serial + k,
                          names[k], id, 1.5 * k + dx, 0.5 * k, 0.0);
            out += line;
        }
        return out;
    }
    int pairs(int ligand_slot)
    {
        collect_matching_atoms(&molecule[MOL_COMPLEX], 1, &molecule[ligand_slot], 1);
        const qov_point *pa, *pb;
        return qov_matched_pairs(&pa, &pb);
    }
};

TEST_F(HeteroPairing, LigandGroupPairsByNameWhenItIsTheOnlyOneOfItsName)
{
    struct Case {
        const char *what;
        std::string complex;
        int ligand_slot;
        int pairs;
    } cases[] = {
        {"same id", group(1, 5, 0), MOL_LIGAND, 3},
        {"other id, one group of the name", group(1, 9, 0), MOL_LIGAND, 3},
        {"other id, two groups of the name", group(1, 9, 0) + group(5, 10, 8), MOL_LIGAND, 0},
        {"other id, not the ligand slot", group(1, 9, 0), MOL_RECEPTOR, 0},
    };
    for (const Case &c : cases) {
        std::string l = file("l.pdb", group(1, 5, 0.25)), x = file("x.pdb", c.complex);
        ASSERT_EQ(open_molecule(&molecule[c.ligand_slot], c.ligand_slot, c.ligand_slot + 1, l.c_str()), 1);
        ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, x.c_str()), 1);
        captured.clear();
        EXPECT_EQ(pairs(c.ligand_slot), c.pairs) << c.what;
        // The hydrogen never pairs; each pair is reported.
        EXPECT_EQ(captured.find("(H4)"), std::string::npos) << c.what;
        if (c.pairs) {
            EXPECT_NE(captured.find("Fitting ligand atom: 5:LIG(C1) to"), std::string::npos) << captured;
        }
        close_molecule(&molecule[c.ligand_slot]);
    }
}

TEST_F(HeteroPairing, DisabledAtomsNeverPair)
{
    std::string l = file("l.pdb", group(1, 5, 0.25)), x = file("x.pdb", group(1, 5, 0));
    ASSERT_EQ(open_molecule(&molecule[MOL_LIGAND], 1, 2, l.c_str()), 1);
    ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, x.c_str()), 1);
    pdb_select(3);
    pdb_atom_set_access(pdb_match_atom("C2", 0, 3), 0);
    EXPECT_EQ(pairs(MOL_LIGAND), 2);
}

// One residue's records: `atoms` names (with their leading blanks) laid out along x from `x`.
std::string residue(const char *record, const char *name, char chain, int id, std::vector<const char *> atoms,
                    double x, int serial = 1)
{
    std::string out;
    for (size_t k = 0; k < atoms.size(); k++) {
        char line[100];
        std::snprintf(line, sizeof line, "%-6s%5d %-4s %-3s %c%4d    %8.3f%8.3f%8.3f  1.00 10.00\n", record,
                      serial + static_cast<int>(k), atoms[k], name, chain, id, x + 1.2 * k, 0.3 * k, 0.0);
        out += line;
    }
    return out;
}

// A residue is paired only with the residue of the same chain, number and name; waters never pair,
// and a residue whose number the other structure holds under another name is passed over and
// counted. A hetero group of the ligand still finds the only group of its name, wherever numbered.
TEST_F(HeteroPairing, ResiduesPairOnlyWithTheirOwnNameAndWatersNever)
{
    const std::vector<const char *> ala = {" N", " CA", " C", " O", " CB"}, gly = {" N", " CA", " C", " O"};
    const std::vector<const char *> lig = {" C1", " C2", " O3"}, water = {" O"};
    struct Case {
        const char *what;
        std::string a, b;  // the structure paired against, and the one whose residues are paired
        int b_slot;
        int pairs, renamed;
        const char *first;  // "chain id name partner" of the first residue passed over
    } cases[] = {
        {"same number and name", residue("ATOM", "ALA", 'B', 1, ala, 0), residue("ATOM", "ALA", 'B', 1, ala, 0.5),
         MOL_LIGAND, 1, 0, ""},
        {"same number, another name", residue("ATOM", "ALA", 'B', 1, ala, 0), residue("ATOM", "GLY", 'B', 1, gly, 0),
         MOL_LIGAND, 0, 1, "B 1 GLY ALA"},
        {"a water numbered over a residue", residue("ATOM", "ALA", 'B', 1, ala, 0),
         residue("ATOM", "ALA", 'B', 1, ala, 0) + residue("HETATM", "HOH", 'W', 1, water, 9), MOL_LIGAND, 1, 0, ""},
        {"waters of the same number", residue("HETATM", "HOH", 'B', 5, water, 0),
         residue("HETATM", "HOH", 'B', 5, water, 1), MOL_LIGAND, 0, 0, ""},
        {"a water of the number listed before the residue",
         residue("ATOM", "GLY", 'B', 2, gly, 0) + residue("HETATM", "HOH", 'W', 1, water, 9) +
             residue("ATOM", "ALA", 'B', 1, ala, 20),
         residue("ATOM", "ALA", 'B', 1, ala, 20.5), MOL_LIGAND, 1, 0, ""},
        {"a ligand group by its name elsewhere", residue("ATOM", "ALA", 'B', 1, ala, 0) + residue("HETATM", "LIG", 'B', 9, lig, 9),
         residue("HETATM", "LIG", 'B', 1, lig, 9.5), MOL_LIGAND, 3, 0, ""},
        {"a ligand group whose number another residue holds", residue("ATOM", "ALA", 'B', 1, ala, 0),
         residue("HETATM", "LIG", 'B', 1, lig, 9.5), MOL_LIGAND, 0, 1, "B 1 LIG ALA"},
        {"a TER marker after the chain", residue("ATOM", "ALA", 'B', 1, ala, 0),
         residue("ATOM", "ALA", 'B', 1, ala, 0.5) + "TER       6      ALA B   1\n", MOL_LIGAND, 1, 0, ""},
        {"the complex's group against the receptor's", residue("HETATM", "LIG", 'B', 5, lig, 0),
         residue("HETATM", "LIG", 'B', 5, lig, 0.5), MOL_COMPLEX, 3, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qov_point *pa, *pb;
        EXPECT_EQ(pair_texts(c.a, c.b, c.b_slot, &pa, &pb), c.pairs);
        const qov_pairing_report *r = qov_last_pairing();
        EXPECT_EQ(r->renamed, c.renamed);
        if (c.renamed) {
            EXPECT_EQ(std::string(1, r->chain) + " " + r->id + " " + r->name + " " + r->partner_name, c.first);
        }
        // A hetero atom's pairing names the molecule whose atom is fitted.
        const char *fitted = c.b_slot == MOL_COMPLEX ? "Fitting complex atom: 5:LIG(C1) to 5:LIG(C1)" : "Fitting ligand atom";
        if (c.pairs == 3) {
            EXPECT_NE(captured.find(fitted), std::string::npos) << captured;
        }
        EXPECT_EQ(captured.find("HOH"), std::string::npos) << captured;
        if (c.b_slot == MOL_COMPLEX) {
            EXPECT_EQ(captured.find("ligand"), std::string::npos) << captured;
        }
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
}

// Hetero groups as the installed tables type them (hetero class): a sulfate, a zinc ion and an
// ethylene glycol with its hydrogens pair by their heavy atoms, and a group that the complex lists
// after its last chain pairs by the chain its records name.
TEST_F(Complex, HeteroGroupsPairByTheirHeavyAtoms)
{
    const std::vector<const char *> ala = {" N", " CA", " C", " O", " CB"}, so4 = {" S", " O1", " O2", " O3", " O4"},
                                    edo = {" C1", " O1", " C2", " O2", " H11", " H12", " HO1"}, zinc = {"ZN"};
    struct Case {
        const char *what;
        std::string complex, ligand;
        int pairs;
        const char *first;  // the first pair's line
    } cases[] = {
        {"a sulfate", residue("ATOM", "ALA", 'B', 1, ala, 0) + residue("HETATM", "SO4", 'B', 5, so4, 9),
         residue("HETATM", "SO4", 'B', 5, so4, 9.5), 5, "Fitting ligand atom: 5:SO4(S) to 5:SO4(S) \n"},
        {"a zinc ion", residue("HETATM", "ZN", 'B', 7, zinc, 3), residue("HETATM", "ZN", 'B', 7, zinc, 3.5), 1,
         "Fitting ligand atom: 7:ZN(Zn) to 7:ZN(Zn) \n"},
        {"a glycol with its hydrogens", residue("HETATM", "EDO", 'B', 3, edo, 0), residue("HETATM", "EDO", 'B', 3, edo, 0.5),
         4, "Fitting ligand atom: 3:EDO(C1) to 3:EDO(C1) \n"},
        {"a sulfate of chain A listed after chain B",
         residue("ATOM", "ALA", 'A', 1, ala, 0) + "TER\n" + residue("ATOM", "ALA", 'B', 1, ala, 20) + "TER\n" +
             residue("HETATM", "SO4", 'A', 5, so4, 9),
         residue("ATOM", "ALA", 'A', 1, ala, 0.5) + residue("HETATM", "SO4", 'A', 5, so4, 9.5), 6,
         "Fitting ligand atom: 5:SO4(S) to 5:SO4(S) \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string x = file("c.pdb", c.complex), l = file("l.pdb", c.ligand);
        ASSERT_EQ(open_molecule(&molecule[MOL_COMPLEX], 2, 3, x.c_str()), 1);
        ASSERT_EQ(open_molecule(&molecule[MOL_LIGAND], 1, 2, l.c_str()), 1);
        captured.clear();
        collect_matching_atoms(&molecule[MOL_COMPLEX], 1, &molecule[MOL_LIGAND], 1);
        const qov_point *pa, *pb;
        const int n = qov_matched_pairs(&pa, &pb);
        EXPECT_EQ(n, c.pairs) << captured;
        for (int i = 0; i < n; i++) EXPECT_NEAR(pb[i].x - pa[i].x, 0.5, 1e-3) << i;
        EXPECT_NE(captured.find(c.first), std::string::npos) << captured;
        EXPECT_EQ(captured.find("(H"), std::string::npos) << captured;
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
}

// HETATM records of one group, each atom given as its name in columns 13-16 and its element (columns
// 77-78, "" for none), laid along x from `x`.
std::string group_records(const char *name, char chain, int id, std::vector<std::pair<const char *, const char *>> atoms,
                          double x)
{
    std::string out;
    for (size_t k = 0; k < atoms.size(); k++) {
        char line[100];
        std::snprintf(line, sizeof line, "HETATM%5d %-4s %-3s %c%4d    %8.3f%8.3f%8.3f  1.00 10.00          %2s\n",
                      static_cast<int>(k) + 1, atoms[k].first, name, chain, id, x + 1.5 * k, 0.4 * k, 0.0,
                      atoms[k].second);
        out += line;
    }
    return out;
}

// Hydrogens (deuterium too) never pair, known by their element where the file gives one, else by how
// the name is written: a mercury ion "HG" is no hydrogen, a deuterium "DO" written from column 13 is
// one by its element. Names that differ only in where they are written (" CA " and "CA  ") are two
// names. The receptor's fit follows the same rules.
TEST_F(Complex, HydrogensByTheirElementAndNamesAsWrittenDecideThePairs)
{
    using atoms = std::vector<std::pair<const char *, const char *>>;
    const atoms mercury = {{"HG", "HG"}}, bare_mercury = {{"HG", ""}}, calcium = {{"CA", "CA"}},
                deuterated = {{" C1", "C"}, {" O1", "O"}, {"DO", "D"}, {" C2", "C"}, {" O2", "O"}, {" D2", ""}},
                two_cas = {{" CA", "C"}, {"CA", "CA"}, {" CB", "C"}};
    struct Case {
        const char *what;
        std::string a, b;  // the structure paired against, and the one whose groups are paired
        int b_slot, pairs;
    } cases[] = {
        {"a mercury ion", group_records("HG", 'Z', 1, mercury, 0), group_records("HG", 'Z', 1, mercury, 0.5), MOL_LIGAND, 1},
        {"a mercury ion without its element", group_records("HG", 'Z', 1, bare_mercury, 0),
         group_records("HG", 'Z', 1, bare_mercury, 0.5), MOL_LIGAND, 1},
        {"a calcium ion", group_records("CA", 'Z', 1, calcium, 0), group_records("CA", 'Z', 1, calcium, 0.5), MOL_LIGAND, 1},
        {"a deuterated glycol", group_records("EDO", 'Z', 3, deuterated, 0), group_records("EDO", 'Z', 3, deuterated, 0.5),
         MOL_LIGAND, 4},
        {"a carbon CA and a calcium CA in one group", group_records("LIG", 'Z', 4, two_cas, 0),
         group_records("LIG", 'Z', 4, two_cas, 0.5), MOL_LIGAND, 3},
        {"the complex's mercury in the receptor's fit", group_records("HG", 'Z', 1, mercury, 0),
         group_records("HG", 'Z', 1, mercury, 0.5), MOL_COMPLEX, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qov_point *pa, *pb;
        const int n = pair_texts(c.a, c.b, c.b_slot, &pa, &pb);
        EXPECT_EQ(n, c.pairs) << captured;
        // Each atom with its own partner: the group moved by 0.5 A along x.
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(pb[i].x - pa[i].x, 0.5, 1e-3) << i;
            EXPECT_NEAR(pb[i].y - pa[i].y, 0.0, 1e-3) << i;
        }
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
}

// A hetero group keeps every location of its atoms, so one name stands once for each location: each
// location pairs with the same location of the other file (the first with the first, in file order),
// whether the file lists them atom by atom or location by location, and a file that holds only the
// first location pairs with the other's first.
TEST_F(Complex, EachLocationOfAHeteroGroupPairsWithItsOwn)
{
    // The group's atoms at location `alt`, the B location lying 3 A along y from the A location.
    auto location = [](char alt, double x) {
        std::string out;
        const char *names[] = {" C1", " C2", " O2", " HO2"}, *elements[] = {"C", "C", "O", "H"};
        for (int k = 0; k < 4; k++) {
            char line[100];
            std::snprintf(line, sizeof line, "HETATM%5d %-4s%cMPD Z 400    %8.3f%8.3f%8.3f  0.50 10.00          %2s\n",
                          k + 1, names[k], alt, x + 1.5 * k, alt == 'B' ? 3.0 : 0.0, 0.4 * k, elements[k]);
            out += line;
        }
        return out;
    };
    // Atom by atom: A and B of each name in turn.
    auto interleaved = [&](double x) {
        const std::string a = location('A', x), b = location('B', x);
        std::string out;
        for (size_t i = 0, j = 0; i < a.size(); i = a.find('\n', i) + 1, j = b.find('\n', j) + 1)
            out += a.substr(i, a.find('\n', i) + 1 - i) + b.substr(j, b.find('\n', j) + 1 - j);
        return out;
    };
    struct Case {
        const char *what;
        std::string complex, ligand;
        int pairs;
    } cases[] = {
        {"atom by atom", interleaved(0), interleaved(0.5), 6},
        {"location by location", location('A', 0) + location('B', 0), location('A', 0.5) + location('B', 0.5), 6},
        {"the ligand's first location alone", interleaved(0), location('A', 0.5), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qov_point *pa, *pb;
        const int n = pair_texts(c.complex, c.ligand, MOL_LIGAND, &pa, &pb);
        EXPECT_EQ(n, c.pairs) << captured;
        // Each atom with its own partner: the group moved by 0.5 A along x, its locations 3 A apart.
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(pb[i].x - pa[i].x, 0.5, 1e-3) << i;
            EXPECT_NEAR(pb[i].y - pa[i].y, 0.0, 1e-3) << i;
        }
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
}

// ---- Fits and reference points --------------------------------------------------------------------

TEST_F(Complex, ComplexOfReceptorAndLigandFitsWithZeroRms)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    open_protease();
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    EXPECT_NE(captured.find("Complex fitted to Receptor model-1 with RMS = 0.00 (99 atoms)."), std::string::npos)
        << captured;
    // Receptor and complex chain A now coincide in the docking frame.
    auto r = ca_atoms(&molecule[MOL_RECEPTOR], 'A'), c = ca_atoms(&molecule[MOL_COMPLEX], 'A');
    ASSERT_EQ(r.size(), 99u);
    for (const auto &[id, p] : r) EXPECT_LT(d_ptpt(p, c[id]), 1e-3) << id;

    const double d = separation();
    struct Case {
        double d;
        double rms;
    } cases[] = {{d, 0.0}, {d + 2.0, 2.0}, {d - 0.5, 0.5}};
    for (const Case &k : cases) {
        captured.clear();
        EXPECT_NEAR(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], k.d), k.rms, 1e-3);
        char line[100];
        std::snprintf(line, sizeof line, "\nLigand model-1 backbone reference RMS = %.2f (99 atoms).\n", k.rms);
        EXPECT_NE(captured.find(line), std::string::npos) << captured;
    }
}

TEST_F(Complex, PoseRmsIsTheDisplacementOfTheReferenceAtoms)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    open_protease();
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    const double d = separation();
    ASSERT_NEAR(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d), 0.0, 1e-3);
    std::vector<qov_point> c, l;
    reference_pairs('B', &c, &l);
    ASSERT_EQ(l.size(), 99u);

    // The native pose: the ligand turned by nothing and set d up the z axis.
    EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 1, d, 0, 0, 0, 0, 0), 0.0, 1e-3);

    // A ligand moved by G about its origin before it is placed: the RMS is
    // how far G moves the ligand's reference atoms.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), step(-3.0, 3.0);
    std::vector<Rigid> motions = {shift(1, 2, 2), euler(1.5707963267948966, 0, 0), euler(0.3, 0.2, -0.1)};
    for (int k = 0; k < 5; k++)
        motions.push_back(then(euler(angle(random), angle(random) / 2, angle(random)),
                               shift(step(random), step(random), step(random))));
    for (const Rigid &g : motions) {
        std::vector<qov_point> moved;
        for (const qov_point &p : l) moved.push_back(apply(g, p));
        double expected = rms_of(moved, l);
        double r, rb, rg, la, lb, lg;
        polar_ligand_tf(as_transform(then(g, shift(0, 0, d))), &r, &rb, &rg, &la, &lb, &lg);
        EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 1, r, rb, rg, la, lb, lg), expected, 2e-3);
    }
}

TEST_F(Complex, PoseRmsCarriesTheComplexThroughBothModelTransforms)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    open_protease();
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation());
    std::vector<qov_point> c, l;
    reference_pairs('B', &c, &l);

    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(0.0, 3.141592653589793), step(-20.0, 20.0);
    for (int k = 0; k < 6; k++) {
        Rigid a = then(euler(angle(random), angle(random), angle(random)), shift(step(random), step(random), 0));
        Rigid b = then(euler(angle(random), angle(random), angle(random)), shift(0, step(random), step(random)));
        double r12 = 20 + step(random), rb = angle(random), rg = 2 * angle(random);
        double la = 2 * angle(random), lb = angle(random), lg = 2 * angle(random);
        // The complex carried by A, the inverse pose and the inverse of B.
        Rigid pose = then(then(euler(la, lb, lg), shift(0, 0, r12)), inverse(euler(0, rb, rg)));
        Rigid x = then(then(a, inverse(pose)), inverse(b));
        std::vector<qov_point> carried;
        for (const qov_point &p : c) carried.push_back(apply(x, p));
        EXPECT_NEAR(qov_complex_rms(as_transform(a), as_transform(b), 1, r12, rb, rg, la, lb, lg), rms_of(carried, l),
                    2e-3)
            << k;
    }
}

TEST_F(Complex, EachLigandModelGetsItsOwnReferenceBlock)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    std::string text = slurp(protease), b = chain_atoms(text, 'B');
    // Model 3 lacks the last residue, so its count differs from model 1's.
    std::istringstream lines(b);
    std::string record, model3;
    while (std::getline(lines, record))
        if (record.substr(22, 4) != "  99") model3 += record + "\n";
    std::string ligand = "MODEL        1\n" + b + "ENDMDL\nMODEL        2\n" + chain_atoms(text, 'B', 1, 0, 0) +
                         "ENDMDL\nMODEL        3\n" + model3 + "ENDMDL\n";
    open_set(file("r.pdb", chain_atoms(text, 'A')), file("l.pdb", ligand), protease);
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    const double d = separation();
    captured.clear();
    float last = qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d);

    std::vector<qov_point> c1, l1, c2, l2;
    reference_pairs('B', &c1, &l1, 1);
    reference_pairs('B', &c2, &l2, 2);
    for (qov_point &p : c1) p.z -= d;
    for (qov_point &p : c2) p.z -= d;
    double rms1 = rms_of(c1, l1), rms2 = rms_of(c2, l2);
    char line[120];
    std::snprintf(line, sizeof line, "Ligand model-2 backbone reference RMS = %.2f (99 atoms).\n", rms2);
    EXPECT_NE(captured.find(line), std::string::npos) << captured;
    EXPECT_NE(captured.find("Ligand model-3 has inconsistent no. backbone reference atoms (98)."), std::string::npos)
        << captured;
    // The last RMS computed is model 2's; model 3 reuses model 1's points, and
    // a model past the stored ones reads model 1's.
    EXPECT_NEAR(last, rms2, 1e-3);
    EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 2, d, 0, 0, 0, 0, 0), rms2, 1e-3);
    EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 3, d, 0, 0, 0, 0, 0), rms1, 1e-3);
    EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 9, d, 0, 0, 0, 0, 0), rms1, 1e-3);
}

TEST_F(Complex, LigandFitUndoesAKnownMotion)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    open_protease();
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    const double d = separation();
    qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d);
    ASSERT_GE(qov_complex_rms(tf_identity(), tf_identity(), 1, d, 0, 0, 0, 0, 0), 0.0f);

    // Shift the complex's reference by 3 along z: the fit carries the ligand
    // points onto the complex points minus d + 3, i.e. 3 down z.
    qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d + 3.0);
    std::vector<qov_point> c, l;
    reference_pairs('B', &c, &l);
    for (size_t i = 0; i < l.size(); i++) {
        qov_point p = pt_tfpt(f, l[i]);
        EXPECT_NEAR(p.x, c[i].x, 1e-3);
        EXPECT_NEAR(p.y, c[i].y, 1e-3);
        EXPECT_NEAR(p.z, c[i].z - d - 3.0, 1e-3);
    }
    // The stored reference points are gone.
    EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, d, 0, 0, 0, 0, 0), -1.0f);
}

TEST_F(Complex, NothingPairedWarnsAndLeavesTheComplexAsItWas)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    std::string text = slurp(protease);
    // Chains the complex does not hold.
    std::string r = chain_atoms(text, 'A'), l = chain_atoms(text, 'B');
    for (size_t p = 0; (p = r.find(" A ", p)) != std::string::npos; p++) r[p + 1] = 'X';
    for (size_t p = 0; (p = l.find(" B ", p)) != std::string::npos; p++) l[p + 1] = 'Y';
    open_set(file("r.pdb", r), file("l.pdb", l), protease);
    qov_molecule *cx = &molecule[MOL_COMPLEX];
    pdb_select(3);
    qov_transform user_before;
    pdb_get_transform(&user_before);
    qov_point centre = cx->centre, offset = cx->origin_offset;
    qov_transform e0 = cx->models[0].transform, e1 = cx->models[1].transform;

    qov_complex_receptor(cx, &molecule[MOL_RECEPTOR]);
    EXPECT_NE(captured.find("No Receptor atoms matched Complex. Couldn't superpose..."), std::string::npos);
    pdb_select(3);
    qov_transform user_after;
    pdb_get_transform(&user_after);
    EXPECT_EQ(std::memcmp(&user_before, &user_after, sizeof user_after), 0);
    EXPECT_EQ(std::memcmp(&e0, &cx->models[0].transform, sizeof e0), 0);
    EXPECT_EQ(std::memcmp(&e1, &cx->models[1].transform, sizeof e1), 0);
    EXPECT_EQ(d_ptpt(centre, cx->centre), 0.0);
    EXPECT_EQ(d_ptpt(offset, cx->origin_offset), 0.0);

    // While that receptor is open the ligand is not measured against the complex it was not fitted to.
    EXPECT_EQ(qov_complex_ligand(cx, &molecule[MOL_LIGAND], 0.0), -1.0f);
    EXPECT_NE(captured.find("Complex not fitted to Receptor => No docking RMS scores."), std::string::npos);
    close_molecule(&molecule[MOL_RECEPTOR]);
    EXPECT_EQ(qov_complex_ligand(cx, &molecule[MOL_LIGAND], 0.0), -1.0f);
    EXPECT_NE(captured.find("No Ligand atoms matched Complex => No docking RMS scores."), std::string::npos);
    EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), -1.0f);
    qov_transform f = tf_fit_ligand_complex(cx, &molecule[MOL_LIGAND], 0.0);
    qov_transform id = tf_identity();
    EXPECT_EQ(std::memcmp(&f, &id, sizeof f), 0);
    EXPECT_NE(captured.find("No Ligand atoms matched Complex. Couldn't superpose..."), std::string::npos);
}

// The protease's chain A with `text`'s residues renumbered by `shift` and renamed where `renamed` lists
// a residue number.
std::string renumbered(const std::string &text, int shift, const std::set<int> &renamed = {})
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        int number = std::atoi(line.substr(22, 4).c_str());
        if (renamed.count(number)) line.replace(17, 3, "ALA");
        char field[8];
        std::snprintf(field, sizeof field, "%4d", number + shift);
        out += line.replace(22, 4, field) + "\n";
    }
    return out;
}

// A ligand numbered otherwise than the complex gets no reference points: the few pairs of residues
// that happen to share a name would give figures against other atoms. A few residues of another
// name (mutations) are passed over, counted, and the figures come from the others.
TEST_F(Complex, LigandNumberedOtherwiseGetsNoFiguresAndAFewRenamedResiduesAreLeftOut)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    const std::string text = slurp(protease), b = chain_atoms(text, 'B');
    struct Case {
        const char *what;
        std::string ligand;
        int atoms;            // reference atoms, 0 when none
        const char *warning;  // what the log says
    } cases[] = {
        {"numbered one on", renumbered(b, 1), 0,
         "Ligand and Complex number their residues differently ("},
        {"numbered three on", renumbered(b, 3), 0,
         "Ligand and Complex number their residues differently ("},
        {"two residues mutated", renumbered(b, 0, {10, 20}), 97,
         "Ligand residues passed over, as the Complex residue of the same chain and number has another name: 2 "
         "(first: B 10 is ALA in the Ligand, LEU in the Complex)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_set(file("r.pdb", chain_atoms(text, 'A')), file("l.pdb", c.ligand), protease);
        qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
        captured.clear();
        const double d = separation();
        const float rms = qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d);
        EXPECT_NE(captured.find(c.warning), std::string::npos) << captured;
        if (!c.atoms) {
            EXPECT_EQ(rms, -1.0f);
            EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, d, 0, 0, 0, 0, 0), -1.0f);
            EXPECT_EQ(captured.find("backbone reference RMS"), std::string::npos) << captured;
            qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d), id = tf_identity();
            EXPECT_EQ(std::memcmp(&f, &id, sizeof f), 0);
            EXPECT_NE(captured.find("differently (" + std::to_string(qov_last_pairing()->renamed) + " of "),
                      std::string::npos);
        } else {
            // The CA atoms paired by number where the names agree: all but the two.
            auto cx = ca_atoms(&molecule[MOL_COMPLEX], 'B'), lig = ca_atoms(&molecule[MOL_LIGAND], 'B');
            size_t kept = 0;
            for (const auto &[id, p] : lig) kept += cx.count(id) && id != "10" && id != "20";
            EXPECT_EQ(kept, static_cast<size_t>(c.atoms));
            char line[100];
            std::snprintf(line, sizeof line, "backbone reference RMS = 0.00 (%d atoms).", c.atoms);
            EXPECT_NE(captured.find(line), std::string::npos) << captured;
            // A pose moved by 2 A along x reads 2 A over the atoms kept.
            double r, rb, rg, la, lb, lg;
            polar_ligand_tf(as_transform(shift(2, 0, d)), &r, &rb, &rg, &la, &lb, &lg);
            EXPECT_NEAR(qov_complex_rms(tf_identity(), tf_identity(), 1, r, rb, rg, la, lb, lg), 2.0, 2e-3);
            EXPECT_NEAR(rms, 0.0, 1e-3);
        }
        for (int m = 0; m < 3; m++) close_molecule(&molecule[m]);
    }
}

// A complex that could not be fitted onto the receptor (no chain of the receptor's in it) gives no
// figures while that receptor is open, however well the ligand itself pairs; a receptor that fits
// brings them back.
TEST_F(Complex, UnfittedComplexGivesNoFiguresWhileItsReceptorIsOpen)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    const std::string text = slurp(protease);
    std::string moved = chain_atoms(text, 'A', 30, 0, 0);
    for (size_t p = 0; (p = moved.find(" A ", p)) != std::string::npos; p++) moved[p + 1] = 'E';
    open_set(file("r.pdb", moved), file("l.pdb", chain_atoms(text, 'B')), protease);
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    EXPECT_NE(captured.find("No Receptor atoms matched Complex. Couldn't superpose..."), std::string::npos);
    captured.clear();
    EXPECT_EQ(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation()), -1.0f);
    EXPECT_EQ(captured, "*Warning* Complex not fitted to Receptor => No docking RMS scores.\n");
    EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, separation(), 0, 0, 0, 0, 0), -1.0f);

    ASSERT_EQ(open_molecule(&molecule[MOL_RECEPTOR], 0, 1, file("a.pdb", chain_atoms(text, 'A')).c_str()), 1);
    qov_model_setup_one(&molecule[MOL_RECEPTOR]);
    qov_model_setup_two(&molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], 0);
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    EXPECT_NEAR(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation()), 0.0, 1e-3);
}

// A ligand cut from a homodimer keeps the chain id the receptor has in the complex: its reference
// atoms are the very atoms the receptor was fitted to, which a docking must not measure against
// (a matching, whose copy of the receptor belongs there, does). Counted, and said when asked; said
// at once too, by the chain, unless the ligand is the receptor's copy, also when the ligand's
// residues are named otherwise there (the chain letter is at fault, not the numbering). The ligand
// fit never lays such a ligand onto the receptor, but for the copy.
TEST_F(Complex, LigandReferenceOnTheReceptorsPlaceIsCounted)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    const std::string text = slurp(protease), a = chain_atoms(text, 'A');
    std::string b = chain_atoms(text, 'B');
    for (size_t p = 0; (p = b.find(" B ", p)) != std::string::npos; p++) b[p + 1] = 'A';
    struct Case {
        const char *what;
        std::string ligand;
        int on_receptor;
        bool copy;       // the receptor's own copy: neither said at once nor kept from the fit
        bool reference;  // reference points are stored
    } cases[] = {
        {"chain B as chain A", b, 99, false, true},
        {"chain B as chain A, numbered three on", renumbered(b, 3), 96, false, false},
        {"a copy of the receptor", a, 99, true, true},
        {"chain B as itself", chain_atoms(text, 'B'), 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_set(file("r.pdb", a), file("l.pdb", c.ligand), protease);
        qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
        captured.clear();
        const float reference = qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation());
        const std::string said = "*Warning* " + std::to_string(c.on_receptor) +
                                 " Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain A of "
                                 "the Complex)",
                          advice = " Does the Ligand file name the Receptor's chain?\n";
        const std::string docking = said + " => No docking RMS scores." + advice;
        const bool told = c.on_receptor && !c.copy;
        EXPECT_EQ(captured.find(docking) != std::string::npos, told) << captured;
        EXPECT_EQ(captured.find("differently"), std::string::npos) << captured;
        EXPECT_EQ(captured.find("passed over"), std::string::npos) << captured;
        EXPECT_EQ(reference >= 0.0f, c.reference);
        EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, separation(), 0, 0, 0, 0, 0) >= 0.0f, c.reference);
        captured.clear();
        EXPECT_EQ(qov_complex_on_receptor(0), c.on_receptor);
        EXPECT_EQ(captured, "");
        EXPECT_EQ(qov_complex_on_receptor(1), c.on_receptor);
        EXPECT_EQ(captured, c.on_receptor ? docking : "");

        captured.clear();
        const qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation()),
                            id = tf_identity();
        EXPECT_EQ(std::memcmp(&f, &id, sizeof f) == 0, told);
        EXPECT_EQ(captured, told ? said + ". Couldn't superpose..." + advice : "");
        for (int m = 0; m < 3; m++) close_molecule(&molecule[m]);
    }
}

// A group the receptor's file holds, copied into the ligand's file (a sulfate, an ion): its atoms lie
// on complex atoms the receptor was fitted to, but the ligand's own atoms are the others. The group is
// named and left out of the ligand's pairs, and the figures and the ligand fit come from the ligand's
// own atoms. A ligand that is nothing but such a group lies on the receptor's place, and is said to.
TEST_F(Complex, GroupsBothFilesHoldAreLeftOutOfTheLigandsPairs)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    const std::string text = slurp(protease);
    const std::vector<const char *> so4 = {" S", " O1", " O2", " O3", " O4"};
    const std::string receptor = chain_atoms(text, 'A') + residue("HETATM", "SO4", 'A', 501, so4, 10.0, 3001);
    const double dx = 1.5, dy = -2.0;  // the ligand file moved from the complex
    const std::string ligand = chain_atoms(text, 'B', dx, dy, 0) + residue("HETATM", "SO4", 'A', 501, so4, 10.0 + dx, 3001);
    const std::string complex = receptor + "TER\n" + chain_atoms(text, 'B') + "TER\n";
    const std::string sulfate_alone = residue("HETATM", "SO4", 'A', 501, so4, 10.0 + dx, 3001);
    struct Case {
        const char *what;
        std::string ligand;
        const char *said;  // the opening's warning
        int on_receptor;   // reference atoms counted on the receptor's place
        float reference;   // the reference RMS, -1 for none
    } cases[] = {
        {"a sulfate in both files", ligand,
         "*Warning* 5 Ligand reference atoms lie on Complex atoms the Receptor was fitted to, in groups the Receptor file "
         "holds too: SO4 501 (chain A). They are left out of the Ligand's pairs (99 kept).\n",
         0, 2.5f},
        {"the sulfate alone", sulfate_alone,
         "*Warning* 5 Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain A of the Complex) => "
         "No docking RMS scores. Does the Ligand file name the Receptor's chain?\n",
         5, 1.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open_set(file("r.pdb", receptor), file("l.pdb", c.ligand), file("c.pdb", complex));
        qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
        EXPECT_NE(captured.find("Complex fitted to Receptor model-1 with RMS = 0.00 (104 atoms)."), std::string::npos)
            << captured;
        captured.clear();
        const double d = separation();
        EXPECT_NEAR(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d), c.reference, 2e-3);
        EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
        EXPECT_EQ(qov_complex_on_receptor(0), c.on_receptor);
        if (!c.on_receptor) {
            EXPECT_NE(captured.find("backbone reference RMS = 2.50 (99 atoms)."), std::string::npos) << captured;
            // The fit lays the ligand's own atoms onto the complex, saying what it leaves out.
            captured.clear();
            const qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d);
            EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
            std::vector<qov_point> cx, l;
            reference_pairs('B', &cx, &l);
            ASSERT_EQ(l.size(), 99u);
            for (size_t i = 0; i < l.size(); i++) {
                qov_point p = pt_tfpt(f, l[i]);
                EXPECT_NEAR(d_ptpt(p, pt_make(cx[i].x, cx[i].y, cx[i].z - d)), 0.0, 2e-3) << i;
            }
        }
        for (int k = 0; k < 3; k++) close_molecule(&molecule[k]);
    }
}

// Waters of the complex listed after the receptor's chain and numbered over its residues take no
// part in the receptor's fit.
TEST_F(Complex, ComplexWatersNumberedOverTheReceptorStayOutOfItsFit)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    const std::string text = slurp(protease), a = chain_atoms(text, 'A'), b = chain_atoms(text, 'B');
    std::string waters;
    for (int k = 1; k <= 40; k++) {
        char line[100];
        std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00\n", 2000 + k, k,
                      40.0 + 3.1 * (k % 5), -10.0 + 3.1 * (k / 5), 20.0);
        waters += line;
    }
    open_set(file("r.pdb", a), file("l.pdb", b), file("c.pdb", a + waters + "TER\n" + b));
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    EXPECT_NE(captured.find("Complex fitted to Receptor model-1 with RMS = 0.00 (99 atoms)."), std::string::npos)
        << captured;
    EXPECT_EQ(captured.find("HOH"), std::string::npos) << captured;
    EXPECT_NEAR(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation()), 0.0, 1e-3);
}

TEST_F(Complex, EmptySlotsAndCloseGiveNoRms)
{
    EXPECT_EQ(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], 0.0), -1.0f);
    qov_transform f = tf_fit_ligand_complex(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], 0.0), id = tf_identity();
    EXPECT_EQ(std::memcmp(&f, &id, sizeof f), 0);
    EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), -1.0f);
    EXPECT_TRUE(captured.empty()) << captured;
    if (!readable(protease)) return;
    open_protease();
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], separation());
    EXPECT_GE(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), 0.0f);
    qov_complex_close();
    EXPECT_EQ(qov_complex_rms(tf_identity(), tf_identity(), 1, 0, 0, 0, 0, 0, 0), -1.0f);
}

// Docking benchmark: the bound complex against its bound-form receptor and
// ligand gives the native pose.
TEST_F(Complex, BenchmarkTargetMatchesItsBoundPartnersAtTheNativePose)
{
    int tried = 0;
    for (const char *name : {"1AY7", "2SNI", "7CEI"}) {
        std::string dir = bm5 + name + "/" + name;
        std::string r = dir + "_r_b-matched.pdb", l = dir + "_l_b-matched.pdb", c = dir + "_target.pdb";
        if (!readable(r) || !readable(l) || !readable(c)) continue;
        tried++;
        open_set(r, l, c);
        captured.clear();
        qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
        EXPECT_NE(captured.find("Complex fitted to Receptor model-1 with RMS = 0.00"), std::string::npos)
            << name << captured;
        const double d = separation();
        EXPECT_LT(qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], d), 0.01) << name;
        EXPECT_LT(qov_complex_rms(tf_identity(), tf_identity(), 1, d, 0, 0, 0, 0, 0), 0.01) << name;
        std::vector<qov_point> cp, lp;
        reference_pairs('B', &cp, &lp);
        EXPECT_GT(lp.size(), 50u) << name;
        for (int k = 0; k < 3; k++) close_molecule(&molecule[k]);
    }
    if (!tried) GTEST_SKIP() << "no docking benchmark cases under " << bm5;
}

}  // namespace
