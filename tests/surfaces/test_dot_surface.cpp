// The molecule dot set, its pole samples and pole potentials on real files:
// every dot of ubiquitin checked against its atoms by brute force, per-atom
// contact areas against FreeSASA's Lee-Richards areas, keeping and remaking
// across model kinds and settings, bad input, and the potentials against a
// double-precision Coulomb sum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/bm5_files.h"
#include "../common/count_of.h"
#include "dot_atoms.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_charge.h"
#include "surfaces/qov_dot_surface.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

namespace {

// Runs the surface code on real structure files through one fixture, with a test skipping itself
// when its file or program is not there. Each test opens a molecule, which also fixes its probe,
// density and skin, then calls the code and reads the outcome from the arrays kept in the molecule
// and from the log text gathered in one string. Whether a set was kept or remade is read mostly
// from that log, so it has to be empty before the call being judged. The mesh is state shared by
// all tests, so the fixture opens it before each one and puts another back after.
const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";

// Grows with each logged piece and is emptied only by hand, so an expectation sees everything
// logged since the last clear.
std::string said;
void capture(const char *text) { said += text; }

class DotSurface : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The final 0 means that a QOV_ROOT already set in the environment wins over the built-in
        // one.
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        setup_platonic();
        qov_open_mesh(3, 0.0, 1.0);
        qov_allocate_molecules();
        mol = &molecule[MOL_RECEPTOR];
        // Installed last, so that messages from the set-up above do not land in the captured text.
        qov_logger_callback(capture);
    }
    void TearDown() override
    {
        qov_logger_callback(nullptr);
        close_molecule(mol);
        qov_open_mesh(7, 0.0, 1.0);  // as set-up leaves it
    }
    // Returns false for an empty or unreadable path and also when the molecule does not load;
    // callers turn either into a skip. On success the settings are the same for each test and the
    // log is empty.
    bool open(const std::string &path)
    {
        if (path.empty() || access(path.c_str(), R_OK) != 0) return false;
        if (open_molecule(mol, 0, 1, path.c_str()) != 1) return false;
        qov_model_setup_one(mol);
        mol->probe_radius = 1.4;
        mol->dot_density = 162;
        mol->dot_skin = 0.0;
        said.clear();
        return true;
    }
    // Dot sets built since the log was last cleared; 0 means that the existing set was kept.
    int made() { return count_of(said, "Calculating dot surface"); }
    qov_molecule *mol = nullptr;
};

double d(qov_fpoint a, qov_point b) { return std::sqrt(d2_ptpt(pt_fpt(a), b)); }

