// Matching runs in the program's own state: ubiquitin matched onto a turned, shifted copy of itself
// by shape, charge density and potential, the mode-4 fit, an NMR model matched onto another, the
// receptor turned on the fly, and bad input. The RMS of rank 1 is recomputed from the CA atoms of
// the SAVE_RANGE file: its receptor is superposed on the original by an independent least-squares
// fit, and the ligand's CA atoms are compared with where they belong. The disc cache is off, so
// translation matrices are computed in memory and scores repeat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "docking/qov_matcher.h"
#include "expansion/qov_cache.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_model.h"
#include "qov_core_test.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_platonic.h"
#include "tests/common/kabsch_fit.h"
#include "tests/common/matching_log.h"

namespace {

// t applied about the point o, then a shift of dz along z.
qov_transform about(const qov_point &o, const qov_transform &t, double dz)
{
  return tf_tftf(tf_tftf(tf_v(qov_vector{-o.x, -o.y, -o.z}), t), tf_v(qov_vector{o.x, o.y, o.z + dz}));
}

const char *const kUbq = "/usr/share/freesasa/test-data/1ubq.pdb";
const char *const kNmr = "/usr/share/freesasa/test-data/1d3z.pdb";
const double kPi = 3.14159265358979323846;

struct pdb_atom {
  std::string line;
  qov_point p;
  bool ca;
};

std::vector<pdb_atom> read_atoms(const std::string &text, int model = 0)
{
  std::vector<pdb_atom> out;
  std::istringstream in(text);
  int current = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MODEL", 0) == 0) current = std::atoi(line.c_str() + 6);
    if (line.rfind("TER", 0) == 0 && model < 0) break;  // first block only
    if (model > 0 && current != model) continue;
    if ((line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0) || line.size() < 54) continue;
    pdb_atom a;
    a.line = line;
    a.p = {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))};
    a.ca = line.rfind("ATOM", 0) == 0 && line.substr(12, 4) == " CA ";
    out.push_back(a);
  }
  return out;
}

std::vector<qov_point> ca_of(const std::vector<pdb_atom> &atoms)
{
  std::vector<qov_point> out;
  for (const pdb_atom &a : atoms)
    if (a.ca) out.push_back(a.p);
  return out;
}

// The atoms carried by t, written as a PDB file.
void write_moved(const std::string &path, const std::vector<pdb_atom> &atoms, const qov_transform &t)
{
  std::string text;
  for (const pdb_atom &a : atoms) {
    const qov_point q = pt_tfpt(t, a.p);
    char xyz[40];
    std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", q.x, q.y, q.z);
    text += a.line.substr(0, 30) + xyz + a.line.substr(54) + "\n";
  }
  text += "END\n";
  write_text(path, text);
}

// ---- An independent least-squares fit (Horn's quaternion, Jacobi eigenvectors) ----------------

// The rotation and shift that best map p onto q.
struct fit {
  rigid t;
  qov_point apply(qov_point x) const
  {
    const vec3 r = t.apply({x.x, x.y, x.z});
    return {r[0], r[1], r[2]};
  }
};

std::vector<vec3> as_vec3(const std::vector<qov_point> &v)
{
  std::vector<vec3> out;
  for (const qov_point &p : v) out.push_back({p.x, p.y, p.z});
  return out;
}

fit lsq_fit(const std::vector<qov_point> &p, const std::vector<qov_point> &q)
{
  return fit{kabsch(as_vec3(p), as_vec3(q))};
}

double rms(const std::vector<qov_point> &a, const std::vector<qov_point> &b)
{
  double s = 0;
  for (size_t k = 0; k < a.size(); k++) {
    const double dx = a[k].x - b[k].x, dy = a[k].y - b[k].y, dz = a[k].z - b[k].z;
    s += dx * dx + dy * dy + dz * dz;
  }
  return a.empty() ? -1.0 : std::sqrt(s / a.size());
}

