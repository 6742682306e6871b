// The analytic exponential-type translation matrix: every element against the overlap integral
// of the two shifted basis functions by 2-D quadrature (built from std::assoc_laguerre and
// std::sph_legendre), the identity as R goes to 0, agreement with the multiple-precision series,
// the truncated layout, its messages and the arguments it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_eto_overlap.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_tm.h"
#include "tests/common/quadrature.h"
#include "runtime/qov_logger.h"
#include "tests/runtime/child_run.h"

static std::string captured;
static void capture(const char *text) { captured += text; }

struct EtoOverlap : ::testing::Test {
  void SetUp() override
  {
    tnl_factor(0.5);  // zeta = 0.5 per Angstrom, as in a run
    captured.clear();
    qov_logger_callback(capture);
  }
  void TearDown() override
  {
    qov_logger_callback(nullptr);
    tnl_factor(0.5);
  }
};

static std::vector<double> analytic(int N, int Np, double R)
{
  std::vector<double> T((size_t)qov_jr2_dim(N, Np), -7.0);
  EXPECT_EQ(qov_calc_jr2(N, Np, T.data(), R), 0);
  return T;
}

// The n-point Gauss-Legendre rule on [lo, hi], appended to x and w.
static void gauss_legendre(int n, double lo, double hi, std::vector<double> &x, std::vector<double> &w)
{
  std::vector<double> z, v;
  gauss_legendre(n, z, v);
  for (int i = 0; i < n; i++) {
    x.push_back(0.5 * (hi + lo) + 0.5 * (hi - lo) * z[i]);
    w.push_back(0.5 * (hi - lo) * v[i]);
  }
}

// Normalised radial function (2 zeta)^1.5 sqrt((n-l-1)!/(n+l+1)!) e^(-x/2) x^l L^(2l+2)_(n-l-1)(x),
// x = 2 zeta r.
static double radial(int n, int l, double zeta, double r)
{
  double x = 2 * zeta * r;
  double norm = std::pow(2 * zeta, 1.5) * std::sqrt(std::tgamma(n - l) / std::tgamma(n + l + 2));
  return norm * std::exp(-x / 2) * std::pow(x, l) * std::assoc_laguerre(n - l - 1, 2 * l + 2, x);
}

// plm_norm(l, m) P_l^m(cos theta) with the Condon-Shortley phase.
static double angular(int l, int m, double c)
{
  return std::sqrt(2 * M_PI) * std::sph_legendre(l, m, std::acos(std::max(-1.0, std::min(1.0, c))));
}

// The overlaps of phi_nlm(r) with phi_n'l'm(r - R z) for all (n l, n' l', m) up to order N,
// in the storage order: spherical coordinates about the origin, the polar angle traded for the
// distance r' to the second centre (dx = -r' dr' / (r R)), the radial range split at R where the
// inner range has a kink; the azimuthal integral is 1.
static std::vector<double> overlaps(int N, double zeta, double R)
{
  std::vector<double> rx, rw;
  for (int p = 0; p < 4; p++) gauss_legendre(24, R * p / 4, R * (p + 1) / 4, rx, rw);
  const double reach = 110.0 / (2 * zeta);
  for (int p = 0; p < 24; p++) gauss_legendre(24, R + reach * p / 24, R + reach * (p + 1) / 24, rx, rw);
  const int P = N * (N + 1) / 2;
  auto nl = [](int n, int l) { return n * (n - 1) / 2 + l; };
  std::vector<double> sum((size_t)P * P * N, 0.0), fa(P), fb(P), ya((size_t)N * N), yb((size_t)N * N);
  for (size_t i = 0; i < rx.size(); i++) {
    double r = rx[i];
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++) fa[nl(n, l)] = radial(n, l, zeta, r);
    std::vector<double> bx, bw;
    gauss_legendre(32, std::fabs(r - R), r + R, bx, bw);
    for (size_t j = 0; j < bx.size(); j++) {
      double rb = bx[j], x = (r * r + R * R - rb * rb) / (2 * r * R), cb = (r * x - R) / rb;
      double weight = rw[i] * bw[j] * r * rb / R;
      for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) fb[nl(n, l)] = radial(n, l, zeta, rb);
      for (int l = 0; l < N; l++)
        for (int m = 0; m <= l; m++) {
          ya[l * N + m] = angular(l, m, x);
          yb[l * N + m] = angular(l, m, cb);
        }
      for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
          for (int np = 1; np <= N; np++)
            for (int lp = 0; lp < np; lp++) {
              double base = weight * fa[nl(n, l)] * fb[nl(np, lp)];
              double *dst = &sum[((size_t)nl(n, l) * P + nl(np, lp)) * N];
              for (int m = 0; m <= std::min(l, lp); m++) dst[m] += base * ya[l * N + m] * yb[lp * N + m];
            }
    }
  }
  std::vector<double> T;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++)
          for (int m = 0; m <= std::min(l, lp); m++) T.push_back(sum[((size_t)nl(n, l) * P + nl(np, lp)) * N + m]);
  return T;
}

