// The result files: the summary and docking-file lines of hand-made
// solutions, the docking file's transforms against the poses the orientation
// series writes, the series names and MODEL blocks, the warnings without
// results, and saves to a path that cannot be written.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "geometry/qov_fit.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "qov_core_test.h"

namespace {

// The tests drive the save commands through qov_update_state on two small zinc molecules, then
// read the written files back as text and compare them with hand-worked lines, names and poses.
// The fixture opens both molecules, and three_solutions puts known results into the global
// docking, gs and cs state that the save commands report on. Tests that need results fill that
// state before they save, and those that change the view run apply_clustering again first. Log
// text is compared as closely as file content, since it tells a user what was or was not written.
const double pi = 3.14159265358979323846;

// One model of zinc atoms (no hydrogens are added to them) at the points.
std::string zinc_text(const std::vector<qov_point> &points)
{
    // The column layout matters because coordinates() cuts by position: x starts at offset 30, y
    // at 38 and z at 46. A record takes 79 characters with its newline, so the 100-byte buffer
    // holds it.
    std::string text = "MODEL        1\n";
    char line[100];
    for (size_t k = 0; k < points.size(); k++) {
        std::snprintf(line, sizeof line, "HETATM%5d ZN    ZN A%4d    %8.3f%8.3f%8.3f  1.00 20.00          ZN\n",
                      static_cast<int>(k + 1), static_cast<int>(k + 1), points[k].x, points[k].y, points[k].z);
        text += line;
    }
    return text + "ENDMDL\n";
}

// These five points do not lie in one plane, so a fit onto them settles the rotation completely.
// The count 5 is written out in the pose test, which must change along with this list.
const std::vector<qov_point> receptor_points{{1.0, 2.0, 3.0}, {5.5, 1.0, 2.0}, {3.0, 6.0, 1.5}, {2.0, 3.0, 7.0},
                                             {6.0, 6.0, 6.0}};
const std::vector<qov_point> ligand_points{{21.0, 4.0, 1.0}, {24.0, 5.0, 2.5}, {22.0, 8.0, 0.5}, {23.5, 6.0, 5.0}};

// The ATOM/HETATM coordinates of a PDB text, in order.
std::vector<qov_point> coordinates(const std::string &text)
{
    std::vector<qov_point> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("ATOM", 0) != 0 && l.rfind("HETATM", 0) != 0) continue;
        // Fixed columns are used instead of splitting at blanks, because full-width fields can
        // touch, as in -100.000-200.000.
        out.push_back(qov_point{std::stod(l.substr(30, 8)), std::stod(l.substr(38, 8)), std::stod(l.substr(46, 8))});
    }
    return out;
}

// Empty lines are kept as empty strings, but the newline at the end of the text adds no extra
// entry. Tests can therefore index header lines directly and count lines back from the end.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The 3 x 4 matrix of the four lines after `label` in a docking file block.
bool read_matrix(const std::vector<std::string> &lines, size_t at, double m[12])
{
    if (at + 4 >= lines.size()) return false;
    for (int r = 0; r < 3; r++) {
        std::istringstream row(lines[at + 1 + r]);
        for (int c = 0; c < 4; c++)
            if (!(row >> m[4 * r + c])) return false;
    }
    // The closing row is compared as text, trailing blank included, so the number format of the
    // file is checked along with its values.
    return lines[at + 4] == "  0.000000e+00   0.000000e+00   0.000000e+00   1.000000e+00 ";
}

