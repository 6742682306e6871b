// The PDB reader and structure table, on real files and small hand-made ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_pdb.h"
#include "molecules/qov_residues.h"
#include "tests/common/alternate_layouts.h"
#include "tests/common/bm5_files.h"
#include "tests/common/count_of.h"
#include "tests/common/message_capture.h"

namespace {

// The reference tables come from the checkout when the test runs outside ctest.
const int root_set = setenv("QOV_ROOT", QOV_TEST_ROOT, 0);

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

const std::string ubiquitin = "/usr/share/freesasa/test-data/1ubq.pdb";
const std::string nmr = "/usr/share/freesasa/test-data/1d3z.pdb";
const std::string protease = "/usr/share/pymol/data/tut/1hpv.pdb";
const std::string tii = "/usr/share/pymol/data/demo/1tii.pdb";

// A folder of this test program for the files it writes, removed with everything in it when the
// program ends.
const std::string &scratch_dir(void)
{
  struct scratch {
    std::string path;
    scratch()
    {
      std::string pattern = testing::TempDir() + "qov_pdb_XXXXXX";
      if (mkdtemp(&pattern[0])) path = pattern + "/";
    }
    ~scratch()
    {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  };
  static scratch dir;
  return dir.path;
}

std::string write_file(const std::string &name, const std::string &text)
{
  std::string path = scratch_dir() + name;
  std::ofstream(path) << text;
  return path;
}

// An ATOM or HETATM record in the standard columns.
std::string atom_line(const char *record, int serial, const char *name, const char *res, char chain,
                      int resnum, double x, double y, double z, char alt = ' ', double occ = 1.0)
{
  char line[100];
  snprintf(line, sizeof line, "%-6s%5d %-4s%c%-3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f", record, serial,
           name, alt, res, chain, resnum, x, y, z, occ, 20.0);
  return line;
}

// Independent counts of a PDB file's first model: atom records and TER records.
struct FileCounts {
  int atoms = 0, ters = 0, hydrogens = 0, models = 0;
};

FileCounts count_records(const std::string &path)
{
  FileCounts n;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "MODEL ") == 0) n.models++;
    bool atom = line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0;
    if (atom) {
      n.atoms++;
      std::string element = line.size() >= 78 ? line.substr(76, 2) : "";
      if (element == " H") n.hydrogens++;
    }
    if (line.compare(0, 3, "TER") == 0) n.ters++;
  }
  return n;
}

// Occurrences of a text in another.
int count_text(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

int hydrogens_in_structure()
{
  int c, r, a, b, n = 0;
  pdb_structure(&c, &r, &a, &b);
  for (int i = 0; i < a; i++) n += pdb_is_h(i);
  return n;
}

// The coordinates of the loaded structure's atoms, chain ends and hydrogens left out, in file order.
std::vector<std::vector<double>> loaded_heavy_atoms()
{
  std::vector<std::vector<double>> xyz;
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  for (int i = 0; i < atoms; i++)
    if (pdb_atom_class(i) != 'T' && !pdb_is_h(i)) xyz.push_back({pdb_atom_pt(i).x, pdb_atom_pt(i).y, pdb_atom_pt(i).z});
  return xyz;
}

}  // namespace

TEST(PdbTable, EmptyTableGivesNeutralValues)
{
  pdb_select(3);
  pdb_close(3);
  int first = 7, last = 7;
  EXPECT_EQ(pdb_model_atoms(1, &first, &last), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(pdb_lookup_chain('A'), -1);
  EXPECT_EQ(pdb_pt_atom(0, pt_zero()), -1);
  EXPECT_EQ(pdb_atom_name(0), nullptr);
  EXPECT_DOUBLE_EQ(pdb_atom_occupancy(5), 1.0);
  EXPECT_EQ(pdb_atom_hetatm(5), 'H');
  EXPECT_EQ(pdb_energy_colour(0), 1);
  EXPECT_EQ(pdb_nsymmetry(), 1);
}

TEST(PdbReader, ReadsUbiquitinWithItsReportsAndCounts)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  MessageCapture cap;
  ASSERT_EQ(pdb_open(1, "ubq", ubiquitin.c_str()), 1);
  size_t opened = captured.find("\nOpened PDB file: " + ubiquitin + ", Code = 1UBQ\n");
  size_t loaded = captured.find("Loaded PDB file: " + ubiquitin + ", (");
  size_t charges = captured.find("Counted 11 +ve and 11 -ve formal charged residues: Net formal charge: 0\n");
  ASSERT_NE(opened, std::string::npos) << captured;
  ASSERT_NE(loaded, std::string::npos) << captured;
  ASSERT_NE(charges, std::string::npos) << captured;
  EXPECT_LT(opened, loaded);
  EXPECT_LT(loaded, charges);
  EXPECT_EQ(captured.find("unknown atom"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("Fractional charge"), std::string::npos) << captured;

  FileCounts file = count_records(ubiquitin);
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  EXPECT_EQ(chains, 1);           // the waters join chain A
  EXPECT_EQ(residues, 76 + 58 + 1);  // residues, waters, and the TER pseudo-residue
  EXPECT_EQ(atoms, file.atoms + file.ters + hydrogens_in_structure());
  EXPECT_GT(hydrogens_in_structure(), 76);  // backbone and side-chain polar hydrogens were added
  EXPECT_EQ(pdb_models(), 1);

  char text[256];
  pdb_header("RESOLUTION", text);
  EXPECT_STREQ(text, "1.80");
  pdb_header("HEADER", text);
  EXPECT_EQ(std::string(text).compare(0, 20, "    CHROMOSOMAL PROT"), 0) << text;
  char seq[200];
  pdb_chain_sequence(1, seq);
  EXPECT_STREQ(seq, "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG");

  // Whole-number net charge over the protein residues (the waters follow the TER).
  double q = 0;
  for (int i = 0; i < atoms && pdb_atom_hetatm(i) != 'T'; i++) q += pdb_atom_charge(i);
  EXPECT_NEAR(q, std::round(q), 0.05);

  // Every peptide bond C(i)-N(i+1) is made; the neighbour lists agree with the bonds.
  int peptide = 0;
  for (int b = 1; b <= bonds; b++) {
    int a1, a2;
    pdb_bond_atoms(1, b, &a1, &a2);
    ASSERT_LT(a1, a2);
    if (!strcmp(pdb_atom_iname(a1), "C") && !strcmp(pdb_atom_iname(a2), "N")) peptide++;
    const int *list;
    int n = pdb_atom_atoms(a1, &list);
    bool listed = false;
    for (int k = 0; k < n; k++) listed |= list[k] == a2;
    EXPECT_TRUE(listed);
  }
  EXPECT_EQ(peptide, 75);
}

TEST(PdbReader, CompressedFilesReadLikePlainOnes)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  std::string gz = scratch_dir() + "ubq.pdb.gz", bz = scratch_dir() + "ubq.pdb.bz2";
  ASSERT_EQ(system(("gzip -c " + ubiquitin + " > " + gz).c_str()), 0);
  ASSERT_EQ(system(("bzip2 -c " + ubiquitin + " > " + bz).c_str()), 0);
  std::vector<std::vector<double>> coords;
  for (const std::string &path : {ubiquitin, gz, bz}) {
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "x", path.c_str()), 2) << captured;
    int c, r, a, b;
    pdb_structure(&c, &r, &a, &b);
    std::vector<double> v = {double(c), double(r), double(a), double(b)};
    for (int i = 0; i < a; i++) v.push_back(pdb_atom_basept(i).x + pdb_atom_charge(i));
    coords.push_back(v);
  }
  EXPECT_EQ(coords[0], coords[1]);
  EXPECT_EQ(coords[0], coords[2]);
}

TEST(PdbReader, NmrFileKeepsEveryModel)
{
  if (!readable(nmr)) GTEST_SKIP() << "freesasa test data not installed";
  MessageCapture cap;
  ASSERT_EQ(pdb_open(1, "nmr", nmr.c_str()), 1);
  FileCounts file = count_records(nmr);
  EXPECT_EQ(pdb_models(), file.models);
  int first, last;
  ASSERT_EQ(pdb_model_atoms(2, &first, &last), 1);
  EXPECT_EQ(pdb_atom_model(first), 2);
  EXPECT_EQ(pdb_atom_model(first - 1), 1);
  EXPECT_EQ(pdb_model_id(2), 2);
  EXPECT_STREQ(pdb_model_tag(0), pdb_model_tag(1));
  EXPECT_EQ(captured.find("unknown atom"), std::string::npos);
}