// Sorts each dot by geometry alone, without asking the surface code which kind it is, then holds
// the three tallies against the counts that the code logged.
TEST_F(DotSurface, EveryDotOfUbiquitinSitsOnItsAtomsAndProbe)
{
    if (!open(ubq)) GTEST_SKIP() << ubq << " is not installed";
    qov_dot_surface(mol, mol->current_model);
    const qov_dot_set &s = mol->dots;
    ASSERT_GT(s.n_dots, 1000);
    // Starting at -1 makes a log line that does not parse fail the checks on toroidal and singular
    // below.
    int contact = -1, toroidal = -1, singular = -1;
    const size_t at = said.find("Contact points: ");
    ASSERT_NE(at, std::string::npos);
    std::sscanf(said.c_str() + at, "Contact points: %d, Toroidal points: %d, Singular points: %d", &contact, &toroidal,
                &singular);
    ASSERT_GT(toroidal, 0);
    ASSERT_GT(singular, 0);
    const UsedAtoms u = used_atoms(mol, s.model);
    // Maps an atom index of the molecule to its place in u; a negative entry is an atom that the
    // surface must not use.
    const std::vector<int> where = positions_of(mol, u);
    const double p = 1.4, tol = 2e-3;
    int n_contact = 0, n_two = 0, n_three = 0;
    for (int k = 0; k < s.n_dots; k++) {
        const qov_fpoint X = s.points[k], B = s.probe_centres[k];
        ASSERT_NEAR(std::sqrt(d2_ptpt(pt_fpt(X), pt_fpt(B))), p, tol) << k;
        const int a = where[s.dot_atom[k]];
        ASSERT_GE(a, 0);
        const bool on_atom = std::fabs(d(X, u.c[a]) - u.r[a]) < tol && std::fabs(d(B, u.c[a]) - u.r[a] - p) < tol;
        // Zero when atom centre, dot and probe centre lie on one ray. With r = 1.8 and p = 1.4 the
        // vector to the dot is stretched by 3.2 / 1.8, from 1.8 to 3.2, and must then equal the
        // vector to the probe centre.
        const qov_vector along = v_sub(v_ptpt(u.c[a], pt_fpt(B)), v_lambdav((u.r[a] + p) / u.r[a], v_ptpt(u.c[a], pt_fpt(X))));
        int touching = 0, inside = 0;
        for (size_t i = 0; i < u.c.size(); i++) {
            // Signed distance of the probe centre from the expanded sphere of atom i. For r = 1.8,
            // a centre 3.2 A away gives 0 (touching) and one 3.0 A away gives -0.2 (overlapping).
            const double gap = d(B, u.c[i]) - u.r[i] - p;
            touching += std::fabs(gap) < tol;
            inside += gap < -tol;
        }
        if (on_atom && mag_vector(along) < tol) {
            // Contact: the probe there overlaps no other expanded sphere.
            n_contact++;
            EXPECT_EQ(inside, 0) << "contact dot " << k;
        } else if (touching == 2) {
            n_two++;  // toroidal: the probe centre on the circle of its pair
        } else {
            n_three++;  // re-entrant: the probe touches three spheres
            // At least three rather than exactly three, since a probe can rest on four or more
            // spheres at once.
            EXPECT_GE(touching, 3) << "dot " << k;
        }
    }
    // A toroidal or re-entrant dot can fall on a contact position.
    EXPECT_GE(n_contact, contact);
    // Integer division: 2400 contact dots allow 4 extra, and fewer than 500 allow none.
    EXPECT_LE(n_contact - contact, contact / 500);
    EXPECT_LE(n_two, toroidal);
    // A toroidal dot whose probe also touches a third sphere is tallied in n_three. With 500
    // toroidal dots logged and 490 found in n_two, the other 10 may appear here on top of the
    // singular ones.
    EXPECT_LE(n_three, singular + (toroidal - n_two));
    EXPECT_GT(n_three, 0);
    EXPECT_NE(said.find("Dot surface Rmin, Rmax, Rbar = "), std::string::npos);
    EXPECT_NE(said.find("Dot surface (162) calculated in "), std::string::npos);
}

