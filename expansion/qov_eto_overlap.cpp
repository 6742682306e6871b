// Exponential-type translation matrix by closed-form two-centre overlap integrals: each basis
// function is a finite sum of Slater terms with one exponent, so in prolate spheroidal coordinates
// about the two centres every element is a polynomial in (mu, nu) integrated against e^(-p mu)
// (upper incomplete gamma functions) and over nu in [-1, 1] (2/(b+1) for even b).
// State: the Legendre coefficients of P_l^m / sin^m and the binomial rows, in extended precision,
// made on first use and kept by this module; the per-call work arrays live for one call.
#include "expansion/qov_eto_overlap.h"

#include <cmath>

#include "expansion/qov_radial.h"
#include "expansion/qov_ylm.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

// Derivation. Let zeta = tnl_scale(), p = zeta R, s = R/2, and for the two centres r_a = s(mu+nu),
// r_b = s(mu-nu), z = s(1 + mu nu), z - R = s(mu nu - 1), rho^2 = s^2 (mu^2-1)(1-nu^2), and
// rho drho dz = s^3 (mu^2 - nu^2) dmu dnu. The azimuthal integral of two real harmonics of one m
// is 1, leaving plm_norm(l, m) plm_norm(l', m) and the Legendre functions. With c_lmj the
// coefficients of P_l^m / sin^m,
//   r^l P_l^m(cos theta) = rho^m sum_j c_lmj z^j (r^2)^((l-m-j)/2)   (l - m - j even),
// so the angular parts of the two functions are s^(l+l') [(mu^2-1)(1-nu^2)]^m S S' with
//   S = sum_j c_lmj (1 + mu nu)^j (mu + nu)^(l-m-j),  S' = sum_j c_l'mj (mu nu - 1)^j (mu - nu)^(l'-m-j).
// The radial parts are sums of e^(-zeta r) (2 zeta r)^i over the Laguerre coefficients c_i, and
// (2 zeta r_a)^i = p^i (mu+nu)^i; the exponentials join into e^(-p mu); the norms' (2 zeta)^3
// with s^3 makes p^3. With G = [(mu^2-1)(1-nu^2)]^m (mu^2 - nu^2) S S' = sum G[a][b] mu^a nu^b,
// H_ii'(t) the coefficient of mu^(i+i'-t) nu^t in (mu+nu)^i (mu-nu)^i', and
// integral_1^inf mu^k e^(-p mu) dmu = Gamma(k+1, p) / p^(k+1) = e^(-p) g_k / p^(k+1),
// g_k = k! sum_(j<=k) p^j / j!, the element is
//   norms e^(-p) sum_(i,i') c_i c'_i' Phi[i][i'],  Phi[i][i'] = sum_t H_ii'(t) F[i+i'-t][t],
//   F[d][t] = sum_a (sum_b G[a][b] B(t+b)) p^(t + l + l' + 2 - a) g_(d+a),
// with B(k) = 2/(k+1) for even k, else 0. The power of p is never negative (a <= l + l' + 2), so
// the sum is regular down to R = 0, where it gives the overlap at one centre. Phi depends on
// (l, l', m) and p only and serves every pair of levels. The sums alternate strongly (about three
// bits are lost per order), so they run in quadruple precision where the compiler offers it.

namespace {

#if defined(__SIZEOF_FLOAT128__)
typedef __float128 real;
#else
typedef long double real;
#endif

const int kTop = 32;             // the highest order
const int kSide = 2 * kTop + 3;  // degrees in mu or nu of the angular polynomials stay below this
const int kPowerTop = 2 * kTop;  // highest power of p and index of g_k that an element reads
const int kExactTop = 24;        // elements keep about 1e-13 up to this order in quadruple precision

// c_lmj of P_l^m(cos theta) / sin^m theta, in the packing of the Legendre coefficient table.
real legendre_c[6545];
// Binomial coefficients C(n, k), n <= 2 kTop + 2, exact (all below 2^64; the double table of
// qov_radial is exact only to about n = 56).
real binomials[2 * kTop + 3][2 * kTop + 3];
bool tables_ready = false;

inline int legendre_index(int l, int m, int j)
{
  return l * (l + 1) * (l + 2) / 6 + m * (l + 1) - m * (m - 1) / 2 + j;
}

inline real sign_of(int k) { return (k & 1) ? -1 : 1; }

// A polynomial sum c[a kSide + b] mu^a nu^b with degrees a <= da, b <= db.
struct poly2 {
  int da, db;
  real *c;
};

// Work of one call. Phi of (l, l', m) is made when a pair of levels first needs it (`made`) and
// kept in `phi` at offset[(l N + l') N + m] (-1 for keys no element reads), sized
// (N - l) x (Nr - l'), Nr = min(N, N').
struct workspace {
  int N, Nr;
  poly2 s, sp, w, wsp, g;
  real *nu_sum;  // sum over b of G[a][b] B(t + b), at [a kSide + t]
  real *f;       // F[d][t] at [d kSide + t]
  real *g_k;     // g_k, k = 0..kPowerTop
  real *power;   // p^k, k = 0..kPowerTop
  real *hcoef;   // H_ii'(t) at [(i kTop + i') (2 kTop) + t]
  real *laguerre;  // c_i of (n, l) at [(n(n-1)/2 + l) kTop + i]
  real *phi;
  int *offset;
  bool *made;
};

}  // namespace

