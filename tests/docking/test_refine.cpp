// Refinement of docked orientations: the tables against independent least-squares fits, the energy
// against a brute force over all atom pairs of the bound 1AY7 and 2SNI complexes, the cut-offs,
// residue forgiveness and bumps on hand-made atoms, the modes, the minimiser's guarantees, the
// serial and subtask runs (each subtask run in a forked lead process), and a docking run of the
// program whose log carries the refinement's dots and the rows the solution keys show.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_progress.h"
#include "docking/qov_refine.h"
#include "geometry/qov_fit.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_hbdat.h"
#include "molecules/qov_model.h"
#include "molecules/qov_opls.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_file.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_tasks.h"
#include "tests/common/pdb_atoms.h"
#include "tests/runtime/child_run.h"
#include "tests/docking/coeffs_fixture.h"

namespace {

const double kDeg = M_PI / 180.0;

// ---- An independent fit: c0 + c1 x^2 + c2 x^4 times exp(-x^2 / 2), x = r / s -------------------

struct Fit {
  double c[3];
  double s;
  double at(double r) const
  {
    double x2 = (r / s) * (r / s);
    return (c[0] + c[1] * x2 + c[2] * x2 * x2) * std::exp(-0.5 * x2);
  }
};

Fit fit_points(const double *r, const double *y, double s)
{
  double N[3][4] = {};
  for (int k = 0; k < 5; k++) {
    double x2 = (r[k] / s) * (r[k] / s), e = std::exp(-0.5 * x2);
    double b[3] = {e, x2 * e, x2 * x2 * e};
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) N[i][j] += b[i] * b[j];
      N[i][3] += b[i] * y[k];
    }
  }
  for (int col = 0; col < 3; col++) {  // Gauss-Jordan with partial pivoting
    int p = col;
    for (int i = col + 1; i < 3; i++)
      if (std::fabs(N[i][col]) > std::fabs(N[p][col])) p = i;
    for (int j = 0; j < 4; j++) std::swap(N[col][j], N[p][j]);
    for (int i = 0; i < 3; i++) {
      if (i == col) continue;
      double f = N[i][col] / N[col][col];
      for (int j = 0; j < 4; j++) N[i][j] -= f * N[col][j];
    }
  }
  Fit f{{N[0][3] / N[0][0], N[1][3] / N[1][1], N[2][3] / N[2][2]}, s};
  return f;
}

// Lennard-Jones 4 B ((A/r)^12 - (A/r)^6) / 2: zero at A, minimum -B/2 at 2^(1/6) A.
Fit lj_fit(double A, double B, double Q)
{
  auto E = [&](double r) { return 2.0 * B * (std::pow(A / r, 12) - std::pow(A / r, 6)); };
  double rmin = std::pow(2.0, 1.0 / 6.0) * A, emin = -B / 2.0;
  double r[5] = {0.0, std::max(A - 0.5, 0.5), rmin, 2 * rmin, 4 * rmin};
  double y[5] = {-emin * 3.0 * Q, 0.0, emin, E(2 * rmin), E(4 * rmin)};
  return fit_points(r, y, A / 2.0);
}

Fit hb_fit(double C, double D, double Q)
{
  auto E = [&](double r) { return C / std::pow(r, 12) - D / std::pow(r, 10); };
  double r0 = std::sqrt(C / D), rmin = std::sqrt(1.2 * C / D);
  double r[5] = {0.0, r0, rmin, 2 * rmin, 4 * rmin};
  double y[5] = {-E(rmin) * 3.0 * Q, 0.0, E(rmin), E(2 * rmin), E(4 * rmin)};
  return fit_points(r, y, r0 / 2.0);
}

// ---- Poses ----------------------------------------------------------------------------------

struct Pose {
  double la, lb, lg, rb, rg, r;
};

qov_transform placement(const Pose &p)
{
  return tf_tftf(tf_tftf(tf_euler(p.la, p.lb, p.lg), tf_v(v_make(0, 0, p.r))), tf_transpose(tf_euler(0, p.rb, p.rg)));
}

// The receptor as seen from the ligand's own frame.
std::vector<qov_point> receptor_in_ligand_frame(const qov_refine_atoms *R, const Pose &p)
{
  qov_transform t = tf_tftf(tf_tftf(tf_euler(0, p.rb, p.rg), tf_v(v_make(0, 0, -p.r))),
                            tf_transpose(tf_euler(p.la, p.lb, p.lg)));
  std::vector<qov_point> out(R->n);
  for (int a = 0; a < R->n; a++) out[a] = pt_tfpt(t, R->pos[a]);
  return out;
}

// The orientation arrays of the docker.
struct Arrays {
  std::vector<float> etotal, eshape, eforce, r12, angles;
  std::vector<int16_t> bumps;
  explicit Arrays(const std::vector<Pose> &poses)
  {
    size_t n = poses.size();
    etotal.assign(n, 1000.0f);
    eforce.assign(n, 2000.0f);
    bumps.assign(n, -1);
    for (size_t i = 0; i < n; i++) {
      eshape.push_back(-50.0f + (float)i);
      r12.push_back((float)poses[i].r);
      for (double a : {poses[i].la, poses[i].lb, poses[i].lg, poses[i].rb, poses[i].rg}) angles.push_back((float)a);
    }
  }
  Pose pose(int i) const
  {
    const float *a = &angles[5 * i];
    return Pose{a[0], a[1], a[2], a[3], a[4], r12[i]};
  }
  bool operator==(const Arrays &o) const
  {
    return etotal == o.etotal && eshape == o.eshape && eforce == o.eforce && r12 == o.r12 && angles == o.angles &&
           bumps == o.bumps;
  }
};

int refine(Arrays &a, int mode, double *seconds = nullptr)
{
  double t = 0.0;
  int n = (int)a.r12.size();
  int done = qov_refine(&molecule[0], &molecule[1], 1, 1, mode, n, a.etotal.data(), a.eshape.data(),
                        a.eforce.data(), a.r12.data(), a.angles.data(), a.bumps.data(), &t, 11.0);
  if (seconds) *seconds = t;
  return done;
}

