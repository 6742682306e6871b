// Radial basis functions: Gaussian-type (GTO) and exponential-type (ETO) functions for all (n, l)
// at one radius, their norms, the Laplacian matrix elements between them, the Laguerre
// coefficient tables hnlk/tnlk/knlk (exact factorial ratios rounded once), the powers table and
// the further bases (hydrogen-like, cubic-radius, potential integrals). State: the scale settings,
// the coefficient and binomial tables, the powers table and small value caches, all process
// statics of this module, built on first use and kept.
#include "expansion/qov_radial.h"

#include <cmath>

#include "expansion/qov_fac.h"
#include "expansion/qov_special.h"
#include "runtime/qov_logger.h"

static const int kTableOrder = 32;         // coefficient tables cover n <= 32
static const int kCoefCount = 5984;        // 32 * 33 * 34 / 6
static const int kBufSize = 133;           // one-degree work row
static const int kMaxPower = 67;

// Scale settings.
static double h_factor = 20.0;
static double h_sqrt = 4.47213595499958;
static double h_norm = 0.14953487812212204;
static double t_factor = 1.0;
static double t_norm = 1.0;
static double w_factor = 5.0;
static double r_factor = 0.2;
static double r_norm = 0.089442719;

// Coefficient tables.
static double hnlk[kCoefCount], tnlk[kCoefCount], knlk[kCoefCount];
static bool hnlk_made = false, tnlk_made = false, knlk_made = false;

// Powers: r_powers_store[k + 1] = x^k for k = -1..67.
static double r_powers_store[kMaxPower + 2];
static double *const r_powers = r_powers_store + 1;
static int r_powers_top = -1;

static int lna_direct = 0;  // 1: single Laguerre values by explicit sums (never set)

static int coef_index(int n, int l, int i) { return (n - 1) * n * (n + 1) / 6 + l * (2 * n - l + 1) / 2 + i; }
static int nl_index(int n, int l) { return n * (n - 1) / 2 + l; }
static bool valid_nl(int n, int l) { return l >= 0 && l < n && n <= kTableOrder; }

// ---- Scale settings ----------------------------------------------------------------------------

void hnl_factor(double q)
{
    h_factor = q;
    h_sqrt = std::sqrt(q);
    h_norm = std::sqrt(2.0 * std::pow(std::fabs(q), -1.5));
}

double hnl_scale() { return h_factor; }

void tnl_factor(double x)
{
    t_factor = 2.0 * x;
    t_norm = std::pow(std::fabs(2.0 * x), 1.5);
}

double tnl_scale() { return t_factor * 0.5; }
void wnl_factor(double x) { w_factor = x; }
double wnl_scale() { return w_factor; }

void rnl_factor(double x)
{
    r_factor = 1.0 / x;
    r_norm = std::pow(std::fabs(1.0 / x), 1.5);
}

double rho_r(double r)
{
    double s = r_factor * r;
    return s * s * s / 3.0;
}

// ---- Laguerre recurrences ----------------------------------------------------------------------

void lna_all_vec(int K, double *out, double a, double x)
{
    out[0] = 1.0;
    out[1] = a + 1.0 - x;
    for (int k = 1; k < K; k++) out[k + 1] = ((2 * k + a + 1.0 - x) * out[k] - (k + a) * out[k - 1]) / (k + 1);
}

static bool order_ok(int N, const char *who)
{
    if (N < kBufSize) return true;
    qov_err("%s: radial order %d out of range.\n", who, N);
    return false;
}

// The packed (n, l) table of L^(a0 + l step)_(n-l-1)(x) up to order N; `who` names the caller
// in the range message.
static void laguerre_all_bar(int N, int step, double *out, double a0, double x, const char *who)
{
    if (N < 1 || !order_ok(N, who)) return;
    double tmp_buf[kBufSize];
    for (int l = 0; l < N; l++) {  // degree l needs polynomials up to N-l-1 only
        lna_all_vec(N - 1 - l, tmp_buf, a0 + l * step, x);
        for (int n = l + 1; n <= N; n++) out[nl_index(n, l)] = tmp_buf[n - l - 1];
    }
}

void lna_all_bar(int N, int step, double *out, double a0, double x)
{
    laguerre_all_bar(N, step, out, a0, x, "lna_all_bar");
}

