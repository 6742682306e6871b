// Which atoms the dot surface covers, on the docking benchmark: an atom
// carries dots when, and only when, a probe reaches it from outside. The
// oracle is the per-atom accessibility with the same sample directions, itself
// held against FreeSASA's Lee-Richards areas; an atom with less than a trace of
// area (the atoms lining a closed cavity here) may go either way. Each file is
// checked as the program places it, alone or as the receptor of its partner,
// and turned and shifted by fixed motions, which must leave the number of dots
// nearly unchanged. Then the harmonic shape made from the dots of the 1AY7
// receptor, and the program's own run and picture. The files that gave a
// surface of one atom run always; the sweep over every file is heavy.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../common/pdb_atoms.h"
#include "dot_atoms.h"
#include "freesasa_areas.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_dot_surface.h"
#include "surfaces/qov_dots.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_solvent.h"
#include "tests/runtime/child_run.h"

namespace {

const double probe = 1.4;
// The atoms lining the closed cavities of these files show at most 1.6 A^2.
const double trace_area = 3.0;

// Rigid motions: Euler angles (radians), then a shift (A).
const double motions[][6] = {
    {0.7, 1.9, -2.3, 3.0, -7.0, 11.0},
    {2.9, 0.4, 1.1, -12.0, 5.0, 2.0},
    {-1.3, 2.6, 0.2, 8.0, 8.0, -8.0},
    {0.1, 0.05, 3.0, 0.5, -0.25, 20.0},
};

void quiet(const char *) {}

// A receptor (with its partner as the ligand, when named) placed as the
// program places them.
class Placed {
public:
    Placed(const std::string &file, const std::string &partner)
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        setup_platonic();
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        receptor = &molecule[MOL_RECEPTOR];
        ligand = &molecule[MOL_LIGAND];
        qov_logger_callback(quiet);
        opened = open_molecule(receptor, MOL_RECEPTOR, 1, file.c_str()) == 1;
        if (opened) qov_model_setup_one(receptor);
        if (opened && !partner.empty()) {
            opened = open_molecule(ligand, MOL_LIGAND, 2, partner.c_str()) == 1;
            if (opened) {
                qov_model_setup_one(ligand);
                qov_model_setup_two(receptor, ligand, 1);
            }
        }
        qov_logger_callback(nullptr);
    }
    ~Placed()
    {
        close_molecule(ligand);
        close_molecule(receptor);
    }
    bool opened = false;
    qov_molecule *receptor = nullptr, *ligand = nullptr;
};

// The centres and radii of the atoms a dot set is made from.
void centres_and_radii(const UsedAtoms &u, std::vector<qov_fpoint> *c, std::vector<float> *r)
{
    for (size_t i = 0; i < u.c.size(); i++) {
        c->push_back(fpt_pt(u.c[i]));
        r->push_back((float)u.r[i]);
    }
}

qov_box box_of(const std::vector<qov_fpoint> &c)
{
    qov_box box = box_pt(pt_zero());
    for (const qov_fpoint &p : c) box = box_boxpt(box, pt_fpt(p));
    return box;
}

// Whether each atom carries dots, and the dot count, made straight from the
// atoms at c.
int dots_of(const std::vector<qov_fpoint> &c, const std::vector<float> &r, int m, std::vector<char> *carries)
{
    const int n = (int)c.size();
    std::vector<int> id(n);
    for (int i = 0; i < n; i++) id[i] = i;
    std::vector<unsigned char> on(n, 1);
    int surface_atoms = 0;
    int32_t *atom = nullptr;
    qov_fpoint *point = nullptr, *centre = nullptr;
    qov_logger_callback(quiet);
    const int count = qov_dots(n, id.data(), m, box_of(c), c.data(), r.data(), on.data(), probe, &surface_atoms, &atom,
                               &point, &centre);
    qov_logger_callback(nullptr);
    carries->assign(n, 0);
    for (int k = 0; k < count; k++) (*carries)[atom[k]] = 1;
    qov_vm_free(atom);
    qov_vm_free(point);
    qov_vm_free(centre);
    return count;
}

