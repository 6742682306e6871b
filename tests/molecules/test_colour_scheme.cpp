// Molecule colour schemes: one colour, default, chain and no-op schemes on
// real files; user colour files ("*.col") rule by rule against a small
// two-chain structure and by residue on a real file, with the file search;
// side chains that deviate from the reference complex, against distances
// measured straight from the two structures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_atom_colours.h"
#include "molecules/qov_colour_scheme.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

// Real structures that system packages install at fixed paths. A machine may lack them, so each
// test that uses one checks readable() first and skips, or passes over that file, rather than
// failing.
const std::string ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string protease = "/usr/share/pymol/data/tut/1hpv.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// Reads the file as it stands, line ends included. A path that cannot be opened gives an empty
// string and no error, so the caller checks readable() first.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the atoms of the structure last chosen with pdb_select, so the right slot has to be
// selected before the call. The other three counts are asked for because the call fills all four.
int atom_count()
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    return atoms;
}

// The colour set on atom i (from 0) of the selected structure, as a colour number; -1 means none
// is set and the atom falls back to its default colour. The index is not range-checked.
int user_colour(int i) { return pdb_current_struct()->atom_user_colour[i]; }

// Chain id and residue id of atom i.
std::pair<char, std::string> residue_of(int i)
{
    // The residue id stays text because it can carry an insertion letter, as in "2A"; a caller
    // that wants the number alone converts it.
    char chain[2], id[8], name[8];
    pdb_atom_id(i, chain, id, name);
    return {chain[0], id};
}

// Opens and colours molecules in the slots that the base fixture has emptied. Both helpers end by
// selecting the molecule's structure, which is what atom_count, user_colour and residue_of then
// read.
class ColourSchemes : public MoleculeSlotsTest {
protected:
    qov_molecule *open_in(int slot, const std::string &path)
    {
        qov_molecule *m = &molecule[slot];
        // EXPECT and not ASSERT, since the fatal form can be used only in a function returning
        // void. A failed open is therefore recorded and the test runs on.
        EXPECT_EQ(open_molecule(m, slot, slot + 1, path.c_str()), 1) << path;
        qov_model_setup_one(m);
        pdb_select(m->pdb_slot);
        return m;
    }
    // Colours one molecule by itself: no complex is passed, so the deviation scheme has nothing to
    // compare with, and the identity transform leaves coordinates alone. The structure is selected
    // again afterwards, so that later reads do not depend on which one the colouring left
    // selected.
    void apply(qov_molecule *m, int scheme)
    {
        m->colour_scheme = scheme;
        assign_molecule_colours(m, nullptr, tf_identity(), 1.75);
        pdb_select(m->pdb_slot);
    }
};

// ---- Schemes ------------------------------------------------------------------------------

TEST_F(ColourSchemes, EveryAtomTakesTheSchemesColour)
{
    const int red = qov_rgb_s2n("red"), blue = qov_rgb_s2n("blue");
    // A scheme is either one of the COLOUR_BY_ constants or a colour number itself, as in the
    // first row. The lambdas capture nothing, so that they convert to plain function pointers;
    // this is why red is handed to them as an argument.
    struct Case {
        const char *what;
        int scheme;
        int (*expected)(int atom, int red);
    } cases[] = {
        {"one colour", red, [](int, int r) { return r; }},
        {"by type", COLOUR_BY_TYPE, [](int, int) { return -1; }},
        {"by chain", COLOUR_BY_CHAIN, [](int i, int) { return qov_chain_colour(residue_of(i).first); }},
    };
    // Counts the files tried: one installed file is enough for a real test, and the skip at the
    // end is for when neither is there.
    int files = 0;
    for (const std::string &path : {ubiquitin, protease}) {
        if (!readable(path)) continue;
        files++;
        qov_molecule *m = open_in(MOL_RECEPTOR, path);
        for (const Case &c : cases) {
            // Blue is none of the expected results for a plain red or a cleared colour, so a
            // scheme that did nothing would show up as wrong atoms. By type has to take the blue
            // off again, back to -1.
            set_molecule_colour(m, blue);
            apply(m, c.scheme);
            int wrong = 0, n = atom_count();
            for (int i = 0; i < n; i++) wrong += user_colour(i) != c.expected(i, red);
            EXPECT_EQ(wrong, 0) << path << ": " << c.what;
        }
        // Without a user colour an atom draws in its default colour.
        apply(m, COLOUR_BY_TYPE);
        // The scheme has just cleared the user colours. ASSERT stops at the first mismatch instead
        // of printing one failure for each atom.
        for (int i = 0; i < atom_count(); i++) ASSERT_EQ(pdb_atom_colour(i), pdb_current_struct()->atom_colour[i]);
    }
    if (!files) GTEST_SKIP() << "no real PDB files installed";
}

