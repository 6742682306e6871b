// Trigonometric caches and azimuthal functions: values against long-double
// library results, cache behaviour per role, and the Z_m functions against
// their closed forms and numerical derivatives and integrals.
#include <gtest/gtest.h>

#include <cmath>

#include "expansion/qov_trig.h"

namespace {

// Compares tabulated multiple-angle functions, tabulated powers and the azimuthal functions with
// library results. Each cache role holds one angle and a fill count per table, 0 for cosine and 1
// for sine, which the tests read back through trig_cache_key and trig_cache_count. The tables
// outlive a single call, so a test that checks counts starts from an angle of its own: one already
// held could bring longer tables with it. Exact comparisons mark values past the table limit,
// which must equal the library call bit for bit; tabulated values mostly get a tolerance.
const double kArgs[] = {0.0, 1e-9, 0.3, M_PI / 2, M_PI, 2 * M_PI, -1.2, 100.0, 1e4, 1e-12, M_PI - 1e-12};

TEST(TrigCache, ChebyshevFamiliesMatchLibrary) {
  typedef double (*Fn)(int, double);
  struct Family {
    const char *name;
    Fn c, s;
  } families[] = {{"phi", cos_m_phi, sin_m_phi},
                  {"alpha", cos_m_alpha, sin_m_alpha},
                  {"gamma", cos_m_gamma, sin_m_gamma},
                  {"beta", cos_m_beta, sin_m_beta}};
  for (const Family &f : families) {
    for (double x : kArgs) {
      for (int m = -32; m <= 32; m++) {
        // Where long double has a 64-bit mantissa this product is exact, since m needs at most 6
        // bits and x 53, so the reference carries no rounding of the angle.
        long double mx = (long double)m * x;
        EXPECT_NEAR(f.c(m, x), (double)cosl(mx), 1e-13) << f.name << " " << m << " " << x;
        EXPECT_NEAR(f.s(m, x), (double)sinl(mx), 1e-13) << f.name << " " << m << " " << x;
      }
      EXPECT_EQ(f.c(0, x), 1.0);
      EXPECT_EQ(f.s(0, x), 0.0);
      EXPECT_EQ(f.s(-3, x), -f.s(3, x));
    }
  }
}

TEST(TrigCache, IndexAbove32ComesFromLibraryAndLeavesTable) {
  double x = 0.731;
  EXPECT_NEAR(cos_m_phi(5, x), std::cos(5 * x), 1e-15);
  // Asking for index 5 fills the cosine table exactly that far. Indexes 33 and -40 must then leave
  // both counts alone, while index 32, the last one tabulated, still extends the table.
  EXPECT_EQ(trig_cache_count("phi", 0), 5);
  EXPECT_EQ(cos_m_phi(33, x), std::cos(33 * x));
  EXPECT_EQ(sin_m_phi(-40, x), std::sin(-40 * x));
  EXPECT_EQ(trig_cache_count("phi", 0), 5);
  EXPECT_EQ(trig_cache_count("phi", 1), 1);
  cos_m_phi(32, x);
  EXPECT_EQ(trig_cache_count("phi", 0), 32);
}

TEST(TrigCache, TablesOfAFamilyExtendSeparately) {
  double x = 1.117;
  cos_m_alpha(20, x);
  EXPECT_EQ(trig_cache_count("alpha", 0), 20);
  EXPECT_EQ(trig_cache_count("alpha", 1), 1);
  sin_m_alpha(5, x);
  EXPECT_EQ(trig_cache_count("alpha", 0), 20);
  EXPECT_EQ(trig_cache_count("alpha", 1), 5);
  // A new angle empties both.
  sin_m_alpha(2, x + 0.1);
  // An emptied multiple-angle table counts 1, not 0. The sine call at the new angle therefore
  // drops the cosine count from 20 to 1 and takes its own from 5 to 2.
  EXPECT_EQ(trig_cache_count("alpha", 0), 1);
  EXPECT_EQ(trig_cache_count("alpha", 1), 2);
}

TEST(TrigCache, RolesDoNotEvictEachOther) {
  // Fill every role at an angle of its own, then use them in turn: each
  // keeps its angle and its filled tables.
  const double a = 0.11, b = 0.22, g = 0.33, p = 0.44, t = 0.55, d = 0.66;
  for (int round = 0; round < 3; round++) {
    cos_m_alpha(30, a);
    cos_m_gamma(30, g);
    cos_m_beta(30, b);
    cos_beta2_n(60, b);
    sin_m_phi(30, p);
    cos_theta_n(30, t);
    sin_delta_n(30, d);
  }
  // The table column follows the function called above: phi and delta were filled through their
  // sines, hence table 1. The roles beta and beta2 share one key because both were called at b.
  struct Case {
    const char *role;
    double key;
    int table, count;
  } cases[] = {{"alpha", a, 0, 30}, {"gamma", g, 0, 30}, {"beta", b, 0, 30}, {"beta2", b, 0, 60},
               {"phi", p, 1, 30},   {"theta", t, 0, 30}, {"delta", d, 1, 30}};
  for (const Case &c : cases) {
    EXPECT_EQ(trig_cache_key(c.role), c.key) << c.role;
    EXPECT_EQ(trig_cache_count(c.role, c.table), c.count) << c.role;
  }
  // A new beta empties all four tables of the beta family.
  cos_m_beta(2, b + 1.0);
  // Power tables restart at 0 and multiple-angle tables at 1, so the untouched beta2 cosine reads
  // 0 and the untouched beta sine reads 1.
  EXPECT_EQ(trig_cache_count("beta2", 0), 0);
  EXPECT_EQ(trig_cache_count("beta", 0), 2);
  EXPECT_EQ(trig_cache_count("beta", 1), 1);
  EXPECT_EQ(trig_cache_count("nonsense", 0), -1);
}

TEST(TrigCache, PowerFamilies) {
  typedef double (*Fn)(int, double);
  struct Family {
    const char *name;
    Fn f;
    double (*base)(double);
    int limit;
  } families[] = {
      {"cos theta", cos_theta_n, [](double x) { return std::cos(x); }, 32},
      {"sin theta", sin_theta_n, [](double x) { return std::sin(x); }, 32},
      {"cos delta", cos_delta_n, [](double x) { return std::cos(x); }, 32},
      {"sin delta", sin_delta_n, [](double x) { return std::sin(x); }, 32},
      {"cos beta/2", cos_beta2_n, [](double x) { return std::cos(0.5 * x); }, 64},
      {"sin beta/2", sin_beta2_n, [](double x) { return std::sin(0.5 * x); }, 64},
  };
  for (const Family &fam : families) {
    for (double x : {0.4, 1.3, 2.9}) {
      for (int n = -fam.limit - 2; n <= fam.limit + 2; n++) {
        double want = std::pow(fam.base(x), n);
        // The tolerance is relative because the powers span many decades: cos(1.3) to the 34th is
        // about 3e-20, which any fixed tolerance would accept even if the function returned zero.
        EXPECT_NEAR(fam.f(n, x), want, 1e-14 * std::fabs(want)) << fam.name << " " << n << " " << x;
      }
    }
  }
  double x = 0.9;
  EXPECT_DOUBLE_EQ(cos_theta_n(-2, x), 1.0 / (std::cos(x) * std::cos(x)));
  EXPECT_EQ(cos_theta_n(0, x), 1.0);
  cos_beta2_n(64, x);
  EXPECT_EQ(trig_cache_count("beta2", 0), 64);
  EXPECT_EQ(cos_beta2_n(65, x), std::pow(std::cos(0.5 * x), 65));
  EXPECT_EQ(trig_cache_count("beta2", 0), 64);
}

TEST(TrigCache, PhiTablePairIsCentred) {
  double *c = nullptr, *s = nullptr;
  // The returned pointers address the middle of their tables, so negative indexes are valid. Even
  // at order 0 the entries at -1 and 1 must be filled.
  set_phi_cache(0, &c, &s, 0.77);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(c[-1], std::cos(0.77));
  EXPECT_EQ(s[1], std::sin(0.77));
  EXPECT_EQ(s[-1], -std::sin(0.77));
  for (double x : kArgs) {
    set_phi_cache(12, &c, &s, x);
    set_phi_cache(32, &c, &s, x);  // extends the same angle
    for (int m = -32; m <= 32; m++) {
      EXPECT_NEAR(c[m], (double)cosl((long double)m * x), 1e-13) << m << " " << x;
      EXPECT_NEAR(s[m], (double)sinl((long double)m * x), 1e-13) << m << " " << x;
    }
  }
}

TEST(Azimuthal, FunctionsNormsDerivativesAndIntegrals) {
  EXPECT_EQ(zm_norm(0), 0.3989422804014327);
  EXPECT_EQ(zm_norm(-3), 0.5641895835477563);
  for (double phi : {0.0, 0.4, 2.0, 5.9}) {
    EXPECT_EQ(zm(0, phi), 0.3989422804014327);
    EXPECT_NEAR(zm(-2, phi), std::sin(2 * phi) / std::sqrt(M_PI), 1e-15);
    EXPECT_NEAR(zm(3, phi), std::cos(3 * phi) / std::sqrt(M_PI), 1e-15);
    EXPECT_NEAR(zm_bar(-4, phi), std::sin(4 * phi), 1e-15);
    for (int m = -5; m <= 5; m++) {
      // The central difference errs by about h*h/6 times the third derivative. For m = 5 that is
      // 1e-10/6 * 125 * 0.564, or 1.2e-9, which stays below the 1e-8 allowed.
      const double h = 1e-5;
      double numeric = (zm(m, phi + h) - zm(m, phi - h)) / (2 * h);
      EXPECT_NEAR(dzm(m, phi), numeric, 1e-8) << m << " " << phi;
      qov_complex e = eim(m, phi);
      EXPECT_NEAR(e.re, std::cos(m * phi) / std::sqrt(2 * M_PI), 1e-15);
      EXPECT_NEAR(e.im, std::sin(m * phi) / std::sqrt(2 * M_PI), 1e-15);
    }
  }
  // Integrals against the midpoint rule; orthonormality over a full turn.
  for (int m = -4; m <= 4; m++) {
    double p1 = 0.3, p2 = 2.1, sum = 0.0;
    const int n = 20000;
    for (int i = 0; i < n; i++) sum += zm(m, p1 + (i + 0.5) * (p2 - p1) / n);
    EXPECT_NEAR(izm(m, p1, p2), sum * (p2 - p1) / n, 1e-8) << m;
    for (int k = -4; k <= 4; k++) {
      double dot = 0.0;
      // Products of these functions contain frequencies up to 8, far below 64, so the equally
      // spaced sum gives the integral exactly apart from rounding. That is why so few points can
      // meet 1e-14.
      for (int i = 0; i < 64; i++) dot += zm(m, 2 * M_PI * i / 64) * zm(k, 2 * M_PI * i / 64);
      EXPECT_NEAR(dot * 2 * M_PI / 64, m == k ? 1.0 : 0.0, 1e-14) << m << " " << k;
    }
  }
}

TEST(TrigCache, LoweredLimitFallsBackToLibrary) {
  set_trig_cache(10);
  double x = 0.8123;
  EXPECT_EQ(cos_m_gamma(11, x), std::cos(11 * x));
  EXPECT_EQ(cos_theta_n(11, x), std::pow(std::cos(x), 11));
  // Half-angle powers have twice the limit of the others, so with the limit at 10 the first power
  // past their table is 21.
  EXPECT_EQ(sin_beta2_n(21, x), std::pow(std::sin(0.5 * x), 21));
  set_trig_cache(100);  // can only be raised back to 32
  EXPECT_NEAR(cos_m_gamma(32, x), std::cos(32 * x), 1e-13);
  EXPECT_EQ(trig_cache_count("gamma", 0), 32);
  EXPECT_EQ(cos_m_gamma(33, x), std::cos(33 * x));
}

TEST(TrigCache, AnglesEqualToTheStartKeysAreComputed) {
  // The keys start at -9.0 (families) and -999.0 (phi table pair); an angle
  // that happens to equal them, as the first of its role, is still an angle.
  typedef double (*Fn)(int, double);
  // Cosines stand at even positions and sines at odd ones; the i % 2 below relies on this order to
  // choose the reference function.
  const Fn fns[] = {cos_m_phi, sin_m_phi, cos_m_alpha, sin_m_alpha, cos_m_gamma, sin_m_gamma, cos_m_beta, sin_m_beta};
  for (int i = 0; i < 8; i++)
    for (int m : {2, 3, 32}) {
      long double mx = -9.0L * m;
      EXPECT_NEAR(fns[i](m, -9.0), (double)(i % 2 ? sinl(mx) : cosl(mx)), 1e-13) << i << " " << m;
    }
  EXPECT_NEAR(cos_theta_n(3, -9.0), std::pow(std::cos(-9.0), 3), 1e-15);
  EXPECT_NEAR(sin_beta2_n(5, -9.0), std::pow(std::sin(-4.5), 5), 1e-15);
  double *c = nullptr, *s = nullptr;
  set_phi_cache(4, &c, &s, -999.0);
  for (int m = -4; m <= 4; m++) {
    EXPECT_NEAR(c[m], (double)cosl(-999.0L * m), 1e-12) << m;
    EXPECT_NEAR(s[m], (double)sinl(-999.0L * m), 1e-12) << m;
  }
}

}  // namespace