// The matrix is stored by rows, with the shift in the fourth column at m[3], m[7] and m[11].
qov_point apply(const double m[12], qov_point p)
{
    return qov_point{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                     m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// R = Rz(a) Ry(b) Rz(g) and the shift t as a 3 x 4 matrix.
void euler_matrix(double a, double b, double g, qov_point t, double m[12])
{
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                 sg = std::sin(g);
    const double r[9] = {ca * cb * cg - sa * sg, -ca * cb * sg - sa * cg, ca * sb, sa * cb * cg + ca * sg,
                         ca * cg - sa * cb * sg, sa * sb, -sb * cg, sb * sg, cb};
    // The 3 x 3 rotation has a row stride of 3 and the target a stride of 4, which leaves the
    // fourth column free for the shift.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m[4 * i + j] = r[3 * i + j];
    }
    m[3] = t.x;
    m[7] = t.y;
    m[11] = t.z;
}

// Each test starts with the receptor and ligand opened from files in the test folder, no complex
// and no solutions. A test that wants results calls three_solutions itself.
class ResultFiles : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        write_text(dir + "/r.pdb", zinc_text(receptor_points));
        write_text(dir + "/l.pdb", zinc_text(ligand_points));
        message_capture quiet;
        qov_update_state(OPEN_RECEPTOR, (dir + "/r.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (dir + "/l.pdb").c_str());
    }
    // Three solutions of a docking job in two clusters (0, 1, 0).
    void three_solutions()
    {
        // The arrays are allocated before anything is filled in, and the number of solutions in
        // use is set separately from the allocation.
        allocate_docking_solutions(&docking, 3);
        docking.n_solutions = 3;
        // The values sit in the order of the field list, with angles in radians. The second RMS is
        // -1, which the writers are expected to print unchanged. The force energy has no field
        // here: the files show it as total minus shape, for the first solution -200.5 + 150.25 =
        // -50.25.
        struct hand {
            float et, es, vs, vc, rms, la, lb, lg, rb, rg, r12;
            int bumps;
        } h[3] = {{-200.5f, -150.25f, 100.0f, 2.5f, 3.25f, float(pi / 2), float(pi / 4), float(pi), float(pi / 6),
                   float(pi / 3), 30.0f, 1},
                  {-100.0f, -70.0f, 60.0f, 1.0f, -1.0f, 1.2f, 2.2f, 4.0f, 0.4f, 5.0f, 28.0f, 2},
                  {-90.0f, -80.0f, 50.0f, 0.0f, 7.5f, 0.5f, 1.0f, 2.0f, 0.25f, 3.0f, 25.5f, 0}};
        for (int i = 0; i < 3; i++) {
            qov_soln &s = docking.soln[i];
            s.e_total = h[i].et;
            s.e_shape = h[i].es;
            s.v_shape = h[i].vs;
            s.v_clash = h[i].vc;
            s.rms = h[i].rms;
            s.ligand_alpha = h[i].la;
            s.ligand_beta = h[i].lb;
            s.ligand_gamma = h[i].lg;
            s.receptor_beta = h[i].rb;
            s.receptor_gamma = h[i].rg;
            s.r12 = h[i].r12;
            s.bumps = static_cast<int16_t>(h[i].bumps);
            s.receptor_model = s.ligand_model = 1;
            // Cluster numbers count from 0 here and from 1 in the files, so solutions 1 and 3 are
            // printed under cluster 1 and solution 2 under cluster 2. The cluster count set below
            // has to agree with these numbers.
            docking.cluster[i] = i == 1 ? 1 : 0;
        }
        docking.n_clusters = 2;
        // Kind 2 makes the messages speak of docking, where kind 1 makes them speak of matching.
        gs.search_kind = 2;
        message_capture quiet;
        // Clustering is applied last, once the solutions, their cluster numbers and the search
        // kind are all in place.
        apply_clustering(0);
    }
    // Runs one save command and returns just the text it logged, as the capture lives only for
    // this call. An empty result means the command had nothing to report, which is how the tests
    // recognise a plain success.
    std::string said(int code, const char *name)
    {
        message_capture log;
        qov_update_state(code, name);
        return log.text();
    }
};

// The summary lists every solution even in cluster view, while the docking file then holds one
// block per cluster. Both are checked on the same three solutions.
TEST_F(ResultFiles, SummaryAndDockingFileLines)
{
    three_solutions();
    const std::string sum = dir + "/a.sum", dock = dir + "/a.dock", tf = dir + "/a.tf";
    EXPECT_EQ(said(SAVE_SUMMARY, sum.c_str()), "");
    const std::string rule =
        "---- ---- ------- ------- ------- ------- ------- ------  ---------------------------------------------  "
        "--- -----\n";
    // Rows are grouped by cluster, so solution 3 at -90.0 comes before solution 2 at -100.0.
    // Angles are converted to degrees: 0.5 rad becomes 28.648. The shape energy -150.25 lies
    // exactly between two one-decimal values and prints as -150.2.
    EXPECT_EQ(read_text(sum),
              rule +
                  "Clst Soln  Models  Etotal  Eshape  Eforce  Vshape Vclash          Lig(A,B,G)           Rec(B,G)     "
                  "R12   Bmp  RMS\n" +
                  rule +
                  "   1    1 001:001  -200.5  -150.2   -50.2   100.0    2.5   90.000  45.000 180.000  30.000  60.000 "
                  "30.00   1   3.25\n"
                  "   1    3 001:001   -90.0   -80.0   -10.0    50.0    0.0   28.648  57.296 114.592  14.324 171.887 "
                  "25.50   0   7.50\n"
                  "   2    2 001:001  -100.0   -70.0   -30.0    60.0    1.0   68.755 126.051 229.183  22.918 286.479 "
                  "28.00   2  -1.00\n");

    // The docking file in cluster view: one block per cluster, its best member.
    EXPECT_EQ(said(SAVE_DOCKING, dock.c_str()), "");
    std::vector<std::string> d = lines_of(read_text(dock));
    // An assertion rather than an expectation, because the header lines below are indexed
    // directly.
    ASSERT_GT(d.size(), 8u);
    // Only the start of the line is compared, since what follows the last word changes from run to
    // run.
    EXPECT_EQ(d[0].rfind("# Docking file generated by Qov 4.5 on ", 0), 0u);
    EXPECT_EQ(d[1], "");
    EXPECT_EQ(d[2], "# ReceptorSourceFile: " + dir + "/r.pdb");
    EXPECT_EQ(d[3], "# LigandSourceFile:   " + dir + "/l.pdb");
    EXPECT_EQ(d[4], "# ComplexSourceFile:  None");
    EXPECT_EQ(d[5], "# -----------------------------------------------------------");
    EXPECT_EQ(d[6], "#");
    const std::string text = read_text(dock);
    // Energies carry two decimals here, so -50.25 appears in full where the summary shows -50.2.
    // Solution 1 stands for its cluster because -200.5 is lower than the -90 of solution 3.
    EXPECT_NE(text.find("#\nOrientation: 1\nSolution: 1\nReceptorModel: 1\nLigandModel: 1\nBumps: 1\n"
                        "ReferenceRMS: 3.25\nVshape: 100.0\nVclash: 2.5\nFuture: 0.0\nEtotal: -200.50\n"
                        "Eshape: -150.25\nEforce: -50.25\nReceptorMatrix:\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nOrientation: 2\nSolution: 2\nReceptorModel: 1\nLigandModel: 1\nBumps: 2\n"
                        "ReferenceRMS: -1.00\nVshape: 60.0\nVclash: 1.0\nFuture: 0.0\nEtotal: -100.00\n"
                        "Eshape: -70.00\nEforce: -30.00\nReceptorMatrix:\n"),
              std::string::npos);
    EXPECT_EQ(count_of(text, "Orientation: "), 2);
    EXPECT_EQ(count_of(text, "LigandMatrix:\n"), 2);

    EXPECT_EQ(said(SAVE_TRANSFORM, tf.c_str()), "");
    std::vector<std::string> t = lines_of(read_text(tf));
    // Twelve header lines come first, then one line for each of the two clusters.
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[5], "#");
    EXPECT_EQ(t[6], "# Apply Euler rotation (alpha,beta,gamma) to ligand, then translate by (x y z)");
    EXPECT_EQ(t[8], "# Format: Cluster Solution RMS Etotal x y z alpha beta gamma");
    EXPECT_EQ(t[10], "# -----------------------------------------------------------");
    // Cluster, solution, RMS and total energy are compared here. The shift and angles that follow
    // are checked by their effect in the next test.
    EXPECT_EQ(t[12].rfind("1 1 3.25 -200.50  ", 0), 0u) << t[12];
    EXPECT_EQ(t[13].rfind("2 2 -1.00 -100.00  ", 0), 0u) << t[13];

    // Outside cluster view every solution has a block, in display order.
    cs.cluster_mode = 0;
    // The save goes to the path already used for the cluster view file. Three blocks show that the
    // file was replaced, as appending would give 2 + 3 = 5.
    EXPECT_EQ(said(SAVE_MATRIX, dock.c_str()), "");
    EXPECT_EQ(count_of(read_text(dock), "Orientation: "), 3);
    // Nothing is left beside the files.
    DIR *listing = opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    int entries = 0;
    // Names that begin with a dot are not counted, which leaves out the entries for the folder
    // itself and its parent.
    for (dirent *e; (e = readdir(listing));) entries += e->d_name[0] != '.';
    closedir(listing);
    EXPECT_EQ(entries, 5);  // r.pdb, l.pdb, a.sum, a.dock, a.tf
}

