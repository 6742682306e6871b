// Radial basis functions: orthonormality and Laplacian elements by generalised Gauss-Laguerre
// quadrature, Laguerre tables against closed forms, and the further bases against numerical
// integration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "expansion/qov_radial.h"

namespace {

// Checks radial basis routines against independently built references: a Gauss-Laguerre rule made
// here in long double, Simpson integration, finite differences and standard-library polynomials.
// The quadrature is tested first on known moments and then serves as the reference for overlaps
// and Laplacian elements. Sets of functions sit in packed arrays addressed through nl, usually
// unnormalised, so the tests multiply by the matching norm before comparing. The scale settings
// are shared by the whole process: a test that changes one puts it back before it ends, because
// later tests rely on the starting values.
const int kN = 32;
const int kPacked = kN * (kN + 1) / 2;
// Row n of the packed triangle starts after the 1 + 2 + ... + (n-1) entries of the lower rows, and
// l runs from 0 to n-1. For example nl(3, 1) = 3 + 1 = 4, and nl(32, 31) = 527 is the last slot of
// kPacked. The index does not depend on the highest order, so a table filled to a smaller order is
// a prefix of a larger one.
int nl(int n, int l) { return n * (n - 1) / 2 + l; }

// ---- Generalised Gauss-Laguerre quadrature (weight x^alpha e^-x), in long double --------------

struct Quadrature {
    // Nodes and weights are parallel arrays, nodes ascending. The weights already contain x^alpha
    // e^-x, so an integrand must have that factor removed before it is summed.
    std::vector<long double> x, w;
};

// L^alpha_m(x) and L^alpha_(m-1)(x) by the three-term recurrence.
void laguerre_pair(int m, long double alpha, long double x, long double &pm, long double &pm1)
{
    // p0 and p1 start as degrees 0 and 1. For m = 1 the loop below does not run and these two are
    // the answer; m = 0 needs its own exit because there is no lower degree, and 0 stands in for
    // it.
    long double p0 = 1.0L, p1 = 1.0L + alpha - x;
    if (m == 0) {
        pm = p0;
        pm1 = 0.0L;
        return;
    }
    for (int k = 1; k < m; k++) {
        // Advances from degrees k-1 and k to k+1. With alpha = 0, x = 2 and k = 1 this gives ((3 -
        // 2) * -1 - 1 * 1) / 2 = -1, which is 1 - 2x + x^2/2 at x = 2.
        long double p2 = ((2 * k + 1 + alpha - x) * p1 - (k + alpha) * p0) / (k + 1);
        p0 = p1;
        p1 = p2;
    }
    pm = p1;
    pm1 = p0;
}

// Eigenvalues of the symmetric tridiagonal Jacobi matrix by implicit QL, polished by Newton on
// L^alpha_m; weights from the nodes by the closed formula.
Quadrature gauss_laguerre(int m, long double alpha)
{
    // d is the diagonal and e[i-1] couples rows i-1 and i. The last element of e couples nothing,
    // but it must exist because the sweep below writes e[mm] with mm up to m-1.
    std::vector<long double> d(m), e(m, 0.0L);
    for (int i = 0; i < m; i++) d[i] = 2 * i + alpha + 1;
    for (int i = 1; i < m; i++) e[i - 1] = sqrtl(i * (i + alpha));
    for (int l = 0; l < m; l++) {
        // The cap of 200 bounds the work for one eigenvalue; normal exit is the break taken once
        // e[l] has become negligible.
        for (int iter = 0; iter < 200; iter++) {
            int mm = l;
            // Finds the end of the block starting at l that is still coupled, by looking for the
            // first off-diagonal element negligible beside its two diagonal neighbours. If that is
            // e[l] itself, or l is the last row, mm stays at l and d[l] is finished.
            for (; mm < m - 1; mm++) {
                long double dd = fabsl(d[mm]) + fabsl(d[mm + 1]);
                if (fabsl(e[mm]) <= 1e-19L * dd) break;
            }
            if (mm == l) break;
            // Forms the shift from the leading 2x2 block. e[l] cannot be zero here, since the
            // search above would have stopped at l. In the next step r takes the sign of g, so the
            // denominator adds two numbers of equal sign and does not cancel.
            long double g = (d[l + 1] - d[l]) / (2.0L * e[l]);
            long double r = hypotl(g, 1.0L);
            g = d[mm] - d[l] + e[l] / (g + (g >= 0 ? fabsl(r) : -fabsl(r)));
            long double s = 1.0L, c = 1.0L, p = 0.0L;
            int i = mm - 1;
            // Plane rotations run from the bottom of the block up to l, carrying the out-of-band
            // element along. s, c and p pass from one rotation to the next, so the order of the
            // updates inside the loop matters.
            for (; i >= l; i--) {
                long double f = s * e[i], b = c * e[i];
                r = hypotl(f, g);
                e[i + 1] = r;
                // A zero radius leaves the rotation undefined. The pending correction p is taken
                // off the diagonal, the block is cut at mm, and the sweep is abandoned.
                if (r == 0.0L) {
                    d[i + 1] -= p;
                    e[mm] = 0.0L;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0L * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
            }
            // i is still at least l only if the sweep was cut short. The closing updates below
            // assume a completed sweep, so they are skipped and the block search starts again.
            if (r == 0.0L && i >= l) continue;
            d[l] -= p;
            e[l] = g;
            e[mm] = 0.0L;
        }
    }
    // QL does not deliver the eigenvalues in order. Sorting them alone is enough, because each
    // weight is computed afterwards from its own node and no eigenvectors have to be permuted
    // along.
    std::sort(d.begin(), d.end());
    Quadrature q;
    for (int i = 0; i < m; i++) {
        long double x = d[i], pm, pm1;
        // The eigenvalues are close starting points, and eight Newton steps bring them to the
        // roots of the polynomial. The derivative comes from x L'_m = m L_m - (m + alpha) L_(m-1),
        // which needs x nonzero; the roots are positive for alpha > -1.
        for (int it = 0; it < 8; it++) {
            laguerre_pair(m, alpha, x, pm, pm1);
            long double dp = (m * pm - (m + alpha) * pm1) / x;
            x -= pm / dp;
        }
        // The pair has to be evaluated again because the last Newton step moved x after pm and pm1
        // were computed.
        laguerre_pair(m, alpha, x, pm, pm1);
        long double dp = (m * pm - (m + alpha) * pm1) / x;
        // At a root the slope and L_(m-1) have opposite signs, so the leading minus makes the
        // weight positive. For m = 1 the node is 1 + alpha, the slope is -1 and pm1 is 1, which
        // leaves Gamma(1 + alpha), the full integral of the weight function.
        long double w = -expl(lgammal(alpha + m) - lgammal((long double)m)) / (dp * m * pm1);
        q.x.push_back(x);
        q.w.push_back(w);
    }
    return q;
}

// A rule with 40 nodes is exact up to degree 2 * 40 - 1 = 79, the highest moment tried. The alphas
// reach from -0.5 to 64, the smallest and largest that the later tests ask for.
TEST(RadialQuadrature, GaussLaguerreIntegratesMomentsExactly)
{
    for (long double alpha : {-0.5L, 0.5L, 2.0L, 31.5L, 64.0L}) {
        Quadrature q = gauss_laguerre(40, alpha);
        for (int j : {0, 1, 5, 40, 79}) {
            long double s = 0;
            for (size_t i = 0; i < q.x.size(); i++) s += q.w[i] * powl(q.x[i], j);
            // The moment of x^j is Gamma(alpha + j + 1). It is compared as a ratio because for
            // alpha = 64 and j = 79 it is Gamma(144), far too large for an absolute tolerance.
            long double want = expl(lgammal(alpha + j + 1));
            EXPECT_NEAR((double)(s / want), 1.0, 1e-13) << "alpha=" << (double)alpha << " j=" << j;
        }
    }
}

// ---- Orthonormality ----------------------------------------------------------------------------

// Maximum deviation from the identity of the Gram matrix of one l, given the normalised values
// of all (n, l) at the quadrature nodes and the factor turning the node weight into r^2 dr.
double gram_deviation(int l, const Quadrature &q, const std::function<void(long double, double *)> &values,
                      const std::function<long double(long double)> &jacobian_over_weight)
{
    // For a given l the functions are n = l+1 to kN, so l = 31 leaves a single one. Index a in the
    // matrix stands for n = l + 1 + a.
    int count = kN - l;
    std::vector<long double> gram(count * count, 0.0L);
    std::vector<double> v(kPacked);
    for (size_t i = 0; i < q.x.size(); i++) {
        values(q.x[i], v.data());
        // The node weight contains rho^alpha e^-rho while the sampled functions contain their own
        // decay. The callback supplies the volume element divided by the weight function, so that
        // factor is not counted twice.
        long double f = q.w[i] * jacobian_over_weight(q.x[i]);
        for (int a = 0; a < count; a++)
            for (int b = 0; b < count; b++) gram[a * count + b] += f * v[nl(l + 1 + a, l)] * v[nl(l + 1 + b, l)];
    }
    double worst = 0;
    for (int a = 0; a < count; a++)
        for (int b = 0; b < count; b++)
            worst = std::max(worst, (double)fabsl(gram[a * count + b] - (a == b ? 1.0L : 0.0L)));
    return worst;
}

TEST(RadialBasis, GaussianTypeFunctionsAreOrthonormalUpToOrder32)
{
    // The functions depend on rho = r^2 / q, so nodes in rho are turned into radii by r = sqrt(q
    // rho). The product of two functions and the volume element is then rho^(l+1/2) e^-rho times a
    // polynomial of degree at most 62, which the 40-node rule integrates exactly.
    const long double qf = hnl_scale();
    std::vector<double> norms(kPacked);
    hnl_all_norm(kN, norms.data());
    for (int l = 0; l < kN; l++) {
        long double alpha = l + 0.5L;
        Quadrature q = gauss_laguerre(40, alpha);
        auto values = [&](long double rho, double *v) {
            hnl_all_bar(kN, v, (double)sqrtl(qf * rho));
            for (int i = 0; i < kPacked; i++) v[i] *= norms[i];
        };
        // r = sqrt(q rho): r^2 dr = q^1.5 sqrt(rho)/2 d rho.
        auto jac = [&](long double rho) { return powl(qf, 1.5L) * sqrtl(rho) / 2 / (powl(rho, alpha) * expl(-rho)); };
        EXPECT_LT(gram_deviation(l, q, values, jac), 1e-11) << "l=" << l;
    }
}

TEST(RadialBasis, ExponentialTypeFunctionsAreOrthonormalUpToOrder32)
{
    std::vector<double> norms(kPacked);
    for (double x : {0.5, 0.35}) {  // t_factor 1.0 (the run's value) and 0.7
        // The norms depend on this setting, so they are computed after it is changed and again for
        // the second value. The variable rho is 2x times r.
        tnl_factor(x);
        long double t = 2.0L * x;
        tnl_all_norm(kN, norms.data());
        for (int l = 0; l < kN; l++) {
            // Two functions contribute rho^(2l) e^-rho and r^2 dr contributes rho^2, hence 2l + 2.
            // What remains is a polynomial of degree at most 62, within reach of the 40 nodes.
            long double alpha = 2 * l + 2;
            Quadrature q = gauss_laguerre(40, alpha);
            auto values = [&](long double rho, double *v) {
                tnl_all_bar(kN, v, (double)(rho / t));
                for (int i = 0; i < kPacked; i++) v[i] *= norms[i];
            };
            // rho = t r: r^2 dr = rho^2 / t^3 d rho.
            auto jac = [&](long double rho) { return rho * rho / (t * t * t) / (powl(rho, alpha) * expl(-rho)); };
            EXPECT_LT(gram_deviation(l, q, values, jac), 1e-11) << "l=" << l << " t=" << (double)t;
        }
    }
    // Puts the shared scale back; the start-value test and the Laplacian tests expect 0.5.
    tnl_factor(0.5);
}

TEST(RadialBasis, StartValuesAndSmallRadiusRule)
{
    EXPECT_EQ(hnl_scale(), 20.0);
    EXPECT_EQ(tnl_scale(), 0.5);
    double v[kPacked];
    hnl_all_bar(1, v, 0.0);
    // The expected number is sqrt(2 * 20^-1.5 / Gamma(1.5)), the norm for q = 20, because the
    // unnormalised function is 1 at the origin.
    EXPECT_NEAR(hnl_norm(1, 0) * v[0], 0.15884371319067556, 1e-16);
    EXPECT_NEAR(hnl(1, 0, 0.0), 0.15884371319067556, 1e-16);

    // r below 0.1 counts as 0 for the exponential-type functions: only l = 0 survives.
    double at0[kPacked], small[kPacked];
    tnl_all_bar(8, at0, 0.0);
    // The comparison below is exact: a radius of 0.05 must give the same bits as 0, not merely a
    // close value.
    tnl_all_bar(8, small, 0.05);
    for (int n = 1; n <= 8; n++)
        for (int l = 0; l < n; l++) {
            EXPECT_EQ(small[nl(n, l)], at0[nl(n, l)]);
            if (l == 0)
                EXPECT_NE(at0[nl(n, l)], 0.0);
            else
                EXPECT_EQ(at0[nl(n, l)], 0.0);
        }
    // Both unnormalised sets equal norm-free closed forms at one radius (t = 1, q = 20).
    double h[kPacked], t[kPacked];
    // With r = 2 the Gaussian variable is 4 / 20 = 0.2 and the exponential one is 2. For n = 3, l
    // = 1 the polynomial degree is 1, so the closed forms contain 2.5 - 0.2 and 5 - 2.
    hnl_all_bar(3, h, 2.0);
    tnl_all_bar(3, t, 2.0);
    double rho = 0.2;
    EXPECT_NEAR(h[nl(3, 1)], std::sqrt(rho) * std::exp(-rho / 2) * (2.5 - rho), 1e-15);
    EXPECT_NEAR(t[nl(3, 1)], 2.0 * std::exp(-1.0) * std::assoc_laguerre(1, 4, 2.0), 1e-15);
}

// ---- Laplacian elements ------------------------------------------------------------------------

TEST(RadialLaplacian, KnownElements)
{
    // The Gaussian entries follow from -(2n - l - 1/2) / q on the diagonal: n = 4, l = 2 gives
    // -5.5 / 20 = -0.275. Next to it, (2, 1, 0) is -sqrt(1.5) / 20, and two steps off the diagonal
    // the element vanishes. Entries with l equal to one of the orders must be 0 because no such
    // function exists.
    struct Case {
        const char *what;
        double got, want;
    } cases[] = {
        {"tnjl(1,1,0)", tnjl(1, 1, 0), -0.25},
        {"tnjl(2,2,1)", tnjl(2, 2, 1), -0.25},
        {"tnjl(2,1,0)", tnjl(2, 1, 0), -0.2886751346},
        {"tnjl(4,4,2)", tnjl(4, 4, 2), -0.3928571429},
        {"hnjl(1,1,0)", hnjl(1, 1, 0), -0.075},
        {"hnjl(2,1,0)", hnjl(2, 1, 0), -0.06123724357},
        {"hnjl(4,4,2)", hnjl(4, 4, 2), -0.275},
        {"hnjl(3,1,0)", hnjl(3, 1, 0), 0.0},
        {"tnjl(2,2,2)", tnjl(2, 2, 2), 0.0},
        {"hnjl(3,2,2)", hnjl(3, 2, 2), 0.0},
        // The double sum over Laguerre coefficients evaluated in exact rational arithmetic; in
        // double precision that sum is off by 1e10 at n = 32.
        {"tnjl(12,12,0)", tnjl(12, 12, 0), -3.9166666666666665},
        {"tnjl(20,18,0)", tnjl(20, 18, 0), -5.564663169543705},
        {"tnjl(32,32,0)", tnjl(32, 32, 0), -10.583333333333334},
        {"tnjl(32,31,1)", tnjl(32, 31, 1), -5.917819550754663},
    };
    for (const Case &c : cases) EXPECT_NEAR(c.got, c.want, 1e-10) << c.what;
}

// -integral of (R' R' r^2 + l(l+1) R R) dr by quadrature, the functions and their derivatives
// made here from the Laguerre recurrence and its derivative identity.
struct LaguerreRow {
    // Entry k belongs to degree k, so both arrays need kN + 1 places.
    std::vector<long double> value, slope;  // L^a_k(x), d/dx L^a_k(x) for k = 0..kN
};

LaguerreRow laguerre_row(long double a, long double x)
{
    LaguerreRow r;
    r.value.resize(kN + 1);
    r.slope.resize(kN + 1);
    r.value[0] = 1;
    r.value[1] = a + 1 - x;
    for (int k = 1; k < kN; k++) r.value[k + 1] = ((2 * k + a + 1 - x) * r.value[k] - (k + a) * r.value[k - 1]) / (k + 1);
    r.slope[0] = 0;
    // The derivative identity divides by x, so the row must not be requested at the origin;
    // quadrature nodes are positive. Degree 0 is set apart because it has no predecessor.
    for (int k = 1; k <= kN; k++) r.slope[k] = (k * r.value[k] - (k + a) * r.value[k - 1]) / x;
    return r;
}

TEST(RadialLaplacian, ExponentialTypeElementsMatchQuadrature)
{
    for (int l : {0, 1, 2, 7, 16, 31}) {
        // t = 1: integrand e^-rho rho^(2l) [P P' + l(l+1) L L'], P = (l - rho/2) L + rho L'.
        long double a = 2 * l + 2;
        // Differentiation lowers the power of rho by one, so the weight exponent is 2l although
        // the polynomials keep upper index 2l + 2. P has degree k + 1, which makes the product at
        // most degree 64 and still exact with 40 nodes.
        Quadrature q = gauss_laguerre(40, 2 * l);
        int count = kN - l;
        std::vector<long double> m(count * count, 0.0L);
        for (size_t i = 0; i < q.x.size(); i++) {
            long double x = q.x[i];
            LaguerreRow row = laguerre_row(a, x);
            for (int j = 0; j < count; j++)
                for (int k = 0; k < count; k++) {
                    // rho^(l-1) e^(-rho/2) times this factor is the derivative of rho^l e^(-rho/2)
                    // L. The common powers and the exponential are already in the quadrature
                    // weight.
                    long double pj = (l - x / 2) * row.value[j] + x * row.slope[j];
                    long double pk = (l - x / 2) * row.value[k] + x * row.slope[k];
                    m[j * count + k] += q.w[i] * (pj * pk + l * (l + 1) * row.value[j] * row.value[k]);
                }
        }
        for (int j = 0; j < count; j++)
            for (int k = 0; k < count; k++) {
                int n = l + 1 + j, np = l + 1 + k;
                // The minus sign comes from integrating the Laplacian by parts. The exponent is
                // the logarithm of both norms together, each sqrt(k! / Gamma(k + 2l + 3)) at t =
                // 1, so the large gamma values are never formed.
                long double want = -m[j * count + k] * expl(0.5L * (lgammal(j + 1) - lgammal(j + a + 1) +
                                                                  lgammal(k + 1) - lgammal(k + a + 1)));
                double got = tnjl(n, np, l);
                ASSERT_NEAR(got, (double)want, 1e-11 * std::max(1.0, std::fabs(got))) << n << "," << np << "," << l;
                // The operator is symmetric, so exchanging n and n' must give the same element
                // within rounding.
                ASSERT_NEAR(got, tnjl(np, n, l), 1e-12 * std::max(1.0, std::fabs(got)));
            }
    }
}

TEST(RadialLaplacian, GaussianTypeElementsMatchQuadrature)
{
    const long double qf = hnl_scale();
    for (int l : {0, 1, 3, 12, 31}) {
        // rho = r^2/q: integrand (e^-rho rho^(l-1/2)) [2 sqrt(q) P P' + l(l+1) sqrt(q)/2 L L'],
        // P = (l/2 - rho/2) L + rho L', with N^2 = 2 q^-1.5 k!/Gamma(n+1/2).
        long double a = l + 0.5L;
        // For l = 0 the exponent is -1/2: the weight is singular at the origin but integrable, and
        // the nodes stay off zero.
        Quadrature q = gauss_laguerre(40, l - 0.5L);
        int count = kN - l;
        std::vector<long double> m(count * count, 0.0L);
        for (size_t i = 0; i < q.x.size(); i++) {
            long double x = q.x[i];
            LaguerreRow row = laguerre_row(a, x);
            for (int j = 0; j < count; j++)
                for (int k = 0; k < count; k++) {
                    long double pj = (l / 2.0L - x / 2) * row.value[j] + x * row.slope[j];
                    long double pk = (l / 2.0L - x / 2) * row.value[k] + x * row.slope[k];
                    // The factor 2 sqrt(q) comes from (d rho / dr)^2 r^2 dr with d rho / dr = 2
                    // sqrt(rho / q). The centrifugal term has no such derivative factor and gets
                    // sqrt(q) / 2 instead.
                    m[j * count + k] += q.w[i] * sqrtl(qf) * (2 * pj * pk + l * (l + 1) / 2.0L * row.value[j] * row.value[k]);
                }
        }
        for (int j = 0; j < count; j++)
            for (int k = 0; k < count; k++) {
                int n = l + 1 + j, np = l + 1 + k;
                // This is the product of the norms of both functions, not the square of one: 2
                // q^-1.5 appears once and the square root covers the gamma ratios of n and n'.
                long double norm2 = 2 * powl(qf, -1.5L) *
                                    expl(0.5L * (lgammal(j + 1) - lgammal(n + 0.5L) + lgammal(k + 1) - lgammal(np + 0.5L)));
                long double want = -m[j * count + k] * norm2;
                ASSERT_NEAR(hnjl(n, np, l), (double)want, 1e-11) << n << "," << np << "," << l;
            }
    }
}

TEST(RadialLaplacian, ElementsFollowTheScaleSettings)
{
    // Laplacian elements scale as one over length squared. The exponential ones go with t^2, here
    // 0.6^2 = 0.36, and the Gaussian ones with 1/q, so halving q from 20 to 10 doubles -0.075 to
    // -0.15.
    tnl_factor(0.3);  // t_factor 0.6
    EXPECT_NEAR(tnjl(1, 1, 0), -0.25 * 0.36, 1e-15);
    EXPECT_NEAR(tnjl(2, 1, 0), -0.2886751345948129 * 0.36, 1e-14);
    tnl_factor(0.5);
    hnl_factor(10.0);
    EXPECT_NEAR(hnjl(1, 1, 0), -0.15, 1e-15);
    EXPECT_NEAR(hnl_norm(1, 0), std::sqrt(2 * std::pow(10.0, -1.5) / std::tgamma(1.5)), 1e-15);
    hnl_factor(20.0);
    EXPECT_NEAR(hnl_norm(1, 0), 0.15884371319067556, 1e-16);
}

// ---- Coefficient tables and Laguerre values ----------------------------------------------------

TEST(RadialTables, LaguerreCoefficientsAreExactFactorialRatios)
{
    for (int n = 1; n <= kN; n++)
        for (int l = 0; l < n; l++) {
            int k = n - l - 1;
            for (int i = 0; i <= k; i++) {
                long double sign = (i % 2) ? -1.0L : 1.0L;
                // The coefficient of x^i in a Laguerre polynomial of degree k. For n = 3, l = 1
                // this gives 120 / 24 = 5 and -120 / 120 = -1, that is 5 - x. The three families
                // differ in the upper index: 2l + 2, l + 1/2 and 2l.
                long double t = sign * expl(lgammal(n + l + 2) - lgammal(k - i + 1) - lgammal(2 * l + 3 + i) - lgammal(i + 1));
                long double h = sign * expl(lgammal(n + 0.5L) - lgammal(l + i + 1.5L) - lgammal(k - i + 1) - lgammal(i + 1));
                long double kk = sign * expl(lgammal(n + l) - lgammal(k - i + 1) - lgammal(2 * l + 1 + i) - lgammal(i + 1));
                ASSERT_NEAR(tnlk_coef(n, l, i) / (double)t, 1.0, 2e-15) << n << "," << l << "," << i;
                ASSERT_NEAR(hnlk_coef(n, l, i) / (double)h, 1.0, 2e-15) << n << "," << l << "," << i;
                ASSERT_NEAR(knlk_coef(n, l, i) / (double)kk, 1.0, 2e-15) << n << "," << l << "," << i;
            }
        }
    // Outside the table the answer is 0: an order above 32, l equal to n, or a power above the
    // degree, which is 1 for n = 3, l = 1.
    EXPECT_EQ(tnlk_coef(33, 0, 0), 0.0);
    EXPECT_EQ(hnlk_coef(3, 3, 0), 0.0);
    EXPECT_EQ(knlk_coef(3, 1, 2), 0.0);
}

TEST(RadialTables, LaguerreValuesAgreeAcrossRoutines)
{
    double x = 1.7;
    std::vector<double> a(kPacked), b(kPacked), c(kPacked);
    // The arguments 2 and 2.0 select the upper index 2l + 2. The first table is held to the
    // library polynomial, the other two must then match it bit for bit.
    lna_all_bar(kN, 2, a.data(), 2.0, x);
    lna_all_bar_old(kN, 2, b.data(), 2.0, x);
    hlna_all_bar(kN, 2, c.data(), 2.0, x);
    for (int n = 1; n <= kN; n++)
        for (int l = 0; l < n; l++) {
            double want = std::assoc_laguerre(n - l - 1, 2 * l + 2, x);
            ASSERT_NEAR(a[nl(n, l)], want, 1e-12 * std::max(1.0, std::fabs(want))) << n << "," << l;
            ASSERT_EQ(b[nl(n, l)], a[nl(n, l)]);
            ASSERT_EQ(c[nl(n, l)], a[nl(n, l)]);
        }
    // Two places are needed even for K = 0, since degree 1 is stored as well: 1 + 1.5 - 0.5 = 2.
    double out[2] = {0, 0};
    lna_all_vec(0, out, 1.5, 0.5);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);  // written even for K = 0

    // Normalised single functions: recurrence, explicit sum and closed form.
    for (int k : {0, 1, 5, 12})
        for (double aa : {0.5, 3.0, 6.5}) {
            double norm = std::sqrt(std::tgamma(k + 1.0) / std::tgamma(k + aa + 1.0));
            double want = lna_rec(k, aa, 2.3);
            EXPECT_NEAR(lna_ser(k, aa, 2.3), want, 1e-12 * std::max(1.0, std::fabs(want)));
            EXPECT_EQ(lna(k, aa, 2.3), want);
            // The library function takes an integer upper index, so the closed form can be used
            // for 3.0 but not for the half-integer values.
            if (aa == 3.0) {
                EXPECT_NEAR(want, norm * std::assoc_laguerre(k, 3, 2.3), 1e-13);
            }
        }
    EXPECT_EQ(lna(33, 1.0, 1.0), 0.0);
    // The series and table forms of the normalised GTO polynomial.
    for (int n : {1, 4, 9})
        for (int l = 0; l < n; l++)
            EXPECT_NEAR(lna_1l_half_ser(n, l, 0.8), lna_1l_half_bar(n, l, 0.8), 1e-12) << n << "," << l;
}

TEST(RadialTables, VariantRoutinesGiveTheSameGaussianValues)
{
    std::vector<double> a(kPacked), b(kPacked);
    hnl_all_bar(kN, a.data(), 6.3);
    hhnl_all_bar(kN, b.data(), 6.3);
    for (int n = 1; n <= kN; n++)
        for (int l = 0; l < n; l++) {
            ASSERT_EQ(a[nl(n, l)], b[nl(n, l)]);
            ASSERT_NEAR(hhnl_norm(n, l), hnl_norm(n, l), 1e-15 * hnl_norm(n, l));
            ASSERT_NEAR(hlna_1l_half_norm(n, l), lna_1l_half_norm(n, l), 1e-15 * lna_1l_half_norm(n, l));
            ASSERT_NEAR(hnl(n, l, 6.3), hnl_norm(n, l) * a[nl(n, l)], 1e-14);
        }
    EXPECT_EQ(hnl(2, 2, 1.0), 0.0);
    EXPECT_EQ(lna_1l_half_norm(2, 2), 0.0);
    EXPECT_EQ(lna_2l_two_norm(1, -1), 0.0);
}

TEST(RadialTables, STypeGaussiansAreTheLZeroFunctionsOfWidthSigma)
{
    const double sigma = 1.7;
    double s[kN], s2[kN];
    // An s-type Gaussian of width sigma is the l = 0 function with q = sigma^2, so the shared
    // scale is set to match until the comparison is finished.
    hnl_factor(sigma * sigma);
    std::vector<double> h(kPacked);
    for (double r : {0.0, 0.9, 3.5}) {
        hn_all_bar(kN, s, r, sigma);
        // This variant takes the squared radius. Both arrays store order n at n - 1, unlike the
        // packed table.
        hn_all_bar2(kN, s2, r * r, sigma);
        hnl_all_bar(kN, h.data(), r);
        for (int n = 1; n <= kN; n++) {
            double want = hnl_norm(n, 0) * h[nl(n, 0)];
            ASSERT_NEAR(hn_norm(n, sigma) * s[n - 1], want, 1e-14) << "n=" << n << " r=" << r;
            ASSERT_NEAR(s2[n - 1], s[n - 1], 1e-13 * std::max(1.0, std::fabs(s[n - 1])));
        }
    }
    hnl_factor(20.0);
    double two[2] = {-1, -1};
    hn_all_bar(1, two, 0.5, 1.0);
    EXPECT_NEAR(two[0], std::exp(-0.125), 1e-16);
}

TEST(RadialTables, PowersTableWarnsAboveExponent67)
{
    testing::internal::CaptureStdout();
    // Exponent 70 is over the limit of 67, which is reported on standard output. The entries up to
    // 67 are still filled, as the checks below show.
    set_r_powers(70, 1.05);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Max power exceeded in r_powers: 70\n"), std::string::npos);
    // The pointer is fetched once and used again after later calls, so the table must stay in
    // place when it is refilled. It has a valid entry before the first power, which holds 0.
    const double *p = qov_r_powers();
    EXPECT_EQ(p[-1], 0.0);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 1.05);
    EXPECT_EQ(p[67], std::pow(1.05, 67));
    testing::internal::CaptureStdout();
    set_r_powers(10, 1.05);  // same x, lower n: nothing changes, no message
    set_r_powers(3, 2.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[3], 8.0);
    set_r_powers(5, 2.0);  // same x, higher n: filled on
    EXPECT_EQ(p[5], 32.0);
}