// Per-atom contact areas (contact dots / m x 4 pi (r + p)^2) against FreeSASA's
// Lee-Richards areas with the same radii, passed as occupancies.
void compare_with_freesasa(qov_molecule *mol, const char *name)
{
    // A skip or a failed ASSERT returns from this helper only, so callers make it their last
    // statement.
    if (std::system("command -v freesasa > /dev/null 2>&1") != 0) GTEST_SKIP() << "freesasa is not installed";
    const int m = 642;
    const double p = 1.4;
    mol->dot_density = m;
    qov_dot_surface(mol, mol->current_model);
    const qov_dot_set &s = mol->dots;
    ASSERT_GT(s.n_dots, 0);
    const UsedAtoms u = used_atoms(mol, s.model);
    const std::vector<int> where = positions_of(mol, u);
    // Contact dots only: the dot at r from its atom with its probe centre along the same ray.
    std::vector<double> ours(u.c.size(), 0.0);
    for (int k = 0; k < s.n_dots; k++) {
        const int a = where[s.dot_atom[k]];
        ASSERT_GE(a, 0) << "a dot on atom " << s.dot_atom[k];
        const qov_vector toX = v_ptpt(u.c[a], pt_fpt(s.points[k])), toB = v_ptpt(u.c[a], pt_fpt(s.probe_centres[k]));
        // Toroidal and re-entrant dots must stay out: only contact dots each stand for an equal
        // 1/m share of the expanded sphere.
        if (std::fabs(mag_vector(toX) - u.r[a]) < 2e-3 &&
            mag_vector(v_sub(toB, v_lambdav((u.r[a] + p) / u.r[a], toX))) < 2e-3)
            ours[a] += 4 * M_PI * (u.r[a] + p) * (u.r[a] + p) / m;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qov_dots_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/atoms.pdb", out = std::string(dir) + "/sasa.pdb";
    {
        std::ofstream f(in);
        // One record per used atom, in the order of u, because the areas read back are paired with
        // ours by index alone.
        for (size_t i = 0; i < u.c.size(); i++) {
            char line[96];
            // The remainders keep serial and residue numbers within their fixed columns: index
            // 99999 starts again at serial 1, and index 25 falls in residue 3. The radius goes in
            // the occupancy field, so the atom and residue names can be the same throughout.
            std::snprintf(line, sizeof line, "ATOM  %5d  C   ALA A%4d    %8.3f%8.3f%8.3f%6.3f  0.00\n",
                          (int)(i % 99999) + 1, (int)(i / 10 % 9999) + 1, u.c[i].x, u.c[i].y, u.c[i].z, u.r[i]);
            f << line;
        }
    }
    const std::string cmd = "freesasa --lee-richards --resolution=100 --radius-from-occupancy --hetatm --hydrogen "
                            "--n-threads=1 --format=pdb '" + in + "' > '" + out + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string line;
    std::vector<double> theirs;
    // Characters 60 to 65 are the temperature-factor field, where FreeSASA's PDB output puts the
    // area of the atom.
    while (std::getline(f, line))
        if (line.compare(0, 4, "ATOM") == 0 && line.size() >= 66) theirs.push_back(std::atof(line.substr(60, 6).c_str()));
    // The files go first, as rmdir removes only an empty directory, and all of it goes before the
    // checks below can return early.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    // Pairing by index holds only if no atom was dropped on the way.
    ASSERT_EQ(theirs.size(), ours.size());
    double total_ours = 0, total_theirs = 0, diff = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        total_ours += ours[i];
        total_theirs += theirs[i];
        diff += std::fabs(ours[i] - theirs[i]);
    }
    EXPECT_NEAR(total_ours, total_theirs, 0.02 * total_theirs) << name;
    // The total alone would hide errors that cancel: one atom 5 A^2 too large and another 5 too
    // small leave it unchanged but add 10 to diff.
    EXPECT_LE(diff / ours.size(), 0.5) << name;
    std::printf("%s: contact area %.1f, FreeSASA %.1f, mean |difference| %.3f A^2 over %zu atoms\n", name, total_ours,
                total_theirs, diff / ours.size(), ours.size());
}

TEST_F(DotSurface, ContactAreasMatchFreeSasaOnUbiquitin)
{
    if (!open(ubq)) GTEST_SKIP() << ubq << " is not installed";
    compare_with_freesasa(mol, "1ubq");
}

TEST_F(DotSurface, ContactAreasMatchFreeSasaOnTheSubtilisinReceptor)
{
    if (!open(bm5_file("2SNI_r_u.pdb"))) GTEST_SKIP() << "2SNI_r_u.pdb is not under " << bm5_place();
    compare_with_freesasa(mol, "2SNI receptor");
}

// A file with alternate locations: the dots lie on atoms the file's own
// columns allow (blank or 'A' location), none on a 'B' atom, and the 'A'
// arginine tip carries dots.
TEST_F(DotSurface, DotsLieOnlyOnBlankOrFirstLocations)
{
    const std::string file = "/usr/share/doc/python-biopython-doc/Tests/PDB/disordered.pdb";
    if (!open(file)) GTEST_SKIP() << file << " is not installed";
    qov_dot_surface(mol, mol->current_model);
    const qov_dot_set &s = mol->dots;
    ASSERT_GT(s.n_dots, 0);
    const UsedAtoms u = used_atoms(mol, s.model);
    const std::vector<int> where = positions_of(mol, u);
    const std::vector<file_record> records = file_records(file);
    int a_dots = 0;
    for (int k = 0; k < s.n_dots; k++) {
        const int i = s.dot_atom[k];
        ASSERT_GE(where[i], 0) << "a dot on atom " << i << " " << pdb_atom_name(i);
        const qov_point p = pdb_atom_basept(i);
        for (const file_record &f : records) {
            // Records are matched by position, so no agreement between the file's order and the
            // molecule's atom numbers is needed.
            if (std::fabs(f.x - p.x) + std::fabs(f.y - p.y) + std::fabs(f.z - p.z) > 1e-3) continue;
            EXPECT_NE(f.alt, 'B') << "a dot on atom " << i;
            a_dots += f.alt == 'A';
        }
    }
    // Without this the test would also pass if every alternate location had been left out.
    EXPECT_GT(a_dots, 0);
}