TEST(PdbReader, RealFilesTypeEveryStandardResidueAtom)
{
  std::vector<std::string> files = {protease, tii, "/usr/share/freesasa/test-data/2jo4.pdb"};
  for (const char *c : {"1AY7", "2SNI", "7CEI"})
    for (const char *kind : {"_r_u", "_l_u", "_r_b-matched", "_l_b-matched", "_target"})
      if (!bm5_file(std::string(c) + kind + ".pdb").empty()) files.push_back(bm5_file(std::string(c) + kind + ".pdb"));
  int read = 0;
  for (const std::string &path : files) {
    if (!readable(path)) continue;
    MessageCapture cap;
    ASSERT_EQ(pdb_open(3, "x", path.c_str()), 3) << path;
    read++;
    // Only hetero groups (ligands, caps, ions) may fall back to element radii.
    std::istringstream lines(captured);
    std::string line;
    while (std::getline(lines, line)) {
      size_t at = line.find("unknown atom");
      if (at == std::string::npos) continue;
      size_t colon = line.find(':', at), paren = line.find('(', at);
      ASSERT_NE(colon, std::string::npos) << line;
      std::string residue = line.substr(colon + 1, paren - colon - 1);
      EXPECT_FALSE(qov_is_aa(residue.c_str()) || qov_is_dna(residue.c_str())) << path << ": " << line;
    }
  }
  if (read == 0) GTEST_SKIP() << "no real PDB files installed";
}

// A file that is missing or holds no atom leaves the slot as it was: empty, or with its structure.
TEST(PdbReader, FileWithoutAtomsIsReportedAndTheSlotKeepsWhatItHeld)
{
  const std::string held = write_file("held.pdb", atom_line("HETATM", 1, "ZN", "ZN", 'H', 1, 1, 2, 3) + "\n");
  const std::string atomless = write_file("atomless.pdb", "REMARK   1 NO ATOMS\nEND\n");
  struct Case {
    const char *name;
    std::string path, said;
  } cases[] = {
      {"missing", "/nonexistent/none.pdb", "*Error* Failed to open PDB file: /nonexistent/none.pdb.\n** ["},
      {"atomless", atomless, "*Warning* No atom data found in PDB file: " + atomless + "\n"},
  };
  for (const Case &c : cases) {
    for (bool loaded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (loaded ? " over a structure" : " into an empty slot"));
      MessageCapture cap;
      pdb_close(2);
      if (loaded) {
        ASSERT_EQ(pdb_open(2, "held", held.c_str()), 2);
      }
      pdb_select(1);
      EXPECT_EQ(pdb_open(2, "none", c.path.c_str()), 0);
      EXPECT_NE(captured.find(c.said), std::string::npos) << captured;
      EXPECT_EQ(pdb_current(), 2);
      int chains, residues, atoms, bonds;
      pdb_structure(&chains, &residues, &atoms, &bonds);
      EXPECT_EQ(atoms, loaded ? 1 : 0);
      if (loaded) {
        EXPECT_EQ(std::string(pdb_filename()), held);
        EXPECT_EQ(std::string(pdb_code()), "held");
      }
    }
  }
}

TEST(PdbReader, BareNamesAreFoundInThePdbDirectoryThenTheExamples)
{
  std::string root = testing::TempDir() + "qov_root_" + std::to_string(getpid());
  std::string pdbdir = root + "/pdb";
  ASSERT_EQ(system(("mkdir -p " + root + "/examples " + pdbdir).c_str()), 0);
  std::ofstream(root + "/examples/ex.pdb") << atom_line("ATOM", 1, " CA", "GLY", 'E', 1, 0, 0, 0) << "\n";
  std::ofstream(pdbdir + "/both.pdb") << atom_line("ATOM", 1, " CA", "GLY", 'P', 1, 0, 0, 0) << "\n";
  std::ofstream(root + "/examples/both.pdb") << atom_line("ATOM", 1, " CA", "GLY", 'E', 1, 0, 0, 0) << "\n";
  std::string old_root = getenv("QOV_ROOT") ? getenv("QOV_ROOT") : "";
  setenv("QOV_ROOT", root.c_str(), 1);
  setenv("QOV_PDB", pdbdir.c_str(), 1);
  setenv("QOV_DATA", QOV_TEST_ROOT "/data", 1);  // the reference tables stay where they are
  MessageCapture cap;
  EXPECT_EQ(pdb_open(2, "ex", "ex.pdb"), 2) << captured;
  EXPECT_EQ(pdb_chain_id(1), 'E');
  EXPECT_EQ(pdb_open(2, "both", "both.pdb"), 2) << captured;
  EXPECT_EQ(pdb_chain_id(1), 'P');
  unsetenv("QOV_PDB");
  unsetenv("QOV_DATA");
  setenv("QOV_ROOT", old_root.c_str(), 1);
  EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

TEST(PdbReader, OverlongFileNameIsRefusedNotCut)
{
  // A readable file stands where the long name would land if it were cut to 256 characters.
  std::string name = testing::TempDir() + std::string(300, 'd') + ".pdb";
  std::string cut = name.substr(0, 256);
  std::ofstream(cut) << atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 0, 0, 0) << "\n";
  MessageCapture cap;
  EXPECT_EQ(pdb_open(2, "long", name.c_str()), 0);
  EXPECT_NE(captured.find("*Error* Failed to open PDB file: " + testing::TempDir()), std::string::npos) << captured;
  unlink(cut.c_str());
}

TEST(PdbReader, GridEnergiesKeepThreeProbesInKilojoules)
{
  std::string text = atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 0, 0, 0) + "\n";
  auto energy = [](const char *probe, int number, double x, double e) {
    char line[100];
    snprintf(line, sizeof line, "ENERGY      %-3s        %3d    %8.3f%8.3f%8.3f%7.3f", probe, number, x, 1.0, 2.0, e);
    return std::string(line) + "\n";
  };
  text += energy("DRY", 990, 1.0, -1.0);
  text += energy("N3+", 993, 2.0, 0.5);
  text += energy("DRY", 990, 3.0, -2.0);
  text += energy("O::", 996, 4.0, 1.0);
  text += energy("C1=", 997, 5.0, 1.0);  // a fourth probe type is dropped
  text += energy("C1=", 997, 6.0, 1.0);
  std::string path = write_file("grid.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "g", path.c_str()), 2);
  EXPECT_EQ(pdb_energies(), 4);
  EXPECT_EQ(pdb_num_probes(), 3);
  EXPECT_STREQ(pdb_probe_name(1), "DRY");
  EXPECT_STREQ(pdb_probe_name(2), "N3+");
  EXPECT_STREQ(pdb_probe_name(3), "O::");
  EXPECT_EQ(pdb_energy_code(2), 0);
  EXPECT_NEAR(pdb_energy_value(2), -2.0 * 4.184, 1e-4);
  EXPECT_NEAR(pdb_energy_pt(3).x, 4.0, 1e-6);
  EXPECT_EQ(pdb_energy_code(4), -1);
  size_t first = captured.find("Too many probe types in insert_energy().");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(captured.find("Too many probe types", first + 1), std::string::npos);
  EXPECT_NE(captured.find("Loading GRID energies for probe 990 (colour = "), std::string::npos);
  EXPECT_EQ(pdb_probe_number(3), 996);
  EXPECT_EQ(pdb_probe_number(4), -1);
  EXPECT_EQ(captured.find("is none of"), std::string::npos) << captured;  // the dropped fourth is not loaded
}

// A probe numbered other than 990, 993 and 996 is loaded (its energies colour surfaces and count in
// the summed correlation) with one warning that the per-probe correlation cannot use it.
TEST(PdbReader, AGridProbeOfAnotherNumberIsLoadedWithOneWarning)
{
  std::string text = atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 0, 0, 0) + "\n";
  for (double x : {1.0, 2.0}) {
    char line[100];
    snprintf(line, sizeof line, "ENERGY      C1=          1    %8.3f   1.000   2.000 -1.000\n", x);
    text += line;
  }
  std::string path = write_file("probe1.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "g", path.c_str()), 2);
  EXPECT_EQ(pdb_energies(), 2);
  EXPECT_EQ(pdb_num_probes(), 1);
  EXPECT_EQ(pdb_probe_number(1), 1);
  EXPECT_STREQ(pdb_probe_name(1), "");
  EXPECT_EQ(count_of(captured, "Loading GRID energies for probe 1 (colour = "), 1) << captured;
  EXPECT_EQ(count_of(captured, "*Warning* GRID probe 1 is none of 990 (DRY), 993 (N3+) and 996 (O::): "
                               "docking_correlation 3 cannot pair its energies with atoms.\n"),
            1)
      << captured;
}

TEST(PdbBonds, EveryStandardResidueIsConnectedByItsTemplate)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  MessageCapture cap;
  ASSERT_EQ(pdb_open(1, "ubq", ubiquitin.c_str()), 1);
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  // Within each amino-acid residue every atom is reached from the first through bonds of the residue.
  for (int r = 1; r <= 76; r++) {
    char name[8], id[8];
    int first, last;
    pdb_residue(1, r, name, id, &first, &last);
    std::vector<int> seen(atoms, 0), stack = {first};
    seen[first] = 1;
    int reached = 1;
    while (!stack.empty()) {
      int a = stack.back();
      stack.pop_back();
      const int *list;
      int n = pdb_atom_atoms(a, &list);
      for (int k = 0; k < n; k++) {
        int b = list[k];
        if (b < first || b > last || seen[b]) continue;
        seen[b] = 1;
        reached++;
        stack.push_back(b);
      }
    }
    EXPECT_EQ(reached, last - first + 1) << name << " " << id;
  }
}

