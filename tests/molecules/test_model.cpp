// Molecule records and their model tables: the pair set-up along z, model
// names and ranges, clone commit and spawning, settings kept across a close,
// labels and the solution arrays of a results record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "molecules/qov_solutions.h"
#include "runtime/qov_logger.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

struct Point {
    double x, y, z;
};

// One zinc ion per residue: no bonds, no hydrogens, so the centroid and box
// are exactly those of the points.
std::string ions(char chain, const std::vector<Point> &points)
{
    std::string text;
    char line[100];
    int serial = 1;
    for (const Point &p : points) {
        std::snprintf(line, sizeof line, "HETATM%5d ZN    ZN %c%4d    %8.3f%8.3f%8.3f  1.00 20.00          ZN\n",
                      serial, chain, serial, p.x, p.y, p.z);
        text += line;
        serial++;
    }
    return text;
}

// The eight corners of a box with half sides (a, b, c) about `at`, one ion each.
std::vector<Point> corners(Point at, double a, double b, double c)
{
    std::vector<Point> points;
    for (int k = 0; k < 8; k++)
        points.push_back({at.x + (k & 1 ? a : -a), at.y + (k & 2 ? b : -b), at.z + (k & 4 ? c : -c)});
    return points;
}

class Molecules : public MoleculeSlotsTest {
protected:
    // Receptor ions: the corners of a box of half sides (10, 10, 5) about the origin, diagonal 30
    // (every ion 15 A from the centre: radius of gyration 15); ligand ions: the corners of a box of
    // half sides (8, 4.8, 3.6) about `at`, (50, 0, 0) unless given, diagonal 20 (radius of gyration
    // 10).
    void open_pair(Point at = {50, 0, 0})
    {
        std::string r = file("rec.pdb", ions('A', corners({0, 0, 0}, 10, 10, 5)));
        std::string l = file("lig.pdb", ions('B', corners(at, 8, 4.8, 3.6)));
        ASSERT_EQ(open_molecule(&molecule[0], 0, 1, r.c_str()), 1);
        ASSERT_EQ(open_molecule(&molecule[1], 1, 2, l.c_str()), 1);
        qov_model_setup_one(&molecule[0]);
        qov_model_setup_one(&molecule[1]);
    }
    std::string three_models()
    {
        std::string text;
        for (int m = 1; m <= 3; m++) {
            char line[100];
            std::snprintf(line, sizeof line, "MODEL %8d\n", m);
            text += line + ions('A', {{0, 0, 0}, {m * 1.0, 0, 0}}) + "ENDMDL\n";
        }
        return file("three.pdb", text);
    }
};