// ---- Brute force: every atom pair, the terms written out ----------------------------------------

double brute_energy(const qov_refine_atoms *R, const qov_refine_atoms *L, const qov_refine_tables *T,
                    const qov_point *P, const qov_point *Q)
{
  std::vector<double> er(R->n, 0.0), el(L->n, 0.0);
  auto lj_ok = [&](const qov_refine_atoms *s, int a) {
    return s->radius[a] != 0.0f && s->opls[a] >= 0 && s->opls[a] < 100 && T->lj_present[s->opls[a]];
  };
  for (int i = 0; i < R->n; i++)
    for (int j = 0; j < L->n; j++) {
      double dx = P[i].x - Q[j].x, dy = P[i].y - Q[j].y, dz = P[i].z - Q[j].z, d2 = dx * dx + dy * dy + dz * dz;
      if (10.0 * d2 >= 810.0) continue;
      int bin = (int)(10.0 * d2);
      int k = (int)std::floor(std::sqrt(10.0 * bin + 5.0));  // the 0.1 A distance bin
      while (k * k > 10 * bin + 5) k--;
      while ((k + 1) * (k + 1) <= 10 * bin + 5) k++;
      if (k >= 90) continue;
      bool coulomb = true;
      if (lj_ok(R, i) && lj_ok(L, j)) {
        double f = R->cls[i] == 'b' && L->cls[j] == 'b' ? 8.0 : 4.0;
        double vi = T->lj[R->opls[i] * 90 + k], vj = T->lj[L->opls[j] * 90 + k];
        if (vi > 0) vi *= f, coulomb = false;
        if (vj > 0) vj *= f, coulomb = false;
        er[i] += vi;
        el[j] += vj;
      }
      if (coulomb && R->charge[i] != 0 && L->charge[j] != 0) {
        double v = (double)R->charge[i] * L->charge[j] * 21.70869982635704 / std::max(d2, 1.0);
        er[i] += v;
        el[j] += v;
      }
      if (k < 50) {
        auto hbond = [&](int donor, int acceptor) {
          if (donor < 1 || donor > 9 || acceptor < 1 || acceptor > 9) return;
          int row = T->hb_index[acceptor * 10 + donor];
          if (row < 0 || !(T->hb[row * 50 + k] < 0)) return;
          er[i] += T->hb[row * 50 + k];
          el[j] += T->hb[row * 50 + k];
        };
        hbond(R->donor[i], L->acceptor[j]);
        hbond(L->donor[j], R->acceptor[i]);
      }
    }
  auto side = [](const qov_refine_atoms *s, const std::vector<double> &e) {
    std::vector<double> res;
    for (int a = 0; a < s->n; a++) {
      if (a == 0 || s->key[a] != s->key[a - 1]) res.push_back(0.0);
      res.back() += e[a];
    }
    size_t m = 0;
    for (size_t r = 1; r < res.size(); r++)
      if (res[r] > res[m]) m = r;
    if (!res.empty() && res[m] > 0) res[m] = 0;
    double sum = 0;
    for (double v : res) sum += v;
    return sum;
  };
  return side(R, er) + side(L, el);
}

// ---- Fixture ----------------------------------------------------------------------------------

class Refine : public CoeffsTest {
protected:
  void TearDown() override
  {
    qov_refine_close();
    qov_refine_keep_moves(nullptr);
    qov_progress_callback(nullptr);
    CoeffsTest::TearDown();
  }

  // One-atom-per-line molecules whose docking origin is the origin of the file's coordinates.
  void open_pair(const std::vector<TestAtom> &receptor, const std::vector<TestAtom> &ligand)
  {
    open_text(0, "receptor.pdb", pdb_atoms(receptor));
    open_text(1, "ligand.pdb", pdb_atoms(ligand));
  }

  // Sets the properties of atom i of slot k by hand.
  static void set_atom(int k, int i, float charge, int opls, int pr, int lp, char cls, float radius = 1.5f)
  {
    pdb_select(molecule[k].pdb_slot);
    pdb_struct *s = pdb_current_struct();
    s->atom_charge[i] = charge;
    s->atom_opls[i] = (short)opls;
    s->atom_pr[i] = (unsigned char)pr;
    s->atom_lp[i] = (unsigned char)lp;
    s->atom_class[i] = cls;
    s->atom_radius[i] = radius;
  }

  // The bound complex of a benchmark case in slots 0 and 1, and its native pose.
  bool open_bound(const std::string &name, Pose *native)
  {
    std::string r = bm5_file(name + "_r_b-matched.pdb"), l = bm5_file(name + "_l_b-matched.pdb");
    if (r.empty() || l.empty()) return false;
    EXPECT_EQ(open_molecule(&molecule[0], 0, 1, r.c_str()), 1);
    EXPECT_EQ(open_molecule(&molecule[1], 1, 2, l.c_str()), 1);
    qov_model_setup_one(&molecule[0]);
    qov_model_setup_one(&molecule[1]);
    qov_model_setup_two(&molecule[0], &molecule[1], 0);
    // Both files share their coordinates: ligand frame -> file -> receptor frame.
    qov_transform fr = frame(0), fl = frame(1);
    qov_transform t = tf_tftf(tf_inverse(fl), fr);
    polar_ligand_tf(t, &native->r, &native->rb, &native->rg, &native->la, &native->lb, &native->lg);
    return true;
  }
  static qov_transform frame(int k)
  {
    qov_transform user;
    pdb_select(molecule[k].pdb_slot);
    pdb_get_transform(&user);
    return tf_tftf(tf_tftf(user, qov_model_to_origin(&molecule[k], 1)), molecule[k].models[1].pose);
  }