TEST(PdbReader, FileWithoutAtomsIsRefused)
{
  std::string path = write_file("noatoms.pdb", "HEADER    NOTHING\nREMARK nothing here\nEND\n");
  MessageCapture cap;
  EXPECT_EQ(pdb_open(2, "none", path.c_str()), 0);
  EXPECT_NE(captured.find("No atom data found in PDB file: " + path), std::string::npos);
}

TEST(PdbReader, ChainIdsFromColumn27WhenColumn22IsBlank)
{
  std::string a = atom_line("ATOM", 1, " N", "GLY", ' ', 1, 0, 0, 0);
  std::string b = atom_line("ATOM", 2, " CA", "GLY", ' ', 1, 1.45, 0, 0);
  a[26] = 'B';
  b[26] = 'B';
  std::string path = write_file("col27.pdb", a + "\n" + b + "\n");
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "c27", path.c_str()), 2);
  EXPECT_EQ(pdb_chain_id(1), 'B');
}

TEST(PdbReader, LongSerialsAndResidueNumbersReadBack)
{
  std::string a = atom_line("ATOM", 1, " N", "GLY", ' ', 1, 0, 0, 0);
  std::string b = atom_line("ATOM", 1, " CA", "GLY", ' ', 1, 1.45, 0, 0);
  a.replace(4, 7, "0123456");   // zero-filled seven-digit serial
  b.replace(4, 7, " 123457");   // blank-led six-digit serial
  a.replace(22, 5, "10000");    // five-character residue numbers, blank chain
  b.replace(22, 5, "10000");
  std::string path = write_file("long_serials.pdb", a + "\n" + b + "\n");
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "ls", path.c_str()), 2) << captured;
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  EXPECT_EQ(chains, 1);
  EXPECT_EQ(pdb_chain_id(1), '_');
  char name[8], id[8];
  int first, last;
  pdb_residue(1, 1, name, id, &first, &last);
  EXPECT_STREQ(id, "10000");
  EXPECT_EQ(last - first + 1 - hydrogens_in_structure(), 2);
}

TEST(PdbReader, RecordKindsAlternatesAndDefaults)
{
  std::string text;
  text += atom_line("HETATM", 1, "ZN", "ZN", 'Z', 1, 5, 5, 5) + "\n";                // leading hetero group
  text += atom_line("ATOM", 2, " N", "ALA", 'A', 1, 0, 0, 0) + "\n";
  text += atom_line("ATOM", 3, " CA", "ALA", 'A', 1, 1.46, 0, 0, 'A', 0.6) + "\n";
  text += atom_line("ATOM", 4, " CA", "ALA", 'A', 1, 1.50, 0.1, 0, 'B', 0.4) + "\n";
  text += atom_line("ATOM", 5, " C", "ALA", 'A', 1, 2.0, 1.4, 0, ' ', 0.0) + "\n";
  text += "TER\r\n";                                                                    // bare, CRLF
  text += atom_line("HETATM", 6, " O", "HOH", 'W', 100, 9, 9, 9, 'B') + "\n";          // water, other chain
  std::string path = write_file("kinds.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "k", path.c_str()), 2) << captured;
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  EXPECT_EQ(chains, 2);  // the zinc chain and chain A; the water joins A
  EXPECT_EQ(pdb_chain_id(1), 'Z');
  EXPECT_EQ(pdb_atom_hetatm(0), 'a');
  EXPECT_EQ(pdb_atom_hetatm(1), 'A');
  EXPECT_EQ(pdb_atom_class(2) == 'x', false);  // location A kept
  EXPECT_EQ(pdb_atom_class(3), 'x');           // location B discarded
  EXPECT_EQ(pdb_atom_access(3), 0);
  EXPECT_DOUBLE_EQ(pdb_atom_occupancy(4), 0.0);  // kept as read
  EXPECT_FLOAT_EQ(pdb_atom_occupancy(2), 0.6f);
  int ter = pdb_match_atom("", 0, atoms - 1);
  (void)ter;
  int water = atoms - 1;
  EXPECT_EQ(pdb_atom_hetatm(water), 'H');
  EXPECT_EQ(pdb_atom_altatm(water), ' ');
  EXPECT_EQ(pdb_chain_atom(water), 2);
  EXPECT_NE(captured.find("Ignoring alternate atom locations found in PDB file."), std::string::npos);
}

// Hydrogens (and deuterium) are known by the element column where the file gives one, else by how
// the name is written: from column 14, or after a digit, a leading H is hydrogen; from column 13 a
// four-letter H name is, or H alone or before a digit, while two letters there begin an element's
// name (mercury, holmium). The reader's own hydrogens are hydrogens too.
TEST(PdbReader, HydrogensByTheirElementElseByHowTheirNameIsWritten)
{
  struct Case {
    const char *name, *residue, *element;  // the name as in columns 13-16, the element of 77-78
    const char *kept;                       // the element as kept
    bool hydrogen;
  } cases[] = {
      {" HG ", "SER", "", "", true},     // serine's hydrogen
      {"HG  ", "HG", "HG", "HG", false},  // a mercury ion
      {"HG  ", "HG", "", "", false},      // the same without its element
      {"HD11", "LEU", "", "", true},
      {"H12 ", "LIG", "", "", true},     // written from column 13 by some programs
      {"HG1 ", "HGB", "", "", false},    // mercury 1 of a compound
      {"1HB ", "ALA", "", "", true},
      {" D  ", "DOD", " D", "D", true},   // deuterium, as neutron entries write it
      {" D1 ", "DOD", "", "", true},
      {" CA ", "ALA", " C", "C", false},
      {"CA  ", "CA", "CA", "CA", false},  // a calcium ion
      {" H  ", "ALA", " h", "H", true},   // an element in lower case
      {"HN  ", "ALA", " H", "H", true},   // written as an element, yet a hydrogen by its element
      {"HO  ", "HO", "1+", "", false},    // no element there (a charge): holmium by its name
  };
  std::string text;
  int serial = 1;
  for (const Case &c : cases) {
    char line[100];
    snprintf(line, sizeof line, "HETATM%5d %-4s %-3s Z%4d    %8.3f%8.3f%8.3f  1.00 20.00          %2s", serial, c.name,
             c.residue, serial, 3.0 * serial, 0.0, 0.0, c.element);
    text += std::string(line) + "\n";
    serial++;
  }
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "h", write_file("hydrogens.pdb", text).c_str()), 2) << captured;
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "' " + c.residue);
    while (i < atoms && pdb_atom_hetatm(i) == 'T') i++;
    ASSERT_LT(i, atoms);
    EXPECT_STREQ(pdb_atom_element(i), c.kept);
    EXPECT_EQ(pdb_atom_hydrogen(i), c.hydrogen ? 1 : 0);
    i++;
  }

  // A real file without hydrogens: those the reader adds are hydrogens by their element, and no atom
  // read is one.
  if (!readable(ubiquitin)) return;
  ASSERT_EQ(pdb_open(1, "ubq", ubiquitin.c_str()), 1);
  pdb_structure(&chains, &residues, &atoms, &bonds);
  int added = 0;
  for (int k = 0; k < atoms; k++) {
    const bool own = !strcmp(pdb_atom_element(k), "H");
    added += own;
    EXPECT_EQ(pdb_atom_hydrogen(k), own ? 1 : 0) << k << " " << pdb_atom_name(k);
  }
  EXPECT_EQ(added, hydrogens_in_structure());
}

// The enabled atoms of the loaded structure in order, each as one line: chain, residue, atom name and
// location, position, charge, radius and class.
std::vector<std::string> enabled_atoms()
{
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  std::vector<std::string> rows;
  for (int i = 0; i < atoms; i++) {
    if (!pdb_atom_access(i)) continue;
    char chain[8], id[8], residue[8], row[200];
    pdb_atom_id(i, chain, id, residue);
    qov_point p = pdb_atom_pt(i);
    snprintf(row, sizeof row, "%s %s %s %s%c (%.3f %.3f %.3f) q=%.3f r=%.2f %c", chain, id, residue,
             pdb_atom_name(i), pdb_atom_altatm(i), p.x, p.y, p.z, pdb_atom_charge(i), pdb_atom_radius(i),
             pdb_atom_class(i));
    rows.push_back(row);
  }
  return rows;
}

// ---- Hetero residues that begin a chain --------------------------------------------------------

// Ubiquitin's ATOM records of residues first..last as chain `chain`; residue `het` (0: none) becomes
// HETATM records of residue `het_name`, its atoms renamed by `renames` (old name, new name; a new
// name "" drops the atom).
std::string ubiquitin_piece(int first, int last, char chain, int het = 0, const char *het_name = "",
                            const std::vector<std::pair<std::string, std::string>> &renames = {})
{
  std::ifstream in(ubiquitin);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54) continue;
    int number = std::atoi(line.substr(22, 4).c_str());
    if (number < first || number > last) continue;
    line[21] = chain;
    if (number == het) {
      std::istringstream field(line.substr(12, 4));
      std::string name;
      field >> name;
      bool dropped = false;
      for (const auto &r : renames) {
        if (name != r.first) continue;
        dropped = r.second.empty();
        char renamed[8];
        snprintf(renamed, sizeof renamed, " %-3s", r.second.c_str());
        line.replace(12, 4, renamed);
      }
      if (dropped) continue;
      line.replace(0, 6, "HETATM");
      char res[8];
      snprintf(res, sizeof res, "%-3s", het_name);
      line.replace(17, 3, res);
    }
    out += line + "\n";
  }
  return out;
}

