// Legendre functions and real spherical harmonics: orthonormality by
// quadrature, the addition theorem, agreement with std::sph_legendre, closed
// forms of low degrees, multipole potentials and the series integrals.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "expansion/qov_radial.h"
#include "expansion/qov_ylm.h"
#include "tests/common/harmonics.h"
#include "tests/common/quadrature.h"

namespace {

const int kL = 32;
const int kDim = (kL + 1) * (kL + 1);

// The real harmonic from the library's complex one (Condon-Shortley phase included).
double library_y(int l, int m, double theta, double phi) {
  if (m == 0) return std::sph_legendre(l, 0, theta);
  double p = std::sqrt(2.0) * std::sph_legendre(l, std::abs(m), theta);
  return m > 0 ? p * std::cos(m * phi) : p * std::sin(-m * phi);
}

// An independent reference for the polar caps, where std::sph_legendre loses
// digits (it forms sin theta from cos theta): the upward recurrence in l in
// long double, with sin theta taken directly.
double reference_y(int l, int m, double theta, double phi) {
  int am = std::abs(m);
  long double x = cosl(theta), s = sinl(theta);
  long double pmm = 1.0L;
  for (int i = 1; i <= am; i++) pmm *= -(2 * i - 1) * s;
  long double p = pmm;
  if (l > am) {
    long double p0 = pmm, p1 = x * (2 * am + 1) * pmm;
    for (int k = am + 2; k <= l; k++) {
      long double p2 = ((2 * k - 1) * x * p1 - (k + am - 1) * p0) / (k - am);
      p0 = p1;
      p1 = p2;
    }
    p = p1;
  }
  long double norm = sqrtl((2 * l + 1) / 2.0L * tgammal(l - am + 1) / tgammal(l + am + 1));
  long double z = m == 0 ? 1 / sqrtl(2 * M_PIl) : (m > 0 ? cosl(m * (long double)phi) : sinl(am * (long double)phi)) / sqrtl(M_PIl);
  return (double)(norm * p * z);
}

// Dot product with four partial sums; optimised even in debug builds, as the
// Gram matrix below takes 1.3e9 of its terms (its reads, of the test's own
// vectors, are left out of the address checks).
__attribute__((optimize("O2"), no_sanitize("address"))) double dot(const double *x, const double *y, int n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int p = 0;
  for (; p + 3 < n; p += 4) {
    s0 += x[p] * y[p];
    s1 += x[p + 1] * y[p + 1];
    s2 += x[p + 2] * y[p + 2];
    s3 += x[p + 3] * y[p + 3];
  }
  for (; p < n; p++) s0 += x[p] * y[p];
  return (s0 + s1) + (s2 + s3);
}

TEST(Harmonics, GramMatrixIsIdentityAtDegree32) {
  // 33 Gauss-Legendre nodes integrate the polar products of degree <= 64
  // exactly, 65 azimuths the products cos/sin of order <= 64.
  const int nt = 33, np = 65;
  std::vector<double> x, w;
  gauss_legendre(nt, x, w);
  const int npts = nt * np;
  std::vector<double> Y((size_t)kDim * npts);  // function-major
  std::vector<double> weight(npts);
  for (int i = 0; i < nt; i++)
    for (int j = 0; j < np; j++) {
      int p = i * np + j;
      std::vector<double> y = all_y(kL, std::acos(x[i]), 2 * M_PI * j / np);
      for (int k = 0; k < kDim; k++) Y[(size_t)k * npts + p] = y[k];
      weight[p] = w[i] * 2 * M_PI / np;
    }
  std::vector<double> wy((size_t)kDim * npts);
  for (int k = 0; k < kDim; k++)
    for (int p = 0; p < npts; p++) wy[(size_t)k * npts + p] = Y[(size_t)k * npts + p] * weight[p];
  double worst = 0.0;
  for (int a = 0; a < kDim; a++)
    for (int b = a; b < kDim; b++) {
      double g = dot(&wy[(size_t)a * npts], &Y[(size_t)b * npts], npts);
      worst = std::max(worst, std::fabs(g - (a == b ? 1.0 : 0.0)));
    }
  EXPECT_LT(worst, 1e-12);
}

TEST(Harmonics, AdditionTheoremHolds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 20; trial++) {
    double t1 = std::acos(2 * uni(rng) - 1), p1 = 2 * M_PI * uni(rng);
    double t2 = std::acos(2 * uni(rng) - 1), p2 = 2 * M_PI * uni(rng);
    if (trial == 0) t2 = t1, p2 = p1;  // the same direction
    std::vector<double> y1 = all_y(kL, t1, p1), y2 = all_y(kL, t2, p2);
    double cosg = std::cos(t1) * std::cos(t2) + std::sin(t1) * std::sin(t2) * std::cos(p1 - p2);
    cosg = std::max(-1.0, std::min(1.0, cosg));
    for (int l = 0; l <= kL; l++) {
      double s = 0.0;
      for (int m = -l; m <= l; m++) s += y1[l * (l + 1) + m] * y2[l * (l + 1) + m];
      double want = (2 * l + 1) / (4 * M_PI) * std::legendre(l, cosg);
      EXPECT_NEAR(s, want, 1e-12) << "l=" << l << " trial " << trial;
    }
  }
}

