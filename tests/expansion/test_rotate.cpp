// Rotation matrices and rotation of coefficient vectors, checked against
// harmonics at directions rotated by 3x3 matrices, orthogonality, group
// composition, characters, high-precision Wigner values and closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "expansion/qov_rotate.h"
#include "expansion/qov_trig.h"
#include "expansion/qov_ylm.h"
#include "geometry/qov_transform.h"
#include "tests/common/harmonics.h"
#include "tests/common/message_capture.h"

namespace {

// Checks rotations of real spherical harmonics by building the same rotation a second way, as a
// 3x3 matrix from ZYZ angles, and comparing what both do to directions and coefficient vectors.
// Matrix elements are tested first for meaning, orthogonality and value; the vector routines are
// then compared with those elements, with composed rotations and with each other. The angle list
// leans on beta at or near 0 and pi, where the azimuthal angles merge. Angular vectors store (l,
// m) at l(l+1) + m, and radial-angular vectors place shells of n^2 such entries one after another.
const int kL = 32;

struct Mat {
  double a[3][3];
};

// Right-handed rotation of a vector about z: t = pi/2 takes x to y. ry follows the same convention
// about y, taking z to x.
Mat rz(double t) { return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; }
Mat ry(double t) { return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}}; }
Mat mul(const Mat &x, const Mat &y) {
  // The sum below accumulates into r, so it has to start from zeros.
  Mat r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r.a[i][j] += x.a[i][k] * y.a[k][j];
  return r;
}
// The rightmost factor acts first: gamma about z, then beta about y, then alpha about z.
Mat euler(double al, double be, double ga) { return mul(rz(al), mul(ry(be), rz(ga))); }

// ZYZ angles of a rotation matrix, beta in [0, pi].
void angles_of(const Mat &r, double &al, double &be, double &ga) {
  // The third column of the matrix is (cos al sin be, sin al sin be, cos be) and the third row
  // starts with (-sin be cos ga, sin be sin ga). The outer angles can be read from them only while
  // sin be is nonzero. hypot and atan2 keep beta accurate near 0 and pi, where acos would lose
  // digits.
  be = std::atan2(std::hypot(r.a[0][2], r.a[1][2]), r.a[2][2]);
  al = std::atan2(r.a[1][2], r.a[0][2]);
  ga = std::atan2(r.a[2][1], -r.a[2][0]);
}

