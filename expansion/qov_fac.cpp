// Factorials and gamma functions: an exact prime-exponent accumulator for
// ratios of factorials (integers up to 512), the tables n! (n <= 170) and
// (1/2)_n (n <= 128), Gamma and Beta, and the incomplete Gamma and Beta
// functions. State: the process's accumulator, the prime table and the two
// factorial tables, all made on first use and owned by this module. The table
// fills use an accumulator of their own, so a caller's pending additions are
// never consumed by a first call of fac().
#include "expansion/qov_fac.h"

#include <cmath>

#include "runtime/qov_logger.h"

namespace {

const int kTop = 512;       // largest integer the accumulator takes
const int kFacTop = 170;    // largest n of the n! table
const int kRise2Top = 128;  // largest n of the (1/2)_n table
const double kSqrtPi = 1.7724538509055159;

struct Accumulator {
  int factors[kTop + 1];
  int n_top;
};

int primes[kTop];
int np1 = 0;  // primes below 257, also the index of 257
int np2 = 0;  // primes up to 512
Accumulator the_acc;
bool sp_ready = false;

double hfac_table[kFacTop + 1];
double fac_table[kFacTop + 1];
double rfac2_table[kRise2Top + 1];
bool hfac_ready = false;
bool fac_ready = false;
bool rfac2_ready = false;

}  // namespace

static void init_sp() {
  if (sp_ready) return;
  np2 = 0;
  for (int n = 2; n <= kTop; n++) {
    bool prime = true;
    for (int i = 0; i < np2 && primes[i] * primes[i] <= n; i++)
      if (n % primes[i] == 0) { prime = false; break; }
    if (prime) primes[np2++] = n;
  }
  np1 = 0;
  while (np1 < np2 && primes[np1] < 257) np1++;
  for (int i = 0; i <= kTop; i++) the_acc.factors[i] = 0;
  the_acc.n_top = 0;
  sp_ready = true;
}

static void acc_raise(Accumulator &acc, int n) {
  if (n > acc.n_top) acc.n_top = n;
}

static void acc_fac(Accumulator &acc, int count, int n) {
  for (int i = 1; i <= n; i++) acc.factors[i] += count;
  acc_raise(acc, n);
}

// Reduce composite entries to primes, multiply out, clear.
static double acc_ans(Accumulator &acc) {
  int top = acc.n_top;
  for (int ip = np2 > np1 ? np1 : np2 - 1; ip >= 0; ip--) {
    int p = primes[ip];
    if (p > top) continue;
    for (int j = top / p; j >= 2; j--) {
      int e = acc.factors[j * p];
      if (e == 0) continue;
      acc.factors[p] += e;
      acc.factors[j] += e;
      acc.factors[j * p] = 0;
    }
  }
  double num = 1.0, den = 1.0;
  for (int ip = 0; ip < np2 && primes[ip] <= top; ip++) {
    int p = primes[ip];
    int e = acc.factors[p];
    acc.factors[p] = 0;
    for (; e > 0; e--) num *= p;
    for (; e < 0; e++) den *= p;
  }
  acc.factors[0] = 0;
  acc.factors[1] = 0;
  acc.n_top = 0;
  return num / den;
}

void sp_fac(int count, int n) {
  init_sp();
  if (n < 0 || n > kTop) {
    qov_err("Factorial out of range in sp_fac: %d\n", n);
    return;
  }
  acc_fac(the_acc, count, n);
}

void sp_fall(int sign, int n, int k) {
  init_sp();
  if (n - k + 1 < 0 || n > kTop) {
    qov_err("Factorial out of range in sp_fall: %d,%d\n", n, k);
    return;
  }
  for (int i = n - k + 1; i <= n; i++) the_acc.factors[i] += sign;
  acc_raise(the_acc, n);
}

void sp_rise(int sign, int n, int k) {
  init_sp();
  if (n < 0 || n + k - 1 > kTop) {
    qov_err("Factorial out of range in sp_rise: %d,%d\n", n, k);
    return;
  }
  for (int i = n; i <= n + k - 1; i++) the_acc.factors[i] += sign;
  acc_raise(the_acc, n + k - 1);
}