// Automatic positioning pulls a ligand beyond half the sum of the box diagonals (30 + 20) in to
// 0.4 x that sum, and moves a pair that truly overlaps (most of the smaller one's atoms within 3 A of
// the other's) out along the line between the centres (along z when they coincide) to where the
// two would meet face to face: the sum of the shortest semi-axes of the uniform ellipsoids with
// their second moments, at least 4 A. For the receptor's box given twice that is 2 x sqrt(5) x 5 =
// 22.36 A, wherever its copy was nudged; for one ion given twice it is the 4 A floor. A ligand whose
// centre lies inside the receptor but whose atoms clash with none of its atoms (as two chains of one
// complex) stays where the files put it, as does any other separation.
TEST_F(Molecules, PairSetUpPutsReceptorBelowLigandAtTheAutomaticSeparation)
{
    const double side = std::sqrt(5.0) * 5.0;  // half the face-to-face separation of two receptors
    struct Case {
        Point ligand;
        int copy;  // 0: the ligand's box at `ligand`; 1: the receptor's box moved by it; 2: one ion
        int auto_position;
        double half;
        Point direction;  // of the ligand's centre from the receptor's, in the files' frame
        int moved_out;
    } cases[] = {
        {{50, 0, 0}, 0, 1, 10.0, {1, 0, 0}, 0},     {{50, 0, 0}, 0, 0, 25.0, {1, 0, 0}, 0},
        {{0, 2, 0}, 0, 1, 1.0, {0, 1, 0}, 0},       {{-3, 0, 4}, 0, 1, 2.5, {-0.6, 0, 0.8}, 0},
        {{0, 0, 0}, 0, 1, 0.0, {0, 0, 1}, 0},       {{13, 0, 0}, 0, 1, 6.5, {1, 0, 0}, 0},
        {{0, 0, 0}, 1, 1, side, {0, 0, 1}, 1},      {{0, 0, 0}, 1, 0, 0.0, {0, 0, 1}, 0},
        {{0, 1.2, 0}, 1, 1, side, {0, 1, 0}, 1},    {{-0.9, 0, 1.2}, 1, 1, side, {-0.6, 0, 0.8}, 1},
        {{0, 0, 0}, 2, 1, 2.0, {0, 0, 1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("ligand at (" + std::to_string(c.ligand.x) + ", " + std::to_string(c.ligand.y) + ", " +
                     std::to_string(c.ligand.z) + "), copy " + std::to_string(c.copy) + ", auto " +
                     std::to_string(c.auto_position));
        if (c.copy == 0) {
            open_pair(c.ligand);
        } else {
            const std::vector<Point> r = c.copy == 1 ? corners({0, 0, 0}, 10, 10, 5) : std::vector<Point>{{0, 0, 0}};
            const std::vector<Point> l =
                c.copy == 1 ? corners(c.ligand, 10, 10, 5) : std::vector<Point>{{c.ligand.x, c.ligand.y, c.ligand.z}};
            const std::string rf = file("rec.pdb", ions('A', r)), lf = file("lig.pdb", ions('B', l));
            ASSERT_EQ(open_molecule(&molecule[0], 0, 1, rf.c_str()), 1);
            ASSERT_EQ(open_molecule(&molecule[1], 1, 2, lf.c_str()), 1);
            qov_model_setup_one(&molecule[0]);
            qov_model_setup_one(&molecule[1]);
        }
        EXPECT_EQ(qov_model_setup_two(&molecule[0], &molecule[1], c.auto_position), c.moved_out);
        for (int k = 0; k < 2; k++) {
            const qov_point &o = molecule[k].origin_offset;
            EXPECT_NEAR(o.x, 0.0, 1e-9);
            EXPECT_NEAR(o.y, 0.0, 1e-9);
            EXPECT_NEAR(o.z, k == 0 ? -c.half : c.half, 1e-3);
        }
        // The docking frame's origin is the receptor centre; carried back it
        // lands on the receptor's centroid in the file, and the ligand's
        // centre (its offset relative to the receptor) on the ligand's line.
        qov_point back = pt_tfpt(qov_origin_to_pdb(&molecule[0], 0), pt_zero());
        EXPECT_NEAR(back.x, 0.0, 1e-6);
        qov_point lig = pt_tfpt(molecule[0].setup_transform, pt_make(0, 0, 2 * c.half));
        EXPECT_NEAR(lig.x, 2 * c.half * c.direction.x, 1e-3);
        EXPECT_NEAR(lig.y, 2 * c.half * c.direction.y, 1e-3);
        EXPECT_NEAR(lig.z, 2 * c.half * c.direction.z, 1e-3);
    }
}

TEST_F(Molecules, ModelNamesFollowTheModelKind)
{
    std::string single = file("one.pdb", "HEADER    TEST                                    01-JAN-00   1ABC\n" +
                                             ions('A', {{0, 0, 0}, {3, 0, 0}}));
    EXPECT_STREQ(qov_model_name(&molecule[0], 0), "N/A");
    EXPECT_EQ(qov_n_models(&molecule[0]), 1);
    int first, last;
    qov_model_atoms(&molecule[0], 0, &first, &last);
    EXPECT_EQ(first, -1);

    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, single.c_str()), 1);
    EXPECT_EQ(molecule[0].model_kind, MODEL_SINGLE);
    for (int k : {0, 1, 2}) EXPECT_STREQ(qov_model_name(&molecule[0], k), "1ABC");
    EXPECT_EQ(captured.find("Found"), std::string::npos);

    std::string three = three_models();
    ASSERT_EQ(open_molecule(&molecule[1], 1, 2, three.c_str()), 1);
    EXPECT_NE(captured.find("Found 3 models in PDB file.\n"), std::string::npos);
    EXPECT_EQ(molecule[1].model_kind, MODEL_FILE);
    EXPECT_STREQ(qov_model_name(&molecule[1], 0), "MOL2-ALL");
    EXPECT_STREQ(qov_model_name(&molecule[1], 2), "MOL2-[2]");
    qov_model_atoms(&molecule[1], 2, &first, &last);
    EXPECT_EQ(last - first, 1);
    // A model number past the table reads entry 0 rather than memory beyond it.
    EXPECT_EQ(qov_model_id(&molecule[1], 99), 0);
    EXPECT_STREQ(qov_model_tag(&molecule[1], 99), qov_model_tag(&molecule[1], 0));
}

