// Factorials, exact factorial ratios and gamma functions.
//
// Ratios of large factorials are formed with a prime-exponent accumulator:
// add factorials, rising/falling products and powers with a count (+1 into the
// numerator, -1 into the denominator), then evaluate once with sp_ans(). The
// accumulator is a single module-wide object and is not re-entrant: make all
// additions and call sp_ans() before any other code adds to it.
#pragma once

// Accumulator.
void sp_fac(int count, int n);            // n!
void sp_fall(int sign, int n, int k);     // n (n-1) ... (n-k+1)
void sp_rise(int sign, int n, int k);     // n (n+1) ... (n+k-1)
void sp_rise2(int count, int n);          // (1/2)_n = (1/2)(3/2)...(n-1/2)
void sp_fall2(int count, int n, int k);   // (n+1/2)(n-1/2)...(n-k+3/2)
void sp_pow(int count, int b, int p);     // b^p
double sp_ans();                          // evaluate and clear

// Tables: n! for 0..170, (1/2)_n for 0..128. Out of range: message, 1.0.
double hfac(int n);
double fac(int n);
double rfac2(int n);
double gam2(int n);                       // Gamma(n + 1/2)

void print_primes();

// Falling, rising and binomial products in double.
double ffac(int n, double x);
double hffac(int n, double x);
double rfac(int n, double x);
double hrfac(int n, double x);
double gbcf(int n, double x);
double g2mg2(int a, int b);               // Gamma(a+1/2) Gamma(b+1/2)
double g2dg2(int a, int b);               // Gamma(a+1/2) / Gamma(b+1/2)

// Integrals of t^n e^(-xt): over [1, inf) (bk), [0, inf) (ck), [0, 1] (ak).
double bk_beta(int n, double x);
double ck_beta(int n, double x);
double ak_beta(int n, double x);

// Gamma, Beta and the (unnormalised) incomplete Gamma and Beta functions.
double gam_general(double x);
double gam(double x);
double ig_ser(double a, double x);
double ig_cf(double a, double x);
double igam(double a, double x);          // lower gamma(a, x)
double jgam(double a, double x);          // upper Gamma(a, x)
double bet(double a, double b);
double ib_cf(double a, double b, double x);
double ibet(double a, double b, double x); // B_x(a, b)
double jbet(double a, double b, double x); // B(a, b) - B_x(a, b)