// Every atom that carries dots is accessible, and every accessible atom with
// more than a trace of area carries dots; the accessibility agrees with
// FreeSASA (a tenth of the sphere open: accessible).
void expect_coverage(const std::string &what, const UsedAtoms &u, const std::vector<qov_fpoint> &c,
                     const std::vector<float> &r, const std::vector<double> &area, const std::vector<char> &carries,
                     int m)
{
    const int n = (int)c.size();
    std::vector<unsigned char> open(n, 1);
    ASSERT_GE(qov_accessibility(n, m, box_of(c), c.data(), r.data(), open.data(), probe), 0) << what;
    int wrong = 0, accessible = 0, covered = 0;
    for (int i = 0; i < n; i++) {
        accessible += open[i];
        covered += carries[i];
        const double sphere = 4.0 * M_PI * (r[i] + probe) * (r[i] + probe);
        const char *fault = carries[i] && !open[i]                            ? "carries dots but is buried"
                            : open[i] && !carries[i] && area[i] >= trace_area ? "is open but carries no dots"
                            : !open[i] && area[i] >= 0.1 * sphere             ? "is buried but FreeSASA finds it open"
                                                                              : nullptr;
        if (fault && wrong++ < 5)
            ADD_FAILURE() << what << ": atom " << u.index[i] << " (" << area[i] << " A^2) " << fault;
    }
    EXPECT_EQ(wrong, 0) << what << ": " << covered << " of " << accessible << " accessible atoms carry dots";
    EXPECT_GT(covered, accessible / 2) << what;
}

// The file as the program places it (the molecule's own dot set), then turned
// and shifted by each motion: the same coverage and within 5% the same number
// of dots.
void check_file(const std::string &file, const std::string &partner)
{
    const std::string what = file.substr(file.rfind('/') + 1) +
                             (partner.empty() ? " alone" : " with " + partner.substr(partner.rfind('/') + 1));
    SCOPED_TRACE(what);
    Placed placed(file, partner);
    ASSERT_TRUE(placed.opened);
    qov_molecule *mol = placed.receptor;
    qov_logger_callback(quiet);
    qov_dot_surface(mol, mol->current_model);
    qov_logger_callback(nullptr);
    const qov_dot_set &s = mol->dots;
    ASSERT_GT(s.n_dots, 0);
    const UsedAtoms u = used_atoms(mol, s.model);
    const std::vector<int> where = positions_of(mol, u);
    std::vector<qov_fpoint> c;
    std::vector<float> r;
    centres_and_radii(u, &c, &r);
    const std::vector<double> area = freesasa_areas(c, r);
    ASSERT_EQ(area.size(), c.size()) << "freesasa failed";
    std::vector<char> carries(c.size(), 0);
    for (int k = 0; k < s.n_dots; k++) {
        ASSERT_GE(where[s.dot_atom[k]], 0) << "a dot on atom " << s.dot_atom[k] << ", which is not to be used";
        carries[where[s.dot_atom[k]]] = 1;
    }
    expect_coverage(what + " as placed", u, c, r, area, carries, s.density);
    for (const auto &motion : motions) {
        const qov_transform T = tf_tftf(tf_euler(motion[0], motion[1], motion[2]),
                                        tf_1_point(pt_make(motion[3], motion[4], motion[5])));
        std::vector<qov_fpoint> moved;
        for (const qov_point &p : u.c) moved.push_back(fpt_pt(pt_tfpt(T, p)));
        const std::string label = what + " moved by (" + std::to_string(motion[0]) + ", ...)";
        const int count = dots_of(moved, r, s.density, &carries);
        expect_coverage(label, u, moved, r, area, carries, s.density);
        EXPECT_NEAR(count, s.n_dots, 0.05 * s.n_dots) << label;
    }
}