// Binomials by Pascal's rule and c_lmj = (-1)^(k+l+m) (2k)! / (j! k! (l-k)! 2^l), k = (j+l+m)/2,
// written as C(2k, j) C(l, k) (l+1)...(l+m) / 2^l (since 2k - j = l + m) so that it is exact or
// rounded only a few times.
static void make_tables()
{
  if (tables_ready) return;
  const int top = 2 * kTop + 2;
  for (int n = 0; n <= top; n++) {
    binomials[n][0] = binomials[n][n] = 1;
    for (int k = 1; k < n; k++) binomials[n][k] = binomials[n - 1][k - 1] + binomials[n - 1][k];
  }
  for (int l = 0; l <= kTop; l++)
    for (int m = 0; m <= l; m++) {
      real rise = 1;
      for (int i = 1; i <= m; i++) rise *= l + i;
      for (int j = 0; j <= l - m; j++) {
        real c = 0;
        if (((j + l + m) & 1) == 0) {
          int k = (j + l + m) / 2;
          c = sign_of(k + l + m) * binomials[2 * k][j] * binomials[l][k] * rise / (real)std::ldexp(1.0, l);
        }
        legendre_c[legendre_index(l, m, j)] = c;
      }
    }
  tables_ready = true;
}

static void poly_clear(poly2 &P, int da, int db)
{
  P.da = da;
  P.db = db;
  for (int a = 0; a <= da; a++)
    for (int b = 0; b <= db; b++) P.c[a * kSide + b] = 0;
}

// out = A B (out distinct from both).
static void poly_mul(poly2 &out, const poly2 &A, const poly2 &B)
{
  poly_clear(out, A.da + B.da, A.db + B.db);
  for (int a = 0; a <= A.da; a++)
    for (int b = 0; b <= A.db; b++) {
      real x = A.c[a * kSide + b];
      if (x == 0) continue;
      for (int c = 0; c <= B.da; c++) {
        const real *row = B.c + c * kSide;
        real *dst = out.c + (a + c) * kSide + b;
        for (int d = 0; d <= B.db; d++) dst[d] += x * row[d];
      }
    }
}

// S (about the origin, sign +1) or S' (about the second centre, sign -1):
// sum_j c_lmj (sign + mu nu)^j (mu + sign nu)^(l-m-j), with the first factor of S' read as
// (mu nu - 1)^j.
static void poly_angular(poly2 &P, int l, int m, int sign)
{
  poly_clear(P, l - m, l - m);
  const real *c = legendre_c + legendre_index(l, m, 0);
  for (int j = 0; j <= l - m; j++) {
    if (c[j] == 0) continue;
    int q = l - m - j;
    for (int e = 0; e <= j; e++) {
      real first = c[j] * binomials[j][e] * (sign < 0 ? sign_of(j - e) : 1);
      for (int f = 0; f <= q; f++)
        P.c[(e + q - f) * kSide + e + f] += first * binomials[q][f] * (sign < 0 ? sign_of(f) : 1);
    }
  }
}

// [(mu^2 - 1)(1 - nu^2)]^m (mu^2 - nu^2).
static void poly_weight(poly2 &P, int m)
{
  poly_clear(P, 2 * m + 2, 2 * m + 2);
  for (int e = 0; e <= m; e++)
    for (int f = 0; f <= m; f++) {
      real x = binomials[m][e] * binomials[m][f] * sign_of(m - e + f);
      P.c[(2 * e + 2) * kSide + 2 * f] += x;
      P.c[(2 * e) * kSide + 2 * f + 2] -= x;
    }
}

