// Gaussian density surfaces: the softness constants against their closed
// forms, lone atoms and pairs against spheres and their union, the settings
// cache (what rebuilds and what does not), the atoms that count, refusals,
// and real proteins contoured at the default settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "surfaces/qov_solvent.h"
#include "surfaces/qov_surface.h"
#include "tests/common/bm5_files.h"
#include "tests/molecules/molecule_fixture.h"
#include "tests/surfaces/contour_checks.h"

namespace {

// Lets the tests that read installed protein files skip them, rather than fail, on a machine that
// lacks them.
bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// One record of a made-up PDB file. The name must fill its four columns exactly, because its
// second character also becomes the element, and a blank alt means the atom has no alternate
// location.
struct Atom {
    const char *name;  // as in columns 13-16: " CA ", " H  "
    double x, y, z;
    char alt;
};

// Alanine atoms, one residue each (alternate locations are kept only in
// standard residues).
std::string atoms_pdb(const std::vector<Atom> &atoms)
{
    std::string text;
    // A record takes 78 characters plus the newline and the terminator, so 100 bytes hold it as
    // long as every number stays within its column width.
    char line[100];
    int serial = 1;
    for (const Atom &a : atoms) {
        // The serial doubles as the residue number, which puts each atom in a residue of its own.
        // Columns are fixed: a coordinate wider than 8 characters would shift what follows, so
        // -999.000 and 9999.000 are the extremes that still fit.
        std::snprintf(line, sizeof line, "ATOM  %5d %-4s%cALA A%4d    %8.3f%8.3f%8.3f  1.00 20.00           %c\n",
                      serial, a.name, a.alt, serial, a.x, a.y, a.z, a.name[1]);
        text += line;
        serial++;
    }
    return text;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would be counted
    // too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The surface's triangles as a ContourMesh view (not owning the arrays).
double mesh_volume(const qov_solid_surface &s)
{
    // Each triangle spans a tetrahedron with the origin, whose signed volume is a sixth of the
    // determinant. The parts outside the surface cancel, so the origin may lie anywhere, but only
    // for a closed mesh wound one way throughout.
    double v = 0.0;
    for (int k = 0; k < s.n_triangles; k++) {
        const int32_t *t = s.triangles + 3 * k;
        v += det_vvv(v_floatv(s.vertices + 3 * t[0]), v_floatv(s.vertices + 3 * t[1]), v_floatv(s.vertices + 3 * t[2]));
    }
    return v / 6.0;
}

// The plain mean of the vertices, not weighted by area; it stands for the centre only where the
// surface is close to a sphere. It divides by the vertex count, so callers first assert that there
// are vertices.
qov_point vertex_centroid(const qov_solid_surface &s)
{
    qov_vector sum = v_zero();
    for (int k = 0; k < s.n_vertices; k++) sum = v_add(sum, v_floatv(s.vertices + 3 * k));
    return pt_v(v_lambdav(1.0 / s.n_vertices, sum));
}

// Each test opens small molecules into the fixture's slots, contours them and reads the result
// from the surface record. What the code printed is read from captured, which is how the tests
// tell a rebuild from a reused surface.
class Surfaces : public MoleculeSlotsTest {
protected:
    // Clearing captured last leaves only messages from after the opening for the test to compare.
    // A failed open is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    qov_molecule *open(const std::string &path, int slot = 0)
    {
        qov_molecule *m = &molecule[slot];
        EXPECT_EQ(open_molecule(m, slot, slot + 1, path.c_str()), 1) << path;
        qov_model_setup_one(m);
        captured.clear();
        return m;
    }
    qov_molecule *open_atoms(const std::vector<Atom> &atoms, int slot = 0)
    {
        // The slot is part of the file name, so molecules open at the same time do not share one
        // file.
        return open(file("atoms" + std::to_string(slot) + ".pdb", atoms_pdb(atoms)), slot);
    }
    // The atom's position in the frame the surfaces are made in.
    qov_point docking_position(qov_molecule *m, int atom)
    {
        // The pdb calls act on the selected slot, so the selection comes first. The move to the
        // origin is put on top of the current transform just to read the atom, and the kept
        // transform is then restored so that later surfaces start from an unchanged molecule.
        pdb_select(m->pdb_slot);
        qov_transform kept;
        pdb_get_transform(&kept);
        pdb_transform(tf_tftf(kept, qov_model_to_origin(m, 0)));
        qov_point p = pdb_atom_pt(atom);
        pdb_transform(kept);
        return p;
    }
    double radius_of(qov_molecule *m, int atom)
    {
        pdb_select(m->pdb_slot);
        return pdb_atom_radius(atom);
    }
};

TEST(SurfaceConstants, SoftnessSetsWidthHeightAndLevel)
{
    double lambda, factor, level;
    // 0.0 and -3.0 lie below the floor of 0.25 and must give the same constants as 0.25 itself;
    // 1.0 and 2.5 pass through unchanged.
    for (double s : {1.0, 0.25, 0.0, -3.0, 2.5}) {
        qov_surface_softness(s);
        qov_surface_constants(&lambda, &factor, &level);
        double b = std::max(s, 0.25) * glambda;
        EXPECT_DOUBLE_EQ(lambda, b);
        // Integral over space of one atom: height (pi R^2 / (pi b^(-2/3)))^(3/2) = 4/3 pi R^3.
        EXPECT_NEAR(factor * std::pow(std::pow(b, 2.0 / 3.0), 1.5), 4.0 * M_PI / 3.0, 1e-12);
        // A lone atom's density at its radius is the level.
        EXPECT_NEAR(factor * std::exp(-M_PI * std::pow(b, -2.0 / 3.0)), level, 1e-15);
    }
    // The softness is state kept between calls and the loop ended at 2.5, so it is set again
    // before the default figures are checked.
    qov_surface_softness(1.0);
    qov_surface_constants(&lambda, &factor, &level);
    // The two figures follow from the identities above: 4 pi / 3 over 2.7 gives a width b of about
    // 1.551, b^(-2/3) is then about 0.746, and 2.7 exp(-0.746 pi) is about 0.259.
    EXPECT_NEAR(level, 0.2589, 1e-4);
    EXPECT_NEAR(factor, 2.7, 1e-3);
}

TEST(SampleGrid, ReachesTwoRadiiBeyondTheBoxAndHoldsTheAtomsDensity)
{
    MessageCapture messages;
    // Sampling uses the softness last set, so the test sets its own and does not depend on which
    // test ran before.
    qov_surface_softness(1.0);
    qov_point c[2] = {pt_make(0.3, -1.1, 2.0), pt_make(4.2, 0.7, 1.1)};
    float r[2] = {1.8f, 1.5f};
    // The box below covers the centres alone. The sampler adds the margin itself, from the largest
    // radius, here 1.8.
    qov_box box = box_pts(2, c);
    for (double g : {0.3, 0.5, 0.75}) {
        int ni, nj, nk;
        qov_point o;
        float *grid = nullptr;
        ASSERT_EQ(qov_sample_grid(2, box, c, r, &ni, &nj, &nk, &o, &grid, g), 1);
        // With g = 0.5 the origin is at 0.3 - 0.5 - 3.6 = -3.8. The expected value uses 1.8f
        // because the radius passed in is a float, and the double 1.8 differs from it by more than
        // EXPECT_DOUBLE_EQ allows.
        EXPECT_DOUBLE_EQ(o.x, box.min.x - g - 2 * 1.8f);
        EXPECT_GE(o.x + g * (ni - 1), box.max.x + 2 * 1.8f);
        EXPECT_GE(o.z + g * (nk - 1), box.max.z + 2 * 1.8f);
        double sum = 0.0;
        for (long long q = 0; q < (long long)ni * nj * nk; q++) sum += grid[q];
        // Each Gaussian integrates to the volume of its atom's sphere, and overlap does not matter
        // because densities add: 4/3 pi (5.832 + 3.375) is about 38.6. The sum over the grid times
        // the cell volume approximates that integral.
        double expected = 4.0 / 3.0 * M_PI * (std::pow(1.8, 3) + std::pow(1.5, 3));
        // The +-m cube cuts the tails: a little short of the full integral.
        EXPECT_LE(sum * g * g * g, expected * 1.01) << g;
        EXPECT_GE(sum * g * g * g, expected * 0.85) << g;
        // The value at a grid point next to atom 0 is the direct sum of both Gaussians.
        int i = (int)((c[0].x - o.x) / g), j = (int)((c[0].y - o.y) / g), k = (int)((c[0].z - o.z) / g);
        qov_point q = pt_make(o.x + g * i, o.y + g * j, o.z + g * k);
        double lambda, factor, level, direct = 0.0;
        qov_surface_constants(&lambda, &factor, &level);
        for (int a = 0; a < 2; a++)
            direct += factor * std::exp(-M_PI * std::pow(lambda, -2.0 / 3.0) * d2_ptpt(q, c[a]) / (r[a] * r[a]));
        // The x index runs fastest, then y, then z. The tolerance is relative and wide enough for
        // values summed in single precision.
        EXPECT_NEAR(grid[i + ni * (j + (long long)nj * k)], direct, 1e-5 * direct);
        // The sampler allocates a new grid on each call and the caller has to free it.
        qov_vm_free(grid);
    }
    // One line for each of the three spacings.
    EXPECT_EQ(count_of(messages.str(), "Gaussian sampling over 2 atoms done in "), 3);

    // Atoms that cannot be placed add nothing: a non-finite centre, a radius of
    // 0, an atom far outside the box the caller gave.
    qov_point odd[4] = {c[0], pt_make(NAN, 0, 0), pt_make(1, 1, 1), pt_make(1e12, 0, 0)};
    float odd_r[4] = {1.8f, 1.5f, 0.0f, 1.5f};
    int ni, nj, nk;
    qov_point o;
    float *alone = nullptr, *with_odd = nullptr;
    ASSERT_EQ(qov_sample_grid(1, box_pts(1, c), c, r, &ni, &nj, &nk, &o, &alone, 0.5), 1);
    // Both calls get the same box and the same largest radius, so the grids have equal dimensions
    // and can be compared point by point. Equality is exact because a skipped atom must not change
    // a single value.
    ASSERT_EQ(qov_sample_grid(4, box_pts(1, c), odd, odd_r, &ni, &nj, &nk, &o, &with_odd, 0.5), 1);
    for (long long q = 0; q < (long long)ni * nj * nk; q++) ASSERT_EQ(alone[q], with_odd[q]);
    qov_vm_free(alone);
    qov_vm_free(with_odd);
}

TEST_F(Surfaces, OneAtomIsASphereOfItsRadiusPlusTheProbe)
{
    qov_molecule *m = open_atoms({{" CA ", 1.0, 2.0, 3.0, ' '}});
    double R = radius_of(m, 0);
    // Guards against a radius of 0, with which the atom would not be sampled at all.
    ASSERT_GT(R, 0.5);
    qov_point c = docking_position(m, 0);
    // The probe is added to the atom's radius before sampling, and the contour level is a lone
    // atom's density at its radius, so the surface is a sphere of R + p. The tolerance of a tenth
    // of the spacing is 0.03 A.
    for (double p : {0.0, 1.4}) {
        const double g = 0.3;
        qov_gaussian_surface(m, 0, 0, &m->docking_surface, p, g, 1.0);
        const qov_solid_surface &s = m->docking_surface;
        ASSERT_GT(s.n_triangles, 0);
        EXPECT_EQ(s.n_surfaces, 1);
        for (int k = 0; k < s.n_vertices; k++)
            ASSERT_NEAR(d_ptpt(pt_floatv(s.vertices + 3 * k), c), R + p, 0.1 * g) << "probe " << p;
        double v = 4.0 / 3.0 * M_PI * std::pow(R + p, 3);
        EXPECT_NEAR(mesh_volume(s), v, 0.03 * v);
        // The radius in the record is measured from the origin of the docking frame, not from the
        // atom, so it reaches to the far side of the sphere.
        EXPECT_NEAR(s.radius, d_ptpt(pt_zero(), c) + R + p, 0.1 * g);
        EXPECT_EQ(s.kind, 0);
        EXPECT_EQ(s.probe, p);
    }
}

TEST_F(Surfaces, TwoAtomsMakeOneSurfaceAboutTheirUnion)
{
    // The loop variable is a copy, first used as the x offset and then replaced by the true
    // distance between the centres: 2.0 becomes about 2.022 and 3.0 about 3.015.
    for (double d : {2.0, 3.0}) {
        qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", d, 0.3, 0.0, ' '}});
        double R = radius_of(m, 0) + 1.0;
        d = std::hypot(d, 0.3);
        qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.0, 0.4, 1.0);
        const qov_solid_surface &s = m->docking_surface;
        ASSERT_GT(s.n_triangles, 0);
        EXPECT_EQ(s.n_surfaces, 1);
        EXPECT_EQ(SurfaceView(s).parts(), 1);
        // The lens shared by two spheres of equal radius R, here the atom's radius plus the probe
        // of 1.0. The union is both spheres less one lens.
        double lens = M_PI * (2 * R - d) * (2 * R - d) * (d * d + 4 * d * R) / (12 * d);
        double v_union = 2 * 4.0 / 3.0 * M_PI * R * R * R - lens;
        // On the union's border one atom alone gives the level and the other adds to it, so the
        // surface lies outside the union and bulges at the neck. Hence the wide upper bound; the
        // lower one leaves 2 percent for the flat triangles.
        EXPECT_GE(mesh_volume(s), 0.98 * v_union) << d;
        EXPECT_LE(mesh_volume(s), 1.2 * v_union) << d;
        // Slot 0 has to be free again before the next distance is opened into it.
        close_molecule(m);
    }
}

TEST_F(Surfaces, SoftnessBelowAQuarterActsAsAQuarter)
{
    qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 2.6, 0.4, 0.0, ' '}, {" CB ", 1.0, 2.2, 0.5, ' '}});
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 0.5, 0.5, 0.0);
    qov_solid_surface &a = m->docking_surface;
    ASSERT_GT(a.n_triangles, 0);
    // The arrays are copied because a refers to the record itself, whose contents the next calls
    // may replace.
    std::vector<float> va(a.vertices, a.vertices + 3 * a.n_vertices);
    std::vector<int32_t> ta(a.triangles, a.triangles + 3 * a.n_triangles);
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 0.5, 0.5, 0.25);
    ASSERT_EQ(std::vector<float>(a.vertices, a.vertices + 3 * a.n_vertices), va);
    ASSERT_EQ(std::vector<int32_t>(a.triangles, a.triangles + 3 * a.n_triangles), ta);
    // A softer density merges more: the same atoms enclose a larger volume.
    double v25 = mesh_volume(a);
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 0.5, 0.5, 2.0);
    EXPECT_GT(mesh_volume(a), v25);
}