// The steps build on each other: each changes one setting, and the log shows which of the dots and
// pole samples were made again.
TEST_F(DotSurface, KeepsOrRemakesTheSetByModelKindAndSettings)
{
    if (!open(ubq)) GTEST_SKIP() << ubq << " is not installed";
    struct Case {
        int kind;
        int model_change;  // the model argument of the second call
        bool remade;
    } cases[] = {
        {MODEL_SINGLE, 0, false}, {MODEL_SINGLE, 1, false}, {MODEL_SPAWNED, 1, false}, {MODEL_CLONES, 1, false},
    };
    for (const Case &c : cases) {
        // Drops the set left by the previous case, so that the first call builds one under the new
        // model kind.
        delete_molecule_samples(mol);
        mol->model_kind = c.kind;
        qov_dot_surface(mol, 1);
        said.clear();
        qov_dot_surface(mol, 1 + c.model_change);
        EXPECT_EQ(said, "") << c.kind;
        // Spawned and cloned models share one set, recorded under model 0; the single model still
        // shows 1, since the second call kept the set made by the first.
        EXPECT_EQ(mol->dots.model, c.kind >= MODEL_SPAWNED ? 0 : 1);
        // The log is still empty, as the call above said nothing, so made() counts just the remake
        // that follows.
        mol->dot_density = 92;
        qov_dot_surface(mol, 1);
        EXPECT_EQ(made(), 1) << "density, kind " << c.kind;
        mol->probe_radius = 1.2;
        said.clear();
        qov_dot_surface(mol, 1);
        EXPECT_EQ(made(), 1) << "probe, kind " << c.kind;
        EXPECT_EQ(mol->dots.density, 92);
        EXPECT_DOUBLE_EQ(mol->dots.probe, 1.2);
        mol->dot_density = 162;
        mol->probe_radius = 1.4;
    }
    mol->model_kind = MODEL_SINGLE;

    // Pole samples: kept while probe, density, skin, model and mesh hold.
    said.clear();
    ASSERT_EQ(qov_gnome(mol), 1);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);
    said.clear();
    EXPECT_EQ(qov_gnome(mol), 1);
    EXPECT_EQ(said, "");
    mol->dot_skin = 0.5;
    EXPECT_EQ(qov_gnome(mol), 1);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);
    // The skin enters the pole samples but not the dots, so only the samples are made again.
    EXPECT_EQ(made(), 0);
    said.clear();
    mol->current_model = 2;  // a single model is remade for another current model
    EXPECT_EQ(qov_gnome(mol), 1);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);
    mol->model_kind = MODEL_SPAWNED;
    mol->current_model = 3;  // spawned orientations are not
    // Forces new samples while model 3 is current; the later change to model 4 then shows that
    // they are kept.
    delete_molecule_projection(mol);
    said.clear();
    qov_gnome(mol);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);  // the model recorded as 0
    said.clear();
    mol->current_model = 4;
    qov_gnome(mol);
    EXPECT_EQ(said, "");
    EXPECT_EQ(mol->gnome.gnome_model, 0);
    mol->model_kind = MODEL_SINGLE;
    mol->current_model = 0;
    // A new mesh remakes the samples, so that no reader goes past them.
    qov_open_mesh(4, 0.0, 1.0);
    said.clear();
    qov_gnome(mol);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);
    EXPECT_EQ(mol->gnome.n_poles, qov_npoles());
    // Remaking the dots drops the samples and the harmonic shape.
    ylm_sample_surface(mol, 4, qov_npoles(), qov_nnodes());
    // Gives the harmonic shape a real order first, so that its return to -1 below proves it was
    // dropped.
    EXPECT_EQ(mol->harmonic.radius_alm_order, 4);
    mol->dot_density = 92;
    said.clear();
    qov_gnome(mol);
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(count_of(said, "Gnomonic Projection:"), 1);
    EXPECT_EQ(mol->harmonic.radius_alm_order, -1);
}