TEST_F(ColourSchemes, ChainsOfTwoIdsTakeTheirOwnColours)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    qov_molecule *m = open_in(MOL_LIGAND, protease);
    apply(m, COLOUR_BY_CHAIN);
    // The set folds the atoms into distinct pairs of chain and colour. Equality with two pairs
    // therefore shows both that no other chain id occurs and that no chain has mixed colours: a
    // single gold atom in A would add a third pair.
    std::set<std::pair<char, int>> seen;
    for (int i = 0; i < atom_count(); i++) seen.insert({residue_of(i).first, user_colour(i)});
    // Water and the inhibitor, without a chain id, join the chain before them.
    std::set<std::pair<char, int>> expected = {{'A', qov_rgb_s2n("PaleGreen")}, {'B', qov_rgb_s2n("gold")}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ColourSchemes, ChainWithoutADefaultColourGetsNone)
{
    qov_molecule *m = open_in(
        MOL_RECEPTOR, file("star.pdb", "HETATM    1 ZN    ZN *   1       1.000   2.000   3.000  1.00 20.00          ZN\n"));
    // Blue first, so that the -1 below proves the scheme removed a colour and did not merely find
    // none.
    set_molecule_colour(m, qov_rgb_s2n("blue"));
    apply(m, COLOUR_BY_CHAIN);
    EXPECT_EQ(user_colour(0), -1);
}

TEST_F(ColourSchemes, OtherSchemesChangeNothing)
{
    if (!readable(ubiquitin)) GTEST_SKIP() << ubiquitin;
    const int blue = qov_rgb_s2n("blue");
    // An empty message means that nothing at all may be logged, not just that no particular text
    // is looked for. The bare numbers -4 and -7 are expected to be passed over silently.
    struct Case {
        int scheme;
        const char *message;
    } cases[] = {
        {COLOUR_BY_MODEL, "Colouring by model is not implemented yet.\n"},
        {-4, ""},
        {-7, ""},
        {COLOUR_BY_DEVIATION, ""},  // no complex
        {COLOUR_BY_FILE, ""},       // no colour file named
    };
    qov_molecule *m = open_in(MOL_RECEPTOR, ubiquitin);
    for (const Case &c : cases) {
        set_molecule_colour(m, blue);
        captured.clear();
        apply(m, c.scheme);
        int changed = 0;
        for (int i = 0; i < atom_count(); i++) changed += user_colour(i) != blue;
        EXPECT_EQ(changed, 0) << c.scheme;
        if (*c.message)
            EXPECT_NE(captured.find(c.message), std::string::npos) << captured;
        else
            EXPECT_TRUE(captured.empty()) << c.scheme << ": " << captured;
    }
    // An empty record is left alone, whatever its scheme.
    close_molecule(m);
    // The model scheme is the one in the table that logs something on an open molecule, so silence
    // here shows that the closed record was left before its scheme was looked at.
    captured.clear();
    apply(m, COLOUR_BY_MODEL);
    EXPECT_TRUE(captured.empty()) << captured;
}

// ---- User colour files ----------------------------------------------------------------------

