// Linear combinations, scalings and dot products of radial-angular coefficient vectors (the inner
// products of the docking and matching searches), and the further vector utilities: products,
// unit and n00 vectors, values at a point and a printout. State: the vector length D(N) of the
// last order asked by anlm_sum and anlm_mag (one cached pair each), process statics of this module.
#include "expansion/qov_vector.h"

#include <cmath>

#include "expansion/qov_radial.h"
#include "expansion/qov_ylm.h"
#include "runtime/qov_logger.h"

int anlm_dim(int N) { return N < 1 ? 0 : N * (N + 1) * (2 * N + 1) / 6; }

// Cached (N, D(N)) pairs of the dot product and the magnitude.
static int sum_order = 0, sum_dim = 0;
static int mag_order = 0, mag_dim = 0;

void anlm_add(int N, const double *a, const double *b, double *c, double s)
{
    int d = anlm_dim(N);
    if (s == 1.0)
        for (int i = 0; i < d; i++) c[i] = a[i] + b[i];
    else if (s == -1.0)
        for (int i = 0; i < d; i++) c[i] = a[i] - b[i];
    else
        for (int i = 0; i < d; i++) c[i] = std::fma(s, b[i], a[i]);
}

void anlm_scale(int N, const double *a, double *b, double s)
{
    int d = anlm_dim(N);
    for (int i = 0; i < d; i++) b[i] = s * a[i];
}

void anlm_accum(int N, const double *a, double *acc)
{
    int d = anlm_dim(N);
    for (int i = 0; i < d; i++) acc[i] += a[i];
}

static double flat_dot(int d, const double *a, const double *b)
{
    double s = 0.0;
    for (int i = 0; i < d; i++) s = std::fma(a[i], b[i], s);
    return s;
}

double anlm_sum(int N, const double *a, const double *b)
{
    if (N != sum_order) {
        sum_order = N;
        sum_dim = anlm_dim(N);
    }
    if (sum_dim < 1) return 0.0;
    return flat_dot(sum_dim, a, b);
}

double anlm_mag(int N, const double *a)
{
    if (N != mag_order) {
        mag_order = N;
        mag_dim = anlm_dim(N);
    }
    if (mag_dim < 1) return 0.0;
    return std::sqrt(flat_dot(mag_dim, a, a));
}

double dot_anlm(int count, int N, const double *a, const double *b)
{
    if (count < 1) return 0.0;
    int d = anlm_dim(N);
    double total = 0.0;
    for (int k = 0; k < count; k++) total += anlm_sum(N, a + (long)k * d, b + (long)k * d);
    return total;
}

void anlm_zero(int N, double *a)
{
    int d = anlm_dim(N);
    for (int i = 0; i < d; i++) a[i] = 0.0;
}

void anlm_unit(int N, double *a)
{
    int d = anlm_dim(N);
    if (d < 1) return;
    double v = 1.0 / std::sqrt((double)d);
    for (int i = 0; i < d; i++) a[i] = v;
}

void anlm_n00(int N, const double *src, double *dst)
{
    anlm_zero(N, dst);
    for (int n = 1; n <= N; n++) dst[anlm_index(n, 0, 0)] = src[n - 1];
}

void anlm_mult(int N, const double *a, const double *b, double *c)
{
    int d = anlm_dim(N);
    for (int i = 0; i < d; i++) c[i] = a[i] * b[i];
}

void anlm_mult_bar(int N, const double *a, const double *b, double *c)
{
    // The entries m and -m are done together, so c may be a or b.
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            int centre = anlm_index(n, l, 0);
            for (int m = 0; m <= l; m++) {
                double plus = a[centre + m] * b[centre - m];
                double minus = a[centre - m] * b[centre + m];
                c[centre + m] = plus;
                c[centre - m] = minus;
            }
        }
}

// Sum over n, l, m of a_nlm R_nl(r) Y_lm(theta, phi) for a radial function R.
static double expansion_value(int N, const double *a, double r, double theta, double phi,
                              double (*radial)(int, int, double))
{
    if (N < 1) return 0.0;
    if (N > 32) {
        qov_err("Expansion order out of range: %d\n", N);
        return 0.0;
    }
    double z[65];
    zm_all(N - 1, z, phi);
    double sum = 0.0;
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            double rad = radial(n, l, r);
            int centre = anlm_index(n, l, 0);
            double part = 0.0;
            for (int m = -l; m <= l; m++) part += a[centre + m] * plm(l, m, theta) * z[32 + m];
            sum += rad * part;
        }
    return sum;
}

double anlm_value(int N, const double *a, double r, double theta, double phi)
{
    return expansion_value(N, a, r, theta, phi, rnl);
}

double anlm_value_t(int N, const double *a, double r, double theta, double phi)
{
    return expansion_value(N, a, r, theta, phi, tnl);
}

double anlm_value_h(int N, const double *a, double r, double theta, double phi)
{
    return expansion_value(N, a, r, theta, phi, hnl);
}

void rp_nlm(int N, double *out, double r, double theta)
{
    if (N > 32) {
        qov_err("Expansion order out of range: %d\n", N);
        return;
    }
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            double rad = rnl(n, l, r);
            int centre = anlm_index(n, l, 0);
            for (int m = 0; m <= l; m++) out[centre + m] = out[centre - m] = rad * plm(l, m, theta);
        }
}

void anlm_print(int N, const double *a)
{
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int m = -l; m <= l; m++) qov_msg("A[%2d,%2d,%3d] = %12.6lf\n", n, l, m, a[anlm_index(n, l, m)]);
}