TEST_F(Surfaces, SurfacesAreRemadeOnlyWhenTheirSettingsChange)
{
    qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 2.6, 0.4, 0.0, ' '}});
    const std::string header = "Contouring surface for molecule ";
    // The steps depend on their order, since each is compared with the settings left by the one
    // before. In turn they are new, repeated, then changed in probe, spacing, softness and
    // hydrogens, and repeated again.
    struct Step {
        double probe, spacing, softness;
        int hydrogens;
        bool rebuilds;
    } steps[] = {{1.4, 0.75, 1.0, 0, true},  {1.4, 0.75, 1.0, 0, false}, {1.0, 0.75, 1.0, 0, true},
                 {1.0, 0.6, 1.0, 0, true},   {1.0, 0.6, 1.5, 0, true},   {1.0, 0.6, 1.5, 1, true},
                 {1.0, 0.6, 1.5, 1, false}};
    for (const Step &s : steps) {
        captured.clear();
        qov_gaussian_surface(m, 0, s.hydrogens, &m->docking_surface, s.probe, s.spacing, s.softness);
        if (s.rebuilds) {
            EXPECT_EQ(count_of(captured, header), 1) << s.probe << " " << s.spacing << " " << s.softness;
            EXPECT_NE(captured.find("Gaussian sampling over 2 atoms"), std::string::npos);
        } else {
            EXPECT_EQ(captured, "") << "an unchanged request makes and prints nothing";
        }
        EXPECT_GT(m->docking_surface.n_triangles, 0);
    }
    // Every rebuild drops both surfaces: making the display surface drops the docking one.
    m->display_surface.z_shift = 2.5;  // as a function surface would leave it
    m->display_surface.kind = 3;
    // This entry point takes the probe and spacing from the molecule's own mesh settings, as the
    // checks below confirm. The values planted above must be reset by it.
    qov_calculate_surface(m);
    // A vertex count and a kind of -1 mark a surface that is not set, as distinct from one with no
    // triangles.
    EXPECT_EQ(m->docking_surface.n_vertices, -1);
    EXPECT_EQ(m->docking_surface.kind, -1);
    EXPECT_GT(m->display_surface.n_triangles, 0);
    EXPECT_EQ(m->display_surface.z_shift, 0.0);
    EXPECT_EQ(m->display_surface.probe, m->mesh_viewing_probe);
    EXPECT_EQ(m->display_surface.grid_spacing, m->mesh_grid);
    // Other mesh types need the function surfaces.
    m->mesh_type = 2;
    captured.clear();
    qov_calculate_surface(m);
    EXPECT_NE(captured.find("not available"), std::string::npos);
    EXPECT_EQ(m->display_surface.n_vertices, -1);
    EXPECT_EQ(m->display_surface.z_shift, 0.0);
}