// The tables of one call that depend on the distance or on nothing else: powers of p, g_k, H and
// the Laguerre coefficients (-1)^i C(n+l+1, n-l-1-i) / i! of L^(2l+2)_(n-l-1).
static void distance_tables(workspace &w, real p)
{
  w.power[0] = w.g_k[0] = 1;
  for (int k = 1; k <= kPowerTop; k++) {
    w.power[k] = w.power[k - 1] * p;
    w.g_k[k] = k * w.g_k[k - 1] + w.power[k];
  }
  for (int i = 0; i < w.N; i++)
    for (int ip = 0; ip < w.Nr; ip++) {
      real *h = w.hcoef + (i * kTop + ip) * (2 * kTop);
      for (int t = 0; t <= i + ip; t++) h[t] = 0;
      for (int e = 0; e <= i; e++)
        for (int f = 0; f <= ip; f++) h[e + f] += binomials[i][e] * binomials[ip][f] * sign_of(f);
    }
  for (int n = 1; n <= w.N; n++)
    for (int l = 0; l < n; l++) {
      real factorial = 1, *c = w.laguerre + (n * (n - 1) / 2 + l) * kTop;
      for (int i = 0; i <= n - l - 1; i++) {
        if (i > 0) factorial *= i;
        c[i] = sign_of(i) * binomials[n + l + 1][n - l - 1 - i] / factorial;
      }
    }
}

// Phi of (l, l', m): the angular polynomial G, its nu integrals, F, then the sums over H.
static const real *phi_block(workspace &w, int l, int lp, int m)
{
  int key = (l * w.N + lp) * w.N + m;
  real *phi = w.phi + w.offset[key];
  if (w.made[key]) return phi;
  poly_angular(w.s, l, m, +1);
  poly_angular(w.sp, lp, m, -1);
  poly_weight(w.w, m);
  poly_mul(w.wsp, w.w, w.sp);
  poly_mul(w.g, w.s, w.wsp);
  const poly2 &G = w.g;
  const int top_i = w.N - 1 - l, top_ip = w.Nr - 1 - lp, top = top_i + top_ip;
  for (int a = 0; a <= G.da; a++)
    for (int t = 0; t <= top; t++) {
      real sum = 0;
      for (int b = (t & 1); b <= G.db; b += 2) sum += G.c[a * kSide + b] * 2 / (t + b + 1);
      w.nu_sum[a * kSide + t] = sum;
    }
  const int shift = l + lp + 2;  // >= G.da
  for (int t = 0; t <= top; t++)
    for (int d = 0; d + t <= top; d++) {
      real sum = 0;
      for (int a = 0; a <= G.da; a++) sum += w.nu_sum[a * kSide + t] * w.power[t + shift - a] * w.g_k[d + a];
      w.f[d * kSide + t] = sum;
    }
  for (int i = 0; i <= top_i; i++)
    for (int ip = 0; ip <= top_ip; ip++) {
      const real *h = w.hcoef + (i * kTop + ip) * (2 * kTop);
      real sum = 0;
      for (int t = 0; t <= i + ip; t++) sum += h[t] * w.f[(i + ip - t) * kSide + t];
      phi[i * (top_ip + 1) + ip] = sum;
    }
  w.made[key] = true;
  return phi;
}

// sum_(i,i') c_i c'_i' Phi[i][i'] for the pair (n l, n' l').
static real element_sum(workspace &w, const real *phi, int n, int l, int np, int lp)
{
  const real *c = w.laguerre + (n * (n - 1) / 2 + l) * kTop;
  const real *cp = w.laguerre + (np * (np - 1) / 2 + lp) * kTop;
  const int stride = w.Nr - lp;
  real total = 0;
  for (int i = 0; i <= n - l - 1; i++) {
    real row = 0;
    for (int ip = 0; ip <= np - lp - 1; ip++) row += cp[ip] * phi[i * stride + ip];
    total += c[i] * row;
  }
  return total;
}

static bool order_ok(int N) { return N >= 1 && N <= kTop; }

int qov_jr2_dim(int N, int Np)
{
  if (!order_ok(N) || !order_ok(Np)) return 0;
  int count = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n && np <= Np; np++)
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) count += (l < lp ? l : lp) + 1;
  return count;
}