// Both forms of the docking file carry the input coordinates to the pose the
// orientation series writes.
TEST_F(ResultFiles, DockingFileTransformsGiveTheSavedPoses)
{
    three_solutions();
    const std::string dock = dir + "/m.dock", tf = dir + "/t.dock";
    said(SAVE_MATRIX, dock.c_str());
    said(SAVE_TRANSFORM, tf.c_str());
    {
        message_capture quiet;
        qov_update_state(SAVE_RANGE, 1, 2, dir.c_str(), "pose", "pdb");
    }
    std::vector<std::string> d = lines_of(read_text(dock)), t = lines_of(read_text(tf));
    // The header length does not matter here: the last two lines are the transforms, in the same
    // order as the matrix blocks, so the block number indexes them.
    std::vector<std::string> transform_lines(t.end() - 2, t.end());
    int block = 0;
    // Within a block the receptor label is at k, its four rows at k + 1 to k + 4, the ligand label
    // at k + 5 and the ligand rows after it.
    for (size_t k = 0; k < d.size(); k++) {
        if (d[k] != "ReceptorMatrix:") continue;
        SCOPED_TRACE("block " + std::to_string(block + 1));
        double mr[12], ml[12], mt[12];
        ASSERT_TRUE(read_matrix(d, k, mr));
        ASSERT_EQ(d[k + 5], "LigandMatrix:");
        ASSERT_TRUE(read_matrix(d, k + 5, ml));
        std::istringstream line(transform_lines[block]);
        int c, s;
        double rms, e, x, y, z, a, b, g;
        ASSERT_TRUE(line >> c >> s >> rms >> e >> x >> y >> z >> a >> b >> g);
        // The angles of this file go to the cosine and sine unchanged, so they are in radians,
        // unlike the degrees of the summary.
        euler_matrix(a, b, g, qov_point{x, y, z}, mt);

        char name[64];
        // Orientations count from 1, so block 0 belongs to pose0001.pdb.
        std::snprintf(name, sizeof name, "/pose%4.4d.pdb", block + 1);
        std::vector<qov_point> written = coordinates(read_text(dir + name));
        // Five receptor and four ligand atoms make nine. Any added or lost atom would break the
        // pairing by index used below.
        ASSERT_EQ(written.size(), receptor_points.size() + ligand_points.size());
        // The pose file holds the receptor atoms first and the ligand atoms after them, each in
        // input order.
        std::vector<qov_point> rec_m, lig_m, lig_t, rec_w(written.begin(), written.begin() + 5),
            lig_w(written.begin() + 5, written.end());
        for (const qov_point &p : receptor_points) rec_m.push_back(apply(mr, p));
        for (const qov_point &p : ligand_points) {
            lig_m.push_back(apply(ml, p));
            lig_t.push_back(apply(mt, p));
        }
        // Superpose the receptors, then compare the ligands.
        qov_transform fit = tf_fitpts(5, rec_m.data(), rec_w.data());
        // The ligand distances mean something only if the receptors coincide. The limit of 0.002
        // leaves room for coordinates rounded to three decimals, which can move a point by up to
        // about 0.0009.
        EXPECT_LT(rms_tf_pts(5, fit, rec_m.data(), rec_w.data()), 0.002);
        for (size_t i = 0; i < lig_w.size(); i++) {
            EXPECT_LT(d_ptpt(pt_tfpt(fit, lig_m[i]), lig_w[i]), 0.002) << i;
            EXPECT_LT(d_ptpt(pt_tfpt(fit, lig_t[i]), lig_w[i]), 0.002) << i;
        }
        block++;
    }
    // Without this count a file with no matrix label would pass, because the loop would compare
    // nothing.
    EXPECT_EQ(block, 2);
}

