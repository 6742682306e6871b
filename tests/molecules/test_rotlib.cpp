// The rotamer library: chi angles of real residues against the dihedral of their four atoms,
// rotamers that reach their own angles without stretching a bond, the order of rotamers, the
// listing, and the bad lines of the two data files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rotlib.h"
#include "runtime/qov_vm.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

// Absolute paths of structures that may not be installed. Tests check that they can be read first
// and are skipped, or pass over that structure, when they cannot.
const char *const kUbq = "/usr/share/freesasa/test-data/1ubq.pdb";
const char *const kTii = "/usr/share/pymol/data/demo/1tii.pdb";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The IUPAC chi atoms of the residues checked, written out here rather than read from the library.
const std::map<std::string, std::vector<std::string>> kChiAtoms = {
    {"SER", {"N", "CA", "CB", "OG"}},
    {"MET", {"N", "CA", "CB", "CG", "SD", "CE"}},  // residue 1 of ubiquitin: N-terminal H1-H3
    {"VAL", {"N", "CA", "CB", "CG1"}},
    {"LEU", {"N", "CA", "CB", "CG", "CD1"}},
    {"ILE", {"N", "CA", "CB", "CG1", "CD1"}},
    {"PHE", {"N", "CA", "CB", "CG", "CD1"}},
    {"GLU", {"N", "CA", "CB", "CG", "CD", "OE1"}},
    {"LYS", {"N", "CA", "CB", "CG", "CD", "CE", "NZ"}},
    {"ARG", {"N", "CA", "CB", "CG", "CD", "NE", "CZ"}},
};

