// Legendre functions and real spherical harmonics to degree 32: the
// coefficient table of P_l^m(cos theta)/sin^m theta (and its older layout),
// the binomial rows of (1 - x)^(n/2), the all-degree recurrence, norms,
// evaluation of angular coefficient vectors, and the azimuthal tables.
// State: those tables, process-private, made on first use and kept; the
// single-value cache of plm and the scratch rows, each thread's own; owned by
// this module.
#include "expansion/qov_ylm.h"

#include <cmath>

#include "expansion/qov_fac.h"
#include "expansion/qov_special.h"
#include "expansion/qov_trig.h"

namespace {

// The highest degree here. The table sizes below follow from it: 561 Legendre values for m >= 0,
// 6545 series coefficients, and 65 azimuthal values centred on index 32. The literals 6545, 1089
// and 33 have to change along with it.
const int kL = 32;
const int kLeg = (kL + 1) * (kL + 2) / 2;  // 561
// Closer to a pole than this, the recurrence in plm_all_bar would divide by a very small sine, so
// the power series takes over.
const double kPoleCap = 0.01;
const double kPoleCapHigh = 3.1315926535897933;  // pi - 0.01
const double kInvSqrtPi = 0.5641895835477563;
const double kSqrt2OverPi = 0.7978845608028654;
const double kFourPi = 12.566370614359172;

// clmj: c_lmj at l(l+1)(l+2)/6 + m(l+1) - m(m-1)/2 + j.
double clmj[6545];
// Entry [n][k] is the coefficient of x^(2k) in (1 - x^2)^(n/2), cut at 16 terms. Row 2 is 1, -1,
// 0, ...; row 1 starts 1, -0.5, -0.125.
double lambda_rows[kL + 1][16];
double sectoral[kL + 1];  // (-1)^l (2l)!/l!
double rec_inv[kLeg];      // 1/((l-m+1)(l+m)) at l(l+1)/2 + m, m >= 1
bool series_ready = false;

double nu[(kL + 1) * (kL + 1) * (kL + 1)];  // older layout, l x 1089 + m x 33 + k
bool old_ready = false;
int plm_short = 0;

// The single-value cache and the scratch rows are each thread's own; the tables above are made
// once, before any caller starts threads (the skin integration makes them first).
thread_local double plm_buf[kLeg];
// plm_buf holds degrees 0 to plm_key_degree at this angle. The starting degree of -1 makes a
// thread's first lookup miss whatever its angle.
thread_local double plm_key_theta = -9.0;
thread_local int plm_key_degree = -1;
int plm_direct = 0;

thread_local double ylm_leg[kLeg];  // scratch of ylm_all_bar, apart from plm's cache
thread_local double zmm_buf[2 * kL + 1];

double norms[(kL + 1) * (kL + 1)];
bool norms_ready = false;

thread_local double tn_key = -999.0;
thread_local double tn_acos = 0.0;

}  // namespace

// Degree l starts after all lower degrees, and each order m takes l - m + 1 slots. For (2, 1, 1)
// this gives 4 + 3 - 0 + 1 = 8.
static inline int clmj_index(int l, int m, int j) {
  return l * (l + 1) * (l + 2) / 6 + m * (l + 1) - m * (m - 1) / 2 + j;
}