// ---- Further bases against numerical integration -----------------------------------------------

// Composite Simpson rule on [a, b] with an even number of panels.
double simpson(const std::function<double(double)> &f, double a, double b, int panels = 20000)
{
    // The end points count once, odd points four times and inner even points twice. An odd panel
    // count would break this pattern.
    double h = (b - a) / panels, s = f(a) + f(b);
    for (int i = 1; i < panels; i++) s += f(a + i * h) * ((i % 2) ? 4 : 2);
    return s * h / 3;
}

TEST(RadialFurther, SeriesFormOfTheExponentialTypeBasis)
{
    std::vector<double> v(kPacked);
    for (double r : {0.3, 2.0, 7.5}) {
        tnl_all_bar(10, v.data(), r);
        for (int n = 1; n <= 10; n++)
            for (int l = 0; l < n; l++) {
                ASSERT_NEAR(tnl(n, l, r), tnl_norm(n, l) * v[nl(n, l)], 1e-13) << n << "," << l << " r=" << r;
                // The central difference has an error of order h^2 = 1e-10 plus rounding of about
                // 1e-16 / h = 1e-11, which leaves room under the tolerance of 1e-8.
                double h = 1e-5;
                double fd = (tnl(n, l, r + h) - tnl(n, l, r - h)) / (2 * h);
                ASSERT_NEAR(dtnl(n, l, r), fd, 1e-8) << n << "," << l << " r=" << r;
            }
    }
    struct Case {
        int n, l;
    } cases[] = {{1, 0}, {3, 1}, {5, 2}, {6, 0}};
    for (const Case &c : cases) {
        auto f = [&](double r) { return tnl(c.n, c.l, r) * r * r; };
        // Limits 0, 0 stand for the whole range. The reference stops at 120, where the factor
        // e^(-r/2) has dropped to e^-60.
        double all = itnl(c.n, c.l, 0, 0);
        EXPECT_NEAR(all, simpson(f, 0, 120), 1e-9) << c.n << "," << c.l;
        EXPECT_NEAR(itnl(c.n, c.l, 0, 3.0), simpson(f, 0, 3.0), 1e-10);
        EXPECT_NEAR(itnl(c.n, c.l, 1.0, 3.0), simpson(f, 1.0, 3.0), 1e-10);
        EXPECT_NEAR(itnl(c.n, c.l, 3.0, 1.0), simpson(f, 3.0, 120), 1e-9);  // r1 > r2: to infinity
    }
}

