// The reference-table readers on small fixture files: bad lines, field counts, repeated groups,
// the search order and the lookups with their fallbacks.
#include <cmath>
#include <cstring>
#include <string>

#include "molecules/qov_data_file.h"
#include "tests/molecules/data_tables_fixture.h"

using data_tables::DataTables;
using data_tables::messages;

static const char *Hint = "Make sure that QOV_ROOT is set to Qov's home directory.\n";

static int count(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Every reader reports a malformed line with its own message, quoting the line without its
// comment, and goes on with the next line.
TEST_F(DataTables, EachReaderReportsBadLinesAndKeepsTheGoodOnes)
{
  struct Case {
    const char *file, *text;
    int (*open)(const char *);
    int good;
    const char *message;
  } cases[] = {
      {"types.dat", "ALA CA 1.9 0.2 b 5 1 # seven fields\nALA CB 1.9 0.0 s 7\nALA N 1.6 x b 1\n"
                    "ALA H 1.1 0.3 b 2 1 0\nALANINE O 1.4 -0.5 b 4\n",
       qov_open_atom_data, 2, "Bad atom type: line ignored: ALA CA 1.9 0.2 b 5 1 \n"},
      {"res.dat", "AA ALA A\nPEPTIDE XYZ X\nUNK HOH -\nDNA DA A\nAA LONG L\n", qov_open_residue_data, 2,
       "Bad residue type: line ignored: PEPTIDE XYZ X\n"},
      {"names.dat", "elm ZN Zn\nDA OP1\nDA C1' C1*\n", qov_open_names, 2,
       "Bad atom name: line ignored: DA OP1\n"},
      {"grid.dat", "N1 X ALA O:: -1.5 ! note\nCB C ALA DRY\nNZ N LYS O:: -6\n", qov_open_grid_data, 2,
       "Bad grid line ignored: CB C ALA DRY\n"},
      {"opls.dat", "1 3.25 0.17\n2 3.0\n3 3.75 0.105\n", qov_open_opls_data, 2,
       "Bad opls type: line ignored: 2 3.0\n"},
      {"hb.dat", "1 4 100 50\n1 4 x 50\n2 2 100 50\n", qov_open_hbond_data, 2,
       "Bad hbond type: line ignored: 1 4 x 50\n"},
      {"bonds.dat", "ALA N CA 1 b\nALA CA CB 1\nALA C O 1 b\n", qov_open_bond_template, 2,
       "Bad atom bond: line ignored: ALA CA CB 1\n"},
      {"tmpl.dat", "SER HG xHG OG CB CA -0.94 0 0.33 0.96\nSER HG xHG OG CB CA -0.94 0 0.33\n",
       qov_open_template, 1, "Bad atom template: line ignored: SER HG xHG OG CB CA -0.94 0 0.33\n"},
      {"rgb.dat", "0 0 0 black\n255 255 white\n255 255 255 white\n300 0 0 toored\n", qov_rgb_open, 2,
       "Bad RGB colour: line ignored: 255 255 white\n"},
      {"acol.dat", "UNK C\nUNK N black\n", qov_open_atom_colours, 1,
       "Bad atom colour: line ignored: UNK C\n"},
      {"ccol.dat", "A\nB black\nCD black\n", qov_open_chain_colours, 1,
       "Bad chain colour: line ignored: A\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    messages().clear();
    EXPECT_EQ(c.good, c.open(file(c.file, c.text).c_str()));
    EXPECT_TRUE(said(c.message)) << messages();
  }
}

// A missing file is reported with the reader's own message and the reason; the QOV_ROOT hint comes
// only where the default file was searched for, never after a name given.  The table stays empty,
// so lookups find nothing.  The atom types a user names (open_data)
// are the exception: a file that cannot be opened, or that holds no atom type, is an error and
// keeps the table.
TEST_F(DataTables, MissingFilesAreReportedWithTheReasonAndTheRootHintOnlyAfterASearch)
{
  std::string gone = dir + "/none.dat";
  ASSERT_EQ(1, qov_open_atom_data(file("mine.dat", "ALA CA 1.23 0.0 b 5\n").c_str()));
  struct Case {
    int (*open)(const char *);
    const char *message;
  } cases[] = {
      {qov_open_atom_data, "*Error* Failed to open atom data file: "},
      {qov_open_residue_data, "*Warning* Failed to open residue type file: "},
      {qov_open_names, "*Error* Failed to open atom names file: "},
      {qov_open_grid_data, "Failed to open grid data file: "},
      {qov_open_opls_data, "*Error* Failed to open OPLS data file: "},
      {qov_open_hbond_data, "*Error* Failed to open hbond data file: "},
      {qov_open_bond_template, "Failed to open atom bonds file: "},
      {qov_open_template, "*Error* Failed to open hydrogen template file: "},
      {qov_rgb_open, "*Error* Failed to read RGB colour data file: "},
      {qov_open_atom_colours, "*Error* Failed to open atom colour file: "},
      {qov_open_chain_colours, "*Error* Failed to open chain colour file: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    messages().clear();
    EXPECT_EQ(0, c.open(gone.c_str()));
    EXPECT_TRUE(said(std::string(c.message) + gone + "\n** [No such file or directory]\n")) << messages();
    EXPECT_FALSE(said(Hint)) << messages();
  }

  float radius = 7.0f;
  EXPECT_EQ(1, qov_atom_data("ALA", "CA", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1.23f, radius);

  // A named file with no row, or rows that are all bad, keeps the table too.
  for (const char *text : {"# no rows\n", "", "no atom type here\n"}) {
    messages().clear();
    const std::string empty = file("empty.dat", text);
    EXPECT_EQ(0, qov_open_atom_data(empty.c_str()));
    EXPECT_TRUE(said("*Error* No atom types found in atom data file: " + empty +
                     " - the table loaded before stays.\n"))
        << messages();
    radius = 7.0f;
    EXPECT_EQ(1, qov_atom_data("ALA", "CA", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1.23f, radius);
  }

  // With the table emptied (the default file missing under a wrong QOV_ROOT), lookups find nothing
  // and do not read the file again: it was reported, with the hint, when it was opened.  Once the
  // lookups may try again (a new PDB file), the first one reads and reports it once more.
  setenv("QOV_ROOT", dir.c_str(), 1);
  messages().clear();
  EXPECT_EQ(0, qov_open_atom_data(""));
  EXPECT_EQ(1, count(messages(), Hint)) << messages();
  radius = 7.0f;
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(0, qov_atom_data("ALA", "CA", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(7.0f, radius);
  EXPECT_EQ(1, count(messages(), Hint)) << messages();
  qov_data_new_round();
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(0, qov_atom_data("ALA", "CA", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, count(messages(), Hint)) << messages();
  double c = 1, d = 1;
  EXPECT_EQ(0, qov_hbond_data(1, 4, &c, &d));
  EXPECT_EQ(0.0, c);
  EXPECT_EQ(1, qov_rgb_s2n("white"));
  EXPECT_EQ(-1, qov_chain_colour('A'));
  EXPECT_STREQ("HB1", qov_internal_name("ALA", "1HB"));
}

// The tables that every atom or residue of a structure asks for read a missing file once for each
// PDB file (each round), however many lookups find them empty, and report it once.
TEST_F(DataTables, LookupsReadAMissingTableOncePerPdbFile)
{
  struct Case {
    int (*open)(const char *);
    void (*lookup)();
    const char *failure;
  } cases[] = {
      {qov_open_atom_data, [] { qov_atom_data("ALA", "CA", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       "Failed to open atom data file: "},
      {qov_open_names, [] { qov_internal_name("ALA", "1HB"); }, "Failed to open atom names file: "},
      {qov_open_atom_colours, [] { qov_atom_colour("ALA", "CA"); }, "Failed to open atom colour file: "},
      {qov_open_chain_colours, [] { qov_chain_colour('A'); }, "Failed to open chain colour file: "},
      {qov_open_bond_template, [] { qov_match_bond_template("ALA", nullptr, nullptr); },
       "Failed to open atom bonds file: "},
      {qov_open_template, [] { qov_match_template(0, "NTER"); }, "Failed to open hydrogen template file: "},
  };
  setenv("QOV_ROOT", dir.c_str(), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(0, c.open(""));  // the table emptied
    for (int round = 1; round <= 2; round++) {
      messages().clear();
      qov_data_new_round();
      for (int k = 0; k < 5; k++) c.lookup();
      EXPECT_EQ(1, count(messages(), c.failure)) << messages();
    }
  }
}

// The default file is looked for in QOV_DATA first (an empty file there does not count), then in
// QOV_ROOT/examples for the tables that allow it, then in QOV_ROOT/data.
TEST_F(DataTables, DefaultFilesFollowTheSearchOrder)
{
  std::string root = dir + "/root";
  ASSERT_EQ(0, system(("mkdir -p " + root + "/data " + root + "/examples " + dir + "/user").c_str()));
  setenv("QOV_ROOT", root.c_str(), 1);
  setenv("QOV_DATA", (dir + "/user").c_str(), 1);
  file("root/data/atom_names.dat", "XXX A dat\n");
  file("root/examples/atom_names.dat", "XXX A exa\n");
  file("user/atom_names.dat", "");
  qov_open_names("");
  EXPECT_STREQ("exa", qov_internal_name("XXX", " A"));
  file("user/atom_names.dat", "XXX A usr\n");
  qov_open_names("");
  EXPECT_STREQ("usr", qov_internal_name("XXX", " A"));
  ASSERT_EQ(0, system(("rm " + dir + "/user/atom_names.dat " + root + "/examples/atom_names.dat").c_str()));
  qov_open_names("");
  EXPECT_STREQ("dat", qov_internal_name("XXX", " A"));

  // atom_types.dat is not looked for in examples; an empty one in QOV_DATA is passed over with a
  // warning that names both files.
  file("root/examples/atom_types.dat", "XXX A 1.0 0.0 h 1\n");
  file("root/data/atom_types.dat", "XXX A 2.0 0.0 h 1\n");
  float radius = 0;
  qov_open_atom_data("");
  EXPECT_EQ(1, qov_atom_data("XXX", "A", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(2.0f, radius);
  EXPECT_FALSE(said("No atom types found")) << messages();
  file("user/atom_types.dat", "");
  EXPECT_EQ(1, qov_open_atom_data(""));
  EXPECT_TRUE(said("*Warning* No atom types found in atom data file: " + dir +
                   "/user/atom_types.dat - passed over for " + root + "/data/atom_types.dat\n"))
      << messages();
}

TEST_F(DataTables, AtomTypesReachOnlyTheFirstBlockOfAResidue)
{
  qov_open_atom_data(file("t.dat",
                          "SER N 1.64 -0.57 b 1\n"
                          "SER HG 1.10 0.435 side 2 3 -2\n"
                          "SER HB1 1.10 0.0 s 36\n"
                          "SER H 1.10 0.37 b 2 1 0\n"
                          "HOH H1 1.1 0.417 w 23 3 0\n"
                          "SER CB 9.99 0.0 s 8\n"
                          "SER CA 9.99 0.0 s 8\n")
                         .c_str());
  float radius = 0, charge = 0;
  char cls = 0;
  short opls = 0;
  unsigned char pr = 9, lp = 9;
  EXPECT_EQ(1, qov_atom_data("SER", "HG", &radius, &charge, &cls, &opls, &pr, &lp));
  EXPECT_FLOAT_EQ(1.10f, radius);
  EXPECT_FLOAT_EQ(0.435f, charge);
  EXPECT_EQ('s', cls);  // only the first character of the class is kept
  EXPECT_EQ(2, opls);
  EXPECT_EQ(3, pr);
  EXPECT_EQ(0, lp);  // negative counts read as 0
  EXPECT_EQ(1, qov_atom_data("SER", "N", &radius, &charge, &cls, &opls, &pr, &lp));
  EXPECT_EQ(0, pr);  // six fields: no hydrogen-bond codes
  EXPECT_EQ(0, lp);
  radius = -1;
  EXPECT_EQ(0, qov_atom_data("SER", "CB", &radius, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1.0f, radius);  // the second SER block is never reached

  char names[4 * QOV_POLAR_NAME];
  ASSERT_EQ(2, qov_atom_polar_hydrogens("SER", names, 4));
  EXPECT_STREQ("HG", names);
  EXPECT_STREQ("H", names + QOV_POLAR_NAME);
  EXPECT_EQ(1, qov_atom_polar_hydrogens("SER", names, 1));  // the caller's room is respected
  EXPECT_EQ(0, qov_atom_polar_hydrogens("HOH", names, 4));  // water hydrogens are not polar ones
  EXPECT_EQ(0, qov_atom_polar_hydrogens("XYZ", names, 4));
}

// Only the first 80 characters of a line count: fields beyond them are lost.
TEST_F(DataTables, CharactersBeyondTheLineLimitAreIgnored)
{
  std::string pad(64, ' ');
  qov_open_atom_data(file("t.dat", "ALA CA" + pad + "1.88 0.20 b 5\nALA CB 1.88 0.0 s 7" + pad + "9 9\n").c_str());
  EXPECT_TRUE(said("Bad atom type: line ignored: ALA CA" + pad + "1.88 0.20 \n")) << messages();
  unsigned char pr = 5, lp = 5;
  EXPECT_EQ(1, qov_atom_data("ALA", "CB", nullptr, nullptr, nullptr, nullptr, &pr, &lp));
  EXPECT_EQ(0, pr);
  EXPECT_EQ(0, lp);
}

TEST_F(DataTables, ResidueCodesDistinguishAminoAcidsFromNucleotides)
{
  qov_open_residue_data(file("r.dat", "AA ALA A\nAA ACE X\nAA ASX -\nDNA DA A\nRNA U U\n").c_str());
  struct Case {
    const char *name;
    char aa, dna;
    int is_aa, is_dna;
    char short_code;
  } cases[] = {
      {"ALA", 'A', 0, 1, 0, 'A'}, {"ACE", 'X', 0, 0, 0, 'X'}, {"ASX", '-', 0, 0, 0, '-'},
      {"DA", 0, 'A', 0, 1, 'A'},  {"U", 0, 'U', 0, 1, 'U'},   {"HOH", 0, 0, 0, 0, 'X'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.aa, qov_aa_code(c.name));
    EXPECT_EQ(c.dna, qov_dna_code(c.name));
    EXPECT_EQ(c.is_aa, qov_is_aa(c.name));
    EXPECT_EQ(c.is_dna, qov_is_dna(c.name));
    EXPECT_EQ(c.short_code, qov_short_code(c.name));
  }
}

TEST_F(DataTables, InternalNamesMoveDigitsAndTryElementRowsFirst)
{
  qov_open_names(file("n.dat",
                      "elm ZN Zn\nelm CA Ca\nelm HG Hg\n"
                      "ALA HB1 XB1\nSER HB3 HB1\nSER HG XX\nDA C1' C1*\nDA OP1 O1P\nCA CA CAX\n")
                     .c_str());
  struct Case {
    const char *residue, *name, *internal;
  } cases[] = {
      {"ALA", "1HB", "XB1"},     // digit moved to the end, then the residue rows
      {"ILE", "1HG1", "HG11"},   // no row: the adjusted name itself
      {"ZN", " ZN", "Zn"},       // a blank name equal to the residue: element rows first
      {" ZN", " ZN", "Zn"},      // the residue is compared without blanks
      {"HEM", "ZN", "Zn"},       // a name from column 13: element rows first
      {"CYS", " HG", "HG"},      // a blank name that is not the residue: no element rows
      {"SER", " HG", "XX"},
      {"HGX", "HG", "Hg"},
      {"SER", " HB3", "HB1"},
      {"DA", " C1'", "C1*"},
      {"DA", " OP1", "O1P"},
      {"GLY", " CA", "CA"},
      {"CA", "CA", "Ca"},        // element row wins over the residue's own row
      {"CA", " CA", "Ca"},
      {"XYZ", "LONGNAME", "LONG"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.residue) + ":" + c.name);
    EXPECT_STREQ(c.internal, qov_internal_name(c.residue, c.name));
  }
}

TEST_F(DataTables, GridRowsMatchAtomResidueAndProbe)
{
  qov_open_grid_data(file("g.dat", "! GRID partners\nN1 X ALA O:: -1.5 ! after the value\nNZ N3 LYS O:: -6\n").c_str());
  EXPECT_EQ(1, qov_grid_data("ALA", "N1", "O::"));
  EXPECT_EQ(1, qov_grid_data("LYS", "NZ", "O::"));
  EXPECT_EQ(0, qov_grid_data("LYS", "NZ", "N3+"));
  EXPECT_EQ(0, qov_grid_data("ALA", "X", "O::"));  // the second name is not compared
  messages().clear();
  qov_grid_test();
  EXPECT_EQ("     0 N1 X ALA O:: -1.500\n     1 NZ N3 LYS O:: -6.000\n", messages());

  struct Case {
    int number;
    const char *name, *opposite;
  } cases[] = {{990, "DRY", "DRY"}, {993, "N3+", "O::"}, {996, "O::", "N3+"}, {991, "", ""}};
  for (const Case &c : cases) {
    EXPECT_STREQ(c.name, probe_num_to_name(c.number));
    EXPECT_STREQ(c.opposite, probe_name_to_opposite(c.name));
  }
  EXPECT_STREQ("", probe_name_to_opposite("dry"));
}

TEST_F(DataTables, OplsCodesOutsideTheTableAreRefused)
{
  EXPECT_EQ(3, qov_open_opls_data(file("o.dat", "0 1.0 1.0\n100 3.0 0.1\n-1 3.0 0.1\n7 3.9 0.16\n"
                                                "7 3.91 0.2\n20 2.0 0.5\n")
                                      .c_str()));
  EXPECT_TRUE(said("*Warning* Bad OPLS code number, line ignored: 100 3.0 0.1\n")) << messages();
  EXPECT_TRUE(said("*Warning* Bad OPLS code number, line ignored: -1 3.0 0.1\n")) << messages();
  double sigma = 9, epsilon = 9;
  EXPECT_EQ(1, qov_opls_data(7, &sigma, &epsilon));
  EXPECT_NEAR(3.91, sigma, 1e-6);       // a later line replaces an earlier one
  EXPECT_NEAR(0.2 * 4.184, epsilon, 1e-5);  // kcal/mol read, kJ/mol kept
  struct Case {
    int code, found;
  } cases[] = {{0, 1}, {20, 1}, {5, 0}, {21, 0}, {99, 0}, {100, 0}, {-1, 0}, {100000, 0}};
  for (const Case &c : cases) {
    sigma = epsilon = 9;
    EXPECT_EQ(c.found, qov_opls_data(c.code, &sigma, &epsilon)) << c.code;
    if (!c.found) {
      EXPECT_EQ(0.0, sigma + epsilon) << c.code;
    }
  }
  qov_close_opls_data();
  EXPECT_EQ(1, qov_opls_data(1, &sigma, &epsilon));  // closed: the next lookup loads the default
}

TEST_F(DataTables, HbondCellsRunFromDonorOneAcceptorOneToTenTen)
{
  qov_open_hbond_data(file("h.dat", "1 1 10 5\n10 10 20 6\n2 3 0 4\n11 1 1 1\n0 10 1 1\n").c_str());
  EXPECT_TRUE(said("Bad hbond code number, line ignored: 11 1 1 1\n")) << messages();
  struct Case {
    int d, a, found;
    double c, dd;
  } cases[] = {{1, 1, 1, 10 * 4.184, 5 * 4.184}, {10, 10, 1, 20 * 4.184, 6 * 4.184}, {2, 3, 0, 0, 0},
               {0, 10, 0, 0, 0}, {1, 0, 0, 0, 0}, {11, 1, 0, 0, 0}, {-5, 2, 0, 0, 0}};
  for (const Case &c : cases) {
    double cc = 9, dd = 9;
    SCOPED_TRACE(std::to_string(c.d) + "," + std::to_string(c.a));
    EXPECT_EQ(c.found, qov_hbond_data(c.d, c.a, &cc, &dd));
    EXPECT_NEAR(c.c, cc, 1e-3);
    EXPECT_NEAR(c.dd, dd, 1e-3);
  }
}

TEST_F(DataTables, BondTemplatesAreGroupedByRuns)
{
  qov_open_bond_template(file("b.dat", "ALA N CA 1 b\nALA CA CB 1 s\nGLY N CA 2 b\nALA C O 1 b\n").c_str());
  int first = -1, last = -1, value = -1;
  ASSERT_EQ(1, qov_match_bond_template("ALA", &first, &last));
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, last);  // the second ALA run is not reached
  ASSERT_EQ(1, qov_match_bond_template("GLY", &first, &last));
  EXPECT_EQ(2, first);
  EXPECT_EQ(2, last);
  EXPECT_EQ(0, qov_match_bond_template("LIG", &first, &last));
  char a[5], b[5];
  ASSERT_EQ(1, qov_get_bond_template(2, a, b, &value));
  EXPECT_STREQ("N", a);
  EXPECT_STREQ("CA", b);
  EXPECT_EQ(2, value);
  EXPECT_EQ(0, qov_get_bond_template(4, a, b, &value));
  EXPECT_EQ(0, qov_get_bond_template(-1, a, b, &value));
}

TEST_F(DataTables, TemplatesAreFoundByNameAndByGroup)
{
  qov_open_template(file("t.dat",
                         "NTER H1 xH1 N CA C -0.9 0 0.3 1.01\n"
                         "ALA  HB xHB CB CA N 1 0 0 1.0\n"
                         "NTER H2 xH2 N CA C 0.4 0.8 0.3 1.01\n"
                         "SER HG HG OG CB CA 0 0 1 2.0\n")
                        .c_str());
  char he[5] = "?", x[5] = "?", x1[5] = "?", x2[5] = "?";
  EXPECT_EQ(1, qov_lookup_template("ALA", "HB", he, x, x1, x2));
  EXPECT_STREQ(" HB", he);  // the leading x stands for a blank
  EXPECT_STREQ("CB", x);
  EXPECT_STREQ("CA", x1);
  EXPECT_STREQ("N", x2);
  EXPECT_EQ(0, qov_lookup_template("NTER", "H1", he, x, x1, x2));
  strcpy(he, "?");
  EXPECT_EQ(-1, qov_lookup_template("ALA", "HG", he, x, x1, x2));
  EXPECT_STREQ("?", he);
  int visited = 0;
  for (int k = qov_match_template(0, "NTER"); k >= 0; k = qov_match_template(k + 1, "NTER")) visited++;
  EXPECT_EQ(2, visited);
  EXPECT_EQ(-1, qov_match_template(4, "SER"));
  EXPECT_EQ(3, qov_match_template(3, "SER"));

  // Already in the local frame, the hydrogen lands at its direction times its distance.
  const float a[3] = {0, 0, 0}, b[3] = {0, 0, -1}, c[3] = {1, 0, 0};
  float out[3] = {7, 7, 7};
  qov_apply_template(3, a, b, c, out);
  EXPECT_NEAR(0.0, out[0], 1e-6);
  EXPECT_NEAR(0.0, out[1], 1e-6);
  EXPECT_NEAR(2.0, out[2], 1e-6);
  qov_apply_template(4, a, b, c, out);  // no such template: nothing written
  EXPECT_NEAR(2.0, out[2], 1e-6);
}

TEST_F(DataTables, NamedColoursLookUpExactlyAndByNearness)
{
  ASSERT_EQ(3, qov_rgb_open(file("c.dat", "0 0 0 black\n255 255 255 white\n255 0 0 red\n").c_str()));
  EXPECT_EQ(0, qov_rgb_s2n("black"));
  EXPECT_EQ(1, qov_rgb_s2n("white"));
  EXPECT_EQ(3, qov_rgb_dim());
  messages().clear();
  EXPECT_EQ(1, qov_rgb_s2n("White"));
  EXPECT_EQ("*Warning* Failed to find colour number for: White\n", messages());
  const unsigned char light[3] = {250, 250, 250}, dark[3] = {10, 0, 0}, mid[3] = {128, 0, 0};
  EXPECT_EQ(1, qov_rgb_b2n(light));
  EXPECT_EQ(0, qov_rgb_b2n(dark));
  EXPECT_EQ(2, qov_rgb_b2n(mid));  // 127^2 from red against 128^2 from black
  float rgb[3];
  for (int n : {-1, 3, 1000}) {
    qov_rgb_n2f(n, rgb);
    EXPECT_FLOAT_EQ(0.9f, rgb[0]) << n;
    EXPECT_FLOAT_EQ(0.0f, rgb[1] + rgb[2]) << n;
    EXPECT_EQ(nullptr, qov_rgb_n2s(n));
  }
  qov_rgb_n2f(1, rgb);
  for (float v : rgb) EXPECT_FLOAT_EQ(1.0f, v);
  EXPECT_STREQ("red", qov_rgb_n2s(2));
  unsigned char bytes[3] = {1, 1, 1};
  qov_rgb_n2b(7, bytes);
  EXPECT_EQ(0, bytes[0] + bytes[1] + bytes[2]);

  const float orange[3] = {1.0f, 0.5f, 0.0f};
  EXPECT_EQ(255 + 256 * 128, qov_rgb_f2i(orange));
  const double half[3] = {1.0, 0.5, 0.0};
  EXPECT_EQ(255 + 256 * 127, qov_rgb_d2i(half));
  unsigned char un[3];
  qov_rgb_i2b(0x123456, un);
  EXPECT_EQ(0x56, un[0]);
  EXPECT_EQ(0x34, un[1]);
  EXPECT_EQ(0x12, un[2]);
  EXPECT_EQ(0x123456, qov_rgb_b2i(un));
  const float p[3] = {1.0f, 0.0f, 0.5f}, q[3] = {0.0f, 1.0f, 0.5f};
  float blended[3];
  qov_rgb_blend_f(p, q, blended, 0.25f);
  EXPECT_FLOAT_EQ(0.25f, blended[0]);
  EXPECT_FLOAT_EQ(0.75f, blended[1]);
  qov_rgb_blend_f(p, q, blended, 2.0f);
  EXPECT_FLOAT_EQ(1.0f, blended[0]);  // clamped
  EXPECT_FLOAT_EQ(0.0f, blended[1]);

  // An empty table (and no default file to fall back on): the nearest colour is 1.
  setenv("QOV_ROOT", dir.c_str(), 1);
  qov_rgb_open(file("empty.dat", "# nothing\n").c_str());
  EXPECT_EQ(1, qov_rgb_b2n(light));
}

TEST_F(DataTables, AtomColoursFallBackFromResidueToUnknownRows)
{
  qov_rgb_open(file("c.dat", "0 0 0 black\n255 255 255 white\n255 0 0 red\n0 0 255 blue\n"
                              "0 255 0 green\n").c_str());
  qov_open_atom_colours(file("a.dat", "ALA C red\nUNK CB blue\nUNK O green\nUNK N blue\n"
                                      "UNK Zn white\nN/A * black\nUNK X nosuch\n").c_str());
  EXPECT_TRUE(said("Failed to find colour number for: nosuch\n"));
  struct Case {
    const char *residue, *atom;
    int colour;
  } cases[] = {
      {"ALA", "CB", 2},   // step 2 (same first character) wins over the UNK row of step 3
      {"GLY", "CB", 3},   // step 3
      {"GLY", "O1", 4},   // step 4: letters only
      {"GLY", "OXT", 4},  // step 5: first letter of the letters
      {"LIG", "N12", 3},
      {"ZN", "Zn", 1},
      {"N/A", "*", 0},
      {"GLY", "S", -1},
      {"GLY", "X1", 1},   // a colour name missing from the table gives colour 1
  };
  for (const Case &c : cases) EXPECT_EQ(c.colour, qov_atom_colour(c.residue, c.atom)) << c.residue << c.atom;

  qov_open_chain_colours(file("ch.dat", "0 white\nA red\n_ blue\n").c_str());
  EXPECT_EQ(1, qov_chain_colour(' '));
  EXPECT_EQ(1, qov_chain_colour('_'));
  EXPECT_EQ(2, qov_chain_colour('A'));
  EXPECT_EQ(-1, qov_chain_colour('B'));
}
