// Lint of the installed reference data files, read here with a parser of its own: line lengths,
// whole charges per residue under every terminal combination, names that must exist in the atom
// types, OPLS and hydrogen-bond rows for every code used, and no residue block twice.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

std::string data_path(const std::string &name) { return std::string(QOV_TEST_ROOT) + "/data/" + name; }

// The lines of a data file with comments cut and split into fields; empty lines dropped.
std::vector<Fields> read_rows(const std::string &name, const char *comments = "#")
{
  // Gives each row as whitespace-separated fields. A missing file fails the expectation but still
  // returns an empty list, because a function with a return value can't use ASSERT; callers then
  // just loop over nothing.
  std::ifstream in(data_path(name));
  EXPECT_TRUE(in.good()) << name;
  std::vector<Fields> rows;
  std::string line;
  while (std::getline(in, line)) {
    // `comments` is a set of characters, not a marker string: "#!" cuts at whichever of the two
    // comes first. Without a match the search gives npos and the whole line is kept.
    line = line.substr(0, line.find_first_of(comments));
    std::istringstream words(line);
    Fields f;
    for (std::string w; words >> w;) f.push_back(w);
    if (!f.empty()) rows.push_back(f);
  }
  return rows;
}

struct AtomRow {
  double charge;
  int opls, donor, acceptor;
  char cls;
};

// atom_types.dat as residue -> atom -> row, with the residue order of the file.
struct AtomTypes {
  // Sorted by name, so file order is lost here; `order` keeps it per residue.
  std::map<std::string, std::map<std::string, AtomRow>> residues;
  std::map<std::string, std::vector<std::string>> order;
  // Residues whose rows resume after another residue's rows. The reader reaches only the first
  // run, so rows in a later one would have no effect.
  std::vector<std::string> repeated;
};

// Parses rows of six fields, or eight when donor and acceptor codes follow. A row of seven fails
// the expectation but is still stored with both codes 0; a shorter one is dropped.
AtomTypes read_atom_types()
{
  AtomTypes t;
  std::string previous;
  for (const Fields &f : read_rows("atom_types.dat")) {
    EXPECT_TRUE(f.size() == 6 || f.size() == 8) << f[0] << " " << f[1];
    if (f.size() < 6) continue;
    // This test must run before the map is indexed below, since operator[] creates the residue's
    // entry. For the run SER, HOH, SER, the second SER differs from `previous` and is already in
    // the map, so it is recorded once.
    if (f[0] != previous && t.residues.count(f[0])) t.repeated.push_back(f[0]);
    previous = f[0];
    // Braces follow the member order of AtomRow, not the column order: charge is column 3, the
    // OPLS code column 5, and the class, from column 4, comes last. Only the first character of
    // the class is kept.
    AtomRow r{std::stod(f[3]), std::stoi(f[5]), f.size() == 8 ? std::stoi(f[6]) : 0,
              f.size() == 8 ? std::stoi(f[7]) : 0, f[4][0]};
    EXPECT_FALSE(t.residues[f[0]].count(f[1])) << "atom twice: " << f[0] << " " << f[1];
    t.residues[f[0]][f[1]] = r;
    t.order[f[0]].push_back(f[1]);
  }
  return t;
}

struct ResidueKinds {
  std::vector<std::string> amino, nucleic;
};

ResidueKinds read_residue_kinds()
{
  ResidueKinds k;
  for (const Fields &f : read_rows("residue_types.dat")) {
    if (f[0] == "AA") k.amino.push_back(f[1]);
    if (f[0] == "DNA" || f[0] == "RNA") k.nucleic.push_back(f[1]);
  }
  return k;
}

// Charge of a residue holding `atoms`, each typed from the first group in `groups` that has it.
double typed_charge(const AtomTypes &t, const std::set<std::string> &atoms, const Fields &groups)
{
  double sum = 0;
  for (const std::string &a : atoms) {
    bool found = false;
    for (const std::string &g : groups) {
      auto r = t.residues.find(g);
      if (r == t.residues.end() || !r->second.count(a)) continue;
      sum += r->second.at(a).charge;
      found = true;
      break;
    }
    EXPECT_TRUE(found) << "untyped atom " << a << " in " << groups.back();
  }
  return sum;
}