// Chain A: residues 1 .. 15; chain B: residues 1, 2, 2A, 3. One zinc ion each.
std::string two_chains()
{
    std::string text;
    char line[100];
    int serial = 1;
    // The serial number also sets x, at 3.0 per ion, so no two ions coincide: the last, number 19,
    // lies at x = 57. The id is right-aligned in five columns, which keeps the coordinates in
    // their columns for "1" and "2A" alike.
    auto ion = [&](char chain, const char *id) {
        std::snprintf(line, sizeof line, "HETATM%5d ZN    ZN %c%5s   %8.3f%8.3f%8.3f  1.00 20.00          ZN\n", serial,
                      chain, id, 3.0 * serial, 0.0, 0.0);
        text += line;
        serial++;
    };
    for (int r = 1; r <= 15; r++) ion('A', std::to_string(r).c_str());
    for (const char *id : {"1", "2", "2A", "3"}) ion('B', id);
    return text;
}

TEST_F(ColourSchemes, ColourFileRulesColourResiduesAndAtoms)
{
    // One letter per atom, in structure order: chain A's fifteen, then chain
    // B's four; '.' no colour, r red, b blue, g green, 1 colour number 1.
    struct Case {
        // A rule is a chain, or "atom", then first, last and colour. Ends may come in either order
        // and may overrun the chain: "A 10 20" colours residues 10 to 15, letters 10 to 15. Atom
        // rules count from 1 through both chains. "B 2 2" leaves 2A alone, and a later rule
        // overrides an earlier one. Rules with too few or too many fields, or a chain that does
        // not match in case and length, colour nothing and log nothing.
        const char *rules;
        const char *expected;
        const char *message;
    } cases[] = {
        {"A 10 20 red\n", ".........rrrrrr....", ""},
        {"A 20 30 red\n", "...................", ""},
        {"A 30 16 red\n", "...................", ""},
        {"A 5 3 blue\n", "..bbb..............", ""},
        {"atom 5 3 blue\n", "..bbb..............", ""},
        {"ATOM 0 99999 green\n", "ggggggggggggggggggg", ""},
        {"B 2A 3 green\n", ".................gg", ""},
        {"B 2 2 green\n", "................g..", ""},
        {"A 1 5 red\nA 3 4 blue\n", "rrbbr..............", ""},
        {"# A 1 5 red\nA 1 2 red # the first two\n", "rr.................", ""},
        {"A 10 20\n", "...................", ""},
        {"A 1 2 red extra\n", "...................", ""},
        {"Q 1 5 red\na 1 5 red\n", "...................", ""},
        {"AB 1 5 red\n", "...................", ""},
        {"A 1 3 nosuchcolour\n", "111................", "Failed to find colour number for: nosuchcolour"},
    };
    const char letters[] = {'r', 'b', 'g', '1'};
    // Paired with letters by index. The last entry is the colour number that atoms get when a
    // rule's colour name is unknown.
    const int colours[] = {qov_rgb_s2n("red"), qov_rgb_s2n("blue"), qov_rgb_s2n("green"), 1};
    qov_molecule *m = open_in(MOL_RECEPTOR, file("ions.pdb", two_chains()));
    // The expected strings have one letter per atom, so any other count would make the comparisons
    // below meaningless.
    ASSERT_EQ(atom_count(), 19);
    for (const Case &c : cases) {
        std::snprintf(m->colour_file, sizeof m->colour_file, "%s", file("rules.col", c.rules).c_str());
        // Each case starts with no colour, so a '.' in the result is an atom that no rule reached
        // and not a leftover from the case before.
        set_molecule_colour(m, -1);
        captured.clear();
        apply(m, COLOUR_BY_FILE);
        std::string got;
        for (int i = 0; i < atom_count(); i++) {
            // A colour that is not in the table also shows as '.'.
            char letter = '.';
            for (int k = 0; k < 4; k++)
                if (user_colour(i) == colours[k]) letter = letters[k];
            got += letter;
        }
        EXPECT_EQ(got, c.expected) << c.rules;
        if (*c.message)
            EXPECT_NE(captured.find(c.message), std::string::npos) << captured;
        else
            EXPECT_TRUE(captured.empty()) << c.rules << captured;
    }
}