TEST_F(DotSurface, MultiModelFileRemakesForAnotherModel)
{
    if (!open(nmr)) GTEST_SKIP() << nmr << " is not installed";
    // The checks below need a file whose models each have their own atoms.
    ASSERT_EQ(mol->model_kind, MODEL_FILE);
    mol->dot_density = 42;
    qov_dot_surface(mol, 1);
    EXPECT_EQ(made(), 1);
    said.clear();
    qov_dot_surface(mol, 1);
    EXPECT_EQ(said, "");
    qov_dot_surface(mol, 2);
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(mol->dots.model, 2);
    int first, last;
    // Both ends of the range belong to the model.
    qov_model_atoms(mol, 2, &first, &last);
    for (int k = 0; k < mol->dots.n_dots; k++) {
        EXPECT_GE(mol->dots.dot_atom[k], first);
        EXPECT_LE(mol->dots.dot_atom[k], last);
    }
}

TEST_F(DotSurface, BadInputIsRefusedAndTheMoleculeKept)
{
    if (!open(ubq)) GTEST_SKIP() << ubq << " is not installed";
    qov_dot_surface(mol, 0);
    // A refused call must leave the earlier set in place, so its size is compared after each one.
    const int dots = mol->dots.n_dots;
    ASSERT_GT(dots, 0);
    struct Case {
        int density;
        double probe;
        const char *message;
    } cases[] = {
        {0, 1.4, "*Warning* Dot density 0 is not a point-set size - dot surface not made.\n"},
        {7, 1.4, "*Warning* Dot density 7 is not a point-set size - dot surface not made.\n"},
        {2000, 1.4, "*Warning* Dot density 2000 is not a point-set size - dot surface not made.\n"},
        {162, 11.0, "*Warning* Probe radius 11 A is outside 0..10 A - dot surface not made.\n"},
        {162, -1.0, "*Warning* Probe radius -1 A is outside 0..10 A - dot surface not made.\n"},
    };
    for (const Case &c : cases) {
        mol->dot_density = c.density;
        mol->probe_radius = c.probe;
        said.clear();
        qov_dot_surface(mol, 0);
        // The whole log is compared, so the warning must be the only thing said.
        EXPECT_EQ(said, c.message);
        EXPECT_EQ(mol->open, 1);
        EXPECT_EQ(mol->dots.n_dots, dots);
    }
    mol->dot_density = 162;
    mol->probe_radius = 1.4;

    // Fewer than two usable atoms: the warnings, no set, and the next call tries again.
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    // Remembers which atoms were enabled, to put them back before the last part of the test.
    std::vector<int> access(atoms);
    for (int i = 0; i < atoms; i++) {
        access[i] = pdb_atom_access(i);
        pdb_atom_set_access(i, 0);
    }
    // The settings again match those of the kept set, so it has to go before a call will try to
    // build.
    delete_molecule_samples(mol);
    said.clear();
    qov_dot_surface(mol, 0);
    EXPECT_NE(said.find("*Warning* No (enabled) atoms in molecule. Can't do dot surface.\n"), std::string::npos);
    EXPECT_EQ(mol->dots.n_dots, 0);
    // No valid density equals -1, so the next call cannot take the empty set for a finished one.
    EXPECT_EQ(mol->dots.density, -1);
    pdb_atom_set_access(5, 1);
    said.clear();
    qov_dot_surface(mol, 0);
    EXPECT_NE(said.find("*Warning* Molecule has only one enabled atom. Dot surface abandoned.\n"), std::string::npos);
    said.clear();
    EXPECT_EQ(qov_gnome(mol), 0);
    EXPECT_NE(said.find("*Warning* No dot surface - can't sample surface.\n"), std::string::npos) << said;
    // An atom far away (9999 A) and one without a position: no crash, finite dots.
    for (int i = 0; i < atoms; i++) pdb_atom_set_access(i, access[i]);
    // 9999 A is far off but finite, so only the NaN atom counts in the warning.
    pdb_atom_set_basept(7, pt_make(9999.0, 9999.0, 9999.0));
    pdb_atom_set_basept(9, pt_make(NAN, 0.0, 0.0));
    said.clear();
    qov_dot_surface(mol, 0);
    EXPECT_NE(said.find("1 atom(s) without a finite position"), std::string::npos) << said;
    ASSERT_GT(mol->dots.n_dots, 0);
    for (int k = 0; k < mol->dots.n_dots; k++) ASSERT_TRUE(std::isfinite(mol->dots.points[k].x));
}