// Uses find so that asking for an unknown residue gives an empty set and leaves the table as it
// was.
std::set<std::string> names_of(const AtomTypes &t, const std::string &residue)
{
  std::set<std::string> s;
  auto r = t.residues.find(residue);
  if (r != t.residues.end())
    for (const auto &a : r->second) s.insert(a.first);
  return s;
}

// The atoms a residue may hold: its own and those of the groups that serve it.
std::set<std::string> known_atoms(const AtomTypes &t, const ResidueKinds &k, const std::string &residue)
{
  // Amino acids also accept the atoms of NTER and CTER, nucleotides those of 5TER, 3TER and RNAP.
  // A residue in neither list, such as water, gets only its own atoms.
  std::set<std::string> s = names_of(t, residue);
  Fields groups;
  for (const std::string &n : k.amino)
    if (n == residue) groups = {"NTER", "CTER"};
  for (const std::string &n : k.nucleic)
    if (n == residue) groups = {"5TER", "3TER", "RNAP"};
  for (const std::string &g : groups)
    for (const std::string &a : names_of(t, g)) s.insert(a);
  return s;
}

// The margin absorbs rounding from adding decimal charges in binary: -1.0004 passes as -1, while
// 0.998 is 0.002 off and fails.
bool whole(double q) { return std::fabs(q - std::round(q)) < 1e-3; }

class DataLint : public ::testing::Test {
 protected:
  // Runs before each test, so both tables are read afresh and a malformed row is reported under
  // every test of the fixture.
  void SetUp() override
  {
    types = read_atom_types();
    kinds = read_residue_kinds();
  }
  AtomTypes types;
  ResidueKinds kinds;
};

TEST_F(DataLint, NoLineIsLongerThanItsFileAllows)
{
  const char *files[] = {"atom_types.dat", "residue_types.dat", "opls_data.dat", "hbond_data.dat",
                         "atom_bonds.dat", "atom_colours.dat", "chain_colours.dat", "atom_names.dat",
                         "rgb_colours.dat", "atom_templates.dat", "torsion_types.dat", "grid_data.dat",
                         "torsion_data.dat"};
  for (const char *name : files) {
    // The atom type reader ignores what lies beyond the 80th character, so a longer line would
    // silently lose fields. getline strips the newline, which therefore doesn't count towards the
    // limit.
    size_t limit = std::string(name) == "torsion_data.dat" ? 200 : 80;
    std::ifstream in(data_path(name));
    ASSERT_TRUE(in.good()) << name;
    int n = 0;
    for (std::string line; std::getline(in, line); n++) EXPECT_LE(line.size(), limit) << name << ":" << n + 1;
    EXPECT_GT(n, 2) << name;
  }
}

TEST_F(DataLint, EveryStandardResidueHasTypesAndBondsOnce)
{
  // front() would be undefined on an empty vector, but gtest evaluates the streamed message only
  // when the expectation fails, and then there is an element. The same holds for begin() in the
  // bond check below.
  EXPECT_TRUE(types.repeated.empty()) << "repeated block: " << types.repeated.front();
  for (const char *pseudo : {"elm", "UNK", "NTER", "CTER", "5TER", "3TER", "RNAP"})
    EXPECT_TRUE(types.residues.count(pseudo)) << pseudo;
  std::set<std::string> bonded, repeated;
  std::string previous;
  for (const Fields &f : read_rows("atom_bonds.dat")) {
    ASSERT_EQ(5u, f.size());
    // Bond templates are matched by runs too, so a second run of the same residue would never be
    // reached.
    if (f[0] != previous && bonded.count(f[0])) repeated.insert(f[0]);
    previous = f[0];
    bonded.insert(f[0]);
  }
  EXPECT_TRUE(repeated.empty()) << "repeated bond block: " << *repeated.begin();
  for (const auto *list : {&kinds.amino, &kinds.nucleic})
    for (const std::string &r : *list) {
      EXPECT_TRUE(types.residues.count(r)) << r;
      EXPECT_TRUE(bonded.count(r)) << r;
    }
  EXPECT_GE(kinds.amino.size(), 20u);
  EXPECT_GE(kinds.nucleic.size(), 8u);
}

