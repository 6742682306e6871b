// Aromatic ring slabs and peptide planes, checked in the GL feedback buffer: a phenylalanine's slab
// lies on the plane fitted to its ring atoms (fitted here, by Jacobi rotations) and covers them,
// the nucleotides of a DNA file named DA..DT get sugar and base slabs and their C1* cylinder, a
// peptide unit's slab is 1.5 thicknesses thick about its atoms' plane, and a unit without a
// defined plane or thickness draws nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/render/drawer_feedback.h"

namespace {

using drawer_test::capture;
using drawer_test::Capture;

const std::string ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string dna_complex = "/usr/share/doc/python-biopython-doc/Tests/PDB/1LCD.pdb.gz";

// The unit normal of the least-squares plane through the points: the eigenvector of the smallest
// eigenvalue of their scatter matrix.
qov_vector fitted_normal(const std::vector<qov_point> &p, qov_point *centre)
{
    *centre = pt_average(static_cast<int>(p.size()), p.data());
    double a[3][3] = {}, v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const qov_point &q : p) {
        const double d[3] = {q.x - centre->x, q.y - centre->y, q.z - centre->z};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) a[i][j] += d[i] * d[j];
    }
    for (int sweep = 0; sweep < 50; sweep++)
        for (int i = 0; i < 3; i++)
            for (int j = i + 1; j < 3; j++) {
                if (std::fabs(a[i][j]) < 1e-15) continue;
                const double theta = 0.5 * std::atan2(2 * a[i][j], a[j][j] - a[i][i]);
                const double c = std::cos(theta), s = std::sin(theta);
                for (int k = 0; k < 3; k++) {  // A = A J
                    const double x = a[k][i], y = a[k][j];
                    a[k][i] = c * x - s * y, a[k][j] = s * x + c * y;
                }
                for (int k = 0; k < 3; k++) {  // A = J^T A
                    const double x = a[i][k], y = a[j][k];
                    a[i][k] = c * x - s * y, a[j][k] = s * x + c * y;
                }
                for (int k = 0; k < 3; k++) {
                    const double x = v[k][i], y = v[k][j];
                    v[k][i] = c * x - s * y, v[k][j] = s * x + c * y;
                }
            }
    int m = 0;
    for (int i = 1; i < 3; i++)
        if (a[i][i] < a[m][m]) m = i;
    return qov_vector{v[0][m], v[1][m], v[2][m]};
}

// The atoms of residue r of chain c named in names (internal names), in file order.
std::vector<qov_point> residue_atoms(int c, int r, std::vector<std::string> names)
{
    char name[8], id[8];
    int a0, a1;
    pdb_residue(c, r, name, id, &a0, &a1);
    std::vector<qov_point> out;
    for (int i = a0; i <= a1; i++)
        if (std::find(names.begin(), names.end(), pdb_atom_iname(i)) != names.end()) out.push_back(pdb_atom_pt(i));
    return out;
}

double nearest(const std::vector<qov_point> &v, qov_point p)
{
    double d = 1e9;
    for (const qov_point &q : v) d = std::min(d, d_ptpt(p, q));
    return d;
}

// A residue's own slabs: drawn with the residue's atoms as the range.
Capture residue_slabs(int c, int r)
{
    char name[8], id[8];
    int a0, a1;
    pdb_residue(c, r, name, id, &a0, &a1);
    qov_point lo, hi;
    drawer_test::structure_box(5.0, &lo, &hi);
    return capture([&] { draw_aromatic_slabs(draw_state.mol, a0, a1); }, lo, hi);
}

