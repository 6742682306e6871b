// CAPRI measures on poses with known answers: the native itself, the whole complex moved
// rigidly, the ligand shifted along an axis by known distances (L-rms equals the shift; I-rms
// and f_nat against a brute-force count and an own least-squares fit), models missing
// residues, a ligand far away, and the class thresholds. The complex is an antibody Fab
// (heavy chain H as receptor, light chain L as ligand; residue numbers with insertion codes),
// and the bound and unbound partners of the docking benchmark's complexes when present.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/capri.h"
#include "tests/common/kabsch_fit.h"

namespace {

// The tests that read this structure skip themselves when the file is absent, so on such a machine
// only the class thresholds and, if its data is present, the docking benchmark are checked.
const char *const fab = "/usr/share/freesasa/test-data/1a0q.pdb";

bool readable(const char *path) { return access(path, R_OK) == 0; }

// Owns one scratch directory for the length of a test. Hand it on by reference, as write() takes
// it: the destructor of a copy would delete the directory while the test still uses it.
struct temp_dir {
    std::string path;
    temp_dir()
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array. On
        // failure path stays empty, which each test asserts against before writing.
        char name[] = "/tmp/qov_capri.XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~temp_dir()
    {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

// The file's lines with every atom of `chains` moved by f(x, y, z); other lines as they are.
// Atoms of residues in `drop` (numbers) are left out.
template <class F>
std::string moved(const std::string &in, const std::string &chains, F f, const std::set<int> &drop = {})
{
    std::ifstream src(in);
    std::ostringstream out;
    std::string line;
    while (std::getline(src, line)) {
        const bool atom = line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0;
        // Chain and coordinates are taken from fixed columns (x from 30, y from 38, z from 46,
        // eight wide each), so a line shorter than 54 characters is copied unchanged.
        if (atom && line.size() >= 54 && chains.find(line[21]) != std::string::npos) {
            // The match is by number alone: dropping 82 would take 82A and 82B with it. Only
            // residues of the chains being moved can be dropped.
            if (drop.count(std::atoi(line.substr(22, 4).c_str()))) continue;
            vec3 p = {std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
                      std::atof(line.substr(46, 8).c_str())};
            p = f(p);
            char xyz[32];
            // Rounding to three decimals puts a coordinate off by up to 0.0005, which is why
            // comparisons on rewritten files allow 1e-3 or 2e-3. The three fields take 24
            // characters, so whatever follows column 54 stays in place.
            std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", p[0], p[1], p[2]);
            line = line.substr(0, 30) + xyz + line.substr(54);
        }
        out << line << '\n';
    }
    return out.str();
}

std::string write(const temp_dir &dir, const std::string &name, const std::string &text)
{
    const std::string path = dir.path + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. A repeated name replaces the earlier file.
    std::ofstream(path) << text;
    return path;
}

std::vector<capri_residue> read(const std::string &path)
{
    std::vector<capri_residue> r;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the caller goes on with an empty list.
    EXPECT_TRUE(capri_read_pdb(path, r, error)) << error;
    return r;
}

// ---- Brute force -------------------------------------------------------------------------------

double dist(const capri_atom &a, const capri_atom &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Smallest heavy-atom distance between two residues, every pair tried.
double gap(const capri_residue &a, const capri_residue &b)
{
    // This start value is also the answer when either residue has no heavy atom, so such a pair
    // fails both cutoffs.
    double d = 1e30;
    for (const capri_atom &p : a.atoms)
        for (const capri_atom &q : b.atoms)
            if (p.heavy && q.heavy) d = std::fmin(d, dist(p, q));
    return d;
}

using key = std::pair<int, char>;  // residue number and insertion code (one chain per part)

// Returns the first match, as the evaluator's map does by keeping the first residue emplaced under
// a key. The pointer refers into `all` and is good only while that vector is unchanged.
const capri_residue *find(const std::vector<capri_residue> &all, char chain, key k)
{
    for (const capri_residue &r : all)
        if (r.chain == chain && r.number == k.first && r.icode == k.second) return &r;
    return nullptr;
}

struct brute {
    double f_nat, i_rms;
};

// Recomputes f_nat and I-rms without the centre-and-reach shortcut, the residue map or the
// quaternion fit of capri_evaluate, so an error in one of those shows as a disagreement. L-rms is
// left out because the tests know it from the shift they apply.
brute brute_force(const std::vector<capri_residue> &native, const std::vector<capri_residue> &model, char rec = 'H',
                  char lig = 'L')
{
    std::set<std::pair<key, key>> contacts;
    std::set<std::pair<char, key>> interface;
    for (const capri_residue &a : native)
        for (const capri_residue &b : native) {
            if (a.chain != rec || b.chain != lig) continue;
            const double d = gap(a, b);
            // The cutoffs are written out instead of taken from capri.h, so changing the constants
            // there makes the comparison fail. Both are strict, as in within().
            if (d < 5.0) contacts.insert({{a.number, a.icode}, {b.number, b.icode}});
            if (d < 10.0) {
                // A residue near several partners turns up in many pairs; the set keeps it once,
                // so its backbone is not weighted repeatedly in the fit.
                interface.insert({rec, {a.number, a.icode}});
                interface.insert({lig, {b.number, b.icode}});
            }
        }
    int kept = 0;
    for (const auto &c : contacts) {
        const capri_residue *a = find(model, rec, c.first), *b = find(model, lig, c.second);
        // A contact whose residue is missing from the model is not kept, yet it still counts in
        // the denominator: 10 native contacts with 2 lost this way give at most 0.8.
        if (a && b && gap(*a, *b) < 5.0) kept++;
    }
    std::vector<vec3> from, to;
    for (const auto &r : interface) {
        const capri_residue *n = find(native, r.first, r.second), *m = find(model, r.first, r.second);
        if (!n || !m) continue;
        for (const char *name : {"N", "CA", "C", "O"})
            for (const capri_atom &a : n->atoms)
                for (const capri_atom &b : m->atoms)
                    if (a.name == name && b.name == name) {
                        // Native and model atoms are pushed together so that equal indices stay
                        // partners. The fit carries the model (from) onto the native (to).
                        to.push_back({a.x, a.y, a.z});
                        from.push_back({b.x, b.y, b.z});
                    }
    }
    const rigid t = kabsch(from, to);
    double s = 0;
    for (size_t i = 0; i < from.size(); i++) {
        const vec3 p = t.apply(from[i]);
        for (int k = 0; k < 3; k++) s += (p[k] - to[i][k]) * (p[k] - to[i][k]);
    }
    // The squares are summed over three coordinates but divided by the number of atoms, giving the
    // usual RMSD per atom.
    return brute{contacts.empty() ? 0.0 : static_cast<double>(kept) / contacts.size(), std::sqrt(s / from.size())};
}

// ---- Tests -------------------------------------------------------------------------------------

TEST(Capri, ClassesFollowThePublishedThresholds)
{
    // The rows sit on the limits and just past them. {0.5, 1.0, 9.0} is high because the limits
    // are inclusive and one good RMSD is enough; {0.49, 0.5, 0.5} falls to medium on f_nat alone;
    // {0.9, 10.01, 4.01} is incorrect because no f_nat makes up for both RMSDs being too large.
    struct Case {
        double f_nat, l_rms, i_rms;
        const char *expected;
    } cases[] = {
        {1.0, 0.0, 0.0, "high"},          {0.5, 1.0, 9.0, "high"},          {0.5, 9.0, 1.0, "high"},
        {0.49, 0.5, 0.5, "medium"},       {0.5, 1.01, 1.01, "medium"},      {0.3, 5.0, 9.0, "medium"},
        {0.3, 9.0, 2.0, "medium"},        {0.29, 1.0, 1.0, "acceptable"},   {0.3, 5.01, 2.01, "acceptable"},
        {0.1, 10.0, 9.0, "acceptable"},   {0.1, 20.0, 4.0, "acceptable"},   {0.09, 0.0, 0.0, "incorrect"},
        {0.9, 10.01, 4.01, "incorrect"},  {0.0, 30.0, 12.0, "incorrect"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(capri_class(c.f_nat, c.l_rms, c.i_rms), c.expected)
            << "f_nat " << c.f_nat << " L-rms " << c.l_rms << " I-rms " << c.i_rms;
}

TEST(Capri, ReadsTheAtomsOfTheFirstModelWithoutWaters)
{
    if (!readable(fab)) GTEST_SKIP() << fab << " absent";
    std::ifstream src(fab);
    std::string line;
    int expected = 0;
    // The record name is tested first, so substr never runs on a line too short for it. This count
    // knows nothing of alternate locations, ENDMDL or WAT, so it equals the reader's only for a
    // file without them.
    while (std::getline(src, line))
        if ((line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) && line.substr(17, 3) != "HOH")
            expected++;
    int atoms = 0, inserted = 0;
    for (const capri_residue &r : read(fab)) {
        atoms += static_cast<int>(r.atoms.size());
        if (r.icode != ' ') inserted++;
    }
    EXPECT_EQ(atoms, expected);
    EXPECT_GT(inserted, 0);  // residues 82A, 82B, 82C... kept apart from 82
    std::vector<capri_residue> none;
    std::string error;
    EXPECT_FALSE(capri_read_pdb("/nonexistent/model.pdb", none, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(Capri, NativeAndRigidlyMovedComplexAreHigh)
{
    if (!readable(fab)) GTEST_SKIP() << fab << " absent";
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<capri_residue> native = read(fab);
    // The whole complex turned 40 degrees about z and shifted: the measures superpose it away.
    const double c = std::cos(0.7), s = std::sin(0.7);
    auto turn = [&](vec3 p) { return vec3{c * p[0] - s * p[1] + 7, s * p[0] + c * p[1] - 3, p[2] + 11}; };
    // The first path is the native read again, the second the same complex turned and written out,
    // so only the second carries rounding in its coordinates.
    for (const std::string &path : {std::string(fab), write(dir, "turned.pdb", moved(fab, "HL", turn))}) {
        capri_measures m;
        std::string error;
        ASSERT_TRUE(capri_evaluate(native, read(path), "H", "L", m, error)) << error;
        EXPECT_NEAR(m.l_rms, 0.0, 2e-3) << path;
        EXPECT_NEAR(m.i_rms, 0.0, 2e-3) << path;
        EXPECT_DOUBLE_EQ(m.f_nat, 1.0) << path;
        EXPECT_STREQ(m.class_name, "high") << path;
        // Guards against a perfect f_nat that rests on a mere handful of contacts.
        EXPECT_GT(m.native_contacts, 20);
    }
}

TEST(Capri, ShiftedLigandMatchesBruteForce)
{
    if (!readable(fab)) GTEST_SKIP() << fab << " absent";
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<capri_residue> native = read(fab);
    struct Case {
        int axis;
        double shift;
        std::set<int> dropped;  // ligand residues absent from the model, as in a separately solved partner
    } cases[] = {
        {0, 0.5, {}}, {0, 1.5, {}}, {1, 3.0, {}}, {2, 6.0, {}}, {0, -9.0, {}}, {1, 2.0, {1, 2, 3, 40, 41}},
        {2, 100.0, {}},  // parts 100 A apart: a mirror-image fit would give a lower I-rms
    };
    for (const Case &k : cases) {
        auto shift = [&](vec3 p) {
            p[k.axis] += k.shift;
            return p;
        };
        const std::string path = write(dir, "shifted.pdb", moved(fab, "L", shift, k.dropped));
        const std::vector<capri_residue> model = read(path);
        capri_measures m;
        std::string error;
        ASSERT_TRUE(capri_evaluate(native, model, "H", "L", m, error)) << error;
        const brute b = brute_force(native, model);
        SCOPED_TRACE("axis " + std::to_string(k.axis) + " shift " + std::to_string(k.shift));
        // The receptor is not moved, so its fit is the identity and each ligand atom is off by the
        // same vector: a shift of -9 gives an L-rms of 9. Dropped residues do not change this, as
        // only matched atoms are averaged.
        EXPECT_NEAR(m.l_rms, std::fabs(k.shift), 1e-3);
        EXPECT_NEAR(m.f_nat, b.f_nat, 1e-12);
        // Two different least-squares solvers are compared here, hence a looser tolerance than for
        // the ratio of counts above.
        EXPECT_NEAR(m.i_rms, b.i_rms, 1e-6);
        EXPECT_STREQ(m.class_name, capri_class(b.f_nat, std::fabs(k.shift), b.i_rms));
        if (std::fabs(k.shift) >= 100) {
            EXPECT_EQ(m.f_nat, 0.0);
            EXPECT_STREQ(m.class_name, "incorrect");
        }
    }
}

// The docking benchmark's partners as models of their complex: the bound forms are the native
// itself; the unbound forms, solved apart but placed on the bound ones, have extra residues and
// atoms, every native backbone atom among them, and stay high with the measures of brute force.
TEST(Capri, JudgesBoundAndUnboundPartnersOfBenchmarkComplexes)
{
    const std::string bm5 = std::string(QOV_TEST_ROOT) + "/../shared/data/bm5";
    // One file stands for the whole data set: if it is readable, the other complexes are expected
    // to be there too.
    if (!readable((bm5 + "/2SNI/2SNI_target.pdb").c_str())) GTEST_SKIP() << "the docking benchmark is not at " << bm5;
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const char *code : {"1AY7", "2SNI", "7CEI"}) {
        const std::string base = bm5 + "/" + code + "/" + code;
        const std::vector<capri_residue> native = read(base + "_target.pdb");
        // Counted from the native alone, so equality with the matched counts below shows that no
        // backbone atom went unmatched. Any chain other than A is counted as ligand.
        int rec_backbone = 0, lig_backbone = 0;
        for (const capri_residue &r : native)
            for (const capri_atom &a : r.atoms)
                if (a.name == "N" || a.name == "CA" || a.name == "C" || a.name == "O")
                    (r.chain == 'A' ? rec_backbone : lig_backbone)++;
        for (const char *form : {"b-matched", "u"}) {
            SCOPED_TRACE(std::string(code) + " " + form);
            std::ifstream r(base + "_r_" + form + ".pdb"), l(base + "_l_" + form + ".pdb");
            std::ostringstream both;
            // Receptor and ligand are joined into one file. The reader stops at ENDMDL, so the
            // ligand is seen only if the receptor file has no such line; a plain END does not stop
            // it.
            both << r.rdbuf() << l.rdbuf();
            const std::vector<capri_residue> model = read(write(dir, "pair.pdb", both.str()));
            capri_measures m;
            std::string error;
            ASSERT_TRUE(capri_evaluate(native, model, "A", "B", m, error)) << error;
            EXPECT_EQ(m.receptor_atoms, rec_backbone);
            EXPECT_EQ(m.ligand_atoms, lig_backbone);
            EXPECT_EQ(m.renamed_residues, 0);
            const brute b = brute_force(native, model, 'A', 'B');
            EXPECT_NEAR(m.f_nat, b.f_nat, 1e-12);
            EXPECT_NEAR(m.i_rms, b.i_rms, 1e-6);
            if (std::string(form) == "b-matched") {
                EXPECT_NEAR(m.l_rms, 0.0, 1e-9);
                EXPECT_DOUBLE_EQ(m.f_nat, 1.0);
            } else {
                // The lower bound shows that the model really differs from the bound form. L-rms
                // may exceed 1 and the class still be high, provided I-rms is at most 1.
                EXPECT_GT(m.l_rms, 0.1);
                EXPECT_LT(m.l_rms, 2.0);
            }
            EXPECT_STREQ(m.class_name, "high");
        }
    }
}

TEST(Capri, ProgramPrintsOneLinePerModelAndFlagsBadInput)
{
    if (!readable(fab)) GTEST_SKIP() << fab << " absent";
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    auto far = [](vec3 p) { return vec3{p[0] + 150, p[1], p[2]}; };
    const std::string away = write(dir, "away.pdb", moved(fab, "L", far));
    const std::string empty = write(dir, "empty.pdb", "REMARK nothing here\n");
    const std::string out = dir.path + "/out.txt", err = dir.path + "/err.txt";
    // The first path after the options is the native; the remaining three are models. The
    // unreadable one comes last and must turn the exit status to 1 without suppressing the lines
    // of the others.
    const std::string cmd = std::string(QOV_CAPRI_EVAL) + " -r H -l L " + fab + " " + fab + " " + away + " " + empty +
                            " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked before
    // comparing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream lines(out);
    std::string file, cls;
    double l_rms, i_rms, f_nat;
    // Fatal on failure, since the checks after it would otherwise use values that were never read.
    // Splitting on blanks relies on paths without spaces.
    ASSERT_TRUE(lines >> file >> l_rms >> i_rms >> f_nat >> cls);
    EXPECT_EQ(file, fab);
    EXPECT_EQ(cls, "high");
    EXPECT_DOUBLE_EQ(f_nat, 1.0);
    ASSERT_TRUE(lines >> file >> l_rms >> i_rms >> f_nat >> cls);
    EXPECT_NEAR(l_rms, 150.0, 1e-3);
    EXPECT_EQ(f_nat, 0.0);
    EXPECT_EQ(cls, "incorrect");
    // A failed model prints only two fields, the path and "error"; the reason goes to standard
    // error and is checked below.
    ASSERT_TRUE(lines >> file >> cls);
    EXPECT_EQ(file, empty);
    EXPECT_EQ(cls, "error");
    std::ifstream diag(err);
    std::string text((std::istreambuf_iterator<char>(diag)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no atoms in " + empty), std::string::npos) << text;
}

}  // namespace