TEST(Harmonics, AgreeWithLibraryAwayFromPoles) {
  const double thetas[] = {0.01, 0.02, 0.3, 0.5, 1.0, M_PI / 2, 2.0, 2.7, 3.0, M_PI - 0.02, M_PI - 0.01};
  const double phi = 0.8;
  for (double t : thetas) {
    std::vector<double> y = all_y(kL, t, phi);
    for (int l = 0; l <= kL; l++)
      for (int m = -l; m <= l; m++) {
        double want = library_y(l, m, t, phi);
        EXPECT_NEAR(y[l * (l + 1) + m], want, 1e-12) << l << " " << m << " theta " << t;
        EXPECT_NEAR(y[l * (l + 1) + m], reference_y(l, m, t, phi), 1e-12) << l << " " << m << " theta " << t;
        EXPECT_NEAR(ylm(l, m, t, phi), want, 1e-12) << l << " " << m << " theta " << t;
      }
  }
}

TEST(Harmonics, PolarCapsUseTheSeries) {
  // The series loses digits with the degree (about 1e-6 relative at 32).
  const double thetas[] = {0.0, 1e-6, 0.005, 0.0099, M_PI - 0.0099, M_PI - 1e-6, M_PI};
  const double phi = 2.2;
  for (double t : thetas) {
    std::vector<double> y = all_y(kL, t, phi);
    for (int l = 0; l <= kL; l++) {
      double tol = l <= 8 ? 1e-13 : l <= 20 ? 1e-8 : 1e-4;
      for (int m = -l; m <= l; m++)
        EXPECT_NEAR(y[l * (l + 1) + m], reference_y(l, m, t, phi), tol) << l << " " << m << " theta " << t;
    }
  }
  // At the pole itself P_l^m = 0 for m > 0 exactly, and P_l^0 = 1 within
  // the series' rounding (its coefficients cancel).
  std::vector<double> p(561);
  plm_all_bar(kL, p.data(), 0.0);
  for (int l = 0; l <= kL; l++)
    for (int m = 0; m <= l; m++) {
      if (m > 0) EXPECT_EQ(p[l * (l + 1) / 2 + m], 0.0) << l << " " << m;
      else EXPECT_NEAR(p[l * (l + 1) / 2], 1.0, l <= 8 ? 1e-13 : 1e-4) << l;
    }
  // Either side of the cap edge the two paths agree closely at low degree.
  std::vector<double> rec(561);
  plm_all_bar(8, rec.data(), 0.01);
  for (int l = 0; l <= 8; l++)
    for (int m = 0; m <= l; m++) {
      double s = plm_series(l, m, 0.01);
      EXPECT_NEAR(rec[l * (l + 1) / 2 + m], s, 1e-13 * std::fabs(s) + 1e-300) << l << " " << m;
    }
}