// Every amino acid, alone and as the first or last of its chain, and every nucleotide as DNA and
// as RNA, at either end, carries a whole charge once typed group by group as the reader does.
TEST_F(DataLint, ChargesAreWholeUnderEveryTerminalGroup)
{
  for (const std::string &r : kinds.amino) {
    std::set<std::string> mid = names_of(types, r);
    std::set<std::string> first = mid, last = mid;
    // Erasing does nothing for a residue that has no H.
    first.erase("H");  // the first residue gets the charged amine instead
    first.insert({"H1", "H2", "H3"});
    last.insert("OXT");
    EXPECT_PRED1(whole, typed_charge(types, mid, {r})) << r;
    // NTER comes first so that any atom it shares with the residue takes the charge of the charged
    // end; the remaining atoms fall through to the residue's own rows.
    EXPECT_PRED1(whole, typed_charge(types, first, {"NTER", r})) << r << " first";
    EXPECT_PRED1(whole, typed_charge(types, last, {"CTER", r})) << r << " last";
  }
  for (const std::string &r : kinds.nucleic) {
    for (bool rna : {false, true}) {
      std::set<std::string> mid = names_of(types, r);
      // The residue's own rows describe the DNA form; RNA adds the 2' hydroxyl, typed from RNAP.
      if (rna) mid.insert({"O2*", "HO*2"});
      std::set<std::string> first = mid, last = mid;
      // The 5' end carries a hydroxyl hydrogen in place of the phosphate, while the 3' end keeps
      // its phosphate and gains HO*3.
      for (const char *a : {"P", "O1P", "O2P"}) first.erase(a);
      first.insert("HO*5");
      last.insert("HO*3");
      Fields own = rna ? Fields{"RNAP", r} : Fields{r};
      // The order matters: the end group overrides RNAP, which in turn overrides the base residue
      // for the sugar atoms they share.
      Fields five = rna ? Fields{"5TER", "RNAP", r} : Fields{"5TER", r};
      Fields three = rna ? Fields{"3TER", "RNAP", r} : Fields{"3TER", r};
      std::string what = r + (rna ? " RNA" : " DNA");
      EXPECT_PRED1(whole, typed_charge(types, mid, own)) << what;
      EXPECT_PRED1(whole, typed_charge(types, first, five)) << what << " 5'";
      EXPECT_PRED1(whole, typed_charge(types, last, three)) << what << " 3'";
    }
  }
  for (const char *water : {"HOH", "WAT"}) EXPECT_PRED1(whole, typed_charge(types, names_of(types, water), {water}));
}