// The enabled atoms of the loaded structure in the chain with id `chain`, as enabled_atoms gives them.
std::vector<std::string> atoms_of_chain(char chain)
{
  std::vector<std::string> rows;
  for (const std::string &row : enabled_atoms())
    if (row[0] == chain) rows.push_back(row);
  return rows;
}

// Each residue of the loaded structure but the TER markers: the chain that holds it, then the chain
// its records name, then its name ("A A:MET").
std::vector<std::string> residue_places()
{
  std::vector<std::string> places;
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  for (int c = 1; c <= chains; c++) {
    char id[2];
    int n, a, b;
    pdb_chain(c, id, &n, &a, &b);
    for (int r = 1; r <= n; r++) {
      char name[8], resid[8];
      int first, last;
      pdb_residue(c, r, name, resid, &first, &last);
      if (!strcmp(name, "ter")) continue;
      places.push_back(std::string(1, pdb_chain_id(c)) + " " + pdb_residue_chain(c, r) + ":" + name);
    }
  }
  return places;
}

// A selenomethionine, a pyroglutamate or an acetyl cap before a chain's ATOM records belongs to that
// chain, whether a TER record or another chain's last residue comes before it: the chain then reads
// atom for atom (hydrogens, types and charges included) as it reads from a file of its own, and the
// chain before it as that one does.
TEST(PdbReader, AHeteroResidueThatBeginsAChainIsReadIntoIt)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << ubiquitin;
  const std::string first = ubiquitin_piece(40, 76, 'A');
  const std::string mse = ubiquitin_piece(1, 38, 'B', 1, "MSE", {{"SD", "SE"}});
  const std::string pca = ubiquitin_piece(2, 38, 'B', 2, "PCA", {{"OE1", "OE"}, {"NE2", ""}});
  // An acetyl cap (C, O, CH3) placed before the selenomethionine's N.
  const std::string ace = atom_line("HETATM", 1, " C", "ACE", 'B', 0, 27.0, 25.0, 2.5) + "\n" +
                          atom_line("HETATM", 2, " O", "ACE", 'B', 0, 28.2, 25.0, 2.5) + "\n" +
                          atom_line("HETATM", 3, " CH3", "ACE", 'B', 0, 26.2, 23.8, 2.5) + "\n";
  std::string anisou;  // an ANISOU line after every atom line of the selenomethionine
  {
    std::istringstream lines(mse);
    for (std::string line; std::getline(lines, line);) {
      anisou += line + "\n";
      if (line.compare(0, 6, "HETATM") == 0) anisou += "ANISOU" + line.substr(6, 22) + "  100    100    100      0      0      0\n";
    }
  }
  struct Case {
    const char *what;
    std::string second;  // chain B, also read alone
    bool ter;            // a TER record between the chains
    const char *leading;
  } cases[] = {
      {"selenomethionine after a TER", mse, true, "MSE"},
      {"selenomethionine straight after chain A", mse, false, "MSE"},
      {"pyroglutamate", pca, true, "PCA"},
      {"anisotropic records between", anisou, true, "MSE"},
      {"acetyl cap, then selenomethionine", ace + mse, true, "ACE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "a", write_file("alone_a.pdb", first).c_str()), 2);
    const std::vector<std::string> alone_a = atoms_of_chain('A');
    ASSERT_EQ(pdb_open(2, "b", write_file("alone_b.pdb", c.second).c_str()), 2);
    const std::vector<std::string> alone_b = atoms_of_chain('B');
    ASSERT_EQ(pdb_open(2, "ab", write_file("pair.pdb", first + (c.ter ? "TER\n" : "") + c.second).c_str()), 2);

    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    EXPECT_EQ(chains, 2);
    char name[8], id[8];
    int from, to;
    pdb_residue(pdb_lookup_chain('B'), 1, name, id, &from, &to);
    EXPECT_STREQ(name, c.leading);
    for (const std::string &place : residue_places()) EXPECT_EQ(place[0], place[2]) << place;
    EXPECT_EQ(atoms_of_chain('A'), alone_a);
    EXPECT_EQ(atoms_of_chain('B'), alone_b);
  }
}

// Hetero records under another chain's id that no ATOM record of their chain follows join the newest
// chain, as waters after the last chain do; so do those a TER or another chain's records come after.
TEST(PdbReader, HeteroRecordsOfAnotherChainOtherwiseJoinTheNewestChain)
{
  const std::string a = atom_line("ATOM", 1, " N", "GLY", 'A', 1, 0, 0, 0) + "\n" +
                        atom_line("ATOM", 2, " CA", "GLY", 'A', 1, 1.46, 0, 0) + "\n";
  const std::string water = atom_line("HETATM", 3, " O", "HOH", 'W', 101, 5, 5, 5) + "\n" +
                            atom_line("HETATM", 4, " O", "HOH", 'W', 102, 8, 5, 5) + "\n";
  const std::string group = atom_line("HETATM", 5, " C1", "NAG", 'B', 1, 9, 9, 9) + "\n";
  const std::string c = atom_line("ATOM", 6, " N", "GLY", 'C', 1, 20, 0, 0) + "\n" +
                        atom_line("ATOM", 7, " CA", "GLY", 'C', 1, 21.46, 0, 0) + "\n";
  const std::string b = atom_line("ATOM", 8, " N", "GLY", 'B', 2, 30, 0, 0) + "\n";
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> places;
  } cases[] = {
      {"waters after the last chain", a + "TER\n" + water, {"A A:GLY", "A W:HOH", "A W:HOH"}},
      {"a group before another chain", a + "TER\n" + group + c, {"A A:GLY", "A B:NAG", "C C:GLY"}},
      {"a group, a TER, then its chain", a + "TER\n" + group + "TER\n" + b, {"A A:GLY", "A B:NAG", "B B:GLY"}},
      {"waters, then chain B's records", a + water + b, {"A A:GLY", "A W:HOH", "A W:HOH", "B B:GLY"}},
  };
  for (const Case &k : cases) {
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "j", write_file("joined.pdb", k.text).c_str()), 2) << k.what;
    EXPECT_EQ(residue_places(), k.places) << k.what;
  }
}

// A real NMR file whose four peptide chains each begin with an acetyl cap (HETATM ACE) and end with
// an amide cap (HETATM NH2), in ten models: each model holds chains A to D, each from its cap to its
// cap, and no residue lies outside the chain its records name.
TEST(PdbReader, CappedChainsOfARealFileKeepTheirCaps)
{
  const std::string capped = "/usr/share/freesasa/test-data/2jo4.pdb";
  if (!readable(capped)) GTEST_SKIP() << capped;
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "2jo4", capped.c_str()), 2);
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  ASSERT_EQ(pdb_models(), 10);
  ASSERT_EQ(chains, 40);
  for (int c = 1; c <= chains; c++) {
    char id[2], name[8], resid[8];
    int n, a, b, first, last;
    pdb_chain(c, id, &n, &a, &b);
    EXPECT_EQ(pdb_chain_id(c), "ABCD"[(c - 1) % 4]) << c;
    pdb_residue(c, 1, name, resid, &first, &last);
    EXPECT_STREQ(name, "ACE") << c;
    EXPECT_EQ(pdb_atom_model(first), (c - 1) / 4 + 1) << c;
    pdb_residue(c, n - 1, name, resid, &first, &last);  // the last before the TER marker
    EXPECT_STREQ(name, "NH2") << c;
  }
  for (const std::string &place : residue_places()) ASSERT_EQ(place[0], place[2]) << place;
}

