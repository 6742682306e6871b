// Scalar special functions: Kronecker delta, parity signs, an exponential that
// remembers its last argument, quadratic roots, square-root tables, Bessel J_n,
// partial exponential sums, the confluent hypergeometric function 1F1 (series
// and Runge-Kutta along a complex path) and complex arithmetic. State: the
// last exp_r pair (each thread's own), the tolerances, the sqrt and sump tables (guarded heap, made
// on first use, kept for the process) and two report-once flags; all private.
#include "expansion/qov_special.h"

#include <cmath>

#include "expansion/qov_fac.h"
#include "geometry/qov_math.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Both bounds are absolute, not relative: deigen_tol ends the 1F1 series, heigen_tol the Newton
// loop in hsqrt.
double deigen_tol = 1e-16;
double heigen_tol = 1e-32;

namespace {

const int kSqrtTop = 170;
const int kSumpTop = 66;

// The starting pair is already consistent, exp(0) = 1, so a first call with 0 needs no
// computation.
thread_local double exp_last_x = 0.0;  // each thread's own last argument
thread_local double exp_last_value = 1.0;

double *sqrt_table = nullptr;
double *hsqrt_table = nullptr;
bool hsqrtn_reported = false;

double *sump_table = nullptr;
double sump_x = 0.0;
// Without this flag a first call with x = 0 would match sump_x and read zeros above entry 0, where
// each partial sum is 1.
bool sump_filled = false;

bool h1f1_warn = true;

}  // namespace

// Entries already in hsqrtn's table keep the tolerance they were made with.
void qov_eigen_tol(double t) {
  deigen_tol = t;
  heigen_tol = t * t;
  mat_eigen_tol = t;
}

double exp_r(double x) {
  if (x != exp_last_x) {
    exp_last_value = std::exp(x);
    exp_last_x = x;
  }
  return exp_last_value;
}

// Returns the number of distinct real roots and leaves unused outputs untouched; a = b = 0 gives 0
// whatever c is. With two roots r1 is the larger for a > 0 and the smaller for a < 0: for 1, -3,
// 2, d = 1 and q = -0.5 give r1 = 2, r2 = 1.
int quad_roots(double a, double b, double c, double &r1, double &r2) {
  if (a == 0.0) {
    if (b == 0.0) return 0;
    r1 = -c / b;
    return 1;
  }
  double d = b * b - 4.0 * a * c;
  if (d > 0.0) {
    double q = -0.5 / a;
    double sd = std::sqrt(d);
    r1 = q * (b - sd);
    r2 = q * (b + sd);
    return 2;
  }
  if (d == 0.0) {
    r1 = -b / (2.0 * a);
    return 1;
  }
  return 0;
}

int kronecker(int i, int j) { return i == j ? 1 : 0; }

// The bit test also holds for negative odd m, where m % 2 would be -1.
double neg1_m(int m) { return (m & 1) ? -1.0 : 1.0; }

int odd_m(int m) { return (m & 1) ? 1 : 0; }

int even_m(int m) { return (m & 1) ? 0 : 1; }

// ---- square roots ----

double sqrtn(int n) {
  if (n < 0 || n > kSqrtTop) {
    qov_err("Square root out of range: %d\n", n);
    return std::sqrt((double)n);
  }
  if (!sqrt_table) {
    double *t = (double *)qov_vm_get((kSqrtTop + 1) * (int)sizeof(double));
    if (!t) return std::sqrt((double)n);
    for (int i = 0; i <= kSqrtTop; i++) t[i] = std::sqrt((double)i);
    // Published only once filled; a failed request leaves it null, so the next call tries again.
    sqrt_table = t;
  }
  return sqrt_table[n];
}

double hsqrt(double x) {
  if (x <= 0.0) return 0.0;
  // Iterates on 1/sqrt(x), which needs no division inside the loop; x * y then turns it into
  // sqrt(x). For x = 4, y stays 0.5 and the result is 2.
  double y = std::sqrt(1.0 / x);
  for (int i = 0; i < 20; i++) {
    double y1 = y * (3.0 - x * y * y) * 0.5;
    bool done = std::fabs(y1 - y) < heigen_tol;
    y = y1;
    if (done) break;
  }
  return x * y;
}