TEST_F(DataLint, BondedTemplatedTorsionAndGridAtomsExist)
{
  for (const Fields &f : read_rows("atom_bonds.dat")) {
    std::set<std::string> known = known_atoms(types, kinds, f[0]);
    EXPECT_TRUE(known.count(f[1])) << "bond atom " << f[0] << " " << f[1];
    EXPECT_TRUE(known.count(f[2])) << "bond atom " << f[0] << " " << f[2];
  }
  std::set<std::pair<std::string, std::string>> templated;
  for (const Fields &f : read_rows("atom_templates.dat")) {
    ASSERT_EQ(10u, f.size());
    std::string residue = f[0];
    // The end groups are not in the residue lists, so known_atoms would give them only their own
    // atoms. Their templates also refer to backbone atoms, so they are checked against ALA or A,
    // which bring in the end groups as well.
    if (residue == "NTER" || residue == "CTER") residue = "ALA";
    if (residue == "5TER" || residue == "3TER") residue = "A";
    std::set<std::string> known = known_atoms(types, kinds, residue);
    // Field 2 is left out because it is the output name, where a leading x stands for a blank, as
    // in xHG.
    for (int i : {1, 3, 4, 5}) EXPECT_TRUE(known.count(f[i])) << "template atom " << f[0] << " " << f[i];
    // Fields 6 to 8 are a direction that gets multiplied by the distance in field 9, so it must
    // have unit length: (0.6, 0, 0.8) passes, while a length of 0.99 would place the hydrogen 1%
    // too close.
    double len = std::sqrt(std::stod(f[6]) * std::stod(f[6]) + std::stod(f[7]) * std::stod(f[7]) +
                           std::stod(f[8]) * std::stod(f[8]));
    EXPECT_NEAR(1.0, len, 1e-3) << f[0] << " " << f[1];
    templated.insert({f[0], f[1]});
  }
  // Every polar hydrogen the reader may add has a template: residue ones by residue, chain ends
  // by their group.
  for (const auto &r : types.residues) {
    for (const auto &a : r.second) {
      const AtomRow &row = a.second;
      // A nonzero charge marks a hydrogen as polar: one with 0.435 needs a template, one with 0.0
      // doesn't. Class w is water, whose hydrogens are exempt.
      if (a.first[0] != 'H' || row.charge == 0.0 || row.cls == 'w') continue;
      if (r.first == "RNAP" || r.first == "elm" || r.first == "UNK") continue;  // not residues
      EXPECT_TRUE(templated.count({r.first, a.first})) << "no template for " << r.first << " " << a.first;
    }
  }
  // RNAP was skipped above, so its 2' hydroxyl hydrogen is checked here under each residue that
  // can carry it.
  for (const char *r : {"A", "C", "G", "U"}) EXPECT_TRUE(templated.count({r, "HO*2"})) << r;

  for (const Fields &f : read_rows("torsion_types.dat")) {
    ASSERT_GE(f.size(), 5u);
    ASSERT_LE(f.size(), 8u);
    // Only the residue's own atoms count here; names from terminal groups are not accepted.
    for (size_t i = 1; i < f.size(); i++) EXPECT_TRUE(names_of(types, f[0]).count(f[i])) << f[0] << " " << f[i];
  }
  // This file also uses ! for comments, even after the value on a data line.
  for (const Fields &f : read_rows("grid_data.dat", "#!")) {
    ASSERT_EQ(5u, f.size());
    EXPECT_TRUE(known_atoms(types, kinds, f[2]).count(f[0])) << "grid atom " << f[2] << " " << f[0];
    EXPECT_TRUE(f[3] == "DRY" || f[3] == "N3+" || f[3] == "O::") << f[3];
  }
}

TEST_F(DataLint, EveryOplsCodeAndHydrogenBondPairUsedHasARow)
{
  std::set<int> codes, donors, acceptors;
  for (const auto &r : types.residues)
    for (const auto &a : r.second) {
      codes.insert(a.second.opls);
      // Code 0 means the atom has no such role, so it needs no row in the hydrogen-bond table.
      if (a.second.donor) donors.insert(a.second.donor);
      if (a.second.acceptor) acceptors.insert(a.second.acceptor);
      EXPECT_LE(a.second.donor, 9) << r.first << " " << a.first;
      EXPECT_LE(a.second.acceptor, 9) << r.first << " " << a.first;
      if (a.second.donor) {
        EXPECT_EQ('H', a.first[0]) << "donor code on a heavy atom: " << a.first;
      }
    }
  std::set<int> opls;
  for (const Fields &f : read_rows("opls_data.dat")) opls.insert(std::stoi(f[0]));
  for (int c : codes) EXPECT_TRUE(opls.count(c)) << "OPLS code without a row: " << c;
  std::set<std::pair<int, int>> pairs;
  for (const Fields &f : read_rows("hbond_data.dat"))
    if (std::stod(f[2]) != 0 && std::stod(f[3]) != 0) pairs.insert({std::stoi(f[0]), std::stoi(f[1])});
  // Any donor may meet any acceptor, so the full product is required: 2 donor codes and 3 acceptor
  // codes need 6 rows. Pairs are ordered donor first, so a row 1 4 doesn't serve 4 1.
  for (int d : donors)
    for (int a : acceptors) EXPECT_TRUE(pairs.count({d, a})) << "no hydrogen-bond row " << d << " " << a;
}

