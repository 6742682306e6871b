// Translation matrices by the methods beside the series: quadrature over momentum space in double
// (method 0), the j basis of single-power functions in GMP multiple precision (method 2), and the
// power-series and block variants in double. State, per process and owned here: the j-basis
// coefficient tables hnlj and cnlj, made at the precision of their first use, and n_step.
#include "expansion/qov_tm_methods.h"

#include <cmath>
#include <vector>

#include "expansion/qov_jab.h"
#include "expansion/qov_jlr.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_special.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_wigner.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

int n_step = 200;

enum { TABLE_ORDER = 32, NLJ_COUNT = 5984 };

static mpf_t *hnlj = nullptr, *cnlj = nullptr;

static int imin(int a, int b) { return a < b ? a : b; }
static int nl_index(int n, int l) { return n * (n - 1) / 2 + l; }
static int nlj_index(int n, int l, int j) { return (n - 1) * n * (n + 1) / 6 + l * (2 * n - l + 1) / 2 + j; }

// The element walk of the storage order, one call per (n, n', l, l') block.
template <typename F>
static void walk_blocks(int N, F block)
{
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) block(n, np, l, lp);
}

static int order_ok(int N)
{
  if (N >= 1 && N <= TABLE_ORDER) return 1;
  qov_err("Translation matrix order %d is outside 1..%d.\n", N, TABLE_ORDER);
  return 0;
}

static const mpf_t *coupling_table(int N)
{
  ljkm_init(N);
  const mpf_t *G = ljkm_table();
  if (!G) qov_err("Coupling coefficients are not available: translation matrix not made.\n");
  return G;
}

// out = the elements sum over coupling orders j of (-1)^((l+j-l')/2 + l + l' + m) G(L, l<, j, m)
// S(n, l, n', l', j), in double, for a radial integral S.
template <typename S>
static int couple_double(int N, double *out, S integral)
{
  const mpf_t *G = coupling_table(N);
  if (!G) return 0;
  int index = 0;
  walk_blocks(N, [&](int n, int np, int l, int lp) {
    const int width = imin(l, lp) + 1, L = l > lp ? l : lp, lmin = imin(l, lp);
    const int block = ljkm_block(L, lmin);
    double W[TABLE_ORDER] = {0.0};
    for (int j = L - lmin, jj = 0; j <= l + lp; j += 2, jj++) {
      const double s = integral(n, l, np, lp, j);
      const int base = (l + j - lp) / 2 + l + lp;
      for (int m = 0; m < width; m++) {
        const double g = mpf_get_d(G[block + jj * (lmin + 1) + m]) * s;
        W[m] += (base + m) % 2 != 0 ? -g : g;
      }
    }
    for (int m = 0; m < width; m++) out[index++] = W[m];
  });
  return 1;
}

// ---- Method 0 ---------------------------------------------------------------------------------

// Momentum-space functions f[i][nl] at the log grid k_i = exp(ln 1e-4 + i delta) up to
// sqrt(top), each row's weight folded into `fw`, and j_J(R k_i) for J <= 2N - 2.
struct momentum_grid {
  int points, P, J;
  std::vector<double> f, fw, bessel;
};

static momentum_grid make_grid(int N, double R, double top, int gaussian)
{
  momentum_grid g{n_step, N * (N + 1) / 2, 2 * N - 1, {}, {}, {}};
  g.f.resize((size_t)g.points * g.P);
  g.fw.resize(g.f.size());
  g.bessel.resize((size_t)g.points * g.J);
  const double h = hnl_scale(), lo = std::log(1e-4);
  const double delta = (0.5 * std::log(top) - lo) / g.points;
  std::vector<double> norm((size_t)g.P), bar((size_t)g.P);
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      norm[(size_t)nl_index(n, l)] = gaussian ? neg1_m(n - l) * hnl_norm(n, l) : pnl_norm(n, l);
  for (int i = 0; i < g.points; i++) {
    const double k = std::exp(lo + i * delta);
    const double w = (gaussian ? h * h * h : 1.0) * delta * k * k * k;
    if (gaussian) hnl_all_bar(N, bar.data(), h * k);
    else pnl_all_bar(N, bar.data(), k);
    for (int q = 0; q < g.P; q++) {
      const double v = norm[(size_t)q] * bar[(size_t)q];
      g.f[(size_t)i * g.P + q] = v;
      g.fw[(size_t)i * g.P + q] = v * w;
    }
    jlr_all(g.J - 1, &g.bessel[(size_t)i * g.J], R * k);
  }
  return g;
}