// ---- The fixture ------------------------------------------------------------------------------

class MatchingRuns : public slots_test {
protected:
  void SetUp() override
  {
    if (!file_exists(kUbq)) GTEST_SKIP() << kUbq << " is not installed";
    slots_test::SetUp();
    qov_cache_mode(0);
    setup_platonic();
    receptor = read_atoms(read_text(kUbq));
  }
  void TearDown() override
  {
    if (!file_exists(kUbq)) return;
    qov_matcher_force_on_the_fly(0);
    slots_test::TearDown();
  }
  // Settings that keep a run short: 12 receptor and 42 ligand samples, a 2 A distance window.
  static void small_settings()
  {
    message_capture quiet;
    qov_update_state(MATCHING_RECEPTOR_SAMPLES, 12);
    qov_update_state(MATCHING_LIGAND_SAMPLES, 42);
    qov_update_state(MATCHING_R12_RANGE, 4);
  }
  // Opens receptor, ligand and (for the reference RMS) the receptor again as the complex.
  std::string open(const std::string &rec, const std::string &lig)
  {
    message_capture log;
    qov_update_state(OPEN_RECEPTOR, rec.c_str());
    qov_update_state(OPEN_LIGAND, lig.c_str());
    qov_update_state(OPEN_COMPLEX, rec.c_str());
    return log.text();
  }
  std::string run()
  {
    message_capture log;
    qov_update_state(ACTIVATE_MATCHING);
    return log.text();
  }
  // The ligand's CA RMS of solution rank 1 from its SAVE_RANGE file, against `truth` (the CA
  // atoms where the ligand belongs, in the receptor file's frame).
  double saved_rms(const std::vector<qov_point> &truth)
  {
    {
      message_capture quiet;
      qov_update_state(SAVE_RANGE, 1, 1, dir.c_str(), "pose", "pdb");
    }
    const std::string text = read_text(dir + "/pose0001.pdb");
    const size_t ter = text.find("\nTER");
    if (ter == std::string::npos) return -1;
    const std::vector<qov_point> rec_saved = ca_of(read_atoms(text.substr(0, ter)));
    const std::vector<qov_point> lig_saved = ca_of(read_atoms(text.substr(ter + 1)));
    const std::vector<qov_point> rec_ca = ca_of(receptor);
    if (rec_saved.size() != rec_ca.size() || lig_saved.size() != truth.size()) return -1;
    const fit f = lsq_fit(rec_saved, rec_ca);
    std::vector<qov_point> placed;
    for (const qov_point &p : lig_saved) placed.push_back(f.apply(p));
    return rms(placed, truth);
  }
  // The docking origin of the receptor: midway between LEU 43's CG and CD1.
  qov_point origin() const
  {
    qov_point a = {0, 0, 0}, b = {0, 0, 0};
    for (const pdb_atom &x : receptor) {
      if (x.line.substr(17, 9) != "LEU A  43") continue;
      if (x.line.substr(12, 4) == " CG ") a = x.p;
      if (x.line.substr(12, 4) == " CD1") b = x.p;
    }
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  }
  // A first matching, with solutions, of a turned and shifted copy of the receptor.
  void match_turned_copy()
  {
    const std::string lig = dir + "/lig.pdb";
    write_moved(lig, receptor, about(origin(), tf_rotz(0.5), 30.0));
    small_settings();
    open(kUbq, lig);
    run();
    ASSERT_GE(docking.n_solutions, 1);
  }
  const qov_soln &rank1() const { return docking.soln[docking.order ? docking.order[0] : 0]; }
  std::vector<pdb_atom> receptor;
};