TEST(RadialFurther, CubicRadiusBasisIsOrthonormal)
{
    for (int l : {0, 1, 3}) {
        // rho = (r/5)^3/3: r^2 dr = 125 d rho.
        Quadrature q = gauss_laguerre(40, 2 * l);
        for (int n = l + 1; n <= 8; n++)
            for (int np = l + 1; np <= 8; np++) {
                long double s = 0;
                for (size_t i = 0; i < q.x.size(); i++) {
                    // Inverts rho = (r/5)^3 / 3. The division by the weight function in the sum
                    // removes the rho^(2l) e^-rho that both the node weight and the two functions
                    // contain.
                    double r = 5.0 * std::cbrt(3.0 * (double)q.x[i]);
                    s += q.w[i] * rnl(n, l, r) * rnl(np, l, r) * 125.0L / (powl(q.x[i], 2 * l) * expl(-q.x[i]));
                }
                ASSERT_NEAR((double)s, n == np ? 1.0 : 0.0, 1e-6) << n << "," << np << "," << l;  // r_norm has 8 digits
            }
    }
    for (int n : {1, 4})
        for (int l = 0; l < n; l++) {
            double rho = 0.9;
            EXPECT_NEAR(knl(n, l, rho), knl_norm(n, l) * std::assoc_laguerre(n - l - 1, 2 * l, rho), 1e-14);
            double r = 6.0, h = 1e-5;
            EXPECT_NEAR(drnl(n, l, r), (rnl(n, l, r + h) - rnl(n, l, r - h)) / (2 * h), 1e-8);
            auto f = [&](double x) { return rnl(n, l, x) * x * x; };
            EXPECT_NEAR(irnl(n, l, 0, 0), simpson(f, 0, 60), 1e-8);
            EXPECT_NEAR(irnl(n, l, 2.0, 7.0), simpson(f, 2.0, 7.0), 1e-10);
        }
    // 15 is three times the scale of 5, so rho = 27 / 3 = 9. With the scale at 10, a radius of 10
    // gives 1/3; the scale is then restored.
    EXPECT_NEAR(rho_r(15.0), 9.0, 1e-14);
    rnl_factor(10.0);
    EXPECT_NEAR(rho_r(10.0), 1.0 / 3.0, 1e-15);
    rnl_factor(5.0);
}