// Of each atom name of a residue the first location met is kept and every later one discarded,
// whatever the order of the records; the warning comes only when a location was discarded.
TEST(PdbReader, AlternatesKeepTheFirstLocationOfEachAtomInAnyOrder)
{
  struct Record {
    const char *name;
    char alt;
  };
  struct Case {
    const char *layout;
    std::vector<Record> records;  // of ALA 1 after its N; then GLY 2
    std::string discarded;        // 'x' for each record of the residue discarded, '.' kept
    bool warned;
  } cases[] = {
      {"per atom", {{" CA", 'A'}, {" CA", 'B'}, {" C", ' '}, {" CB", 'A'}, {" CB", 'B'}}, ".x..x", true},
      {"in blocks", {{" CA", 'A'}, {" CB", 'A'}, {" C", ' '}, {" CA", 'B'}, {" CB", 'B'}}, "...xx", true},
      {"B block first", {{" CA", 'B'}, {" CB", 'B'}, {" C", ' '}, {" CA", 'A'}, {" CB", 'A'}}, "...xx", true},
      {"three locations", {{" CA", 'A'}, {" CB", 'A'}, {" CA", 'B'}, {" CA", 'C'}, {" C", ' '}}, "..xx.", true},
      {"one location only", {{" CA", 'A'}, {" CB", 'A'}, {" C", ' '}}, "...", false},
      {"blank then B", {{" CA", ' '}, {" CB", ' '}, {" C", ' '}, {" CB", 'B'}}, "...x", true},
      {"B then blank", {{" CA", 'B'}, {" CA", ' '}, {" C", ' '}, {" CB", ' '}}, ".x..", true},
      {"A block then blanks", {{" CA", 'A'}, {" CB", 'A'}, {" C", ' '}, {" CA", ' '}, {" CB", ' '}}, "...xx", true},
      {"blank, A, blank", {{" CA", ' '}, {" CA", 'A'}, {" CA", ' '}, {" C", ' '}}, ".x..", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    std::string text = atom_line("ATOM", 1, " N", "ALA", 'A', 1, 0, 0, 0) + "\n";
    int serial = 2;
    for (const Record &r : c.records) {
      text += atom_line("ATOM", serial, r.name, "ALA", 'A', 1, serial * 0.1, 1.4, 0, r.alt, 0.5) + "\n";
      serial++;
    }
    text += atom_line("ATOM", serial++, " N", "GLY", 'A', 2, 3.3, 0, 0) + "\n";
    // A next residue's atom of a name the one before had in two locations is an atom of its own.
    text += atom_line("ATOM", serial++, " CA", "GLY", 'A', 2, 4.0, 0.5, 0, 'B') + "\n";
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "alt", write_file("alt.pdb", text).c_str()), 2) << captured;
    char name[8], id[8];
    int first, last;
    pdb_residue(1, 1, name, id, &first, &last);
    std::string seen;
    for (size_t k = 0; k < c.records.size(); k++) {
      const int i = first + 1 + (int)k;
      ASSERT_EQ(pdb_atom_altatm(i), c.records[k].alt);
      const bool gone = pdb_atom_class(i) == 'x';
      EXPECT_EQ(gone, !pdb_atom_access(i)) << k;
      EXPECT_EQ(gone, pdb_atom_radius(i) == 0.0) << k;
      seen += gone ? 'x' : '.';
    }
    EXPECT_EQ(seen, c.discarded);
    pdb_residue(1, 2, name, id, &first, &last);
    EXPECT_EQ(pdb_atom_access(pdb_match_atom("CA", first, last)), 1);
    EXPECT_EQ(captured.find("Ignoring alternate atom locations found in PDB file.") != std::string::npos, c.warned)
        << captured;
  }
}

// A real structure whose residue A 228 has two locations loads alike with the locations listed
// atom by atom or in blocks: the same enabled atoms with the same charges and radii, the same
// centre and the same report, the warning included.
TEST(PdbReader, RealAlternatesLoadAlikeListedPerAtomOrInBlocks)
{
  if (!alternates_file_present()) GTEST_SKIP() << alternates_7ddo << " is not installed";
  const std::string text = gunzipped_text(alternates_7ddo);
  ASSERT_FALSE(text.empty());
  const std::string blocks = alternates_in_blocks(text);
  ASSERT_NE(blocks, text);
  ASSERT_EQ(blocks.size(), text.size() + (text.back() == '\n' ? 0 : 1));
  struct Load {
    std::vector<std::string> atoms;
    qov_point centre;
    std::string report;
  } loads[2];
  const std::string paths[2] = {write_file("per_atom.pdb", text), write_file("blocks.pdb", blocks)};
  for (int k = 0; k < 2; k++) {
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "7DDO", paths[k].c_str()), 2) << captured;
    loads[k].atoms = enabled_atoms();
    loads[k].centre = pdb_centroid();
    loads[k].report = captured.substr(captured.find("Loaded PDB file: ") + 17 + paths[k].size());
  }
  EXPECT_EQ(loads[0].atoms, loads[1].atoms);
  EXPECT_EQ(loads[0].centre.x, loads[1].centre.x);
  EXPECT_EQ(loads[0].centre.y, loads[1].centre.y);
  EXPECT_EQ(loads[0].centre.z, loads[1].centre.z);
  EXPECT_EQ(loads[0].report, loads[1].report);
  EXPECT_EQ(loads[1].report.find("A 228:HIS"), std::string::npos) << loads[1].report;
  EXPECT_EQ(count_text(loads[1].report, "Ignoring alternate atom locations found in PDB file."), 1);
  // The kept locations are the A ones, and residue A 228 (neutral histidine) carries a whole charge.
  int his = 0;
  double charge = 0;
  for (const std::string &row : loads[1].atoms) {
    if (row.compare(0, 10, "A 228 HIS ") != 0) continue;
    his++;
    EXPECT_EQ(row.find("B ("), std::string::npos) << row;
    charge += std::stod(row.substr(row.find("q=") + 2));
  }
  EXPECT_GT(his, 10);
  EXPECT_NEAR(charge, std::round(charge), 0.02);
}

// Residue A 27 of a real structure (arginine) gives CZ with a blank location and a B copy, and its
// NH1 and NH2 in locations A and B.  With the records as filed and with the B copy of CZ moved
// before the blank one, the residue keeps one CZ, the first listed, and carries a whole charge.
TEST(PdbReader, BlankLocationAfterItsOwnAlternateIsDiscarded)
{
  const std::string file = "/usr/share/doc/python-biopython-doc/Tests/PDB/disordered.pdb";
  if (!readable(file)) GTEST_SKIP() << file << " is not installed";
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  auto is_cz = [](const std::string &l, char alt) {
    return l.compare(0, 4, "ATOM") == 0 && l.size() > 26 && l.substr(12, 4) == " CZ " && l[16] == alt &&
           l.substr(17, 9) == "ARG A  27";
  };
  const auto blank = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return is_cz(l, ' '); });
  ASSERT_TRUE(blank != lines.end() && blank + 1 != lines.end() && is_cz(blank[1], 'B')) << file;
  const std::string as_filed = blank[0], b_copy = blank[1];
  std::string filed, swapped;
  for (const std::string &l : lines) filed += l + "\n";
  std::iter_swap(blank, blank + 1);
  for (const std::string &l : lines) swapped += l + "\n";
  struct Case {
    const char *layout;
    std::string text, first_cz;
  } cases[] = {{"blank first, as filed", filed, as_filed}, {"B copy first", swapped, b_copy}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "dis", write_file("disordered.pdb", c.text).c_str()), 2) << captured;
    EXPECT_EQ(captured.find("Fractional charge (1.64)"), std::string::npos) << captured;
    EXPECT_EQ(captured.find("27:ARG"), std::string::npos) << captured;
    int cz = 0;
    double charge = 0;
    for (const std::string &row : enabled_atoms()) {
      if (row.compare(0, 9, "A 27 ARG ") != 0) continue;
      charge += std::stod(row.substr(row.find("q=") + 2));
      const std::string name_alt = row.substr(9, row.find(" (", 9) - 9);  // the name and its location
      if (name_alt.substr(0, name_alt.size() - 1) != "CZ") continue;
      cz++;
      EXPECT_EQ(name_alt.back(), c.first_cz[16]) << row;
      char where[40];
      snprintf(where, sizeof where, "(%.3f %.3f %.3f)", std::stod(c.first_cz.substr(30, 8)),
               std::stod(c.first_cz.substr(38, 8)), std::stod(c.first_cz.substr(46, 8)));
      EXPECT_NE(row.find(where), std::string::npos) << row;
    }
    EXPECT_EQ(cz, 1);
    EXPECT_NEAR(charge, 1.0, 0.02);
  }
}

// Net charge of residue r (from 1) of chain 1.
double residue_charge(int r)
{
  char name[8], id[8];
  int first, last;
  pdb_residue(1, r, name, id, &first, &last);
  double q = 0;
  for (int i = first; i <= last; i++) q += pdb_atom_charge(i);
  return q;
}

TEST(PdbReader, HistidineIsTypedByItsProtons)
{
  struct Case {
    bool hd1, he2;
    double charge;
  } cases[] = {{true, true, 1.0}, {false, true, 0.0}, {true, false, 0.0}};
  for (const Case &cs : cases) {
    std::string text;
    int serial = 1;
    const char *gly[] = {" N", " CA", " C", " O"};
    for (const char *a : gly) { text += atom_line("ATOM", serial, a, "GLY", 'A', 1, serial, 0, 0) + "\n"; serial++; }
    const char *his[] = {" N", " CA", " C", " O", " CB", " CG", " ND1", " CD2", " CE1", " NE2"};
    for (const char *a : his) { text += atom_line("ATOM", serial, a, "HIS", 'A', 2, serial, 1, 0) + "\n"; serial++; }
    if (cs.hd1) { text += atom_line("ATOM", serial, " HD1", "HIS", 'A', 2, serial, 2, 0) + "\n"; serial++; }
    if (cs.he2) { text += atom_line("ATOM", serial, " HE2", "HIS", 'A', 2, serial, 2, 1) + "\n"; serial++; }
    for (const char *a : gly) { text += atom_line("ATOM", serial, a, "GLY", 'A', 3, serial, 3, 0) + "\n"; serial++; }
    std::string path = write_file("his.pdb", text);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "h", path.c_str()), 2);
    char name[8], id[8];
    int first, last;
    pdb_residue(1, 2, name, id, &first, &last);
    EXPECT_STREQ(name, "HIS");
    EXPECT_NEAR(residue_charge(2), cs.charge, 1e-4) << cs.hd1 << cs.he2;
  }
}

