// The installed reference data read through the table readers: hydrogen placement against ideal
// geometry, current PDB atom names reaching typed internal names, and the lookups other modules
// rely on.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "molecules/qov_pdb.h"

#include "tests/molecules/data_tables_fixture.h"

using data_tables::DataTables;
using data_tables::messages;

namespace {

// Geometry is worked out in double although the placement call takes and returns float, so the
// checks add almost no rounding error of their own.
struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(Vec a) { return std::sqrt(dot(a, a)); }
double degrees(double r) { return r * 180.0 / M_PI; }

// Takes the arc cosine of the normalised dot product of the two arms leaving b, giving 0 to 180
// degrees. Neither a nor c may coincide with b, since a zero-length arm would divide by zero.
double angle(Vec a, Vec b, Vec c)  // at b
{
  Vec u = a - b, v = c - b;
  return degrees(std::acos(dot(u, v) / (norm(u) * norm(v))));
}

// The two atan2 arguments are the sine and cosine of the torsion, both scaled by the same product
// of the lengths of n1 and n2, so the normals need no normalising. The result keeps its sign and
// runs from -180 to 180, which means a trans arrangement may come out at either end. Three
// collinear points in a row make a normal zero and leave the torsion undefined.
double torsion(Vec p0, Vec p1, Vec p2, Vec p3)  // IUPAC sign
{
  Vec b1 = p1 - p0, b2 = p2 - p1, b3 = p3 - p2;
  Vec n1 = cross(b1, b2), n2 = cross(b2, b3);
  return degrees(std::atan2(norm(b2) * dot(b1, n2), dot(n1, n2)));
}

// A random rotation (from a random unit quaternion) and translation.
struct Rigid {
  double r[3][3];
  Vec t;
  Vec operator()(Vec p) const
  {
    return Vec{r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z, r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z,
               r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z} +
           t;
  }
};

// Four independent normal deviates scaled to unit length give a quaternion with no preferred
// direction, so every orientation is equally likely. A unit quaternion yields a proper rotation,
// never a mirror image; a reflection would flip the sign of the torsions that the caller compares.
Rigid random_rigid(std::mt19937 &rng)
{
  std::normal_distribution<double> g(0.0, 1.0);
  double q[4], n = 0;
  for (double &v : q) {
    v = g(rng);
    n += v * v;
  }
  n = std::sqrt(n);
  double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  return Rigid{{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}},
               Vec{u(rng), u(rng), u(rng)}};
}

}  // namespace