static int arguments_ok(int N, int Np, const double *out, double R, double zeta)
{
  if (!order_ok(N) || !order_ok(Np)) {
    qov_err("Analytic translation matrix: orders %d and %d must lie in 1..%d.\n", N, Np, kTop);
    return 0;
  }
  if (!(R >= 0.0) || !std::isfinite(R)) {
    qov_err("Analytic translation matrix: distance %g must be finite and not negative.\n", R);
    return 0;
  }
  if (!out) {
    qov_err("Analytic translation matrix: no array for the result.\n");
    return 0;
  }
  if (!(zeta > 0.0)) {
    qov_err("Analytic translation matrix: the exponential-type scale %g is not positive.\n", zeta);
    return 0;
  }
  return 1;
}

// Lays out the work arrays of one call in a single heap block; null after the heap's message.
static void *take_workspace(workspace &w, int N, int Nr)
{
  w.N = N;
  w.Nr = Nr;
  const size_t area = (size_t)kSide * kSide;
  size_t phi_count = 0, keys = (size_t)N * N * N;
  for (int l = 0; l < N; l++)
    for (int lp = 0; lp < Nr; lp++) phi_count += (size_t)(l < lp ? l + 1 : lp + 1) * (N - l) * (Nr - lp);
  size_t reals = 7 * area + 2 * (kPowerTop + 1) + (size_t)kTop * kTop * 2 * kTop +
                 (size_t)(kTop * (kTop + 1) / 2) * kTop + phi_count;
  size_t bytes = reals * sizeof(real) + keys * (sizeof(int) + sizeof(bool));
  char *block = (char *)qov_vm_get((int)bytes);
  if (!block) return nullptr;
  real *next = (real *)block;
  poly2 *polys[5] = {&w.s, &w.sp, &w.w, &w.wsp, &w.g};
  for (poly2 *P : polys) {
    P->c = next;
    next += area;
  }
  w.nu_sum = next;
  w.f = next + area;
  next += 2 * area;
  w.g_k = next;
  w.power = next + kPowerTop + 1;
  next += 2 * (kPowerTop + 1);
  w.hcoef = next;
  next += (size_t)kTop * kTop * 2 * kTop;
  w.laguerre = next;
  next += (size_t)(kTop * (kTop + 1) / 2) * kTop;
  w.phi = next;
  w.offset = (int *)(next + phi_count);
  w.made = (bool *)(w.offset + keys);
  int at = 0;
  for (int l = 0; l < N; l++)
    for (int lp = 0; lp < N; lp++)
      for (int m = 0; m < N; m++) {
        int key = (l * N + lp) * N + m;
        w.made[key] = false;
        w.offset[key] = -1;
        if (lp < Nr && m <= l && m <= lp) {
          w.offset[key] = at;
          at += (N - l) * (Nr - lp);
        }
      }
  return block;
}

int qov_calc_jr2(int N, int Np, double *out, double R)
{
  const double zeta = tnl_scale();
  if (!arguments_ok(N, Np, out, R, zeta)) return -1;
  if (N > kExactTop)
    qov_wrn("Analytic translation matrix: above order %d its alternating sums lose digits "
            "(about 1e-5 at order 32); the series is exact.\n", kExactTop);
  int timer = note_time();
  make_tables();
  const int Nr = Np < N ? Np : N;
  workspace w;
  void *block = take_workspace(w, N, Nr);
  if (!block) return -1;
  distance_tables(w, (real)zeta * (real)R);
  const long double damping = std::exp(-(long double)zeta * R);

  int index = 0;
  for (int n = 1; n <= N; n++)
    for (int np = 1; np <= n && np <= Nr; np++) {
      for (int l = 0; l < n; l++)
        for (int lp = 0; lp < np; lp++) {
          long double norms = (long double)lna_2l_two_norm(n, l) * lna_2l_two_norm(np, lp) * damping;
          for (int m = 0; m <= (l < lp ? l : lp); m++) {
            long double sum = damping > 0 ? (long double)element_sum(w, phi_block(w, l, lp, m), n, l, np, lp) : 0;
            out[index++] = (double)(sum * norms * plm_norm(l, m) * plm_norm(lp, m));
          }
        }
      qov_msg("[%2d,%2d]\n", n, np);
    }
  qov_vm_free(block);
  qov_msg("J[%d](%.2lf) done analytically in %.2lf seconds.\n\n", N, R, delta_time(timer));
  return 0;
}