static void plm_init() {
  if (series_ready) return;
  for (int l = 0; l <= kL; l++) {
    double two_l = std::pow(2.0, l);
    for (int m = 0; m <= l; m++)
      for (int j = 0; j <= l - m; j++) {
        double c = 0.0;
        // Powers whose parity differs from l + m do not occur in the polynomial and keep an
        // explicit zero, which later loops skip.
        if (((j + l + m) & 1) == 0) {
          int k = (j + l + m) / 2;
          // The m-th derivative of the Legendre polynomial, term by term, with the factor (-1)^m
          // included. For l = 2, m = 0 it gives -0.5 at j = 0 and 1.5 at j = 2; for l = m = 1 it
          // gives -1, so P_1^1 is -sin theta.
          c = neg1_m(k + l + m) * fac(2 * k) / (fac(j) * fac(k) * fac(l - k) * two_l);
        }
        clmj[clmj_index(l, m, j)] = c;
      }
    sectoral[l] = neg1_m(l) * fac(2 * l) / fac(l);
    for (int m = 1; m <= l; m++) rec_inv[l * (l + 1) / 2 + m] = 1.0 / ((double)(l - m + 1) * (l + m));
  }
  for (int n = 0; n <= kL; n++) {
    lambda_rows[n][0] = 1.0;
    // Ratio of neighbouring binomial coefficients. For even n the factor reaches zero at k = n/2 +
    // 1 and the rest of the row stays zero.
    for (int k = 1; k < 16; k++) lambda_rows[n][k] = lambda_rows[n][k - 1] * (k - 1 - 0.5 * n) / k;
  }
  series_ready = true;
}

// ---- azimuthal tables and the Chebyshev function ----

void zm_all_bar(int L, double *buf, double phi) {
  if (L > kL) L = kL;
  buf[kL] = 1.0;
  for (int m = 1; m <= L; m++) {
    buf[kL + m] = cos_m_phi(m, phi);
    buf[kL - m] = sin_m_phi(m, phi);
  }
}

void zm_all(int L, double *buf, double phi) {
  if (L > kL) L = kL;
  zm_all_bar(L, buf, phi);
  buf[kL] *= zm_norm(0);
  for (int m = 1; m <= L; m++) {
    buf[kL + m] *= kInvSqrtPi;
    buf[kL - m] *= kInvSqrtPi;
  }
}

// Chebyshev function T_n(x) = cos(n acos x), scaled to be orthonormal under the weight 1/sqrt(1 -
// x^2), hence the separate constant for n = 0. It uses the gamma role, so the phi and theta tables
// survive the call.
double tn(int n, double x) {
  if (x < -1.0 || x > 1.0) return 0.0;
  if (n <= 0) return kInvSqrtPi;
  if (x != tn_key) {
    tn_acos = std::acos(x);
    tn_key = x;
  }
  return kSqrt2OverPi * cos_m_gamma(n, tn_acos);
}

// ---- Legendre functions ----

double plm_series(int l, int m, double theta) {
  if (m < 0 || m > l || l > kL) return 0.0;
  plm_init();
  if (theta < 0.0) theta = 0.0;
  if (theta > M_PI) theta = M_PI;
  const double *c = clmj + clmj_index(l, m, 0);
  double sum = 0.0;
  // Starts at the parity of l + m and steps by two, past the zero coefficients.
  for (int j = (l + m) & 1; j <= l - m; j += 2) sum += c[j] * cos_theta_n(j, theta);
  return sum * sin_theta_n(m, theta);
}

// Fills unnormalised values at l(l+1)/2 + m for m >= 0. Each degree starts at m = l and steps m
// downwards, so no degree depends on another.
void plm_all_bar(int L, double *out, double theta) {
  if (L > kL) L = kL;
  if (L < 0) return;
  plm_init();
  if (theta >= kPoleCap && theta <= kPoleCapHigh) {
    double s = std::sin(theta);
    double cot2 = -2.0 * std::cos(theta) / s;  // -2 cot theta
    double hs = 1.0;                           // (s/2)^l
    for (int l = 0; l <= L; l++) {
      double *w = out + l * (l + 1) / 2;
      const double *inv = rec_inv + l * (l + 1) / 2;
      w[l] = sectoral[l] * hs;
      double above = 0.0;  // w[m+1], zero beyond the sectoral value
      for (int m = l; m >= 1; m--) {
        // P^(m-1) = (-2 m cot(theta) P^m - P^(m+1)) / ((l-m+1)(l+m)). For l = 1, w[1] = -2 (s/2) =
        // -s, and the step gives (2 cos(theta) - 0) / 2 = cos(theta).
        double v = (m * cot2 * w[m] - above) * inv[m];
        above = w[m];
        w[m - 1] = v;
      }
      hs *= s * 0.5;
    }
    return;
  }
  for (int l = 0; l <= L; l++)
    for (int m = 0; m <= l; m++) out[l * (l + 1) / 2 + m] = plm_series(l, m, theta);
}