TEST_F(ColourSchemes, ColourFileColoursByResidueOnARealFile)
{
    if (!readable(protease)) GTEST_SKIP() << protease;
    qov_molecule *m = open_in(MOL_RECEPTOR, protease);
    std::snprintf(m->colour_file, sizeof m->colour_file, "%s",
                  file("site.col", "# the catalytic loops\nA 24 30 red\nB 80 82 blue\n").c_str());
    // Clears the user colours to -1 first, because a colour file changes just the atoms its rules
    // name and the rest are expected to have none.
    apply(m, COLOUR_BY_TYPE);
    apply(m, COLOUR_BY_FILE);
    const int red = qov_rgb_s2n("red"), blue = qov_rgb_s2n("blue");
    int wrong = 0, coloured = 0;
    for (int i = 0; i < atom_count(); i++) {
        auto [chain, id] = residue_of(i);
        // atoi stops at an insertion letter, so an id such as "25A" would count as 25.
        int n = std::atoi(id.c_str());
        int expected = (chain == 'A' && n >= 24 && n <= 30) ? red : (chain == 'B' && n >= 80 && n <= 82) ? blue : -1;
        wrong += user_colour(i) != expected;
        coloured += expected >= 0;
    }
    EXPECT_EQ(wrong, 0);
    // Counts the atoms that should be coloured, not those found so. It guards against an empty
    // check, where the ranges match no residue and zero wrong atoms would prove little.
    EXPECT_GT(coloured, 50);
}

TEST_F(ColourSchemes, ColourFileIsLookedForAsNamedThenInColoursThenExamples)
{
    qov_molecule *m = open_in(MOL_RECEPTOR, file("ions.pdb", two_chains()));
    std::string root = path("root"), colours = path("colours");
    ASSERT_EQ(system(("mkdir -p '" + root + "/examples' '" + colours + "'").c_str()), 0);
    // The same name in both folders with different colours tells which one was read: blue means
    // QOV_COLOURS is searched before the examples under QOV_ROOT. The file only.col then shows
    // that the search goes on when the first folder lacks it.
    std::ofstream(root + "/examples/both.col") << "atom 1 1 red\n";
    std::ofstream(colours + "/both.col") << "atom 1 1 blue\n";
    std::ofstream(root + "/examples/only.col") << "atom 2 2 green\n";
    // Kept so it can be put back at the end. The fixture sets QOV_ROOT without overwriting, so a
    // changed value would stay for the tests that follow in this process.
    const std::string saved_root = getenv("QOV_ROOT");
    setenv("QOV_ROOT", root.c_str(), 1);
    setenv("QOV_COLOURS", colours.c_str(), 1);
    struct Case {
        std::string name;
        // Counted from 0, while the files' atom rules count from 1: "atom 2 2" colours atom 1
        // here.
        int atom;
        const char *colour;
    } cases[] = {{"both.col", 0, "blue"}, {"only.col", 1, "green"}, {path("here.col"), 2, "red"}};
    std::ofstream(path("here.col")) << "atom 3 3 red\n";
    for (const Case &c : cases) {
        std::snprintf(m->colour_file, sizeof m->colour_file, "%s", c.name.c_str());
        set_molecule_colour(m, -1);
        apply(m, COLOUR_BY_FILE);
        EXPECT_EQ(user_colour(c.atom), qov_rgb_s2n(c.colour)) << c.name;
    }
    // A file found nowhere is reported and the colours stay.
    std::snprintf(m->colour_file, sizeof m->colour_file, "nosuch.col");
    captured.clear();
    apply(m, COLOUR_BY_FILE);
    EXPECT_NE(captured.find("Failed to open Colour File: nosuch.col\n"), std::string::npos) << captured;
    // Still red from the last case, as no colour was reset in between.
    EXPECT_EQ(user_colour(2), qov_rgb_s2n("red"));
    setenv("QOV_ROOT", saved_root.c_str(), 1);
    unsetenv("QOV_COLOURS");
}

