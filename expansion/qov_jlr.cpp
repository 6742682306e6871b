// Spherical Bessel functions and relatives for the quadrature translation method: j_l by its power
// series or by the upward recurrence, the reverse Bessel polynomials and e^x K_(n+1/2)(x). State:
// the values of orders 0..32 at the last argument of jlr (key -999.0) and the closed-form
// coefficient table, both per process and owned here.
#include "expansion/qov_jlr.h"

#include <cmath>

#include "expansion/qov_fac.h"

enum { JLR_TOP = 32, JLR_TERMS = 399 };

// 1/2 (x/2)^l / (1/2)_(l+1) times the sum of the products of -x^2 / (2i (2l + 2i + 1)).
static double bessel_series(int l, double x, double stop)
{
  double lead = 0.5;
  for (int i = 0; i < l; i++) lead *= 0.5 * x / (i + 0.5);
  lead /= (l + 0.5);
  double term = 1.0, sum = 1.0;
  const double x2 = x * x;
  for (int i = 1; i <= JLR_TERMS; i++) {
    term *= -x2 / (2.0 * i * (2.0 * l + 2.0 * i + 1.0));
    sum += term;
    if (std::fabs(term * lead) < stop) break;
  }
  return lead * sum;
}

double jlr_ser(int l, double x) { return bessel_series(l, x, 1e-12); }
double hjlr_ser(int l, double x) { return bessel_series(l, x, 1e-16); }

void jlr_vec(int L, double *out, double x)
{
  const double s = std::sin(x) / x;
  out[0] = s;
  if (L >= 1) out[1] = (s - std::cos(x)) / x;
  for (int l = 1; l < L; l++) out[l + 1] = (2.0 * l + 1.0) / x * out[l] - out[l - 1];
}

void hjlr_vec(int L, double *out, double x) { jlr_vec(L, out, x); }

static void bessel_all(int L, double *out, double x, double (*series)(int, double))
{
  if (L < 0) return;
  if (std::fabs(x) < 10.0) {
    for (int l = 0; l <= L; l++) out[l] = series(l, x);
    return;
  }
  jlr_vec(L, out, x);
  if (x < L)
    for (int l = (int)x; l <= L; l++) out[l] = series(l, x);
}

void jlr_all(int L, double *out, double x) { bessel_all(L, out, x, jlr_ser); }
void hjlr_all(int L, double *out, double x) { bessel_all(L, out, x, hjlr_ser); }

double jlr(int l, double x)
{
  static double key = -999.0, kept[JLR_TOP + 1];
  if (l < 0 || l > JLR_TOP) return 0.0;
  if (x != key) {
    jlr_all(JLR_TOP, kept, x);
    key = x;
  }
  return kept[l];
}

double jlr_not_used(int l, double x)
{
  double ax = std::fabs(x);
  if (ax < 0.001) ax = 0.001;
  const double nu = l + 0.5, h = 0.5 * ax;
  // J_nu(x) = sum over k of (-1)^k (x/2)^(2k + nu) / (k! Gamma(k + nu + 1))
  double term = std::pow(h, nu) / std::tgamma(nu + 1.0), sum = term;
  for (int k = 1; k < JLR_TERMS; k++) {
    term *= -h * h / (k * (k + nu));
    sum += term;
  }
  double value = std::sqrt(M_PI / (2.0 * ax)) * sum;
  return x < 0.0 && l % 2 != 0 ? -value : value;
}

// (n+k)! / (k! (n-k)!) in double: the product of n-k+1 .. n+k over k!.
static double reverse_coefficient(int n, int k)
{
  double c = 1.0;
  for (int i = 1; i <= 2 * k; i++) c *= (double)(n - k + i);
  for (int i = 2; i <= k; i++) c /= (double)i;
  return c;
}

const double *clj_jlr(int L)
{
  static double table[(JLR_TOP + 1) * (JLR_TOP + 2) / 2];
  static int made = -1;
  if (L < 0 || L > JLR_TOP) return nullptr;
  if (made < L) {
    for (int l = 0; l <= L; l++)
      for (int k = 0; k <= l; k++) table[l * (l + 1) / 2 + k] = reverse_coefficient(l, k) / std::ldexp(1.0, k);
    made = L;
  }
  return table;
}

double knr(int n, double x)
{
  double sum = 0.0, p = 1.0;
  for (int k = 0; k <= n; k++) {
    sum += reverse_coefficient(n, k) / p;
    p *= 2.0 * x;
  }
  return std::sqrt(M_PI / (2.0 * x)) * sum;
}

double rnr(int n, double x)
{
  double sum = 0.0;
  for (int k = 0; k <= n; k++) sum += reverse_coefficient(n, k) * std::pow(x, n - k) / std::ldexp(1.0, k);
  return sum;
}

void rnr_all(int N, double *out, double x)
{
  if (N < 0) return;
  out[0] = 1.0;
  if (N >= 1) out[1] = x + 1.0;
  for (int i = 1; i < N; i++) out[i + 1] = (2.0 * i + 1.0) * out[i] + x * x * out[i - 1];
}

void hrnr_all(int N, double *out, double x) { rnr_all(N, out, x); }

void hrnr_all_bar(int N, double *out, double x)
{
  for (int n = 0; n <= N; n++) out[n] = rnr(n, x) / (std::ldexp(1.0, n) * hfac(n));
}
