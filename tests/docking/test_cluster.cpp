// Clustering against a brute-force greedy clustering written here from the
// rule: reference points from the ligand file's own CA atoms (the first
// location of each; or backbone atoms of a short ligand) placed by each pose
// with Euler matrices built here, the RMS of two poses taken over the points
// both have, two passes (the first without solutions over the bumps limit), a
// window of followers, comparisons against the opener only and a strict
// threshold. Waters, hetero groups, TER records, further models and discarded
// alternate locations give no points and do not dilute the RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_cluster.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/alternate_layouts.h"
#include "tests/common/bm5_files.h"

namespace {

struct vec3 {
    double x, y, z;
};

// R = Rz(a) Ry(b) Rz(g), row-major.
struct mat3 {
    double m[9];
};

mat3 mul(const mat3 &a, const mat3 &b)
{
    mat3 r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) r.m[3 * i + j] += a.m[3 * i + k] * b.m[3 * k + j];
    return r;
}

mat3 rz(double a) { return mat3{{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}}; }
mat3 ry(double b) { return mat3{{std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)}}; }
mat3 euler(double a, double b, double g) { return mul(mul(rz(a), ry(b)), rz(g)); }

vec3 apply(const mat3 &r, vec3 p)
{
    return vec3{r.m[0] * p.x + r.m[1] * p.y + r.m[2] * p.z, r.m[3] * p.x + r.m[4] * p.y + r.m[5] * p.z,
                r.m[6] * p.x + r.m[7] * p.y + r.m[8] * p.z};
}

vec3 apply_transposed(const mat3 &r, vec3 p)
{
    return vec3{r.m[0] * p.x + r.m[3] * p.y + r.m[6] * p.z, r.m[1] * p.x + r.m[4] * p.y + r.m[7] * p.z,
                r.m[2] * p.x + r.m[5] * p.y + r.m[8] * p.z};
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ligand_file {
    std::vector<vec3> reference;  // the reference atoms in file order
    int n_points = 0;             // the most points a solution takes
};

// The CA (or C1*, C1') atoms of a file's first model, read here from its
// text: of an atom given at several locations only the first met counts.
std::vector<vec3> named_atoms(const std::string &text)
{
    std::vector<vec3> named;
    std::set<std::string> seen;  // residue (columns 18-27) and atom name
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ENDMDL", 0) == 0) break;
        if (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        std::string name = line.substr(12, 4);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!seen.insert(line.substr(17, 10) + name).second) continue;
        vec3 p{std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))};
        if (name == "CA" || name == "C1*" || name == "C1'") named.push_back(p);
    }
    return named;
}

struct pose {
    float la, lb, lg, rb, rg, r12;
    int bumps;
};

// The points of each pose: file coordinates carried into the ligand's docking
// frame by `frame`, then placed by the pose; at most n_points of them.
std::vector<vec3> pose_points(const ligand_file &f, const qov_transform &frame, const pose &s)
{
    std::vector<vec3> out;
    const mat3 lig = euler(s.la, s.lb, s.lg), rec = euler(0.0, s.rb, s.rg);
    for (size_t k = 0; k < f.reference.size() && static_cast<int>(k) < f.n_points; k++) {
        qov_point q = pt_tfpt(frame, qov_point{f.reference[k].x, f.reference[k].y, f.reference[k].z});
        vec3 p = apply(lig, vec3{q.x, q.y, q.z});
        p.z += s.r12;
        out.push_back(apply_transposed(rec, p));
    }
    return out;
}

// The RMS distance over the points both poses have.
double rms(const std::vector<vec3> &a, const std::vector<vec3> &b)
{
    const size_t n = std::min(a.size(), b.size());
    double s = 0.0;
    for (size_t k = 0; k < n; k++) {
        double dx = a[k].x - b[k].x, dy = a[k].y - b[k].y, dz = a[k].z - b[k].z;
        s += dx * dx + dy * dy + dz * dz;
    }
    return n ? std::sqrt(s / n) : HUGE_VAL;
}

std::vector<int> brute_force(const std::vector<std::vector<vec3>> &pts, const std::vector<pose> &poses, int window,
                             int bumps_limit, double threshold, int *count)
{
    const int n = static_cast<int>(poses.size());
    std::vector<int> c(n, -1);
    int next = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < n; i++) {
            if (c[i] != -1 || (pass == 0 && poses[i].bumps > bumps_limit)) continue;
            c[i] = next;
            for (int j = i + 1; j < n && j < i + std::max(window, 1); j++) {
                if (c[j] != -1 || (pass == 0 && poses[j].bumps > bumps_limit)) continue;
                if (rms(pts[i], pts[j]) < threshold) c[j] = next;
            }
            next++;
        }
    }
    *count = next;
    return c;
}