static void quadrature_matrix(int N, double *out, double R, int gaussian)
{
  const int timer = note_time();
  const double top = gaussian ? 400.0 / hnl_scale() : 100.0 / tnl_scale();
  const momentum_grid g = make_grid(N, R, top, gaussian);
  couple_double(N, out, [&](int n, int l, int np, int lp, int j) {
    const int q1 = nl_index(n, l), q2 = nl_index(np, lp);
    double s = 0.0;
    for (int i = 0; i < g.points; i++)
      s += g.fw[(size_t)i * g.P + q1] * g.f[(size_t)i * g.P + q2] * g.bessel[(size_t)i * g.J + j];
    return s;
  });
  qov_msg("Done %d %s[%d](R=%.2lf) translation elements in %.2lf seconds.\n", tm_dim(N), gaussian ? "K" : "J", N, R,
          delta_time(timer));
}

void tm_gto_num(int N, double *out, double R)
{
  if (order_ok(N)) quadrature_matrix(N, out, R, 1);
}

void tm_eto_num(int N, double *out, double R)
{
  if (order_ok(N)) quadrature_matrix(N, out, R, 0);
}

// ---- The j-basis coefficient tables -----------------------------------------------------------

// Fills a table of NLJ_COUNT entries: per (n, l), with k = n - 1 - l, the row's root is the square
// root of what row(n, l, k) leaves in the accumulator, times the factor it returns; per j the entry
// is what entry(n, l, k, j) leaves in the accumulator times that root, negated when entry returns true.
template <class Row, class Entry>
mpf_t *nlj_table(Row row, Entry entry)
{
  mpf_t *table = qov_mp_get(NLJ_COUNT);
  mpf_t root;
  mpf_init(root);
  for (int n = 1; n <= TABLE_ORDER; n++)
    for (int l = 0; l < n; l++) {
      const int k = n - 1 - l;
      const unsigned long factor = row(n, l, k);
      mpf_ans(root);
      mpf_sqrt(root, root);
      if (factor != 1) mpf_mul_ui(root, root, factor);
      for (int j = 0; j <= k; j++) {
        mpf_ptr c = table[nlj_index(n, l, j)];
        const bool negate = entry(n, l, k, j);
        mpf_ans(c);
        mpf_mul(c, c, root);
        if (negate) mpf_neg(c, c);
      }
    }
  mpf_clear(root);
  return table;
}

// hnlj(n, l, j) = (-1)^(k-j) sqrt(k! (1/2)_n / 2) / (j! (k-j)! (1/2)_(l+j+1));
// cnlj(n, l, j) = (-1)^j (2n+1) sqrt(k! / (2 (n+l+1)!)) (n+l+1+j)! / (j! (k-j)! (1/2)_(l+j+2)).
void hnlj_init()
{
  if (hnlj) return;
  hnlj = nlj_table(
      [](int n, int, int k) {
        mp_fac(1, k);
        mp_rise2(1, n);
        mp_pow(-1, 2, 1);
        return 1ul;
      },
      [](int, int l, int k, int j) {
        mp_fac(-1, j);
        mp_fac(-1, k - j);
        mp_rise2(-1, l + j + 1);
        return (k - j) % 2 != 0;
      });
}

void cnlj_init()
{
  if (cnlj) return;
  cnlj = nlj_table(
      [](int n, int l, int k) {
        mp_fac(1, k);
        mp_fac(-1, n + l + 1);
        mp_pow(-1, 2, 1);
        return (unsigned long)(2 * n + 1);
      },
      [](int n, int l, int k, int j) {
        mp_fac(1, n + l + 1 + j);
        mp_fac(-1, j);
        mp_fac(-1, k - j);
        mp_rise2(-1, l + j + 2);
        return j % 2 != 0;
      });
}

void tm_methods_free_tables()
{
  qov_mp_free(hnlj, NLJ_COUNT);
  qov_mp_free(cnlj, NLJ_COUNT);
  hnlj = cnlj = nullptr;
}

// ---- Method 2 ---------------------------------------------------------------------------------