void lna_all_bar_old(int N, int step, double *out, double a0, double x)
{
    if (N < 1 || !order_ok(N, "lna_all_bar_old")) return;
    for (int l = 0; l < N; l++) {
        double a = a0 + l * step;
        double prev = 0.0, cur = 1.0;  // L_(k-1), L_k
        for (int n = l + 1; n <= N; n++) {
            int k = n - l - 1;
            if (k == 1) {
                prev = cur;
                cur = a + 1.0 - x;
            } else if (k > 1) {
                double next = ((2 * (k - 1) + a + 1.0 - x) * cur - (k - 1 + a) * prev) / k;
                prev = cur;
                cur = next;
            }
            out[nl_index(n, l)] = cur;
        }
    }
}

void hlna_all_vec(int K, double *out, double a, double x) { lna_all_vec(K, out, a, x); }

void hlna_all_bar(int N, int step, double *out, double a0, double x)
{
    laguerre_all_bar(N, step, out, a0, x, "hlna_all_bar");
}

// ---- Norms -------------------------------------------------------------------------------------

double lna_1l_half_norm(int n, int l)
{
    if (l < 0 || l >= n) return 0.0;
    return std::sqrt(fac(n - l - 1) / gam2(n));
}

double hlna_1l_half_norm(int n, int l)
{
    if (l < 0 || l >= n) return 0.0;
    return hsqrt(hfac(n - l - 1) / gam2(n));
}

double lna_2l_two_norm(int n, int l)
{
    if (l < 0 || l >= n) return 0.0;
    return std::sqrt(fac(n - l - 1) / fac(n + l + 1));
}

double hnl_norm(int n, int l) { return h_norm * lna_1l_half_norm(n, l); }
double hhnl_norm(int n, int l) { return h_norm * hlna_1l_half_norm(n, l); }
double tnl_norm(int n, int l) { return t_norm * lna_2l_two_norm(n, l); }

void hnl_all_norm(int N, double *out)
{
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) out[nl_index(n, l)] = hnl_norm(n, l);
}

void tnl_all_norm(int N, double *out)
{
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) out[nl_index(n, l)] = tnl_norm(n, l);
}

// ---- All (n, l) at one radius ------------------------------------------------------------------

// out[n, l] *= e x^l, the factor starting at e and multiplied by x per step in l.
static void apply_power_factor(int N, double *out, double e, double x)
{
    for (int n = 1; n <= N; n++) {
        double f = e;
        for (int l = 0; l < n; l++) {
            out[nl_index(n, l)] *= f;
            f *= x;
        }
    }
}

// The Gaussian-type values at r from the Laguerre table that `laguerre` fills at rho = r^2/q.
static void gaussian_all_bar(int N, double *out, double r, void (*laguerre)(int, int, double *, double, double))
{
    double rho = r * r / h_factor;
    double x = r / h_sqrt;
    double e = exp_r(-0.5 * rho);
    laguerre(N, 1, out, 0.5, rho);
    apply_power_factor(N, out, e, x);
}

void hnl_all_bar(int N, double *out, double r) { gaussian_all_bar(N, out, r, lna_all_bar); }

void hhnl_all_bar(int N, double *out, double r) { gaussian_all_bar(N, out, r, hlna_all_bar); }

void tnl_all_bar(int N, double *out, double r)
{
    if (N < 1) return;
    double rho = (r < 0.1 ? 0.0 : r) * t_factor;
    double e = exp_r(-0.5 * rho);
    set_r_powers(N, rho);
    lna_all_bar(N, 2, out, 2.0, rho);
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) out[nl_index(n, l)] *= e * r_powers[l];
}

void hn_all_bar2(int N, double *out, double r2, double sigma)
{
    if (N < 1 || !order_ok(N, "hn_all_bar")) return;
    double x2 = r2 / (sigma * sigma);
    lna_all_vec(N - 1, out, 0.5, x2);
    double e = exp_r(-0.5 * x2);
    for (int k = 0; k < N; k++) out[k] *= e;
}

void hn_all_bar(int N, double *out, double r, double sigma)
{
    hn_all_bar2(N, out, r * r, sigma);
}