TEST(RadialFurther, HydrogenLikeFunctionsAreOrthonormal)
{
    for (int l : {0, 1, 2})
        for (int n = l + 1; n <= 5; n++) {
            // lpq is minus the normalised associated Laguerre polynomial L^(2l+1)_(n-l-1).
            double x = 1.3;
            // The norm is sqrt((n-l-1)! / (n+l)!). The first argument of lpq is n + l rather than
            // the degree, so the sign and the index shift both have to be accounted for here.
            double norm = std::sqrt(std::tgamma(n - l) / std::tgamma(n + l + 1.0));
            EXPECT_NEAR(lpq(n + l, 2 * l + 1, x), -norm * std::assoc_laguerre(n - l - 1, 2 * l + 1, x), 1e-14);
            for (int np = l + 1; np <= 5; np++) {
                auto f = [&](double r) { return rnl_rho(n, l, r) * rnl_rho(np, l, r) * r * r; };
                EXPECT_NEAR(simpson(f, 0, 150, 40000), n == np ? 1.0 : 0.0, 1e-9) << n << "," << np << "," << l;
            }
        }
    EXPECT_EQ(lpq(2, 3, 1.0), 0.0);
}

TEST(RadialFurther, FourierTransformOfTheLowestExponentialFunctions)
{
    // For k = n-l-1 = 0 the transform is exact: integral of t_nl(r) j_l(kr) r^2 dr.
    for (int l : {0, 1})
        for (double k : {0.2, 1.0, 2.5}) {
            auto f = [&](double r) { return tnl(l + 1, l, r) * std::sph_bessel(l, k * r) * r * r; };
            EXPECT_NEAR(snl(l + 1, l, k), simpson(f, 0, 150, 60000), 1e-9) << "l=" << l << " k=" << k;
        }
}

