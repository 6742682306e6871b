// The PDB writer and savers: line layout, insertion codes and long residue
// numbers, serials across molecules, read-back through the reader, the
// placement modes of the docking file and the reports of failed writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_write.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

namespace {

// Runs during static initialisation, before main and any fixture. The final 0 tells setenv not to
// overwrite, so a QOV_ROOT already in the environment wins over the compiled-in path.
const int root_set = setenv("QOV_ROOT", QOV_TEST_ROOT, 0);

// Collects logger output across calls. The callback receives only the text, so the buffer has to
// live outside the fixture; tests clear it just before a step whose messages they compare exactly.
std::string captured;
void capture(const char *text) { captured += text; }

// A file that cannot be opened yields an empty string, so missing output shows up as a failed line
// count or text match in the caller.
std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Matches only at the start of a line and drops the newline. "ATOM" therefore does not pick up
// HETATM lines, and an empty prefix returns every line, which the protein round trip uses.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// Builds one fixed-column record of 78 characters plus newline. The residue id is right-aligned
// over columns 23 to 27, number and insertion code together, so a plain "100" ends in column 27.
// %5d is only a minimum width: a serial above 99999 would shift every later column.
std::string hetatm(int serial, const char *res, char chain, const char *resid, double x, double y, double z)
{
    char line[100];
    std::snprintf(line, sizeof line, "HETATM%5d  O   %-3s %c%5s   %8.3f%8.3f%8.3f  1.00 20.00           O\n", serial,
                  res, chain, resid, x, y, z);
    return line;
}

// Gives each test a scratch directory, a captured log and empty molecule slots. The slots are
// globals that outlive a test, so they are closed both before and after it.
class Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)root_set;
        captured.clear();
        qov_logger_callback(capture);
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        // Several tests rely on a slot they never opened being empty, for example to write a
        // ligand without a receptor.
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        // Process id and test name together keep tests running in parallel processes out of each
        // other's files.
        dir = testing::TempDir() + "qov_write_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string cmd = "mkdir -p '" + dir + "'";
        // If this fails, GoogleTest skips the test body but still calls TearDown.
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void TearDown() override
    {
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        qov_logger_callback(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    std::string file(const std::string &name, const std::string &text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to a reader.
        std::ofstream(path(name)) << text;
        return path(name);
    }
    // Loads a file into a slot and then sets up its model. The assertion returns from this helper
    // only; the calling test goes on with the failure recorded.
    void open(int slot, const std::string &p)
    {
        ASSERT_EQ(open_molecule(&molecule[slot], slot, slot + 1, p.c_str()), 1);
        qov_model_setup_one(&molecule[slot]);
    }
    // An empty result set for writes without a docking solution; the tests pass it together with
    // solution index -1.
    qov_docking none{};
    std::string dir;
};

TEST_F(Writer, ResidueNumbersAndInsertionCodesKeepTheirColumns)
{
    // The expected text is columns 23 to 27 of the output. Number and insertion code have separate
    // places there: "100" becomes " 100 " with a blank code, while "10000" and "-1000" need the
    // code column for their last digit.
    struct Case {
        const char *id, *columns_23_27;
    } cases[] = {{"27A", "  27A"}, {"100", " 100 "}, {"10000", "10000"}, {"-1000", "-1000"}, {"9999B", "9999B"}};
    std::string text;
    int serial = 1;
    // The comma keeps serial++ inside the loop body, after its use, so the waters get serials 1 to
    // 5 and x = 3, 6, 9, 12, 15.
    for (const Case &c : cases) text += hetatm(serial, "HOH", 'W', c.id, serial * 3.0, 0, 0), serial++;
    open(0, file("w.pdb", text));
    // The tests use three results: 1 for a written file, 0 when there is no molecule to write, -1
    // for a failed write. The third argument picks the molecule, 0 for the first pointer and 1 for
    // the second.
    ASSERT_EQ(save_molecule(path("out.pdb").c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), 1);
    std::vector<std::string> atoms = lines_starting(read_all(path("out.pdb")), "HETATM");
    ASSERT_EQ(atoms.size(), std::size(cases));
    for (size_t k = 0; k < atoms.size(); k++) {
        EXPECT_EQ(atoms[k].substr(22, 5), cases[k].columns_23_27) << atoms[k];
        EXPECT_EQ(atoms[k][21], 'W');
        // Written lines end after the temperature factor in column 66, although the input lines
        // carry an element in column 78.
        EXPECT_EQ(atoms[k].size(), 66u);
        EXPECT_NEAR(std::atof(atoms[k].substr(30, 8).c_str()), (k + 1) * 3.0, 1e-9) << atoms[k];
    }
    // Read back, every residue keeps its id.
    open(1, path("out.pdb"));
    // The residue query below takes no slot, so the model must be selected first. Residues count
    // from 1, hence k + 1.
    pdb_select(molecule[1].pdb_slot);
    for (size_t k = 0; k < std::size(cases); k++) {
        char name[8], id[8];
        int first, last;
        pdb_residue(1, static_cast<int>(k) + 1, name, id, &first, &last);
        EXPECT_STREQ(id, cases[k].id);
    }
}

TEST_F(Writer, HeaderSourceSymmetryAndTerLines)
{
    std::string text = "ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00 10.00           N\n"
                       "ATOM      2  CA  GLY A   1       2.400   2.000   3.000  1.00 10.00           C\n"
                       "TER\n"
                       "ATOM      3  O   HOH B   5       9.000   9.000   9.000  1.00 10.00           O\n";
    open(0, file("g.pdb", text));
    ASSERT_EQ(save_molecule(path("g2.pdb").c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), 1);
    std::string out = read_all(path("g2.pdb"));
    std::istringstream in(out);
    std::string l1, l2, l3, l4;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    std::getline(in, l4);
    // The date has the layout of ctime, where a one-digit day is padded with a space; the day
    // pattern therefore accepts a blank first character.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        l1, "REMARK    File generated by Qov 4\\.5 on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\\."))
        << l1;
    EXPECT_EQ(l2, "REMARK    Source: " + path("g.pdb"));
    EXPECT_EQ(l3, "REMARK    Symmetry Type: Default");
    EXPECT_EQ(l4, "REMARK    Symmetry Matrix: 1");
    std::vector<std::string> ters = lines_starting(out, "TER");
    // Further TER lines are allowed; only the first, which comes from the chain break in the
    // input, is checked.
    ASSERT_GE(ters.size(), 1u);
    // The bare TER of the file keeps the chain break: it names the residue
    // before it and carries its own (blank) number.
    EXPECT_EQ(ters[0].substr(17, 10), "GLY A     ");
    // A single save has no MODEL line; those belong to the series written through save_model_open.
    EXPECT_EQ(lines_starting(out, "MODEL").size(), 0u);
}

TEST_F(Writer, SerialsContinueAcrossMoleculesAndStartAtOneForALigandAlone)
{
    // Slot 0 stays empty here, so the ligand is written alone and its serials must start at 1.
    open(1, file("l.pdb", hetatm(1, "HOH", 'A', "1", 0, 0, 0) + hetatm(2, "HOH", 'A', "2", 3, 0, 0)));
    ASSERT_EQ(save_molecules(path("both.pdb").c_str(), &none, &molecule[0], &molecule[1], -1), 1);
    std::vector<std::string> atoms = lines_starting(read_all(path("both.pdb")), "HETATM");
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].substr(6, 5), "    1");

    qov_file *series = save_model_open(path("series.pdb").c_str());
    ASSERT_NE(series, nullptr);
    // The last argument becomes the number on the MODEL line, right-aligned to column 14.
    save_model_write(series, &none, &molecule[0], &molecule[1], -1, 7);
    // The file is read back only after the close, whose result reports the success of the whole
    // series.
    EXPECT_EQ(save_model_close(series), 1);
    std::string text = read_all(path("series.pdb"));
    EXPECT_NE(text.find("MODEL        7\n"), std::string::npos);
    EXPECT_EQ(lines_starting(text, "HETATM")[0].substr(6, 5), "    1");
    EXPECT_EQ(lines_starting(text, "ENDMDL").size(), 1u);

    // With three receptor atoms now in slot 0, the ligand's two must continue as 4 and 5 without a
    // gap.
    open(0, file("r.pdb", hetatm(1, "HOH", 'A', "1", 10, 0, 0) + hetatm(2, "HOH", 'A', "2", 13, 0, 0) +
                              hetatm(3, "HOH", 'A', "3", 16, 0, 0)));
    ASSERT_EQ(save_molecules(path("both2.pdb").c_str(), &none, &molecule[0], &molecule[1], -1), 1);
    atoms = lines_starting(read_all(path("both2.pdb")), "HETATM");
    ASSERT_EQ(atoms.size(), 5u);
    for (int k = 0; k < 5; k++) EXPECT_EQ(std::atoi(atoms[k].substr(6, 5).c_str()), k + 1);
}

