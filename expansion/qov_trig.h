// Trigonometric caches and the real azimuthal functions Z_m.
//
// Each angle role (phi, alpha, beta, gamma, theta, delta) keeps a table of
// cos(kx), sin(kx) or of powers cos^k x, sin^k x for the angle it saw last,
// filled by recurrences; indices above 32 fall back to the library. The
// roles never evict each other.
#pragma once

#include "expansion/qov_special.h"

void set_trig_cache(int n);  // lowers the highest cached index (max 32)

double cos_m_phi(int m, double x);
double sin_m_phi(int m, double x);
double cos_m_alpha(int m, double x);
double sin_m_alpha(int m, double x);
double cos_m_gamma(int m, double x);
double sin_m_gamma(int m, double x);
double cos_m_beta(int m, double x);
double sin_m_beta(int m, double x);

double cos_theta_n(int n, double x);  // cos^n x (negative n: reciprocal)
double sin_theta_n(int n, double x);
double cos_delta_n(int n, double x);
double sin_delta_n(int n, double x);
double cos_beta2_n(int n, double x);  // cos^n (x/2), n up to 64 from the table
double sin_beta2_n(int n, double x);

// Fills cos(mx), sin(mx) for m = -N..N (N <= 32) and hands back pointers to
// the m = 0 entries; valid until the next call at another angle.
void set_phi_cache(int N, double **c, double **s, double x);

double zm_bar(int m, double phi);  // cos(m phi), 1, sin(|m| phi)
double zm_norm(int m);             // 1/sqrt(2 pi) for m = 0, else 1/sqrt(pi)
double zm(int m, double phi);
double dzm(int m, double phi);
double izm(int m, double phi1, double phi2);
qov_complex eim(int m, double phi);  // (cos m phi, sin m phi) / sqrt(2 pi)

// Diagnostics of the caches: the angle a role's tables hold and the count of
// valid entries of its cosine (table 0) or sine (table 1) table. Roles:
// "phi", "alpha", "gamma", "beta", "beta2" (half-angle powers), "theta",
// "delta"; an unknown role gives -1.
double trig_cache_key(const char *role);
int trig_cache_count(const char *role, int table);