// The large number of solutions is there for the file names: it reaches numbers of five digits,
// beyond the four that names are padded to.
TEST_F(ResultFiles, SeriesNamesAndModelBlocks)
{
    allocate_docking_solutions(&docking, 12345);
    docking.n_solutions = 12345;
    for (int i = 0; i < 12345; i++) {
        docking.soln[i].receptor_model = docking.soln[i].ligand_model = 1;
        docking.soln[i].r12 = 25.0f;
    }
    gs.search_kind = 2;
    // The messages expected below name orientation n as solution n.
    cs.sort_mode = 0;
    {
        message_capture quiet;
        apply_clustering(0);
    }
    // The series is given relative folders, including an empty one, so the test works from inside
    // its own folder. The old working directory is kept to be restored at the end, as it belongs
    // to the whole process.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    // A folder gives the same name with or without its closing slash, and an empty folder adds no
    // slash at all. The number is padded to four digits, 7 becoming 0007, while 12345 is written
    // whole.
    struct Case {
        const char *dir;
        int number;
        const char *file;
    } cases[] = {{"out", 7, "out/dock0007.pdb"},     {"out/", 123, "out/dock0123.pdb"},
                 {"", 12345, "dock12345.pdb"},       {"out", 12345, "out/dock12345.pdb"},
                 {"out/", 7, "out/dock0007.pdb"},    {"", 7, "dock0007.pdb"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + std::to_string(c.number));
        // Two of the cases share the name out/dock0007.pdb, so a file left by the first could hide
        // a failure of the second.
        unlink(c.file);
        message_capture log;
        qov_update_state(SAVE_RANGE, c.number, c.number, c.dir, "dock", "pdb");
        EXPECT_EQ(log.text(), "Saving orientation " + std::to_string(c.number) + " (solution " +
                                  std::to_string(c.number) + ") to " + c.file + "\n");
        EXPECT_EQ(count_of(read_text(c.file), "HETATM"), 9);
    }
    // One file of MODEL blocks when the models are unified.
    gs.unify_models = 1;
    {
        message_capture log;
        qov_update_state(SAVE_RANGE, 1, 3, "out", "dock", "pdb");
        EXPECT_NE(log.text().find("Saving orientation 3 (solution 3) to out/dock.pdb model 3\n"), std::string::npos);
    }
    // The unified file drops the orientation number from its name and carries it in the MODEL
    // records instead. Receptor and ligand share one block, so three orientations give three
    // ENDMDL records.
    const std::string models = read_text("out/dock.pdb");
    EXPECT_NE(models.find("MODEL        1\n"), std::string::npos);
    EXPECT_NE(models.find("MODEL        3\n"), std::string::npos);
    EXPECT_EQ(count_of(models, "ENDMDL"), 3);
    // A composed name longer than a path may be is refused whole.
    const std::string long_dir(250, 'd');
    {
        message_capture log;
        // Models are still unified here, so the name would be 250 characters of folder plus 9 for
        // /dock.pdb, 259 in all and over the limit of 256.
        qov_update_state(SAVE_RANGE, 1, 1, long_dir.c_str(), "dock", "pdb");
        EXPECT_NE(log.text().find("Orientation file name longer than 256 characters refused"), std::string::npos)
            << log.text();
    }
    EXPECT_FALSE(file_exists(long_dir));
    ASSERT_EQ(chdir(cwd), 0);
}

