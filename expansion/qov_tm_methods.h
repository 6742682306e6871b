// Further ways of making translation matrices, beside the series: numerical quadrature over
// momentum space (method 0), a matrix held in multiple precision in the basis of single-power
// functions (the j basis, method 2), and the power-series and block variants. Results are in the
// storage order of the translation-matrix handle; like the series they are the re-expansion about
// +|R| z unless a routine says it is negated.
#pragma once

#include <gmp.h>

// ---- Method 0: quadrature over momentum space (double precision) -------------------------------
extern int n_step;  // quadrature points (200)
void tm_gto_num(int N, double *out, double R);
void tm_eto_num(int N, double *out, double R);

// ---- Method 2: the j basis (multiple precision) -------------------------------------------------
// A j-basis vector is packed like a coefficient vector with l + j + 1 in the place of n.
void hnlj_init();  // Gaussian-type functions as sums of single powers
void cnlj_init();  // exponential-type likewise
void tm_methods_free_tables();  // releases hnlj and cnlj (rebuilt at the next precision)
mpf_t *ts_gto(int N, double x);  // tm_dim(N) numbers; x = |R| / (2 sqrt(h))
mpf_t *ts_eto(int N, double y);  // y = |R| t
mpf_t *tv_gto(int N, double R);  // ts_gto, negated for R > 0
mpf_t *tw_eto(int N, double R);  // ts_eto, negated for R > 0
void tm_neg_mpf(int N, mpf_t *T);
void tm_apply_mpf(int N, const mpf_t *T, const mpf_t *a, mpf_t *b);
void anlm_to_ajlm_gto(int N, const mpf_t *a, mpf_t *c);
void ajlm_to_anlm_gto(int N, const mpf_t *c, mpf_t *a);
void anlm_to_ajlm_eto(int N, const mpf_t *a, mpf_t *c);
void ajlm_to_anlm_eto(int N, const mpf_t *c, mpf_t *a);
void tv_apply(int N, const mpf_t *T, const double *a, double *b);  // Gaussian-type
void tw_apply(int N, const mpf_t *T, const double *a, double *b);  // exponential-type

// ---- Earlier variants ---------------------------------------------------------------------------
// The whole matrix by the j basis in double (negated for R >= 0).
void tm_gto_power(int N, double *out, double R);
void tm_eto_power(int N, double *out, double R);
// The block l = l' = 0 of the Gaussian-type matrix, N(N+1)/2 doubles at n(n-1)/2 + n' - 1 for
// n' <= n: by quadrature with j_0 (tu_gto) or by the power series (tu_gto_power); a new array
// from the heap that the caller releases.
double *tu_gto(int N, double R);
double *tu_gto_power(int N, double R);
// (-1)^m (2l+1) sum over even L <= 80 of (2L+1) 3j(l l L; 0 0 0) 3j(l l L; m -m 0) j_L(|R|),
// times (-1)^l for R < 0.
double tlm(int l, int m, double R);
