// Trigonometric caches: per angle role, cos(kx) and sin(kx) by the Chebyshev
// recurrence, or powers of cos x and sin x (and of the half angle for beta),
// for the last angle of that role and indices up to 32; the phi table pair of
// set_phi_cache (guarded heap, kept for the run); the real azimuthal
// functions Z_m with norm, derivative and integral. All state is private to
// this module; the per-role caches are each thread's own, the phi tables the
// process's.
#include "expansion/qov_trig.h"

#include <cmath>
#include <string>

#include "runtime/qov_vm.h"

namespace {

const int kMax = 32;
const double kSentinel = -9.0;
const double kInvSqrt2Pi = 0.3989422804014327;
const double kInvSqrtPi = 0.5641895835477563;
const double kSqrtPi = 1.7724538509055159;

int max_cache = kMax;

struct ChebFamily {
  double key = kSentinel;
  double c[kMax + 1];
  double s[kMax + 1];
  int nc = 0, ns = 0;
};

struct PowFamily {
  double key = kSentinel;
  double c[kMax + 1];
  double s[kMax + 1];
  int nc = 0, ns = 0;
};

struct HalfPowers {  // cos^k(x/2), sin^k(x/2), k = 0..64, keyed with the beta family
  double c[2 * kMax + 2];
  double s[2 * kMax + 2];
  int nc = 0, ns = 0;
};

// Each thread keeps its own last angles and tables (the skin integration runs on several).
thread_local ChebFamily fam_phi, fam_alpha, fam_gamma, fam_beta;
thread_local HalfPowers beta_half;
thread_local PowFamily fam_theta, fam_delta;

double *cm_phi = nullptr;  // 65 entries, index m + 32
double *sm_phi = nullptr;
double current_phi = -999.0;
int current_m = -1;
double current_cos = 0.0;

}  // namespace

void set_trig_cache(int n) { max_cache = n > kMax ? kMax : n; }

// ---- Chebyshev families ----

static void cheb_key(ChebFamily &f, double x) {
  // An angle equal to the start key still fills a table that was never started.
  if (x == f.key && f.nc > 0) return;
  f.key = x;
  f.c[0] = 1.0;
  f.c[1] = std::cos(x);
  f.s[0] = 0.0;
  f.s[1] = std::sin(x);
  f.nc = f.ns = 1;
  if (&f == &fam_beta) beta_half.nc = beta_half.ns = 0;
}

// Extends t[0..count] (cos(jx) or sin(jx) of the family's angle) to index k by the recurrence
// t_j = 2 cos x t_(j-1) - t_(j-2).
static void cheb_extend(const ChebFamily &f, double *t, int &count, int k) {
  if (count >= k) return;
  double c2 = 2.0 * f.c[1];
  for (int j = count + 1; j <= k; j++) t[j] = c2 * t[j - 1] - t[j - 2];
  count = k;
}

static double cheb_cos(ChebFamily &f, int m, double x) {
  int k = m < 0 ? -m : m;
  if (k > max_cache) return std::cos(m * x);
  cheb_key(f, x);
  cheb_extend(f, f.c, f.nc, k);
  return f.c[k];
}

static double cheb_sin(ChebFamily &f, int m, double x) {
  int k = m < 0 ? -m : m;
  if (k > max_cache) return std::sin(m * x);
  cheb_key(f, x);
  cheb_extend(f, f.s, f.ns, k);
  return m < 0 ? -f.s[k] : f.s[k];
}

double cos_m_phi(int m, double x) { return cheb_cos(fam_phi, m, x); }
double sin_m_phi(int m, double x) { return cheb_sin(fam_phi, m, x); }
double cos_m_alpha(int m, double x) { return cheb_cos(fam_alpha, m, x); }
double sin_m_alpha(int m, double x) { return cheb_sin(fam_alpha, m, x); }
double cos_m_gamma(int m, double x) { return cheb_cos(fam_gamma, m, x); }
double sin_m_gamma(int m, double x) { return cheb_sin(fam_gamma, m, x); }
double cos_m_beta(int m, double x) { return cheb_cos(fam_beta, m, x); }
double sin_m_beta(int m, double x) { return cheb_sin(fam_beta, m, x); }

// ---- power families ----

// p[0..count] holds powers of base(x); extend it to k and return base^n. The
// library is called only when the table is started.
static double power_of(double *p, int &count, double (*base)(double), double x, int n) {
  int k = n < 0 ? -n : n;
  if (count == 0) {
    p[0] = 1.0;
    p[1] = base(x);
    count = 1;
  }
  for (int j = count + 1; j <= k; j++) p[j] = p[1] * p[j - 1];
  if (k > count) count = k;
  return n >= 0 ? p[k] : 1.0 / p[k];
}

static double cos_of(double x) { return std::cos(x); }
static double sin_of(double x) { return std::sin(x); }
static double cos_half(double x) { return std::cos(0.5 * x); }
static double sin_half(double x) { return std::sin(0.5 * x); }

static void pow_key(PowFamily &f, double x) {
  if (x == f.key) return;
  f.key = x;
  f.nc = f.ns = 0;
}

static double pow_cos(PowFamily &f, int n, double x) {
  int k = n < 0 ? -n : n;
  if (k > max_cache) return std::pow(std::cos(x), n);
  pow_key(f, x);
  return power_of(f.c, f.nc, cos_of, x, n);
}