  static std::vector<Pose> around(const Pose &p, int n, double angle, double shift, unsigned seed)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Pose> out{p};
    while ((int)out.size() < n) {
      Pose q = p;
      q.la += angle * u(rng);
      q.lb = std::fabs(q.lb + angle * u(rng));
      q.lg += angle * u(rng);
      q.rb = std::fabs(q.rb + angle * u(rng));
      q.rg += angle * u(rng);
      q.r += shift * u(rng);
      out.push_back(q);
    }
    for (Pose &q : out) {  // as the docker's arrays hold them
      for (double *v : {&q.la, &q.lb, &q.lg, &q.rb, &q.rg, &q.r}) *v = (float)*v;
    }
    return out;
  }
};

// The bound complexes of the docking benchmark.
class RefineBound : public Refine, public ::testing::WithParamInterface<std::string> {};
INSTANTIATE_TEST_SUITE_P(Bm5, RefineBound, ::testing::Values("1AY7", "2SNI"));

// ---- Tables ----------------------------------------------------------------------------------

TEST_F(Refine, TablesMatchIndependentFitsAndTheDistanceBins)
{
  open_pair({{"CA", "GLY", 1, 0, 0, 0}}, {{"CA", "GLY", 1, 0, 0, 0}});
  for (double Q : {11.0, 4.0}) {
    SCOPED_TRACE(Q);
    ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, Q), 1);
    const qov_refine_tables *T = qov_refine_table_set();
    ASSERT_NE(T, nullptr);
    // Entry u is the 0.1 A bin of sqrt(0.1 u + 0.05): k^2 <= 10 u + 5 < (k + 1)^2.
    for (int u = 0; u < 810; u++) {
      int k = T->dindex[u];
      EXPECT_TRUE(k * k <= 10 * u + 5 && 10 * u + 5 < (k + 1) * (k + 1)) << u << " " << k;
    }
    EXPECT_EQ(T->dindex[0], 2);
    EXPECT_EQ(T->dindex[809], 89);
    int lj_rows = 0;
    for (int t = 0; t < 100; t++) {
      double A, B;
      bool data = qov_opls_data(t, &A, &B) && A != 0 && B != 0;
      ASSERT_EQ(T->lj_present[t], data ? 1 : 0) << t;
      const double *row = T->lj + t * 90;
      if (!data) {
        for (int u = 0; u < 90; u++) ASSERT_EQ(row[u], 0.0) << t;
        continue;
      }
      lj_rows++;
      Fit f = lj_fit(A, B, Q);
      double top = 1.0;
      for (int u = 0; u < 90; u++) top = std::max(top, std::fabs(f.at(0.1 * u + 0.05)));
      for (int u = 0; u < 90; u++) ASSERT_NEAR(row[u], f.at(0.1 * u + 0.05), 1e-9 * top) << t << " " << u;
      // The soft core: 3 Q half-well-depths at the centre, negative at the minimum.
      EXPECT_GT(row[0], 0.0);
      EXPECT_LT(row[(int)(10 * std::pow(2.0, 1.0 / 6.0) * A)], 0.0);
    }
    EXPECT_GT(lj_rows, 10);
    int hb_rows = 0;
    for (int d = 0; d < 10; d++)
      for (int a = 0; a < 10; a++) {
        double C, D;
        bool data = qov_hbond_data(d, a, &C, &D) && C != 0 && D != 0;
        int row = T->hb_index[a * 10 + d];
        ASSERT_EQ(row >= 0, data) << a << " " << d;
        if (!data) continue;
        EXPECT_EQ(row, hb_rows);  // numbered in the order found, donor code outermost
        hb_rows++;
        Fit f = hb_fit(C, D, Q);
        double top = 1.0;
        for (int u = 0; u < 50; u++) top = std::max(top, std::fabs(f.at(0.1 * u + 0.05)));
        for (int u = 0; u < 50; u++) ASSERT_NEAR(T->hb[row * 50 + u], f.at(0.1 * u + 0.05), 1e-9 * top);
      }
    EXPECT_EQ(T->n_hb, hb_rows);
    EXPECT_GT(hb_rows, 0);
    qov_refine_close();
  }
  EXPECT_EQ(qov_refine_table_set(), nullptr);
}

// ---- Energy on hand-made atoms ------------------------------------------------------------------

TEST_F(Refine, PairsContributeBelowNineAngstromOnly)
{
  open_pair({{"N", "UNK", 1, 0, 0, 0}}, {{"O", "UNK", 1, 0, 0, 0}});
  set_atom(0, 0, 1.0f, -1, 0, 0, 's');
  set_atom(1, 0, -1.0f, -1, 0, 0, 's');
  ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
  struct Case {
    double d, expected;
  } cases[] = {
      {8.99, -2 * 21.70869982635704 / (8.99 * 8.99)},
      {9.0, 0.0},
      {9.5, 0.0},
      {0.5, -2 * 21.70869982635704},  // the squared distance taken as 1 below 1
      {3.0, -2 * 21.70869982635704 / 9.0},
  };
  qov_point r[1] = {pt_zero()};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    qov_point l[1] = {pt_make(0.0, 0.0, c.d)};
    qov_refine_pair_list(r, l);
    EXPECT_NEAR(mm_energy(r, l), c.expected, 1e-12);
  }
}