// n poses: random ones, and near-duplicates of earlier ones shifted by 0.5-3 A
// along their line of centres with a small twist (or, with `turn`, with each
// ligand angle changed by up to turn / 2 radians), some with bumps.
std::vector<pose> poses_with_neighbours(size_t n, unsigned seed, double turn = 0.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<pose> poses;
    while (poses.size() < n) {
        pose p;
        if (poses.size() < 20 || u(rng) < 0.4) {
            p = pose{float(6.2832 * u(rng)), float(3.1416 * u(rng)), float(6.2832 * u(rng)), float(3.1416 * u(rng)),
                     float(6.2832 * u(rng)), float(20.0 + 20.0 * u(rng)), 0};
        } else {
            p = poses[static_cast<size_t>(u(rng) * poses.size())];
            double shift = (0.5 + 2.5 * u(rng)) * (u(rng) < 0.5 ? -1.0 : 1.0);
            p.r12 = float(p.r12 + shift);
            p.la = float(p.la + 0.04 * (u(rng) - 0.5));
            if (turn > 0.0) {
                p.la = float(p.la + turn * (u(rng) - 0.5));
                p.lb = float(p.lb + turn * (u(rng) - 0.5));
                p.lg = float(p.lg + turn * (u(rng) - 0.5));
            }
        }
        p.bumps = u(rng) < 0.15 ? 1 + static_cast<int>(3 * u(rng)) : 0;
        poses.push_back(p);
    }
    return poses;
}

class Clustering : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        qov_init_state();
        gs.batch = 1;
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        char tmpl[] = "/tmp/qov_cluster_XXXXXX";
        const char *d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        dir = d;
        qov_logger_callback(quiet);
    }
    void TearDown() override
    {
        qov_logger_callback(nullptr);
        delete_docking_solutions(&docking);
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    static void quiet(const char *) {}

    // Opens the ligand (one model) and takes its reference atoms: with at
    // least five residues in the structure (TER records and waters count) the
    // CA atoms of the file, at most one per residue, else its backbone-class
    // atoms (the reader adds hydrogens, some of them of the backbone class).
    bool open_ligand(const std::string &path, ligand_file *f, qov_transform *frame)
    {
        qov_molecule *l = &molecule[MOL_LIGAND];
        close_molecule(l);
        if (!open_molecule(l, MOL_LIGAND, 2, path.c_str()) || qov_n_models(l) != 1) return false;
        qov_model_setup_one(l);
        pdb_select(l->pdb_slot);
        int chains, residues, atoms, bonds;
        pdb_structure(&chains, &residues, &atoms, &bonds);
        f->reference.clear();
        if (residues >= 5) {
            f->n_points = residues;
            f->reference = named_atoms(read_file(path));
        } else {
            f->n_points = atoms;
            for (int i = 0; i < atoms; i++) {
                if (pdb_atom_class(i) != 'b') continue;
                qov_point q = pdb_atom_basept(i);
                f->reference.push_back(vec3{q.x, q.y, q.z});
            }
        }
        qov_transform user;
        pdb_get_transform(&user);
        *frame = tf_tftf(tf_tftf(user, qov_model_to_origin(l, 1)), l->models[1].pose);
        return true;
    }
    void load(const std::vector<pose> &poses)
    {
        const int n = static_cast<int>(poses.size());
        allocate_docking_solutions(&docking, n);
        docking.n_solutions = n;
        for (int i = 0; i < n; i++) {
            qov_soln &s = docking.soln[i];
            s.ligand_alpha = poses[i].la;
            s.ligand_beta = poses[i].lb;
            s.ligand_gamma = poses[i].lg;
            s.receptor_beta = poses[i].rb;
            s.receptor_gamma = poses[i].rg;
            s.r12 = poses[i].r12;
            s.bumps = static_cast<int16_t>(poses[i].bumps);
            s.receptor_model = s.ligand_model = 1;
        }
    }
    std::vector<int> clusters(int window, int bumps_limit, double threshold)
    {
        qov_cluster(&docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], window, bumps_limit, threshold);
        return std::vector<int>(docking.cluster, docking.cluster + docking.n_solutions);
    }
    std::string dir;
};