TEST_F(DotSurface, PolePotentialsEqualACoulombSum)
{
    if (!open(ubq)) GTEST_SKIP() << ubq << " is not installed";
    const int P = qov_npoles();
    qov_charge(mol, 0, P);  // no samples yet: nothing
    EXPECT_EQ(mol->gnome.pole_potential, nullptr);
    ASSERT_EQ(qov_gnome(mol), 1);
    qov_charge(mol, 0, P + 1);  // not this mesh's pole count: nothing
    EXPECT_EQ(mol->gnome.pole_potential, nullptr);
    said.clear();
    qov_charge(mol, 0, P);
    ASSERT_NE(mol->gnome.pole_potential, nullptr);
    EXPECT_NE(said.find("Pole Potentials:       "), std::string::npos);

    // Every atom of the model, enabled or not, in the docking frame.
    int first, last;
    qov_model_atoms(mol, 0, &first, &last);
    pdb_select(mol->pdb_slot);
    // Positions are read under the slot's current transform, so it is replaced for the loop and
    // put back afterwards.
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, 0)));
    std::vector<qov_point> c;
    std::vector<double> q;
    int charged = 0;
    for (int i = first; i <= last; i++) {
        c.push_back(pdb_atom_pt(i));
        q.push_back(pdb_atom_charge(i));
        charged += q.back() != 0.0;
    }
    pdb_transform(kept);
    ASSERT_GT(charged, 100);
    for (int p = 0; p < P; p++) {
        // The point on the sampled surface: the pole's direction stretched to the radius stored
        // for it.
        const qov_point pole = pt_v(v_magv(mol->gnome.pole_radius[p], v_pt(qov_pole(p))));
        double sum = 0.0, scale = 0.0;
        for (size_t i = 0; i < c.size(); i++) {
            const double d2 = d2_ptpt(pole, c[i]);
            // Only atoms nearer than 10 A count, and one exactly at the pole is passed over to
            // avoid dividing by zero. A charge of 0.5 at 4 A adds 7.2 x 0.5 / 4 = 0.9.
            if (d2 > 0.0 && d2 < 100.0) {
                sum += 7.2 * q[i] / std::sqrt(d2);
                scale += std::fabs(7.2 * q[i] / std::sqrt(d2));
            }
        }
        // The tolerance follows the size of the terms, not of their sum, because opposite charges
        // cancel: terms of 50 and -49.9 sum to 0.1 but allow an error of about 0.01. The 1e-6
        // serves poles with no charge in range, where scale is 0.
        EXPECT_NEAR(mol->gnome.pole_potential[p], sum, 1e-4 * scale + 1e-6) << p;
    }
    // A second call keeps the values.
    const float first_value = mol->gnome.pole_potential[0];
    // A marker that a new calculation would overwrite; it is taken out again before the harmonic
    // shape reads the potentials.
    mol->gnome.pole_potential[0] = 12345.0f;
    qov_charge(mol, 0, P);
    EXPECT_EQ(mol->gnome.pole_potential[0], 12345.0f);
    mol->gnome.pole_potential[0] = first_value;
    // The harmonic shape takes the potentials.
    ylm_sample_surface(mol, 6, P, qov_nnodes());
    EXPECT_EQ(mol->harmonic.potential_alm_order, 6);
}

}  // namespace