TEST_F(Refine, HydrogenBondsActBelowFiveAngstromWhereTheRowIsNegative)
{
  // One donor and one acceptor code pair with data and a curve still negative past 5 A.
  int donor = 0, acceptor = 0;
  Fit f{};
  for (int d = 1; d <= 9 && !donor; d++)
    for (int a = 1; a <= 9 && !donor; a++) {
      double C, D;
      if (qov_hbond_data(d, a, &C, &D) && C != 0 && D != 0 && hb_fit(C, D, 11.0).at(5.05) < 0)
        donor = d, acceptor = a, f = hb_fit(C, D, 11.0);
    }
  ASSERT_TRUE(donor) << "no hydrogen-bond pair in the data";
  open_pair({{"N", "UNK", 1, 0, 0, 0}}, {{"O", "UNK", 1, 0, 0, 0}});
  ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
  qov_refine_close();
  for (int side = 0; side < 2; side++) {
    SCOPED_TRACE(side ? "ligand donor" : "receptor donor");
    set_atom(0, 0, 0.0f, -1, side ? 0 : donor, side ? acceptor : 0, 's');
    set_atom(1, 0, 0.0f, -1, side ? donor : 0, side ? 0 : acceptor, 's');
    ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
    const qov_refine_tables *T = qov_refine_table_set();
    int row = T->hb_index[acceptor * 10 + donor];
    ASSERT_GE(row, 0);
    int negative = 0, positive = 0;
    qov_point r[1] = {pt_zero()};
    for (double d = 0.02; d < 6.0; d += 0.037) {
      qov_point l[1] = {pt_make(0.0, d, 0.0)};
      qov_refine_pair_list(r, l);
      double e = mm_energy(r, l);
      int k = (int)std::floor(std::sqrt(10.0 * (int)(10 * d * d) + 5.0));
      double v = k < 50 ? T->hb[row * 50 + k] : 0.0;
      if (k < 50) (v < 0 ? negative : positive)++;
      EXPECT_DOUBLE_EQ(e, v < 0 ? 2 * v : 0.0) << d;
    }
    EXPECT_GT(negative, 10);
    EXPECT_GT(positive, 3);
    EXPECT_LT(f.at(5.05), 0.0);  // the curve reaches past 5 A; the term does not
    qov_refine_close();
  }
}

TEST_F(Refine, OneClashingResiduePerSideIsForgiven)
{
  // Receptor residues 1 and 2, ligand residues 1 and 2: two contacts 3 A long, 20 A apart.
  open_pair({{"N", "UNK", 1, 0, 0, 0}, {"N", "UNK", 2, 20, 0, 0}},
            {{"O", "UNK", 1, 0, 0, 0}, {"O", "UNK", 2, 20, 0, 0}});
  const double v = 21.70869982635704 / 9.0;
  struct Case {
    const char *what;
    float q[4];  // receptor 1, receptor 2, ligand 1, ligand 2
    double expected;
  } cases[] = {
      {"one clash per side", {1, 0, 1, 0}, 0.0},
      {"a second clashing residue counts in full", {1, 1, 1, 1}, 2 * v},
      {"attraction is never forgiven", {1, 0, -1, 0}, -2 * v},
      {"the clash forgiven, the attraction kept", {1, -1, 1, 1}, -2 * v},
  };
  qov_point r[2] = {pt_zero(), pt_make(20, 0, 0)}, l[2] = {pt_make(0, 0, 3), pt_make(20, 0, 3)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int a = 0; a < 2; a++) {
      set_atom(0, a, c.q[a], -1, 0, 0, 's');
      set_atom(1, a, c.q[2 + a], -1, 0, 0, 's');
    }
    ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
    EXPECT_EQ(qov_refine_atom_set(0)->n_runs, 2);
    qov_refine_pair_list(r, l);
    EXPECT_NEAR(mm_energy(r, l), c.expected, 1e-12);
    qov_refine_close();
  }
}

TEST_F(Refine, SoftCoreRepulsionIsScaledAndSwitchesCoulombOff)
{
  // Two atoms of an OPLS type with data, 1 A apart: deep in the soft core.
  int type = -1;
  double A = 0, B = 0;
  for (int t = 0; t < 100 && type < 0; t++)
    if (qov_opls_data(t, &A, &B) && A > 2.5 && B != 0) type = t;
  ASSERT_GE(type, 0);
  open_pair({{"N", "UNK", 1, 0, 0, 0}, {"C", "UNK", 2, 30, 0, 0}},
            {{"O", "UNK", 1, 0, 0, 0}, {"C", "UNK", 2, 30, 0, 0}});
  struct Case {
    char cls;
    double factor;
  } cases[] = {{'b', 8.0}, {'s', 4.0}};
  qov_point r[2] = {pt_zero(), pt_make(30, 0, 0)}, l[2] = {pt_make(0, 0, 1), pt_make(30, 0, 12)};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cls);
    // The second residue pair is a mild attraction that keeps the forgiveness on the clash.
    set_atom(0, 0, 1.0f, type, 0, 0, c.cls);
    set_atom(1, 0, 1.0f, type, 0, 0, 'b');
    set_atom(0, 1, 0.0f, -1, 0, 0, 's');
    set_atom(1, 1, 0.0f, -1, 0, 0, 's');
    ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
    double row = qov_refine_table_set()->lj[type * 90 + 10];  // d = 1: d^2 bin 10, distance bin 10
    ASSERT_GT(row, 0.0);
    qov_refine_pair_list(r, l);
    // One residue per side clashes: forgiven, so the whole clash costs nothing ...
    EXPECT_EQ(mm_energy(r, l), 0.0);
    const qov_refine_atoms *R = qov_refine_atom_set(0);
    // ... but the atom energies show the scaled core and no Coulomb term.
    EXPECT_NEAR(R->atom_e[0], c.factor * row, 1e-9 * row);
    EXPECT_NEAR(qov_refine_atom_set(1)->atom_e[0], c.factor * row, 1e-9 * row);
    qov_refine_close();
  }
}

// ---- Bumps ----------------------------------------------------------------------------------