// A colour file is applied whole or not at all: one that fails part-way (control bytes after a
// rule) is reported and leaves every colour as it was; a long comment line is read past, and its
// rules before and after are applied.
TEST_F(ColourSchemes, ColourFileThatFailsPartWayChangesNoColour)
{
    qov_molecule *m = open_in(MOL_RECEPTOR, file("ions.pdb", two_chains()));
    const int red = qov_rgb_s2n("red"), blue = qov_rgb_s2n("blue");
    struct Case {
        std::string rules;
        // The range 0 0 matches no atom, because i + 1 is at least 1.
        int first, last;  // the atoms coloured red, from 1; 0 0 for none
        const char *message;
    } cases[] = {
        {"A 1 5 red\n\x01\nA 6 9 red\n", 0, 0, "** [not a text file: byte 0x01 near its start]\n"},
        {"A 1 2 red\n# " + std::string(70000, 'c') + "\natom 3 4 red\n", 1, 4, nullptr},
    };
    for (const Case &c : cases) {
        // The first 12 characters are enough to tell the cases apart; the whole text would put
        // 70000 characters into a failure message.
        SCOPED_TRACE(c.rules.substr(0, 12));
        set_molecule_colour(m, blue);
        std::snprintf(m->colour_file, sizeof m->colour_file, "%s", file("part.col", c.rules).c_str());
        captured.clear();
        apply(m, COLOUR_BY_FILE);
        // For the range 1 to 4, atoms 0 to 3 must be red and the other fifteen still blue. In the
        // failing case the valid rule ahead of the bad byte must not show either.
        for (int i = 0; i < atom_count(); i++)
            EXPECT_EQ(user_colour(i), i + 1 >= c.first && i + 1 <= c.last ? red : blue) << "atom " << i + 1;
        if (c.message)
            EXPECT_NE(captured.find(std::string("Failed to read Colour File: ") + file("part.col", c.rules) + "\n" +
                                    c.message),
                      std::string::npos)
                << captured;
        else
            EXPECT_TRUE(captured.empty()) << captured;
    }
}

// ---- Deviation from the reference complex -------------------------------------------------