double hn_norm(int n, double sigma) { return std::sqrt(2.0 / (sigma * sigma * sigma)) * lna_1l_half_norm(n, 0); }

// ---- Powers ------------------------------------------------------------------------------------

void set_r_powers(int n, double x)
{
    if (n > kMaxPower) {
        qov_wrn("Max power exceeded in r_powers: %d\n", n);
        n = kMaxPower;
    }
    if (r_powers_top < 0) {
        r_powers[-1] = 0.0;
        r_powers[0] = 1.0;
        r_powers[1] = 0.0;
        r_powers_top = 1;
    }
    if (x == r_powers[1]) {
        for (int k = r_powers_top + 1; k <= n; k++) r_powers[k] = std::pow(x, k);
        if (n > r_powers_top) r_powers_top = n;
        return;
    }
    r_powers[1] = x;
    for (int k = 2; k <= n; k++) r_powers[k] = std::pow(x, k);
    r_powers_top = n > 1 ? n : 1;
}

const double *qov_r_powers()
{
    if (r_powers_top < 0) set_r_powers(1, 0.0);
    return r_powers;
}

// ---- Coefficient tables ------------------------------------------------------------------------

// Each coefficient is an exact ratio of factorials evaluated once by the prime-exponent
// accumulator; fac() is touched first so that its own table fill never meets pending entries.
static void tnl_init()
{
    if (tnlk_made) return;
    fac(0);
    for (int n = 1; n <= kTableOrder; n++)
        for (int l = 0; l < n; l++)
            for (int i = 0; i <= n - l - 1; i++) {
                sp_fac(1, n + l + 1);
                sp_fac(-1, n - l - 1 - i);
                sp_fac(-1, 2 * l + 2 + i);
                sp_fac(-1, i);
                tnlk[coef_index(n, l, i)] = neg1_m(i) * sp_ans();
            }
    tnlk_made = true;
}

static void hnl_init()
{
    if (hnlk_made) return;
    fac(0);
    for (int n = 1; n <= kTableOrder; n++)
        for (int l = 0; l < n; l++)
            for (int i = 0; i <= n - l - 1; i++) {
                // Gamma(n+1/2)/Gamma(l+i+3/2) = (n-1/2)(n-3/2)...(l+i+3/2): n-l-1-i factors.
                sp_fall2(1, n - 1, n - l - 1 - i);
                sp_fac(-1, n - l - 1 - i);
                sp_fac(-1, i);
                hnlk[coef_index(n, l, i)] = neg1_m(i) * sp_ans();
            }
    hnlk_made = true;
}

void knl_init()
{
    if (knlk_made) return;
    fac(0);
    for (int n = 1; n <= kTableOrder; n++)
        for (int l = 0; l < n; l++)
            for (int i = 0; i <= n - l - 1; i++) {
                sp_fac(1, n + l - 1);
                sp_fac(-1, n - l - 1 - i);
                sp_fac(-1, 2 * l + i);
                sp_fac(-1, i);
                knlk[coef_index(n, l, i)] = neg1_m(i) * sp_ans();
            }
    knlk_made = true;
}

static bool valid_coef(int n, int l, int i) { return valid_nl(n, l) && i >= 0 && i <= n - l - 1; }

double hnlk_coef(int n, int l, int i)
{
    hnl_init();
    return valid_coef(n, l, i) ? hnlk[coef_index(n, l, i)] : 0.0;
}

double tnlk_coef(int n, int l, int i)
{
    tnl_init();
    return valid_coef(n, l, i) ? tnlk[coef_index(n, l, i)] : 0.0;
}

double knlk_coef(int n, int l, int i)
{
    knl_init();
    return valid_coef(n, l, i) ? knlk[coef_index(n, l, i)] : 0.0;
}

// Polynomial sum c_0 + c_1 x + ... + c_k x^k of one table row, and its derivative.
static double row_value(const double *c, int k, double x)
{
    double s = 0.0;
    for (int i = k; i >= 0; i--) s = s * x + c[i];
    return s;
}

static double row_derivative(const double *c, int k, double x)
{
    double s = 0.0;
    for (int i = k; i >= 1; i--) s = s * x + i * c[i];
    return s;
}

