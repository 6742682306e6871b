// Surface shape of whole molecules: multi-chain sampling on real receptors
// (the normals over a one-atom receptor, the coverage that thinning leaves on
// 1tii recomputed here with the closed-form lens volume, a fixed coverage, the
// chain filter checked by brute force, turning the normals into spawned
// models) and the ellipsoid of a molecule of atoms filling a known ellipsoid,
// fitted directly and by NORMALISE_MOLECULE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "docking/qov_solver.h"
#include "docking/qov_macro.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "qov_core_test.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";
const std::string hpv = "/usr/share/pymol/data/tut/1hpv.pdb";

bool have(const std::string &path) { return file_exists(path); }

// The shared volume of two spheres of radius r, d apart.
double lens(double r, double d) { return d >= 2.0 * r ? 0.0 : M_PI * (4.0 * r + d) * (2.0 * r - d) * (2.0 * r - d) / 12.0; }

qov_point mid(qov_point a, qov_point b) { return pt_make(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)); }

class MacroNormals : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        setup_platonic();
        setup_mesh(gs.mesh_order);
        ys.mesh_poles = qov_npoles();  // the records were reset after an earlier test made the mesh
        ys.mesh_nodes = qov_nnodes();
        set_macro_chains(nullptr);
    }
    void TearDown() override
    {
        set_macro_chains(nullptr);
        slots_test::TearDown();
    }
    void open(int code, const std::string &path)
    {
        message_capture quiet;
        qov_update_state(code, path.c_str());
    }
    // Computes the receptor's normals afresh; returns what was said.
    std::string normals()
    {
        delete_molecule_normals(&molecule[MOL_RECEPTOR]);
        message_capture log;
        setup_macro_normals(0);
        return log.text();
    }
    static std::vector<qov_point> anchors()
    {
        const qov_molecule *r = &molecule[MOL_RECEPTOR];
        std::vector<qov_point> a;
        for (int k = 0; k < r->n_normals; k++) a.push_back(mid(r->normals_outer[k], r->normals_inner[k]));
        return a;
    }
};

// The dot surface needs two atoms: two all but coincident ones make a sphere,
// whose few dots a coarse mesh samples without gaps and a low order smooths.
TEST_F(MacroNormals, OneAtomReceptorHasRadialNormalsOfTheSeparation)
{
    ys.order = 4;
    setup_mesh(4);
    ys.mesh_poles = qov_npoles();
    ys.mesh_nodes = qov_nnodes();
    write_text(dir + "/one.pdb", "ATOM      1  CA  GLY A   1       4.000  -2.000   7.000  1.00 20.00           C\n"
                                 "ATOM      2  CA  GLY A   2       4.000  -2.000   7.050  1.00 20.00           C\n");
    open(OPEN_RECEPTOR, dir + "/one.pdb");
    qov_update_state(MACRO_AUTO_COVERAGE, 0);
    qov_update_state(MACRO_MIN_COVERAGE, 40);
    const std::string said = normals();
    EXPECT_NE(said.find("Calculated 40 surface normals (docking orientations) in "), std::string::npos) << said;
    const qov_molecule *r = &molecule[MOL_RECEPTOR];
    ASSERT_EQ(r->n_normals, 40);
    const qov_point centre = pt_tfpt(qov_model_to_origin(r, 1), pt_make(4.0, -2.0, 7.025));
    for (int k = 0; k < r->n_normals; k++) {
        const qov_vector along = v_ptpt(r->normals_inner[k], r->normals_outer[k]);
        EXPECT_NEAR(mag_vector(along), ms.separation, 1e-9);
        const qov_vector out = v_ptpt(centre, mid(r->normals_inner[k], r->normals_outer[k]));
        const double c = dot_product(v_unit(along), v_unit(out));
        EXPECT_LT(std::acos(std::min(1.0, c)) * 180.0 / M_PI, 2.0) << k;
    }
    setup_mesh(gs.mesh_order);
}

TEST_F(MacroNormals, CoverageOn1tiiLeavesOverlapAtFive)
{
    if (!have(tii)) GTEST_SKIP() << tii;
    open(OPEN_RECEPTOR, tii);
    const std::string said = normals();
    const int n = molecule[MOL_RECEPTOR].n_normals;
    EXPECT_NE(said.find("Calculated " + std::to_string(n) + " surface normals (docking orientations) in "),
              std::string::npos)
        << said;
    ASSERT_GT(n, 1);
    EXPECT_EQ(ms.min_coverage, n);

    // The overlap fractions and the half sums per sample, by the lens volume.
    const std::vector<qov_point> a = anchors();
    const double R = ms.sphere_radius, sphere = 4.0 / 3.0 * M_PI * R * R * R;
    double total = 0.0;
    std::vector<double> sums(n, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const double o = lens(R, d_ptpt(a[i], a[j])) / sphere;
            total += o;
            sums[i] += 0.5 * o;
            sums[j] += 0.5 * o;
        }
    EXPECT_GE(total, 5.0);
    int victim = 0;
    for (int k = 1; k < n; k++)
        if (sums[k] > sums[victim]) victim = k;
    EXPECT_LT(total - 2.0 * sums[victim], 5.0);
}