TEST_F(DataLint, ColoursNameRealColoursAndTheDefaultNumbersLandOnThem)
{
  std::vector<std::string> colours;
  for (const Fields &f : read_rows("rgb_colours.dat")) {
    ASSERT_EQ(4u, f.size());
    colours.push_back(f[3]);
  }
  // Stops the test before the fixed indices below could run past the end; index 395 needs at least
  // 396 rows.
  ASSERT_GT(colours.size(), 395u);
  // A colour's number is its row position counted from 0, so inserting or removing a row shifts
  // every later number and the defaults with it.
  EXPECT_EQ("snow", colours[0]);
  EXPECT_EQ("GhostWhite", colours[1]);
  EXPECT_EQ("gold3", colours[310]);     // the default aromatic slab colour
  EXPECT_EQ("HotPink3", colours[395]);  // the default peptide plane colour
  std::set<std::string> named(colours.begin(), colours.end());
  for (const char *c : {"black", "white", "cyan", "orange", "green4", "yellow3", "NavajoWhite", "grey50",
                        "grey20", "purple", "blue", "green", "red", "magenta"})
    EXPECT_TRUE(named.count(c)) << c;
  for (const Fields &f : read_rows("atom_colours.dat")) {
    ASSERT_EQ(3u, f.size());
    EXPECT_TRUE(named.count(f[2])) << f[2];
    // UNK rows serve atoms that have no row under their own residue, so their names need not exist
    // in a residue block.
    if (f[0] != "UNK" && f[0] != "N/A") {
      EXPECT_TRUE(names_of(types, f[0]).count(f[1])) << f[0] << " " << f[1];
    }
  }
  std::set<std::string> chains;
  for (const Fields &f : read_rows("chain_colours.dat")) {
    ASSERT_EQ(2u, f.size());
    EXPECT_EQ(1u, f[0].size());
    EXPECT_TRUE(named.count(f[1])) << f[1];
    chains.insert(f[0]);
  }
  for (const char *id : {"0", "A", "Z", "a"}) EXPECT_TRUE(chains.count(id)) << id;
}

TEST_F(DataLint, RotamerLinesHaveNineteenFieldsForKnownTypes)
{
  std::set<std::string> typed;
  for (const Fields &f : read_rows("torsion_types.dat")) typed.insert(f[0]);
  EXPECT_LE(typed.size(), 30u);
  int lines = 0;
  for (const Fields &f : read_rows("torsion_data.dat")) {
    EXPECT_EQ(19u, f.size()) << f[0];
    EXPECT_TRUE(typed.count(f[0])) << f[0];
    lines++;
  }
  EXPECT_GE(lines, (int)typed.size());
}

}  // namespace

namespace {

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string &path)
{
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed data files are what tools/make_data.py makes from tools/topology.py.
TEST(DataSource, CommittedFilesMatchTheGenerator)
{
  if (system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  // mkdtemp overwrites the X characters in place, so this has to be a writable array, not a
  // pointer to a literal.
  char pattern[] = "/tmp/qov_make_data_XXXXXX";
  std::string out = mkdtemp(pattern);
  std::string cmd = "python3 '" + std::string(QOV_TEST_ROOT) + "/tools/make_data.py' '" + out + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
  for (const char *name : {"atom_types.dat", "residue_types.dat", "opls_data.dat", "hbond_data.dat",
                           "atom_bonds.dat", "atom_colours.dat", "chain_colours.dat", "atom_names.dat",
                           "rgb_colours.dat", "atom_templates.dat", "torsion_types.dat", "grid_data.dat",
                           "torsion_data.dat"}) {
    std::string made = slurp(out + "/" + name);
    // Only the colour table may come out empty; any other empty output is compared and fails
    // against a filled data file.
    if (made.empty() && std::string(name) == "rgb_colours.dat") continue;  // no X.Org rgb.txt here
    EXPECT_EQ(made, slurp(data_path(name))) << name << " differs from tools/make_data.py's output";
  }
  // Differences above are expectations, not assertions, so the temporary directory is still
  // removed after a mismatch.
  ASSERT_EQ(0, system(("rm -rf '" + out + "'").c_str()));
}

}  // namespace
