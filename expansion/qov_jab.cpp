// Jacobi polynomials and the momentum-space exponential-type functions used by the quadrature
// translation method. State: the momentum scale p_factor, per process, owned here.
#include "expansion/qov_jab.h"

#include <cmath>
#include <vector>

#include "expansion/qov_fac.h"

// Evaluates Jacobi polynomials by several independent sums and builds the momentum functions on
// them. A momentum k becomes q = k / p_factor and then y between -1 and 1, where pkl_all_vec runs
// a recurrence started by pkl_ser; pnl multiplies in the norm, pnl_all_bar leaves it out. Norm and
// values read the same p_factor, so pnl_factor must not be called between them. pkl_ser and
// pnl_norm also fill the factorial accumulator of qov_fac and empty it with sp_ans.
static double p_factor = 0.5;

void pnl_factor(double p) { p_factor = p; }
double pnl_scale() { return p_factor; }

// A NaN fails both comparisons and passes through unchanged.
static double clamp_unit(double x) { return x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x; }

// Coefficients c[s] of P^(a,b)_n(x) = sum over s of c[s] ((x - 1)/2)^s:
// c[0] = binom(n + a, n), c[s+1] = c[s] (n - s)(a + b + n + s + 1) / ((s + 1)(a + s + 1)).
static void half_shift_coefficients(int n, double a, double b, std::vector<double> &c)
{
  c.assign((size_t)n + 1, 0.0);
  double c0 = 1.0;
  // For n = 2, a = 1.5, b = 0.5 the product is 2.5 * 3.5 / 2 = 4.375, and the ratios below give
  // 17.5 and 15. An a among -1..-n would make a divisor zero.
  for (int i = 1; i <= n; i++) c0 *= (a + i) / i;
  c[0] = c0;
  for (int s = 0; s < n; s++) c[(size_t)s + 1] = c[(size_t)s] * (n - s) * (a + b + n + s + 1.0) / ((s + 1.0) * (a + s + 1.0));
}

double pab(int n, double a, double b, double x)
{
  if (n < 0) return 0.0;
  std::vector<double> c;
  half_shift_coefficients(n, a, b, c);
  const double t = 0.5 * (clamp_unit(x) - 1.0);
  double sum = 0.0, power = 1.0;
  for (int s = 0; s <= n; s++) {
    sum += c[(size_t)s] * power;
    power *= t;
  }
  return sum;
}

double pab_shift(int n, double a, double b, double x)
{
  if (n < 0) return 0.0;
  std::vector<double> c;
  half_shift_coefficients(n, a, b, c);
  for (int s = 0; s <= n; s++) c[(size_t)s] = std::ldexp(c[(size_t)s], -s);  // powers of (x - 1)
  const double t = clamp_unit(x) - 1.0;
  double sum = 0.0;
  for (int s = n; s >= 0; s--) sum = sum * t + c[(size_t)s];
  return sum;
}

// Generalised binomial (m + c choose j) = prod over i = 1..j of (m + c - j + i) / i.
static double binomial(double top, int j)
{
  double v = 1.0;
  for (int i = 1; i <= j; i++) v *= (top - j + i) / i;
  return v;
}

double pab_reference(int n, double a, double b, double x)
{
  if (n < 0) return 0.0;
  const double u = clamp_unit(x);
  double sum = 0.0;
  // At x = 1 or -1 one base is zero, and pow(0, 0) = 1 keeps the single surviving term.
  for (int s = 0; s <= n; s++)
    sum += binomial(n + a, n - s) * binomial(n + b, s) * std::pow(0.5 * (u - 1.0), s) * std::pow(0.5 * (u + 1.0), n - s);
  return sum;
}