// ---- Laplacian matrix elements -----------------------------------------------------------------
//
// The double sums over polynomial coefficients cancel by some twenty digits at n = 32, so the
// elements are formed from sums of positive terms instead.
//
// GTO: the functions are eigenfunctions of the isotropic oscillator with frequency 1/q, so the
// Laplacian is tridiagonal in k = n-l-1: -(2k + l + 3/2)/q on the diagonal and
// -sqrt(k (k + l + 1/2))/q between k-1 and k.
//
// ETO (t_factor 1): with a = 2l+2, for f_k = rho^l e^(-rho/2) L^a_k the radial Laplacian gives
// rho^l e^(-rho/2) [(rho^2/4 - (k+l+1) rho) L_k - k L_k + (k+a) L_(k-1)], and with
// L^a_k = sum of L^(a-1)_i = sum of (k-p+1) L^(a-2)_p the integrals against L_j need only
// I1(j,k) = sum over i <= min(j,k) of (i+a-1)!/i! and I0(j,k) = sum over p <= min(j,k) of
// (j-p+1)(k-p+1)(p+a-2)!/p!.

double hnjl(int n, int np, int l)
{
    if (l < 0 || l >= n || l >= np) return 0.0;
    int k = n - l - 1, kp = np - l - 1;
    if (k == kp) return -(2.0 * k + l + 1.5) / h_factor;
    if (std::abs(k - kp) != 1) return 0.0;
    int hi = k > kp ? k : kp;
    return -std::sqrt(hi * (hi + l + 0.5)) / h_factor;
}

static double eto_i1(int j, int k, int a)
{
    double s = 0.0;
    int top = j < k ? j : k;
    for (int i = 0; i <= top; i++) s += fac(i + a - 1) / fac(i);
    return s;
}

static double eto_i0(int j, int k, int a)
{
    double s = 0.0;
    int top = j < k ? j : k;
    for (int p = 0; p <= top; p++) s += (double)(j - p + 1) * (k - p + 1) * (fac(p + a - 2) / fac(p));
    return s;
}

double tnjl(int n, int np, int l)
{
    if (l < 0 || l >= n || l >= np || n > kTableOrder || np > kTableOrder) return 0.0;
    int k = n - l - 1, j = np - l - 1, a = 2 * l + 2;
    double norm = lna_2l_two_norm(n, l) * lna_2l_two_norm(np, l);
    double e = 0.0;
    if (j == k) e += 0.25 * fac(k + a) / fac(k);
    e -= (k + l + 1) * eto_i1(j, k, a);
    e -= k * eto_i0(j, k, a);
    if (k >= 1) e += (k + a) * eto_i0(j, k - 1, a);
    return e * norm * t_factor * t_factor;
}

// ---- Single GTO values and normalised Laguerre functions ---------------------------------------

double lna_1l_half_ser(int n, int l, double x)
{
    if (!valid_nl(n, l)) return 0.0;
    hnl_init();
    int k = n - l - 1;
    set_r_powers(k, x);
    const double *c = hnlk + coef_index(n, l, 0);
    double s = 0.0;
    for (int i = 0; i <= k; i++) s += c[i] * r_powers[i];
    return lna_1l_half_norm(n, l) * s;
}

double lna_1l_half_bar(int n, int l, double x)
{
    static double bnl_buf[kTableOrder * (kTableOrder + 1) / 2];
    static double bnl_key = -999.0;
    if (!valid_nl(n, l)) return 0.0;
    if (x != bnl_key) {
        lna_all_bar(kTableOrder, 1, bnl_buf, 0.5, x);
        bnl_key = x;
    }
    return lna_1l_half_norm(n, l) * bnl_buf[nl_index(n, l)];
}

double lna_1l_half(int n, int l, double x)
{
    return lna_direct ? lna_1l_half_ser(n, l, x) : lna_1l_half_bar(n, l, x);
}

double hnl(int n, int l, double r)
{
    if (!valid_nl(n, l)) return 0.0;
    double rho = r * r / h_factor;
    return h_norm * std::pow(r / h_sqrt, l) * exp_r(-0.5 * rho) * lna_1l_half(n, l, rho);
}

static double lna_norm(int k, double a) { return std::sqrt(fac(k) / gam(k + a + 1.0)); }