std::string partner_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.size() < 7 || name[4] != '_' || name[6] != '_' || (name[5] != 'r' && name[5] != 'l')) return "";
    name[5] = name[5] == 'r' ? 'l' : 'r';
    const std::string other = path.substr(0, slash + 1) + name;
    return access(other.c_str(), R_OK) == 0 ? other : "";
}

TEST(DotCoverage, FilesThatGaveOneAtomAreCoveredWhole)
{
    if (!have_freesasa()) GTEST_SKIP() << "freesasa is not installed";
    const std::string alone[] = {"2SNI_l_b-matched.pdb", "7CEI_l_u.pdb"};
    int files = 0;
    for (const std::string &name : alone) {
        const std::string path = bm5_file(name);
        if (path.empty()) continue;
        files++;
        check_file(path, "");
    }
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb");
    if (!receptor.empty() && !ligand.empty()) {
        files++;
        check_file(receptor, ligand);
    }
    if (files == 0) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
}

TEST(DotCoverageHeavy, EveryBenchmarkFileAloneAndWithItsPartner)
{
    if (!have_freesasa()) GTEST_SKIP() << "freesasa is not installed";
    const std::string root = bm5_root();
    if (root.empty()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    std::vector<std::string> files;
    DIR *top = opendir(root.c_str());
    ASSERT_NE(top, nullptr);
    while (const dirent *e = readdir(top)) {
        const std::string sub = root + e->d_name;
        if (e->d_name[0] == '.') continue;
        DIR *d = opendir(sub.c_str());
        if (!d) continue;
        while (const dirent *f = readdir(d)) {
            const std::string name = f->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) files.push_back(sub + "/" + name);
        }
        closedir(d);
    }
    closedir(top);
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        check_file(file, "");
        const std::string partner = partner_of(file);
        if (!partner.empty()) check_file(file, partner);
    }
}

// At small probes, down to the van der Waals surface of probe 0, the atoms
// that carry dots are the atoms FreeSASA finds open at that probe: they
// differ in at most 3% of the open atoms, and only in atoms with less than
// 2 A^2 (a sliver of area between the sample directions, or the lining of a
// void closed to the probe).
TEST(DotCoverage, AtomsWithDotsAreTheOpenAtomsAtSmallProbes)
{
    if (!have_freesasa()) GTEST_SKIP() << "freesasa is not installed";
    const std::string files[] = {std::string(QOV_TEST_ROOT) + "/examples/1AY7_receptor_unbound.pdb", ubiquitin_file()};
    for (const std::string &file : files) {
        if (access(file.c_str(), R_OK) != 0) continue;
        Placed placed(file, "");
        ASSERT_TRUE(placed.opened) << file;
        qov_molecule *mol = placed.receptor;
        for (double p : {0.0, 0.05, 0.5}) {
            const std::string what = file.substr(file.rfind('/') + 1) + " probe " + std::to_string(p);
            mol->probe_radius = p;
            qov_logger_callback(quiet);
            qov_dot_surface(mol, mol->current_model);
            qov_logger_callback(nullptr);
            const qov_dot_set &s = mol->dots;
            ASSERT_GT(s.n_dots, 0) << what;
            const UsedAtoms u = used_atoms(mol, s.model);
            const std::vector<int> where = positions_of(mol, u);
            std::vector<qov_fpoint> c;
            std::vector<float> r;
            centres_and_radii(u, &c, &r);
            const std::vector<double> area = freesasa_areas(c, r, p);
            ASSERT_EQ(area.size(), c.size()) << "freesasa failed";
            std::vector<char> carries(c.size(), 0);
            for (int k = 0; k < s.n_dots; k++) {
                ASSERT_GE(where[s.dot_atom[k]], 0) << what << ": a dot on atom " << s.dot_atom[k];
                carries[where[s.dot_atom[k]]] = 1;
            }
            int open = 0, covered = 0, differ = 0;
            double differ_area = 0;
            for (size_t i = 0; i < c.size(); i++) {
                open += area[i] > 0.0;
                covered += carries[i];
                if ((area[i] > 0.0) != (carries[i] != 0)) {
                    differ++;
                    differ_area = std::max(differ_area, area[i]);
                }
            }
            EXPECT_EQ(s.n_surface_atoms, covered) << what;
            EXPECT_LT(differ_area, 2.0) << what;
            EXPECT_LE(differ, 0.03 * open) << what << ": " << covered << " atoms carry dots, " << open << " open";
            std::printf("%s: %d atoms carry dots, FreeSASA finds %d open, %d differ (largest area %.2f A^2)\n",
                        what.c_str(), covered, open, differ, differ_area);
        }
    }
}