TEST(PdbReader, ModelsWithoutNumbersAreCountedAndDefaultsApply)
{
  std::string text = "MODEL\n";
  text += atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 0, 0, 0, ' ', 0.0) + "\n";
  text += "ENDMDL\nMODEL          second\n";  // the tag starts in column 16
  text += atom_line("ATOM", 2, " CA", "GLY", 'A', 1, 1, 0, 0) + "\n";
  text += "ENDMDL\n";
  std::string path = write_file("models.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "m", path.c_str()), 2);
  EXPECT_EQ(pdb_models(), 2);
  EXPECT_EQ(pdb_model_id(2), 1);  // a blank number gives the count of models read so far
  EXPECT_STREQ(pdb_model_tag(2), "second");
  EXPECT_DOUBLE_EQ(pdb_atom_occupancy(0), 0.0);
}

// Occupancy and temperature factor are kept as the file gives them, 0.00 included; only the
// hydrogens the reader adds get 1.00 and 99.99.
TEST(PdbReader, OccupancyAndTemperatureFactorAreKeptAsRead)
{
  struct Case {
    const char *columns_55_66;
    double occupancy, temperature;
  } cases[] = {{"  0.00  0.00", 0.0, 0.0},   {"  1.00  0.00", 1.0, 0.0}, {"  0.00 99.99", 0.0, 99.99},
               {"  0.35 12.50", 0.35, 12.5}, {"            ", 0.0, 0.0}, {" -1.00-10.00", -1.0, -10.0}};
  std::string text;
  int serial = 1;
  for (const Case &c : cases) {
    std::string line = atom_line("HETATM", serial, " O", "HOH", 'W', serial, 3.0 * serial, 0, 0);
    text += line.replace(54, 12, c.columns_55_66) + "\n";
    serial++;
  }
  text += atom_line("ATOM", 20, " N", "GLY", 'A', 1, 0, 5, 0, ' ', 0.0) + "\n";
  text += atom_line("ATOM", 21, " CA", "GLY", 'A', 1, 1.46, 5, 0, ' ', 0.0) + "\n";
  text += atom_line("ATOM", 22, " C", "GLY", 'A', 1, 2.0, 6.4, 0, ' ', 0.0) + "\n";
  std::string path = write_file("occupancy.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "o", path.c_str()), 2) << captured;
  for (int k = 0; k < (int)std::size(cases); k++) {
    SCOPED_TRACE(cases[k].columns_55_66);
    EXPECT_NEAR(pdb_atom_occupancy(k), cases[k].occupancy, 1e-6);
    EXPECT_NEAR(pdb_atom_temperature(k), cases[k].temperature, 1e-5);
  }
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  int added = 0;
  for (int i = (int)std::size(cases); i < atoms; i++) {
    if (pdb_atom_class(i) == 'T') continue;
    if (pdb_is_h(i)) {
      added++;
      EXPECT_DOUBLE_EQ(pdb_atom_occupancy(i), 1.0);
      EXPECT_NEAR(pdb_atom_temperature(i), 99.99, 1e-5);
    } else {
      EXPECT_DOUBLE_EQ(pdb_atom_occupancy(i), 0.0);
      EXPECT_DOUBLE_EQ(pdb_atom_temperature(i), 20.0);
    }
  }
  EXPECT_GT(added, 0);
}

// An atom line that holds NUL bytes is skipped with the warning of other unreadable atom lines,
// which names the first NUL's column and shows each NUL as ^@: NULs in place of bytes anywhere in
// the line, or before its record name.  Another line with NULs is passed over like an unknown
// record, and the atoms around the damage load as they are.
TEST(PdbReader, AtomLinesWithNulBytesAreSkippedWithAWarning)
{
  const std::string bad = atom_line("ATOM", 2, " CA", "GLY", 'A', 2, 8.5, 9.5, 10.5);
  auto nul_at = [&](size_t col) {  // a NUL in place of the byte of column col
    std::string l = bad;
    l[col - 1] = '\0';
    return l;
  };
  auto shown_at = [&](size_t col) { return bad.substr(0, col - 1) + "^@" + bad.substr(col); };
  struct Case {
    const char *what;
    std::string line, warning;  // warning empty: none
  } cases[] = {
      {"in the x field", nul_at(35),
       "Ignoring atom CA of residue A 2:GLY at line 2 of PDB file %s: a NUL byte in column 35.\n" + shown_at(35)},
      {"after the numbers", bad + std::string("\0\0", 2) + "  C",
       "Ignoring atom CA of residue A 2:GLY at line 2 of PDB file %s: a NUL byte in column 67.\n" + bad + "^@^@  C"},
      {"in the record name", nul_at(3),
       "Ignoring atom CA of residue A 2:GLY at line 2 of PDB file %s: a NUL byte in column 3.\n" + shown_at(3)},
      {"before the record name", std::string("\0\0\0", 3) + bad,
       "Ignoring atom CA of residue A 2:GLY at line 2 of PDB file %s: a NUL byte in column 1.\n^@^@^@" + bad},
      {"a remark", std::string("REMARK\0 3", 9), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = atom_line("ATOM", 1, " CA", "GLY", 'A', 1, -7.5, 12.0, 0.25) + "\n" + c.line + "\n" +
                             atom_line("ATOM", 3, " CA", "GLY", 'A', 3, 1.5, -2.25, 3.125) + "\n";
    const std::string path = write_file("nul.pdb", text);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "n", path.c_str()), 2);
    if (c.warning.empty()) {
      EXPECT_EQ(captured.find("Ignoring atom"), std::string::npos) << captured;
    } else {
      char expected[512];
      snprintf(expected, sizeof expected, c.warning.c_str(), path.c_str());
      EXPECT_NE(captured.find(std::string("*Warning* ") + expected + "\n"), std::string::npos) << captured;
    }
    EXPECT_EQ(loaded_heavy_atoms(), (std::vector<std::vector<double>>{{-7.5, 12.0, 0.25}, {1.5, -2.25, 3.125}}));
  }
}

// A compressed file that cannot be read to its end is refused whole: an error names the file and
// the decompressor's reason, nothing is loaded (not the atoms before the damage: the slot keeps the
// structure it held), and the check before opening (pdb_file_readable) refuses it the same way.
TEST(PdbReader, DamagedArchivesAreRefusedWithTheDecompressorsReason)
{
  const std::string barstar = QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb";
  const std::string gz = scratch_dir() + "barstar.pdb.gz", bz = scratch_dir() + "barstar.pdb.bz2";
  ASSERT_EQ(system(("gzip -c " + barstar + " > " + gz).c_str()), 0);
  ASSERT_EQ(system(("bzip2 -c " + barstar + " > " + bz).c_str()), 0);
  auto bytes_of = [](const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    std::string source;
    const char *name;
    bool cut;  // else one bit flipped in the middle
    const char *reason;
  } cases[] = {
      {gz, "cut.pdb.gz", true, "gzip: unexpected end of file"},
      {bz, "cut.pdb.bz2", true, "bzip2: unexpected end of file"},
      {gz, "flipped.pdb.gz", false, "gzip: "},
      {bz, "flipped.pdb.bz2", false, "bzip2: damaged data: a block fails its integrity check"},
  };
  int held = 0;
  {
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "h", barstar.c_str()), 2);
    int chains, residues, bonds;
    pdb_structure(&chains, &residues, &held, &bonds);
    ASSERT_GT(held, 700);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = bytes_of(c.source);
    if (c.cut)
      bytes.resize(bytes.size() / 2);
    else
      bytes[bytes.size() / 2] ^= 0x04;
    const std::string path = scratch_dir() + c.name;
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string error = "*Error* Failed to read PDB file: " + path + ".\n** [" + c.reason;
    {
      MessageCapture cap;
      EXPECT_EQ(pdb_file_readable(path.c_str()), 0);
      EXPECT_EQ(count_text(captured, error), 1) << captured;
    }
    MessageCapture cap;
    EXPECT_EQ(pdb_open(2, "d", path.c_str()), 0);
    EXPECT_EQ(count_text(captured, error), 1) << captured;
    EXPECT_EQ(captured.find("Loaded PDB file"), std::string::npos) << captured;
    EXPECT_EQ(captured.find("No atom data"), std::string::npos) << captured;
    EXPECT_EQ(pdb_current(), 2);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    EXPECT_EQ(atoms, held);
    EXPECT_EQ(std::string(pdb_filename()), barstar);
  }
  for (const std::string &whole : {gz, bz}) {
    MessageCapture cap;
    EXPECT_EQ(pdb_file_readable(whole.c_str()), 1);
    EXPECT_EQ(pdb_open(2, "w", whole.c_str()), 2);
    EXPECT_EQ(captured.find("*Error*"), std::string::npos) << captured;
  }
}

