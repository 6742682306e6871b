// Scalar special functions shared by the expansion mathematics and other
// subsystems: cached exponential, quadratic roots, Kronecker delta, parity
// signs, square-root tables, Bessel J_n by its series, partial sums of the
// exponential series, the confluent hypergeometric function 1F1 and complex
// arithmetic on a two-double record.
#pragma once

struct qov_complex {
  double re;
  double im;
};

// Convergence tolerances (1e-16 and its square); qov_eigen_tol sets both and the
// geometry eigen solvers' mat_eigen_tol.
extern double deigen_tol;
extern double heigen_tol;
void qov_eigen_tol(double t);

double exp_r(double x);  // exp(x), the value for the last argument kept
int quad_roots(double a, double b, double c, double &r1, double &r2);
int kronecker(int i, int j);  // 1 when equal, else 0
double neg1_m(int m);         // (-1)^m
int odd_m(int m);
int even_m(int m);

double sqrtn(int n);     // sqrt(n) from a table of 0..170
double hsqrt(double x);  // Newton square root
double hsqrtn(int n);    // sqrt(n) from a table filled by hsqrt

double jlx(int n, double x);   // Bessel J_n(x), 399-term power series
double sump(int n, double x);  // sum over i = 0..n of x^i / i!, n <= 66

// Confluent hypergeometric function 1F1(a; b; x).
double h1f1(double a, double b, double x);
double h1f1_ser(double a, double b, double x);
void h1f1z(double a, double b, qov_complex z, qov_complex *value, qov_complex *derivative);
double h1f1_rk(double a, double b, double x);

// Complex arithmetic, by value.
qov_complex cmake(double re, double im);
void cunpack(qov_complex c, double &re, double &im);
qov_complex cadd(qov_complex a, qov_complex b);
qov_complex csub(qov_complex a, qov_complex b);
qov_complex cneg(qov_complex a);
qov_complex cscale(qov_complex a, double s);
qov_complex cmul(qov_complex a, qov_complex b);
qov_complex cdiv(qov_complex a, qov_complex b);