// The j-basis matrix: element (l+a+1 l, l'+b+1 l'; m) = sum over j of the signed coupling times
// X(j, (l+l'-j)/2, a+b) from the distance array.
template <typename X>
static mpf_t *j_basis_matrix(int N, X at)
{
  const mpf_t *G = coupling_table(N);
  if (!G) return nullptr;
  mpf_t *T = qov_mp_get(tm_dim(N));
  mpf_t *W = qov_mp_get(N);
  mpf_t t;
  mpf_init(t);
  int index = 0;
  walk_blocks(N, [&](int n, int np, int l, int lp) {
    const int width = imin(l, lp) + 1, L = l > lp ? l : lp, lmin = imin(l, lp);
    const int block = ljkm_block(L, lmin);
    const int ab = (n - 1 - l) + (np - 1 - lp);
    qov_mp_zero(W, width);
    for (int j = L - lmin, jj = 0; j <= l + lp; j += 2, jj++) {
      mpf_srcptr x = at(j, (l + lp - j) / 2, ab, l + lp);
      const int base = (l + j - lp) / 2 + l + lp;
      for (int m = 0; m < width; m++) {
        mpf_mul(t, G[block + jj * (lmin + 1) + m], x);
        if ((base + m) % 2 != 0) mpf_sub(W[m], W[m], t);
        else mpf_add(W[m], W[m], t);
      }
    }
    for (int m = 0; m < width; m++) mpf_set(T[index++], W[m]);
  });
  mpf_clear(t);
  qov_mp_free(W, N);
  return T;
}

mpf_t *ts_gto(int N, double x)
{
  if (!order_ok(N)) return nullptr;
  int row = 0, total = 0;
  mpf_t *D = mp_dkj(N, &row, &total, x);
  mpf_t *T = j_basis_matrix(N, [&](int j, int h, int ab, int) -> mpf_srcptr { return D[j * row + ab + h]; });
  qov_mp_free(D, total);
  return T;
}

mpf_t *ts_eto(int N, double y)
{
  if (!order_ok(N)) return nullptr;
  int sb = 0, sa = 0, total = 0;
  mpf_t *D = mp_dkjn(N, &sb, &sa, &total, y);
  mpf_t *T = j_basis_matrix(
      N, [&](int j, int h, int ab, int lsum) -> mpf_srcptr { return D[j * sa + h * sb + lsum + 2 + ab]; });
  qov_mp_free(D, total);
  if (T) {
    mpf_t e;
    mpf_init_set_d(e, exp_r(-y));
    for (int i = 0; i < tm_dim(N); i++) mpf_mul(T[i], T[i], e);
    mpf_clear(e);
  }
  return T;
}

mpf_t *tv_gto(int N, double R)
{
  const int timer = note_time();
  const double r = std::fabs(R);
  mpf_t *T = ts_gto(N, r / (2.0 * std::sqrt(hnl_scale())));
  if (T && R > 0.0) tm_neg_mpf(N, T);
  if (T) qov_msg("Translation matrix V[%d](%.2lf) done in %.2lf seconds.\n", N, r, delta_time(timer));
  else delta_time(timer);
  return T;
}

mpf_t *tw_eto(int N, double R)
{
  const int timer = note_time();
  const double r = std::fabs(R);
  mpf_t *T = ts_eto(N, r * tnl_scale());
  if (T && R > 0.0) tm_neg_mpf(N, T);
  if (T) qov_msg("Translation matrix W[%d](%.2lf) done in %.2lf seconds.\n", N, r, delta_time(timer));
  else delta_time(timer);
  return T;
}

void tm_neg_mpf(int N, mpf_t *T)
{
  int index = 0;
  walk_blocks(N, [&](int, int, int l, int lp) {
    const int width = imin(l, lp) + 1;
    if ((l + lp) % 2 != 0)
      for (int m = 0; m < width; m++) mpf_neg(T[index + m], T[index + m]);
    index += width;
  });
}