TEST(PdbReader, SymmetryRecordsAndTheirLimits)
{
  std::string text = atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 1, 2, 3) + "\n";
  text += "REMARK 290   SMTRY1  60  1.000000  0.000000  0.000000        0.00000\n";
  text += "REMARK 290   SMTRY2  60  0.000000  1.000000  0.000000       10.00000\n";
  text += "REMARK 290   SMTRY3  60  0.000000  0.000000  1.000000        0.00000\n";
  text += "REMARK 350   BIOMT1  60  1.000000  0.000000  0.000000        0.00000\n";
  text += "REMARK 350   BIOMT4   1  1.000000  0.000000  0.000000        0.00000\n";
  std::string path = write_file("sym.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "s", path.c_str()), 2);
  EXPECT_NE(captured.find("Too many symmetry matrices in PDB file: 61\n"), std::string::npos) << captured;
  EXPECT_NE(captured.find("Ignoring bad symmetry record in PDB file:\n"), std::string::npos);
  pdb_symmetry_type(SYMMETRY_CRYSTAL);
  EXPECT_EQ(pdb_nsymmetry(), 59);
  qov_transform t;
  pdb_get_symmetry(&t, 59);
  EXPECT_DOUBLE_EQ(t.m[7], 10.0);
  pdb_symmetry_num(59);
  EXPECT_DOUBLE_EQ(pdb_atom_pt(0).y, 12.0);
  pdb_symmetry_num(60);  // out of range: unchanged
  EXPECT_DOUBLE_EQ(pdb_atom_pt(0).y, 12.0);
  pdb_symmetry_type(SYMMETRY_NONE);
  EXPECT_DOUBLE_EQ(pdb_atom_pt(0).y, 2.0);
}

TEST(PdbReader, GarbageAndShortLinesNeverCrash)
{
  std::string text = "ATOM\nATOM      1  CA  GLY A   1    abc     1.0\nHETATM\nTER\nMODEL\nENDMDL\nCONECT    1    2\n";
  text += "ENERGY\nREMARK 350   BIOMT\n" + atom_line("ATOM", 7, " CA", "GLY", 'A', 2, 3, 3, 3) + "\n";
  std::string path = write_file("garbage.pdb", text);
  MessageCapture cap;
  EXPECT_EQ(pdb_open(2, "g", path.c_str()), 2);
  // The atom records without whole coordinates are skipped: the one atom is the last record's, at
  // its own place, beside the TER marker.
  int chains, residues, atoms, bonds;
  pdb_structure(&chains, &residues, &atoms, &bonds);
  int real = 0;
  for (int i = 0; i < atoms; i++) real += pdb_atom_class(i) != 'T' && !pdb_is_h(i);
  EXPECT_EQ(real, 1);
  int last = pdb_match_atom("CA", 0, atoms - 1);
  ASSERT_GE(last, 0);
  EXPECT_NEAR(pdb_atom_pt(last).x, 3.0, 1e-6);
  EXPECT_EQ(count_text(captured, ": coordinates that cannot be read.\n"), 2) << captured;  // HETATM, ATOM ... abc
}

// Fields that are not finite, or too large for an atom or a whole number, make their line bad: it is
// reported and skipped, every other line loads with its own values, and nothing overflows.
TEST(PdbReader, NonFiniteAndAbsurdNumbersMakeTheirLineBad)
{
  struct Case {
    const char *what;
    std::string line;   // one record among sound atoms at x = 1, 2 and 3
    const char *warning;
  } cases[] = {
      {"nan x", "ATOM      2  CA  GLY A   2         nan   0.000   0.000  1.00 20.00", "Ignoring atom CA of residue A 2:GLY at line 2 of PDB file "},
      {"1e38 y", "ATOM      2  CA  GLY A   2       0.000 1.0e+38   0.000  1.00 20.00", "beyond 1e5 A"},
      {"1e300 z", "ATOM      2  CA  GLY A   2       0.000   0.000  1e300   1.00 20.00", "beyond 1e5 A"},
      {"inf occupancy", "ATOM      2  CA  GLY A   2       0.000   0.000   0.000   inf 20.00", "a number out of range"},
      {"1e300 serial", "ATOM  1e300  CA  GLY A   2       0.000   0.000   0.000  1.00 20.00", "a number out of range"},
      {"CONECT 1e300", "CONECT1e300    2", "Ignoring bad CONECT record in PDB file:\nCONECT1e300"},
      {"CONECT partner", "CONECT    1 9e99", "Ignoring bad CONECT record"},
      {"BIOMT 1e99", "REMARK 350   BIOMT1 1e99  1.000000  0.000000  0.000000        0.00000",
       "Ignoring bad symmetry record"},
      {"BIOMT nan", "REMARK 350   BIOMT1   1       nan  0.000000  0.000000        0.00000", "Ignoring bad symmetry record"},
      {"ENERGY probe", "ENERGY      OH2        9e9       0.000   0.000   0.000 -1.000", "Ignoring bad ENERGY record"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = atom_line("HETATM", 1, " O", "HOH", 'W', 1, 1, 0, 0) + "\n" + c.line + "\n" +
                       atom_line("HETATM", 3, " O", "HOH", 'W', 3, 2, 0, 0) + "\n" +
                       atom_line("HETATM", 4, " O", "HOH", 'W', 4, 3, 0, 0) + "\n";
    std::string path = write_file("bad_numbers.pdb", text);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "b", path.c_str()), 2);
    EXPECT_NE(captured.find(c.warning), std::string::npos) << captured;
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    std::vector<double> xs;
    for (int i = 0; i < atoms; i++) {
      qov_point p = pdb_atom_pt(i);
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
      if (!pdb_is_h(i)) xs.push_back(p.x);
    }
    EXPECT_EQ(xs, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(pdb_energies(), 0);
    pdb_symmetry_type(SYMMETRY_BIOLOGICAL);
    EXPECT_EQ(pdb_nsymmetry(), 0);
    pdb_symmetry_type(SYMMETRY_NONE);
  }
}

// An atom line whose coordinates cannot be read whole (letters, a line cut short, nan, a field with
// more than a number) is skipped with a warning that names the file and the line; the atoms around
// it load with exactly their own coordinates.  Blank lines count in the numbering.
TEST(PdbReader, UnreadableCoordinatesSkipTheirLineAndNameIt)
{
  const std::string sound = atom_line("ATOM", 3, " CA", "GLY", 'A', 3, 1.5, -2.25, 3.125);
  const std::string whole = atom_line("ATOM", 2, " CA", "GLY", 'A', 2, 8.5, 9.5, 10.5);
  struct Case {
    const char *what;
    std::string line;
  } cases[] = {
      {"letters", "ATOM      2  CA  GLY A   2         abc     def     ghi  1.00 20.00"},
      {"cut at column 40", whole.substr(0, 40)},
      {"cut inside z", whole.substr(0, 50)},
      {"nan y", "ATOM      2  CA  GLY A   2       1.000     nan   0.000  1.00 20.00"},
      {"blank z", "ATOM      2  CA  GLY A   2       1.000   2.000           1.00 20.00"},
      {"two numbers", "ATOM      2  CA  GLY A   2       1.0 2   2.000   3.000  1.00 20.00"},
      {"trailing letter", "ATOM      2  CA  GLY A   2       1.000   2.000  3.000x  1.00 20.00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "REMARK   1 SOUND ATOMS AROUND ONE BAD LINE\n\n" +
                             atom_line("ATOM", 1, " CA", "GLY", 'A', 1, -7.5, 12.0, 0.25) + "\n" + c.line + "\n" +
                             sound + "\nTER\nEND\n";
    const std::string path = write_file("unreadable.pdb", text);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "u", path.c_str()), 2);
    EXPECT_NE(captured.find("*Warning* Ignoring atom CA of residue A 2:GLY at line 4 of PDB file " + path +
                            ": coordinates that cannot be read.\n" + c.line + "\n"),
              std::string::npos)
        << captured;
    EXPECT_EQ(loaded_heavy_atoms(), (std::vector<std::vector<double>>{{-7.5, 12.0, 0.25}, {1.5, -2.25, 3.125}}));
  }
}