TEST_F(Surfaces, ModelChangesRebuildOnlyForMultiModelFiles)
{
    const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
    if (!readable(nmr)) GTEST_SKIP() << nmr << " is not installed";
    qov_molecule *m = open(nmr);
    ASSERT_EQ(m->model_kind, MODEL_FILE);
    ASSERT_EQ(m->n_models, 10);
    const std::string header = "Contouring surface for molecule ";
    // The models are separate coordinate sets in one file, so the model number is part of what is
    // compared: 1 builds, 1 again is reused, 2 builds anew.
    qov_gaussian_surface(m, 1, 0, &m->docking_surface, 1.4, 1.0, 1.0);
    EXPECT_EQ(count_of(captured, header + "1D3Z-[1]"), 1) << captured;
    captured.clear();
    qov_gaussian_surface(m, 1, 0, &m->docking_surface, 1.4, 1.0, 1.0);
    EXPECT_EQ(captured, "");
    qov_gaussian_surface(m, 2, 0, &m->docking_surface, 1.4, 1.0, 1.0);
    EXPECT_EQ(count_of(captured, header), 1);
    EXPECT_EQ(m->docking_surface.model, 2);

    // Spawned orientations share one surface made for all models.
    qov_molecule *a = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 2.6, 0.4, 0.0, ' '}}, 1);
    qov_molecule *b = open_atoms({{" CA ", 9.0, 0.0, 0.0, ' '}, {" CA ", 9.0, 2.6, 0.0, ' '}}, 2);
    close_molecule(m);
    qov_model_setup_two(a, b, 1);
    qov_model_spawn(a, b, pt_make(0, 0, 5), pt_make(0, 0, 15));
    ASSERT_EQ(b->model_kind, MODEL_SPAWNED);
    captured.clear();
    qov_gaussian_surface(b, 2, 0, &b->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_EQ(count_of(captured, header), 1);
    // Model 2 was asked for, but the record holds 0, which stands for all models. That is why the
    // request for model 1 below finds it current.
    EXPECT_EQ(b->docking_surface.model, 0);
    captured.clear();
    qov_gaussian_surface(b, 1, 0, &b->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_EQ(captured, "");
}

TEST_F(Surfaces, CommittedClonesShareOneSurface)
{
    qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 2.6, 0.4, 0.0, ' '}});
    // The clone is prepared in a spare slot, and committing it turns m into a molecule of clones.
    // Its models differ only in placement, so the surface made for model 1 also serves model 2.
    qov_model_make_clone(m, 1, 0, &molecule[3], 3);
    qov_model_commit_clone(&molecule[3]);
    ASSERT_EQ(m->model_kind, MODEL_CLONES);
    captured.clear();
    qov_gaussian_surface(m, 1, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_EQ(count_of(captured, "Contouring surface for molecule "), 1);
    captured.clear();
    qov_gaussian_surface(m, 2, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_EQ(captured, "");
}

TEST_F(Surfaces, OnlyEnabledAtomsOfTheFirstLocationCount)
{
    // The far atoms would add a second sphere if they counted.
    struct Case {
        const char *name;
        Atom far;
        bool disable;
        int hydrogens;
        bool counts;
    } cases[] = {
        {"alternate B, the only location of its atom", {" CB ", 12.0, 0.0, 0.0, 'B'}, false, 0, true},
        {"alternate A", {" CB ", 12.0, 0.0, 0.0, 'A'}, false, 0, true},
        {"disabled", {" CA ", 12.0, 0.0, 0.0, ' '}, true, 0, false},
        {"hydrogen with the flag", {" H  ", 12.0, 0.0, 0.0, ' '}, false, 1, true},
    };
    for (const Case &c : cases) {
        qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, c.far});
        if (c.disable) {
            pdb_select(m->pdb_slot);
            // Atoms are numbered from 0 in file order, so 1 is the far atom. The call acts on the
            // slot selected just before.
            pdb_atom_set_access(1, 0);
        }
        qov_gaussian_surface(m, 0, c.hydrogens, &m->docking_surface, 0.5, 0.5, 1.0);
        EXPECT_EQ(SurfaceView(m->docking_surface).parts(), c.counts ? 2 : 1) << c.name;
        close_molecule(m);
    }
}