// The PDB text with the atoms of residue `resseq` moved by dx along x: all of
// them, or only those beyond CB.
std::string moved_residue(const std::string &text, int resseq, bool whole, double dx)
{
    // Works on the fixed PDB columns, here counted from 0: name at 12, residue number at 22, x at
    // 30. The chain is not looked at, so residues sharing the number in several chains would all
    // move. Lines that are not complete ATOM records pass through unchanged.
    std::istringstream in(text);
    std::string line, out;
    const std::set<std::string> kept = {"N", "CA", "C", "O", "CB"};
    while (std::getline(in, line)) {
        bool atom = line.compare(0, 6, "ATOM  ") == 0 && line.size() >= 54;
        std::string name = atom ? line.substr(12, 4) : "";
        // Trims the padding around the name so that it can match the kept set. A blank or empty
        // name comes out empty: the first erase removes everything, and npos + 1 wraps to 0 in the
        // second.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (atom && std::atoi(line.substr(22, 4).c_str()) == resseq && (whole || !kept.count(name))) {
            char x[16];
            // Written back eight characters wide, so the columns after it do not shift: "  26.300"
            // moved by 3.0 becomes "  29.300".
            std::snprintf(x, sizeof x, "%8.3f", std::stod(line.substr(30, 8)) + dx);
            line.replace(30, 8, x);
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(ColourSchemes, DeviatingSideChainsAreReportedAndMarked)
{
    if (!readable(ubiquitin)) GTEST_SKIP() << ubiquitin;
    const std::string text = slurp(ubiquitin);
    const int white = qov_rgb_s2n("white"), pink = qov_rgb_s2n("pink1");
    struct Case {
        const char *what;
        int resseq;
        bool whole;
        double dx;
        // Reported means a row in the log; marked means coloured side-chain atoms. Moving all of
        // LYS 48 is reported but not marked, since fitting the backbone brings its side chain back
        // onto the reference. GLY has no side chain, so moving it gives neither.
        bool reported, marked;
    } cases[] = {
        {"identical", 48, false, 0.0, false, false},
        {"side chain of LYS 48 moved", 48, false, 3.0, true, true},
        {"all of LYS 48 moved", 48, true, 3.0, true, false},
        {"GLY 47 moved", 47, true, 3.0, false, false},
    };
    for (const Case &c : cases) {
        std::string copy = moved_residue(text, c.resseq, c.whole, c.dx);
        qov_molecule *lig = open_in(MOL_LIGAND, file("moved.pdb", copy));
        qov_molecule *cx = open_in(MOL_COMPLEX, ubiquitin);
        set_molecule_colour(lig, -1);
        set_molecule_colour(cx, -1);
        // The ligand's docking frame laid onto the complex's.
        qov_transform onto = tf_v(v_ptpt(cx->centre, lig->centre));

        // How far the residue's side-chain atoms moved, straight from the two
        // structures, which hold the same atoms in the same order.
        pdb_select(2);
        char name[8], id[8];
        int first, last;
        // Gives the residue's first and last atom index, both included. They are looked up in slot
        // 2 and serve for slot 3 as well, because the atom order is the same.
        pdb_residue(1, pdb_lookup_residue(1, std::to_string(c.resseq).c_str()), name, id, &first, &last);
        double sum = 0;
        std::vector<int> side;
        for (int i = first; i <= last; i++) {
            // After the first side-chain atom, slot 3 is the one selected here. The class read is
            // the same, as both structures hold the same atoms.
            if (pdb_atom_class(i) != 's') continue;
            side.push_back(i);
            pdb_select(2);
            qov_point p = pdb_atom_basept(i);
            std::string atom = pdb_atom_iname(i);
            pdb_select(3);
            // Checks the pairing that the sum rests on: a different name at the same index would
            // mean the distance is between unrelated atoms.
            ASSERT_EQ(atom, pdb_atom_iname(i)) << i;
            sum += d2_ptpt(p, pdb_atom_basept(i));
        }
        // Root mean square distance. Four atoms each moved by 3.0 give sqrt(36 / 4) = 3.00; a
        // fifth, unmoved one counted with them would lower it to sqrt(36 / 5) = 2.68. A residue
        // without side-chain atoms gives 0 instead of a division by zero.
        double sc = side.empty() ? 0 : std::sqrt(sum / side.size());

        captured.clear();
        // Set by hand and not through apply(), which passes no complex.
        lig->colour_scheme = COLOUR_BY_DEVIATION;
        assign_molecule_colours(lig, cx, onto, 1.75);
        char line[100];
        // The row expected when the side chain alone moved: the backbone column is 0.00, and the
        // two side-chain columns agree because fitting a backbone that has not moved changes
        // nothing.
        std::snprintf(line, sizeof line, "A %5d:%-4s  0.00 %5.2lf %5.2lf\n", c.resseq, "LYS", sc, sc);
        if (!c.reported) {
            EXPECT_TRUE(captured.empty()) << c.what << captured;
        } else {
            // Two heading lines, which with one residue row make the three line ends counted
            // below.
            EXPECT_NE(captured.find("Backbone & Sidechain RMS deviations wrt complex (threshold=1.75).\n"
                                    "              BB    SC    SC(backbone fit)\n"),
                      std::string::npos)
                << c.what << captured;
            // Only this residue is reported.
            EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), 3) << c.what << captured;
            // When the whole residue moved, its backbone figure is no longer 0.00, so the prepared
            // row does not apply.
            if (!c.whole) {
                EXPECT_NE(captured.find(line), std::string::npos) << line << captured;
            }
        }
        // Marked side chains: white in the ligand, pink in the complex; all else untouched.
        std::set<int> marked(side.begin(), side.end());
        for (int slot : {2, 3}) {
            pdb_select(slot);
            int wrong = 0;
            for (int i = 0; i < atom_count(); i++) {
                // The same atom indexes are used in both slots. Where nothing is to be marked,
                // each atom must still have the -1 set before the colouring.
                int expected = (c.marked && marked.count(i)) ? (slot == 2 ? white : pink) : -1;
                wrong += user_colour(i) != expected;
            }
            EXPECT_EQ(wrong, 0) << c.what << " in slot " << slot;
        }
        // Frees both slots, as the next case opens its own pair in them.
        close_molecule(lig);
        close_molecule(cx);
    }
}

}  // namespace