// Makes the integral of plm squared over cos(theta) from -1 to 1 equal to one. It depends on |m|
// alone.
double plm_norm(int l, int m) {
  int am = m < 0 ? -m : m;
  if (l < 0 || am > l) return 0.0;
  return std::sqrt((2 * l + 1) * 0.5 * fac(l - am) / fac(l + am));
}

double plm(int l, int m, double theta) {
  int am = m < 0 ? -m : m;
  if (l < 0 || am > l || l > kL) return 0.0;
  if (plm_direct) return plm_norm(l, am) * plm_series(l, am, theta);
  // A lower degree at the same angle is served from the buffer; a higher one refills it from
  // degree 0. Callers that need many degrees should ask for the highest first, as alm_value does.
  if (theta != plm_key_theta || l > plm_key_degree) {
    plm_all_bar(l, plm_buf, theta);
    plm_key_theta = theta;
    plm_key_degree = l;
  }
  return plm_norm(l, am) * plm_buf[l * (l + 1) / 2 + am];
}

double ylm(int l, int m, double theta, double phi) { return plm(l, m, theta) * zm(m, phi); }

// Values without norms, at l(l+1) + m, so out needs (L+1)^2 entries. Multiplying by the entries of
// ylm_all_norm gives the normalised harmonics.
void ylm_all_bar(int L, double *out, double theta, double phi) {
  if (L > kL) L = kL;
  if (L < 0) return;
  plm_all_bar(L, ylm_leg, theta);
  zm_all_bar(L, zmm_buf, phi);
  const double *z = zmm_buf + kL;
  for (int l = 0; l <= L; l++) {
    const double *p = ylm_leg + l * (l + 1) / 2;
    double *o = out + l * (l + 1);
    o[0] = p[0];
    for (int m = 1; m <= l; m++) {
      o[m] = p[m] * z[m];
      o[-m] = p[m] * z[-m];
    }
  }
}

static void make_norms() {
  for (int l = 0; l <= kL; l++)
    for (int m = -l; m <= l; m++) norms[l * (l + 1) + m] = plm_norm(l, m) * zm_norm(m);
  norms_ready = true;
}

void ylm_all_norm(int L, double *out) {
  if (L > kL) L = kL;
  if (!norms_ready) make_norms();
  for (int i = 0; i < (L + 1) * (L + 1); i++) out[i] = norms[i];
}

void alm_zero(int L, double *a) {
  for (int i = 0; i < (L + 1) * (L + 1); i++) a[i] = 0.0;
}

double alm_value(int L, const double *a, double theta, double phi) {
  if (L > kL) L = kL;
  if (L < 0) return 0.0;
  zm_all(L, zmm_buf, phi);
  const double *z = zmm_buf + kL;
  // Without this call the loop's rising l would miss the cache at each new degree and refill the
  // table every time. The result is dropped on purpose.
  plm(L, 0, theta);  // one table for every degree below
  double sum = 0.0;
  for (int l = 0; l <= L; l++) {
    const double *al = a + l * (l + 1);
    sum += al[0] * plm(l, 0, theta) * z[0];
    for (int m = 1; m <= l; m++) sum += plm(l, m, theta) * (al[m] * z[m] + al[-m] * z[-m]);
  }
  return sum;
}

double alm_sum(int L, const double *a, const double *b) {
  double s = 0.0;
  for (int i = 0; i < (L + 1) * (L + 1); i++) s += a[i] * b[i];
  return s;
}