TEST(Harmonics, LowDegreeClosedFormsAndIndexRules) {
  const double c = std::sqrt(3 / (4 * M_PI));
  for (double t : {0.0, 0.4, 1.9, M_PI}) {
    for (double p : {0.0, 1.1, 4.0}) {
      EXPECT_NEAR(ylm(1, 1, t, p), -c * std::sin(t) * std::cos(p), 1e-15);
      EXPECT_NEAR(ylm(1, -1, t, p), -c * std::sin(t) * std::sin(p), 1e-15);
      EXPECT_NEAR(ylm(1, 0, t, p), c * std::cos(t), 1e-15);
      EXPECT_NEAR(ylm(2, 0, t, p), std::sqrt(5 / (16 * M_PI)) * (3 * std::cos(t) * std::cos(t) - 1), 1e-15);
    }
  }
  EXPECT_EQ(plm(3, 4, 0.7), 0.0);
  EXPECT_EQ(plm(2, -1, 0.7), plm(2, 1, 0.7));
  EXPECT_EQ(plm_series(3, 4, 0.7), 0.0);
  EXPECT_DOUBLE_EQ(plm_series(1, 1, 0.7), -std::sin(0.7));
  EXPECT_DOUBLE_EQ(plm_norm(0, 0), std::sqrt(0.5));
  EXPECT_EQ(plm_norm(2, 3), 0.0);
  // P_l^l = (-1)^l (2l)!/(2^l l!) sin^l: P_32^32 is about 1.1e44 at the equator.
  for (int l : {31, 32}) {
    double want = (l & 1 ? -1 : 1) * std::tgamma(2 * l + 1) / (std::pow(2.0, l) * std::tgamma(l + 1));
    EXPECT_NEAR(plm_series(l, l, M_PI / 2) / want, 1.0, 1e-13) << l;
  }
}

TEST(Harmonics, CoefficientVectorValues) {
  std::vector<double> a(kDim);
  alm_zero(kL, a.data());
  a[0] = 1.0;
  for (double t : {0.0, 0.7, 2.5})
    EXPECT_NEAR(alm_value(kL, a.data(), t, 1.3), 0.28209479177387814, 1e-16);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  for (double &v : a) v = uni(rng);
  for (double t : {0.3, 1.2, 2.9}) {
    double want = 0.0;
    for (int l = 0; l <= kL; l++)
      for (int m = -l; m <= l; m++) want += a[l * (l + 1) + m] * library_y(l, m, t, 0.4);
    EXPECT_NEAR(alm_value(kL, a.data(), t, 0.4), want, 1e-11);
    EXPECT_NEAR(alm_value(3, a.data(), t, 0.4), alm_value(3, a.data(), t, 0.4), 0.0);
  }
  std::vector<double> b(kDim, 2.0);
  double s = 0.0;
  for (double v : a) s += 2.0 * v;
  EXPECT_DOUBLE_EQ(alm_sum(kL, a.data(), b.data()), s);
}

TEST(Harmonics, LegendreCacheIsNotDisturbedByTables) {
  double v1 = plm(2, 1, 0.9);
  std::vector<double> out(36);
  ylm_all_bar(5, out.data(), 1.7, 0.3);
  EXPECT_EQ(plm(2, 1, 0.9), v1);
  double p7 = plm(7, 0, 0.9);
  double p5 = plm(5, 2, 0.9);  // from the degree-7 table
  EXPECT_NEAR(plm(8, 0, 0.9), library_y(8, 0, 0.9, 0) * std::sqrt(2 * M_PI), 1e-14) << "rebuilt to 8";
  EXPECT_EQ(plm(7, 0, 0.9), p7);
  EXPECT_NEAR(p5, std::sqrt(2 * M_PI) * std::sph_legendre(5, 2, 0.9), 1e-14);
  ylm_direct(1);
  EXPECT_NEAR(plm(5, 2, 0.9), p5, 1e-14);
  EXPECT_EQ(plm(5, 2, 0.9), plm_norm(5, 2) * plm_series(5, 2, 0.9));
  ylm_direct(0);
}