// Past five bad lines one warning gives the count and the span; a file whose every atom line is
// bad is refused as a file without atoms is: here barstar cut at column 40.
TEST(PdbReader, ManyBadLinesAreCountedAndAFileWithoutReadableAtomsIsRefused)
{
  std::string text;
  for (int i = 1; i <= 8; i++)
    text += atom_line("ATOM", 100 + i, " CA", "GLY", 'A', 1000 + i, 0, 0, 0).substr(0, 30) + "     abc\n";
  text += atom_line("ATOM", 200, " CA", "GLY", 'A', 2000, 4, 5, 6) + "\n";
  const std::string path = write_file("many_bad.pdb", text);
  {
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "m", path.c_str()), 2);
    EXPECT_EQ(count_text(captured, "*Warning* Ignoring atom CA of residue A "), 5) << captured;
    EXPECT_NE(captured.find("at line 5 of PDB file " + path + ": coordinates that cannot be read."), std::string::npos);
    EXPECT_EQ(captured.find("at line 6 of PDB file"), std::string::npos);
    EXPECT_NE(captured.find("*Warning* Skipped 8 atom lines of PDB file " + path + " in all, from line 1 to line 8.\n"),
              std::string::npos)
        << captured;
    EXPECT_NEAR(pdb_atom_pt(0).z, 6.0, 1e-6);
  }

  const std::string barstar = QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb";
  std::ifstream in(barstar);
  std::string line, cut;
  while (std::getline(in, line)) cut += line.substr(0, 40) + "\n";
  const std::string cut_path = write_file("cut.pdb", cut);
  const FileCounts file = count_records(barstar);
  ASSERT_GT(file.atoms, 700);
  MessageCapture cap;
  EXPECT_EQ(pdb_open(2, "cut", cut_path.c_str()), 0);
  EXPECT_NE(captured.find("Skipped " + std::to_string(file.atoms) + " atom lines of PDB file " + cut_path + " in all"),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find("*Warning* No atom data found in PDB file: " + cut_path + "\n"), std::string::npos);
  EXPECT_EQ(captured.find("Loaded PDB file"), std::string::npos);
}

// The bounds hold the atoms as read and placed, not the TER markers at the origin: for barstar
// moved 500 A away they lie within a hydrogen's reach of the file's own coordinate ranges.
TEST(PdbReader, BoundsHoldTheAtomsNotTheTerMarkers)
{
  std::ifstream in(QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb");
  std::string line, text;
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0) {
      char xyz[32];
      double v[3];
      for (int k = 0; k < 3; k++) {
        v[k] = std::stod(line.substr(30 + 8 * k, 8)) + 500.0 * (k + 1) / 3;
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
      snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", v[0], v[1], v[2]);
      line.replace(30, 24, xyz);
    }
    text += line + "\n";
  }
  ASSERT_EQ(count_text(text, "\nTER"), 1);
  const std::string path = write_file("far.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "far", path.c_str()), 2);
  const float *b = pdb_current_struct()->bounds;
  for (int k = 0; k < 3; k++) {
    EXPECT_LE(b[2 * k], lo[k] + 1e-3) << k;
    EXPECT_GE(b[2 * k], lo[k] - 1.1) << k;
    EXPECT_GE(b[2 * k + 1], hi[k] - 1e-3) << k;
    EXPECT_LE(b[2 * k + 1], hi[k] + 1.1) << k;
  }
  const qov_box box = pdb_box();
  EXPECT_NEAR(d_box(box), std::sqrt(std::pow(b[1] - b[0], 2) + std::pow(b[3] - b[2], 2) + std::pow(b[5] - b[4], 2)),
              1e-3);
}

// Model numbers are kept as shorts: one past that range is reported and numbered as a blank one.
TEST(PdbReader, ModelNumbersOutOfRangeAreReportedNotWrapped)
{
  std::string text = "MODEL 99999999\n" + atom_line("ATOM", 1, " CA", "GLY", 'A', 1, 0, 0, 0) + "\nENDMDL\n";
  text += "MODEL    32767\n" + atom_line("ATOM", 2, " CA", "GLY", 'A', 1, 1, 0, 0) + "\nENDMDL\n";
  std::string path = write_file("model_numbers.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "m", path.c_str()), 2);
  ASSERT_EQ(pdb_models(), 2);
  EXPECT_EQ(pdb_model_id(1), 0);
  EXPECT_EQ(pdb_model_id(2), 32767);
  EXPECT_NE(captured.find("Model number out of range in PDB file, read as 0:\nMODEL 99999999\n"), std::string::npos)
      << captured;
}

TEST(PdbBonds, PeptideLinksFollowTheDistanceRule)
{
  struct Case {
    double gap;
    bool linked;
  } cases[] = {{1.33, true}, {3.5, true}, {3.6, false}};
  for (const Case &cs : cases) {
    std::string text;
    text += atom_line("ATOM", 1, " N", "GLY", 'A', 1, -1.45, 0, 0) + "\n";
    text += atom_line("ATOM", 2, " CA", "GLY", 'A', 1, 0, 0, 0) + "\n";
    text += atom_line("ATOM", 3, " C", "GLY", 'A', 1, 1.52, 0, 0) + "\n";
    double n = 1.52 + cs.gap;
    text += atom_line("ATOM", 4, " N", "GLY", 'A', 2, n, 0, 0) + "\n";
    text += atom_line("ATOM", 5, " CA", "GLY", 'A', 2, n + 1.45, 0, 0) + "\n";
    std::string path = write_file("link.pdb", text);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "l", path.c_str()), 2);
    int c, r, a, b;
    pdb_structure(&c, &r, &a, &b);
    bool found = false;
    for (int k = 1; k <= b; k++) {
      int a1, a2;
      pdb_bond_atoms(1, k, &a1, &a2);
      found |= !strcmp(pdb_atom_iname(a1), "C") && !strcmp(pdb_atom_iname(a2), "N");
    }
    EXPECT_EQ(found, cs.linked) << "gap " << cs.gap;
  }
}

TEST(PdbBonds, CaTraceBondsConsecutiveAlphaCarbons)
{
  std::string text;
  for (int k = 0; k < 3; k++) text += atom_line("ATOM", k + 1, " CA", "ALA", 'A', k + 1, 3.8 * k + 0.5 * k, 0, 0) + "\n";
  std::string path = write_file("trace.pdb", text);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(2, "t", path.c_str()), 2);
  EXPECT_NE(captured.find("Chain A looks like a CA-trace.\n"), std::string::npos);
  int c, r, a, b;
  pdb_structure(&c, &r, &a, &b);
  EXPECT_EQ(b, 2);
}

TEST(PdbBonds, UnknownResidueUsesCONECTOrTheDistanceRule)
{
  std::string lig;
  lig += atom_line("HETATM", 1, " C1", "LIG", 'L', 1, 0, 0, 0) + "\n";
  lig += atom_line("HETATM", 2, " C2", "LIG", 'L', 1, 1.5, 0, 0) + "\n";
  lig += atom_line("HETATM", 3, " S1", "LIG", 'L', 1, 1.5, 1.9, 0) + "\n";
  lig += atom_line("HETATM", 4, " C3", "LIG", 'L', 1, 0, 1.9, 0) + "\n";
  {
    std::string path = write_file("lig1.pdb", lig);
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "l", path.c_str()), 2);
    EXPECT_NE(captured.find("Using distance heuristic for bonds in unknown residue: LIG"), std::string::npos);
    int c, r, a, b;
    pdb_structure(&c, &r, &a, &b);
    EXPECT_EQ(b, 3);  // C1-C2, S1-C3 and C2-S1 (1.9, near sulphur); C1-C3 at 1.9 is too long for carbons
  }
  {
    std::string path = write_file("lig2.pdb", lig + "CONECT    1    4\n");
    MessageCapture cap;
    ASSERT_EQ(pdb_open(2, "l", path.c_str()), 2);
    EXPECT_EQ(captured.find("distance heuristic"), std::string::npos);
    int c, r, a, b;
    pdb_structure(&c, &r, &a, &b);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(pdb_bond_flag(1, 1), 2);
  }
}

TEST(PdbSecondaryStructure, UbiquitinHelixThroughTheStrideProgram)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  if (system("command -v mkdssp >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkdssp not installed";
  std::string bin = QOV_TEST_BIN;
  std::string stride = bin.substr(0, bin.rfind('/')) + "/stride";
  setenv("QOV_STRIDE", stride.c_str(), 1);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(1, "ubq", ubiquitin.c_str()), 1);
  for (int r = 23; r <= 34; r++) EXPECT_EQ(pdb_sstype(1, r), 4) << r;
  for (int r = 2; r <= 7; r++) EXPECT_EQ(pdb_sstype(1, r), 1) << r;
  EXPECT_EQ(pdb_sstype(1, 1), 0);
  EXPECT_EQ(pdb_sstype(9, 1), 0);
  unsetenv("QOV_STRIDE");
}

TEST(PdbSecondaryStructure, MissingProgramGivesOneErrorAndCoil)
{
  if (!readable(ubiquitin)) GTEST_SKIP() << "freesasa test data not installed";
  setenv("QOV_STRIDE", "/nonexistent/stride", 1);
  MessageCapture cap;
  ASSERT_EQ(pdb_open(1, "ubq", ubiquitin.c_str()), 1);
  captured.clear();
  EXPECT_EQ(pdb_sstype(1, 25), 0);
  EXPECT_EQ(pdb_sstype(1, 26), 0);
  size_t first = captured.find("Failed to run stride on: ");
  EXPECT_NE(first, std::string::npos) << captured;
  EXPECT_EQ(captured.find("Failed to run stride on: ", first + 1), std::string::npos);
  unsetenv("QOV_STRIDE");
}