double qlm(int l, int m, double theta) {
  // plm carries the factor (-1)^m for either sign of m; this second factor cancels it for negative
  // m. So qlm(1, 1) is negative and qlm(1, -1) positive for theta between 0 and pi.
  if (m < 0) return neg1_m(m) * plm(l, -m, theta);
  return plm(l, m, theta);
}

qov_complex cylm(int l, int m, double theta, double phi) {
  // The complex exponential has the same norm, 1/sqrt(2 pi), for every m, unlike the real
  // functions.
  double q = qlm(l, m, theta) * zm_norm(0);
  return cmake(q * std::cos(m * phi), q * std::sin(m * phi));
}

double ylm_potential(int L, const double *q, double R, double r, double theta, double phi) {
  if (L > kL) L = kL;
  double sum = 0.0;
  for (int l = 0; l <= L; l++) {
    double s = 0.0;
    for (int m = -l; m <= l; m++) s += q[l * (l + 1) + m] * ylm(l, m, theta, phi);
    // Decaying form outside the sphere of radius R, growing form inside. They meet at r = R: with
    // l = 1 and R = 2 both give 1/4.
    double radial = r > R ? std::pow(r, -(l + 1)) : std::pow(r, l) / std::pow(R, 2 * l + 1);
    sum += kFourPi / (2 * l + 1) * s * radial;
  }
  return sum;
}

// ---- derivatives and integrals by the binomial series of sin^m ----

double dplm(int l, int m, double theta) {
  int am = m < 0 ? -m : m;
  if (l < 0 || am > l || l > kL) return 0.0;
  plm_init();
  double x = std::cos(theta);
  const double *c = clmj + clmj_index(l, am, 0);
  double sum = 0.0;
  for (int j = 0; j <= l - am; j++) {
    if (c[j] == 0.0) continue;
    for (int k = 0; k < 16; k++) {
      int p = j + 2 * k;
      // The constant term has no derivative, and at x = 0 its pow(0, -1) would turn the sum into
      // NaN.
      if (p == 0) continue;
      sum += c[j] * lambda_rows[am][k] * p * std::pow(x, p - 1);
    }
  }
  return plm_norm(l, am) * sum;
}

double dplm_dtheta(int l, int m, double theta) { return -std::sin(theta) * dplm(l, m, theta); }

// Integral of plm times sin(theta) from theta1 to theta2, which in x runs from cos(theta2) to
// cos(theta1); hence the first angle's power comes first. For l = 0 over 0 to pi the sum is 2 and
// the result 2 sqrt(0.5), about 1.414.
double iplm(int l, int m, double theta1, double theta2) {
  int am = m < 0 ? -m : m;
  if (l < 0 || am > l || l > kL) return 0.0;
  plm_init();
  const double *c = clmj + clmj_index(l, am, 0);
  double sum = 0.0;
  for (int j = 0; j <= l - am; j++) {
    if (c[j] == 0.0) continue;
    for (int k = 0; k < 16; k++) {
      int p = j + 2 * k + 1;
      // The two angles use different roles, theta and delta, so that neither evicts the other's
      // power table inside the loop.
      sum += c[j] * lambda_rows[am][k] * (cos_theta_n(p, theta1) - cos_delta_n(p, theta2)) / p;
    }
  }
  return plm_norm(l, am) * sum;
}