double lna_ser(int k, double a, double x)
{
    if (k < 0 || k > kTableOrder) return 0.0;
    // Coefficients (-1)^i Gamma(k+a+1)/((k-i)! Gamma(a+i+1) i!), the Gamma ratio as a product.
    double s = 0.0;
    for (int i = 0; i <= k; i++) {
        double ratio = 1.0;
        for (int p = i + 1; p <= k; p++) ratio *= a + p;
        s += neg1_m(i) * ratio / (fac(k - i) * fac(i)) * std::pow(x, i);
    }
    return lna_norm(k, a) * s;
}

// Table of L^a_0..L^a_32 at the last (a, x), filled on demand by the recurrence.
static double lna_buf[kTableOrder + 1];
static int lna_filled = -1;
static double lna_key_a = -999.0, lna_key_x = -999.0;

static double lna_r(int k, double a, double x)
{
    if (k <= lna_filled) return lna_buf[k];
    double v;
    if (k == 0)
        v = 1.0;
    else if (k == 1)
        v = a + 1.0 - x;
    else
        v = ((2 * k + a - 1.0 - x) * lna_r(k - 1, a, x) - (k - 1 + a) * lna_r(k - 2, a, x)) / k;
    lna_buf[k] = v;
    lna_filled = k;
    return v;
}

double lna_rec(int k, double a, double x)
{
    if (k < 0 || k > kTableOrder) return 0.0;
    if (a != lna_key_a || x != lna_key_x) {
        lna_key_a = a;
        lna_key_x = x;
        lna_filled = -1;
    }
    return lna_norm(k, a) * lna_r(k, a, x);
}

double lna(int k, double a, double x) { return lna_direct ? lna_ser(k, a, x) : lna_rec(k, a, x); }

// ---- Hydrogen-like functions -------------------------------------------------------------------

double lpq(int p, int q, double x)
{
    if (q < 0 || q > p || p > 170) return 0.0;
    double s = 0.0;
    for (int k = 0; k <= p - q; k++) s += neg1_m(k + q) * std::pow(x, k) / (fac(p - q - k) * fac(k + q) * fac(k));
    return std::sqrt(fac(p - q) * fac(p)) * s;
}

double rhonl(int n, int l, double x)
{
    if (l < 0 || l >= n) return 0.0;
    return std::exp(-0.5 * x) * std::pow(x, l) * lpq(n + l, 2 * l + 1, x) / std::sqrt(2.0 * n);
}

double rnl_rho(int n, int l, double r)
{
    if (n < 1) return 0.0;
    return std::pow(2.0 / n, 1.5) * rhonl(n, l, 2.0 * r / n);
}

// The derivative of e^(-rho/2) rho^l p(rho) divided by e^(-rho/2), from p and p' at rho.
static double power_slope(int l, double rho, double p, double dp)
{
    double pl = std::pow(rho, l);
    double dpl = (l == 0) ? 0.0 : l * std::pow(rho, l - 1);
    return (dpl - 0.5 * pl) * p + pl * dp;
}

// ---- ETO from the series -----------------------------------------------------------------------

double unl(int n, int l, double rho)
{
    if (!valid_nl(n, l)) return 0.0;
    tnl_init();
    return lna_2l_two_norm(n, l) * row_value(tnlk + coef_index(n, l, 0), n - l - 1, rho);
}

double dunl(int n, int l, double rho)
{
    if (!valid_nl(n, l)) return 0.0;
    tnl_init();
    return lna_2l_two_norm(n, l) * row_derivative(tnlk + coef_index(n, l, 0), n - l - 1, rho);
}

double tnl(int n, int l, double r)
{
    double rho = t_factor * r;
    return t_norm * std::exp(-0.5 * rho) * std::pow(rho, l) * unl(n, l, rho);
}

double dtnl(int n, int l, double r)
{
    if (!valid_nl(n, l)) return 0.0;
    double rho = t_factor * r;
    return t_norm * t_factor * std::exp(-0.5 * rho) * power_slope(l, rho, unl(n, l, rho), dunl(n, l, rho));
}