// A ligand that is the receptor turned about its docking origin o onto a grid pose (receptor
// sample 0, ligand sample j, twist k of Na) and shifted 30 A along the direction (th, ph). The
// set-up of the pair turns both molecules by r = Euler(0, -th, -ph), which brings the line between
// the two origins onto +z; the search grid lives in that frame. The copy is on the grid when its
// turn, seen in that frame, undoes the pose's turn Euler(alpha_k, beta_j, gamma_j): r^-1 E^-1 r.
// (Shifted along z itself, the direction's azimuth would be set by rounding noise and the frame
// turned about z by an arbitrary angle, which a pure twist survives but a general pose does not.)
qov_transform grid_pose(const qov_point &o, int nl, int j, int k, int Na, double th = 1.1, double ph = 0.7)
{
  float *ls = nullptr;
  int *lf = nullptr;
  platonic_samples(nl, &ls, &lf);
  const qov_transform pose = tf_euler(k * 2 * kPi / Na, ls[2 * j], ls[2 * j + 1]);
  qov_vm_free(ls);
  qov_vm_free(lf);
  const qov_transform r = tf_euler(0.0, -th, -ph);
  const qov_transform turn = tf_tftf(tf_tftf(r, tf_inverse(pose)), tf_inverse(r));
  const qov_vector d = {30.0 * std::sin(th) * std::cos(ph), 30.0 * std::sin(th) * std::sin(ph), 30.0 * std::cos(th)};
  return tf_tftf(tf_tftf(tf_v(qov_vector{-o.x, -o.y, -o.z}), turn), tf_v(qov_vector{o.x + d.x, o.y + d.y, o.z + d.z}));
}

// Copies on several grid poses (ligand sample j, twist k) are found exactly by their charge
// densities: rank 1 scores -1000 and its saved pose puts every CA atom back where it belongs.
TEST_F(MatchingRuns, SelfMatchFindsGridPosesExactly)
{
  const std::string lig = dir + "/lig.pdb";
  const std::vector<qov_point> truth = ca_of(receptor);
  const int poses[][2] = {{7, 5}, {3, 17}, {20, 100}, {41, 64}};
  for (const auto &jk : poses) {
    SCOPED_TRACE(testing::Message() << "j=" << jk[0] << " k=" << jk[1]);
    write_moved(lig, receptor, grid_pose(origin(), 42, jk[0], jk[1], 128));
    reset_slots();
    small_settings();
    open(kUbq, lig);
    {
      message_capture quiet;
      qov_update_state(MATCHING_SEARCH_MODE, 2);
    }
    const std::string said = run();
    ASSERT_GE(docking.n_solutions, 1) << said;
    // The log names both molecules, each with its own code.
    char rec_name[64] = "", lig_name[64] = "";
    const size_t head = said.find("Matching receptor: ");
    ASSERT_NE(head, std::string::npos) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + head, "Matching receptor: %63s and ligand: %63[^.]", rec_name, lig_name), 2);
    EXPECT_STRNE(rec_name, lig_name);
    EXPECT_NEAR(rank1().e_total, -1000.0, 1.0);
    EXPECT_LT(rank1().rms, 0.1f);
    const double r = saved_rms(truth);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 0.1);
  }
}

TEST_F(MatchingRuns, SelfMatchOfAGridPoseByShapeChargeAndPotential)
{
  const std::string lig = dir + "/lig.pdb";
  write_moved(lig, receptor, grid_pose(origin(), 42, 7, 5, 128));
  const std::vector<qov_point> truth = ca_of(receptor);
  struct mode_case {
    int mode;
    const char *message;
    double below, above;
  } cases[] = {{0, "Matching shapes: 6D rotation/translation (optimal).\n", -900.0, -1000.5},
               {2, "Matching charge densities: 6D rotation/translation (optimal).\n", -999.0, -1000.5},
               {3, "Matching potentials: 6D rotation/translation (optimal).\n", -999.0, -1000.5}};
  for (const mode_case &c : cases) {
    SCOPED_TRACE(c.mode);
    reset_slots();
    small_settings();
    open(kUbq, lig);
    {
      message_capture quiet;
      qov_update_state(MATCHING_SEARCH_MODE, c.mode);
    }
    const std::string said = run();
    EXPECT_NE(said.find(c.message), std::string::npos);
    ASSERT_GE(docking.n_solutions, 1) << said;
    EXPECT_EQ(docking.n_solutions, 50);
    EXPECT_LT(rank1().e_total, c.below);
    EXPECT_GT(rank1().e_total, c.above);
    EXPECT_EQ(rank1().bumps, -1);
    EXPECT_LT(rank1().rms, 1.0f);
    const double r = saved_rms(truth);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    EXPECT_NEAR(r, rank1().rms, 0.1);
  }
}

