// Factorials, the prime-exponent accumulator and gamma functions, checked
// against GMP integers, the C++ library and closed forms.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cmath>
#include <string>

#include "expansion/qov_fac.h"
#include "tests/common/message_capture.h"

namespace {

// num/den of two GMP integers, correctly rounded enough for a 1e-15 check.
double gmp_ratio(const mpz_t num, const mpz_t den) {
  mpq_t q;
  mpq_init(q);
  mpq_set_num(q, num);
  mpq_set_den(q, den);
  // mpq_set_num and mpq_set_den copy the integers without reducing them, and GMP expects a
  // fraction in lowest terms. Dividing as rationals first matters too: 512! alone is beyond a
  // double, while 512!/(256! 256!) is about 4.7e152 and converts.
  mpq_canonicalize(q);
  double d = mpq_get_d(q);
  mpq_clear(q);
  return d;
}

// Relative error needs a nonzero reference. With want = 0 the result is NaN or infinity, and the
// comparisons below would then fail.
double rel(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

TEST(Factorial, TablesMatchGmpIntegers) {
  mpz_t f;
  mpz_init(f);
  // 170 is the last n whose factorial fits in a double.
  for (int n = 0; n <= 170; n++) {
    mpz_fac_ui(f, n);
    double want = mpz_get_d(f);  // exact while representable, else within an ulp
    // 22! is 2^19 times an odd number near 2.1e15, below 2^53, so the double holds it exactly and
    // equality can be demanded. The odd part of 23! no longer fits.
    if (n <= 22) {
      EXPECT_EQ(fac(n), want) << n;
      EXPECT_EQ(hfac(n), want) << n;
    } else {
      EXPECT_LT(rel(fac(n), want), 1e-14) << n;
    }
  }
  mpz_clear(f);
  EXPECT_NEAR(fac(170) / 7.257415615307994e306, 1.0, 1e-14);
}

TEST(Factorial, AccumulatorRatiosMatchGmp) {
  // Each case: numerator and denominator factorials, a ratio far from the
  // overflowing factorials themselves.
  struct Case {
    int a, b, c;  // a! / (b! c!)
  } cases[] = {{10, 8, 0}, {64, 32, 32}, {300, 150, 150}, {512, 256, 256}, {125, 60, 64}, {170, 169, 0}};
  mpz_t num, den, t;
  mpz_inits(num, den, t, nullptr);
  for (const Case &c : cases) {
    // The first argument is a signed multiplicity: 1 puts the factorial in the numerator, -1 in
    // the denominator. Factors pile up in shared state until sp_ans, so each case must end with
    // that call or its factors would leak into the next.
    sp_fac(1, c.a);
    sp_fac(-1, c.b);
    sp_fac(-1, c.c);
    double got = sp_ans();
    mpz_fac_ui(num, c.a);
    mpz_fac_ui(den, c.b);
    mpz_fac_ui(t, c.c);
    mpz_mul(den, den, t);
    EXPECT_LT(rel(got, gmp_ratio(num, den)), 2e-14) << c.a << " " << c.b << " " << c.c;
  }
  mpz_clears(num, den, t, nullptr);

  sp_fac(1, 10);
  sp_fac(-1, 8);
  EXPECT_EQ(sp_ans(), 90.0);
  EXPECT_EQ(sp_ans(), 1.0);  // evaluation clears
}

TEST(Factorial, AccumulatorProductsAndPowers) {
  // (1/2)(3/2)(5/2) = 15/8, a binary fraction, so equality is exact. The 4/3 below is not one and
  // gets a few ulps of slack.
  sp_rise2(1, 3);
  EXPECT_EQ(sp_ans(), 1.875);
  sp_rise2(-1, 2);  // 1 / ((1/2)(3/2))
  EXPECT_DOUBLE_EQ(sp_ans(), 4.0 / 3.0);
  sp_fall2(1, 3, 2);  // (7/2)(5/2)
  EXPECT_EQ(sp_ans(), 8.75);
  sp_fall2(1, 2, 3);  // (5/2)(3/2)(1/2)
  EXPECT_EQ(sp_ans(), 1.875);
  sp_fall(1, 10, 3);  // 10 9 8
  EXPECT_EQ(sp_ans(), 720.0);
  // 504 / 72 = 7: the rising products start at their second argument and take as many factors as
  // the third says.
  sp_rise(1, 7, 3);  // 7 8 9
  sp_rise(-1, 8, 2);
  EXPECT_EQ(sp_ans(), 7.0);
  sp_pow(1, 6, 5);
  sp_pow(-1, 4, 3);
  EXPECT_EQ(sp_ans(), 7776.0 / 64.0);
  sp_pow(2, 3, 2);  // count multiplies the exponent: 3^4
  EXPECT_EQ(sp_ans(), 81.0);
  // (1/2)_n against the table and Gamma(n + 1/2).
  for (int n : {0, 1, 5, 40, 100}) {
    sp_rise2(1, n);
    EXPECT_LT(rel(sp_ans(), rfac2(n)), 1e-14) << n;
    EXPECT_LT(rel(gam2(n), std::tgamma(n + 0.5)), 1e-13) << n;
  }
}

TEST(Factorial, PendingAdditionsSurviveTableFill) {
  // 7!/5! stays pending while fac and rfac2 run. If either cleared the accumulator or left factors
  // in it, the final value would not be 42.
  sp_fac(1, 7);
  sp_fac(-1, 5);
  EXPECT_EQ(fac(6), 720.0);
  EXPECT_EQ(rfac2(2), 0.75);
  EXPECT_EQ(sp_ans(), 42.0);
}

TEST(Factorial, OutOfRangeArgumentsReportAndStayHarmless) {
  MessageCapture cap;
  struct Case {
    double got;
    double want;
    const char *message;
  };
  // 512 was accepted above, so 513 is the first order refused. Nothing is added, and the empty
  // product evaluates to 1.
  sp_fac(1, 513);
  EXPECT_EQ(captured, "*Error* Factorial out of range in sp_fac: 513\n");
  EXPECT_EQ(sp_ans(), 1.0);
  captured.clear();
  // 4! is accepted and the five calls after it are refused whole. 3,5 would fall past 1; 510,4
  // would reach 513; both half-integer products would need the factor 513/2.
  sp_fac(1, 4);
  sp_fall(1, 3, 5);
  sp_rise(1, 510, 4);
  sp_rise2(1, 257);
  sp_fall2(1, 256, 1);
  sp_pow(1, 600, 2);
  EXPECT_EQ(captured,
            "*Error* Factorial out of range in sp_fall: 3,5\n"
            "*Error* Factorial out of range in sp_rise: 510,4\n"
            "*Error* Factorial out of range in sp_rise2: 257\n"
            "*Error* Factorial out of range in sp_fall2: 256\n"
            "*Error* Power out of range in sp_pow: 600\n");
  EXPECT_EQ(sp_ans(), 24.0);  // only what was accepted
  captured.clear();
  // Braced initialisers are evaluated left to right, so the three messages arrive in row order,
  // which the concatenation below relies on.
  Case cases[] = {
      {fac(171), 1.0, "*Error* Factorial out of range: 171\n"},
      {hfac(-1), 1.0, "*Error* Factorial out of range: -1\n"},
      {rfac2(129), 1.0, "*Error* Rising factorial out of range in rfac2(129).\n"},
  };
  EXPECT_EQ(captured, std::string(cases[0].message) + cases[1].message + cases[2].message);
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Factorial, PrintsPrimeTable) {
  MessageCapture cap;
  print_primes();
  // There are 97 primes below 512, printed one to a line; the next after 509 is 521.
  int lines = 0;
  for (char ch : captured) lines += ch == '\n';
  EXPECT_EQ(lines, 97);
  EXPECT_EQ(captured.substr(0, 6), "2\n3\n5\n");
  EXPECT_EQ(captured.substr(captured.size() - 4), "509\n");
}

TEST(Gamma, AgreesWithLibrary) {
  struct Case {
    double x;
    double tol;
  } cases[] = {
      {0.5, 1e-15},  {1.0, 0.0},    {5.0, 1e-15},   {10.5, 1e-14}, {0.1, 1e-9},
      {2.7, 1e-9},   {33.3, 1e-9},  {-0.5, 1e-14},  {-2.3, 1e-9},  {150.5, 1e-13},
      {169.5, 1e-13}, {160.25, 1e-9}, {170.0, 1e-14}, {171.2, 1e-9},
  };
  // LE rather than LT, because the tolerance for x = 1 is zero and demands an exact result.
  for (const Case &c : cases) EXPECT_LE(rel(gam(c.x), std::tgamma(c.x)), c.tol) << c.x;
  EXPECT_EQ(gam(0.5), 1.7724538509055159);
  EXPECT_EQ(gam(5), 24.0);
  // Gamma has poles at zero and the negative integers; gam returns 0 there.
  EXPECT_EQ(gam(-1), 0.0);
  EXPECT_EQ(gam(0), 0.0);
  EXPECT_LT(rel(gam_general(4.5), std::tgamma(4.5)), 1e-9);
  EXPECT_LT(rel(bet(2.0, 3.0), 1.0 / 12.0), 1e-14);
  EXPECT_LT(rel(bet(0.5, 0.5), M_PI), 1e-14);
  // Gamma(3/2) Gamma(5/2) = (sqrt(pi)/2)(3 sqrt(pi)/4), and Gamma(7/2) / Gamma(3/2) = (5/2)(3/2).
  EXPECT_DOUBLE_EQ(g2mg2(1, 2), 3 * M_PI / 8);
  EXPECT_DOUBLE_EQ(g2dg2(3, 1), 3.75);
}

TEST(Gamma, ProductsInDouble) {
  // The count comes first, then the starting value: 5 4 3 = 60 falling, 5 6 7 = 210 rising. A
  // count of zero or below gives the empty product, 1.
  EXPECT_EQ(ffac(3, 5.0), 60.0);
  EXPECT_EQ(hffac(0, 5.0), 1.0);
  EXPECT_EQ(rfac(3, 5.0), 210.0);
  EXPECT_EQ(hrfac(-2, 5.0), 1.0);
  EXPECT_EQ(gbcf(2, 5.0), 10.0);
  // The upper argument need not be an integer: (0.5)(-0.5)(-1.5) / 3! = 0.375 / 6.
  EXPECT_EQ(gbcf(3, 0.5), 0.0625);
  EXPECT_EQ(gbcf(0, 0.5), 1.0);
}

TEST(Gamma, IncompleteGammaMatchesClosedForms) {
  // gamma(1, x) = 1 - e^-x, gamma(2, x) = 1 - (1 + x) e^-x,
  // gamma(1/2, x) = sqrt(pi) erf(sqrt x); both branches of each.
  for (double x : {0.0, 0.2, 1.5, 2.5, 6.0, 30.0}) {
    double e = std::exp(-x);
    struct Case {
      double a, lower, upper;
    } cases[] = {
        {1.0, 1 - e, e},
        {2.0, 1 - (1 + x) * e, (1 + x) * e},
        {0.5, std::sqrt(M_PI) * std::erf(std::sqrt(x)), std::sqrt(M_PI) * std::erfc(std::sqrt(x))},
    };
    for (const Case &c : cases) {
      // The lower function is 0 at x = 0, where a purely relative tolerance would vanish, hence
      // the tiny absolute term. The upper one stays positive over these x and needs none.
      EXPECT_NEAR(igam(c.a, x), c.lower, 1e-10 * std::max(1e-300, c.lower) + 1e-300) << c.a << " " << x;
      EXPECT_NEAR(jgam(c.a, x), c.upper, 1e-10 * c.upper) << c.a << " " << x;
    }
  }
  EXPECT_EQ(igam(0.0, 2.0), 0.0);
  EXPECT_EQ(igam(2.0, -1.0), 0.0);
  // Tabulated (50-digit arithmetic): a, x, gamma(a, x), Gamma(a, x).
  struct Table {
    double a, x, lower, upper;
  } table[] = {
      {3.5, 2.0, 0.73187696325676832, 2.5914740071910742},
      {10.3, 12.7, 564394.63656710706, 152036.05249526935},
      {0.3, 0.05, 1.3415298096140194, 1.6500391780735713},
      {7.0, 1.0, 0.059933627487376638, 719.94006637251262},
      {2.2, 25.0, 1.1018024901867952, 6.9291759204154194e-10},
  };
  for (const Table &t : table) {
    EXPECT_LT(rel(igam(t.a, t.x), t.lower), 1e-9) << t.a << " " << t.x;
    // The last row rules out forming the upper function as Gamma(a) minus the lower one: rounding
    // near 1.1 is about 2e-16, already some 3e-7 of 6.9e-10.
    EXPECT_LT(rel(jgam(t.a, t.x), t.upper), 1e-9) << t.a << " " << t.x;
  }
}

TEST(Gamma, IncompleteBetaMatchesClosedForms) {
  // B_x(1, 1) = x; B_x(2, 3) = x^2/2 - 2x^3/3 + x^4/4; B_x(1/2, 1/2) = 2 asin(sqrt x).
  for (double x : {0.0, 0.1, 0.35, 0.5, 0.8, 0.99, 1.0}) {
    struct Case {
      double a, b, want;
    } cases[] = {
        {1.0, 1.0, x},
        {2.0, 3.0, x * x / 2 - 2 * x * x * x / 3 + x * x * x * x / 4},
        {0.5, 0.5, 2 * std::asin(std::sqrt(x))},
    };
    for (const Case &c : cases) {
      // Absolute tolerance, since B_x is 0 at x = 0 and its complement is 0 at x = 1.
      EXPECT_NEAR(ibet(c.a, c.b, x), c.want, 1e-11) << c.a << " " << c.b << " " << x;
      EXPECT_NEAR(jbet(c.a, c.b, x), bet(c.a, c.b) - c.want, 1e-11) << c.a << " " << c.b << " " << x;
    }
  }
  // Outside 0..1 the result is 0, not an extrapolation.
  EXPECT_EQ(ibet(2.0, 3.0, -0.1), 0.0);
  EXPECT_EQ(ibet(2.0, 3.0, 1.1), 0.0);
  // Tabulated (50-digit arithmetic): a, b, x, B_x(a, b).
  struct Table {
    double a, b, x, want;
  } table[] = {
      {2.5, 4.5, 0.4, 0.013278435638474987},
      {5.0, 0.5, 0.9, 0.25733519442896239},
      {0.7, 3.2, 0.05, 0.16766353746369314},
      {12.0, 9.0, 0.6, 3.9400831237081903e-7},
  };
  // Relative here: an absolute 1e-11 would check the 3.9e-7 entry to only about five digits.
  for (const Table &t : table) EXPECT_LT(rel(ibet(t.a, t.b, t.x), t.want), 1e-9) << t.a << " " << t.b << " " << t.x;
}

TEST(Gamma, ExponentialMomentIntegrals) {
  // ak: integral over [0, 1] of t^n e^-xt, bk over [1, inf), ck over [0, inf).
  for (double x : {0.5, 2.0, 7.0}) {
    double e = std::exp(-x);
    EXPECT_NEAR(ak_beta(0, x), (1 - e) / x, 1e-14);
    EXPECT_NEAR(ak_beta(1, x), (1 - e * (1 + x)) / (x * x), 1e-13);
    EXPECT_NEAR(bk_beta(0, x), e / x, 1e-15);
    EXPECT_NEAR(bk_beta(2, x), e * (2 / (x * x * x) + 2 / (x * x) + 1 / x), 1e-14);
    // n! / x^(n+1) with n = 3; at x = 2 that is 6 / 16 = 0.375.
    EXPECT_DOUBLE_EQ(ck_beta(3, x), 6 / std::pow(x, 4));
  }
  EXPECT_EQ(bk_beta(-1, 1.0), 0.0);
}

}  // namespace
