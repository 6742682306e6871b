// Rotation of real-harmonic coefficient vectors: Wigner's d^l(beta) by a
// two-ended three-term recurrence, the real matrices E^l(alpha, beta, gamma),
// rotation of angular and radial-angular vectors, and Fourier-side helpers.
// State: the d^l table of the last (degree, beta), the E cache of the last
// orientation (degrees 0..rot_order, guarded heap), the Delta = d(pi/2)
// tables; all process-private, made on first use, owned by this module.
// Where the recurrence's starting powers of cos(beta/2) or sin(beta/2) would
// underflow (beta within ~1e-11 of 0 or pi at high degree) the sweep starts
// from a mantissa and a binary exponent, so every row keeps its unit entries.
#include "expansion/qov_rotate.h"

#include <cmath>
#include <cstdarg>

#include "expansion/qov_fac.h"
#include "expansion/qov_lanes.h"
#include "expansion/qov_special.h"
#include "expansion/qov_trig.h"
#include "expansion/qov_ylm.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

namespace {

const int kL = 32;
const int kW = 2 * kL + 1;  // 65
const double kSqrt2 = 1.4142135623730951;
// The E cache holds each E^l transposed, its rows (one per m) padded to a multiple of eight.
inline int padded(int l) { return (2 * l + 1 + 7) & ~7; }
inline int e_offset(int l) {
  int offset = 0;
  for (int k = 0; k < l; k++) offset += (2 * k + 1) * padded(k);
  return offset;
}
const int kECacheSize = 52296;  // e_offset(33)

double d_table[kW][kW];  // [j + 32][m + 32]
int d_key_degree = -1;
double d_key_beta = -99999.0;

double *rot_elmj = nullptr;
double rot_alpha = -999.0, rot_beta = -999.0, rot_gamma = -999.0;
int rot_order = -1;

double *delta_slots[kL + 1];  // d^l(pi/2), (2l+1)^2 each, [j + l][m + l]
int delta_top = -1;

// Recurrence constants: f = 1/sqrt((l+j)(l-j+1)), g = f sqrt((l-j)(l+j+1)),
// nrm = sqrt((2l)!/((l-m)!(l+m)!)), at [l][j] and [l][m].
double rec_f[kL + 1][kL + 1], rec_g[kL + 1][kL + 1], rec_nrm[kL + 1][kL + 1];
bool rec_ready = false;

}  // namespace

static inline double sigma(int n) { return (n & 1) ? -1.0 : 1.0; }

// ---- Wigner small-d ----

// x = mantissa 2^exponent, kept normalised so long products never underflow.
struct Split {
  double mant;
  int exp;
};

static void split_mul(Split &x, double f) {
  int e;
  x.mant = std::frexp(x.mant * f, &e);
  x.exp += e;
}

static Split split_start(double nrm, double a, int pa, double b, int pb) {
  Split x{nrm, 0};
  split_mul(x, 1.0);
  for (int i = 0; i < pa; i++) split_mul(x, a);
  for (int i = 0; i < pb; i++) split_mul(x, b);
  return x;
}

// One inward sweep of the recurrence v[k+1] = (p[k] / s) v[k] - q[k] v[k-1],
// v[0] the start, for k = 0..count-1. With 1/s = ms 2^es the sweep runs on
// u[k] = v[k] 2^-(k es + e), so neither the tiny start nor the large factor
// 1/s ever leaves the double range; v is brought to true size at the end
// (entries below the range flush to zero).
static void scaled_sweep(double *v, int count, const double *p, const double *q, double s, Split start) {
  int es;
  double ms = std::frexp(1.0 / s, &es);
  double shrink = std::ldexp(1.0, -2 * es);  // 2^-2es, may flush to 0
  v[0] = start.mant;
  int e = start.exp;
  for (int k = 0; k < count; k++) {
    double prev = k > 0 ? v[k - 1] : 0.0;
    v[k + 1] = p[k] * ms * v[k] - q[k] * shrink * prev;
    if (std::fabs(v[k + 1]) > 0x1p500) {
      for (int i = 0; i <= k + 1; i++) v[i] = std::ldexp(v[i], -500);
      e += 500;
    }
  }
  for (int i = 0; i <= count; i++) v[i] = std::ldexp(v[i], e + i * es);
}