// Integral of plm(k) plm(l) sin(theta) between the angles. The two sin^m factors combine to an
// even power, so no truncated series is needed. Over 0 to pi it is 1 for k = l and 0 otherwise, up
// to rounding.
double ipklm(int k, int l, int m, double theta1, double theta2) {
  int am = m < 0 ? -m : m;
  if (k < 0 || l < 0 || am > k || am > l || k > kL || l > kL) return 0.0;
  plm_init();
  const double *ck = clmj + clmj_index(k, am, 0);
  const double *cl = clmj + clmj_index(l, am, 0);
  // (1 - x^2)^m = sum over i of C(m, i) (-1)^i x^(2i), exactly.
  double x1 = std::cos(theta1), x2 = std::cos(theta2);
  double sum = 0.0;
  double binom = 1.0;
  for (int i = 0; i <= am; i++) {
    double bi = neg1_m(i) * binom;
    for (int a = 0; a <= k - am; a++) {
      if (ck[a] == 0.0) continue;
      for (int b = 0; b <= l - am; b++) {
        if (cl[b] == 0.0) continue;
        int p = a + b + 2 * i + 1;
        sum += bi * ck[a] * cl[b] * (std::pow(x1, p) - std::pow(x2, p)) / p;
      }
    }
    // Steps C(m, i) to C(m, i+1); the division follows the product.
    binom = binom * (am - i) / (i + 1);
  }
  return plm_norm(k, am) * plm_norm(l, am) * sum;
}

// ---- the older layout ----

void plm_init_old() {
  if (old_ready) return;
  plm_init();
  for (int i = 0; i < (kL + 1) * (kL + 1) * (kL + 1); i++) nu[i] = 0.0;
  for (int l = 0; l <= kL; l++)
    for (int m = 0; m <= l; m++)
      for (int k = 0; k <= l; k++) {
        // The older layout is indexed by the summation index k, with power j = 2k - l - m. For l =
        // 2, m = 0, k = 2 this is j = 2, so 1.5 goes to slot 2180. Slots with no valid power stay
        // zero.
        int j = 2 * k - l - m;
        if (j < 0 || j > l - m) continue;
        nu[l * 1089 + m * 33 + k] = clmj[clmj_index(l, m, j)];
      }
  old_ready = true;
}

double plm_series_old(int l, int m, double theta) {
  if (m < 0 || m > l || l > kL) return 0.0;
  plm_init_old();
  if (theta < 0.0) theta = 0.0;
  if (theta > M_PI) theta = M_PI;
  double sum = 0.0;
  for (int k = 0; k <= l; k++) {
    int j = 2 * k - l - m;
    if (j < 0 || j > l - m) continue;
    sum += nu[l * 1089 + m * 33 + k] * cos_theta_n(j, theta);
  }
  return sum * sin_theta_n(m, theta);
}

// Same integral as ipklm, with a and b running over the older index and converted to powers ja and
// jb.
double ipklm_old(int k, int l, int m, double theta1, double theta2) {
  int am = m < 0 ? -m : m;
  if (k < 0 || l < 0 || am > k || am > l || k > kL || l > kL) return 0.0;
  plm_init_old();
  double x1 = std::cos(theta1), x2 = std::cos(theta2);
  double sum = 0.0, binom = 1.0;
  for (int i = 0; i <= am; i++) {
    double bi = neg1_m(i) * binom;
    for (int a = 0; a <= k; a++) {
      int ja = 2 * a - k - am;
      if (ja < 0 || ja > k - am) continue;
      for (int b = 0; b <= l; b++) {
        int jb = 2 * b - l - am;
        if (jb < 0 || jb > l - am) continue;
        int p = ja + jb + 2 * i + 1;
        sum += bi * nu[k * 1089 + am * 33 + a] * nu[l * 1089 + am * 33 + b] *
               (std::pow(x1, p) - std::pow(x2, p)) / p;
      }
    }
    binom = binom * (am - i) / (i + 1);
  }
  return plm_norm(k, am) * plm_norm(l, am) * sum;
}

// A non-zero flag makes plm sum the series on every call, in all threads. The buffered values are
// left alone and remain valid when the flag is cleared, since they depend on angle and degree
// alone.
void ylm_direct(int flag) { plm_direct = flag; }

// The flag is kept for plm_init_old; this program builds the older table in
// full whatever its value.
void ylm_short(int flag) { plm_short = flag; }