// Two locations of one atom of a residue, near and far: the first met counts, whatever its letter
// and whether the locations are listed atom by atom or in blocks; the other stays out even when it
// is enabled again (as the Arg/Lys and pick commands enable atoms).
TEST_F(Surfaces, TheFirstLocationMetOfAnAtomCountsAndNoOther)
{
    struct Case {
        const char *name;
        char first, second;  // locations of the near and the far record, in file order
        bool far_first;
    } cases[] = {
        {"A near, then B far", 'A', 'B', false},
        {"B near, then A far", 'B', 'A', false},
        {"A far first", 'A', 'B', true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both records name the same CB of residue 1, which atoms_pdb cannot express because it
        // gives every atom its own residue. Only the serial, the location letter and x vary.
        const char *record = "ATOM  %5d  CB %cALA A   1    %8.3f   0.000   0.000  0.50 20.00           C\n";
        char near[100], far[100];
        // The first letter goes to whichever record is written first in the file, so with
        // far_first the far atom is A and the near one B.
        std::snprintf(near, sizeof near, record, 2, c.far_first ? c.second : c.first, 0.0);
        std::snprintf(far, sizeof far, record, 3, c.far_first ? c.first : c.second, 12.0);
        const std::string text = "ATOM      1  CA  ALA A   1       0.000   1.500   0.000  1.00 20.00           C\n" +
                                 std::string(c.far_first ? far : near) + (c.far_first ? near : far);
        qov_molecule *m = open(file("locations.pdb", text));
        pdb_select(m->pdb_slot);
        // The index follows the order in the file, not the serial: the CA is 0 and the two CB
        // records are 1 and 2.
        const int later = 2;  // the second CB record
        pdb_atom_set_access(later, 1);
        qov_gaussian_surface(m, 0, 0, &m->docking_surface, 0.5, 0.5, 1.0);
        // The near CB is 1.5 A from the CA and merges with it into one part, while the far one
        // stands alone. Two parts therefore mean that the far location was the one used.
        EXPECT_EQ(SurfaceView(m->docking_surface).parts(), c.far_first ? 2 : 1);
        close_molecule(m);
    }
}

TEST_F(Surfaces, HydrogensTakeRadiusOneOnlyWithTheFlag)
{
    qov_molecule *m = open_atoms({{" H  ", 0.0, 0.0, 0.0, ' '}});
    double typed = radius_of(m, 0);
    qov_gaussian_surface(m, 0, 1, &m->docking_surface, 0.5, 0.3, 1.0);
    const qov_solid_surface &s = m->docking_surface;
    ASSERT_GT(s.n_vertices, 0);
    qov_point c = vertex_centroid(s);
    // With the flag the radius is 1.0, and the probe of 0.5 brings the sphere to 1.5, whatever
    // radius the atom's type would give.
    for (int k = 0; k < s.n_vertices; k++) ASSERT_NEAR(d_ptpt(pt_floatv(s.vertices + 3 * k), c), 1.5, 0.03);
    captured.clear();
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 0.5, 0.3, 1.0);
    // Without the flag the atom keeps its typed radius. If that is 0 the atom does not count, and
    // the molecule is treated as having no atoms.
    if (typed > 0.0) {
        ASSERT_GT(s.n_vertices, 0);
        c = vertex_centroid(s);
        EXPECT_NEAR(d_ptpt(pt_floatv(s.vertices), c), typed + 0.5, 0.03);
    } else {
        EXPECT_NE(captured.find("No (enabled) atoms in molecule. Can't make a surface.\n"), std::string::npos);
        EXPECT_EQ(s.n_vertices, -1);
    }
}