// Each hydrogen is placed at its ideal bond length and angle from heavy atoms in general position,
// whatever rigid motion carries the residue; the torsion about X-X1 is the chemical one.
TEST_F(DataTables, TemplatesPlaceHydrogensAtIdealGeometryUnderRigidMotion)
{
  // The names x, x1 and x2 are the heavy atoms the template is expected to name. The length is
  // H-X, angle_x1 is the angle H-X-X1 and torsion_x2 is the torsion H-X-X1-X2, in angstroms and
  // degrees.
  struct Case {
    const char *residue, *h, *x, *x1, *x2;
    double length, angle_x1, torsion_x2;
  } cases[] = {
      {"ALA", "H", "N", "CA", "C", 1.01, 119.0, 180.0},       // planar amide, previous C
      {"NTER", "H1", "N", "CA", "C", 1.01, 109.5, 180.0},     // staggered ammonium
      {"NTER", "H2", "N", "CA", "C", 1.01, 109.5, 60.0},
      {"NTER", "H3", "N", "CA", "C", 1.01, 109.5, -60.0},
      {"SER", "HG", "OG", "CB", "CA", 0.96, 109.5, 180.0},
      {"CYS", "HG", "SG", "CB", "CA", 1.34, 96.0, 180.0},
      {"TYR", "HH", "OH", "CZ", "CE1", 0.96, 113.0, 0.0},    // in the ring plane
      {"LYS", "HZ2", "NZ", "CE", "CD", 1.01, 109.5, 60.0},
      {"ARG", "HH11", "NH1", "CZ", "NE", 1.01, 120.0, 0.0},
      {"ARG", "HH12", "NH1", "CZ", "NE", 1.01, 120.0, 180.0},
      {"ASN", "HD22", "ND2", "CG", "OD1", 1.01, 120.0, 180.0},
      {"HIP", "HE2", "NE2", "CD2", "CE1", 1.01, 126.0, 180.0},
      {"TRP", "HE1", "NE1", "CD1", "CE2", 1.01, 126.0, 180.0},
      {"DG", "H1", "N1", "C6", "C2", 1.01, 117.0, 180.0},
      {"C", "H41", "N4", "C4", "N3", 1.01, 120.0, 0.0},
      {"U", "HO*2", "O2*", "C2*", "C1*", 0.96, 109.5, 180.0},
      {"5TER", "HO*5", "O5*", "C5*", "C4*", 0.96, 109.5, 180.0},
      {"3TER", "HO*3", "O3*", "C3*", "C4*", 0.96, 109.5, 180.0},
  };
  // The fixed seed repeats the same placements on each run, so a failure can be reproduced.
  std::mt19937 rng(20261214);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.residue) + " " + c.h);
    // Each buffer holds a name of up to four characters and its terminator.
    char he[5], x[5], x1[5], x2[5];
    int k = qov_lookup_template(c.residue, c.h, he, x, x1, x2);
    // A negative index means no usable template. The assertion leaves the whole test here, because
    // k is passed on to qov_apply_template below.
    ASSERT_GE(k, 0);
    EXPECT_STREQ(c.x, x);
    EXPECT_STREQ(c.x1, x1);
    EXPECT_STREQ(c.x2, x2);
    for (int trial = 0; trial < 4; trial++) {
      // Heavy atoms: X at the origin, X1 1.5 A away, X2 off the X-X1 line in any direction.
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      // X2 gets x between 1 and 3, y between 0.9 and 1.5 and z between -0.5 and 0.5. As y stays
      // well away from zero, X2 never falls on the X-X1 line, where the torsion would have no
      // meaning.
      Vec a{0, 0, 0}, b{1.5, 0, 0}, c2{2.0 + u(rng), 1.2 + 0.3 * u(rng), 0.5 * u(rng)};
      Rigid move = random_rigid(rng);
      a = move(a);
      b = move(b);
      c2 = move(c2);
      const float fa[3] = {(float)a.x, (float)a.y, (float)a.z}, fb[3] = {(float)b.x, (float)b.y, (float)b.z},
                  fc[3] = {(float)c2.x, (float)c2.y, (float)c2.z};
      float out[3];
      qov_apply_template(k, fa, fb, fc, out);
      Vec h{out[0], out[1], out[2]};
      // The reference points are rebuilt from the rounded floats, not from a, b and c2, so the
      // hydrogen is measured against exactly the coordinates it was placed from.
      Vec pa{fa[0], fa[1], fa[2]}, pb{fb[0], fb[1], fb[2]}, pc{fc[0], fc[1], fc[2]};
      EXPECT_NEAR(c.length, norm(h - pa), 2e-3);
      EXPECT_NEAR(c.angle_x1, angle(h, pa, pb), 0.1);
      double t = torsion(h, pa, pb, pc), want = c.torsion_x2;
      // Compares angles around the circle, so -180 and 180 count as equal. With t = -179.95 and
      // want = 180, the gap of 359.95 plus 180 is 539.95, which fmod reduces to 179.95, leaving
      // -0.05 after the subtraction.
      double diff = std::fmod(std::fabs(t - want) + 180.0, 360.0) - 180.0;
      EXPECT_NEAR(0.0, diff, 0.1) << "torsion " << t;
    }
  }
}