// The program's "Surface atoms: N" for a file, at a probe radius.
int surface_atoms_of(const temp_dir &dir, const std::string &file, double probe)
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    write_file_text(dir / "d.mac", "dot_scope 0\ndot_probe " + std::to_string(probe) +
                                       "\ndot_display 1\nprint_png d.png\nexit\n");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", file, "-e", "d.mac"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    if (run_program(run) != 0) return -1;
    const std::string out = read_file_text(dir / "out.txt");
    const size_t at = out.find("Surface atoms: ");
    int atoms = -1;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "Surface atoms: %d", &atoms) != 1) return -1;
    return atoms;
}

// The ATOM and HETATM lines of a PDB file, moved along x and put in another
// chain when asked.
std::string atom_lines(const std::string &path, double shift = 0.0, char chain = 0)
{
    std::istringstream in(read_file_text(path));
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
        if (shift != 0.0) {
            char x[16];
            std::snprintf(x, sizeof x, "%8.3f", std::atof(line.substr(30, 8).c_str()) + shift);
            line.replace(30, 8, x);
        }
        if (chain) line[21] = chain;
        kept += line + "\n";
    }
    return kept;
}

// Separate pieces in one file, run through the program at probes 1.4 and 0:
// the 1AY7 receptor with a sulfate 20 A beyond it counts the receptor's
// surface atoms plus the sulfate's, and two copies of the 1AY7 ligand 30 A
// apart count twice the atoms of one.
TEST(DotCoverage, ProgramGivesEveryPieceItsOwnSurface)
{
    const std::string receptor = std::string(QOV_TEST_ROOT) + "/examples/1AY7_receptor_unbound.pdb";
    const std::string ligand = std::string(QOV_TEST_ROOT) + "/examples/1AY7_ligand_unbound.pdb";
    const std::vector<test_atom> r = read_test_atoms(receptor), l = read_test_atoms(ligand);
    ASSERT_FALSE(r.empty());
    ASSERT_FALSE(l.empty());
    double r_high = -1e9, l_low = 1e9, l_high = -1e9;
    for (const test_atom &a : r) r_high = std::max(r_high, a.x);
    for (const test_atom &a : l) {
        l_low = std::min(l_low, a.x);
        l_high = std::max(l_high, a.x);
    }
    // A sulfate (S-O 1.49 A) whose oxygens lie 20 A beyond the receptor's
    // furthest atom in x.
    const double sx = r_high + 20.0 + 0.86, sy = r[0].y, sz = r[0].z;
    const double o[5][3] = {
        {0, 0, 0}, {0.86, 0.86, 0.86}, {0.86, -0.86, -0.86}, {-0.86, 0.86, -0.86}, {-0.86, -0.86, 0.86}};
    std::string sulfate;
    for (int k = 0; k < 5; k++) {
        char line[96];
        std::snprintf(line, sizeof line, "HETATM%5d  %-3s SO4 S 901    %8.3f%8.3f%8.3f  1.00 20.00           %s\n",
                      9001 + k, k == 0 ? "S" : ("O" + std::to_string(k)).c_str(), sx + o[k][0], sy + o[k][1],
                      sz + o[k][2], k == 0 ? " S" : " O");
        sulfate += line;
    }
    temp_dir dir;
    write_file_text(dir / "with_sulfate.pdb", atom_lines(receptor) + sulfate + "END\n");
    write_file_text(dir / "sulfate.pdb", sulfate + "END\n");
    write_file_text(dir / "two.pdb", atom_lines(ligand) + atom_lines(ligand, l_high - l_low + 30.0, 'Z') + "END\n");
    for (double p : {1.4, 0.0}) {
        SCOPED_TRACE("probe " + std::to_string(p));
        const int alone = surface_atoms_of(dir, receptor, p), so4 = surface_atoms_of(dir, dir / "sulfate.pdb", p);
        const int both = surface_atoms_of(dir, dir / "with_sulfate.pdb", p);
        const int one = surface_atoms_of(dir, ligand, p), two = surface_atoms_of(dir, dir / "two.pdb", p);
        std::printf("probe %.2f: receptor %d, sulfate %d, both %d; ligand %d, two copies %d\n", p, alone, so4, both,
                    one, two);
        EXPECT_GT(alone, 400);
        EXPECT_GE(so4, 4);
        EXPECT_EQ(both, alone + so4);
        EXPECT_GT(one, 300);
        EXPECT_EQ(two, 2 * one);
    }
}

