// Algebra on radial-angular coefficient vectors: entry (n, l, m) at n(n-1)(2n-1)/6 + l(l+1) + m,
// n = 1..N, l = 0..n-1, m = -l..l; D(N) = N(N+1)(2N+1)/6 entries for order N. Channels of one
// model are consecutive vectors. An order below 1 makes every operation a no-op or a zero result.
#pragma once

// D(N), 0 for N < 1; and the index of entry (n, l, m).
int anlm_dim(int N);
inline int anlm_index(int n, int l, int m) { return n * (n - 1) * (2 * n - 1) / 6 + l * (l + 1) + m; }

void anlm_add(int N, const double *a, const double *b, double *c, double s);  // c = a + s b
void anlm_scale(int N, const double *a, double *b, double s);                 // b = s a
void anlm_accum(int N, const double *a, double *acc);                         // acc += a
double anlm_sum(int N, const double *a, const double *b);                     // dot product
double anlm_mag(int N, const double *a);                                      // Euclidean norm
// Sum over the count consecutive channel pairs of their dot products.
double dot_anlm(int count, int N, const double *a, const double *b);

void anlm_zero(int N, double *a);
void anlm_unit(int N, double *a);                              // every entry 1/sqrt(D(N))
void anlm_n00(int N, const double *src, double *dst);          // dst[n,0,0] = src[n-1], rest 0
void anlm_mult(int N, const double *a, const double *b, double *c);      // c_i = a_i b_i
void anlm_mult_bar(int N, const double *a, const double *b, double *c);  // c_nlm = a_nlm b_nl(-m)

// Value of the expansion at (r, theta, phi) with the cubic-radius (rnl), exponential-type (tnl)
// and Gaussian-type (hnl) radial bases.
double anlm_value(int N, const double *a, double r, double theta, double phi);
double anlm_value_t(int N, const double *a, double r, double theta, double phi);
double anlm_value_h(int N, const double *a, double r, double theta, double phi);
// out[n,l,m] = out[n,l,-m] = rnl(n, l, r) plm(l, |m|, theta).
void rp_nlm(int N, double *out, double r, double theta);
// One message line per entry.
void anlm_print(int N, const double *a);