// Saves with no results to write are errors (a batch script can tell that no file came), and so is
// a series over a search that found nothing.
TEST_F(ResultFiles, NoResultsAreErrorsAndWriteNothing)
{
    const std::string sum = dir + "/n.sum", dock = dir + "/n.dock";
    // The error counter runs on across commands, so the test compares its growth with this
    // starting value.
    const int errors = qov_logger_errors();
    EXPECT_EQ(said(SAVE_SUMMARY, sum.c_str()), "*Error* There are no docking solutions to save - no file written.\n");
    EXPECT_EQ(said(SAVE_DOCKING, dock.c_str()), "*Error* There are no docking results to save.\n");
    EXPECT_EQ(said(SAVE_MATRIX, dock.c_str()), "*Error* There are no docking results to save.\n");
    EXPECT_EQ(said(SAVE_TRANSFORM, dock.c_str()), "*Error* There are no docking results to save.\n");
    message_capture log;
    qov_update_state(SAVE_RANGE, 1, 3, dir.c_str(), "d", "pdb");
    // The whole log is compared, which also shows that no orientation was announced before the
    // refusal.
    EXPECT_EQ(log.text(), "*Error* There are no docking solutions to save.\n");
    EXPECT_FALSE(file_exists(sum));
    EXPECT_FALSE(file_exists(dock));
    EXPECT_FALSE(file_exists(dir + "/d0001.pdb"));
    // A search kind without solutions (a job that failed or found nothing): the series has nothing to write.
    gs.search_kind = 2;
    // The same capture is used again, so the first refusal has to be cleared before the second is
    // compared.
    log.clear();
    qov_update_state(SAVE_RANGE, 1, 3, dir.c_str(), "d", "pdb");
    EXPECT_EQ(log.text(), "*Error* There are no docking solutions to save.\n");
    // Four single-file saves and two series make six errors.
    EXPECT_EQ(qov_logger_errors() - errors, 6);
    // After a matching that found nothing, the errors speak of matching.
    gs.search_kind = 1;
    EXPECT_EQ(said(SAVE_SUMMARY, sum.c_str()), "*Error* There are no matching solutions to save - no file written.\n");
    EXPECT_EQ(said(SAVE_MATRIX, dock.c_str()), "*Error* There are no matching results to save.\n");
    EXPECT_FALSE(file_exists(sum));
    EXPECT_FALSE(file_exists(dock));
}

