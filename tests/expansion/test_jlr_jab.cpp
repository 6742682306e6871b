// Spherical Bessel functions, reverse Bessel polynomials and Jacobi polynomials against the C++17
// special functions, closed forms and quadrature; the momentum-space exponential-type functions
// against their orthonormality and the Hankel transform of the real-space functions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "expansion/qov_fac.h"
#include "expansion/qov_jab.h"
#include "expansion/qov_jlr.h"
#include "expansion/qov_radial.h"
#include "tests/common/quadrature.h"

TEST(SphericalBessel, AllOrdersMatchTheLibraryAcrossTheBranches)
{
  std::vector<double> out(33), hout(33);
  for (double x : {0.0, 1e-6, 0.5, 9.99, 10.0, 12.0, 31.5, 40.0, 100.0}) {
    jlr_all(32, out.data(), x);
    hjlr_all(32, hout.data(), x);
    for (int l = 0; l <= 32; l++) {
      const double want = std::sph_bessel(l, x);
      EXPECT_NEAR(out[l], want, 1e-11) << "l " << l << " x " << x;
      EXPECT_NEAR(hout[l], want, 1e-11) << "l " << l << " x " << x;
      EXPECT_EQ(jlr(l, x), out[l]);
    }
  }
  jlr_all(2, out.data(), 0.0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  for (int l : {0, 1, 5, 12})
    for (double x : {0.5, 3.0, 8.0, -2.5}) {
      const double want = (x < 0 && l % 2) ? -std::sph_bessel(l, -x) : std::sph_bessel(l, std::fabs(x));
      EXPECT_NEAR(jlr_not_used(l, x), want, 1e-12) << l << " " << x;
    }
  // The closed trigonometric form with the module's coefficients.
  const double *c = clj_jlr(10);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(clj_jlr(33), nullptr);
  for (double x : {4.0, 11.0})
    for (int l = 0; l <= 10; l++) {
      double sum = 0.0;
      for (int k = 0; k <= l; k++) sum += c[l * (l + 1) / 2 + k] * std::pow(x, -(k + 1)) * std::sin(x - (l - k) * M_PI / 2);
      EXPECT_NEAR(sum, std::sph_bessel(l, x), 1e-12) << l << " " << x;
    }
}

TEST(SphericalBessel, ReverseBesselPolynomialsAndScaledModifiedFunctions)
{
  double out[11], bar[11];
  rnr_all(2, out, 1.0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(out[2], 7.0);
  for (double x : {0.3, 1.0, 2.7}) {
    rnr_all(10, out, x);
    hrnr_all_bar(10, bar, x);
    for (int n = 0; n <= 10; n++) {
      EXPECT_NEAR(rnr(n, x), out[n], 1e-12 * std::fabs(out[n])) << n;
      EXPECT_NEAR(bar[n] * std::ldexp(1.0, n) * fac(n), out[n], 1e-12 * std::fabs(out[n])) << n;
    }
  }
  for (int n : {0, 1, 3, 8})
    for (double x : {0.2, 1.0, 5.0, 20.0}) {
      const double want = std::exp(x) * std::cyl_bessel_k(n + 0.5, x);
      EXPECT_NEAR(knr(n, x), want, 1e-12 * want) << n << " " << x;
    }
}

TEST(Jacobi, ThreeFormsAgreeLegendreCaseAndOrthonormality)
{
  struct Case {
    int n;
    double a, b;
  } cases[] = {{0, 0.5, 1.5}, {1, 1.5, 0.5}, {3, 0.0, 0.0}, {5, 2.5, 1.5}, {8, 4.5, 3.5}, {12, 0.5, 0.5}};
  for (const Case &c : cases)
    for (double x : {-1.0, -0.7, 0.0, 0.33, 0.9, 1.0}) {
      const double p = pab(c.n, c.a, c.b, x);
      const double scale = 1.0 + std::fabs(p);
      // The series about x = 1 cancels toward x = -1: about 1e-9 is lost at n = 12.
      EXPECT_NEAR(pab_reference(c.n, c.a, c.b, x), p, 1e-8 * scale) << c.n << " " << x;
      EXPECT_NEAR(pab_shift(c.n, c.a, c.b, x), p, 1e-8 * scale) << c.n << " " << x;
    }
  for (int n = 0; n <= 10; n++)
    for (double x : {-0.9, 0.1, 0.75}) EXPECT_NEAR(pab(n, 0.0, 0.0, x), std::legendre(n, x), 1e-9);
  // Orthonormal under (1-x)^a (1+x)^b, by Gauss-Legendre in theta (x = cos theta).
  std::vector<double> t, w;
  gauss_legendre(120, t, w);
  for (double a : {0.0, 1.5, 3.5}) {
    const double b = a > 0 ? a - 1.0 : 0.0;
    for (int n1 = 0; n1 <= 6; n1++)
      for (int n2 = 0; n2 <= n1; n2++) {
        double s = 0.0;
        for (size_t i = 0; i < t.size(); i++) {
          const double th = 0.5 * M_PI * (t[i] + 1.0), x = std::cos(th);
          const double weight = std::pow(1.0 - x, a) * std::pow(1.0 + x, b) * std::sin(th) * 0.5 * M_PI * w[i];
          s += weight * jab(n1, a, b, x) * jab(n2, a, b, x);
        }
        EXPECT_NEAR(s, n1 == n2 ? 1.0 : 0.0, 1e-10) << a << " " << n1 << " " << n2;
      }
  }
  // The momentum-function polynomials: sum, recurrence and shifted series.
  double vec[12];
  for (int l : {0, 2, 7})
    for (double x : {-0.8, 0.2, 0.95}) {
      pkl_all_vec(11, l, vec, x);
      for (int k = 0; k <= 11; k++) {
        const double want = pkl_ser(k, l, x), scale = 1.0 + std::fabs(want);
        EXPECT_NEAR(vec[k], want, 1e-11 * scale) << l << k;
        EXPECT_NEAR(pkl_ser_shift(k, l, x), want, 1e-7 * scale) << l << k;  // the series about x = 1
        EXPECT_NEAR(pab(k, l + 1.5, l + 0.5, x), want, 1e-7 * scale) << l << k;
      }
    }
}

// Integral over k of f(k) k^2 dk on a log grid (the functions decay as powers at both ends).
template <typename F>
static double momentum_integral(F f)
{
  const int points = 4000;
  const double lo = std::log(1e-5), hi = std::log(1e4), d = (hi - lo) / points;
  double s = 0.0;
  for (int i = 0; i <= points; i++) {
    const double k = std::exp(lo + i * d);
    s += (i == 0 || i == points ? 0.5 : 1.0) * f(k) * k * k * k * d;
  }
  return s;
}

TEST(MomentumFunctions, OrthonormalAndTheHankelTransformOfTheExponentialType)
{
  ASSERT_EQ(pnl_scale(), 0.5);
  ASSERT_EQ(tnl_scale(), 0.5);
  const int N = 6;
  std::vector<double> bar(N * (N + 1) / 2);
  for (double k : {0.05, 0.7, 3.0}) {
    pnl_all_bar(N, bar.data(), k);
    for (int n = 1; n <= N; n++)
      for (int l = 0; l < n; l++) EXPECT_NEAR(pnl_norm(n, l) * bar[n * (n - 1) / 2 + l], pnl(n, l, k), 1e-14);
  }
  for (int l = 0; l < 4; l++)
    for (int n1 = l + 1; n1 <= N; n1++)
      for (int n2 = l + 1; n2 <= n1; n2++) {
        double s = momentum_integral([&](double k) { return pnl(n1, l, k) * pnl(n2, l, k); });
        EXPECT_NEAR(s, n1 == n2 ? 1.0 : 0.0, 1e-8) << n1 << n2 << l;
      }
  // sqrt(2/pi) integral of R_nl(r) j_l(k r) r^2 dr = +-pnl(n, l, k), one sign per (n, l).
  std::vector<double> x, w;
  gauss_legendre(200, x, w);
  for (int n = 1; n <= 5; n++)
    for (int l = 0; l < n; l++) {
      double sign = 0.0;
      for (double k : {0.1, 0.4, 1.3, 2.5}) {
        double s = 0.0;
        for (size_t i = 0; i < x.size(); i++) {  // r over 0..120 A
          const double r = 60.0 * (x[i] + 1.0);
          s += 60.0 * w[i] * tnl(n, l, r) * std::sph_bessel(l, k * r) * r * r;
        }
        s *= std::sqrt(2.0 / M_PI);
        const double p = pnl(n, l, k);
        if (sign == 0.0) sign = (s * p >= 0) ? 1.0 : -1.0;
        EXPECT_NEAR(s, sign * p, 1e-7) << n << l << " k " << k;
      }
    }
}