// R^T applied to the direction (theta, phi), back as angles.
void inverse_rotated(const Mat &r, double theta, double phi, double &t2, double &p2) {
  double v[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
  double w[3];
  // The first index runs over the summed component, which applies the transpose, and for a
  // rotation that is the inverse.
  for (int i = 0; i < 3; i++) w[i] = r.a[0][i] * v[0] + r.a[1][i] * v[1] + r.a[2][i] * v[2];
  // Rounding can push the z component slightly beyond 1, where acos would return NaN; the clamp
  // prevents that.
  t2 = std::acos(std::max(-1.0, std::min(1.0, w[2])));
  p2 = std::atan2(w[1], w[0]);
}

struct Angles {
  double al, be, ga;
};

// Besides general angles the list holds beta exactly 0 and pi, and values 1e-12 and 1e-8 away from
// them, so both the special cases and their surroundings are exercised.
const Angles kAngles[] = {
    {0.7, 1.1, -2.3}, {2.9, 2.2, 0.4}, {-1.3, 0.35, 5.1},  {0.3, 0.0, 0.4},
    {1.2, 1e-12, 0.8}, {0.5, M_PI - 1e-12, -0.9}, {-0.6, M_PI, 2.4}, {0.0, M_PI / 2, 0.0},
    {0.2, 1e-8, 1.0},  {1.0, M_PI - 1e-8, 0.3},
};

TEST(Rotation, RotatedHarmonicsEqualHarmonicsAtInverseDirection) {
  const double dirs[][2] = {{0.4, 1.0}, {1.7, 4.0}, {2.8, 2.5}};
  for (const Angles &g : kAngles) {
    Mat r = euler(g.al, g.be, g.ga);
    for (const auto &d : dirs) {
      double t2, p2;
      inverse_rotated(r, d[0], d[1], t2, p2);
      std::vector<double> y = all_y(kL, d[0], d[1]), y2 = all_y(kL, t2, p2);
      double worst = 0.0;
      int worst_l = -1;
      for (int l = 0; l <= kL; l++)
        for (int m = -l; m <= l; m++) {
          double s = 0.0;
          // Column m of the matrix expands the rotated harmonic in the unrotated ones of the same
          // l, so the sum runs over the first index j. Swapping j and m would test the inverse
          // rotation.
          for (int j = -l; j <= l; j++) s += eljm(l, j, m, g.al, g.be, g.ga) * y[l * (l + 1) + j];
          double err = std::fabs(s - y2[l * (l + 1) + m]);
          if (err > worst) worst = err, worst_l = l;
        }
      EXPECT_LT(worst, 1e-11) << "beta " << g.be << " worst at l=" << worst_l;
    }
  }
}

TEST(Rotation, MatricesAreOrthogonalAtEveryBeta) {
  // The list includes 1e-320, which is subnormal, values around 1e-300, and 3.5, which lies above
  // pi.
  const double betas[] = {0.0,  1e-320, 1e-300, 2e-300, 1e-12, 1e-9, 1e-8, 1e-7, 1e-6, 0.5,
                          1.0,  M_PI / 2, 2.0,  M_PI - 1e-6, M_PI - 1e-8, M_PI - 1e-9, M_PI - 1e-12,
                          M_PI, 3.5};
  std::vector<double> d(65 * 65), e(65 * 65);
  for (double be : betas) {
    double worst_d = 0.0, worst_e = 0.0;
    // Takes l = 0, 3, ..., 27, 30 and then 31 and 32, so the highest orders are covered without
    // the cost of each lower one.
    for (int l = 0; l <= kL; l += (l < 28 ? 3 : 1)) {
      int w = 2 * l + 1;
      for (int j = -l; j <= l; j++)
        for (int m = -l; m <= l; m++) {
          d[(j + l) * w + m + l] = dljm(l, j, m, be);
          e[(j + l) * w + m + l] = eljm(l, j, m, 0.3, be, 1.9);
        }
      // Starting k at m covers each pair of columns once; the products are symmetric in m and k.
      for (int m = 0; m < w; m++)
        for (int k = m; k < w; k++) {
          double sd = 0.0, se = 0.0;
          for (int j = 0; j < w; j++) {
            sd += d[j * w + m] * d[j * w + k];
            se += e[j * w + m] * e[j * w + k];
          }
          worst_d = std::max(worst_d, std::fabs(sd - (m == k)));
          worst_e = std::max(worst_e, std::fabs(se - (m == k)));
        }
    }
    EXPECT_LT(worst_d, 1e-12) << "beta " << be;
    EXPECT_LT(worst_e, 1e-12) << "beta " << be;
  }
}

TEST(Rotation, WignerValuesMatchHighPrecision) {
  // Wigner's sum in 50-digit arithmetic at the double value of beta.
  struct Case {
    int l, j, m;
    // The small-angle entries can be checked by hand: for l = 32, j = 2, m = 1 the first-order
    // value is -(beta / 2) sqrt(31 * 34), about -1.623e-11 at beta = 1e-12. The tolerance is
    // absolute, so for the entry near 1e-50 the test only shows that the result is negligible.
    double beta, want;
  } cases[] = {
      {32, 0, 0, 1.0, 0.14591669991392013984},
      {32, 5, -3, 1.0, 0.058030235248493573268},
      {32, 32, 0, 1.0, 0.0012584312501050756569},
      {32, -20, 17, 2.5, 0.13812137191486765705},
      {32, 7, 7, 3.0, -8.4489494178613255684e-7},
      {32, 0, 0, 3.141592653589793, 1.0},
      {32, -4, 4, 3.141592653589793, 1.0},
      {32, 3, -3, 3.141592653588793, -1.0},
      {32, 0, 0, 1e-12, 1.0},
      {32, 10, 10, 1e-12, 1.0},
      {32, 2, 1, 1e-12, -1.6232683080747926356e-11},
      {31, 30, -31, 0.3, -3.415379157055020597e-50},
      {32, 16, -16, 1.5707963267948966, -0.11786752287298424568},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(dljm(c.l, c.j, c.m, c.beta), c.want, 1e-13) << c.l << " " << c.j << " " << c.m << " " << c.beta;
    // Exchanging the two indices multiplies the element by (-1)^(j-m). The test of the low bit
    // also works for a negative difference.
    EXPECT_NEAR(dljm(c.l, c.m, c.j, c.beta), ((c.j - c.m) & 1 ? -1 : 1) * c.want, 1e-13);
  }
  // Wigner's sum in double and the Fourier form agree where the sum is still exact.
  for (int l = 0; l <= 10; l++)
    for (int j = -l; j <= l; j++)
      for (int m = -l; m <= l; m++)
        for (double be : {0.0, 0.4, 1.9, M_PI}) {
          double d = dljm(l, j, m, be);
          EXPECT_NEAR(dljm0(l, j, m, be), d, 1e-12) << l << " " << j << " " << m << " " << be;
          EXPECT_NEAR(dljm1(l, j, m, be), d, 1e-12) << l << " " << j << " " << m << " " << be;
        }
  for (int j = -20; j <= 20; j++) EXPECT_EQ(delta_ljm(20, j, 3), dljm(20, j, 3, M_PI / 2));
  // A beta above pi is taken as pi.
  for (int j = -kL; j <= kL; j++) EXPECT_EQ(dljm(kL, j, 5, 3.5), dljm(kL, j, 5, M_PI));
}

TEST(Rotation, CompositionAndInverse) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  std::vector<double> a((kL + 1) * (kL + 1)), b(a.size()), c(a.size()), d(a.size());
  for (double &v : a) v = uni(rng);
  const Angles pairs[][2] = {{{0.4, 1.2, -0.7}, {2.0, 0.6, 1.1}},
                             {{-1.0, 2.8, 0.3}, {0.5, M_PI, -2.0}},
                             {{0.9, 1e-12, 0.2}, {1.7, M_PI - 1e-12, 0.1}}};
  for (const auto &p : pairs) {
    alm_rotate(kL, a.data(), b.data(), p[0].al, p[0].be, p[0].ga);
    alm_rotate(kL, b.data(), c.data(), p[1].al, p[1].be, p[1].ga);
    double al, be, ga;
    // The vector was rotated by the first set and then by the second, so the first matrix stands
    // on the right of the product. The angles recovered from it must give the same coefficients in
    // one step.
    angles_of(mul(euler(p[1].al, p[1].be, p[1].ga), euler(p[0].al, p[0].be, p[0].ga)), al, be, ga);
    alm_rotate(kL, a.data(), d.data(), al, be, ga);
    for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(c[i], d[i], 1e-11) << i;
  }
  // (pi - gamma, beta, pi - alpha) undoes (alpha, beta, gamma).
  for (const Angles &g : kAngles) {
    alm_rotate(kL, a.data(), b.data(), g.al, g.be, g.ga);
    // The inverse is written with beta kept in [0, pi] instead of -beta. It works because Ry(be)
    // Rz(pi) Ry(be) = Rz(pi), and the remaining z rotations then add up to a full turn.
    alm_rotate(kL, b.data(), c.data(), M_PI - g.ga, g.be, M_PI - g.al);
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::fabs(c[i] - a[i]));
    EXPECT_LT(worst, 1e-11) << "beta " << g.be;
  }
}

