// Scalar special functions: closed forms, library values and the messages of
// out-of-range arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expansion/qov_special.h"
#include "geometry/qov_math.h"
#include "tests/common/message_capture.h"

namespace {

// Checks the scalar helpers that the expansion code builds on, comparing each result with a closed
// form, a standard library value or a hand-worked number. Exact comparison is used where the
// result must be bit for bit, and a tolerance where a series, iteration or integration rounds.
// Some of the helpers keep state for the whole process, namely a last value, warnings already
// given and global tolerances, so the order of calls inside a test matters. Tests of messages
// install a capture first and clear it between calls.
TEST(Special, KroneckerParityAndSigns) {
  EXPECT_EQ(kronecker(3, 3), 1);
  EXPECT_EQ(kronecker(3, -3), 0);
  EXPECT_EQ(kronecker(0, 0), 1);
  struct Case {
    int m;
    double sign;
  } cases[] = {{0, 1.0}, {1, -1.0}, {2, 1.0}, {-3, -1.0}, {-4, 1.0}, {33, -1.0}};
  for (const Case &c : cases) {
    EXPECT_EQ(neg1_m(c.m), c.sign) << c.m;
    // Negative odd m matters here: in C++ -3 % 2 is -1, so a parity test written as m % 2 == 1
    // would miss it.
    EXPECT_EQ(odd_m(c.m), c.sign < 0 ? 1 : 0) << c.m;
    EXPECT_EQ(even_m(c.m), c.sign > 0 ? 1 : 0) << c.m;
  }
}

TEST(Special, ExpRKeepsLastValue) {
  // The kept pair starts as (0, 1): exp_r(0) is exactly 1.
  EXPECT_EQ(exp_r(0.0), 1.0);
  double v = exp_r(-1.25);
  EXPECT_DOUBLE_EQ(v, std::exp(-1.25));
  // A repeat of the same argument must return the identical bits, hence exact equality; the later
  // return to 0 must again give exactly 1 after other arguments have replaced the kept pair.
  EXPECT_EQ(exp_r(-1.25), v);
  EXPECT_DOUBLE_EQ(exp_r(3.0), std::exp(3.0));
  EXPECT_EQ(exp_r(0.0), 1.0);
}

TEST(Special, QuadRootsCoverEveryCase) {
  // r1 takes the plus sign of the root formula, so it is not necessarily the larger root: for -2,
  // 0, 8 the discriminant is 64 and r1 = 8 / -4 = -2.
  struct Case {
    double a, b, c;
    int n;
    double r1, r2;
  } cases[] = {
      {1, -3, 2, 2, 2.0, 1.0},  {1, 2, 1, 1, -1.0, 99.0}, {1, 0, 1, 0, 99.0, 99.0},
      {0, 2, -4, 1, 2.0, 99.0}, {0, 0, 5, 0, 99.0, 99.0}, {-2, 0, 8, 2, -2.0, 2.0},
  };
  for (const Case &c : cases) {
    // The 99.0 markers show which outputs were written: a double or linear root sets r1 alone, and
    // no root leaves both untouched.
    double r1 = 99.0, r2 = 99.0;
    EXPECT_EQ(quad_roots(c.a, c.b, c.c, r1, r2), c.n);
    EXPECT_DOUBLE_EQ(r1, c.r1);
    EXPECT_DOUBLE_EQ(r2, c.r2);
  }
  // The roots satisfy the equation.
  double r1, r2;
  ASSERT_EQ(quad_roots(3.0, -7.0, -11.0, r1, r2), 2);
  EXPECT_NEAR(3 * r1 * r1 - 7 * r1 - 11, 0.0, 1e-12);
  EXPECT_NEAR(3 * r2 * r2 - 7 * r2 - 11, 0.0, 1e-12);
}

TEST(Special, SquareRootTablesAndNewton) {
  for (int n : {0, 1, 2, 3, 50, 170}) {
    EXPECT_EQ(sqrtn(n), std::sqrt((double)n));
    // The tolerance scales with the root, so n = 0 must come out exactly zero.
    EXPECT_NEAR(hsqrtn(n), std::sqrt((double)n), 2e-16 * std::sqrt((double)n));
  }
  EXPECT_EQ(hsqrt(0.0), 0.0);
  EXPECT_EQ(hsqrt(-1.0), 0.0);
  EXPECT_NEAR(hsqrt(2.0), std::sqrt(2.0), 4.5e-16);
  EXPECT_NEAR(hsqrt(1e10), 1e5, 1e-10);
  EXPECT_NEAR(hsqrt(1e-10), 1e-5, 1e-20);

  MessageCapture cap;
  EXPECT_DOUBLE_EQ(sqrtn(171), std::sqrt(171.0));
  EXPECT_EQ(captured, "*Error* Square root out of range: 171\n");
  captured.clear();
  // The message appears again although sqrtn has already reported, so the two functions keep
  // separate once-only flags. An earlier out-of-range call in the same process would use up the
  // message and fail this check.
  EXPECT_DOUBLE_EQ(hsqrtn(200), std::sqrt(200.0));
  EXPECT_EQ(captured, "*Error* Square root out of range: 200\n");
  captured.clear();
  EXPECT_DOUBLE_EQ(hsqrtn(300), std::sqrt(300.0));
  EXPECT_EQ(captured, "");  // reported once per process
}

TEST(Special, BesselSeriesMatchesLibrary) {
  struct Case {
    int n;
    double x;
  } cases[] = {{0, 0.0}, {0, 1.0}, {1, 2.5}, {2, -3.0}, {3, -3.0}, {5, 10.0}, {12, 7.5}, {0, 20.0}};
  for (const Case &c : cases) {
    // The library function needs a non-negative argument, so the sign comes from J_n(-x) = (-1)^n
    // J_n(x): it flips for n = 3, x = -3 but not for n = 2.
    double want = std::cyl_bessel_j((double)c.n, std::fabs(c.x));
    if (c.x < 0 && (c.n & 1)) want = -want;
    // The alternating series cancels terms of up to ~1e7 at |x| = 20.
    double tol = std::fabs(c.x) > 10 ? 1e-9 : 1e-12;
    EXPECT_NEAR(jlx(c.n, c.x), want, tol) << c.n << " " << c.x;
  }
  EXPECT_EQ(jlx(3, 0.0), 0.0);
  EXPECT_NEAR(jlx(-3, 2.0), -std::cyl_bessel_j(3.0, 2.0), 1e-14);
}

TEST(Special, SumpPartialSums) {
  EXPECT_EQ(sump(3, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(sump(0, 2.0), 1.0);
  // Terms run through x^n / n!, here 1 + 2 + 4/2 + 8/6.
  EXPECT_DOUBLE_EQ(sump(3, 2.0), 1.0 + 2.0 + 2.0 + 8.0 / 6.0);
  EXPECT_NEAR(sump(40, 1.0), std::exp(1.0), 1e-15);
  EXPECT_NEAR(sump(66, -5.0), std::exp(-5.0), 1e-14);
  MessageCapture cap;
  // Order 66 must pass silently, while 67 warns and returns the sum for 66.
  double s66 = sump(66, 30.0);
  EXPECT_EQ(sump(67, 30.0), s66);
  EXPECT_EQ(captured, "*Warning* Argument too big for sump(): 67.\n");
}

TEST(Special, HypergeometricAgreesWithClosedForms) {
  // 1F1(a; a; x) = e^x; 1F1(1; 2; x) = (e^x - 1)/x; 1F1(-n; b; x) is a
  // polynomial (Laguerre): 1F1(-2; 1; x) = 1 - 2x + x^2/2.
  struct Case {
    // The last case uses 1F1(1/2; 3/2; -t^2) = sqrt(pi) erf(t) / (2t) with t = sqrt(2).
    double a, b, x, want;
  } cases[] = {
      {1.5, 1.5, 0.3, std::exp(0.3)},
      {1.5, 1.5, 2.0, std::exp(2.0)},
      {1.0, 2.0, -0.4, (std::exp(-0.4) - 1) / -0.4},
      {1.0, 2.0, 3.0, (std::exp(3.0) - 1) / 3.0},
      {-2.0, 1.0, 4.0, 1 - 8.0 + 8.0},
      {-2.0, 1.0, -1.5, 1 + 3.0 + 1.125},
      {0.5, 1.5, -2.0, std::sqrt(M_PI) / 2 * std::erf(std::sqrt(2.0)) / std::sqrt(2.0)},
  };
  for (const Case &c : cases) {
    // Runge-Kutta with 500 steps beyond |x| = 0.5: about 1e-8.
    EXPECT_NEAR(h1f1(c.a, c.b, c.x), c.want, 1e-8 * std::max(1.0, std::fabs(c.want))) << c.a << " " << c.b << " " << c.x;
  }
  EXPECT_NEAR(h1f1_ser(1.5, 1.5, 2.0), std::exp(2.0), 1e-13);
  // The complex series and its derivative: 1F1(a; a; z) = e^z for both.
  qov_complex f, df;
  h1f1z(2.0, 2.0, cmake(0.3, 0.5), &f, &df);
  EXPECT_NEAR(f.re, std::exp(0.3) * std::cos(0.5), 1e-14);
  EXPECT_NEAR(f.im, std::exp(0.3) * std::sin(0.5), 1e-14);
  EXPECT_NEAR(df.re, f.re, 1e-14);
  EXPECT_NEAR(df.im, f.im, 1e-14);
}

TEST(Special, HypergeometricSeriesWarnsOnce) {
  MessageCapture cap;
  h1f1_ser(1.0, 1.0, 700.0);  // terms still large after 400 cycles
  EXPECT_EQ(captured,
            "Warning: hypergeometric series did not converge after 400 cycles.\n"
            "Warning: the above message will not be repeated.\n");
  captured.clear();
  h1f1_ser(1.0, 1.0, 700.0);
  EXPECT_EQ(captured, "");
}

TEST(Special, ComplexArithmetic) {
  qov_complex a = cmake(1.0, 2.0), b = cmake(-3.0, 0.5);
  qov_complex p = cmul(a, b);
  EXPECT_EQ(p.re, -3.0 - 1.0);
  EXPECT_EQ(p.im, 0.5 - 6.0);
  qov_complex q = cdiv(p, b);
  EXPECT_NEAR(q.re, 1.0, 1e-15);
  EXPECT_NEAR(q.im, 2.0, 1e-15);
  qov_complex d = cdiv(cmake(1, 0), cmake(0, 1));
  EXPECT_EQ(d.re, 0.0);
  EXPECT_EQ(d.im, -1.0);
  // This reduces to 3a + b, that is 0 + 6.5i.
  qov_complex s = csub(cadd(a, b), cneg(cscale(a, 2.0)));
  double re, im;
  cunpack(s, re, im);
  EXPECT_EQ(re, 1.0 - 3.0 + 2.0);
  EXPECT_EQ(im, 2.0 + 0.5 + 4.0);
}

TEST(Special, EigenToleranceSetsBoth) {
  // The tolerances are globals, so the old value is put back for later tests. The closing checks
  // also require that it was 1e-16 on entry.
  double save = deigen_tol;
  qov_eigen_tol(1e-10);
  EXPECT_EQ(deigen_tol, 1e-10);
  EXPECT_DOUBLE_EQ(heigen_tol, 1e-20);
  EXPECT_EQ(mat_eigen_tol, 1e-10);  // the geometry eigen solvers follow
  qov_eigen_tol(save);
  EXPECT_EQ(deigen_tol, 1e-16);
  EXPECT_EQ(mat_eigen_tol, 1e-16);
  EXPECT_EQ(heigen_tol, save * save);
}

}  // namespace