TEST_F(Clustering, AgreesWithBruteForceOnHandMadePosesOf1AY7)
{
    const std::string path = bm5_file("1AY7_l_u.pdb");
    ASSERT_FALSE(path.empty()) << "the 1AY7 ligand is missing from examples/";
    ligand_file f;
    qov_transform frame;
    ASSERT_TRUE(open_ligand(path, &f, &frame));
    ASSERT_EQ(f.reference.size(), 89u);  // one point per residue: the ligand's 89 CA atoms
    ASSERT_GE(f.n_points, 89);

    const std::vector<pose> poses = poses_with_neighbours(300, 20260);
    std::vector<std::vector<vec3>> pts;
    for (const pose &p : poses) pts.push_back(pose_points(f, frame, p));
    load(poses);

    for (int window : {1, 5, 200}) {
        for (double threshold : {1.0, 2.0, 4.0}) {
            SCOPED_TRACE("window " + std::to_string(window) + ", threshold " + std::to_string(threshold));
            int expected_count = 0;
            std::vector<int> expected = brute_force(pts, poses, window, 0, threshold, &expected_count);
            EXPECT_EQ(clusters(window, 0, threshold), expected);
            EXPECT_EQ(docking.n_clusters, expected_count);
            if (window == 1) {
                EXPECT_EQ(expected_count, 300);
            }
        }
    }
    // A pose with bumps over the limit opens its cluster only after every
    // first-pass cluster.
    int count = 0;
    std::vector<int> c = clusters(200, 0, 2.0);
    brute_force(pts, poses, 200, 0, 2.0, &count);
    int first_pass = 0;
    for (size_t i = 0; i < poses.size(); i++) {
        if (poses[i].bumps == 0) first_pass = std::max(first_pass, c[i] + 1);
    }
    for (size_t i = 0; i < poses.size(); i++) {
        if (poses[i].bumps > 0) {
            EXPECT_GE(c[i], first_pass) << i;
        }
    }
}

// Spawned orientations add ligand models that share the atoms of the one read:
// with twenty of them the ligand still gives one point per residue (its 89 CA
// atoms), whichever model a solution names.
TEST_F(Clustering, SpawnedOrientationsKeepOnePointPerResidue)
{
    const std::string path = bm5_file("1AY7_l_u.pdb"), receptor = bm5_file("1AY7_r_u.pdb");
    ASSERT_FALSE(path.empty() || receptor.empty()) << "the 1AY7 pair is missing from examples/";
    ligand_file f;
    qov_transform frame;
    ASSERT_TRUE(open_ligand(path, &f, &frame));
    ASSERT_EQ(f.reference.size(), 89u);
    qov_molecule *r = &molecule[MOL_RECEPTOR], *l = &molecule[MOL_LIGAND];
    ASSERT_TRUE(open_molecule(r, MOL_RECEPTOR, 1, receptor.c_str()));
    qov_model_setup_one(r);
    for (int k = 0; k < 20; k++) {
        const double a = 0.3 * k;
        qov_model_spawn(r, l, pt_make(12.0 * std::cos(a), 12.0 * std::sin(a), 2.0 - 0.2 * k),
                        pt_make(16.0 * std::cos(a), 16.0 * std::sin(a), 2.0 - 0.2 * k));
    }
    ASSERT_EQ(l->model_kind, MODEL_SPAWNED);
    ASSERT_EQ(qov_n_models(l), 21);

    const std::vector<pose> poses = poses_with_neighbours(120, 4711);
    std::vector<std::vector<vec3>> pts;
    for (const pose &p : poses) pts.push_back(pose_points(f, frame, p));
    load(poses);
    for (int i = 0; i < docking.n_solutions; i++) docking.soln[i].ligand_model = static_cast<int16_t>(1 + i % 21);
    int count = 0;
    const std::vector<int> expected = brute_force(pts, poses, 200, 0, 2.0, &count);
    EXPECT_EQ(clusters(200, 0, 2.0), expected);
    EXPECT_EQ(docking.n_clusters, count);
    EXPECT_LT(count, 110);  // the near-duplicates join their originals
}