TEST(Rotation, RotatedVectorDescribesTheRotatedFunction) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int N = 12;
  // The sum of n^2 for n = 1 to N, which is 650 for N = 12.
  const int dim = N * (N + 1) * (2 * N + 1) / 6;
  std::vector<double> a(dim), b(dim), fresh(dim), ang((kL + 1) * (kL + 1)), bng(ang.size());
  for (double &v : a) v = uni(rng);
  for (double &v : ang) v = uni(rng);
  for (const Angles &g : kAngles) {
    Mat r = euler(g.al, g.be, g.ga);
    alm_rotate(kL, ang.data(), bng.data(), g.al, g.be, g.ga);
    anlm_rotate(N, a.data(), b.data(), g.al, g.be, g.ga);
    for (double t : {0.3, 2.0})
      for (double p : {1.0, 5.0}) {
        double t2, p2;
        inverse_rotated(r, t, p, t2, p2);
        EXPECT_NEAR(alm_value(kL, bng.data(), t, p), alm_value(kL, ang.data(), t2, p2), 1e-10);
        // Each shell of the radial-angular vector is an angular vector of degree n - 1.
        for (int n : {1, 5, N}) {
          // Shell n begins after the (n-1)n(2n-1)/6 entries of the lower shells: for n = 5 that is
          // 1 + 4 + 9 + 16 = 30.
          const double *an = a.data() + n * (n - 1) * (2 * n - 1) / 6;
          const double *bn = b.data() + n * (n - 1) * (2 * n - 1) / 6;
          EXPECT_NEAR(alm_value(n - 1, bn, t, p), alm_value(n - 1, an, t2, p2), 1e-12) << n;
        }
      }
  }
}