// Integral of e^(-rho/2) rho^m d rho over the range given by two rho values, with the radius
// conventions of itnl: both 0: 0..inf; lo > hi: lo..inf; lo = 0: 0..hi; else lo..hi.
static double exp_power_integral(double m, double lo, double hi)
{
    double scale = std::pow(2.0, m + 1.0);
    if (lo == 0.0 && hi == 0.0) return scale * gam(m + 1.0);
    if (lo > hi) return scale * jgam(m + 1.0, 0.5 * lo);
    if (lo == 0.0) return scale * igam(m + 1.0, 0.5 * hi);
    return scale * (igam(m + 1.0, 0.5 * hi) - igam(m + 1.0, 0.5 * lo));
}

double itnl(int n, int l, double r1, double r2)
{
    if (!valid_nl(n, l)) return 0.0;
    tnl_init();
    // t_nl r^2 dr = t_norm e^(-rho/2) rho^(l+2) u(rho) d rho / t^3.
    const double *c = tnlk + coef_index(n, l, 0);
    double rho1 = t_factor * r1, rho2 = t_factor * r2, s = 0.0;
    for (int i = 0; i <= n - l - 1; i++) s += c[i] * exp_power_integral(l + 2 + i, rho1, rho2);
    return t_norm * lna_2l_two_norm(n, l) * s / (t_factor * t_factor * t_factor);
}

// ---- Cubic-radius basis ------------------------------------------------------------------------

double knl_norm(int n, int l)
{
    if (l < 0 || l >= n) return 0.0;
    return std::sqrt(fac(n - l - 1) / fac(n + l - 1));
}

double knl(int n, int l, double rho)
{
    if (!valid_nl(n, l)) return 0.0;
    knl_init();
    return knl_norm(n, l) * row_value(knlk + coef_index(n, l, 0), n - l - 1, rho);
}

double dknl(int n, int l, double rho)
{
    if (!valid_nl(n, l)) return 0.0;
    knl_init();
    return knl_norm(n, l) * row_derivative(knlk + coef_index(n, l, 0), n - l - 1, rho);
}

double rnl(int n, int l, double r)
{
    double rho = rho_r(r);
    return r_norm * std::exp(-0.5 * rho) * std::pow(rho, l) * knl(n, l, rho);
}

double drnl(int n, int l, double r)
{
    if (!valid_nl(n, l)) return 0.0;
    double rho = rho_r(r);
    double drho = r_factor * r_factor * r_factor * r * r;
    double d = power_slope(l, rho, knl(n, l, rho), dknl(n, l, rho));
    return r_norm * std::exp(-0.5 * rho) * d * drho;
}

double irnl(int n, int l, double r1, double r2)
{
    if (!valid_nl(n, l)) return 0.0;
    knl_init();
    // r^2 dr = d rho / r_factor^3.
    const double *c = knlk + coef_index(n, l, 0);
    double rho1 = (r1 == 0.0) ? 0.0 : rho_r(r1), rho2 = (r2 == 0.0) ? 0.0 : rho_r(r2), s = 0.0;
    for (int i = 0; i <= n - l - 1; i++) s += c[i] * exp_power_integral(l + i, rho1, rho2);
    return r_norm * knl_norm(n, l) * s / (r_factor * r_factor * r_factor);
}

double snl(int n, int l, double k)
{
    if (!valid_nl(n, l)) return 0.0;
    tnl_init();
    const double *c = tnlk + coef_index(n, l, 0);
    double kk = k * k + 0.25, s = 0.0;
    for (int i = 0; i <= n - l - 1; i++) s += c[i] * fac(l + 1 + i) * std::pow(kk, -(i + 2));
    return lna_2l_two_norm(n, l) * std::pow(2.0 * k / kk, l) * s;
}

// ---- Potential integrals -----------------------------------------------------------------------