TEST(Harmonics, ComplexHarmonicsAndChebyshev) {
  for (int l = 0; l <= 6; l++)
    for (int m = -l; m <= l; m++) {
      double t = 1.1, p = 0.6;
      qov_complex y = cylm(l, m, t, p);
      int am = std::abs(m);
      double mag = std::sph_legendre(l, am, t) * (m < 0 && (am & 1) ? -1.0 : 1.0);
      EXPECT_NEAR(y.re, mag * std::cos(m * p), 1e-14) << l << " " << m;
      EXPECT_NEAR(y.im, mag * std::sin(m * p), 1e-14) << l << " " << m;
      EXPECT_DOUBLE_EQ(qlm(l, m, t), (m < 0 && (am & 1) ? -1.0 : 1.0) * plm(l, am, t));
    }
  for (double t : {0.0, 0.5, 2.0, M_PI}) {
    EXPECT_NEAR(tn(0, std::cos(t)), 1 / std::sqrt(M_PI), 1e-16);
    for (int n = 1; n <= 12; n++) EXPECT_NEAR(tn(n, std::cos(t)), std::sqrt(2 / M_PI) * std::cos(n * t), 1e-13);
  }
  EXPECT_EQ(tn(3, 1.5), 0.0);
  EXPECT_EQ(tn(3, -1.0001), 0.0);
  std::vector<double> z(65);
  zm_all(kL, z.data(), 0.9);
  EXPECT_NEAR(z[32], 1 / std::sqrt(2 * M_PI), 1e-16);
  EXPECT_NEAR(z[32 + 5], std::cos(4.5) / std::sqrt(M_PI), 1e-15);
  EXPECT_NEAR(z[32 - 32], std::sin(32 * 0.9) / std::sqrt(M_PI), 1e-13);
}

TEST(Harmonics, MultipolePotentialOfAPointCharge) {
  // A unit charge at s: outside, q_lm = |s|^l Y_lm(s^) gives 1/|r - s|;
  // inside a sphere of radius R, q_lm = R^(2l+1) / |s|^(l+1) Y_lm(s^) does.
  double st = 0.9, sp = 2.0;
  double s[3] = {std::sin(st) * std::cos(sp), std::sin(st) * std::sin(sp), std::cos(st)};
  struct Case {
    double smag, R, r, theta, phi;
  } cases[] = {{0.5, 1.0, 3.0, 1.2, 0.3}, {0.5, 1.0, 2.0, 2.6, 5.0}, {4.0, 2.0, 1.0, 0.7, 1.0}, {5.0, 5.0, 0.8, 2.0, 4.0}};
  for (const Case &c : cases) {
    std::vector<double> y = all_y(kL, st, sp), q(kDim);
    bool outside = c.r > c.R;
    for (int l = 0; l <= kL; l++)
      for (int m = -l; m <= l; m++) {
        double f = outside ? std::pow(c.smag, l) : std::pow(c.R, 2 * l + 1) / std::pow(c.smag, l + 1);
        q[l * (l + 1) + m] = f * y[l * (l + 1) + m];
      }
    double r[3] = {c.r * std::sin(c.theta) * std::cos(c.phi), c.r * std::sin(c.theta) * std::sin(c.phi),
                   c.r * std::cos(c.theta)};
    double d = std::sqrt(std::pow(r[0] - c.smag * s[0], 2) + std::pow(r[1] - c.smag * s[1], 2) +
                         std::pow(r[2] - c.smag * s[2], 2));
    EXPECT_NEAR(ylm_potential(kL, q.data(), c.R, c.r, c.theta, c.phi), 1.0 / d, 1e-9) << c.r;
  }
}