TEST_F(Refine, MainChainPairsCloserThanOneAndAHalfAngstromAreBumps)
{
  struct Case {
    const char *ligand_atom;
    char ligand_class;
    double d;
    int bumps;
  } cases[] = {
      {"CA", 'b', 1.49, 1}, {"CA", 'b', 1.5, 0}, {"O", 's', 1.0, 1},  {"CB", 's', 1.0, 1},
      {"O1P", 's', 1.0, 1}, {"O2P", 's', 1.0, 1}, {"CG", 's', 1.0, 0}, {"OG", 's', 1.49, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ligand_atom) + " " + std::to_string(c.d));
    open_pair({{"CA", "UNK", 1, 5, 6, 7}}, {{c.ligand_atom, "UNK", 1, -3, 2, 1}});
    molecule[0].centre = pt_make(5, 6, 7);
    molecule[1].centre = pt_make(-3, 2, 1);
    set_atom(0, 0, 0.0f, -1, 0, 0, 'b');
    set_atom(1, 0, 0.0f, -1, 0, 0, c.ligand_class);
    pdb_select(molecule[1].pdb_slot);
    EXPECT_EQ(get_atom_class(0), c.bumps || c.ligand_class == 'b' ? 'b' : c.ligand_class);
    ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
    ASSERT_EQ(qov_refine_atom_set(1)->pos[0].z, 0.0);
    qov_refine_close();
    Arrays a({Pose{0, 0, 0, 0, 0, c.d}});
    EXPECT_EQ(refine(a, 1), 1);
    EXPECT_EQ(a.bumps[0], c.bumps);
    std::string report = "Detected " + std::to_string(c.bumps) + " orientations with main-chain bumps.\n";
    EXPECT_NE(captured.find(report), std::string::npos) << captured;
    close_molecule(&molecule[0]);
    close_molecule(&molecule[1]);
  }
}

// ---- Modes and bad input ----------------------------------------------------------------------

TEST_F(Refine, ModesOneAndAboveThreeTouchOnlyBumpsAndZeroGivesBothReports)
{
  open_pair({{"CA", "GLY", 1, 0, 0, 0}, {"N", "GLY", 1, 1.4, 0, 0}}, {{"CA", "GLY", 1, 0, 0, 0}});
  std::vector<Pose> poses = {{0.1, 0.2, 0.3, 0.4, 0.5, 1.2}, {0, 0, 0, 0, 0, 12.0}};
  struct Case {
    int mode;
    const char *opening;
  } cases[] = {{1, "Checking top 2 orientations for main-chain bumps ...\n"},
               {4, "Recalculating top 2 orientations using soft molecular mechanics ...\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    captured.clear();
    Arrays a(poses), before(poses);
    EXPECT_EQ(refine(a, c.mode), 2);
    before.bumps = a.bumps;
    EXPECT_TRUE(a == before);  // energies, separations and angles untouched
    EXPECT_EQ(captured.find(c.opening), 0u) << captured;
    EXPECT_NE(captured.find("Molecular mechanics used 0 energy evaluations (0.00 energies/sec).\n"),
              std::string::npos);
    EXPECT_NE(captured.find("Molecular mechanics done in "), std::string::npos);
    EXPECT_EQ(a.bumps[1], 0);
  }
  // No orientation: both reports, nothing processed.
  captured.clear();
  Arrays none(std::vector<Pose>{});
  EXPECT_EQ(qov_refine(&molecule[0], &molecule[1], 1, 1, 3, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 11.0),
            0);
  EXPECT_EQ(captured.find("Recalculating top 0 orientations using soft molecular mechanics ...\n"), 0u);
  EXPECT_NE(captured.find("Detected 0 orientations with main-chain bumps.\n"), std::string::npos);
  EXPECT_NE(captured.find("(0.00 orientations/sec).\n\n"), std::string::npos) << captured;
  // Mode 0: nothing at all.
  captured.clear();
  Arrays a(poses), before(poses);
  double seconds = -1.0;
  EXPECT_EQ(refine(a, 0, &seconds), 2);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_TRUE(a == before);
  EXPECT_EQ(captured, "");
}

TEST_F(Refine, LigandWithoutAtomsGivesZeroEnergiesAndBumps)
{
  open_pair({{"CA", "GLY", 1, 0, 0, 0}, {"N", "GLY", 1, 1.4, 0, 0}},
            {{"CA", "GLY", 1, 0, 0, 0}, {"N", "GLY", 1, 1.4, 0, 0}});
  pdb_select(molecule[1].pdb_slot);
  for (int i = 0; i < 2; i++) pdb_atom_set_access(i, 0);
  std::vector<Pose> poses = {{0, 0, 0, 0, 0, 1.0}, {0.2, 0.3, 0.1, 0.5, 0.4, 2.0}};
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    captured.clear();
    Arrays a(poses);
    EXPECT_EQ(refine(a, mode), 2);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(a.bumps[i], 0);
      if (mode > 1) {
        EXPECT_EQ(a.eforce[i], 0.0f);
        EXPECT_EQ(a.etotal[i], a.eshape[i]);
      }
    }
    EXPECT_NE(captured.find("Detected 0 orientations with main-chain bumps.\n"), std::string::npos);
  }
  // Models that do not exist and missing arrays are refused with a message.
  captured.clear();
  Arrays a(poses);
  EXPECT_EQ(qov_refine(&molecule[0], &molecule[1], 1, 7, 2, 2, a.etotal.data(), a.eshape.data(), a.eforce.data(),
                       a.r12.data(), a.angles.data(), a.bumps.data(), nullptr, 11.0),
            0);
  EXPECT_EQ(qov_refine(&molecule[0], &molecule[1], 1, 1, 2, 2, nullptr, a.eshape.data(), a.eforce.data(),
                       a.r12.data(), a.angles.data(), a.bumps.data(), nullptr, 11.0),
            0);
  EXPECT_TRUE(a == Arrays(poses));
  EXPECT_NE(captured.find("Refinement needs"), std::string::npos);
  EXPECT_NE(captured.find("Refinement was given no arrays"), std::string::npos);
}

TEST_F(Refine, ArraysTheHeapCannotHoldLeaveTheOrientationsUntouched)
{
  open_pair({{"CA", "GLY", 1, 0, 0, 0}}, {{"CA", "GLY", 1, 0, 0, 0}});
  std::vector<Pose> poses = {{0, 0, 0, 0, 0, 1.0}, {0.2, 0.3, 0.1, 0.5, 0.4, 2.0}};
  molecule[1].models[1].last_atom = molecule[1].models[1].first_atom + 400000000;  // 9.6 GB of positions
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    captured.clear();
    Arrays a(poses);
    EXPECT_EQ(refine(a, mode), 0);
    EXPECT_TRUE(a == Arrays(poses));
    EXPECT_NE(captured.find("Not enough memory for the molecular mechanics tables and atoms.\n"), std::string::npos)
        << captured;
    EXPECT_EQ(qov_refine_atom_set(1), nullptr);
  }
}