static void make_rec_tables() {
  for (int l = 0; l <= kL; l++)
    for (int j = 0; j <= l; j++) {
      rec_f[l][j] = j == 0 ? 0.0 : 1.0 / std::sqrt((double)(l + j) * (l - j + 1));
      rec_g[l][j] = rec_f[l][j] * std::sqrt((double)(l - j) * (l + j + 1));
      rec_nrm[l][j] = std::sqrt(fac(2 * l) / (fac(l - j) * fac(l + j)));
    }
  rec_ready = true;
}

void dlmj_r(int l, int m, double *row, double beta) {
  if (l < 0 || l > kL || m < 0 || m > l) return;
  if (!rec_ready) make_rec_tables();
  // Below 1e-300 the matrix is the identity to far beyond double precision
  // (and 1/sin beta would overflow).
  if (std::fabs(beta) < 1e-300) {
    for (int j = -l; j <= l; j++) row[j] = 0.0;
    row[m] = 1.0;
    return;
  }
  if (beta > M_PI) beta = M_PI;
  double s = sin_theta_n(1, beta), c = cos_theta_n(1, beta);
  double nrm = rec_nrm[l][m];
  double hi = nrm * cos_beta2_n(l + m, beta) * sin_beta2_n(l - m, beta);
  double lo = sigma(l + m) * nrm * cos_beta2_n(l - m, beta) * sin_beta2_n(l + m, beta);
  row[l] = hi;
  row[-l] = lo;
  if (m >= l) return;

  const double tiny = 1e-250;
  if (std::fabs(hi) > tiny && std::fabs(lo) > tiny) {
    double inv_s = 1.0 / s;
    for (int j = l; j >= m + 1; j--) {
      double f2 = -2.0 * rec_f[l][j] * inv_s;
      double g = rec_g[l][j];
      row[j - 1] = f2 * (m - j * c) * row[j] - (j == l ? 0.0 : g * row[j + 1]);
      if (m == 0 && j == 1) break;  // row[0] once, by the upper rule
      row[-j + 1] = f2 * (m + j * c) * row[-j] - (j == l ? 0.0 : g * row[-j - 1]);
    }
    return;
  }

  // A start that underflows: run each sweep from a normalised mantissa.
  double pu[kW], qu[kW], pl[kW], ql[kW], vu[kW + 1], vl[kW + 1];
  int count = l - m;
  for (int k = 0; k < count; k++) {
    int j = l - k;
    double f = rec_f[l][j];
    double g = rec_g[l][j];
    pu[k] = -2.0 * f * (m - j * c);
    pl[k] = -2.0 * f * (m + j * c);
    qu[k] = ql[k] = g;
  }
  double ch = std::cos(0.5 * beta), sh = std::sin(0.5 * beta);
  Split su = split_start(nrm, ch, l + m, sh, l - m);
  Split sl = split_start(sigma(l + m) * nrm, ch, l - m, sh, l + m);
  scaled_sweep(vu, count, pu, qu, s, su);
  for (int k = 0; k <= count; k++) row[l - k] = vu[k];
  int lcount = m == 0 ? count - 1 : count;
  scaled_sweep(vl, lcount, pl, ql, s, sl);
  for (int k = 0; k <= lcount; k++) row[-l + k] = vl[k];
}

static void d_fill(int l, double beta) {
  if (l == d_key_degree && beta == d_key_beta) return;
  double work[kW];
  double *w = work + kL;
  for (int mm = l; mm >= 0; mm--) {
    dlmj_r(l, mm, w, beta);
    for (int jp = mm; jp <= l; jp++) {
      double t = sigma(jp - mm);
      d_table[mm + kL][jp + kL] = w[jp];
      d_table[-jp + kL][-mm + kL] = w[jp];
      d_table[jp + kL][mm + kL] = t * w[jp];
      d_table[-mm + kL][-jp + kL] = t * w[jp];
      d_table[mm + kL][-jp + kL] = w[-jp];
      d_table[jp + kL][-mm + kL] = w[-jp];
      d_table[-jp + kL][mm + kL] = t * w[-jp];
      d_table[-mm + kL][jp + kL] = t * w[-jp];
    }
  }
  d_key_degree = l;
  d_key_beta = beta;
}