// A series says how many files it wrote when that is fewer than it was asked for, and why (the
// numbers below 1 it skipped, results that hold fewer); it refuses with an error a range that holds
// no orientation, and ends at the first file that cannot be written, with one error that gives the
// reason.  Three solutions in two clusters: cluster view counts 2.
TEST_F(ResultFiles, SeriesSayHowManyFilesTheyWrote)
{
    three_solutions();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The cluster mode decides what the range is measured against: 2 clusters with mode 1, 3
    // solutions with mode 0. For 0 to 9 with mode 0, ten are asked for, 0 is skipped and 1 to 3
    // exist, giving 3 of the 10. The range 4 to 3 also lies beyond the results, but it is reported
    // as empty.
    struct Case {
        int first, last;
        int cluster_mode, unify;
        const char *folder;
        std::vector<std::string> files;  // written
        const char *said;                // the text after the "Saving orientation" lines
        int errors;
    } cases[] = {
        {1, 2, 1, 0, ".", {"./s0001.pdb", "./s0002.pdb"}, "", 0},
        {1, 5, 1, 0, ".", {"./s0001.pdb", "./s0002.pdb"},
         "Saved 2 of the 5 orientations asked for (1 to 5): the results hold 2 clusters.\n", 0},
        {0, 1, 1, 0, ".", {"./s0001.pdb"},
         "Saved 1 of the 2 orientations asked for (0 to 1): orientation 0 is skipped (orientations count from 1).\n", 0},
        {-5, 2, 1, 0, ".", {"./s0001.pdb", "./s0002.pdb"},
         "Saved 2 of the 8 orientations asked for (-5 to 2): orientations -5 to 0 are skipped (orientations count "
         "from 1).\n", 0},
        {0, 9, 0, 0, ".", {"./s0001.pdb", "./s0002.pdb", "./s0003.pdb"},
         "Saved 3 of the 10 orientations asked for (0 to 9): orientation 0 is skipped (orientations count from 1); the "
         "results hold 3 solutions.\n", 0},
        {-2, 1, 1, 1, ".", {"./s.pdb"},
         "Saved 1 of the 4 orientations asked for (-2 to 1): orientations -2 to 0 are skipped (orientations count "
         "from 1).\n", 0},
        {-5, 0, 1, 0, ".", {},
         "*Error* There is no orientation -5 to 0 to save (orientations count from 1): the results hold 2 clusters - "
         "no file written.\n", 1},
        {0, 0, 1, 1, ".", {},
         "*Error* There is no orientation 0 to 0 to save (orientations count from 1): the results hold 2 clusters - "
         "no file written.\n", 1},
        {2, 9, 0, 0, ".", {"./s0002.pdb", "./s0003.pdb"},
         "Saved 2 of the 8 orientations asked for (2 to 9): the results hold 3 solutions.\n", 0},
        {3, 4, 1, 0, ".", {},
         "*Error* There is no orientation 3 to 4 to save: the results hold 2 clusters - no file written.\n", 1},
        {4, 3, 1, 0, ".", {}, "*Error* The orientation range 4 to 3 is empty (orientations count from 1) - no file "
                              "written.\n", 1},
        {1, 4, 1, 1, ".", {"./s.pdb"},
         "Saved 2 of the 4 orientations asked for (1 to 4): the results hold 2 clusters.\n", 0},
        {3, 3, 1, 1, ".", {},
         "*Error* There is no orientation 3 to 3 to save: the results hold 2 clusters - no file written.\n", 1},
        {1, 20, 1, 0, "missing", {},
         "*Error* Failed to write PDB file: missing/s0001.pdb.\n** [No such file or directory]\n"
         "Saved 0 of the 20 orientations asked for (1 to 20): the series stopped at missing/s0001.pdb, which could "
         "not be written.\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last) + " into " + c.folder +
                     (c.unify ? ", one file" : ""));
        // All four possible outputs are removed before each case, so that the file checks at its
        // end speak of this case alone.
        for (const char *f : {"./s0001.pdb", "./s0002.pdb", "./s0003.pdb", "./s.pdb"}) unlink(f);
        // The view is changed first and clustering applied after it, so the series runs on results
        // arranged for the chosen mode.
        cs.cluster_mode = c.cluster_mode;
        gs.unify_models = c.unify;
        {
            message_capture quiet;
            apply_clustering(0);
        }
        const int errors = qov_logger_errors();
        message_capture log;
        qov_update_state(SAVE_RANGE, c.first, c.last, c.folder, "s", "pdb");
        // Progress lines are removed only from the front of the log. One that came after the
        // closing message would stay in the text and fail the comparison.
        std::string text = log.text();
        while (text.rfind("Saving orientation ", 0) == 0) text.erase(0, text.find('\n') + 1);
        EXPECT_EQ(text, c.said);
        EXPECT_EQ(qov_logger_errors() - errors, c.errors);
        // Each name must exist exactly when the case lists it, so an unexpected extra file fails
        // just as a missing one does.
        for (const char *f : {"./s0001.pdb", "./s0002.pdb", "./s0003.pdb", "./s.pdb"})
            EXPECT_EQ(file_exists(f), std::find(c.files.begin(), c.files.end(), f) != c.files.end()) << f;
    }
    // The shared settings are put back after the last case has changed them.
    gs.unify_models = 0;
    cs.cluster_mode = 1;
    ASSERT_EQ(chdir(cwd), 0);
}