// A cage one atom thick run through the program: 162 carbons on a sphere of
// 8 A (the directions of the 162-point set, 2.4 A apart, sealed for any
// probe), alone, with a chloride loose at its centre and with one touching
// its inner wall (water would be left out as solvent). The outermost point of
// each carbon lies outside every other sphere, so all 162 carry dots, and
// nothing inside does: the ion adds no surface atom and no dot lies nearer the
// centre than the carbons' centres.
TEST(DotCoverage, ProgramLeavesTheInsideOfACageBare)
{
    setup_platonic();
    const float *v = platonic_vertices(162);
    std::string cage;
    for (int i = 0; i < 162; i++) {
        const double t = v[2 * i], f = v[2 * i + 1];
        char line[96];
        std::snprintf(line, sizeof line, "HETATM%5d  C   CGE A   1    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                      i + 1, 8.0 * std::sin(t) * std::cos(f), 8.0 * std::sin(t) * std::sin(f), 8.0 * std::cos(t));
        cage += line;
    }
    struct Case {
        const char *what;
        double x, y, z;  // the ion; none when 0, 0, 0
    } cases[] = {
        {"cage alone", 0, 0, 0},
        {"ion at the centre", 0.2, -0.1, 0.3},
        {"ion on the inner wall", 4.9, 0.2, -0.3},
    };
    temp_dir dir;
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    for (const Case &c : cases)
        for (double p : {1.4, 0.0}) {
            SCOPED_TRACE(std::string(c.what) + ", probe " + std::to_string(p));
            std::string ion;
            if (c.x != 0 || c.y != 0 || c.z != 0) {
                char line[96];
                std::snprintf(line, sizeof line,
                              "HETATM  163 CL    CL B   2    %8.3f%8.3f%8.3f  1.00 20.00          CL\n", c.x, c.y, c.z);
                ion = line;
            }
            write_file_text(dir / "cage.pdb", cage + ion + "END\n");
            write_file_text(dir / "d.mac", "dot_scope 0\ndot_probe " + std::to_string(p) +
                                               "\ndot_display 1\nprint_png d.png\nexit\n");
            program_run run;
            run.args = {QOV_TEST_BIN, "-noexec", dir / "cage.pdb", "-e", "d.mac"};
            run.cwd = dir.path;
            run.stdout_path = dir / "out.txt";
            ASSERT_EQ(run_program(run), 0);
            const std::string out = read_file_text(dir / "out.txt");
            int atoms = -1, points = -1;
            double rmin = -1, rmax = -1, rbar = -1;
            const size_t at = out.find("Surface atoms: "), radii = out.find("Dot surface Rmin, Rmax, Rbar = ");
            ASSERT_NE(at, std::string::npos) << out;
            ASSERT_NE(radii, std::string::npos) << out;
            ASSERT_EQ(std::sscanf(out.c_str() + at, "Surface atoms: %d, Surface points: %d", &atoms, &points), 2);
            ASSERT_EQ(std::sscanf(out.c_str() + radii, "Dot surface Rmin, Rmax, Rbar = %lf, %lf, %lf", &rmin, &rmax,
                                  &rbar),
                      3);
            EXPECT_EQ(atoms, 162);
            EXPECT_GT(rmin, 8.0) << "a dot lies inside the cage";
            EXPECT_NE(out.find("Drawn "), std::string::npos) << out;
        }
}

// The harmonic shape (order 12 on the order-14 mesh, as the program shows it)
// of the 1AY7 receptor opened with its ligand, where the one-atom surface left
// most poles unsampled and gave a sphere with a wedge to its centre (radii
// down to -4 A, mean 19 A): every pole sampled, no radius below a third of
// the mean. The receptor's cleft is real: no dot within 5 degrees of the
// direction (0.46, 0.25, -0.85) lies more than 8.6 A from the centre, so from
// order 8 up the lowest radius is 0.40 of the mean (0.60 at order 4).
TEST(DotCoverage, HarmonicShapeOfThe1ay7ReceptorHasNoWedge)
{
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb");
    if (receptor.empty() || ligand.empty()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    {
        Placed placed(receptor, ligand);
        ASSERT_TRUE(placed.opened);
        qov_open_mesh(14, 0.0, 1.0);
        qov_molecule *mol = placed.receptor;
        const int L = 12, P = qov_npoles(), M = qov_nnodes();
        qov_logger_callback(quiet);
        ASSERT_EQ(qov_gnome(mol), 1);
        ylm_sample_surface(mol, L, P, M);
        qov_logger_callback(nullptr);
        ASSERT_EQ(mol->gnome.n_poles, P);
        EXPECT_GT(*std::min_element(mol->gnome.pole_radius, mol->gnome.pole_radius + P), 0.0f);
        ASSERT_GE(mol->harmonic.radius_alm_order, L);
        std::vector<float> pole(P), node(M);
        ASSERT_EQ(ylm_pole_nodes(L, mol->harmonic.radius_alm, P, M, pole.data(), node.data()), 1);
        double sum = 0.0;
        for (float v : pole) sum += v;
        const double mean = sum / P;
        const float low = *std::min_element(pole.begin(), pole.end());
        EXPECT_GT(mean, 12.0);
        EXPECT_GT(low, mean / 3) << "mean radius " << mean;
    }
    qov_open_mesh(7, 0.0, 1.0);  // as set-up leaves it
}

// The run the fault was found with: the 1AY7 receptor with its ligand, dots
// shown and a picture printed. The surface counts its atoms in hundreds, and
// the dots cover thousands of pixels of the picture without them.
TEST(DotCoverage, ProgramShowsTheWholeSurface)
{
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand = bm5_file("1AY7_l_u.pdb");
    if (receptor.empty() || ligand.empty()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
    if (std::system("command -v compare > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    temp_dir dir;
    write_file_text(dir / "d.mac", "print_png bare.png\ndot_scope 0\ndot_display 1\nprint_png d.png\nexit\n");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", receptor, ligand, "-e", "d.mac"};
    run.cwd = dir.path;
    run.stdout_path = dir / "out.txt";
    ASSERT_EQ(run_program(run), 0);
    const std::string out = read_file_text(dir / "out.txt");
    int atoms = 0, points = 0;
    const size_t at = out.find("Surface atoms: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Surface atoms: %d, Surface points: %d", &atoms, &points), 2);
    EXPECT_GT(atoms, 400);
    EXPECT_GT(points, 15000);
    program_run diff;
    diff.args = {"compare", "-metric", "AE", dir / "bare.png", dir / "d.png", "null:"};
    diff.stdout_path = dir / "diff.txt";
    run_program(diff);  // exit status 1: the pictures differ
    const long changed = std::atol(read_file_text(dir / "diff.txt").c_str());
    EXPECT_GT(changed, 5000) << "pixels changed by the dots";
}

}  // namespace