TEST(Rotation, VectorRotationUsesTheElementMatrix) {
  // Rotating the unit vector of (l, m) yields column m of E^l.
  const int L = 10;
  std::vector<double> a((L + 1) * (L + 1)), b(a.size());
  for (const Angles &g : kAngles) {
    // Beta exactly 0 is left to the test of rotations about z, which compares it with explicit
    // cosines and sines.
    if (g.be == 0.0) continue;
    for (int l = 0; l <= L; l++)
      for (int m = -l; m <= l; m++) {
        std::fill(a.begin(), a.end(), 0.0);
        a[l * (l + 1) + m] = 1.0;
        alm_rotate(L, a.data(), b.data(), g.al, g.be, g.ga);
        for (int j = -l; j <= l; j++)
          EXPECT_NEAR(b[l * (l + 1) + j], eljm(l, j, m, g.al, g.be, g.ga), 1e-15) << l << " " << j << " " << m;
      }
  }
}

TEST(Rotation, RotationAboutZ) {
  std::vector<double> a(36), b(36), c(36), d(36);
  for (int i = 0; i < 36; i++) a[i] = std::sin(1.0 + i);
  alm_rotate(5, a.data(), b.data(), 0.3, 0.0, 0.4);
  for (int l = 0; l <= 5; l++)
    for (int m = 1; m <= l; m++) {
      int i = l * (l + 1);
      // With beta = 0 the two outer angles add up to 0.7. Each pair (+m, -m) turns by m times that
      // angle, and m = 0 stays untouched.
      EXPECT_NEAR(b[i + m], a[i + m] * std::cos(m * 0.7) - a[i - m] * std::sin(m * 0.7), 1e-15);
      EXPECT_NEAR(b[i - m], a[i - m] * std::cos(m * 0.7) + a[i + m] * std::sin(m * 0.7), 1e-15);
      EXPECT_EQ(b[i], a[i]);
    }
  alm_rotate(5, a.data(), c.data(), 0.0, 1e-300, 0.7);  // the general path, beta ~ 0
  for (int i = 0; i < 36; i++) EXPECT_NEAR(c[i], b[i], 1e-14);
  // The angles cancel exactly, so the output has to equal the input bit for bit.
  alm_rotate(5, a.data(), d.data(), 0.5, 0.0, -0.5);
  EXPECT_EQ(d, a);
  // The radial-angular form and its helper with given tables.
  const int N = 6, dim = 91;
  std::vector<double> x(dim), y(dim), z(dim);
  for (int i = 0; i < dim; i++) x[i] = std::cos(0.3 * i);
  anlm_rotate(N, x.data(), y.data(), 1.1, 0.0, 0.2);
  double *cc, *ss;
  // The call sets both pointers to its tables for the angle 1.3, the sum of 1.1 and 0.2 used in
  // the rotation above.
  set_phi_cache(N, &cc, &ss, 1.3);
  anlm_rot_phi(N, cc, ss, x.data(), z.data());
  for (int i = 0; i < dim; i++) EXPECT_NEAR(y[i], z[i], 1e-15);
}