// Six residues of CA atoms alone, moved by dx along x: one point per residue,
// all filled.
std::string hexapeptide(double dx = 0.0)
{
    std::string text;
    for (int r = 1; r <= 6; r++) {
        char line[100];
        std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", r, r,
                      3.8 * r + dx, 1.5 * (r % 2), -0.7 * r);
        text += line;
    }
    return text;
}

// A tripeptide with all its heavy atoms.
const char *const tripeptide =
    "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00           N\n"
    "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00  0.00           C\n"
    "ATOM      3  C   ALA A   1       2.009   1.420   0.000  1.00  0.00           C\n"
    "ATOM      4  O   ALA A   1       1.251   2.390   0.000  1.00  0.00           O\n"
    "ATOM      5  CB  ALA A   1       1.988  -0.773  -1.199  1.00  0.00           C\n"
    "ATOM      6  N   GLY A   2       3.332   1.536   0.000  1.00  0.00           N\n"
    "ATOM      7  CA  GLY A   2       3.970   2.845   0.000  1.00  0.00           C\n"
    "ATOM      8  C   GLY A   2       5.486   2.715   0.000  1.00  0.00           C\n"
    "ATOM      9  O   GLY A   2       6.022   1.605   0.000  1.00  0.00           O\n"
    "ATOM     10  N   SER A   3       6.180   3.850   0.000  1.00  0.00           N\n"
    "ATOM     11  CA  SER A   3       7.631   3.887   0.000  1.00  0.00           C\n"
    "ATOM     12  C   SER A   3       8.150   5.318   0.000  1.00  0.00           C\n"
    "ATOM     13  O   SER A   3       7.383   6.283   0.000  1.00  0.00           O\n"
    "ATOM     14  CB  SER A   3       8.165   3.149   1.224  1.00  0.00           C\n"
    "ATOM     15  OG  SER A   3       9.570   3.120   1.220  1.00  0.00           O\n";

// Hetero records: `count` waters of chain W, and a sulphate and a glycerol.
std::string waters(int count)
{
    std::string text;
    for (int k = 1; k <= count; k++) {
        char line[100];
        std::snprintf(line, sizeof line, "HETATM%5d  O   HOH W%4d    %8.3f%8.3f%8.3f  1.00  0.00           O\n",
                      100 + k, k, 2.0 * k, 6.0 + 0.5 * k, 1.0 - k);
        text += line;
    }
    return text;
}
const char *const two_hetero_groups =
    "HETATM  201  S   SO4 A 101      10.000   4.000   2.000  1.00  0.00           S\n"
    "HETATM  202  O1  SO4 A 101      10.800   4.900   2.700  1.00  0.00           O\n"
    "HETATM  203  O2  SO4 A 101       9.100   4.700   1.200  1.00  0.00           O\n"
    "HETATM  204  O3  SO4 A 101      10.700   3.200   1.100  1.00  0.00           O\n"
    "HETATM  205  O4  SO4 A 101       9.400   3.200   3.000  1.00  0.00           O\n"
    "HETATM  206  C1  GOL A 102      14.000   1.000   5.000  1.00  0.00           C\n"
    "HETATM  207  O1  GOL A 102      14.900   0.100   5.600  1.00  0.00           O\n"
    "HETATM  208  C2  GOL A 102      14.700   2.300   4.700  1.00  0.00           C\n"
    "HETATM  209  O2  GOL A 102      15.800   2.100   3.800  1.00  0.00           O\n"
    "HETATM  210  C3  GOL A 102      13.700   3.300   4.100  1.00  0.00           C\n"
    "HETATM  211  O3  GOL A 102      12.800   3.800   5.100  1.00  0.00           O\n";

// A sugar-like hetero group of four atoms (no CA, C1* or backbone atom).
std::string sugar(double dx)
{
    static const char *const names[4] = {"C1 ", "O5 ", "N2 ", "C6 "};
    std::string text;
    for (int a = 0; a < 4; a++) {
        char line[120];
        std::snprintf(line, sizeof line, "HETATM%5d  %s SUG A   1    %8.3f%8.3f%8.3f  1.00  0.00           %c\n", a + 1,
                      names[a], dx + 1.1 * a, 1.3 * (a % 3), 0.9 * a, names[a][0]);
        text += line;
    }
    return text;
}

std::string two_models(const std::string &first, const std::string &second)
{
    return "MODEL        1\n" + first + "ENDMDL\nMODEL        2\n" + second + "ENDMDL\n";
}