TEST_F(EtoOverlap, ElementsAreOverlapsOfTheShiftedBasisFunctions)
{
  struct Case {
    double zeta, R;
  } cases[] = {{0.5, 0.5}, {0.5, 3.0}, {0.5, 10.0}, {0.3, 4.0}};
  const int N = 4;
  double worst = 0.0;
  for (const Case &c : cases) {
    tnl_factor(c.zeta);
    std::vector<double> T = analytic(N, N, c.R), want = overlaps(N, c.zeta, c.R);
    ASSERT_EQ(T.size(), want.size());
    for (size_t i = 0; i < T.size(); i++) {
      worst = std::max(worst, std::fabs(T[i] - want[i]));
      ASSERT_NEAR(T[i], want[i], 1e-12) << "zeta " << c.zeta << " R " << c.R << " index " << i;
    }
  }
  char text[32];
  snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("largest_difference", text);
}

TEST_F(EtoOverlap, TendsToTheIdentityAsTheDistanceVanishes)
{
  const int N = 6;
  struct Case {
    double R, tol;
  } cases[] = {{0.0, 1e-12}, {1e-7, 1e-6}, {1e-4, 1e-3}};
  for (const Case &c : cases) {
    std::vector<double> T = analytic(N, N, c.R);
    double worst = 0.0;
    int index = 0;
    for (int n = 1; n <= N; n++)
      for (int np = 1; np <= n; np++)
        for (int l = 0; l < n; l++)
          for (int lp = 0; lp < np; lp++)
            for (int m = 0; m <= std::min(l, lp); m++)
              worst = std::max(worst, std::fabs(T[index++] - (n == np && l == lp ? 1.0 : 0.0)));
    EXPECT_LT(worst, c.tol) << "R " << c.R;
    if (c.R > 0) {
      EXPECT_GT(worst, 0.0) << "a shift moves something";
    }
  }
  // Order 1: the overlap of two 1s functions, e^(-y)(1 + y + y^2/3), y = zeta R.
  for (double R : {0.7, 3.0, 12.0}) {
    double y = tnl_scale() * R;
    EXPECT_NEAR(analytic(1, 1, R)[0], std::exp(-y) * (1 + y + y * y / 3), 1e-15) << R;
  }
}