// Atom names as current PDB files write them reach the internal names, and those are typed.
TEST_F(DataTables, CurrentPdbNamesMapToTypedInternalNames)
{
  // The group is the name under which the atom data is looked up, and it can differ from the
  // residue: the O2* of A is found under RNAP, the OXT of ALA under CTER and a zinc ion under elm.
  struct Case {
    const char *residue, *name, *internal, *group;
  } cases[] = {
      {"DA", " OP1", "O1P", "DA"},     {"DA", " OP2", "O2P", "DA"},      {"DG", " C1'", "C1*", "DG"},
      {"DC", " O3'", "O3*", "DC"},     {"DT", " C7", "C5M", "DT"},       {"DT", " H71", "H5M1", "DT"},
      {"DA", "H5''", "H5*2", "DA"},    {"A", " O2'", "O2*", "RNAP"},     {"A", "HO2'", "HO*2", "RNAP"},
      {"U", "HO5'", "HO*5", "5TER"},   {"G", "2HO*", "HO*2", "RNAP"},    {"SER", " HB3", "HB1", "SER"},
      {"SER", " HB2", "HB2", "SER"},   {"SER", "1HB", "HB1", "SER"},     {"GLY", " HA3", "HA1", "GLY"},
      {"ILE", " CD", "CD1", "ILE"},    {"ILE", "HG13", "HG11", "ILE"},   {"ILE", "1HG1", "HG11", "ILE"},
      {"ASN", "HD21", "HD21", "ASN"},  {"ASN", "1HD2", "HD21", "ASN"},   {"LYS", " HZ1", "HZ1", "LYS"},
      {"ALA", " OXT", "OXT", "CTER"},  {"ALA", " H2", "H2", "NTER"},     {"ARG", "HH22", "HH22", "ARG"},
      {"ZN", "ZN", "Zn", "elm"},       {"CA", "CA", "Ca", "elm"},        {"NA", "NA", "Na", "elm"},
      {"HEM", "FE", "Fe", "elm"},      {"CD", " CD", "Cd", "elm"},       {"GLU", "CD", "CD", "GLU"},
      {"ALA", "CA", "CA", "ALA"},      {"SER", "HG", "HG", "SER"},       {"HG", "HG", "Hg", "elm"},
      {"CL", "CL", "Cl", "elm"},       {"MSE", "SE", "Se", "MSE"},       {"MSE", " SE", "Se", "MSE"},
      {"HOH", " O", "O", "HOH"},       {"HOH", " H1", "H1", "HOH"},      {"HIS", " CA", "CA", "HIS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.residue) + ":" + c.name);
    // The residue takes part in the mapping, not just the atom name: CD stays a carbon name in GLU
    // but becomes the element Cd in residue CD. Old and new spellings must also meet, as both 1HB
    // and HB3 of SER give HB1.
    const char *internal = qov_internal_name(c.residue, c.name);
    EXPECT_STREQ(c.internal, internal);
    // Only the return value matters here, so all the output pointers are null.
    EXPECT_EQ(1, qov_atom_data(c.group, internal, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  }
}

TEST_F(DataTables, InstalledTablesAnswerTheLookupsOfTheReader)
{
  float radius = 0, charge = 0;
  char cls = 0;
  short opls = 0;
  unsigned char pr = 0, lp = 0;
  ASSERT_EQ(1, qov_atom_data("ALA", "CA", &radius, &charge, &cls, &opls, &pr, &lp));
  EXPECT_EQ('b', cls);
  EXPECT_FLOAT_EQ(0.2f, charge);
  ASSERT_EQ(1, qov_atom_data("LYS", "HZ1", &radius, &charge, &cls, &opls, &pr, &lp));
  EXPECT_NE(0, pr);
  EXPECT_EQ(0, lp);
  // This lookup must stay the last of the three, because the opls and lp values it leaves behind
  // are used by the two parameter checks that follow.
  ASSERT_EQ(1, qov_atom_data("GLU", "OE1", &radius, &charge, &cls, &opls, &pr, &lp));
  EXPECT_EQ(0, pr);
  EXPECT_NE(0, lp);
  double sigma = 0, epsilon = 0, c = 0, d = 0;
  EXPECT_EQ(1, qov_opls_data(opls, &sigma, &epsilon));
  EXPECT_GT(sigma, 2.5);
  EXPECT_EQ(1, qov_hbond_data(2, lp, &c, &d));  // charged N-H to carboxylate
  // For a 12-10 potential c/r^12 - d/r^10, setting the derivative to zero gives r^2 = 12c/(10d).
  // An optimum of 1.85 therefore corresponds to c/d of about 2.852.
  EXPECT_NEAR(1.85, std::sqrt(12 * c / (10 * d)), 1e-3);  // optimum H...O distance

  // The names come back in fixed-width slots of QOV_POLAR_NAME characters, so name i starts at i *
  // QOV_POLAR_NAME. There is room for eight, the limit passed in each call.
  char names[8 * QOV_POLAR_NAME];
  ASSERT_EQ(4, qov_atom_polar_hydrogens("LYS", names, 8));
  EXPECT_STREQ("H", names);
  EXPECT_STREQ("HZ3", names + 3 * QOV_POLAR_NAME);
  EXPECT_EQ(0, qov_atom_polar_hydrogens("HOH", names, 8));
  EXPECT_EQ(0, qov_atom_polar_hydrogens("PRO", names, 8));
  ASSERT_EQ(3, qov_atom_polar_hydrogens("HIP", names, 8));  // H, HD1, HE2

  EXPECT_EQ(1, qov_is_aa("HIE"));
  EXPECT_EQ(1, qov_is_dna("DA"));
  // The nucleotide test also accepts the RNA residue U, despite its name.
  EXPECT_EQ(1, qov_is_dna("U"));
  EXPECT_EQ(0, qov_is_aa("HOH"));
  EXPECT_EQ('X', qov_short_code("HOH"));
  EXPECT_EQ('W', qov_short_code("TRP"));

  int first = 0, last = 0;
  ASSERT_EQ(1, qov_match_bond_template("HIE", &first, &last));
  EXPECT_GT(last, first);
  EXPECT_EQ(0, qov_match_bond_template("LIG", &first, &last));

  EXPECT_EQ(1, qov_grid_data("LYS", "NZ", probe_name_to_opposite("N3+")));
  EXPECT_EQ(1, qov_grid_data("ASP", "OD1", probe_name_to_opposite("O::")));
  EXPECT_EQ(1, qov_grid_data("LEU", "CD1", probe_name_to_opposite("DRY")));
  // Here the probe name is passed as it stands, without probe_name_to_opposite, and no entry is
  // expected for this carbon.
  EXPECT_EQ(0, qov_grid_data("LEU", "CD1", "O::"));

  EXPECT_EQ(310, qov_rgb_s2n("gold3"));
  EXPECT_EQ(395, qov_rgb_s2n("HotPink3"));
  // Comparing with the index of a named colour keeps these checks independent of the numbering of
  // the colour table.
  EXPECT_EQ(qov_rgb_s2n("red"), qov_atom_colour("GLU", "OE1"));
  EXPECT_EQ(qov_rgb_s2n("grey50"), qov_atom_colour("N/A", "*"));
  EXPECT_EQ(qov_rgb_s2n("red"), qov_atom_colour("UNK", "O::"));
  EXPECT_GE(qov_chain_colour('A'), 0);
  EXPECT_EQ(qov_chain_colour('0'), qov_chain_colour(' '));
}

// Hydrogens added from the templates and dumped again give back the templates' directions and
// lengths; the backbone H of a chain's first residue is not dumped.
TEST_F(DataTables, DumpedTemplatesReproduceTheAddedHydrogens)
{
  // SER comes without hydrogens, so the H and HG dumped for it must have been added from
  // templates. ALA supplies the C that precedes the SER N, about 1.33 angstroms away, which the
  // backbone H needs as a reference atom.
  std::string pdb = file("alaser.pdb",
                         "ATOM      1  N   ALA A   1       0.000   1.458   0.000  1.00 20.00\n"
                         "ATOM      2  CA  ALA A   1       0.000   0.000   0.000  1.00 20.00\n"
                         "ATOM      3  C   ALA A   1       1.233  -0.547   0.712  1.00 20.00\n"
                         "ATOM      4  O   ALA A   1       2.345  -0.071   0.489  1.00 20.00\n"
                         "ATOM      5  CB  ALA A   1      -0.068  -0.527  -1.435  1.00 20.00\n"
                         "ATOM      6  H   ALA A   1      -0.765   1.948  -0.442  1.00 20.00\n"
                         "ATOM      7  N   SER A   2       1.024  -1.545   1.566  1.00 20.00\n"
                         "ATOM      8  CA  SER A   2       2.117  -2.157   2.311  1.00 20.00\n"
                         "ATOM      9  C   SER A   2       3.154  -2.757   1.367  1.00 20.00\n"
                         "ATOM     10  O   SER A   2       2.801  -3.430   0.400  1.00 20.00\n"
                         "ATOM     11  CB  SER A   2       1.574  -3.227   3.260  1.00 20.00\n"
                         "ATOM     12  OG  SER A   2       0.896  -4.247   2.541  1.00 20.00\n");
  ASSERT_EQ(1, pdb_open(1, "TEST", pdb.c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The dump call takes no path and writes to the current directory, so the test moves into its
  // own directory and goes back straight afterwards; later relative paths would otherwise resolve
  // differently.
  ASSERT_EQ(0, chdir(dir.c_str()));
  // Drops the messages from opening the structure, so that the check below concerns the dump
  // alone.
  messages().clear();
  qov_dump_template();
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_TRUE(said("Writing hydrogen template file: template.dmp\n"));
  pdb_close(1);

  // The installed templates, by residue and hydrogen: direction and distance.
  std::map<std::string, std::vector<double>> installed;
  std::ifstream tf(std::string(QOV_TEST_ROOT) + "/data/atom_templates.dat");
  for (std::string line; std::getline(tf, line);) {
    std::istringstream w(line);
    std::string r, h, he, x, x1, x2;
    std::vector<double> v(4);
    // Comment lines are skipped, and blank or incomplete lines fail the extraction and are
    // ignored. A repeated residue and hydrogen pair keeps the last values read.
    if (line[0] != '#' && w >> r >> h >> he >> x >> x1 >> x2 >> v[0] >> v[1] >> v[2] >> v[3]) installed[r + " " + h] = v;
  }
  std::ifstream dump(dir + "/template.dmp");
  std::set<std::string> dumped;
  for (std::string line; std::getline(dump, line);) {
    std::istringstream w(line);
    std::string r, h, x, x1, x2;
    std::vector<double> v(4);
    // Dump lines carry five names where the installed table has six, the he column being absent.
    // Every line must parse here, unlike in the loop above.
    ASSERT_TRUE(bool(w >> r >> h >> x >> x1 >> x2 >> v[0] >> v[1] >> v[2] >> v[3])) << line;
    std::string key = r + " " + h;
    dumped.insert(key);
    // Must come before the comparison, because operator[] on a missing key would insert an empty
    // vector and the indexing would then run past its end.
    ASSERT_TRUE(installed.count(key)) << key;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(installed[key][i], v[i], 2e-3) << key << " " << i;
  }
  // Comparing whole sets catches both a missing and an extra hydrogen. It also fails on an empty
  // dump, which the loop above would pass without checking anything.
  EXPECT_EQ((std::set<std::string>{"SER H", "SER HG"}), dumped);
}