double dljm(int l, int j, int m, double beta) {
  if (l < 0 || l > kL || j < -l || j > l || m < -l || m > l) return 0.0;
  d_fill(l, beta);
  return d_table[j + kL][m + kL];
}

// ---- the real matrices E^l ----

// E^l_jm from d(j, m), d(-j, m) and the cosines and sines of j alpha, m gamma.
static inline double e_element(int j, int m, double djm, double dmj, double ca, double sa, double cg,
                               double sg) {
  if (m > 0) {
    if (j > 0) return djm * (cg * ca - sg * sa) + sigma(j) * dmj * (cg * ca + sg * sa);
    if (j == 0) return kSqrt2 * djm * cg;
    return sigma(j + 1) * djm * (sg * ca + cg * sa) + dmj * (sg * ca - cg * sa);
  }
  if (m == 0) {
    if (j > 0) return kSqrt2 * djm * ca;
    if (j == 0) return djm;
    return kSqrt2 * sigma(j + 1) * djm * sa;
  }
  if (j > 0) return sigma(m) * djm * (sg * ca + cg * sa) + sigma(m + j) * dmj * (sg * ca - cg * sa);
  if (j == 0) return kSqrt2 * sigma(m) * djm * sg;
  return sigma(m + j) * djm * (cg * ca - sg * sa) + sigma(m + 1) * dmj * (cg * ca + sg * sa);
}

double eljm(int l, int j, int m, double alpha, double beta, double gamma) {
  if (l < 0 || l > kL || j < -l || j > l || m < -l || m > l) return 0.0;
  d_fill(l, beta);
  return e_element(j, m, d_table[j + kL][m + kL], d_table[-j + kL][m + kL], cos_m_alpha(j, alpha),
                   sin_m_alpha(j, alpha), cos_m_gamma(m, gamma), sin_m_gamma(m, gamma));
}

// The whole block E^l, row by row (j outer, m inner), element (j, m) at
// e[(j+l) rs + (m+l) cs] (rs = 0 stands for 2l+1): the rules of e_element with
// the signs of m folded into the gamma tables, so that each run of m is free
// of branches.
static void e_block(int l, double alpha, double beta, double gamma, double *e, int rs = 0, int cs = 1) {
  d_fill(l, beta);
  double cg_buf[kW], sg_buf[kW];  // sigma(m) cos(m gamma), sigma(m) sin(m gamma) for m < 0
  double *cg = cg_buf + kL, *sg = sg_buf + kL;
  for (int m = -l; m <= l; m++) {
    double t = m < 0 ? sigma(m) : 1.0;
    cg[m] = t * cos_m_gamma(m, gamma);
    sg[m] = t * sin_m_gamma(m, gamma);
  }
  if (rs == 0) rs = 2 * l + 1;
  for (int j = -l; j <= l; j++) {
    const double *dj = d_table[j + kL] + kL;   // d(j, m) at dj[m]
    const double *dn = d_table[-j + kL] + kL;  // d(-j, m)
    double *row = e + (j + l) * rs + l * cs;   // row[m * cs]
    double ca = cos_m_alpha(j, alpha), sa = sin_m_alpha(j, alpha);
    double sj = sigma(j);
    if (j > 0) {
      for (int m = -l; m < 0; m++)
        row[m * cs] = dj[m] * (sg[m] * ca + cg[m] * sa) + sj * dn[m] * (sg[m] * ca - cg[m] * sa);
      row[0] = kSqrt2 * dj[0] * ca;
      for (int m = 1; m <= l; m++)
        row[m * cs] = dj[m] * (cg[m] * ca - sg[m] * sa) + sj * dn[m] * (cg[m] * ca + sg[m] * sa);
    } else if (j == 0) {
      for (int m = -l; m < 0; m++) row[m * cs] = kSqrt2 * dj[m] * sg[m];
      row[0] = dj[0];
      for (int m = 1; m <= l; m++) row[m * cs] = kSqrt2 * dj[m] * cg[m];
    } else {
      for (int m = -l; m < 0; m++)
        row[m * cs] = sj * dj[m] * (cg[m] * ca - sg[m] * sa) - dn[m] * (cg[m] * ca + sg[m] * sa);
      row[0] = -kSqrt2 * sj * dj[0] * sa;
      for (int m = 1; m <= l; m++)
        row[m * cs] = -sj * dj[m] * (sg[m] * ca + cg[m] * sa) + dn[m] * (sg[m] * ca - cg[m] * sa);
    }
  }
}