TEST_F(Molecules, NmrEnsembleModelsCarryTheirSerials)
{
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
    if (!readable(nmr)) GTEST_SKIP() << nmr << " is not installed";
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, nmr.c_str()), 1);
    EXPECT_EQ(molecule[0].n_models, 10);
    EXPECT_STREQ(qov_model_name(&molecule[0], 0), "1D3Z-ALL");
    EXPECT_STREQ(qov_model_name(&molecule[0], 7), "1D3Z-[7]");
    int f1, l1, f2, l2;
    qov_model_atoms(&molecule[0], 1, &f1, &l1);
    qov_model_atoms(&molecule[0], 2, &f2, &l2);
    EXPECT_EQ(f2, l1 + 1);
    EXPECT_EQ(l2 - f2, l1 - f1);
}

TEST_F(Molecules, DockingModelRange)
{
    std::string three = three_models();
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, three.c_str()), 1);
    struct Case {
        int dock_model, first, last;
    } cases[] = {{0, 1, 3}, {-2, 1, 3}, {2, 2, 2}, {3, 3, 3}, {5, 0, 0}};
    for (const Case &c : cases) {
        molecule[0].dock_model = c.dock_model;
        int first = -9, last = -9;
        EXPECT_EQ(qov_docking_model_range(&molecule[0], &first, &last), 3);
        EXPECT_EQ(first, c.first) << c.dock_model;
        EXPECT_EQ(last, c.last) << c.dock_model;
    }
}

TEST_F(Molecules, CommittedCloneAddsAModelAndRefusesSpawning)
{
    open_pair();
    qov_model_make_clone(&molecule[0], 1, 0, &molecule[3], 3);
    ASSERT_EQ(molecule[3].open, 1);
    EXPECT_EQ(molecule[3].parent, &molecule[0]);
    EXPECT_EQ(molecule[3].pdb_slot, molecule[0].pdb_slot);
    qov_model_commit_clone(&molecule[3]);
    EXPECT_EQ(molecule[3].open, 0);
    EXPECT_EQ(molecule[0].model_kind, MODEL_CLONES);
    ASSERT_EQ(molecule[0].n_models, 2);
    EXPECT_EQ(molecule[0].models[2].id, 2);
    EXPECT_EQ(molecule[0].models[2].shown, 1);
    // The clone stood where the receptor's model 1 stands, so the new model's
    // transform is the identity.
    for (int i = 0; i < 12; i++) EXPECT_NEAR(molecule[0].models[2].transform.m[i], tf_identity().m[i], 1e-9);
    // The receptor's structure stayed open: the clone never closes it.
    pdb_select(molecule[0].pdb_slot);
    EXPECT_GT(pdb_models(), 0);

    captured.clear();
    qov_model_spawn(&molecule[0], &molecule[1], pt_zero(), pt_make(0, 0, 10));
    EXPECT_NE(captured.find("New model orientations cannot be created for NMR structures.\n"), std::string::npos);
    EXPECT_EQ(molecule[1].n_models, 1);

    EXPECT_EQ(blast_molecule_model(&molecule[0]), 1);
    EXPECT_EQ(molecule[0].model_kind, MODEL_SINGLE);
    EXPECT_EQ(molecule[0].n_models, 1);
}

TEST_F(Molecules, SpawnAppendsAnOrientationToEachMolecule)
{
    open_pair();
    qov_model_setup_two(&molecule[0], &molecule[1], 1);
    qov_model_spawn(&molecule[0], &molecule[1], pt_make(0, 0, 5), pt_make(0, 0, 15));
    ASSERT_EQ(molecule[0].n_models, 2);
    ASSERT_EQ(molecule[1].n_models, 2);
    EXPECT_EQ(molecule[0].model_kind, MODEL_SPAWNED);
    EXPECT_EQ(molecule[0].models[2].shown, 0);
    EXPECT_EQ(molecule[1].models[2].shown, 1);
    EXPECT_STREQ(qov_model_name(&molecule[1], 2), "MOL2-[2]");
    // The receptor's pose carries the sampling point P to the origin.
    qov_point p = pt_tfpt(molecule[0].models[2].pose, pt_make(0, 0, 5));
    EXPECT_NEAR(p.x, 0.0, 1e-9);
    EXPECT_NEAR(p.z, 0.0, 1e-9);
    EXPECT_EQ(blast_molecule_model(&molecule[1]), 1);
    EXPECT_EQ(molecule[1].n_models, 1);
}