double hsqrtn(int n) {
  if (n < 0 || n > kSqrtTop) {
    if (!hsqrtn_reported) {
      qov_err("Square root out of range: %d\n", n);
      hsqrtn_reported = true;
    }
    // A negative n yields 0 here, whereas sqrtn yields NaN.
    return hsqrt((double)n);
  }
  if (!hsqrt_table) {
    double *t = (double *)qov_vm_get((kSqrtTop + 1) * (int)sizeof(double));
    if (!t) return hsqrt((double)n);
    for (int i = 0; i <= kSqrtTop; i++) t[i] = hsqrt((double)i);
    hsqrt_table = t;
  }
  return hsqrt_table[n];
}

// ---- series ----

double jlx(int n, double x) {
  if (n < 0) return neg1_m(n) * jlx(-n, x);  // J_-n = (-1)^n J_n
  double u = std::fabs(x);
  // The series runs in |x|; the sign for odd n and negative x is restored at the return.
  double term = std::pow(0.5 * u, n) / fac(n);
  double sum = term;
  double q = -0.25 * u * u;
  for (int k = 1; k < 399; k++) {
    term *= q / ((double)k * (n + k));
    sum += term;
  }
  return (x < 0.0 && (n & 1)) ? -sum : sum;
}

double sump(int n, double x) {
  if (!sump_table) {
    double *t = (double *)qov_vm_get_0((kSumpTop + 1) * (int)sizeof(double));
    if (!t) return 0.0;
    sump_table = t;
    sump_table[0] = 1.0;
  }
  // The table serves one x at a time: asking for many n at the same x costs one fill, while
  // alternating between arguments refills it on each call.
  if (!sump_filled || x != sump_x) {
    double term = 1.0;
    sump_table[0] = 1.0;
    for (int i = 1; i <= kSumpTop; i++) {
      // For x = 2 the terms 2, 2, 4/3 give entries 3, 5, 6.333.
      term *= x / i;
      sump_table[i] = sump_table[i - 1] + term;
    }
    sump_x = x;
    sump_filled = true;
  }
  if (n < 0) return 0.0;  // empty sum
  if (n > kSumpTop) {
    qov_wrn("Argument too big for sump(): %d.\n", n);
    n = kSumpTop;
  }
  return sump_table[n];
}

// ---- confluent hypergeometric function ----

double h1f1_ser(double a, double b, double x) {
  double term = 1.0, sum = 1.0;
  for (int k = 0; k < 400; k++) {
    // b must not be 0 or a negative integer, or b + k reaches zero. A negative integer a ends the
    // series exactly: a = -1, b = 2, x = 0.5 gives 1 - 0.25 = 0.75, then a zero term.
    term *= (a + k) * x / ((k + 1.0) * (b + k));
    sum += term;
    if (std::fabs(term) < deigen_tol) return sum;
  }
  if (h1f1_warn) {
    qov_msg("Warning: hypergeometric series did not converge after %d cycles.\n", 400);
    qov_msg("Warning: the above message will not be repeated.\n");
    h1f1_warn = false;
  }
  return sum;
}

void h1f1z(double a, double b, qov_complex z, qov_complex *value, qov_complex *derivative) {
  // Term k of the value is (a)_k z^k / ((b)_k k!); term k of the derivative
  // is the same times (a + k)/(b + k).
  qov_complex term = cmake(1.0, 0.0);
  qov_complex f = term;
  qov_complex df = cscale(term, a / b);
  for (int k = 0; k < 400; k++) {
    term = cscale(cmul(term, z), (a + k) / ((k + 1.0) * (b + k)));
    // The term has just advanced to index k + 1, hence the extra 1 in this ratio.
    qov_complex dterm = cscale(term, (a + k + 1) / (b + k + 1));
    f = cadd(f, term);
    df = cadd(df, dterm);
    // Both parts must be small: for imaginary z, as h1f1_rk passes, successive terms alternate
    // between real and imaginary, so one part is always zero.
    if (std::fabs(term.re) < deigen_tol && std::fabs(term.im) < deigen_tol &&
        std::fabs(dterm.re) < deigen_tol && std::fabs(dterm.im) < deigen_tol)
      break;
  }
  if (value) *value = f;
  if (derivative) *derivative = df;
}