// ---- rotation of vectors ----

// Rotation about z by phi of one degree-l block: b_lm = a_lm c[m] + a_l(-m) s[-m].
static void rotate_z_block(int l, const double *a, double *b, const double *c, const double *s) {
  for (int m = -l; m <= l; m++) b[m] = a[m] * c[m] + a[-m] * s[-m];
}

static void apply_block(int l, const double *e, const double *a, double *b) {
  int w = 2 * l + 1;
  for (int j = -l; j <= l; j++) {
    const double *row = e + (j + l) * w;
    double sum = 0.0;
    for (int k = 0; k < w; k++) sum += row[k] * a[k - l];
    b[j] = sum;
  }
}

// E^l transposed: et[m * padded(l) + j] = E^l_jm, the padding zero.
static void e_block_t(int l, double alpha, double beta, double gamma, double *et) {
  const int w = 2 * l + 1, p = padded(l);
  e_block(l, alpha, beta, gamma, et, 1, p);
  for (int m = 0; m < w; m++)
    for (int j = w; j < p; j++) et[m * p + j] = 0.0;
}

// E^l applied to degree l of every shell n = l+1..N: b_nj = sum over m of E_jm a_nm, a small
// matrix product. A few rows j side by side in registers and several shells per pass, so that each
// column of E^T is loaded once for all of them. Each sum runs from 0 over m in ascending order,
// every product and sum rounded on its own: the results are those of the row-by-row dot products,
// bit for bit, on every vector unit.
//
// Rows and shells per pass at each level, so that the sums, a column of rows and the broadcast a
// entry fit its registers: eight rows (one zmm) for up to eight shells at x86-64-v4, eight rows (two
// ymm) for up to four shells at x86-64-v3, four rows (two xmm) for up to four shells at x86-64.
template <class Lv>
struct rot_shape;
template <>
struct rot_shape<qov_level_v4> {
  enum { rows = 8, shells = 8 };
};
template <>
struct rot_shape<qov_level_v3> {
  enum { rows = 8, shells = 4 };
};
template <>
struct rot_shape<qov_level_x86_64> {
  enum { rows = 4, shells = 4 };
};

// The lanes of x below `tail` (fewer than all) into to[]: as a loop it would become a call to
// memcpy for every shell.
template <int I, class P>
static QOV_INLINE void store_tail(double *to, const P &x, int tail) {
  if constexpr (I >= 0) {
    if (I < tail) to[I] = x.template lane<I>();
    store_tail<I - 1>(to, x, tail);
  }
}

template <class Lv, int NS>
static QOV_INLINE void shells_rows(int w, int p, int j0, const double *et, const double *const *a,
                                   double *const *b) {
  typedef lane_pack<Lv, rot_shape<Lv>::rows> P;
  P acc[NS];
#pragma GCC unroll 8
  for (int s = 0; s < NS; s++) acc[s].zero();
  for (int m = 0; m < w; m++) {
    const P e = P::load(et + m * p + j0);
#pragma GCC unroll 8
    for (int s = 0; s < NS; s++) acc[s].madd(a[s][m], e);
  }
  if (j0 + rot_shape<Lv>::rows <= w) {
#pragma GCC unroll 8
    for (int s = 0; s < NS; s++) acc[s].store(b[s] + j0);
    return;
  }
#pragma GCC unroll 8
  for (int s = 0; s < NS; s++) store_tail<rot_shape<Lv>::rows - 2>(b[s] + j0, acc[s], w - j0);
}

template <class Lv, int NS>
static QOV_INLINE void shells_block(int w, int p, const double *et, const double *const *a, double *const *b) {
  for (int j0 = 0; j0 < w; j0 += rot_shape<Lv>::rows) shells_rows<Lv, NS>(w, p, j0, et, a, b);
}