// A failed save must leave the results in memory untouched, so that the user can save them again
// elsewhere. The last part does exactly that with the same solutions.
TEST_F(ResultFiles, AnUnwritablePathIsReportedAndTheSolutionsStay)
{
    three_solutions();
    // The folder named missing is not created, so opening either file fails, and the system's
    // reason is expected on the second line of the message.
    const std::string bad_sum = dir + "/missing/x.sum", bad_dock = dir + "/missing/x.dock";
    EXPECT_EQ(said(SAVE_SUMMARY, bad_sum.c_str()),
              "*Error* Failed to write solutions file: " + bad_sum + ".\n** [No such file or directory]\n");
    EXPECT_EQ(said(SAVE_DOCKING, bad_dock.c_str()),
              "*Error* Failed to write docking matrix file: " + bad_dock + ".\n** [No such file or directory]\n");
    EXPECT_EQ(docking.n_solutions, 3);
    EXPECT_EQ(gs.search_kind, 2);
    const std::string good = dir + "/x.sum.gz";
    EXPECT_EQ(said(SAVE_SUMMARY, good.c_str()), "");
    EXPECT_TRUE(file_exists(good));
    // The text is read back as the stored bytes, not unpacked, so the two bytes that open a gzip
    // file can be compared directly.
    std::string head = read_text(good).substr(0, 2);
    EXPECT_EQ(head, "\x1f\x8b");  // the ending still chooses gzip
}

}  // namespace