TEST_F(MatchingRuns, OffGridCopyAndTheModeFourFit)
{
  const std::string lig = dir + "/lig.pdb";
  const qov_transform off = tf_tftf(tf_euler(0.5, 0.9, 1.3), tf_v(qov_vector{-20.0, 30.0, 12.0}));
  write_moved(lig, receptor, off);
  small_settings();
  open(kUbq, lig);
  std::string said = run();
  ASSERT_GE(docking.n_solutions, 1) << said;
  const double r = saved_rms(ca_of(receptor));
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 3.0);

  // Mode 4: a copy turned 40 degrees about z reports that turn and leaves one solution, measured
  // against the reference complex as other solutions are (-1 without one).
  reset_slots();
  write_moved(lig, receptor, about(origin(), tf_rotz(40.0 * kPi / 180.0), 5.0));
  open(kUbq, lig);
  {
    message_capture quiet;
    qov_update_state(MATCHING_SEARCH_MODE, 4);
  }
  said = run();
  const size_t at = said.find("Rot = [");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("here."), std::string::npos) << said;
  double a = 0, b = 0, g = 0;
  ASSERT_EQ(std::sscanf(said.c_str() + at, "Rot = [%lf, %lf, %lf]", &a, &b, &g), 3);
  EXPECT_NEAR(b, 0.0, 2.0);
  double turn = std::fmod(std::fabs(a + g), 360.0);
  if (turn > 180) turn = 360 - turn;
  EXPECT_NEAR(turn, 40.0, 2.0);
  ASSERT_EQ(docking.n_solutions, 1);
  EXPECT_GE(docking.soln[0].rms, 0.0f);
  EXPECT_LT(docking.soln[0].rms, 3.0f);
  {
    message_capture quiet;
    qov_update_state(CLOSE_COMPLEX);
  }
  said = run();
  ASSERT_EQ(docking.n_solutions, 1) << said;
  EXPECT_EQ(docking.soln[0].rms, -1.0f);
}

