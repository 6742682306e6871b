// Per-atom accessibility against FreeSASA's Lee-Richards areas on ubiquitin
// and the 2SNI receptor; small fixtures for coincident atoms, cages and
// refusals; water culling on 1tii (checked with FreeSASA) and on a water
// sealed in a cavity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/message_capture.h"
#include "../common/pdb_atoms.h"
#include "freesasa_areas.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_solvent.h"
#include "tests/runtime/child_run.h"

namespace {

// Atoms as both programs see them: coordinates to 0.001 A, radii to 0.01 A.
struct atom_table {
    std::vector<qov_fpoint> xyz;
    std::vector<float> radius;
    std::vector<int> atom;  // structure index
    std::vector<char> water;
};

// Snaps v to the nearest multiple of step, then narrows to float: 1.23456 with step 1e-3 gives
// 1.235.
float rounded(double v, double step) { return (float)(std::round(v / step) * step); }

// The enabled atoms of the molecule.
atom_table enabled_atoms(const qov_molecule *mol)
{
    atom_table t;
    // The pdb_ calls below name no molecule, so the slot has to be selected before any of them.
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    for (int i = 0; i < atoms; i++) {
        // Skipped atoms make the table index differ from the structure index, which is why t.atom
        // keeps i for the failure messages.
        if (!pdb_atom_access(i)) continue;
        qov_point p = pdb_atom_pt(i);
        t.xyz.push_back(qov_fpoint{rounded(p.x, 1e-3), rounded(p.y, 1e-3), rounded(p.z, 1e-3)});
        t.radius.push_back(rounded(pdb_atom_radius(i), 1e-2));
        t.atom.push_back(i);
        t.water.push_back(pdb_atom_class(i) == 'w');
    }
    return t;
}

double sphere_area(float r) { return 4.0 * M_PI * (r + 1.4) * (r + 1.4); }

// Every atom FreeSASA finds buried is buried here, and every atom with at
// least a tenth of its sphere open is accessible.
void expect_agreement(const atom_table &t, const std::vector<unsigned char> &flags, const std::vector<double> &area)
{
    int open = 0, buried = 0;
    for (size_t k = 0; k < t.xyz.size(); k++) {
        if (area[k] == 0.0) {
            EXPECT_EQ(flags[k], 0) << "atom " << t.atom[k] << " has no area";
            buried++;
        }
        // Atoms with some area but less than a tenth are not judged: at radius 1.6, anything
        // between 0 and 11.3 A^2 may carry either flag.
        if (area[k] >= 0.1 * sphere_area(t.radius[k])) {
            EXPECT_EQ(flags[k], 1) << "atom " << t.atom[k] << " has " << area[k] << " A^2 open";
            open++;
        }
    }
    // Both kinds must be well represented, or the loop could pass having compared next to nothing.
    EXPECT_GT(open, 100);
    EXPECT_GT(buried, 100);
}

// Fixture that works on molecule slot 0 and collects printed messages in captured. TearDown closes
// the slot after every test, including those that opened nothing or closed it themselves.
class Accessibility : public CapturingTest {
protected:
    void SetUp() override
    {
        CapturingTest::SetUp();
        // The final 0 keeps a QOV_ROOT that is already set in the environment.
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        setup_platonic();
        qov_allocate_molecules();
        mol = &molecule[0];
    }
    void TearDown() override
    {
        close_molecule(mol);
        CapturingTest::TearDown();
    }
    // Loads path into the slot; false for an empty or unreadable path, so callers can skip.
    // Messages from loading are dropped, so that later checks on captured see only what the test
    // itself provokes.
    bool open(const std::string &path)
    {
        if (path.empty() || access(path.c_str(), R_OK) != 0) return false;
        bool opened = open_molecule(mol, 0, 1, path.c_str()) == 1;
        captured.clear();
        return opened;
    }
    qov_molecule *mol = nullptr;
};

TEST_F(Accessibility, AgreesWithFreeSasaOnUbiquitinAndThe2sniReceptor)
{
    if (!have_freesasa()) GTEST_SKIP() << "freesasa is not installed";
    int files = 0;
    for (const std::string &path : {ubiquitin_file(), bm5_file("2SNI_r_u.pdb")}) {
        if (!open(path)) continue;
        SCOPED_TRACE(path);
        files++;
        // Switched before the table is read, because enabled_atoms takes only atoms that have
        // access at that moment.
        qov_enable_solvent(mol, 0);
        atom_table t = enabled_atoms(mol);
        // The flags go both ways: 1 on entry means the atom takes part, and the call overwrites
        // them with 1 for accessible and 0 for buried.
        std::vector<unsigned char> flags(t.xyz.size(), 1);
        // The box starts at the first atom and grows over the centres only, without radii; the
        // table must not be empty.
        qov_box box = box_pt(pt_make(t.xyz[0].x, t.xyz[0].y, t.xyz[0].z));
        for (const qov_fpoint &p : t.xyz) box = box_boxpt(box, pt_make(p.x, p.y, p.z));
        int accessible = qov_accessibility((int)t.xyz.size(), 92, box, t.xyz.data(), t.radius.data(), flags.data(), 1.4);
        int counted = 0;
        for (unsigned char f : flags) counted += f;
        // The return value must equal the sum of the 0/1 flags.
        EXPECT_EQ(accessible, counted);
        std::vector<double> area = freesasa_areas(t.xyz, t.radius);
        // Has to stop the test here, since expect_agreement indexes area by the table's own index.
        ASSERT_EQ(area.size(), t.xyz.size()) << "freesasa failed";
        expect_agreement(t, flags, area);
    }
    // One missing structure is passed over; the test is skipped only when neither could be opened.
    if (files == 0) GTEST_SKIP() << "no test structure installed";
}

// A fixture of loose spheres, with the box around them.
struct spheres {
    std::vector<qov_fpoint> xyz;
    std::vector<float> radius;
    std::vector<unsigned char> flags;
    void add(double x, double y, double z, double r, int take = 1)
    {
        xyz.push_back(qov_fpoint{(float)x, (float)y, (float)z});
        radius.push_back((float)r);
        flags.push_back((unsigned char)take);
    }
    // Needs at least one sphere. flags is overwritten with the result, so a second run would start
    // from the first one's answer.
    int run(double probe = 1.4, int m = 92)
    {
        qov_box box = box_pt(pt_make(xyz[0].x, xyz[0].y, xyz[0].z));
        for (const qov_fpoint &p : xyz) box = box_boxpt(box, pt_make(p.x, p.y, p.z));
        return qov_accessibility((int)xyz.size(), m, box, xyz.data(), radius.data(), flags.data(), probe);
    }
};

// Points spread evenly over a sphere (golden-angle spiral).
std::vector<qov_point> spiral(int n, double r)
{
    std::vector<qov_point> p;
    for (int k = 0; k < n; k++) {
        // z is the middle of the k-th of n bands of equal height, which on a sphere have equal
        // area. For n = 92 it runs from 0.989 to -0.989, so no point falls on a pole.
        double z = 1.0 - (2.0 * k + 1.0) / n, s = std::sqrt(1.0 - z * z), phi = k * 2.399963229728653;
        p.push_back(pt_make(r * s * std::cos(phi), r * s * std::sin(phi), r * z));
    }
    return p;
}

TEST_F(Accessibility, CagedNeopentaneAndCoincidentAtoms)
{
    // United-atom neopentane: the centre is buried by its four methyls.
    spheres neo;
    neo.add(0, 0, 0, 1.9);
    // A methyl at (+-b, +-b, +-b) lies b sqrt(3) = 1.53 A from the centre, with b about 0.883.
    const double b = 1.53 / std::sqrt(3.0);
    // The signs for s = 0..3 are (-,-,-), (+,-,+), (-,+,+) and (+,+,-): alternate corners of a
    // cube, hence a tetrahedron.
    for (int s : {0, 1, 2, 3}) neo.add(s & 1 ? b : -b, s & 2 ? b : -b, (s == 1 || s == 2) ? b : -b, 2.0);
    EXPECT_EQ(neo.run(), 4);
    EXPECT_EQ(neo.flags, (std::vector<unsigned char>{0, 1, 1, 1, 1}));

    // An atom at the centre of a tight cage of 92 atoms is buried.
    spheres cage;
    cage.add(0, 0, 0, 1.5);
    for (qov_point p : spiral(92, 4.0)) cage.add(p.x, p.y, p.z, 1.7);
    cage.run();
    EXPECT_EQ(cage.flags[0], 0);
    int outer = 0;
    for (size_t k = 1; k < cage.flags.size(); k++) outer += cage.flags[k];
    EXPECT_EQ(outer, 92);

    // Coincident atoms: the smaller one is buried; of equal ones the later.
    spheres twins;
    // The groups stand 10 A apart, beyond the 6.4 A at which two 1.6 A atoms widened by the probe
    // would touch, so each is decided on its own.
    twins.add(0, 0, 0, 1.8);
    twins.add(0, 0, 0, 1.5);
    twins.add(10, 0, 0, 1.6);
    twins.add(10, 0, 0, 1.6);
    twins.add(20, 0, 0, 1.6, 0);  // not taking part: never accessible
    EXPECT_EQ(twins.run(), 2);
    EXPECT_EQ(twins.flags, (std::vector<unsigned char>{1, 0, 1, 0, 0}));
    EXPECT_EQ(captured, "");
}

TEST_F(Accessibility, ProbeOutsideTheRangeOrNoPointSetIsRefused)
{
    struct Case {
        // NAN is listed because it compares false with both ends of a range, and 10.001 because it
        // lies just past the upper end.
        double probe;
        const char *printed;  // with the digits that tell it from the range's end
    } cases[] = {{-0.5, "-0.5"}, {10.5, "10.5"}, {10.001, "10.001"}, {NAN, "nan"}};
    for (const Case &c : cases) {
        const double probe = c.probe;
        spheres s;
        s.add(0, 0, 0, 1.5);
        // One flag set and one clear: a refusal that zeroed or filled the array would show.
        s.add(1, 0, 0, 1.5, 0);
        captured.clear();
        EXPECT_EQ(s.run(probe), -1);
        EXPECT_EQ(s.flags, (std::vector<unsigned char>{1, 0}));  // kept
        char expected[100];
        snprintf(expected, sizeof expected, "Probe radius %s A is outside 0..10 A - accessibility not computed.\n",
                 c.printed);
        EXPECT_NE(captured.find(expected), std::string::npos) << captured;
    }
    spheres s;
    s.add(0, 0, 0, 1.5);
    // 93 is a count without a point set; the refusal again returns -1 and leaves the flag alone.
    EXPECT_EQ(s.run(1.4, 93), -1);
    EXPECT_EQ(s.flags[0], 1);
}

// ---- Culling ----------------------------------------------------------------------------------

TEST_F(Accessibility, CullingLeavesNoExposedWaterOn1tii)
{
    if (!open(tii_file())) GTEST_SKIP() << "1tii is not installed";
    qov_enable_solvent(mol, 1);
    atom_table before = enabled_atoms(mol);
    int water = 0;
    for (char w : before.water) water += w;
    ASSERT_GT(water, 0);
    // The report must stand at the very start of captured, as sscanf matches from the first
    // character.
    captured.clear();
    qov_cull_solvent(mol);
    int culled = -1, out_of = -1, cycles = -1;
    ASSERT_EQ(std::sscanf(captured.c_str(), "Culled %d water molecules (out of %d) in %d cycles", &culled, &out_of,
                          &cycles),
              3)
        << captured;
    EXPECT_EQ(out_of, water);
    EXPECT_GT(culled, 0);
    // The cycle count includes a last pass that removes nothing: in the cavity test below, one
    // culled water gives 2 cycles.
    EXPECT_GE(cycles, 2);
    EXPECT_EQ(mol->culled, 1);
    // The checks on the report above hold without FreeSASA, so the test ends as passed rather than
    // skipped.
    if (!have_freesasa()) return;
    // Read again after culling: culled waters have lost access, so the areas are computed from the
    // remaining atoms alone.
    atom_table after = enabled_atoms(mol);
    std::vector<double> area = freesasa_areas(after.xyz, after.radius);
    ASSERT_EQ(area.size(), after.xyz.size());
    for (size_t k = 0; k < area.size(); k++) {
        if (!after.water[k]) continue;
        EXPECT_LT(area[k], 0.1 * sphere_area(after.radius[k])) << "water atom " << after.atom[k] << " is exposed";
    }
}

// A shell of carbon atoms seals a water in; another water floats outside.
TEST_F(Accessibility, WaterSealedInACavityStays)
{
    temp_dir dir;
    FILE *f = fopen((dir / "cavity.pdb").c_str(), "w");
    ASSERT_NE(f, nullptr);
    int serial = 1;
    // 150 points on a 5 A sphere lie roughly 1.45 A apart, too close for a probe to pass between
    // the carbons.
    for (qov_point p : spiral(150, 5.0))
        fprintf(f, "HETATM%5d  C1  CAV A   1    %8.3f%8.3f%8.3f  1.00  0.00           C\n", serial++, p.x, p.y, p.z);
    fprintf(f, "HETATM%5d  O   HOH W   1    %8.3f%8.3f%8.3f  1.00  0.00           O\n", serial++, 0.0, 0.0, 0.0);
    fprintf(f, "HETATM%5d  O   HOH W   2    %8.3f%8.3f%8.3f  1.00  0.00           O\n", serial++, 15.0, 0.0, 0.0);
    fprintf(f, "END\n");
    fclose(f);
    ASSERT_TRUE(open(dir / "cavity.pdb")) << captured;
    captured.clear();
    qov_cull_solvent(mol);
    EXPECT_NE(captured.find("Culled 1 water molecules (out of 2) in 2 cycles"), std::string::npos) << captured;
    pdb_select(mol->pdb_slot);
    // Structure indices count from 0: the shell takes 0..149, the sealed water is 150 and the
    // outer one 151.
    EXPECT_EQ(pdb_atom_access(150), 1);
    EXPECT_EQ(pdb_atom_access(151), 0);
}

TEST_F(Accessibility, CullingRunsOncePerSwitching)
{
    if (!open(ubiquitin_file())) GTEST_SKIP() << "1ubq is not installed";
    qov_enable_solvent(mol, 0);
    // With the solvent off there is nothing to remove, yet the molecule is still marked as culled,
    // so the next call is refused until the solvent is switched.
    qov_cull_solvent(mol);
    EXPECT_EQ(captured, "No solvent to cull.\n");
    EXPECT_EQ(mol->culled, 1);
    captured.clear();
    qov_cull_solvent(mol);
    EXPECT_EQ(captured, "Already culled.\n");
    qov_enable_solvent(mol, 1);
    // A planted value, so that the reset to -1 by the culling can be seen.
    mol->skin_order = 4;
    captured.clear();
    qov_cull_solvent(mol);
    EXPECT_EQ(captured.find("Culled "), 0u) << captured;
    EXPECT_EQ(mol->skin_order, -1) << "derived data kept after culling";
    // Toggling a pick allows culling again.
    post_molecule_label(mol, 0, 1);
    captured.clear();
    qov_toggle_picks(mol);
    qov_cull_solvent(mol);
    // Only the absence of the refusal is checked, not how many waters go.
    EXPECT_EQ(captured.find("Already culled."), std::string::npos) << captured;
    // An empty slot does nothing and says nothing.
    close_molecule(mol);
    captured.clear();
    qov_cull_solvent(mol);
    EXPECT_EQ(captured, "");
}

}  // namespace