void sp_rise2(int count, int n) {
  init_sp();
  if (n < 0 || 2 * n - 1 > kTop) {
    qov_err("Factorial out of range in sp_rise2: %d\n", n);
    return;
  }
  for (int i = 1; i <= 2 * n - 1; i += 2) the_acc.factors[i] += count;
  the_acc.factors[2] -= count * n;
  acc_raise(the_acc, 2 * n - 1);
  acc_raise(the_acc, 2);
}

void sp_fall2(int count, int n, int k) {
  init_sp();
  if (n < 0 || 2 * n + 1 > kTop) {
    qov_err("Factorial out of range in sp_fall2: %d\n", n);
    return;
  }
  for (int i = 2 * (n - k) + 3; i <= 2 * n + 1; i += 2)
    if (i > 0) the_acc.factors[i] += count;
  the_acc.factors[2] -= count * k;
  acc_raise(the_acc, 2 * n + 1);
  acc_raise(the_acc, 2);
}

void sp_pow(int count, int b, int p) {
  init_sp();
  if (b < 0 || b > kTop) {
    qov_err("Power out of range in sp_pow: %d\n", b);
    return;
  }
  the_acc.factors[b] += count * p;
  acc_raise(the_acc, b);
}

double sp_ans() {
  init_sp();
  return acc_ans(the_acc);
}

void print_primes() {
  init_sp();
  for (int i = 0; i < np2; i++) qov_msg("%d\n", primes[i]);
}

// ---- tables ----

static void make_hfac_table() {
  init_sp();
  static Accumulator own;  // the fill never touches the callers' accumulator
  for (int i = 0; i <= kTop; i++) own.factors[i] = 0;
  own.n_top = 0;
  for (int n = 0; n <= kFacTop; n++) {
    acc_fac(own, 1, n);
    hfac_table[n] = acc_ans(own);
  }
  hfac_ready = true;
}

// Whether n! is in the tables (0 <= n <= kFacTop); a value outside is reported.
static bool fac_in_range(int n) {
  if (n >= 0 && n <= kFacTop) return true;
  qov_err("Factorial out of range: %d\n", n);
  return false;
}

double hfac(int n) {
  if (!fac_in_range(n)) return 1.0;
  if (!hfac_ready) make_hfac_table();
  return hfac_table[n];
}

double fac(int n) {
  if (!fac_in_range(n)) return 1.0;
  if (!fac_ready) {
    for (int i = 0; i <= kFacTop; i++) fac_table[i] = hfac(i);
    fac_ready = true;
  }
  return fac_table[n];
}

double rfac2(int n) {
  if (n < 0 || n > kRise2Top) {
    qov_err("Rising factorial out of range in rfac2(%d).\n", n);
    return 1.0;
  }
  if (!rfac2_ready) {
    rfac2_table[0] = 1.0;
    for (int k = 0; k < kRise2Top; k++) rfac2_table[k + 1] = rfac2_table[k] * (k + 0.5);
    rfac2_ready = true;
  }
  return rfac2_table[n];
}

double gam2(int n) { return rfac2(n) * kSqrtPi; }

// ---- products in double ----

double ffac(int n, double x) {
  double r = 1.0;
  for (int i = 0; i < n; i++) r *= x - i;
  return r;
}

double hffac(int n, double x) { return ffac(n, x); }

double rfac(int n, double x) {
  double r = 1.0;
  for (int i = 0; i < n; i++) r *= x + i;
  return r;
}

double hrfac(int n, double x) { return rfac(n, x); }

double gbcf(int n, double x) {
  double r = 1.0;
  for (int k = 1; k <= n; k++) r *= (x + 1 - k) / k;
  return r;
}

double g2mg2(int a, int b) { return rfac2(a) * rfac2(b) * M_PI; }

double g2dg2(int a, int b) { return rfac2(a) / rfac2(b); }

double bk_beta(int n, double x) {
  if (n < 0) return 0.0;
  double s = 0.0;
  for (int k = 0; k <= n; k++) s += 1.0 / (fac(n - k) * std::pow(x, k + 1));
  return std::exp(-x) * fac(n) * s;
}

double ck_beta(int n, double x) { return fac(n) / std::pow(x, n + 1); }

double ak_beta(int n, double x) { return ck_beta(n, x) - bk_beta(n, x); }

// ---- Gamma ----

static const double kLanczos[7] = {1.000000000190015,      76.18009172947146,
                                   -86.50532032941678,     24.01409824083091,
                                   -1.231739572450155,     0.001208650973866179,
                                   -5.395239384953e-06};