TEST_F(EtoOverlap, AgreesWithTheSeriesAndKeepsItsLayoutForLowerRows)
{
  child_result r = run_in_child([] {
    setenv("QOV_CACHE", "/tmp", 1);
    qov_cache_mode(0);
    tnl_factor(0.5);
    const int N = 5;
    for (double R : {0.5, 3.0, 10.0}) {
      std::vector<double> T = analytic(N, N, R), S((size_t)tm_dim(N));
      qov_translation_matrix tm;
      tm_init(&tm);
      tm_get(N, 0, &tm, -R);  // a negative distance: the series matrix itself
      EXPECT_NE(tm.main, nullptr);
      if (tm.main) S.assign(tm.main, tm.main + S.size());
      tm_free(&tm);
      EXPECT_EQ(T.size(), S.size());
      for (size_t i = 0; i < S.size(); i++) EXPECT_NEAR(T[i], S[i], 1e-13) << "R " << R << " index " << i;
      // Only the rows n' <= 2 of every n: the same elements in the same order.
      std::vector<double> low = analytic(N, 2, R);
      size_t k = 0;
      for (int n = 1; n <= N; n++)
        for (int np = 1; np <= std::min(n, 2); np++)
          for (int l = 0; l < n; l++)
            for (int lp = 0; lp < np; lp++)
              for (int m = 0; m <= std::min(l, lp); m++)
                EXPECT_EQ(low[k++], T[(size_t)tm_idx(N, n, l, np, lp, m)]);
      EXPECT_EQ(k, low.size());
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  struct Case {
    int N, Np, dim;
  } cases[] = {{1, 1, 1}, {2, 2, 8}, {6, 6, 504}, {6, 9, 504}, {2, 1, 3}, {0, 1, 0}, {1, 33, 0}};
  for (const Case &c : cases) EXPECT_EQ(qov_jr2_dim(c.N, c.Np), c.dim) << c.N << " " << c.Np;
}

TEST_F(EtoOverlap, ReportsEachPairOfLevelsAndTheTime)
{
  analytic(2, 2, 3.0);
  const std::string head = "[ 1, 1]\n[ 2, 1]\n[ 2, 2]\nJ[2](3.00) done analytically in ";
  const std::string tail = " seconds.\n\n";
  ASSERT_EQ(captured.rfind(head, 0), 0u) << captured;
  ASSERT_GE(captured.size(), head.size() + tail.size());
  EXPECT_EQ(captured.substr(captured.size() - tail.size()), tail) << captured;
  double seconds = -1.0;
  char rest[8] = "";
  std::string middle = captured.substr(head.size(), captured.size() - head.size() - tail.size());
  EXPECT_EQ(sscanf(middle.c_str(), "%lf%7s", &seconds, rest), 1) << middle;
  EXPECT_GE(seconds, 0.0);
  EXPECT_EQ(middle.size() - middle.find('.'), 3u) << "two decimals: " << middle;
}

TEST_F(EtoOverlap, RefusesBadArgumentsWithAMessage)
{
  double out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  struct Case {
    int N, Np;
    double *out;
    double R, zeta;
    const char *says;
  } cases[] = {
      {0, 1, out, 1.0, 0.5, "orders 0 and 1 must lie in 1..32"},
      {33, 2, out, 1.0, 0.5, "orders 33 and 2 must lie in 1..32"},
      {2, 0, out, 1.0, 0.5, "orders 2 and 0 must lie in 1..32"},
      {2, 2, out, -1.0, 0.5, "distance -1 must be finite and not negative"},
      {2, 2, out, NAN, 0.5, "must be finite and not negative"},
      {2, 2, out, INFINITY, 0.5, "must be finite and not negative"},
      {2, 2, nullptr, 1.0, 0.5, "no array for the result"},
      {2, 2, out, 1.0, 0.0, "the exponential-type scale 0 is not positive"},
  };
  for (const Case &c : cases) {
    captured.clear();
    tnl_factor(c.zeta);
    EXPECT_EQ(qov_calc_jr2(c.N, c.Np, c.out, c.R), -1) << c.says;
    EXPECT_EQ(captured.rfind("*Error* Analytic translation matrix: ", 0), 0u) << captured;
    EXPECT_NE(captured.find(c.says), std::string::npos) << captured;
    for (double x : out) ASSERT_EQ(x, 5.0) << "nothing written";
  }
}