// NS shells at a time from shell n on, while NS fit below N + 1, then fewer.
template <class Lv, int NS>
static QOV_INLINE void shells_from(int &n, int l, int N, const double *et, const double *a, double *b) {
  const int w = 2 * l + 1, p = padded(l);
  auto at = [l](int k) { return k * (k - 1) * (2 * k - 1) / 6 + l * (l + 1) - l; };
  for (; n + NS - 1 <= N; n += NS) {
    const double *as[NS], *const *ac = as;
    double *bs[NS];
    for (int k = 0; k < NS; k++) as[k] = a + at(n + k), bs[k] = b + at(n + k);
    shells_block<Lv, NS>(w, p, et, ac, bs);
  }
}

template <class Lv>
static QOV_INLINE void apply_shells(int l, int N, const double *et, const double *a, double *b) {
  constexpr int most = rot_shape<Lv>::shells;
  int n = l + 1;
  shells_from<Lv, most>(n, l, N, et, a, b);
  if constexpr (most > 4) shells_from<Lv, 4>(n, l, N, et, a, b);
  shells_from<Lv, 1>(n, l, N, et, a, b);
}

// The kernel, one wrapper per level, and its table by level.
typedef void shells_kernel(int l, int N, const double *et, const double *a, double *b);
namespace {
struct shells_lanes {
  enum { family = QOV_KERNEL_ROTATE };
  typedef shells_kernel fn;
  template <class Lv>
  static QOV_INLINE void run(int l, int N, const double *et, const double *a, double *b) {
    apply_shells<Lv>(l, N, et, a, b);
  }
};
}  // namespace
static const qov_level_table<shells_kernel> shells_kernels = qov_level_rows<shells_lanes>();

void alm_rotate(int L, const double *a, double *b, double alpha, double beta, double gamma) {
  if (L > kL) {
    qov_err("Rotation order out of range: %d\n", L);
    L = kL;
  }
  if (L < 0) return;
  if (beta != 0.0) {
    static double e[kW * kW];
    for (int l = 0; l <= L; l++) {
      e_block(l, alpha, beta, gamma, e);
      apply_block(l, e, a + l * (l + 1), b + l * (l + 1));
    }
    return;
  }
  if (alpha + gamma == 0.0) {
    for (int i = 0; i < (L + 1) * (L + 1); i++) b[i] = a[i];
    return;
  }
  double *c, *s;
  set_phi_cache(L, &c, &s, alpha + gamma);
  for (int l = 0; l <= L; l++) rotate_z_block(l, a + l * (l + 1), b + l * (l + 1), c, s);
}

void alm_rotate_n(int L, int count, double alpha, double beta, double gamma, ...) {
  va_list ap;
  va_start(ap, gamma);
  for (int i = 0; i < count; i++) {
    const double *a = va_arg(ap, const double *);
    double *b = va_arg(ap, double *);
    alm_rotate(L, a, b, alpha, beta, gamma);
  }
  va_end(ap);
}

double ylm_euler(int l, int m, double theta, double phi, double alpha, double beta, double gamma) {
  if (l < 0 || l > kL || m < -l || m > l) return 0.0;
  double sum = 0.0;
  for (int j = -l; j <= l; j++) {
    double e = eljm(l, j, m, alpha, beta, gamma);
    if (e != 0.0) sum += e * ylm(l, j, theta, phi);
  }
  return sum;
}

static bool e_cache_ready() {
  if (rot_elmj) return true;
  rot_elmj = (double *)qov_vm_get(kECacheSize * (int)sizeof(double));
  return rot_elmj != nullptr;
}