double pab_norm(int n, double a, double b)
{
  // Logarithms keep the Gamma values from overflowing at large n; n = 1, a = b = 0 gives
  // sqrt(3/2).
  const double lg = std::lgamma(n + a + b + 1.0) + std::lgamma(n + 1.0) - std::lgamma(n + a + 1.0) -
                    std::lgamma(n + b + 1.0) - (a + b + 1.0) * std::log(2.0);
  return std::sqrt(std::exp(lg) * (2.0 * n + a + b + 1.0));
}

double jab(int n, double a, double b, double x) { return pab_norm(n, a, b) * pab(n, a, b, x); }

double pkl_ser(int k, int l, double x)
{
  // 2^-k sum over s of (1/2)_(k+l+2) (1/2)_(k+l+1) / ((1/2)_(k+l+2-s) (1/2)_(l+1+s) (k-s)! s!)
  //   (x+1)^s (x-1)^(k-s)
  double sum = 0.0;
  for (int s = 0; s <= k; s++) {
    // sp_ans empties the accumulator, so the two rises that do not depend on s are entered again
    // for each term.
    sp_rise2(1, k + l + 2);
    sp_rise2(1, k + l + 1);
    sp_rise2(-1, k + l + 2 - s);
    sp_rise2(-1, l + 1 + s);
    sp_fac(-1, k - s);
    sp_fac(-1, s);
    sum += sp_ans() * std::pow(x + 1.0, s) * std::pow(x - 1.0, k - s);
  }
  return std::ldexp(sum, -k);
}

double pkl_ser_shift(int k, int l, double x) { return pab_shift(k, l + 1.5, l + 0.5, x); }

void pkl_all_vec(int K, int l, double *out, double x)
{
  if (K < 0) return;
  out[0] = pkl_ser(0, l, x);
  if (K >= 1) out[1] = pkl_ser(1, l, x);
  const double a = l + 1.5, b = l + 0.5;
  // With l = 0 and x = 1 the seeds are 1 and 2.5, and n = 2 gives (130 * 2.5 - 45 * 1) / 64 =
  // 4.375.
  for (int n = 2; n <= K; n++) {
    const double s = 2.0 * n + a + b;
    const double c1 = 2.0 * n * (n + a + b) * (s - 2.0);
    const double c2 = (s - 1.0) * (s * (s - 2.0) * x + a * a - b * b);
    const double c3 = 2.0 * (n + a - 1.0) * (n + b - 1.0) * s;
    out[n] = (c2 * out[n - 1] - c3 * out[n - 2]) / c1;
  }
}

double pnl_norm(int n, int l)
{
  if (l < 0 || l >= n) return 0.0;
  sp_fac(1, n - l - 1);
  sp_fac(1, n + l + 1);
  sp_rise2(-1, n + 1);
  sp_rise2(-1, n);
  const double ratio = sp_ans();
  return std::sqrt((4.0 * n + 2.0) * ratio / (p_factor * p_factor * p_factor * M_PI));
}

double pnl(int n, int l, double k)
{
  if (l < 0 || l >= n) return 0.0;
  const double q = k / p_factor, q2 = q * q + 1.0, y = (q * q - 1.0) / q2;
  std::vector<double> P((size_t)n);
  pkl_all_vec(n - l - 1, l, P.data(), y);
  return pnl_norm(n, l) * std::pow(q, l) * std::pow(q2, -(l + 2)) * P[(size_t)(n - l - 1)];
}

void pnl_all_bar(int N, double *out, double k)
{
  // The row for l = 0 is the longest with N values, so N may be at most 133.
  double scratch[133];
  const double q = k / p_factor, q2 = q * q + 1.0, y = (q * q - 1.0) / q2;
  const double ratio = q / q2, base = 1.0 / (q2 * q2);
  double power = base;  // (q/(q^2+1))^l (q^2+1)^-2
  for (int l = 0; l < N; l++) {
    pkl_all_vec(N - l - 1, l, scratch, y);
    for (int n = l + 1; n <= N; n++) out[n * (n - 1) / 2 + l] = power * scratch[n - l - 1];
    power *= ratio;
  }
}