// For the unnormalised ETO f = e^(-rho/2) rho^l sum c_i rho^i, rho = t r:
// int_0^r f r'^(l+2) dr' = t^-(l+3) sum c_i 2^(2l+3+i) gamma(2l+3+i, rho/2),
// int_r^inf f r'^(1-l) dr' = t^(l-2) sum c_i 2^(2+i) Gamma(2+i, rho/2).
double qnl(int n, int l, double r)
{
    if (!valid_nl(n, l)) return 0.0;
    tnl_init();
    if (r < 0.1) r = 0.1;
    double t = t_factor, half = 0.5 * t * r;
    const double *c = tnlk + coef_index(n, l, 0);
    double inner = 0.0, outer = 0.0;
    for (int i = 0; i <= n - l - 1; i++) {
        inner += c[i] * std::ldexp(igam(2 * l + 3 + i, half), 2 * l + 3 + i);
        outer += c[i] * std::ldexp(jgam(2 + i, half), 2 + i);
    }
    inner *= std::pow(t, -(l + 3));
    outer *= std::pow(t, l - 2);
    return std::pow(r, -(l + 1)) * inner + std::pow(r, l) * outer;
}

void qnl_all_bar_dev(int N, double *out, double r)
{
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) out[nl_index(n, l)] = qnl(n, l, r);
}

void qnl_all_bar(int N, double *out, double r)
{
    if (N < 1) return;
    if (N > kTableOrder) {
        qov_err("qnl_all_bar: radial order %d out of range.\n", N);
        return;
    }
    tnl_init();
    if (r < 0.1) r = 0.1;
    double t = t_factor, half = 0.5 * t * r;
    // The incomplete Gamma values depend on the exponent only: make each once.
    double lower[2 * kTableOrder + 2], upper[kTableOrder + 2];
    for (int s = 3; s <= 2 * N + 1; s++) lower[s] = std::ldexp(igam(s, half), s);
    for (int s = 2; s <= N + 1; s++) upper[s] = std::ldexp(jgam(s, half), s);
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            const double *c = tnlk + coef_index(n, l, 0);
            double inner = 0.0, outer = 0.0;
            for (int i = 0; i <= n - l - 1; i++) {
                inner += c[i] * lower[2 * l + 3 + i];
                outer += c[i] * upper[2 + i];
            }
            out[nl_index(n, l)] =
                std::pow(r, -(l + 1)) * std::pow(t, -(l + 3)) * inner + std::pow(r, l) * std::pow(t, l - 2) * outer;
        }
}

// For the unnormalised GTO f = rho^(l/2) e^(-rho/2) sum c_i rho^i, rho = r^2/q:
// int_0^r f r'^(l+2) dr' = q^((l+3)/2)/2 sum c_i 2^(l+i+3/2) gamma(l+i+3/2, rho/2),
// int_r^inf f r'^(1-l) dr' = q^((2-l)/2)/2 sum c_i 2^(i+1) Gamma(i+1, rho/2).
void wnl_all_bar(int N, double *out, double r)
{
    if (N < 1) return;
    if (N > kTableOrder) {
        qov_err("wnl_all_bar: radial order %d out of range.\n", N);
        return;
    }
    hnl_init();
    if (r < 0.001) r = 0.001;
    double q = h_factor, half = 0.5 * r * r / q;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            const double *c = hnlk + coef_index(n, l, 0);
            double inner = 0.0, outer = 0.0;
            for (int i = 0; i <= n - l - 1; i++) {
                double s = l + i + 1.5;
                inner += c[i] * std::pow(2.0, s) * igam(s, half);
                outer += c[i] * std::ldexp(jgam(i + 1, half), i + 1);
            }
            inner *= 0.5 * std::pow(q, 0.5 * (l + 3));
            outer *= 0.5 * std::pow(q, 0.5 * (2 - l));
            out[nl_index(n, l)] = std::pow(r, -(l + 1)) * inner + std::pow(r, l) * outer;
        }
}

// ---- Binomial coefficients ---------------------------------------------------------------------

static const int kBinomialTop = 66;
static double bcf[(kBinomialTop + 1) * (kBinomialTop + 2) / 2];
static bool bcf_made = false;

void bcf_init()
{
    if (bcf_made) return;
    for (int n = 0; n <= kBinomialTop; n++) {
        double *row = bcf + n * (n + 1) / 2;
        row[0] = row[n] = 1.0;
        const double *above = bcf + (n - 1) * n / 2;
        for (int k = 1; k < n; k++) row[k] = above[k - 1] + above[k];
    }
    bcf_made = true;
}

double bcf_test(int n, int k)
{
    bcf_init();
    if (n < 0 || n > kBinomialTop || k < 0 || k > n) return 0.0;
    return bcf[n * (n + 1) / 2 + k];
}