void tm_apply_mpf(int N, const mpf_t *T, const mpf_t *a, mpf_t *b)
{
  qov_mp_zero(b, anlm_dim(N));
  mpf_t t;
  mpf_init(t);
  auto add = [&](mpf_t *to, int i, mpf_srcptr e, const mpf_t *from, int k, int negate) {
    mpf_mul(t, e, from[k]);
    if (negate) mpf_sub(to[i], to[i], t);
    else mpf_add(to[i], to[i], t);
  };
  const mpf_t *e = T;
  walk_blocks(N, [&](int n, int np, int l, int lp) {
    const int ia = anlm_index(n, l, 0), ib = anlm_index(np, lp, 0);
    const int width = imin(l, lp) + 1, odd = (l + lp) % 2 != 0;
    for (int m = 0; m < width; m++) {
      if (m > 0) add(b, ib - m, e[m], a, ia - m, 0);
      add(b, ib + m, e[m], a, ia + m, 0);
      if (np < n) {
        if (m > 0) add(b, ia - m, e[m], a, ib - m, odd);
        add(b, ia + m, e[m], a, ib + m, odd);
      }
    }
    e += width;
  });
  mpf_clear(t);
}

// Between the two bases: c (j basis) = sum over n of table(n, l, j) a[n, l, m] into
// (l + j + 1, l, m), or (back) a[n, l, m] = sum over j of table(n, l, j) c[l + j + 1, l, m].
static void convert(int N, const mpf_t *table, const mpf_t *from, mpf_t *to, bool back)
{
  qov_mp_zero(to, anlm_dim(N));
  mpf_t t;
  mpf_init(t);
  for (int n = 1; n <= N; n++)
    for (int l = 0; l < n; l++)
      for (int j = 0; j <= n - 1 - l; j++)
        for (int m = -l; m <= l; m++) {
          const int basis = anlm_index(n, l, m), single = anlm_index(l + j + 1, l, m);
          const int i = back ? single : basis, o = back ? basis : single;
          mpf_mul(t, table[nlj_index(n, l, j)], from[i]);
          mpf_add(to[o], to[o], t);
        }
  mpf_clear(t);
}

static void to_j_basis(int N, const mpf_t *table, const mpf_t *a, mpf_t *c) { convert(N, table, a, c, false); }
static void from_j_basis(int N, const mpf_t *table, const mpf_t *c, mpf_t *a) { convert(N, table, c, a, true); }

void anlm_to_ajlm_gto(int N, const mpf_t *a, mpf_t *c) { hnlj_init(), to_j_basis(N, hnlj, a, c); }
void ajlm_to_anlm_gto(int N, const mpf_t *c, mpf_t *a) { hnlj_init(), from_j_basis(N, hnlj, c, a); }
void anlm_to_ajlm_eto(int N, const mpf_t *a, mpf_t *c) { cnlj_init(), to_j_basis(N, cnlj, a, c); }
void ajlm_to_anlm_eto(int N, const mpf_t *c, mpf_t *a) { cnlj_init(), from_j_basis(N, cnlj, c, a); }

// a copied into multiple precision (at the matrix's precision), to the j basis, multiplied by T,
// back, and rounded into b.
static void j_basis_apply(int N, const mpf_t *T, const double *a, double *b, int gaussian)
{
  const int D = anlm_dim(N);
  qov_mp_precision precision((int)mpf_get_prec(T[0]));
  mpf_t *x = qov_mp_get(D), *c = qov_mp_get(D), *d = qov_mp_get(D);
  for (int i = 0; i < D; i++) mpf_set_d(x[i], a[i]);
  if (gaussian) anlm_to_ajlm_gto(N, x, c);
  else anlm_to_ajlm_eto(N, x, c);
  tm_apply_mpf(N, T, c, d);
  if (gaussian) ajlm_to_anlm_gto(N, d, x);
  else ajlm_to_anlm_eto(N, d, x);
  for (int i = 0; i < D; i++) b[i] = mpf_get_d(x[i]);
  qov_mp_free(x, D);
  qov_mp_free(c, D);
  qov_mp_free(d, D);
}

void tv_apply(int N, const mpf_t *T, const double *a, double *b) { j_basis_apply(N, T, a, b, 1); }
void tw_apply(int N, const mpf_t *T, const double *a, double *b) { j_basis_apply(N, T, a, b, 0); }

// ---- Earlier variants ---------------------------------------------------------------------------