static double pow_sin(PowFamily &f, int n, double x) {
  int k = n < 0 ? -n : n;
  if (k > max_cache) return std::pow(std::sin(x), n);
  pow_key(f, x);
  return power_of(f.s, f.ns, sin_of, x, n);
}

double cos_theta_n(int n, double x) { return pow_cos(fam_theta, n, x); }
double sin_theta_n(int n, double x) { return pow_sin(fam_theta, n, x); }
double cos_delta_n(int n, double x) { return pow_cos(fam_delta, n, x); }
double sin_delta_n(int n, double x) { return pow_sin(fam_delta, n, x); }

// A new beta empties all four tables of the family.
static void beta_key(double x) { cheb_key(fam_beta, x); }

double cos_beta2_n(int n, double x) {
  int k = n < 0 ? -n : n;
  if (k > 2 * max_cache) return std::pow(std::cos(0.5 * x), n);
  beta_key(x);
  return power_of(beta_half.c, beta_half.nc, cos_half, x, n);
}

double sin_beta2_n(int n, double x) {
  int k = n < 0 ? -n : n;
  if (k > 2 * max_cache) return std::pow(std::sin(0.5 * x), n);
  beta_key(x);
  return power_of(beta_half.s, beta_half.ns, sin_half, x, n);
}

// ---- the phi table pair ----

void set_phi_cache(int N, double **c, double **s, double x) {
  if (!cm_phi) {
    cm_phi = (double *)qov_vm_try_get((2 * kMax + 1) * (int)sizeof(double));
    sm_phi = (double *)qov_vm_try_get((2 * kMax + 1) * (int)sizeof(double));
    if (!cm_phi || !sm_phi) {
      // Without the heap fall back to storage of our own (the heap is only welcome here).
      if (cm_phi) qov_vm_free(cm_phi);
      if (sm_phi) qov_vm_free(sm_phi);
      static double own_c[2 * kMax + 1], own_s[2 * kMax + 1];
      cm_phi = own_c;
      sm_phi = own_s;
    }
  }
  double *cc = cm_phi + kMax, *ss = sm_phi + kMax;
  if (N > kMax) N = kMax;
  if (x != current_phi || current_m < 1) {
    current_cos = std::cos(x);
    cc[0] = 1.0;
    ss[0] = 0.0;
    cc[1] = current_cos;
    ss[1] = std::sin(x);
    cc[-1] = cc[1];
    ss[-1] = -ss[1];
    current_m = 1;
    current_phi = x;
  }
  if (current_m < N) {
    double c2 = 2.0 * current_cos;
    for (int m = current_m + 1; m <= N; m++) {
      cc[m] = c2 * cc[m - 1] - cc[m - 2];
      ss[m] = c2 * ss[m - 1] - ss[m - 2];
      cc[-m] = cc[m];
      ss[-m] = -ss[m];
    }
    current_m = N;
  }
  *c = cc;
  *s = ss;
}

// ---- azimuthal functions ----

double zm_bar(int m, double phi) {
  if (m > 0) return cos_m_phi(m, phi);
  if (m < 0) return sin_m_phi(-m, phi);
  return 1.0;
}

double zm_norm(int m) { return m == 0 ? kInvSqrt2Pi : kInvSqrtPi; }

double zm(int m, double phi) { return zm_norm(m) * zm_bar(m, phi); }

double dzm(int m, double phi) {
  if (m > 0) return -m * sin_m_phi(m, phi) * kInvSqrtPi;
  if (m < 0) return -m * cos_m_phi(-m, phi) * kInvSqrtPi;
  return 0.0;
}

double izm(int m, double phi1, double phi2) {
  if (m == 0) return (phi2 - phi1) * kInvSqrt2Pi;
  if (m > 0) return (sin_m_phi(m, phi2) - sin_m_gamma(m, phi1)) / (m * kSqrtPi);
  return (cos_m_phi(-m, phi2) - cos_m_gamma(-m, phi1)) / (m * kSqrtPi);
}

qov_complex eim(int m, double phi) {
  return cmake(cos_m_phi(m, phi) * kInvSqrt2Pi, sin_m_phi(m, phi) * kInvSqrt2Pi);
}

// ---- diagnostics ----

double trig_cache_key(const char *role) {
  std::string r = role ? role : "";
  if (r == "phi") return fam_phi.key;
  if (r == "alpha") return fam_alpha.key;
  if (r == "gamma") return fam_gamma.key;
  if (r == "beta" || r == "beta2") return fam_beta.key;
  if (r == "theta") return fam_theta.key;
  if (r == "delta") return fam_delta.key;
  return -1.0;
}

int trig_cache_count(const char *role, int table) {
  std::string r = role ? role : "";
  const ChebFamily *cf = r == "phi" ? &fam_phi : r == "alpha" ? &fam_alpha
                       : r == "gamma" ? &fam_gamma : r == "beta" ? &fam_beta : nullptr;
  if (cf) return table == 0 ? cf->nc : cf->ns;
  if (r == "beta2") return table == 0 ? beta_half.nc : beta_half.ns;
  const PowFamily *pf = r == "theta" ? &fam_theta : r == "delta" ? &fam_delta : nullptr;
  if (pf) return table == 0 ? pf->nc : pf->ns;
  return -1;
}