TEST_F(Surfaces, BadRequestsAreRefusedAndKeepTheOldSurfaces)
{
    qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 2.6, 0.4, 0.0, ' '}});
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    qov_gaussian_surface(m, 0, 0, &m->display_surface, 0.0, 0.75, 1.0);
    ASSERT_GT(m->display_surface.n_triangles, 0);
    // Making the display surface dropped the docking one: make it again.
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    ASSERT_GT(m->docking_surface.n_triangles, 0);
    ASSERT_EQ(m->display_surface.n_vertices, -1);
    // NaN fails every comparison, so the range checks must accept only what is inside the range;
    // testing for values outside it would let NaN through.
    struct Case {
        double probe, spacing;
        const char *message;
    } cases[] = {
        {1.0, 0.0, "Grid spacing 0.00 A must be above 0 - surface not made.\n"},
        {1.0, -0.5, "Grid spacing -0.50 A must be above 0 - surface not made.\n"},
        {1.0, NAN, "Grid spacing nan A must be above 0 - surface not made.\n"},
        {1.0, INFINITY, "Grid spacing inf A must be above 0 - surface not made.\n"},
        {-0.1, 0.75, "Probe radius -0.1 A is outside 0..10 A - surface not made.\n"},
        {10.5, 0.75, "Probe radius 10.5 A is outside 0..10 A - surface not made.\n"},
        {NAN, 0.75, "Probe radius nan A is outside 0..10 A - surface not made.\n"},
    };
    int n_docking = m->docking_surface.n_triangles;
    for (const Case &c : cases) {
        captured.clear();
        qov_gaussian_surface(m, 0, 0, &m->docking_surface, c.probe, c.spacing, 1.0);
        // The whole captured text is compared, so a refusal prints this one warning and nothing
        // else.
        EXPECT_EQ(captured, std::string("*Warning* ") + c.message);
        EXPECT_EQ(m->docking_surface.n_triangles, n_docking);
        EXPECT_EQ(m->docking_surface.probe, 1.4);
        EXPECT_EQ(m->open, 1);
    }
    int ni, nj, nk;
    qov_point o;
    // Starts as a non-null marker, so the check below shows that a refusal sets the pointer to
    // null. The marker is never read through.
    float *grid = reinterpret_cast<float *>(1);
    captured.clear();
    EXPECT_EQ(qov_sample_grid(0, box_pt(pt_zero()), nullptr, nullptr, &ni, &nj, &nk, &o, &grid, 0.0), 0);
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(captured, "*Warning* Grid spacing 0.00 A must be above 0 - surface not made.\n");
}