// Model 2 of an NMR ensemble, turned and shifted, matched onto model 1: rank 1 puts its CA atoms
// within 3 A of where a least-squares CA fit of model 2 onto model 1 puts them.
TEST_F(MatchingRuns, NmrModelTwoOntoModelOne)
{
  if (!file_exists(kNmr)) GTEST_SKIP() << kNmr << " is not installed";
  const std::string text = read_text(kNmr);
  receptor = read_atoms(text, 1);
  const std::vector<pdb_atom> m2 = read_atoms(text, 2);
  ASSERT_FALSE(receptor.empty());
  ASSERT_FALSE(m2.empty());
  const std::string lig = dir + "/m2.pdb";
  write_moved(lig, m2, tf_tftf(tf_euler(2.1, 1.1, -0.4), tf_v(qov_vector{12.0, -20.0, 40.0})));
  small_settings();
  {
    message_capture quiet;
    qov_update_state(OPEN_RECEPTOR, kNmr);
    qov_update_state(DOCK_RECEPTOR_MODEL, 1);
    qov_update_state(OPEN_LIGAND, lig.c_str());
  }
  const std::string said = run();
  EXPECT_NE(said.find("Matching 1 pair of starting orientations...\n"), std::string::npos);
  ASSERT_GE(docking.n_solutions, 1) << said;
  const std::vector<qov_point> m1_ca = ca_of(receptor), m2_ca = ca_of(m2);
  const fit f = lsq_fit(m2_ca, m1_ca);
  std::vector<qov_point> truth;
  for (const qov_point &p : m2_ca) truth.push_back(f.apply(p));
  {
    message_capture quiet;
    qov_update_state(SAVE_RANGE, 1, 1, dir.c_str(), "pose", "pdb");
  }
  const std::string pose = read_text(dir + "/pose0001.pdb");
  const size_t ter = pose.find("\nTER");
  ASSERT_NE(ter, std::string::npos);
  const std::vector<qov_point> rec_saved = ca_of(read_atoms(pose.substr(0, ter), -1));
  const std::vector<qov_point> lig_saved = ca_of(read_atoms(pose.substr(ter + 1)));
  ASSERT_EQ(rec_saved.size(), m1_ca.size());
  ASSERT_EQ(lig_saved.size(), truth.size());
  const fit back = lsq_fit(rec_saved, m1_ca);
  std::vector<qov_point> placed;
  for (const qov_point &p : lig_saved) placed.push_back(back.apply(p));
  EXPECT_LT(rms(placed, truth), 3.0);
}

// The receptor turned for every distance instead of held gives the same list.
TEST_F(MatchingRuns, ReceptorTurnedOnTheFlyGivesTheSameList)
{
  const std::string lig = dir + "/lig.pdb";
  write_moved(lig, receptor, tf_tftf(tf_euler(0.3, 2.0, -1.0), tf_v(qov_vector{0.0, 8.0, 0.0})));
  std::vector<qov_soln> lists[2];
  for (int fly = 0; fly < 2; fly++) {
    reset_slots();
    small_settings();
    open(kUbq, lig);
    qov_matcher_force_on_the_fly(fly);
    const std::string said = run();
    if (fly) EXPECT_NE(said.find("Loading only ligand coefficient vectors into memory...\n"), std::string::npos);
    else EXPECT_NE(said.find("Loading all coefficient vectors into memory...\n"), std::string::npos);
    lists[fly].assign(docking.soln, docking.soln + docking.n_solutions);
  }
  ASSERT_EQ(lists[0].size(), lists[1].size());
  ASSERT_FALSE(lists[0].empty());
  for (size_t k = 0; k < lists[0].size(); k++) {
    EXPECT_EQ(lists[0][k].vid, lists[1][k].vid);
    EXPECT_EQ(lists[0][k].twist, lists[1][k].twist);
    EXPECT_EQ(lists[0][k].e_total, lists[1][k].e_total);
  }
}