TEST_F(MacroNormals, FixedCoverageAndChainFilterOn1tii)
{
    if (!have(tii)) GTEST_SKIP() << tii;
    open(OPEN_RECEPTOR, tii);
    {
        message_capture quiet;
        qov_update_state(MACRO_AUTO_COVERAGE, 0);
        qov_update_state(MACRO_MIN_COVERAGE, 25);  // held: nothing changes
    }
    normals();
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, 25);

    {
        message_capture quiet;
        qov_update_state(MACRO_AUTO_COVERAGE, 1);
        qov_update_state(MACRO_MATCH_CHAINS, "D");
    }
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, 0);  // dropped by the filter's command
    normals();
    const std::vector<qov_point> a = anchors();
    ASSERT_GT(a.size(), 0u);
    // Brute force: the nearest usable atom of each anchor lies in chain D.
    const qov_molecule *r = &molecule[MOL_RECEPTOR];
    const qov_transform kept = qov_enter_model_frame(r);
    int first, last;
    qov_model_atoms(r, 1, &first, &last);
    for (const qov_point &p : a) {
        int best = -1;
        double best_d2 = 1e300;
        for (int i = first; i <= last; i++) {
            const char alt = pdb_atom_altatm(i);
            if ((alt != ' ' && alt != 'A') || !pdb_atom_access(i) || pdb_atom_radius(i) <= 0.0) continue;
            const double d2 = d2_ptpt(pdb_atom_pt(i), p);
            if (d2 < best_d2) {
                best_d2 = d2;
                best = i;
            }
        }
        ASSERT_GE(best, 0);
        EXPECT_EQ(pdb_chain_id(pdb_chain_atom(best)), 'D');
    }
    qov_leave_model_frame(r, kept);

    const int n = r->n_normals;
    message_capture quiet;
    qov_update_state(MACRO_CHANGE_CHAINS, "E");
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, n);
}

TEST_F(MacroNormals, ActivateSpawnsAModelPairPerNormalAndDeleteRemovesThem)
{
    if (!have(tii) || !have(hpv)) GTEST_SKIP() << "1tii or 1hpv missing";
    open(OPEN_RECEPTOR, tii);
    open(OPEN_LIGAND, hpv);
    {
        message_capture quiet;
        qov_update_state(MACRO_AUTO_COVERAGE, 0);
        qov_update_state(MACRO_MIN_COVERAGE, 2);
    }
    message_capture log;
    qov_update_state(ACTIVATE_MACRO_MODEL);
    EXPECT_NE(log.text().find("Calculated 2 surface normals"), std::string::npos) << log.text();
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_models, 3);
    EXPECT_EQ(molecule[MOL_LIGAND].n_models, 3);
    EXPECT_EQ(molecule[MOL_RECEPTOR].model_kind, MODEL_SPAWNED);
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, 0);  // turned into models

    log.clear();
    qov_update_state(DELETE_MODELS);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(molecule[MOL_RECEPTOR].n_models, 1);
    EXPECT_EQ(molecule[MOL_LIGAND].n_models, 1);
    qov_update_state(DELETE_MODELS);
    EXPECT_EQ(log.text(), "Only temporary models (e.g. Macro docking models) models may be deleted.\n");
}

// An NMR receptor or ligand gets no spawned orientations: one warning, no normals computed for
// nothing, and both molecules keep their models.
TEST_F(MacroNormals, NmrMoleculesGetNoSpawnedOrientations)
{
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb", ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (!have(nmr) || !have(ubq)) GTEST_SKIP() << "1d3z or 1ubq missing";
    struct Case {
        const std::string receptor, ligand;
    } cases[] = {{ubq, nmr}, {nmr, ubq}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.receptor + " with " + c.ligand);
        open(OPEN_RECEPTOR, c.receptor);
        open(OPEN_LIGAND, c.ligand);
        const int receptor_models = molecule[MOL_RECEPTOR].n_models, ligand_models = molecule[MOL_LIGAND].n_models;
        ASSERT_GT(receptor_models + ligand_models, 2);
        message_capture log;
        qov_update_state(ACTIVATE_MACRO_MODEL);
        EXPECT_EQ(log.text(), "*Warning* New model orientations cannot be created for NMR structures.\n");
        EXPECT_EQ(molecule[MOL_RECEPTOR].n_models, receptor_models);
        EXPECT_EQ(molecule[MOL_LIGAND].n_models, ligand_models);
        EXPECT_EQ(molecule[MOL_RECEPTOR].n_normals, 0);
    }
}