struct Vec {
  double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(Vec a) { return std::sqrt(dot(a, a)); }
Vec vec(qov_point p) { return {p.x, p.y, p.z}; }

// The dihedral angle p0-p1-p2-p3 in degrees, by the atan2 formula.
double dihedral(Vec p0, Vec p1, Vec p2, Vec p3)
{
  Vec b1 = sub(p1, p0), b2 = sub(p2, p1), b3 = sub(p3, p2);
  // Both terms carry the same positive factor, so nothing has to be normalised before atan2. For
  // p0 (1,0,0), p1 (0,0,0), p2 (0,0,1), p3 (0,1,1), y is 1 and x is 0, which gives +90 degrees.
  double y = norm(b2) * dot(b1, cross(b2, b3));
  double x = dot(cross(b1, b2), cross(b2, b3));
  return std::atan2(y, x) * 180.0 / M_PI;
}

double bond_angle(Vec a, Vec b, Vec c)
{
  Vec u = sub(a, b), v = sub(c, b);
  // The result is in radians, unlike dihedral(), so the 1e-4 tolerance of the bond angle check is
  // in radians too. The two arms must have a length above zero.
  return std::acos(dot(u, v) / (norm(u) * norm(v)));
}

// Difference of two angles in degrees, reduced to [-180, 180].
double angle_gap(double a, double b) { return std::remainder(a - b, 360.0); }

// Structure index of the atom of internal name `name` in atoms first..last, found by scanning.
int find_atom(const std::string &name, int first, int last)
{
  for (int i = first; i <= last; i++)
    if (name == pdb_atom_iname(i)) return i;
  return -1;
}

int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  // The search resumes one character after each hit, so overlapping occurrences are counted as
  // well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Fixture that starts and ends every test with the library closed. The library outlives a single
// test, so without this the rotamers one test loaded would still answer the requests of the next.
class Rotlib : public MoleculeSlotsTest {
 protected:
  void SetUp() override
  {
    MoleculeSlotsTest::SetUp();
    // A QOV_DATA inherited from the shell must not influence the results, so it is removed before
    // the library can be loaded.
    unsetenv("QOV_DATA");
    qov_rotlib_close();
  }
  void TearDown() override
  {
    qov_rotlib_close();
    MoleculeSlotsTest::TearDown();
  }
  // Returns false only when the file cannot be read, which callers treat as a reason to skip. A
  // readable file that fails to open is recorded as a test failure, yet the function still returns
  // true. Selecting structure 1 directs the later pdb_ calls at the molecule just opened.
  bool open_receptor(const char *pdb)
  {
    if (!readable(pdb)) return false;
    EXPECT_EQ(1, open_molecule(&molecule[0], 0, 1, pdb));
    pdb_select(1);
    return true;
  }
  // Every residue of the structure: (chain, residue).
  static std::vector<std::pair<int, int>> residues()
  {
    // Chain and residue numbers both start at 1 here, the form in which pdb_residue() and the
    // library calls take them.
    std::vector<std::pair<int, int>> all;
    int chains, n_residues, atoms, bonds;
    pdb_structure(&chains, &n_residues, &atoms, &bonds);
    for (int c = 1; c <= chains; c++) {
      char id[2];
      int nr, na, nb;
      pdb_chain(c, id, &nr, &na, &nb);
      for (int r = 1; r <= nr; r++) all.push_back({c, r});
    }
    return all;
  }
};

TEST_F(Rotlib, ChiAnglesOfRealResiduesEqualTheDihedralsOfTheirAtoms)
{
  int checked = 0;
  for (const char *pdb : {kUbq, kTii}) {
    if (!open_receptor(pdb)) continue;
    for (auto [c, r] : residues()) {
      char name[5], id[6];
      int first, last;
      pdb_residue(c, r, name, id, &first, &last);
      auto def = kChiAtoms.find(name);
      if (def == kChiAtoms.end()) continue;
      std::vector<Vec> p;
      // Atoms that are not found are left out, so a list shorter than the definition marks an
      // incomplete residue.
      for (const std::string &atom : def->second) {
        int i = find_atom(atom, first, last);
        if (i >= 0) p.push_back(vec(pdb_atom_basept(i)));
      }
      double chi[ROTLIB_MAX_CHI];
      int n = qov_rotlib_chi(c, r, chi);
      // One missing atom must give no angles at all, not the leading ones that could still be
      // computed.
      if (p.size() != def->second.size()) {
        EXPECT_EQ(0, n) << name << " " << id;
        continue;
      }
      // Each angle needs four consecutive atoms, so the count is three less than the atoms:
      // leucine's N, CA, CB, CG, CD1 give two. Angle k uses atoms k to k+3.
      ASSERT_EQ((int)p.size() - 3, n) << name << " " << id;
      for (int k = 0; k < n; k++)
        EXPECT_NEAR(0.0, angle_gap(chi[k], dihedral(p[k], p[k + 1], p[k + 2], p[k + 3])), 1e-4)
            << pdb << " " << name << " " << id << " chi " << k + 1;
      checked++;
    }
    // The next structure is opened in the same slot, so this one has to be closed first.
    close_molecule(&molecule[0]);
  }
  if (checked == 0) GTEST_SKIP() << "no test structures installed";
  // Guards against a pass that compared next to nothing, for instance if the residue names no
  // longer matched the table.
  EXPECT_GT(checked, 40);
}

// A library of three rotamers per type, given out of order, with angles far from any real side
// chain's.
class RotlibOwnData : public Rotlib {
 protected:
  // Row k holds the angles, in degrees, expected of rotamer k. The rows stand in order of falling
  // probability, the order the library must produce whatever the order of the lines in the file.
  static constexpr float kAngles[3][4] = {{-60, 180, 60, -170}, {175, -65, -178, 90}, {62, 70, -80, 179}};
  static constexpr float kProbability[3] = {50, 30, 20};
  void SetUp() override
  {
    Rotlib::SetUp();
    std::string data;
    for (const char *res : {"SER", "VAL", "LEU", "ILE", "PHE", "GLU", "LYS", "ARG", "MET", "GLN", "TYR", "TRP",
                            "HIS", "ASN", "ASP", "THR", "CYS"}) {
      // Writes the probabilities as 20, 50, 30. Neither keeping the file order nor reversing it
      // would give the expected 50, 30, 20, so only real sorting passes.
      for (int k : {2, 0, 1}) {  // the most probable in the middle
        // Room for 200 characters and the terminator. Each line has 19 fields: the residue, six
        // integers, the probability, three more numbers, then four pairs whose first member is the
        // angle. All four angles are written even for residues with fewer chi angles.
        char line[201];
        std::snprintf(line, sizeof line, "%s 1 1 1 1 3 1 %.1f 0 0 0 %.1f 10 %.1f 10 %.1f 10 %.1f 10\n", res,
                      kProbability[k], kAngles[k][0], kAngles[k][1], kAngles[k][2], kAngles[k][3]);
        data += line;
      }
    }
    data_path = file("rotamers.dat", data);
    ASSERT_EQ(17 * 3, qov_rotlib_open("", data_path.c_str()));
  }
  std::string data_path;
};

constexpr float RotlibOwnData::kAngles[3][4];
constexpr float RotlibOwnData::kProbability[3];

// Builds the three known rotamers for each listed residue of ubiquitin and checks the geometry:
// the chi angles reach their targets, while bond lengths, bond angles and the backbone stay as
// they were.
TEST_F(RotlibOwnData, RotamersReachTheirAnglesAndKeepBondsBackboneAndFixedAtoms)
{
  if (!open_receptor(kUbq)) GTEST_SKIP() << kUbq << " is not installed";
  int built = 0;
  for (auto [c, r] : residues()) {
    char name[5], id[6];
    int first, last;
    pdb_residue(c, r, name, id, &first, &last);
    auto def = kChiAtoms.find(name);
    if (def == kChiAtoms.end()) continue;
    int n_atoms = last - first + 1;
    std::vector<int> atom;
    // Indices are made relative to the residue's first atom, because the before and after arrays
    // and the returned coordinates start there.
    for (const std::string &a : def->second) atom.push_back(find_atom(a, first, last) - first);
    // Bonded pairs and bonded triples inside the residue, from the structure's bonds.
    std::vector<std::vector<int>> bonded(n_atoms);
    // Bonds to neighbouring residues are dropped, since the rotamer's coordinates cover only this
    // residue and such an index would fall outside the arrays.
    for (int i = 0; i < n_atoms; i++) {
      const int *list;
      int n = pdb_atom_atoms(first + i, &list);
      for (int j = 0; j < n; j++)
        if (list[j] >= first && list[j] <= last) bonded[i].push_back(list[j] - first);
    }
    std::vector<Vec> before(n_atoms);
    for (int i = 0; i < n_atoms; i++) before[i] = vec(pdb_atom_basept(first + i));
    for (int k = 0; k < 3; k++) {
      captured.clear();
      qov_point *xyz = nullptr;
      ASSERT_EQ(n_atoms, qov_rotlib_rotamer(c, r, k, &xyz)) << name << id;
      ASSERT_NE(nullptr, xyz);
      std::vector<Vec> after(n_atoms);
      for (int i = 0; i < n_atoms; i++) after[i] = vec(xyz[i]);
      // The caller owns the returned array and releases it with qov_vm_free(), so the coordinates
      // are copied into after first.
      qov_vm_free(xyz);
      EXPECT_EQ("", captured);
      // Written as t + 3 < size because size() is unsigned. Only the angles this residue has are
      // compared, so leucine uses the first two of the four columns. The tolerance is 0.001
      // radian, about 0.057 degrees.
      for (size_t t = 0; t + 3 < atom.size(); t++)
        EXPECT_NEAR(0.0,
                    angle_gap(kAngles[k][t], dihedral(after[atom[t]], after[atom[t + 1]], after[atom[t + 2]],
                                                      after[atom[t + 3]])),
                    0.001 * 180 / M_PI)
            << name << id << " rotamer " << k << " chi " << t + 1;
      for (int i = 0; i < n_atoms; i++) {
        std::string an = pdb_atom_iname(first + i);
        if (an == "N" || an == "CA" || an == "C" || an == "O" || an == "H" || an == "HA" || an == "H1" ||
            an == "H2" || an == "H3" || an == "OXT") {
          EXPECT_LT(norm(sub(after[i], before[i])), 1e-4) << name << id << " " << an;
        }
        // Turning about a bond moves atoms rigidly, so each bonded distance must survive. The
        // inner loop does the same for the angle at j between i and its other neighbours; l equal
        // to i would be no angle.
        for (int j : bonded[i]) {
          EXPECT_NEAR(norm(sub(before[i], before[j])), norm(sub(after[i], after[j])), 1e-4);
          for (int l : bonded[j]) {
            if (l != i) {
              EXPECT_NEAR(bond_angle(before[i], before[j], before[l]), bond_angle(after[i], after[j], after[l]),
                          1e-4);
            }
          }
        }
      }
    }
    // The structure itself is not changed.
    for (int i = 0; i < n_atoms; i++) EXPECT_EQ(0.0, norm(sub(before[i], vec(pdb_atom_basept(first + i)))));
    built++;
  }
  EXPECT_GT(built, 20);
}

TEST_F(RotlibOwnData, MostProbableRotamerComesFirstAndTheListingShowsTheOrder)
{
  EXPECT_EQ(3, qov_rotlib_count("LEU"));
  // A residue without chi angles and an unknown name both count as zero.
  EXPECT_EQ(0, qov_rotlib_count("GLY"));
  EXPECT_EQ(0, qov_rotlib_count("XYZ"));
  captured.clear();
  qov_rotlib_print();
  // The header gives the number of chi angles and of rotamers, then the atoms. The rows run from
  // most to least probable and show all four stored angles, although leucine has only two chi
  // angles.
  EXPECT_NE(std::string::npos, captured.find("LEU     2    3  N    CA   CB   CG   CD1 \n"
                                             " 50.00  -60.00  180.00   60.00  -170.00\n"
                                             " 30.00  175.00  -65.00  -178.00   90.00\n"
                                             " 20.00   62.00   70.00  -80.00  179.00\n\n"))
      << captured;
  EXPECT_NE(std::string::npos, captured.find("LYS     4    3  N    CA   CB   CG   CD   CE   NZ  \n"));
  EXPECT_NE(std::string::npos, captured.find("SER     1    3  N    CA   CB   OG  \n"));
}

TEST_F(Rotlib, InstalledLibraryLoadsOnFirstRequestAndListsEveryType)
{
  EXPECT_EQ(3, qov_rotlib_count("SER"));  // loads the installed files
  EXPECT_EQ(0, qov_rotlib_count("ALA"));
  captured.clear();
  qov_rotlib_print();
  // Every type's atom list begins with these three names, so the number of matches is the number
  // of types listed.
  EXPECT_EQ(17, count_of(captured, "  N    CA   CB"));
  EXPECT_NE(std::string::npos, captured.find(" 48.00   62.00    0.00    0.00    0.00\n"));
}

TEST_F(Rotlib, RefusedRequestsGiveNoCoordinates)
{
  if (!open_receptor(kUbq)) GTEST_SKIP() << kUbq << " is not installed";
  int leu = -1, gly = -1;
  for (auto [c, r] : residues()) {
    char name[5], id[6];
    int first, last;
    pdb_residue(c, r, name, id, &first, &last);
    if (leu < 0 && std::string(name) == "LEU") leu = r;
    if (gly < 0 && std::string(name) == "GLY") gly = r;
  }
  ASSERT_GT(leu, 0);
  ASSERT_GT(gly, 0);
  int n = qov_rotlib_count("LEU");
  ASSERT_GT(n, 0);
  struct Case {
    // The cases are: a rotamer index below zero, one just past the last (valid ones are 0 to n -
    // 1), a residue type without rotamers, a residue and a chain that do not exist, and zero for
    // numbers that start at 1.
    int c, r, k;
  } cases[] = {{1, leu, -1}, {1, leu, n}, {1, gly, 0}, {1, 999, 0}, {9, leu, 0}, {0, 0, 0}};
  for (const Case &t : cases) {
    captured.clear();
    // Starting from a non-null pointer shows that a refusal clears the output itself. The pointer
    // is only compared, never read through.
    qov_point *xyz = reinterpret_cast<qov_point *>(&n);  // must be reset to null
    EXPECT_EQ(0, qov_rotlib_rotamer(t.c, t.r, t.k, &xyz)) << t.c << " " << t.r << " " << t.k;
    EXPECT_EQ(nullptr, xyz);
    // These refusals are silent, unlike a torsion atom that is missing from the structure, which
    // is reported.
    EXPECT_EQ("", captured);
  }
}

TEST_F(Rotlib, MissingTorsionAtomIsNamedInAWarning)
{
  // A leucine without its CD1.
  std::string pdb = file("leu.pdb",
                         "ATOM      1  N   LEU A   7       0.000   0.000   0.000  1.00 10.00           N\n"
                         "ATOM      2  CA  LEU A   7       1.458   0.000   0.000  1.00 10.00           C\n"
                         "ATOM      3  C   LEU A   7       2.009   1.420   0.000  1.00 10.00           C\n"
                         "ATOM      4  O   LEU A   7       1.251   2.390   0.000  1.00 10.00           O\n"
                         "ATOM      5  CB  LEU A   7       1.988  -0.773  -1.199  1.00 10.00           C\n"
                         "ATOM      6  CG  LEU A   7       3.500  -0.900  -1.300  1.00 10.00           C\n");
  ASSERT_EQ(1, open_molecule(&molecule[0], 0, 1, pdb.c_str()));
  pdb_select(1);
  captured.clear();
  qov_point *xyz = nullptr;
  // The first chi angle could be turned with the atoms present, but the second needs CD1. The
  // whole rotamer is refused instead of being returned half built.
  EXPECT_EQ(0, qov_rotlib_rotamer(1, 1, 0, &xyz));
  EXPECT_EQ(nullptr, xyz);
  EXPECT_NE(std::string::npos,
            captured.find("Can't make rotamer 0 for  LEU:7    (chain 1): atom CD1 not found in PDB database.\n"))
      << captured;
  double chi[ROTLIB_MAX_CHI];
  // The same rule holds when measuring: N, CA, CB and CG would give one angle, yet the count is 0.
  EXPECT_EQ(0, qov_rotlib_chi(1, 1, chi));
}

TEST_F(Rotlib, BadLinesOfBothFilesAreReportedAndSkipped)
{
  // Only the first 200 columns of a line count. This line has its 19 fields within them, so the
  // text after them must not spoil it. The cut line has 18 fields there and must be refused.
  std::string long_ok = "LEU 1 1 1 1 3 1 40 0 0 0 -60 10 180 10 0 0 0 0";
  long_ok += std::string(200 - long_ok.size(), ' ') + " junk beyond the kept columns";
  std::string cut = "LEU 1 1 1 1 3 1 30 0 0 0 -60 10 180 10 0 0 0";
  cut += std::string(200 - cut.size(), ' ') + " 0";  // the 19th field lies past column 200
  std::string types = file("types.dat",
                           "# comment line\n"
                           "CYS N CA CB SG\n"                    // four atoms: one chi
                           "LYS N CA CB CG CD CE NZ\n"           // seven atoms: four chis
                           "LEU N CA CB CG CD1   # trailing\n"   // two chis
                           "ALA N CA CB\n"                       // too few atoms
                           "XXX N CA CB CG CD CE NZ OH\n"        // too many atoms
                           "LONGNAME N CA CB CG\n"               // residue name too long
                           "ASP N CA CB CGXXX\n");               // atom name too long
  std::string data = file("data.dat",
                          "CYS 1 0 0 0 1 1 60 0 0 0 -65 10 0 0 0 0 0 0\n"
                          "GLY 1 0 0 0 1 1 60 0 0 0 -65 10 0 0 0 0 0 0\n"      // no type
                          "LEU 1 0 0 0 1 1 60 0 0 0 -65 10 0 0 0 0\n"          // 17 fields
                          "LEU 1 0 0 0 1 1 60 0 0 0 -65 10 0 0 0 0 0 0 7\n"    // 20 fields
                          "LEU 1 0 0 0 1 1 sixty 0 0 0 -65 10 0 0 0 0 0 0\n"   // not a number
                          "LEU 1.5 0 0 0 1 1 60 0 0 0 -65 10 0 0 0 0 0 0\n"    // not an integer
                          + long_ok + "\n" + cut + "\n" +
                          "LYS 1 1 1 1 1 1 10 0 0 0 -65 10 180 10 180 10 180 10\n");
  captured.clear();
  // The CYS line, the long LEU line and the LYS line are kept. The other six are refused: no type
  // for GLY, 17 fields, 20 fields, a word for a number, a fraction for an integer, and the cut
  // line.
  EXPECT_EQ(3, qov_rotlib_open(types.c_str(), data.c_str()));
  for (const char *line : {"ALA N CA CB", "XXX N CA CB CG CD CE NZ OH", "LONGNAME N CA CB CG", "ASP N CA CB CGXXX"})
    EXPECT_NE(std::string::npos, captured.find(std::string("Bad torsion type: line ignored: ") + line)) << line;
  EXPECT_EQ(4, count_of(captured, "Bad torsion type: line ignored: "));
  EXPECT_EQ(6, count_of(captured, "Bad residue torsion: line ignored: ")) << captured;
  EXPECT_NE(std::string::npos, captured.find("Bad residue torsion: line ignored: GLY 1"));
  EXPECT_EQ(std::string::npos, captured.find("junk"));
  EXPECT_EQ(1, qov_rotlib_count("CYS"));
  EXPECT_EQ(1, qov_rotlib_count("LEU"));
  EXPECT_EQ(1, qov_rotlib_count("LYS"));
  EXPECT_EQ(0, qov_rotlib_count("ALA"));
  EXPECT_EQ(0, qov_rotlib_count("ASP"));
  captured.clear();
  qov_rotlib_print();
  EXPECT_NE(std::string::npos, captured.find("CYS     1    1  N    CA   CB   SG  \n"));
  EXPECT_NE(std::string::npos, captured.find("LYS     4    1 "));
  // The probability of 40 identifies the long line as the LEU rotamer that was kept; the cut line
  // carried 30.
  EXPECT_NE(std::string::npos, captured.find(" 40.00  -60.00  180.00    0.00    0.00\n")) << captured;
}

TEST_F(Rotlib, LaterRunOfAResidueReplacesTheEarlierAndCapacitiesHold)
{
  // The SER lines form two runs, separated by THR. Only the second run may remain, so SER ends
  // with two rotamers, while THR keeps its one.
  std::string data;
  data += "SER 1 0 0 0 1 1 10 0 0 0 11 10 0 0 0 0 0 0\n";
  data += "THR 1 0 0 0 1 1 10 0 0 0 22 10 0 0 0 0 0 0\n";
  data += "SER 1 0 0 0 1 1 5 0 0 0 33 10 0 0 0 0 0 0\n";
  data += "SER 1 0 0 0 1 1 7 0 0 0 44 10 0 0 0 0 0 0\n";
  // The probability doubles as the line's index, so the listing reveals which lines were kept. Of
  // 0 to 204, the first 200 fit and the last five are reported.
  for (int i = 0; i < 205; i++) data += "CYS 1 0 0 0 1 1 " + std::to_string(i) + " 0 0 0 1 10 0 0 0 0 0 0\n";
  std::string path = file("runs.dat", data);
  captured.clear();
  qov_rotlib_open("", path.c_str());
  EXPECT_EQ(2, qov_rotlib_count("SER"));
  EXPECT_EQ(1, qov_rotlib_count("THR"));
  EXPECT_EQ(ROTLIB_MAX_PER_TYPE, qov_rotlib_count("CYS"));
  EXPECT_EQ(5, count_of(captured, "Too many rotamers: line ignored: CYS"));
  captured.clear();
  qov_rotlib_print();
  // The later run is sorted, 7 before 5, and the blank line straight after it shows that the first
  // run's rotamer is gone.
  EXPECT_NE(std::string::npos, captured.find("  7.00   44.00    0.00    0.00    0.00\n"
                                             "  5.00   33.00    0.00    0.00    0.00\n\n"));
  EXPECT_NE(std::string::npos, captured.find("199.00    1.00"));  // the 200 kept are the first 200 lines
  EXPECT_EQ(std::string::npos, captured.find("200.00    1.00"));
}

TEST_F(Rotlib, MissingFilesAreReportedAndLeaveNoLibrary)
{
  std::string nosuch = path("nosuch.dat");
  struct Case {
    bool types_missing;
  } cases[] = {{true}, {false}};
  // The missing data file comes last on purpose: it leaves no library, so the final count has to
  // load one again.
  for (const Case &t : cases) {
    qov_rotlib_open("", "");
    // A library must be present before the failing call; otherwise a kept library and a lost one
    // could not be told apart.
    ASSERT_GT(qov_rotlib_count("SER"), 0);
    captured.clear();
    EXPECT_EQ(0, t.types_missing ? qov_rotlib_open(nosuch.c_str(), "") : qov_rotlib_open("", nosuch.c_str()));
    EXPECT_NE(std::string::npos,
              captured.find("Failed to open torsion file: " + nosuch + "\n** [No such file or directory]\n"))
        << captured;
    // The file was named, not looked for under QOV_ROOT.
    EXPECT_EQ(std::string::npos, captured.find("QOV_ROOT")) << captured;
    captured.clear();
    qov_rotlib_print();
    // A missing types file keeps the old library; a missing data file leaves none.
    EXPECT_EQ(t.types_missing, !captured.empty());
  }
  // The next request loads the installed files again.
  EXPECT_EQ(3, qov_rotlib_count("SER"));
}

}  // namespace