// ---- The bound complexes ----------------------------------------------------------------------

TEST_P(RefineBound, EnergyOfBoundComplexesEqualsBruteForce)
{
  Pose native;
  if (!open_bound(GetParam(), &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  std::vector<Pose> poses = around(native, 21, 3 * kDeg, 0.6, 7);
  ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
  const qov_refine_atoms *R = qov_refine_atom_set(0), *L = qov_refine_atom_set(1);
  const qov_refine_tables *T = qov_refine_table_set();
  ASSERT_GT(R->n, 500);
  ASSERT_GT(L->n, 400);
  int typed = 0, charged = 0, polar = 0;
  for (int a = 0; a < L->n; a++) {
    typed += L->opls[a] >= 0;
    charged += L->charge[a] != 0;
    polar += L->donor[a] != 0 || L->acceptor[a] != 0;
  }
  EXPECT_GT(typed, L->n / 2);
  EXPECT_GT(charged, L->n / 4);
  EXPECT_GT(polar, 20);
  std::vector<double> energies;
  for (const Pose &p : poses) {
    std::vector<qov_point> rw = receptor_in_ligand_frame(R, p);
    ASSERT_GT(qov_refine_pair_list(rw.data(), L->pos), 1000);
    double e = mm_energy(rw.data(), L->pos);
    double b = brute_energy(R, L, T, rw.data(), L->pos);
    EXPECT_NEAR(e, b, 1e-9 * std::fabs(b)) << p.r;
    energies.push_back(e);
  }
  EXPECT_EQ(qov_refine_evaluations(), 21);
  EXPECT_LT(energies[0], -100.0);  // the native interface attracts
  qov_refine_close();
  // The module's own run over the same poses writes the same energies.
  Arrays a(poses);
  EXPECT_EQ(refine(a, 2), 21);
  for (int i = 0; i < 21; i++) {
    EXPECT_EQ(a.eforce[i], (float)energies[i]);
    EXPECT_EQ(a.etotal[i], a.eforce[i] + a.eshape[i]);
    EXPECT_EQ(a.r12[i], (float)poses[i].r);
  }
  EXPECT_EQ(a.bumps[0], 0);  // the crystal pose has no main-chain bumps
  EXPECT_NE(captured.find("Molecular mechanics used 21 energy evaluations"), std::string::npos);
}

TEST_P(RefineBound, MinimisationNeverRaisesTheEnergyAndStaysInItsBox)
{
  Pose native;
  if (!open_bound(GetParam(), &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  std::vector<Pose> poses = around(native, 200, 8 * kDeg, 1.5, 11);
  // Poses within 1.4e-3 rad of a pole, where an Euler split that rounds beta to 0 misplaces the ligand.
  poses[1].lb = 0.0009f;
  poses[2].rb = 0.0011f;
  poses[3].lb = (float)(M_PI - 0.0012);
  Arrays start(poses), moved(poses);
  ASSERT_EQ(refine(start, 2), 200);
  std::vector<double> moves(6 * 200, 99.0);
  qov_refine_keep_moves(moves.data());
  ASSERT_EQ(refine(moved, 3), 200);
  qov_refine_keep_moves(nullptr);
  ASSERT_EQ(qov_refine_open(&molecule[0], &molecule[1], 1, 1, 11.0), 1);
  const qov_refine_atoms *R = qov_refine_atom_set(0), *L = qov_refine_atom_set(1);
  int lowered = 0;
  for (int i = 0; i < 200; i++) {
    EXPECT_LE(moved.eforce[i], start.eforce[i]) << i;
    lowered += moved.eforce[i] < start.eforce[i];
    EXPECT_EQ(moved.etotal[i], moved.eforce[i] + moved.eshape[i]);
    const double *x = &moves[6 * i];
    const double lo[6] = {-7.5 * kDeg, 0, -7.5 * kDeg, -0.75, -0.75, -0.75};
    const double hi[6] = {7.5 * kDeg, 7.5 * kDeg, 7.5 * kDeg, 0.75, 0.75, 0.75};
    for (int k = 0; k < 6; k++) {
      EXPECT_GE(x[k], lo[k] - 1e-12) << i << " " << k;
      EXPECT_LE(x[k], hi[k] + 1e-12) << i << " " << k;
    }
    // The minimiser's placement against the one the written pose gives.
    Pose old = start.pose(i);
    qov_transform mine = tf_tftf(tf_tftf(tf_tftf(tf_tftf(tf_euler(x[0], x[1], x[2]), tf_v(v_make(x[3], x[4], x[5]))),
                                                 tf_euler(old.la, old.lb, old.lg)),
                                         tf_v(v_make(0, 0, old.r))),
                                 tf_transpose(tf_euler(0, old.rb, old.rg)));
    qov_transform written = placement(moved.pose(i));
    double worst = 0.0;
    for (int j = 0; j < L->n; j++) worst = std::max(worst, d_ptpt(pt_tfpt(mine, L->pos[j]), pt_tfpt(written, L->pos[j])));
    EXPECT_LT(worst, 0.01) << i;
    // The energy written is that of the chosen motion over the whole pair list of the start pose.
    std::vector<qov_point> rw = receptor_in_ligand_frame(R, old), lw(L->n);
    qov_transform t = mm_ligand_tf(x);
    for (int j = 0; j < L->n; j++) lw[j] = pt_tfpt(t, L->pos[j]);
    qov_refine_pair_list(rw.data(), L->pos);
    EXPECT_EQ(moved.eforce[i], (float)mm_energy(rw.data(), lw.data())) << i;
  }
  EXPECT_GT(lowered, 150);
  qov_refine_close();
}

// What the progress callback of a serial refinement sees after each orientation: its index, the
// arrays it was stored in, and whether the ligand's working positions (where its bumps were counted)
// are those of the pose as stored, bit for bit, with the bumps a brute force counts there.
struct stored_pose_check {
  const Arrays *arrays = nullptr;
  int next = 0, placed_elsewhere = 0, bumps_differ = 0, bumped = 0;
};
stored_pose_check pose_check;

int check_stored_pose(int stage, float)
{
  if (stage != 2 || !pose_check.arrays) return 0;
  const int i = pose_check.next++;
  const qov_refine_atoms *R = qov_refine_atom_set(0), *L = qov_refine_atom_set(1);
  const qov_transform t = placement(pose_check.arrays->pose(i));
  int bumps = 0;
  for (int j = 0; j < L->n; j++) {
    const qov_point q = pt_tfpt(t, L->pos[j]);
    if (q.x != L->work[j].x || q.y != L->work[j].y || q.z != L->work[j].z) pose_check.placed_elsewhere++;
    if (L->cls[j] != 'b') continue;
    for (int a = 0; a < R->n; a++) bumps += R->cls[a] == 'b' && d2_ptpt(R->pos[a], q) < 2.25;
  }
  pose_check.bumps_differ += bumps != pose_check.arrays->bumps[i];
  pose_check.bumped += bumps > 0;
  return 0;
}

// A minimised orientation is stored in single precision, and its bumps are counted at that stored
// pose (the one a saved solution shows), not at the minimiser's unrounded one: the ligand's working
// positions after each orientation are those of the stored pose bit for bit, and the stored bumps are
// the main-chain pairs a brute force finds closer than 1.5 A there.
TEST_P(RefineBound, BumpsAreCountedAtTheMinimisedPoseAsStored)
{
  Pose native;
  if (!open_bound(GetParam(), &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  Arrays a(around(native, 40, 10 * kDeg, 2.5, 5));
  pose_check = stored_pose_check{&a};
  qov_progress_callback(check_stored_pose);
  ASSERT_EQ(refine(a, 3), 40);
  qov_progress_callback(nullptr);
  EXPECT_EQ(pose_check.next, 40);
  EXPECT_EQ(pose_check.placed_elsewhere, 0);
  EXPECT_EQ(pose_check.bumps_differ, 0);
  EXPECT_GT(pose_check.bumped, 0) << "no pose with bumps: the count is not put to the test";
  pose_check = stored_pose_check{};
}

// ---- Serial and subtask runs -----------------------------------------------------------------------

int stop_after_three(int stage, float)
{
  static int calls = 0;
  if (stage != 2) return 0;
  return ++calls % 3 == 0;
}
int always_stop(int, float) { return 1; }

class RefineTasks : public Refine {
protected:
  struct Run {
    Arrays a;
    int processed;
    int segments_before, segments_after;
    std::string messages;
  };

  // One refinement in a forked lead process with `ntask` subtasks (0: serial, in that process).
  Run run_in_lead(const std::vector<Pose> &poses, int mode, int ntask, qov_progress_fn cb)
  {
    std::string out = path("lead_" + std::to_string(runs++));
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (ntask > 0) {
        qov_set_ntask_requested(ntask);
        qov_setup_tasks(1);
      }
      qov_progress_callback(cb);
      captured.clear();
      Arrays a(poses);
      int before = qov_sm_total();
      int done = refine(a, mode);
      int after = qov_sm_total();
      std::ofstream f(out, std::ios::binary);
      auto put = [&](const void *p, size_t bytes) { f.write(static_cast<const char *>(p), (std::streamsize)bytes); };
      put(&done, sizeof done);
      put(&before, sizeof before);
      put(&after, sizeof after);
      put(a.etotal.data(), a.etotal.size() * 4);
      put(a.eforce.data(), a.eforce.size() * 4);
      put(a.r12.data(), a.r12.size() * 4);
      put(a.angles.data(), a.angles.size() * 4);
      put(a.bumps.data(), a.bumps.size() * 2);
      f << captured;
      f.close();
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Run r{Arrays(poses), 0, 0, 0, ""};
    std::ifstream f(out, std::ios::binary);
    auto get = [&](void *p, size_t bytes) { f.read(static_cast<char *>(p), (std::streamsize)bytes); };
    get(&r.processed, sizeof r.processed);
    get(&r.segments_before, sizeof r.segments_before);
    get(&r.segments_after, sizeof r.segments_after);
    get(r.a.etotal.data(), r.a.etotal.size() * 4);
    get(r.a.eforce.data(), r.a.eforce.size() * 4);
    get(r.a.r12.data(), r.a.r12.size() * 4);
    get(r.a.angles.data(), r.a.angles.size() * 4);
    get(r.a.bumps.data(), r.a.bumps.size() * 2);
    std::stringstream rest;
    rest << f.rdbuf();
    r.messages = rest.str();
    return r;
  }
  int runs = 0;
};

TEST_F(RefineTasks, SubtasksGiveTheSerialArraysAndLeaveNoSegment)
{
  Pose native;
  if (!open_bound("1AY7", &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  std::vector<Pose> poses = around(native, 23, 6 * kDeg, 1.0, 5);
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    Run serial = run_in_lead(poses, mode, 0, nullptr);
    EXPECT_EQ(serial.processed, 23);
    EXPECT_EQ(serial.messages.find("Using "), std::string::npos);
    for (int ntask : {1, 4}) {
      SCOPED_TRACE(ntask);
      Run spread = run_in_lead(poses, mode, ntask, nullptr);
      EXPECT_EQ(spread.processed, 23);
      EXPECT_TRUE(spread.a == serial.a);
      EXPECT_EQ(spread.segments_after, spread.segments_before);
      std::string using_line = "Using " + std::to_string(ntask) + " tasks for molecular mechanics...\n";
      EXPECT_NE(spread.messages.find(using_line), std::string::npos) << spread.messages;
      // The evaluation counts of the subtasks add up to the serial count.
      size_t at = serial.messages.find("Molecular mechanics used ");
      ASSERT_NE(at, std::string::npos);
      std::string count = serial.messages.substr(at, serial.messages.find(" energy evaluations", at) - at);
      EXPECT_NE(spread.messages.find(count), std::string::npos) << spread.messages;
    }
  }
}

// More outcomes than one post holds: a subtask posts several full blocks and a last part block,
// and every orientation lands at its own index.
TEST_F(RefineTasks, OutcomesPostedInSeveralBlocksLandAtTheirOrientations)
{
  Pose native;
  if (!open_bound("1AY7", &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  std::vector<Pose> poses = around(native, 75, 6 * kDeg, 1.0, 7);
  Run serial = run_in_lead(poses, 2, 0, nullptr);
  EXPECT_EQ(serial.processed, 75);
  for (int ntask : {1, 2}) {
    SCOPED_TRACE(ntask);
    Run spread = run_in_lead(poses, 2, ntask, nullptr);
    EXPECT_EQ(spread.processed, 75);
    EXPECT_TRUE(spread.a == serial.a);
  }
}

TEST_F(RefineTasks, AStopEndsTheSerialLoopButNotTheGathering)
{
  Pose native;
  if (!open_bound("1AY7", &native)) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
  std::vector<Pose> poses = around(native, 9, 6 * kDeg, 1.0, 3);
  Run serial = run_in_lead(poses, 2, 0, stop_after_three);
  EXPECT_EQ(serial.processed, 3);
  Arrays untouched(poses);
  for (int i = 3; i < 9; i++) {
    EXPECT_EQ(serial.a.eforce[i], untouched.eforce[i]);
    EXPECT_EQ(serial.a.bumps[i], untouched.bumps[i]);
  }
  for (int i = 0; i < 3; i++) EXPECT_NE(serial.a.eforce[i], untouched.eforce[i]);
  Run full = run_in_lead(poses, 2, 0, nullptr);
  Run spread = run_in_lead(poses, 2, 3, always_stop);
  EXPECT_EQ(spread.processed, 9);
  EXPECT_TRUE(spread.a == full.a);
}

// ---- A docking run of the program ------------------------------------------------------------------

// The whole text of a log file, plain or compressed (read as the program's file layer reads it).
std::string log_text(const std::string &path)
{
  std::string text;
  qov_file *f = qov_fopen(path.c_str(), "r");
  if (!f) return "<cannot open " + path + ">";
  for (int c; (c = qov_fgetc(f)) != EOF;) text += (char)c;
  qov_fclose(f);
  return text;
}

// The line that follows `line` in `text` (without its newline); "<no line ...>" when `line` is absent.
std::string line_after(const std::string &text, const std::string &line)
{
  const size_t at = text.find(line);
  if (at == std::string::npos) return "<no line " + line + ">";
  const size_t from = at + line.size();
  return text.substr(from, text.find('\n', from) - from);
}

// The rows after the last rule of the log's solution table, up to the first blank line: the rows
// that the solution keys logged.
std::vector<std::string> key_rows(const std::string &text)
{
  const std::string rule(94, '-');
  std::vector<std::string> rows;
  const size_t at = text.rfind("\n" + rule + "\n");
  if (at == std::string::npos) return {"<no rule>"};
  std::istringstream in(text.substr(at + rule.size() + 2));
  for (std::string line; std::getline(in, line) && !line.empty();) rows.push_back(line);
  return rows;
}

// The example pair docked with molecular-mechanics rescoring of 45 orientations, by the lead alone
// and over two subtasks, with a plain and a compressed log: the line "One "." = 10 orientations..."
// is followed, in the log and on the screen, by its five dots (one before every tenth orientation)
// and the end of the line.  Then the solution keys: the first solution, the last cluster, home (no
// solution shown: nothing logged, no row of zeros), previous from there (nothing), next (the first
// again) and previous from the first (none shown: nothing).  Runs of the real program are heavy
// (release build only): the sanitizers make them several times slower.
TEST(RefineRunHeavy, TheLogCarriesTheDotsAndOnlyTheRowsOfSolutionsShown)
{
  temp_dir dir;
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  write_file_text(dir / "dock.mac",
                  "disc_cache 1\nopen_receptor " + examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                      "1AY7_ligand_unbound.pdb\ndocking_main_scan 8\ndocking_main_search 12\n"
                      "docking_receptor_samples 162\ndocking_ligand_samples 162\ndocking_r12_range 40\n"
                      "docking_alpha_samples 64\ndocking_refine 2\nmax_docking_solutions 45\nactivate_docking\n"
                      "view_docking_solution 1\nkeypad_end\nkeypad_home\npage_up\nkeypad_down\nkeyboard_minus\nexit\n");
  struct Case {
    const char *ntask, *log, *dots_after;
  } cases[] = {{"0", "run.log", "One \".\" = 10 orientations...\n"},
               {"2", "run.log.gz", "Using 2 tasks for molecular mechanics...\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("-ntask ") + c.ntask + ", " + c.log);
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-ntask", c.ntask, "-e", "dock.mac", "-l", c.log};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir.path}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = dir.path;
    run.stdout_path = dir / "run.out";
    ASSERT_EQ(run_program(run), 0) << read_file_text(dir / "run.out");
    const std::string log = log_text(dir / c.log), screen = read_file_text(dir / "run.out");
    for (const std::string *text : {&log, &screen}) {
      EXPECT_EQ(line_after(*text, c.dots_after), ".....") << *text;
      EXPECT_EQ(text->find("\n   0    0 000:000"), std::string::npos) << *text;
    }
    const std::vector<std::string> rows = key_rows(log);
    ASSERT_EQ(rows.size(), 3u) << log;
    EXPECT_EQ(rows[0].compare(0, 10, "   1    1 "), 0) << rows[0];
    EXPECT_NE(rows[1], rows[0]);
    EXPECT_EQ(rows[2], rows[0]);
  }
}

}  // namespace