// Receptor angles 0 and one ligand model: the RMS of two poses equals their
// R12 difference (exactly, since every z lies in one binade), over however
// many points the ligand gives, as long as the sum is divided by their
// number. Shifts of 0, 1, 1.9, 2 and 2.1 A at threshold 2: the first three
// share a cluster, 2 opens the next and 2.1 joins it. Records that give no
// point (a TER record, waters and hetero groups beside the residues, further
// models) must not dilute the RMS.
TEST_F(Clustering, ShiftsAlongTheLineOfCentresJoinOnlyBelowTheThreshold)
{
    const struct {
        const char *what;
        std::string text;
        int model;  // the ligand model every pose names
    } cases[] = {
        {"six CA atoms", hexapeptide(), 1},
        {"six CA atoms ending in TER", hexapeptide() + "TER\n", 1},
        {"six CA atoms, TER, then 40 waters", hexapeptide() + "TER\n" + waters(40), 1},
        {"six CA atoms and two hetero groups", hexapeptide() + "TER\n" + two_hetero_groups, 1},
        {"two models of six CA atoms, the second docked",
         two_models(hexapeptide() + "TER\n", hexapeptide(30.0) + "TER\n"), 2},
        {"a tripeptide ending in TER (backbone atoms)", std::string(tripeptide) + "TER\n", 1},
        {"a tripeptide, TER and two waters (its three CA atoms)", std::string(tripeptide) + "TER\n" + waters(2), 1},
        {"two models of one sugar (every atom)", two_models(sugar(0.0), sugar(25.0)), 1},
        {"two models of one sugar, the second docked", two_models(sugar(0.0), sugar(25.0)), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/ligand.pdb";
        std::ofstream(path) << c.text;
        qov_molecule *l = &molecule[MOL_LIGAND];
        close_molecule(l);
        ASSERT_TRUE(open_molecule(l, MOL_LIGAND, 2, path.c_str()));
        qov_model_setup_one(l);
        ASSERT_GE(qov_n_models(l), c.model);
        std::vector<pose> poses;
        for (float d : {0.0f, 1.0f, 1.9f, 2.0f, 2.1f})
            poses.push_back(pose{0.4f, 1.1f, 2.3f, 0.0f, 0.0f, 1536.0f + d, 0});
        load(poses);
        for (int i = 0; i < docking.n_solutions; i++) docking.soln[i].ligand_model = static_cast<int16_t>(c.model);
        EXPECT_EQ(clusters(200, 0, 2.0), (std::vector<int>{0, 0, 0, 1, 1}));
        EXPECT_EQ(docking.n_clusters, 2);
    }
}

// The example ligand as files come: 89 residues ending in TER, with waters or
// hetero groups after it, or with A/B locations of some CA atoms (the B copy
// 0.8 A away, discarded by the reader). Its points are still its 89 CA atoms
// at their first location, each pose's RMS taken over all of them.
TEST_F(Clustering, RecordsBesideTheResiduesGiveNoPoints)
{
    const std::string path = bm5_file("1AY7_l_u.pdb");
    ASSERT_FALSE(path.empty()) << "the 1AY7 ligand is missing from examples/";
    std::string plain;
    {
        std::istringstream in(read_file(path));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("END", 0) != 0) plain += line + "\n";
    }
    int doubled = 0;
    const std::string alternates = ca_at_two_locations(plain, nullptr, &doubled);
    ASSERT_EQ(doubled, 22);
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"as read (ending in TER)", plain},
        {"with 40 waters", plain + waters(40)},
        {"with two hetero groups", plain + two_hetero_groups},
        {"with A/B locations of 22 CA atoms", alternates},
    };
    // Neighbours shifted along the line of centres, and neighbours turned as well, so that which
    // atoms give the points matters.
    const std::vector<pose> shifted = poses_with_neighbours(200, 8081), turned = poses_with_neighbours(200, 8081, 0.3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ligand = dir + "/ligand.pdb";
        std::ofstream(ligand) << c.text;
        ligand_file f;
        qov_transform frame;
        ASSERT_TRUE(open_ligand(ligand, &f, &frame));
        ASSERT_EQ(f.reference.size(), 89u);
        for (const std::vector<pose> *poses : {&shifted, &turned}) {
            std::vector<std::vector<vec3>> pts;
            for (const pose &p : *poses) pts.push_back(pose_points(f, frame, p));
            for (const auto &p : pts) ASSERT_EQ(p.size(), 89u);
            load(*poses);
            for (double threshold : {2.0, 4.0}) {
                int expected_count = 0;
                const std::vector<int> expected = brute_force(pts, *poses, 200, 0, threshold, &expected_count);
                EXPECT_EQ(clusters(200, 0, threshold), expected) << threshold;
                EXPECT_EQ(docking.n_clusters, expected_count) << threshold;
            }
        }
    }
}