// Refused settings keep the molecules and the last solutions; later commands run and a corrected
// run succeeds.
TEST_F(MatchingRuns, BadInputIsRefusedAndKeepsTheLastSolutions)
{
  const std::string lig = dir + "/lig.pdb";
  write_moved(lig, receptor, tf_tftf(tf_euler(1.0, 0.5, 0.2), tf_v(qov_vector{3.0, 0.0, 0.0})));
  {
    message_capture quiet;
    qov_update_state(OPEN_RECEPTOR, kUbq);
  }
  small_settings();
  std::string said = run();
  EXPECT_NE(said.find("*Error* Matching needs both a Receptor and a Ligand to be open: the Ligand is not.\n"),
            std::string::npos);
  EXPECT_EQ(docking.n_solutions, 0);
  {
    message_capture quiet;
    qov_update_state(OPEN_LIGAND, lig.c_str());
  }
  said = run();
  ASSERT_GE(docking.n_solutions, 1) << said;
  const int kept = docking.n_solutions;
  const qov_soln best = docking.soln[0];
  const qov_dock_params good = ss;

  struct bad {
    int code;
    int value;
    double step;
    const char *message;
  } cases[] = {
      {MATCHING_MAIN_SEARCH, 40, 0, "Matching search order 40 is outside 1..32.\n"},
      {MATCHING_MAIN_SCAN, 33, 0, "Matching scan order 33 is outside 0..32.\n"},
      {MATCH_ALPHA_SAMPLES, 0, 0, "The twist sample count must be positive (0).\n"},
      // Sample counts the command takes as 80 or lowers to 980, and steps it refuses, set past it:
      // the run refuses them too.
      {MATCHING_LIGAND_SAMPLES, 100, 0, "There is no sample set of 100 orientations.\n"},
      {MATCHING_LIGAND_SAMPLES, 1280, 0, "Sample sets above 1024 orientations cannot be searched (1280).\n"},
      {MATCHING_R12_STEP, 0, 0.0, "The distance step must be positive (0.00).\n"},
      {MATCHING_R12_STEP, 0, 1e-300, "Matching distance step 1e-300 is outside 0.1..127.9 A.\n"},
  };
  for (const bad &c : cases) {
    SCOPED_TRACE(c.message);
    ss = good;
    {
      message_capture quiet;
      if (c.code == MATCHING_R12_STEP) ss.r12_step = c.step;
      else if (c.code == MATCHING_LIGAND_SAMPLES) ss.ligand_samples = c.value;
      else qov_update_state(c.code, c.value);
    }
    said = run();
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_TRUE(molecule[MOL_RECEPTOR].open && molecule[MOL_LIGAND].open);
    ASSERT_EQ(docking.n_solutions, kept);
    EXPECT_EQ(docking.soln[0].vid, best.vid);
    EXPECT_EQ(docking.soln[0].e_total, best.e_total);
  }
  // Corrected, the run goes through again.
  ss = good;
  said = run();
  EXPECT_EQ(docking.n_solutions, kept) << said;
  EXPECT_EQ(docking.soln[0].vid, best.vid);
}

TEST_F(MatchingRuns, PotentialsWithElectrostaticsOffAndAScanAboveTheSearch)
{
  const std::string lig = dir + "/lig.pdb";
  write_moved(lig, receptor, grid_pose(origin(), 42, 7, 5, 128));
  small_settings();
  open(kUbq, lig);
  {
    message_capture quiet;
    qov_update_state(MATCHING_SEARCH_MODE, 3);
    qov_update_state(MATCHING_ELECTROSTATICS, 0);
  }
  EXPECT_EQ(ss.correlation, 0);
  std::string said = run();
  EXPECT_NE(said.find("Matching potentials: 6D rotation/translation (optimal).\n"), std::string::npos);
  ASSERT_GE(docking.n_solutions, 1) << said;
  EXPECT_NEAR(rank1().e_total, -1000.0, 1.0);
  EXPECT_LT(rank1().rms, 1.0f);

  // A scan order above the search order: the potentials are made to the scan's order, and the scan
  // scores as the scan of a run at 16/16.
  auto orders = [](int scan, int search) {
    message_capture quiet;
    qov_update_state(MATCHING_MAIN_SCAN, scan);
    qov_update_state(MATCHING_MAIN_SEARCH, search);
  };
  orders(16, 12);
  said = run();
  const std::string scan = matching_scan_part(said, 16);
  EXPECT_NE(scan, "") << said;
  EXPECT_NE(said.find("Starting matching search with N=12, Nalpha=128/128.\n"), std::string::npos);
  ASSERT_GE(docking.n_solutions, 1);
  EXPECT_NEAR(rank1().e_total, -1000.0, 1.0);
  EXPECT_LT(rank1().rms, 1.0f);
  orders(16, 16);
  EXPECT_EQ(matching_scan_part(run(), 16), scan);
}