TEST_F(Writer, SevenDigitSerialsReadBack)
{
    std::string text;
    const int n = 100003;
    text.reserve(static_cast<size_t>(n) * 81);
    for (int i = 0; i < n; i++) {
        char id[8];
        // Ids run from 10000 to 89999 and then repeat, so they always fill five columns. The last
        // atom, i = 100002, gets 10000 + 20002 = 30002, the value checked below.
        std::snprintf(id, sizeof id, "%d", 10000 + i % 80000);
        // The input serial wraps at 100000 to stay within five digits. Atoms lie on a grid with a
        // spacing of 3; i = 100002 gives x = 2 * 3 = 6, y = 0 and z = 10 * 3 = 30.
        text += hetatm(i % 100000, "HOH", 'A', id, (i % 100) * 3.0, (i / 100 % 100) * 3.0, (i / 10000) * 3.0);
    }
    open(0, file("big.pdb", text));
    ASSERT_EQ(save_molecule(path("big2.pdb").c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), 1);
    std::string out = read_all(path("big2.pdb"));
    // From serial 100000 on, the number needs columns that HETATM occupies, so these waters appear
    // as ATOM records with the serial in columns 5 to 11. Later columns stay in place.
    std::vector<std::string> seven = lines_starting(out, "ATOM");
    ASSERT_EQ(seven.size(), 4u);  // serials 100000 to 100003
    EXPECT_EQ(seven[0].substr(0, 11), "ATOM 100000");
    EXPECT_EQ(seven[3].substr(22, 5), "30002");
    close_molecule(&molecule[0]);
    open(0, path("big2.pdb"));
    pdb_select(molecule[0].pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    EXPECT_EQ(atoms, n);
    // Atom indices count from 0, so n - 1 is the last one.
    qov_point last = pdb_atom_basept(n - 1);
    EXPECT_NEAR(last.x, 6.0, 1e-3);
    EXPECT_NEAR(last.z, 30.0, 1e-3);
}

TEST_F(Writer, PlacementModesPrintTheMatrixAndTheAngles)
{
    open(0, file("r.pdb", hetatm(1, "HOH", 'A', "1", 10, 0, 0) + hetatm(2, "HOH", 'A', "2", 13, 0, 0)));
    // cos(a) = 0.9999996: the matrix shows 1 there, and no value within 1e-6 of 0.
    double a = std::acos(0.9999996);
    molecule[0].harmonic_angles[0] = a;
    qov_file *f = qov_fopen(path("m.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Both modes append to the same open file: four matrix rows first, then one line of six
    // numbers. The reads below depend on that order.
    EXPECT_EQ(write_molecule(f, &none, 0, 1, &molecule[0], &molecule[1], -1, 0, PDB_WRITE_MATRIX, tf_identity()), 0);
    EXPECT_EQ(write_molecule(f, &none, 0, 1, &molecule[0], &molecule[1], -1, 0, PDB_WRITE_ANGLES, tf_identity()), 0);
    qov_fclose(f);
    std::istringstream in(read_all(path("m.txt")));
    std::string row;
    std::getline(in, row);
    EXPECT_EQ(row.substr(0, 15), "  1.000000e+00 ") << row;
    // Skips two rows and leaves the fourth, the constant bottom row of the matrix, in row.
    for (int k = 0; k < 3; k++) std::getline(in, row);
    EXPECT_EQ(row, "  0.000000e+00   0.000000e+00   0.000000e+00   1.000000e+00 ");
    std::getline(in, row);
    double v[6];
    ASSERT_EQ(std::sscanf(row.c_str(), " %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
    // A turn about z through the molecule centre: alpha + gamma = a.
    EXPECT_NEAR(std::fmod(v[3] + v[5], 2 * M_PI), a, 1e-6);
    EXPECT_NEAR(v[4], 0.0, 1e-9);
}

TEST_F(Writer, FailedWritesAreReportedAndNothingIsWrittenWithoutAMolecule)
{
    // With both slots empty the savers return 0 and must not even create the file, as the access
    // check confirms.
    EXPECT_EQ(save_molecule(path("none.pdb").c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), 0);
    EXPECT_EQ(save_molecules(path("none.pdb").c_str(), &none, &molecule[0], &molecule[1], -1), 0);
    EXPECT_NE(access(path("none.pdb").c_str(), F_OK), 0);

    open(0, file("r.pdb", hetatm(1, "HOH", 'A', "1", 10, 0, 0)));
    // Loading may have logged something, and the comparison below is against the whole captured
    // text.
    captured.clear();
    std::string missing = path("no/such/dir.pdb");
    EXPECT_EQ(save_molecule(missing.c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), -1);
    EXPECT_EQ(captured, "*Error* Failed to write PDB file: " + missing + ".\n** [No such file or directory]\n");
    // On Linux this device can be opened but refuses data with "no space left", so it exercises a
    // failure while writing, where the case above fails on opening. Systems without it skip the
    // check.
    if (access("/dev/full", W_OK) == 0) {
        captured.clear();
        EXPECT_EQ(save_molecule("/dev/full", &none, 0, &molecule[0], &molecule[1], -1, 0), -1);
        EXPECT_EQ(captured, "*Error* Failed to write PDB file: /dev/full.\n** [No space left on device]\n");
    }
    dump_molecule(&molecule[0], path("dump.txt").c_str());
    EXPECT_NE(captured.find("No density coefficients to dump.\n"), std::string::npos);
}

TEST_F(Writer, ProteinRoundTripKeepsEveryAtom)
{
    const std::string ubq = "/usr/share/freesasa/test-data/1ubq.pdb";
    if (access(ubq.c_str(), R_OK) != 0) GTEST_SKIP() << ubq << " is not installed";
    open(0, ubq);
    ASSERT_EQ(save_molecule(path("a.pdb").c_str(), &none, 0, &molecule[0], &molecule[1], -1, 0), 1);
    open(1, path("a.pdb"));
    ASSERT_EQ(save_molecule(path("b.pdb").c_str(), &none, 1, &molecule[0], &molecule[1], -1, 0), 1);
    // Drops the REMARK lines, which differ between the two files by source path and possibly by
    // time, and keeps everything else for an exact comparison.
    auto body = [&](const std::string &p) {
        std::string out;
        for (const std::string &l : lines_starting(read_all(p), "")) if (l.compare(0, 6, "REMARK")) out += l + "\n";
        return out;
    };
    // The ligand, written as placed beside the receptor, is its copy at the
    // same coordinates: the text is identical.
    EXPECT_EQ(body(path("a.pdb")), body(path("b.pdb")));
}

TEST_F(Writer, ASolutionPlacesTheLigandOnTheReceptorAxis)
{
    // Receptor ions about the origin, ligand ions about (50, 0, 0).
    const double b = 10.0 / std::sqrt(3.0);
    open(0, file("r.pdb", hetatm(1, "HOH", 'A', "1", -8, -8, -8) + hetatm(2, "HOH", 'A', "2", 8, 8, 8)));
    open(1, file("l.pdb", hetatm(1, "HOH", 'B', "1", 50 - b, -b, -b) + hetatm(2, "HOH", 'B', "2", 50 + b, b, b)));
    // Needs both molecules loaded, as it sets up the pair.
    qov_model_setup_two(&molecule[0], &molecule[1], 0);
    qov_docking results{};
    allocate_docking_solutions(&results, 2);
    results.n_solutions = 2;
    results.soln[0].r12 = 50.0f;  // the file's own separation, no turn
    results.soln[1].r12 = 20.0f;
    results.soln[1].ligand_alpha = static_cast<float>(M_PI / 2);
    // The expected ID is these two numbers in hexadecimal: 42 as eight digits, 0000002a, followed
    // by 7 as two digits, 07.
    results.soln[1].vid = 42;
    results.soln[1].twist = 7;
    results.soln[1].e_total = -12.5f;
    results.soln[1].rms = 3.25f;
    ASSERT_EQ(save_molecule(path("s0.pdb").c_str(), &results, 1, &molecule[0], &molecule[1], 0, 0), 1);
    // The solution index counts from 0, while the REMARK counts from 1, so index 1 is printed as
    // "Solution 2".
    ASSERT_EQ(save_molecule(path("s1.pdb").c_str(), &results, 1, &molecule[0], &molecule[1], 1, 0), 1);
    ASSERT_EQ(save_molecules_hack(path("s3.pdb").c_str(), &results, &molecule[0], &molecule[1], 1), 1);
    delete_docking_solutions(&results);

    std::vector<std::string> same = lines_starting(read_all(path("s0.pdb")), "HETATM");
    ASSERT_EQ(same.size(), 2u);
    // Coordinates carry three decimals, so the tolerance leaves room for rounding: 50 - 5.774 =
    // 44.226.
    EXPECT_NEAR(std::atof(same[0].substr(30, 8).c_str()), 50 - b, 2e-3);
    EXPECT_NEAR(std::atof(same[1].substr(46, 8).c_str()), b, 2e-3);

    std::string text = read_all(path("s1.pdb"));
    EXPECT_NE(text.find("REMARK    Docked ligand coordinates...\n"
                        "REMARK    Solution 2, from model \"MOL2\", ID: 0000002a07\n"
                        "REMARK    Energy  -1.250000e+01, RMS   3.25\n"
                        "REMARK    Overlap Volume 0.0, Clash Volume 0.0\n"
                        "REMARK    Symmetry Type: Default\n"),
              std::string::npos)
        << text;
    // The turn about the docking z axis (the file's x axis here) moves the
    // ligand to 20 from the receptor and turns it about its own centre.
    std::vector<std::string> moved = lines_starting(text, "HETATM");
    ASSERT_EQ(moved.size(), 2u);
    for (int k = 0; k < 2; k++) {
        double x = std::atof(moved[k].substr(30, 8).c_str()), y = std::atof(moved[k].substr(38, 8).c_str()),
               z = std::atof(moved[k].substr(46, 8).c_str());
        EXPECT_NEAR(x, 20 + (k ? b : -b), 2e-3);
        // The turn keeps the distance from the axis, so y and z may swap or change sign but their
        // squares still sum to about 66.7.
        EXPECT_NEAR(y * y + z * z, 2 * 5.774 * 5.774, 1e-2);
        EXPECT_NEAR(y, -z, 2e-3) << "a quarter turn takes (b, b) to (-b, b) or (b, -b)";
    }
    // The threefold copy follows the pair, starting after the sum of the
    // receptor's and the ligand's last serials (2 + 4 + 1).
    std::vector<std::string> three = lines_starting(read_all(path("s3.pdb")), "HETATM");
    // Two receptor atoms, two ligand atoms and two in the threefold receptor copy, which makes
    // index 4 the first atom of the copy.
    ASSERT_EQ(three.size(), 6u);
    EXPECT_EQ(std::atoi(three[4].substr(6, 5).c_str()), 7);
    EXPECT_NE(read_all(path("s3.pdb")).find("REMARK    Threefold receptor coordinates...\n"), std::string::npos);
}

}  // namespace