TEST_F(Surfaces, AGridAcrossThePdbRangeIsRefused)
{
    // The atoms are 10998 A apart on each axis. At a spacing of 0.75 that is about 14664 points a
    // side and some 3e12 in all, far above the 2^28 checked below and beyond a 32-bit count.
    qov_molecule *m = open_atoms({{" CA ", -999.0, -999.0, -999.0, ' '}, {" CA ", 9999.0, 9999.0, 9999.0, ' '}});
    m->docking_surface.probe = 7.0;  // stands for an older surface that must survive
    m->docking_surface.kind = 0;
    captured.clear();
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_NE(captured.find(" points is too large - surface not made.\n"), std::string::npos) << captured;
    EXPECT_EQ(captured.find("Contouring surface"), std::string::npos);
    EXPECT_EQ(m->docking_surface.probe, 7.0);
    long long points = 0;
    // The scan starts at the beginning of the text, so the warning must also be the first message
    // printed.
    ASSERT_EQ(std::sscanf(captured.c_str(), "*Warning* Surface grid of %lld points", &points), 1);
    EXPECT_GT(points, 1LL << 28);
}

TEST_F(Surfaces, NonFiniteAtomsAreLeftOutAndEmptyMoleculesWarn)
{
    qov_molecule *m = open_atoms({{" CA ", 0.0, 0.0, 0.0, ' '}, {" CA ", 3.0, 0.0, 0.0, ' '}});
    pdb_select(m->pdb_slot);
    // The NaN is set after loading, directly on the stored base point of the second atom.
    pdb_atom_set_basept(1, pt_make(NAN, 0.0, 0.0));
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.4, 0.75, 1.0);
    EXPECT_NE(captured.find("1 atoms with non-finite coordinates left out.\n"), std::string::npos) << captured;
    EXPECT_GT(m->docking_surface.n_triangles, 0);
    for (int k = 0; k < 3 * m->docking_surface.n_vertices; k++) ASSERT_TRUE(std::isfinite(m->docking_surface.vertices[k]));

    pdb_select(m->pdb_slot);
    // With atom 0 disabled and atom 1 still non-finite, no atom is left. Unlike a refused setting,
    // this drops the old surface.
    pdb_atom_set_access(0, 0);
    captured.clear();
    qov_gaussian_surface(m, 0, 0, &m->docking_surface, 1.0, 0.75, 1.0);
    EXPECT_NE(captured.find("No (enabled) atoms in molecule. Can't make a surface.\n"), std::string::npos);
    EXPECT_EQ(m->docking_surface.n_vertices, -1);
    EXPECT_EQ(m->open, 1);
    // Nothing happens for an empty slot.
    captured.clear();
    qov_gaussian_surface(&molecule[2], 0, 0, &molecule[2].docking_surface, 1.0, 0.75, 1.0);
    EXPECT_EQ(captured, "");
}