// The default settings: 92 receptor and 162 ligand samples, 64 scan twists, 21 distances.
TEST_F(MatchingRuns, DefaultsLogTheirSetUp)
{
  const std::string lig = dir + "/lig.pdb";
  write_moved(lig, receptor, about(origin(), tf_euler(0.4, 1.2, 2.0), 30.0));
  open(kUbq, lig);
  const std::string said = run();
  for (const char *line : {"\nNr, Nl, Na, Nd = 92 162 64 21\n",
                           "\nTotal no. orientations to scan = 20030976; working buffer size = 800000.\n",
                           "Working buffer for 800000 orientations: (16Mb)\n", "Saving top 50 orientations.\n",
                           "Matching 1 pair of starting orientations...\n"})
    EXPECT_NE(said.find(line), std::string::npos) << line;
  EXPECT_EQ(docking.n_solutions, 50);
  EXPECT_EQ(said.find("Matching correlation summary"), std::string::npos);
  EXPECT_LT(rank1().rms, 1.0f);
  // After a matching job the view shows the third solution (listed by rank, not by cluster).
  cs.sort_mode = 0;
  {
    message_capture quiet;
    qov_update_state(VIEW_MATCHING_SOLUTION, 3);
  }
  EXPECT_EQ(gs.current_solution, 2);
}

// A ligand whose interior vector is zero adds no candidate: a message, no solutions, no NaN.
TEST_F(MatchingRuns, ZeroVectorPairIsSkipped)
{
  ASSERT_NO_FATAL_FAILURE(match_turned_copy());
  double *tau = molecule[MOL_LIGAND].models[1].tau;
  ASSERT_NE(tau, nullptr);
  for (int k = 0; k < 12 * 13 * 25 / 6; k++) tau[k] = 0.0;
  const std::string said = run();
  EXPECT_NE(said.find("Nothing to match for 1UBQ:MOL2: a coefficient vector is zero.\n"), std::string::npos) << said.substr(0, 1500);
  EXPECT_NE(said.find("Saving top 0 orientations.\n"), std::string::npos);
  EXPECT_EQ(docking.n_solutions, 0);
}

// A model whose coefficients stop below the order the run reads (an array shorter than its
// molecule's order says, as a fault of its maker would leave it) stops the run with an error:
// nothing past the array is read, and no solution is saved.
TEST_F(MatchingRuns, CoefficientsShorterThanTheRunReadsStopIt)
{
  ASSERT_NO_FATAL_FAILURE(match_turned_copy());
  qov_model &m = molecule[MOL_LIGAND].models[1];
  const int order6 = 6 * 7 * 13 / 6;
  double *shorter = static_cast<double *>(qov_vm_get(order6 * static_cast<int>(sizeof(double))));
  ASSERT_NE(shorter, nullptr);
  for (int k = 0; k < order6; k++) shorter[k] = m.tau[k];
  qov_vm_free(m.tau);
  m.tau = shorter;
  const std::string said = run();
  EXPECT_NE(said.find("Pair 1UBQ:MOL2 stopped: a model's coefficients stop below order 12.\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Matching failed: no solution is saved."), std::string::npos);
  EXPECT_EQ(docking.n_solutions, 0);
}

// A ligand of water molecules only has nothing to match: a message and no solutions.
TEST_F(MatchingRuns, WatersOnlyLigandGivesNoSolutions)
{
  std::string waters;
  for (const pdb_atom &a : receptor)
    if (a.line.find("HOH") != std::string::npos) waters += a.line + "\n";
  ASSERT_FALSE(waters.empty());
  const std::string lig = dir + "/waters.pdb";
  write_text(lig, waters + "END\n");
  small_settings();
  open(kUbq, lig);
  const std::string said = run();
  EXPECT_EQ(docking.n_solutions, 0);
  const bool told = said.find("Nothing to match for") != std::string::npos ||
                    said.find("Matching needs both a Receptor and a Ligand to be open: ") != std::string::npos;
  EXPECT_TRUE(told) << said;
}

}  // namespace