// anlm_rotate of `count` consecutive vectors: each E^l serves every channel while it is in cache.
static void rotate_channels(int level, int count, int N, const double *a, double *b, double alpha,
                            double beta, double gamma) {
  shells_kernel *const apply_shells = shells_kernels.at(level).run;
  if (N < 1) N = 1;
  if (N > kL + 1) {
    qov_err("Rotation order out of range: %d\n", N);
    N = kL + 1;
  }
  const int L = N - 1;
  const size_t dim = (size_t)N * (N + 1) * (2 * N + 1) / 6;
  if (alpha != rot_alpha || beta != rot_beta || gamma != rot_gamma) {
    rot_alpha = alpha;
    rot_beta = beta;
    rot_gamma = gamma;
    rot_order = -1;
  }
  if (L > rot_order) {
    if (beta == 0.0) {
      double *c, *s;
      set_phi_cache(L, &c, &s, alpha + gamma);
      for (int k = 0; k < count; k++)
        for (int n = 1; n <= N; n++)
          for (int l = 0; l < n; l++) {
            const size_t base = k * dim + n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
            rotate_z_block(l, a + base, b + base, c, s);
          }
      return;
    }
    if (!e_cache_ready()) {
      // No heap for the cache: build each block as it is needed.
      static double et[kW * (kW + 7)];
      for (int l = 0; l <= L; l++) {
        e_block_t(l, alpha, beta, gamma, et);
        for (int k = 0; k < count; k++) apply_shells(l, N, et, a + k * dim, b + k * dim);
      }
      return;
    }
    for (int l = rot_order + 1; l <= L; l++) e_block_t(l, alpha, beta, gamma, rot_elmj + e_offset(l));
    rot_order = L;
  }
  for (int l = 0, offset = 0; l <= L; offset += (2 * l + 1) * padded(l), l++)
    for (int k = 0; k < count; k++) apply_shells(l, N, rot_elmj + offset, a + k * dim, b + k * dim);
}

void anlm_rotate(int N, const double *a, double *b, double alpha, double beta, double gamma) {
  rotate_channels(qov_simd_level_in_use(), 1, N, a, b, alpha, beta, gamma);
}

void rot_gto(int count, int N, const double *a, double *b, double alpha, double beta, double gamma) {
  if (count > 0) rotate_channels(qov_simd_level_in_use(), count, N, a, b, alpha, beta, gamma);
}

void rot_eto(int count, int N, const double *a, double *b, double alpha, double beta, double gamma) {
  rot_gto(count, N, a, b, alpha, beta, gamma);
}

void rot_gto_at(int level, int count, int N, const double *a, double *b, double alpha, double beta,
                double gamma) {
  if (count > 0) rotate_channels(level, count, N, a, b, alpha, beta, gamma);
}

// ---- traces and the axis ----

double eljm_trace(int l, double alpha, double beta, double gamma) {
  return eljm_subtrace(l, l, alpha, beta, gamma);
}

double eljm_subtrace(int l, int k, double alpha, double beta, double gamma) {
  if (k > l) k = l;
  double t = 0.0;
  for (int m = -k; m <= k; m++) t += eljm(l, m, m, alpha, beta, gamma);
  return t;
}

qov_axis_angle eljm_axis(int, double alpha, double beta, double gamma) {
  // E^1 in the order (x, y, z) = (j = 1, -1, 0) is S R S with S = diag(-1, -1, 1),
  // so R = S E S.
  const int idx[3] = {1, -1, 0};
  const double sgn[3] = {-1.0, -1.0, 1.0};
  double r[3][3];
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) r[a][b] = sgn[a] * sgn[b] * eljm(1, idx[a], idx[b], alpha, beta, gamma);
  qov_axis_angle out;
  double ax[3];
  double tr = r[0][0] + r[1][1] + r[2][2];
  double ct = (tr - 1.0) * 0.5;
  ct = ct > 1.0 ? 1.0 : ct < -1.0 ? -1.0 : ct;
  out.angle = std::acos(ct);
  double st = std::sin(out.angle);
  if (st > 1e-9) {
    ax[0] = (r[2][1] - r[1][2]) / (2.0 * st);
    ax[1] = (r[0][2] - r[2][0]) / (2.0 * st);
    ax[2] = (r[1][0] - r[0][1]) / (2.0 * st);
  } else if (ct > 0.0) {
    // No rotation: any axis serves; take z.
    ax[0] = 0.0;
    ax[1] = 0.0;
    ax[2] = 1.0;
  } else {
    // Half turn: |n_i| from the diagonal, signs from the off-diagonal terms
    // relative to the largest component.
    int k = 0;
    for (int i = 0; i < 3; i++) {
      double v = (1.0 + r[i][i]) * 0.5;
      ax[i] = std::sqrt(v > 0.0 ? v : 0.0);
      if (ax[i] > ax[k]) k = i;
    }
    for (int i = 0; i < 3; i++)
      if (i != k && r[k][i] < 0.0) ax[i] = -ax[i];
  }
  double n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  if (n > 0.0)
    for (double &v : ax) v /= n;
  out.axis = v_make(ax[0], ax[1], ax[2]);
  return out;
}