TEST(Harmonics, SeriesIntegralsAndDerivatives) {
  // ipklm over the whole range is the Gram matrix of the normalised P (the
  // monomial sums cancel to a few 1e-12).
  for (int m = 0; m <= 6; m++)
    for (int k = m; k <= 10; k++)
      for (int l = m; l <= 10; l++) {
        EXPECT_NEAR(ipklm(k, l, m, 0.0, M_PI), k == l ? 1.0 : 0.0, 1e-11) << k << " " << l << " " << m;
        EXPECT_NEAR(ipklm_old(k, l, m, 0.0, M_PI), k == l ? 1.0 : 0.0, 1e-11) << k << " " << l << " " << m;
      }
  // Partial ranges against 40-point Gauss-Legendre quadrature in x.
  std::vector<double> gx, gw;
  gauss_legendre(40, gx, gw);
  auto quadrature = [&](auto f, double x2, double x1) {
    double s = 0.0;
    for (int i = 0; i < 40; i++) s += gw[i] * f(0.5 * (x1 + x2) + 0.5 * (x1 - x2) * gx[i]);
    return s * 0.5 * (x1 - x2);
  };
  double t1 = 1.2, t2 = 1.9;  // |cos| < 0.35: the 16 binomial terms converge for odd m
  for (int l = 0; l <= 8; l++)
    for (int m = 0; m <= l; m++) {
      auto p = [&](double x) { return plm(l, m, std::acos(x)); };
      EXPECT_NEAR(iplm(l, m, t1, t2), quadrature(p, std::cos(t2), std::cos(t1)), 1e-12) << l << " " << m;
      auto pp = [&](double x) { return plm(l, m, std::acos(x)) * plm(6, m, std::acos(x)); };
      if (m <= 6) {
        EXPECT_NEAR(ipklm(l, 6, m, t1, t2), quadrature(pp, std::cos(t2), std::cos(t1)), 1e-12);
      }
      double h = 1e-6;
      double numeric = (plm(l, m, 1.5 - h) - plm(l, m, 1.5 + h)) / (2 * h);  // dP/dtheta, sign flipped
      EXPECT_NEAR(dplm_dtheta(l, m, 1.5), -numeric, 1e-7) << l << " " << m;
      double x0 = std::cos(1.5);
      double dx = (plm(l, m, std::acos(x0 + h)) - plm(l, m, std::acos(x0 - h))) / (2 * h);
      EXPECT_NEAR(dplm(l, m, 1.5), dx, 1e-7) << l << " " << m;
    }
  // Even m: the binomial series is finite and the integral exact anywhere.
  EXPECT_NEAR(iplm(4, 2, 0.0, M_PI), quadrature([](double x) { return plm(4, 2, std::acos(x)); }, -1, 1), 1e-13);
  EXPECT_EQ(iplm(2, 3, 0.1, 0.2), 0.0);
  EXPECT_NEAR(iplm(0, 0, 0.0, M_PI), std::sqrt(2.0), 1e-15);
  // The older coefficient layout gives the same polynomials.
  for (int l = 0; l <= kL; l += 4)
    for (int m = 0; m <= l; m++)
      EXPECT_NEAR(plm_series_old(l, m, 0.8), plm_series(l, m, 0.8), 1e-12 * std::fabs(plm_series(l, m, 0.8)) + 1e-300);
}

// The harmonics and radial functions keep caches (last angles, last exponential) and scratch rows:
// threads computing at once, as the skin integration's do, each get the values of a single thread.
TEST(Harmonics, ThreadsComputingAtOnceGetTheValuesOfOneThread) {
  const int L = 24, N = 25, points = 300, threads = 4, rounds = 20;
  const int ny = (L + 1) * (L + 1), nr = N * (N + 1) / 2, row = ny + nr;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> theta(points), phi(points), r(points);
  for (int i = 0; i < points; i++) {
    // a tenth of the angles in the polar caps, where the harmonics take the series
    theta[i] = i % 10 == 0 ? 0.009 * u(rng) : M_PI * u(rng);
    phi[i] = 2.0 * M_PI * u(rng);
    r[i] = 30.0 * u(rng);
  }
  std::vector<double> expected((size_t)points * row);
  for (int i = 0; i < points; i++) {
    ylm_all_bar(L, expected.data() + (size_t)i * row, theta[i], phi[i]);
    hnl_all_bar(N, expected.data() + (size_t)i * row + ny, r[i]);
  }
  std::atomic<int> differing{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; t++)
    running.emplace_back([&, t] {
      std::vector<double> got(row);
      for (int k = 0; k < rounds * points; k++) {
        const int i = (k * (2 * t + 1) + t) % points;  // each thread in its own order
        ylm_all_bar(L, got.data(), theta[i], phi[i]);
        hnl_all_bar(N, got.data() + ny, r[i]);
        if (std::memcmp(got.data(), expected.data() + (size_t)i * row, row * sizeof(double)) != 0) differing++;
      }
    });
  for (std::thread &thread : running) thread.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