// Atoms on a 1.5 A grid filling the ellipsoid of semi-axes 4, 6 and 10 A,
// turned by Rz(0.5) Ry(0.9) Rz(-0.3); the long axis is where the turn takes z.
const double turn_a = 0.5, turn_b = 0.9, turn_c = -0.3;

qov_vector turned(qov_vector v)
{
    auto rz = [](qov_vector p, double t) {
        return v_make(std::cos(t) * p.x - std::sin(t) * p.y, std::sin(t) * p.x + std::cos(t) * p.y, p.z);
    };
    auto ry = [](qov_vector p, double t) {
        return v_make(std::cos(t) * p.x + std::sin(t) * p.z, p.y, -std::sin(t) * p.x + std::cos(t) * p.z);
    };
    return rz(ry(rz(v, turn_c), turn_b), turn_a);
}

std::string ellipsoid_atoms()
{
    std::string text;
    char line[100];
    int n = 0;
    for (double x = -4.0; x <= 4.0; x += 1.5)
        for (double y = -6.0; y <= 6.0; y += 1.5)
            for (double z = -10.0; z <= 10.0; z += 1.5) {
                if (x * x / 16 + y * y / 36 + z * z / 100 > 1.0) continue;
                const qov_vector p = turned(v_make(x, y, z));
                n++;
                std::snprintf(line, sizeof line, "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                              n, n, p.x + 12.0, p.y - 5.0, p.z + 3.0);
                text += line;
            }
    return text;
}

double axis_angle_deg(qov_vector a, qov_vector b)
{
    const double c = std::fabs(dot_product(v_unit(a), v_unit(b)));
    return std::acos(std::min(1.0, c)) * 180.0 / M_PI;
}

using EllipsoidMolecule = MacroNormals;

TEST_F(EllipsoidMolecule, LongAxisOfAtomsFillingAnEllipsoid)
{
    write_text(dir + "/e.pdb", ellipsoid_atoms());
    open(OPEN_RECEPTOR, dir + "/e.pdb");
    qov_molecule *mol = &molecule[MOL_RECEPTOR];
    message_capture log;
    ASSERT_EQ(qov_gnome(mol), 1);
    ylm_sample_surface(mol, 3, ys.mesh_poles, ys.mesh_nodes);
    ylm_solve_ellipsoid(mol);
    ASSERT_EQ(mol->ellipsoid_solved, 1) << log.text();
    qov_point e[5];
    pdb_select(mol->pdb_slot);
    pdb_get_ellipsoid(e);
    EXPECT_LT(axis_angle_deg(v_ptpt(e[0], e[3]), turned(v_make(0, 0, 1))), 5.0);
    EXPECT_LT(axis_angle_deg(v_ptpt(e[0], e[2]), turned(v_make(0, 1, 0))), 10.0);
    EXPECT_NEAR(e[0].x, 12.0, 0.5);  // the centre, in the file's coordinates
    EXPECT_NEAR(e[0].y, -5.0, 0.5);
    EXPECT_NEAR(e[0].z, 3.0, 0.5);
}

// The fitted long axis turns onto z in the molecule's origin frame.
TEST_F(EllipsoidMolecule, NormaliseMoleculeTurnsTheLongAxisOntoZ)
{
    write_text(dir + "/e.pdb", ellipsoid_atoms());
    open(OPEN_RECEPTOR, dir + "/e.pdb");
    const qov_transform before = qov_pdb_to_origin(&molecule[MOL_RECEPTOR], 1);
    message_capture log;
    qov_update_state(NORMALISE_MOLECULE, 0);
    EXPECT_NE(log.text().find("Solving molecular ellipsoid with L = 3\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Ellipsoidal radii: "), std::string::npos);
    const qov_transform gained = tf_tftf(tf_inverse(before), qov_pdb_to_origin(&molecule[MOL_RECEPTOR], 1));
    EXPECT_LT(axis_angle_deg(v_tfv(gained, turned(v_make(0, 0, 1))), v_make(0, 0, 1)), 5.0);
    EXPECT_LT(axis_angle_deg(v_tfv(gained, turned(v_make(0, 1, 0))), v_make(0, 1, 0)), 10.0);
}

}  // namespace