// A tripeptide: too few residues for one point per residue, so its backbone
// atoms give the points.
TEST_F(Clustering, AShortLigandUsesItsBackboneAtoms)
{
    const char *text = tripeptide;
    const std::string path = dir + "/tri.pdb";
    std::ofstream(path) << text;
    ligand_file f;
    qov_transform frame;
    ASSERT_TRUE(open_ligand(path, &f, &frame));
    // Every backbone atom of the file is of the backbone class, no side-chain
    // atom is, and every atom of the structure gives a point.
    pdb_select(molecule[MOL_LIGAND].pdb_slot);
    int backbone = 0;
    for (int i = 0; i < f.n_points; i++) {
        std::string name = pdb_atom_name(i);
        bool named_backbone = name == "N" || name == "CA" || name == "C" || name == "O";
        if (named_backbone) {
            backbone++;
            EXPECT_EQ(pdb_atom_class(i), 'b') << name;
        }
        if (name == "CB" || name == "OG") {
            EXPECT_NE(pdb_atom_class(i), 'b') << name;
        }
    }
    ASSERT_EQ(backbone, 12);
    ASSERT_GE(f.n_points, 15);
    ASSERT_LT(f.reference.size(), static_cast<size_t>(f.n_points));
    // The hydrogens the reader adds to the backbone count too, as the manual says: the H of residues 2
    // and 3 and H1, H2, H3 on the first residue's N (the file has none).
    std::multiset<std::string> added;
    for (int i = 0; i < f.n_points; i++)
        if (pdb_atom_class(i) == 'b' && pdb_atom_name(i)[0] == 'H') added.insert(pdb_atom_name(i));
    EXPECT_EQ(added, (std::multiset<std::string>{"H", "H", "H1", "H2", "H3"}));
    EXPECT_EQ(f.reference.size(), 17u);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<pose> poses;
    for (int i = 0; i < 40; i++) {
        pose base{float(6.28 * u(rng)), float(3.14 * u(rng)), float(6.28 * u(rng)), 0.3f, 0.2f, 12.0f, 0};
        poses.push_back(base);
        base.r12 = float(base.r12 + 2.5 * u(rng));
        poses.push_back(base);
    }
    std::vector<std::vector<vec3>> pts;
    for (const pose &p : poses) pts.push_back(pose_points(f, frame, p));
    load(poses);
    for (double threshold : {1.0, 2.0}) {
        int count = 0;
        std::vector<int> expected = brute_force(pts, poses, 200, 0, threshold, &count);
        EXPECT_EQ(clusters(200, 0, threshold), expected);
        EXPECT_EQ(docking.n_clusters, count);
    }
}

// A nucleic-acid ligand written with remediated names (C1'): its reference
// atoms are still found, so distinct poses do not all fall into one cluster.
TEST_F(Clustering, RemediatedNucleicAcidNamesStillGiveReferencePoints)
{
    std::string text;
    for (int r = 1; r <= 6; r++) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  C1' DA  B%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", 2 * r - 1, r, 3.4 * r,
                      1.0 * (r % 2), 0.5 * r);
        text += line;
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  N9  DA  B%4d    %8.3f%8.3f%8.3f  1.00  0.00           N\n", 2 * r, r, 3.4 * r + 1.2,
                      1.0 * (r % 2) + 0.5, 0.5 * r);
        text += line;
    }
    const std::string path = dir + "/dna.pdb";
    std::ofstream(path) << text;
    ligand_file f;
    qov_transform frame;
    ASSERT_TRUE(open_ligand(path, &f, &frame));
    ASSERT_EQ(f.reference.size(), 6u);
    std::vector<pose> poses{{0.1f, 0.5f, 0.7f, 0.0f, 0.0f, 20.0f, 0},
                            {0.1f, 0.5f, 0.7f, 0.0f, 0.0f, 23.0f, 0},
                            {1.9f, 2.5f, 0.7f, 0.0f, 0.0f, 20.0f, 0}};
    std::vector<std::vector<vec3>> pts;
    for (const pose &p : poses) pts.push_back(pose_points(f, frame, p));
    load(poses);
    int count = 0;
    std::vector<int> expected = brute_force(pts, poses, 200, 0, 2.0, &count);
    EXPECT_EQ(expected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(clusters(200, 0, 2.0), expected);
}