TEST(AromaticSlabs, PhenylalanineSlabLiesOnItsRingPlane)
{
    NEED_DRAWER_VIEW();
    if (!drawer_test::readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
    int first, last;
    ASSERT_TRUE(drawer_test::open_structure(ubiquitin, &first, &last));
    qov_molecule *mol = drawer_test::drawing(1);
    char name[8], id[8];
    int a0, a1, phe = 0;
    for (int r = 1; r <= 76 && !phe; r++) {
        pdb_residue(1, r, name, id, &a0, &a1);
        if (!strcmp(name, "PHE")) phe = r;
    }
    ASSERT_GT(phe, 0);
    const std::vector<qov_point> ring = residue_atoms(1, phe, {"CG", "CD1", "CD2", "CE1", "CE2", "CZ"});
    ASSERT_EQ(ring.size(), 6u);
    qov_point centre;
    const qov_vector n = fitted_normal(ring, &centre);

    for (int facets : {0, 1}) {
        mol->aromatic_facets = facets;
        Capture c = residue_slabs(1, phe);
        const std::vector<qov_point> v = c.all_vertices();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(c.polygons.size() % 24, 0u);  // four quads per ring member (split or not)
        for (const qov_point &p : v)
            EXPECT_LE(std::fabs(dot_product(n, v_ptpt(centre, p))), mol->aromatic_thickness + 0.1);
        // The slab reaches each ring atom: widened 0.25 A in the plane and lifted by the thickness.
        for (const qov_point &a : ring) EXPECT_LE(nearest(v, a), std::hypot(0.25, mol->aromatic_thickness) + 0.02);
        // Slab colour 310 set directly, not through the colour markers.
        EXPECT_TRUE(c.colours.empty());
    }
    mol->aromatic_facets = 1;

    // Atom colours: one marker per ring member; a radial cut-off that leaves out one ring atom drops
    // the slab.
    mol->aromatic_colour = -1;
    mol->colour_scheme = -1;
    EXPECT_EQ(residue_slabs(1, phe).colours.size(), 6u);
    draw_state.radial_filter = 1;
    draw_state.radial_filter_pt = ring[0];
    draw_state.radial_filter_d2 = 1.0;
    EXPECT_TRUE(residue_slabs(1, phe).polygons.empty());
    draw_state.radial_filter = 0;
    mol->aromatic_colour = 310;
}

TEST(AromaticSlabs, DnaResiduesGetSugarAndBaseSlabsAndTheirCylinder)
{
    NEED_DRAWER_VIEW();
    if (!drawer_test::readable(dna_complex)) GTEST_SKIP() << "biopython test data not installed";
    int first, last;
    ASSERT_TRUE(drawer_test::open_structure(dna_complex, &first, &last));
    qov_molecule *mol = drawer_test::drawing(1);
    const double radius = 0.45 * mol->cylinder_size;
    int seen[4] = {};
    const char *names[4] = {"DA", "DC", "DG", "DT"};
    for (int c = 1;; c++) {
        char id[8];
        int n = 0, atoms, bonds;
        pdb_chain(c, id, &n, &atoms, &bonds);
        if (n < 1) break;
        for (int r = 1; r <= n; r++) {
            char name[8];
            int a0, a1;
            pdb_residue(c, r, name, id, &a0, &a1);
            const int kind = static_cast<int>(std::find(names, names + 4, std::string(name)) - names);
            if (kind == 4 || a0 < first || a1 > last) continue;
            seen[kind]++;
            const bool purine = kind == 0 || kind == 2;
            const std::vector<qov_point> sugar = residue_atoms(c, r, {"C4*", "O4*", "C3*", "C2*", "C1*"});
            const std::vector<qov_point> base =
                residue_atoms(c, r, {"N1", "C2", "N3", "C4", "C5", "C6", "N7", "C8", "N9"});
            ASSERT_EQ(sugar.size(), 5u) << name << r;
            ASSERT_EQ(base.size(), purine ? 9u : 6u) << name << r;
            Capture slabs = residue_slabs(c, r);
            const std::vector<qov_point> v = slabs.all_vertices();
            for (const auto *set : {&sugar, &base})
                for (const qov_point &a : *set)
                    EXPECT_LE(nearest(v, a), std::hypot(0.25, mol->aromatic_thickness) + 0.02) << name << r;
            // The C1* to N9 (purines) or N1 (pyrimidines) cylinder: polygons on its wall.
            const qov_point c1 = residue_atoms(c, r, {"C1*"})[0];
            const qov_point nb = residue_atoms(c, r, {purine ? "N9" : "N1"})[0];
            int on_wall = 0;
            for (const auto &poly : slabs.polygons) {
                bool all = true;
                for (const qov_point &p : poly) {
                    const qov_vector axis = v_unit(v_ptpt(c1, nb)), d = v_ptpt(c1, p);
                    const double along = dot_product(d, axis);
                    const double off = mag_vector(v_sub(d, v_lambdav(along, axis)));
                    all = all && std::fabs(off - radius) < 0.005 && along > -1e-3 && along < d_ptpt(c1, nb) + 1e-3;
                }
                on_wall += all;
            }
            EXPECT_GE(on_wall, 8) << name << r;
        }
    }
    for (int k = 0; k < 4; k++) EXPECT_GT(seen[k], 0) << names[k];
}

// A two-residue peptide written by the test: the unit's six atoms in the plane z = 0, or on one
// line.
class PeptidePlanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testing::TempDir() + "qov_slabs_" + std::to_string(getpid());
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    }
    void TearDown() override
    {
        if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string write(const char *name, bool collinear)
    {
        struct Atom {
            const char *name, *residue;
            int seq;
            double x, y, z;
            const char *element;
        } planar[] = {
            {" N  ", "ALA", 1, -1.2, -0.8, 0.3, "N"}, {" CA ", "ALA", 1, 0.0, 0.0, 0.0, "C"},
            {" C  ", "ALA", 1, 1.0, 1.2, 0.0, "C"},   {" O  ", "ALA", 1, 0.6, 2.35, 0.0, "O"},
            {" CB ", "ALA", 1, -0.5, 0.3, 1.4, "C"},  {" N  ", "GLY", 2, 2.3, 0.95, 0.0, "N"},
            {" CA ", "GLY", 2, 3.35, 1.95, 0.0, "C"}, {" C  ", "GLY", 2, 4.6, 1.3, 0.4, "C"},
            {" O  ", "GLY", 2, 4.7, 0.1, 0.6, "O"},   {" H  ", "GLY", 2, 2.65, 0.0, 0.0, "H"},
        };
        std::string text;
        int serial = 1;
        for (Atom a : planar) {
            if (collinear && a.z == 0.0) a.y = 0.0;  // the unit's atoms all on the x axis
            char line[96];
            snprintf(line, sizeof line, "ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                     serial++, a.name, a.residue, a.seq, a.x, a.y, a.z, a.element);
            text += line;
        }
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text << "END\n";
        return path;
    }
    std::string dir;
};

TEST_F(PeptidePlanes, SlabOfAPlanarUnitAndNoneWithoutAPlane)
{
    NEED_DRAWER_VIEW();
    const qov_point lo{-6, -6, -6}, hi{10, 10, 6};
    int first, last;
    ASSERT_TRUE(drawer_test::open_structure(write("planar.pdb", false), &first, &last));
    qov_molecule *mol = drawer_test::drawing(1);
    Capture c = capture([&] { draw_peptide_planes(mol, first, last); }, lo, hi);
    const std::vector<qov_point> v = c.all_vertices();
    ASSERT_FALSE(v.empty());
    double zmin = 1e9, zmax = -1e9;
    for (const qov_point &p : v) zmin = std::min(zmin, p.z), zmax = std::max(zmax, p.z);
    // Half the thickness to one side of the atoms' plane, the whole thickness to the other.
    const double t = mol->peptide_thickness;
    EXPECT_NEAR(zmax - zmin, 1.5 * t, 1e-3);
    EXPECT_NEAR(std::max(-zmin, zmax), t, 1e-3);
    // The corners are the two CA atoms and the projected O and H.
    for (qov_point corner : {qov_point{0, 0, 0}, qov_point{0.6, 2.35, 0}, qov_point{2.65, 0, 0}, qov_point{3.35, 1.95, 0}})
        EXPECT_LE(nearest(v, corner), t + 1e-3);
    EXPECT_TRUE(c.colours.empty());  // one colour number for the whole slab, set directly

    // With atom colours each of the six pieces announces its atom's colour.
    mol->peptide_colour = -1;
    mol->colour_scheme = -1;
    EXPECT_EQ(capture([&] { draw_peptide_planes(mol, first, last); }, lo, hi).colours.size(), 6u);
    mol->peptide_colour = 395;

    // No thickness, or the unit's atoms on one line: no plane, nothing drawn.
    mol->peptide_thickness = 0.0;
    EXPECT_TRUE(capture([&] { draw_peptide_planes(mol, first, last); }, lo, hi).polygons.empty());
    mol->peptide_thickness = 0.1;
    ASSERT_TRUE(drawer_test::open_structure(write("line.pdb", true), &first, &last));
    EXPECT_TRUE(capture([&] { draw_peptide_planes(mol, first, last); }, lo, hi).polygons.empty());
}

}  // namespace