double gam_general(double x) {
  double ser = kLanczos[0];
  for (int i = 1; i <= 6; i++) ser += kLanczos[i] / (x + i);
  double t = x + 5.5;
  if (x < 140.0)
    return std::pow(t, x + 0.5) * std::exp(-t) * ser / x * 2.5066282746310002;
  // The same form in logarithms: the power alone would overflow long before
  // Gamma(x) does.
  return std::exp((x + 0.5) * std::log(t) - t + std::log(ser / x * 2.5066282746310002));
}

double gam(double x) {
  if (x <= 0.0) {
    if (x == std::floor(x)) return 0.0;  // pole: the harmless value
    double s = std::sin(M_PI * x);
    if (s == 0.0) return 0.0;
    return M_PI / (s * gam(1.0 - x));
  }
  if (x > kFacTop) return gam_general(x);
  double x2 = 2.0 * x;
  if (x2 == std::floor(x2)) {
    if (x == std::floor(x)) return fac((int)x - 1);
    int n = (int)(x - 0.5);
    if (n <= kRise2Top) return rfac2(n) * kSqrtPi;
    // Beyond the (1/2)_n table: carry the product on from its last entry.
    double r = rfac2(kRise2Top);
    for (int k = kRise2Top; k < n; k++) r *= k + 0.5;
    return r * kSqrtPi;
  }
  return gam_general(x);
}

double bet(double a, double b) { return gam(a) * gam(b) / gam(a + b); }

// ---- incomplete Gamma ----

double ig_ser(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  double ap = a;
  for (int n = 0; n < 100; n++) {
    ap += 1.0;
    term *= x / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-12) break;
  }
  return sum;
}

static const double kTiny = 1e-40;
static const double kHuge = 1e40;

// One step of the modified Lentz method for a continued fraction b0 + a1/(b1 + a2/(b2 + ...)):
// takes the term a/b into the running c and d and returns the factor that multiplies the value.
static double lentz_step(double a, double b, double &c, double &d) {
  d = a * d + b;
  if (std::fabs(d) < kTiny) d = kTiny;
  c = b + a / c;
  if (std::fabs(c) < kTiny) c = kTiny;
  d = 1.0 / d;
  return d * c;
}

double ig_cf(double a, double x) {
  double b = x + 1.0 - a;
  double c = kHuge;
  double d = std::fabs(b) < kTiny ? kHuge : 1.0 / b;
  double h = d;
  for (int i = 1; i <= 200; i++) {
    double an = -i * (i - a);
    b += 2.0;
    double f = lentz_step(an, b, c, d);
    h *= f;
    if (std::fabs(f - 1.0) < 1e-12) break;
  }
  return h;
}

double igam(double a, double x) {
  if (a <= 0.0) return 0.0;
  if (x < 0.0) x = 0.0;
  double front = std::exp(-x) * std::pow(x, a);
  if (x < a + 1.0) return front * ig_ser(a, x);
  return gam(a) - front * ig_cf(a, x);
}

double jgam(double a, double x) {
  if (a <= 0.0) return gam(a);
  if (x < 0.0) x = 0.0;
  double front = std::exp(-x) * std::pow(x, a);
  if (x < a + 1.0) return gam(a) - front * ig_ser(a, x);
  return front * ig_cf(a, x);
}

// ---- incomplete Beta ----

double ib_cf(double a, double b, double x) {
  double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  d = d > 0.0 ? 1.0 / d : kHuge;
  double h = d;
  for (int m = 1; m <= 200; m++) {
    int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    h *= lentz_step(aa, 1.0, c, d);
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    double f = lentz_step(aa, 1.0, c, d);
    h *= f;
    if (f > 0.999999999999 && f < 1.000000000001) break;
  }
  return h;
}

double ibet(double a, double b, double x) {
  if (x < 0.0 || x > 1.0) return 0.0;
  double t = std::pow(x, a) * std::pow(1.0 - x, b);
  if (x < (a + 1.0) / (a + b + 2.0)) return t * ib_cf(a, b, x) / a;
  return bet(a, b) - t * ib_cf(b, a, 1.0 - x) / b;
}

double jbet(double a, double b, double x) { return bet(a, b) - ibet(a, b, x); }