// The series reorganised over the j basis in double: S_j = sum over a, b of t(n,l,a) t(n',l',b)
// X(j, (l+l'-j)/2, a+b).
template <typename X>
static void power_matrix(int N, double *out, const std::vector<double> &table, X at)
{
  couple_double(N, out, [&](int n, int l, int np, int lp, int j) {
    double s = 0.0;
    for (int a = 0; a <= n - 1 - l; a++)
      for (int b = 0; b <= np - 1 - lp; b++)
        s += table[(size_t)nlj_index(n, l, a)] * table[(size_t)nlj_index(np, lp, b)] * at(j, (l + lp - j) / 2, a + b, l + lp);
    return s;
  });
}

static std::vector<double> rounded_table(const mpf_t *t)
{
  std::vector<double> d((size_t)NLJ_COUNT);
  for (int i = 0; i < NLJ_COUNT; i++) d[(size_t)i] = mpf_get_d(t[i]);
  return d;
}

void tm_gto_power(int N, double *out, double R)
{
  if (!order_ok(N)) return;
  const int timer = note_time();
  const double r = std::fabs(R), x = r / (2.0 * std::sqrt(hnl_scale()));
  hnlj_init();
  int row = 0;
  double *D = dkj_integrals(N, &row, x);
  if (!D) return;
  power_matrix(N, out, rounded_table(hnlj), [&](int j, int h, int ab, int) { return D[j * row + ab + h]; });
  qov_vm_free(D);
  if (R >= 0.0) tm_neg(N, out);
  qov_msg("Translation matrix K[%d](%.2lf) done in %.2lf seconds.\n", N, r, delta_time(timer));
}

void tm_eto_power(int N, double *out, double R)
{
  if (!order_ok(N)) return;
  const int timer = note_time();
  const double r = std::fabs(R), y = r * tnl_scale(), e = exp_r(-y);
  cnlj_init();
  int sb = 0, sa = 0;
  double *D = dkjn_mp(N, &sb, &sa, y);
  if (!D) return;
  power_matrix(N, out, rounded_table(cnlj),
               [&](int j, int h, int ab, int lsum) { return e * D[j * sa + h * sb + lsum + 2 + ab]; });
  qov_vm_free(D);
  if (R >= 0.0) tm_neg(N, out);
  qov_msg("Translation matrix T[%d](%.2lf) done in %.2lf seconds.\n", N, r, delta_time(timer));
}

// The s-s block (l = l' = 0, j = 0, G = 1) of a full matrix.
static double *s_block(int N, const double *T)
{
  double *u = static_cast<double *>(qov_vm_get(N * (N + 1) / 2 * (int)sizeof(double)));
  if (!u) return nullptr;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++) u[n * (n - 1) / 2 + np - 1] = T[tm_idx(N, n, 0, np, 0, 0)];
  return u;
}

double *tu_gto(int N, double R)
{
  if (!order_ok(N)) return nullptr;
  const momentum_grid g = make_grid(N, std::fabs(R), 100.0 / hnl_scale(), 1);
  double *u = static_cast<double *>(qov_vm_get(N * (N + 1) / 2 * (int)sizeof(double)));
  if (!u) return nullptr;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n; np++) {
      const int q1 = nl_index(n, 0), q2 = nl_index(np, 0);
      double s = 0.0;
      for (int i = 0; i < g.points; i++)
        s += g.fw[(size_t)i * g.P + q1] * g.f[(size_t)i * g.P + q2] * g.bessel[(size_t)i * g.J];
      u[n * (n - 1) / 2 + np - 1] = s;
    }
  return u;
}

double *tu_gto_power(int N, double R)
{
  if (!order_ok(N)) return nullptr;
  std::vector<double> T((size_t)tm_dim(N));
  tm_gto_power(N, T.data(), -std::fabs(R));
  return s_block(N, T.data());
}

double tlm(int l, int m, double R)
{
  enum { TOP = 80 };
  double j[TOP + 1];
  jlr_all(TOP, j, std::fabs(R));
  double sum = 0.0;
  for (int L = 0; L <= TOP && L <= 2 * l; L += 2)  // the 3j symbols vanish above 2l
    sum += wcc_mp(l, l, L, 0, 0, 0) * wcc_mp(l, l, L, m, -m, 0) * j[L];
  // 3j(l l L; m1 m2 0) = <l m1 l m2 | L 0> / sqrt(2L+1): the (2L+1) factor cancels.
  sum *= neg1_m(m) * (2 * l + 1);
  return R < 0.0 && l % 2 != 0 ? -sum : sum;
}