TEST_F(Surfaces, RealProteinsAtTheDefaultSettings)
{
    const std::string files[] = {"/usr/share/freesasa/test-data/1ubq.pdb", "/usr/share/pymol/data/demo/il2.pdb",
                                 bm5_file("2SNI_r_u.pdb")};
    // Fragments of the progress report in the order they must appear; each search starts where the
    // last one matched.
    const char *lines[] = {"Contouring surface for molecule ", "Gaussian sampling over ", "Contoured ",
                           " short edges in ", "Surface traversal done in ", "Primary surface:   Area = ",
                           " small segments in ", "Culling reduced surface complexity by ", "Total contouring time: "};
    int tried = 0;
    for (const std::string &path : files) {
        if (!readable(path)) continue;
        tried++;
        qov_molecule *m = open(path);
        // This acts on the atoms' enabled state, so it has to come before the surface is made.
        qov_enable_solvent(m, 0);  // as a receptor opens: waters off
        for (double probe : {0.0, 1.4}) {
            captured.clear();
            qov_gaussian_surface(m, 0, 0, &m->docking_surface, probe, 0.75, 1.0);
            size_t at = 0;
            for (const char *line : lines) {
                size_t next = captured.find(line, at);
                ASSERT_NE(next, std::string::npos) << path << ": " << line << " in\n" << captured;
                at = next;
            }
            const qov_solid_surface &s = m->docking_surface;
            ASSERT_GT(s.n_triangles, 1000) << path;
            // One primary surface: its triangles hang together; cavities are secondary.
            ContourMesh primary;
            primary.nv = s.n_vertices;
            primary.v = s.vertices;
            std::vector<int32_t> outer;
            for (int k = 0; k < s.n_triangles; k++)
                if (s.surface_class[k] == 1) outer.insert(outer.end(), s.triangles + 3 * k, s.triangles + 3 * k + 3);
            primary.t = outer.data();
            primary.nt = (int)outer.size() / 3;
            EXPECT_EQ(primary.parts(), 1) << path << " probe " << probe << "\n" << captured;
            // The mesh only borrows these arrays, from the surface record and the local vector, so
            // they are detached before it goes out of scope.
            primary.v = nullptr;
            primary.t = nullptr;
            primary.nv = primary.nt = 0;
            for (int k = 0; k < 3 * s.n_vertices; k++) ASSERT_TRUE(std::isfinite(s.vertices[k]) && std::isfinite(s.normals[k]));
        }
        // Without culling the same density gives a closed, consistently wound mesh.
        pdb_select(m->pdb_slot);
        int chains, residues, atoms, bonds;
        pdb_structure(&chains, &residues, &atoms, &bonds);
        std::vector<qov_point> c;
        std::vector<float> r;
        for (int i = 0; i < atoms; i++) {
            char alt = pdb_atom_altatm(i);
            // Repeats the choice of atoms by hand: enabled, with a blank or A location and a
            // positive radius. Written as a negated comparison, the radius test also drops NaN.
            if (!pdb_atom_access(i) || (alt != ' ' && alt != 'A') || !(pdb_atom_radius(i) > 0.0)) continue;
            c.push_back(pdb_atom_pt(i));
            r.push_back((float)(pdb_atom_radius(i) + 1.4));
        }
        // The sampling and the level both depend on the softness, so it is set before either; a
        // level from another softness would not match the density.
        qov_surface_softness(1.0);
        double lambda, factor, level;
        qov_surface_constants(&lambda, &factor, &level);
        int ni, nj, nk;
        qov_point o;
        float *grid;
        ASSERT_EQ(qov_sample_grid((int)c.size(), box_pts((int)c.size(), c.data()), c.data(), r.data(), &ni, &nj, &nk,
                                  &o, &grid, 0.75),
                  1);
        ContourMesh raw;
        qov_contour(0, ni, nj, nk, o, grid, 0.75, (float)level, &raw.nv, &raw.nt, &raw.ns, &raw.v, &raw.t, &raw.nb,
                    &raw.n, &raw.cls);
        // The contour fills raw with arrays of its own, and the checks that follow no longer need
        // the grid.
        qov_vm_free(grid);
        EXPECT_TRUE(raw.closed_and_wound()) << path;
        EXPECT_GT(raw.volume(1), 0.0);
        close_molecule(m);
    }
    // Skips only when none of the files was there; a single readable one is enough for the test to
    // count.
    if (!tried) GTEST_SKIP() << "no protein files installed";
}

}  // namespace