// Rate of change of (w, w') along the path z(t) = z0 + t dz of Kummer's
// equation z w'' + (b - z) w' - a w = 0.
static void h1f1_ds(double a, double b, qov_complex z, qov_complex dz, const qov_complex s[2],
                    qov_complex ds[2]) {
  // Kummer's equation solved for w''; it divides by z, so the path must avoid 0.
  qov_complex w2 = cdiv(csub(cscale(s[0], a), cmul(csub(cmake(b, 0.0), z), s[1])), z);
  ds[0] = cmul(s[1], dz);
  ds[1] = cmul(w2, dz);
}

// Starts from the series at 0.5i and integrates w and w' along a straight line to x. The line
// meets the real axis only at its end, so it avoids the singular point 0 for any nonzero x.
double h1f1_rk(double a, double b, double x) {
  const qov_complex z0 = cmake(0.0, 0.5);
  const qov_complex dz = csub(cmake(x, 0.0), z0);
  qov_complex s[2];
  h1f1z(a, b, z0, &s[0], &s[1]);
  const int steps = 500;
  // 500 steps of h cover t from 0 to 1, and the literal 0.001 below is h / 2; change all three
  // together.
  const double h = 0.002;
  for (int i = 0; i < steps; i++) {
    double t = i * h;
    qov_complex za = cadd(z0, cscale(dz, t));
    qov_complex zm = cadd(z0, cscale(dz, t + 0.001));
    qov_complex zb = cadd(z0, cscale(dz, t + h));
    qov_complex k1[2], k2[2], k3[2], k4[2], tmp[2];
    h1f1_ds(a, b, za, dz, s, k1);
    for (int j = 0; j < 2; j++) tmp[j] = cadd(s[j], cscale(k1[j], 0.001));
    h1f1_ds(a, b, zm, dz, tmp, k2);
    for (int j = 0; j < 2; j++) tmp[j] = cadd(s[j], cscale(k2[j], 0.001));
    h1f1_ds(a, b, zm, dz, tmp, k3);
    for (int j = 0; j < 2; j++) tmp[j] = cadd(s[j], cscale(k3[j], h));
    h1f1_ds(a, b, zb, dz, tmp, k4);
    for (int j = 0; j < 2; j++) {
      qov_complex sum = cadd(cadd(k1[j], cscale(k2[j], 2.0)), cadd(cscale(k3[j], 2.0), k4[j]));
      s[j] = cadd(s[j], cscale(sum, h / 6.0));
    }
  }
  // The function is real for real arguments, so the imaginary part left here is only numerical
  // error.
  return s[0].re;
}

double h1f1(double a, double b, double x) {
  if (std::fabs(x) > 0.5) return h1f1_rk(a, b, x);
  return h1f1_ser(a, b, x);
}

// ---- complex arithmetic ----

qov_complex cmake(double re, double im) { return qov_complex{re, im}; }

void cunpack(qov_complex c, double &re, double &im) {
  re = c.re;
  im = c.im;
}

qov_complex cadd(qov_complex a, qov_complex b) { return {a.re + b.re, a.im + b.im}; }

qov_complex csub(qov_complex a, qov_complex b) { return {a.re - b.re, a.im - b.im}; }

qov_complex cneg(qov_complex a) { return {-a.re, -a.im}; }

qov_complex cscale(qov_complex a, double s) { return {s * a.re, s * a.im}; }

qov_complex cmul(qov_complex a, qov_complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Multiplies by the conjugate of b: (1 + i) / (1 - i) has d = 2 and gives i. A zero b gives
// non-finite parts.
qov_complex cdiv(qov_complex a, qov_complex b) {
  double d = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