TEST(Rotation, CacheExtendsWithOrderAndServesEveryChannel) {
  const int N = 20, dim = N * (N + 1) * (2 * N + 1) / 6;
  std::vector<double> a(3 * dim), b(3 * dim), c(dim), d(3 * dim);
  for (int i = 0; i < 3 * dim; i++) a[i] = std::sin(0.7 * i + 0.1);
  const double al = 0.8, be = 1.3, ga = -0.4;
  // Order 10 first, then 20 at the same angles (the cache is extended).
  anlm_rotate(10, a.data(), c.data(), al, be, ga);
  // The results are compared exactly, so elements added to an existing cache must equal those of a
  // cache built in one go.
  anlm_rotate(N, a.data(), b.data(), al, be, ga);
  // A fresh cache: other angles in between.
  anlm_rotate(N, a.data(), d.data(), 0.1, 0.2, 0.3);
  anlm_rotate(N, a.data(), d.data(), al, be, ga);
  for (int i = 0; i < dim; i++) EXPECT_EQ(b[i], d[i]);
  for (int i = 0; i < 385; i++) EXPECT_EQ(c[i], b[i]);  // order 10 is a prefix
  // Three vectors of dim entries lie one after another, and each must come out as if it had been
  // rotated alone.
  rot_gto(3, N, a.data(), d.data(), al, be, ga);
  for (int k = 0; k < 3; k++) {
    anlm_rotate(N, a.data() + k * dim, c.data(), al, be, ga);
    for (int i = 0; i < dim; i++) EXPECT_EQ(d[k * dim + i], c[i]) << k;
  }
  rot_eto(1, N, a.data(), c.data(), al, be, ga);
  for (int i = 0; i < dim; i++) EXPECT_EQ(c[i], d[i]);
  // Two angular vectors at once.
  std::vector<double> p(25), q(25), r(25), s(25), t(25);
  for (int i = 0; i < 25; i++) p[i] = i, q[i] = 1.0 / (i + 1);
  // Input and output alternate in the argument list: p goes to r and q to s.
  alm_rotate_n(4, 2, al, be, ga, p.data(), r.data(), q.data(), s.data());
  alm_rotate(4, q.data(), t.data(), al, be, ga);
  EXPECT_EQ(s, t);
  alm_rotate(4, p.data(), t.data(), al, be, ga);
  EXPECT_EQ(r, t);
}

TEST(Rotation, HarmonicEulerTracesAndAxis) {
  // ylm_euler is Y_lm at the inversely rotated direction; no rotation gives ylm.
  Mat r = euler(0.4, 2.1, -1.0);
  double t2, p2;
  inverse_rotated(r, 1.2, 0.5, t2, p2);
  for (int l = 0; l <= 6; l++)
    for (int m = -l; m <= l; m++) {
      EXPECT_NEAR(ylm_euler(l, m, 1.2, 0.5, 0.4, 2.1, -1.0), ylm(l, m, t2, p2), 1e-13);
      EXPECT_EQ(ylm_euler(l, m, 1.2, 0.5, 0.0, 0.0, 0.0), ylm(l, m, 1.2, 0.5));
    }
  // The trace of E^l is the character sin((2l+1) w/2) / sin(w/2) of the
  // rotation angle w; the axis is that of the 3x3 matrix.
  for (const Angles &g : kAngles) {
    Mat m = euler(g.al, g.be, g.ga);
    double tr = m.a[0][0] + m.a[1][1] + m.a[2][2];
    double w = std::acos(std::max(-1.0, std::min(1.0, (tr - 1) / 2)));
    for (int l = 0; l <= kL; l += 4) {
      // The ratio tends to 2l + 1 as w goes to 0, so that limit replaces the division when
      // sin(w/2) is almost zero.
      double chi = std::fabs(std::sin(w / 2)) < 1e-9 ? 2 * l + 1 : std::sin((2 * l + 1) * w / 2) / std::sin(w / 2);
      EXPECT_NEAR(eljm_trace(l, g.al, g.be, g.ga), chi, 1e-9) << l << " beta " << g.be;
    }
    EXPECT_NEAR(eljm_subtrace(3, 0, g.al, g.be, g.ga), eljm(3, 0, 0, g.al, g.be, g.ga), 1e-15);
    qov_axis_angle ax = eljm_axis(1, g.al, g.be, g.ga);
    EXPECT_NEAR(ax.angle, w, 1e-7) << g.al << " " << g.be << " " << g.ga;
    // The same record as the rigid transforms' axis and angle.
    qov_axis_angle t = axis_tf(tf_euler(g.al, g.be, g.ga));
    EXPECT_NEAR(ax.angle, t.angle, 1e-7);
    // The axis is undefined for no rotation, and at pi both n and -n describe the same one, so
    // directions are compared only away from these ends.
    if (w > 1e-6 && w < M_PI - 1e-3) {
      EXPECT_GT(dot_product(ax.axis, t.axis), 1.0 - 1e-9);
    }
    const double axis[3] = {ax.axis.x, ax.axis.y, ax.axis.z};
    if (w > 1e-6) {
      // R n = n, and the sense of rotation: R v = cos w v + sin w (n x v) + ...
      for (int i = 0; i < 3; i++)
        EXPECT_NEAR(m.a[i][0] * axis[0] + m.a[i][1] * axis[1] + m.a[i][2] * axis[2], axis[i], 1e-7);
      // The antisymmetric part of a rotation matrix is 2 sin(w) times the axis, so its projection
      // fixes the sign of the axis as well as its direction.
      double antisym[3] = {m.a[2][1] - m.a[1][2], m.a[0][2] - m.a[2][0], m.a[1][0] - m.a[0][1]};
      double dot = antisym[0] * axis[0] + antisym[1] * axis[1] + antisym[2] * axis[2];
      EXPECT_NEAR(dot, 2 * std::sin(w), 1e-7);
    }
  }
}