// ---- other forms of d ----

double dljm0(int l, int j, int m, double beta) {
  if (l < 0 || l > kL || j < -l || j > l || m < -l || m > l) return 0.0;
  if (beta == 0.0) return j == m ? 1.0 : 0.0;
  double ch = std::cos(0.5 * beta), sh = std::sin(0.5 * beta);
  double pre = std::sqrt(fac(l + j) * fac(l - j) * fac(l + m) * fac(l - m));
  double sum = 0.0;
  for (int s = 0; s <= 2 * l; s++) {
    if (l + m - s < 0 || j - m + s < 0 || l - j - s < 0) continue;
    double term = sigma(j - m + s) * std::pow(ch, 2 * l + m - j - 2 * s) * std::pow(sh, j - m + 2 * s) /
                  (fac(l + m - s) * fac(s) * fac(j - m + s) * fac(l - j - s));
    sum += term;
  }
  return pre * sum;
}

static void delta_grow(int l) {
  for (int k = delta_top + 1; k <= l; k++) {
    int w = 2 * k + 1;
    double *t = (double *)qov_vm_get(w * w * (int)sizeof(double));
    if (!t) return;
    for (int j = -k; j <= k; j++)
      for (int m = -k; m <= k; m++) t[(j + k) * w + (m + k)] = dljm(k, j, m, M_PI / 2);
    delta_slots[k] = t;
    delta_top = k;
  }
}

double delta_ljm(int l, int j, int m) {
  if (l < 0 || l > kL || j < -l || j > l || m < -l || m > l) return 0.0;
  if (l > delta_top) delta_grow(l);
  if (l > delta_top) return 0.0;
  return delta_slots[l][(j + l) * (2 * l + 1) + (m + l)];
}

double dljm1(int l, int j, int m, double beta) {
  if (l < 0 || l > kL || j < -l || j > l || m < -l || m > l) return 0.0;
  int c = ((j - m) % 4 + 4) % 4;
  double sum = 0.0;
  if (c == 0 || c == 2) {
    sum = delta_ljm(l, 0, j) * delta_ljm(l, 0, m);
    for (int k = 1; k <= l; k++) sum += 2.0 * delta_ljm(l, k, j) * delta_ljm(l, k, m) * std::cos(k * beta);
  } else {
    for (int k = 1; k <= l; k++) sum += 2.0 * delta_ljm(l, k, j) * delta_ljm(l, k, m) * std::sin(k * beta);
  }
  return c >= 2 ? -sum : sum;
}

// ---- helpers on the azimuthal index ----

void anlm_rot_phi(int N, const double *c, const double *s, const double *a, double *b) {
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++) {
      int base = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
      rotate_z_block(l, a + base, b + base, c, s);
    }
}

double anlm_sub_phi(int N, const double *a, const double *b, const double *c, const double *s) {
  double sum = 0.0;
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++) {
      int base = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
      for (int m = -l; m <= l; m++) sum += a[base + m] * c[m] - b[base + m] * s[m];
    }
  return sum;
}

void anlm_lambda(int N, const double *a, double *lam) {
  for (int m = -(N - 1); m <= N - 1; m++) lam[m] = 0.0;
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++) {
      int base = n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1);
      for (int m = -l; m <= l; m++) lam[m] += a[base + m];
    }
}

double lambda_sum(int M, const double *x, const double *y) {
  double s = 0.0;
  for (int m = -M; m <= M; m++) s += x[m] * y[m];
  return s;
}

void lambda_fs(int M, const double *a, const double *b, double *c, double *s) {
  c[0] = a[0];
  s[0] = b[0];
  for (int m = 1; m <= M; m++) {
    c[m] = a[m] + a[-m];
    s[m] = b[-m] - b[m];
  }
}
