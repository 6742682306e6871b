// Radial basis functions of the radial-angular expansions: Gaussian-type (GTO, shape) and
// exponential-type (ETO, electrostatics) functions R_nl, n = 1..N, l = 0..n-1, orthonormal with
// weight r^2; their norms, Laplacian matrix elements and shared Laguerre tables.
// Radial tables are packed by (n, l) at n(n-1)/2 + l: N(N+1)/2 entries.
#pragma once

// ---- Scale settings --------------------------------------------------------------------------
void hnl_factor(double q);  // GTO width q (A^2): h_factor = q, h_sqrt = sqrt(q), h_norm
double hnl_scale();         // q
void tnl_factor(double x);  // ETO: t_factor = 2x, t_norm = |2x|^1.5
double tnl_scale();         // t_factor / 2
void wnl_factor(double x);
double wnl_scale();
void rnl_factor(double x);  // cubic-radius basis: r_factor = 1/x, r_norm = |1/x|^1.5
double rho_r(double r);     // (r_factor r)^3 / 3

// ---- Values of all (n, l) at one radius ------------------------------------------------------
// Unnormalised GTO (r/sqrt(q))^l exp(-rho/2) L^(l+1/2)_(n-l-1)(rho), rho = r^2/q.
void hnl_all_bar(int N, double *out, double r);
double hnl_norm(int n, int l);
void hnl_all_norm(int N, double *out);
// Unnormalised ETO exp(-rho/2) rho^l L^(2l+2)_(n-l-1)(rho), rho = t_factor r (r < 0.1 taken as 0).
void tnl_all_bar(int N, double *out, double r);
double tnl_norm(int n, int l);
void tnl_all_norm(int N, double *out);
// sqrt((n-l-1)!/Gamma(n+1/2)) and sqrt((n-l-1)!/(n+l+1)!); 0 unless 0 <= l < n.
double lna_1l_half_norm(int n, int l);
double lna_2l_two_norm(int n, int l);
// out[k] = L^a_k(x), k = 0..K (out[0] and out[1] always written).
void lna_all_vec(int K, double *out, double a, double x);
// out[n(n-1)/2 + l] = L^(a0 + l step)_(n-l-1)(x) for all n <= N, l < n.
void lna_all_bar(int N, int step, double *out, double a0, double x);
// s-type Gaussians L^(1/2)_k(x^2) exp(-x^2/2), x = r/sigma, k = 0..N-1 (out holds >= 2 doubles);
// hn_all_bar2 takes the squared radius; hn_norm(n, sigma) = sqrt(2/sigma^3) lna_1l_half_norm(n, 0).
void hn_all_bar(int N, double *out, double r, double sigma);
void hn_all_bar2(int N, double *out, double r2, double sigma);
double hn_norm(int n, double sigma);

// ---- Laplacian matrix elements -----------------------------------------------------------------
// -integral of (R_nl' R_n'l' r^2 + l(l+1) R_nl R_n'l) dr between normalised functions;
// 0 when l >= n or l >= n'. tnjl for the ETO, hnjl for the GTO.
double tnjl(int n, int np, int l);
double hnjl(int n, int np, int l);

// ---- Powers and coefficient tables -------------------------------------------------------------
// Makes the powers x^k valid for k = 0..n (n <= 67; above, a warning and n = 67).
void set_r_powers(int n, double x);
// The powers table: entry k = x^k for k = 0..67, entry -1 = 0.
const double *qov_r_powers();
// Coefficient of x^i in L^(l+1/2)_(n-l-1) (hnlk), L^(2l+2)_(n-l-1) (tnlk) and L^(2l)_(n-l-1)
// (knlk), for n <= 32, l < n, i <= n-l-1; 0 outside.
double hnlk_coef(int n, int l, int i);
double tnlk_coef(int n, int l, int i);
double knlk_coef(int n, int l, int i);
void knl_init();

// ---- Single functions and further bases --------------------------------------------------------
double hnl(int n, int l, double r);                 // one normalised GTO value
double lna_1l_half(int n, int l, double x);         // lna_1l_half_norm x L^(l+1/2)_(n-l-1)(x)
double lna_1l_half_bar(int n, int l, double x);     // the same from a table kept for the last x
double lna_1l_half_ser(int n, int l, double x);     // the same from the hnlk series
// Same values by the variant routines.
void hlna_all_vec(int K, double *out, double a, double x);
void hlna_all_bar(int N, int step, double *out, double a0, double x);
void hhnl_all_bar(int N, double *out, double r);
double hhnl_norm(int n, int l);
double hlna_1l_half_norm(int n, int l);
void lna_all_bar_old(int N, int step, double *out, double a0, double x);
// Normalised Laguerre function sqrt(k!/Gamma(k+a+1)) L^a_k(x), k <= 32, by recurrence (lna,
// lna_rec) or by the explicit sum (lna_ser).
double lna(int k, double a, double x);
double lna_rec(int k, double a, double x);
double lna_ser(int k, double a, double x);
double lpq(int p, int q, double x);
// Hydrogen-like functions.
double rhonl(int n, int l, double x);
double rnl_rho(int n, int l, double r);
// ETO from the tnlk series: normalised polynomial, its derivative, the value, its r-derivative and
// its integral with r^2 between radii (both 0: 0..inf; r1 > r2: r1..inf; r1 = 0: 0..r2; else r1..r2).
double unl(int n, int l, double rho);
double dunl(int n, int l, double rho);
double tnl(int n, int l, double r);
double dtnl(int n, int l, double r);
double itnl(int n, int l, double r1, double r2);
// Cubic-radius basis r_norm exp(-rho/2) rho^l knl(n, l, rho), rho = rho_r(r).
double knl_norm(int n, int l);
double knl(int n, int l, double rho);
double dknl(int n, int l, double rho);
double rnl(int n, int l, double r);
double drnl(int n, int l, double r);
double irnl(int n, int l, double r1, double r2);
double snl(int n, int l, double k);
// Radial potential integrals r^-(l+1) int_0^r f r'^(l+2) + r^l int_r^inf f r'^(1-l) of the
// unnormalised ETO (qnl, qnl_all_bar, qnl_all_bar_dev; r < 0.1 taken as 0.1) and GTO
// (wnl_all_bar; r < 0.001 taken as 0.001).
double qnl(int n, int l, double r);
void qnl_all_bar(int N, double *out, double r);
void qnl_all_bar_dev(int N, double *out, double r);
void wnl_all_bar(int N, double *out, double r);
// Binomial coefficients n!/(k!(n-k)!) for n = 0..66; 0 outside.
void bcf_init();
double bcf_test(int n, int k);