TEST(RadialFurther, PotentialIntegralsMatchQuadrature)
{
    std::vector<double> all(kPacked), dev(kPacked), w(kPacked), buf(kPacked);
    for (double r : {0.5, 3.0, 9.0}) {
        qnl_all_bar(8, all.data(), r);
        qnl_all_bar_dev(8, dev.data(), r);
        wnl_all_bar(8, w.data(), r);
        for (int n : {1, 3, 8})
            for (int l = 0; l < n; l += 2) {
                // qnl works on the unnormalised function, so the norm contained in tnl is divided
                // out.
                auto f = [&](double x) { return tnl(n, l, x) / tnl_norm(n, l); };
                // The potential of a charge shell at radius r: charge inside enters with x^(l+2) /
                // r^(l+1), charge outside with r^l x^(1-l). Splitting at r keeps the kink of the
                // kernel at a panel boundary, where Simpson's rule is not disturbed by it.
                double want = std::pow(r, -(l + 1)) * simpson([&](double x) { return f(x) * std::pow(x, l + 2); }, 0, r, 2000) +
                              std::pow(r, l) * simpson([&](double x) { return f(x) * std::pow(x, 1 - l); }, r, r + 150, 8000);
                EXPECT_NEAR(qnl(n, l, r), want, 1e-8 * std::max(1.0, std::fabs(want))) << n << "," << l << " r=" << r;

                auto g = [&](double x) {
                    // The buffer is refilled for each x and is only needed up to order n, because
                    // the packed index of (n, l) is the same at any table size.
                    hnl_all_bar(n, buf.data(), x);
                    return buf[nl(n, l)];
                };
                double wwant = std::pow(r, -(l + 1)) * simpson([&](double x) { return g(x) * std::pow(x, l + 2); }, 0, r, 2000) +
                               std::pow(r, l) * simpson([&](double x) { return g(x) * std::pow(x, 1 - l); }, r, r + 60, 8000);
                EXPECT_NEAR(w[nl(n, l)], wwant, 1e-8 * std::max(1.0, std::fabs(wwant))) << n << "," << l << " r=" << r;
            }
        for (int n = 1; n <= 8; n++)
            for (int l = 0; l < n; l++)
                ASSERT_NEAR(all[nl(n, l)], dev[nl(n, l)], 1e-12 * std::max(1.0, std::fabs(dev[nl(n, l)])));
    }
    EXPECT_EQ(qnl(1, 0, 0.01), qnl(1, 0, 0.1));  // small radii taken as 0.1
}

TEST(RadialFurther, BinomialTable)
{
    struct Case {
        int n, k;
        double want;
    } cases[] = {{0, 0, 1}, {10, 3, 120}, {40, 20, 137846528820.0}, {66, 0, 1}, {66, 66, 1}, {67, 2, 0}, {5, 6, 0}, {5, -1, 0}};
    for (const Case &c : cases) EXPECT_EQ(bcf_test(c.n, c.k), c.want) << c.n << "," << c.k;
    // The largest entry lies above 2^53, so a double cannot hold each integer of that size; it is
    // compared as a ratio.
    EXPECT_NEAR(bcf_test(66, 33) / 7219428434016265740.0, 1.0, 1e-15);
}

TEST(RadialFurther, WidthSettingIsKept)
{
    EXPECT_EQ(wnl_scale(), 5.0);
    wnl_factor(3.0);
    EXPECT_EQ(wnl_scale(), 3.0);
    wnl_factor(5.0);
}

}  // namespace