TEST_F(Molecules, BlastRefusesAFileEnsemble)
{
    std::string three = three_models();
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, three.c_str()), 1);
    EXPECT_EQ(blast_molecule_model(&molecule[0]), 0);
    EXPECT_EQ(molecule[0].n_models, 3);
}

TEST_F(Molecules, ClosingKeepsTheSlotSettingsAndDropsTheRest)
{
    EXPECT_EQ(molecule[0].bond_width, 2);
    EXPECT_EQ(molecule[2].bond_width, 1);
    EXPECT_EQ(molecule[2].colour_scheme, qov_rgb_s2n("grey43"));
    EXPECT_EQ(molecule[0].colour_scheme, -1);
    EXPECT_EQ(molecule[0].aromatic_colour, 310);
    EXPECT_EQ(molecule[0].cartoon_loop_colour, qov_rgb_s2n("red"));

    molecule[0].dot_density = 500;
    molecule[0].mesh_grid = 1.25;
    std::string path = file("one.pdb", ions('A', {{0, 0, 0}, {3, 0, 0}}));
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, path.c_str()), 1);
    post_molecule_label(&molecule[0], 1, 7);
    molecule[0].skin_order = 12;
    close_molecule(&molecule[0]);
    EXPECT_EQ(molecule[0].open, 0);
    EXPECT_EQ(molecule[0].models, nullptr);
    EXPECT_EQ(molecule[0].labels, nullptr);
    EXPECT_EQ(molecule[0].skin_order, -1);
    EXPECT_EQ(molecule[0].dots.model, -1);
    EXPECT_EQ(molecule[0].display_surface.n_vertices, -1);
    EXPECT_EQ(molecule[0].dot_density, 500);
    EXPECT_DOUBLE_EQ(molecule[0].mesh_grid, 1.25);
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, path.c_str()), 1);
    EXPECT_EQ(molecule[0].dot_density, 500);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 1), 0);
    molecule[0].dot_density = 162;
    molecule[0].mesh_grid = 0.75;
}

TEST_F(Molecules, LabelsAreMadeOnFirstUseAndIgnoreBadAtoms)
{
    std::string path = file("one.pdb", ions('A', {{0, 0, 0}, {3, 0, 0}}));
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, path.c_str()), 1);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 0), 0);
    post_molecule_residues(&molecule[0], 1);
    ASSERT_NE(molecule[0].labels, nullptr);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 0), 0);
    post_molecule_label(&molecule[0], 5, 1);
    post_molecule_label(&molecule[0], -1, 1);
    post_molecule_label(&molecule[0], 1, 3);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 1), 3);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 5), 0);
    clear_molecule_labels(&molecule[0]);
    EXPECT_EQ(molecule_atom_label(&molecule[0], 1), 0);
}

TEST_F(Molecules, ProteinCAtomsAreTheResidueLabels)
{
    const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (!readable(ubq)) GTEST_SKIP() << ubq << " is not installed";
    ASSERT_EQ(open_molecule(&molecule[0], 0, 1, ubq.c_str()), 1);
    post_molecule_residues(&molecule[0], 1);
    int chains, residues, atoms, bonds, marked = 0;
    pdb_select(molecule[0].pdb_slot);
    pdb_structure(&chains, &residues, &atoms, &bonds);
    for (int i = 0; i < atoms; i++) marked += molecule_atom_label(&molecule[0], i);
    EXPECT_EQ(marked, 76);  // one CA per residue of ubiquitin
    EXPECT_NE(captured.find(">1UBQ A\n"), std::string::npos);
}

TEST(DockingSolutions, AllocateFillsTheOrderAndDeleteEmpties)
{
    qov_docking results{};
    allocate_docking_solutions(&results, 0);
    EXPECT_EQ(results.n_allocated, 0);
    EXPECT_EQ(results.n_solutions, 0);
    allocate_docking_solutions(&results, 5);
    ASSERT_EQ(results.n_allocated, 5);
    EXPECT_EQ(results.n_solutions, 0);
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(results.order[k], k);
        EXPECT_EQ(results.cluster[k], k);
        EXPECT_EQ(results.soln[k].r12, 0.0f);
    }
    delete_docking_solutions(&results);
    EXPECT_EQ(results.soln, nullptr);
    EXPECT_EQ(results.n_allocated, 0);
}

}  // namespace