TEST(Rotation, AzimuthalSumsAndFolds) {
  const int N = 3, dim = 14;
  std::vector<double> a(dim), b(dim);
  for (int i = 0; i < dim; i++) a[i] = i + 1, b[i] = 0.5 * i;
  // Shifted by two so that m = -2 to 2 can be used directly as an index; cb and sb are passed the
  // same way.
  double lam_buf[5], *lam = lam_buf + 2;
  anlm_lambda(N, a.data(), lam);
  // m = 0 collects (1,0,0), (2,0,0), (2,1,0), (3,0,0), (3,1,0), (3,2,0): 1+2+4+6+8+12.
  EXPECT_EQ(lam[0], 33.0);
  EXPECT_EQ(lam[2], 14.0);
  EXPECT_EQ(lam[-2], 10.0);
  EXPECT_EQ(lam[1], 5.0 + 9.0 + 13.0);
  EXPECT_EQ(lam[-1], 3.0 + 7.0 + 11.0);
  double cb[5] = {0.1, 0.2, 0.3, 0.4, 0.5}, sb[5] = {1, 2, 3, 4, 5};
  double want = 0.0;
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int m = -l; m <= l; m++) {
        int i = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1) + m;
        want += a[i] * cb[2 + m] - b[i] * sb[2 + m];
      }
  EXPECT_DOUBLE_EQ(anlm_sub_phi(N, a.data(), b.data(), cb + 2, sb + 2), want);
  EXPECT_DOUBLE_EQ(lambda_sum(2, cb + 2, sb + 2), 0.1 + 0.4 + 0.9 + 1.6 + 2.5);
  double c[3], s[3];
  // Folding adds the cosine entries of +m and -m but takes the sine entry of -m minus that of +m,
  // so s[1] = 2 - 4. The entry for m = 0 is copied, not doubled.
  lambda_fs(2, cb + 2, sb + 2, c, s);
  EXPECT_DOUBLE_EQ(c[0], 0.3);
  EXPECT_DOUBLE_EQ(s[0], 3.0);
  EXPECT_DOUBLE_EQ(c[1], 0.6);
  EXPECT_DOUBLE_EQ(s[1], 2.0 - 4.0);
  EXPECT_DOUBLE_EQ(c[2], 0.6);
  EXPECT_DOUBLE_EQ(s[2], 1.0 - 5.0);
}

TEST(Rotation, OrderBeyond32IsReported) {
  start_capture();
  std::vector<double> a(34 * 34, 0.0), b(34 * 34, 0.0);
  a[0] = 1.0;
  // The order is reported, yet the part within range is still rotated: the l = 0 coefficient comes
  // through unchanged.
  alm_rotate(33, a.data(), b.data(), 0.1, 0.2, 0.3);
  stop_capture();
  EXPECT_EQ(captured, "*Error* Rotation order out of range: 33\n");
  EXPECT_NEAR(b[0], 1.0, 1e-15);
  EXPECT_EQ(eljm(33, 0, 0, 0.1, 0.2, 0.3), 0.0);
  EXPECT_EQ(dljm(3, 4, 0, 0.2), 0.0);
  // A radial-angular order above 33 shells is reported and only the first 33
  // shells are rotated (the vectors hold no more).
  const int dim33 = 33 * 34 * 67 / 6;
  // The output starts at 7, so a zero in its last place shows that the 33rd shell was really
  // written.
  std::vector<double> x(dim33, 0.0), y(dim33, 7.0);
  x[0] = 2.0;
  start_capture();
  anlm_rotate(40, x.data(), y.data(), 0.1, 0.2, 0.3);
  stop_capture();
  EXPECT_EQ(captured, "*Error* Rotation order out of range: 40\n");
  EXPECT_NEAR(y[0], 2.0, 1e-15);
  EXPECT_NEAR(y[dim33 - 1], 0.0, 1e-15);
}

}  // namespace