// Hetero groups only (residues "SUG" of four atoms): no CA, C1* or backbone
// atom, so every atom in use gives a point, whether the ligand has a few
// residues or enough for one point per residue.
TEST_F(Clustering, AHeteroLigandIsComparedByAllItsAtomsInUse)
{
    for (int residues : {2, 6}) {
        SCOPED_TRACE(residues);
        std::string text;
        std::vector<vec3> in_use;  // the oracle's points, from the text
        for (int r = 1; r <= residues; r++) {
            const char *names[4] = {"C1 ", "O5 ", "N2 ", "C6 "};
            for (int a = 0; a < 4; a++) {
                const vec3 p{4.0 * r + 1.1 * a, 1.3 * ((r + a) % 3), 0.9 * a - 0.4 * r};
                char line[120];
                std::snprintf(line, sizeof line,
                              "HETATM%5d  %s SUG A%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c\n",
                              4 * (r - 1) + a + 1, names[a], r, p.x, p.y, p.z, names[a][0]);
                text += line;
                in_use.push_back(p);
            }
        }
        const std::string path = dir + "/sugars.pdb";
        std::ofstream(path) << text;
        ligand_file f;
        qov_transform frame;
        ASSERT_TRUE(open_ligand(path, &f, &frame));
        f.reference = in_use;
        pdb_select(molecule[MOL_LIGAND].pdb_slot);
        int chains, count, atoms, bonds;
        pdb_structure(&chains, &count, &atoms, &bonds);
        f.n_points = atoms;
        ASSERT_GE(atoms, 4 * residues);

        std::vector<pose> poses = poses_with_neighbours(60, 11u + residues);
        std::vector<std::vector<vec3>> pts;
        for (const pose &p : poses) pts.push_back(pose_points(f, frame, p));
        load(poses);
        static std::string said;
        said.clear();
        qov_logger_callback([](const char *t) { said += t; });
        for (double threshold : {1.0, 2.5}) {
            int expected_count = 0;
            std::vector<int> expected = brute_force(pts, poses, 200, 0, threshold, &expected_count);
            EXPECT_EQ(clusters(200, 0, threshold), expected) << threshold;
            EXPECT_EQ(docking.n_clusters, expected_count) << threshold;
            EXPECT_LT(expected_count, 60) << threshold;
            EXPECT_GT(expected_count, 20) << threshold;
        }
        qov_logger_callback(quiet);
        const std::string line = "The ligand has no CA, C1* or backbone atom: clustering compares its poses by its " +
                                 std::to_string(4 * residues) + " atoms in use.\n";
        EXPECT_NE(said.find(line), std::string::npos) << said;
    }
}

// The angular check of a point set: four points at radius R turned by each
// vertex and then by the set's typical angle move by at most 2 R, and by less
// than the typical angle's chord (at R) for a turn about y.
TEST(ClusterTest, SpacingOfAPointSet)
{
    setup_platonic();
    static std::string said;
    said.clear();
    qov_logger_callback([](const char *t) { said += t; });
    qov_cluster_test(1, 10.0);
    qov_cluster_test(92, 10.0);
    qov_logger_callback(nullptr);
    std::istringstream in(said);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "N = 1, R = 10.00, Min, Max, Ave = 10000000000.00 0.00 0.00");
    double lo, hi, mean;
    ASSERT_EQ(std::sscanf(second.c_str(), "N = 92, R = 10.00, Min, Max, Ave = %lf %lf %lf", &lo, &hi, &mean), 3) << second;
    const double chord = 2.0 * 10.0 * std::sin(platonic_angle(92) / 2.0);
    EXPECT_GT(lo, 0.0);
    EXPECT_LE(lo, mean);
    EXPECT_LE(mean, hi);
    EXPECT_LE(hi, chord + 1e-9);
}

TEST_F(Clustering, NoSolutionsLeaveTheCountAndSayNothing)
{
    docking.n_clusters = 7;
    allocate_docking_solutions(&docking, 3);
    qov_cluster(&docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], 200, 0, 2.0);
    EXPECT_EQ(docking.n_clusters, 7);
}

}  // namespace
