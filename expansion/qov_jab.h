// Jacobi polynomials P^(a,b)_n and the momentum-space exponential-type functions: the Fourier-Bessel
// transforms of the exponential-type radial basis, functions of q = k / p_factor through
// y = (q^2 - 1) / (q^2 + 1). Radial tables are packed by (n, l) at n(n-1)/2 + l.
#pragma once

void pnl_factor(double p);  // the momentum scale p_factor (0.5 at start)
double pnl_scale();
double pnl_norm(int n, int l);
double pkl_ser(int k, int l, double x);                // P^(l+3/2, l+1/2)_k(x), the two-factor sum
void pkl_all_vec(int K, int l, double *out, double x);  // the same for k = 0..K by recurrence
double pkl_ser_shift(int k, int l, double x);          // the same as a series in powers of (x - 1)
double pnl(int n, int l, double k);                    // normalised momentum function at k
// Unnormalised values (q/(q^2+1))^l (q^2+1)^-2 P^(l+3/2, l+1/2)_(n-l-1)(y) for all n <= N, l < n.
void pnl_all_bar(int N, double *out, double k);
// Jacobi polynomial P^(a,b)_n(x), x limited to [-1, 1]: by its series in (x - 1)/2 (pab), the
// explicit sum in (x - 1) and (x + 1) (pab_reference) and the series in (x - 1) (pab_shift).
double pab(int n, double a, double b, double x);
double pab_reference(int n, double a, double b, double x);
double pab_shift(int n, double a, double b, double x);
double pab_norm(int n, double a, double b);
double jab(int n, double a, double b, double x);  // orthonormal under (1-x)^a (1+x)^b on [-1, 1]
