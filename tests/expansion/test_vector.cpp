// Coefficient-vector algebra against plain loops over an independently enumerated layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "tests/common/random_vector.h"

namespace {

// Checks the operations on coefficient vectors, which are flat arrays holding one number per (n,
// l, m). enumerate_layout builds the index list with plain loops, and most tests walk that list or
// its length to form the expected result, so a mistake in the library's own indexing cannot cancel
// out. The remaining tests cover overlapping operands, entries beyond the vector's end, orders
// below one, printing, and expansion values at a point.
struct Nlm {
    int n, l, m;
};

// The layout by enumeration: n = 1..N, l = 0..n-1, m = -l..l, in that order.
std::vector<Nlm> enumerate_layout(int N)
{
    std::vector<Nlm> v;
    // Shell n adds n*n entries, so order 3 has 1 + 4 + 9 = 14 and its last shell starts at index
    // 5. A lower order is thus a prefix of a higher one.
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int m = -l; m <= l; m++) v.push_back({n, l, m});
    return v;
}

TEST(VectorLayout, IndexAndLengthFollowTheEnumerationAtOrdersSixAndAbove)
{
    for (int N : {6, 7, 12, 25, 32}) {
        std::vector<Nlm> layout = enumerate_layout(N);
        ASSERT_EQ(anlm_dim(N), (int)layout.size()) << "N=" << N;
        for (size_t i = 0; i < layout.size(); i++)
            ASSERT_EQ(anlm_index(layout[i].n, layout[i].l, layout[i].m), (int)i) << "N=" << N;
    }
    // The lengths follow N(N+1)(2N+1)/6, for example 25*26*51/6 = 5525. Orders below one have
    // length 0.
    struct Case {
        int N, dim;
    } cases[] = {{1, 1}, {2, 5}, {25, 5525}, {30, 9455}, {32, 11440}, {0, 0}, {-3, 0}};
    for (const Case &c : cases) EXPECT_EQ(anlm_dim(c.N), c.dim) << "N=" << c.N;
}

TEST(VectorAlgebra, AddCoversSumDifferenceAndMultiplyAddAlsoInPlace)
{
    const int N = 7;
    int d = anlm_dim(N);
    std::vector<double> a = random_vector(d, 1), b = random_vector(d, 2);
    for (double s : {1.0, -1.0, 0.5, 0.0}) {
        // The copies are renewed for each factor because the calls below overwrite them.
        std::vector<double> c(d), in_a = a, in_b = b;
        anlm_add(N, a.data(), b.data(), c.data(), s);
        // The output may be either operand. Both overlapping results are compared with c exactly,
        // so the overlap may not change even the last bit.
        anlm_add(N, in_a.data(), b.data(), in_a.data(), s);
        anlm_add(N, a.data(), in_b.data(), in_b.data(), s);
        for (int i = 0; i < d; i++) {
            double want = a[i] + s * b[i];
            ASSERT_NEAR(c[i], want, 1e-15) << "s=" << s;
            ASSERT_EQ(in_a[i], c[i]) << "s=" << s;
            ASSERT_EQ(in_b[i], c[i]) << "s=" << s;
        }
    }
}

TEST(VectorAlgebra, ScaleAccumZeroAndUnit)
{
    const int N = 6;
    int d = anlm_dim(N);
    // Three spare entries follow the D(6) = 91 used ones and act as guards: a loop running too far
    // would change them.
    std::vector<double> a = random_vector(d + 3, 3), b(d + 3, 9.0), acc = random_vector(d + 3, 4);
    std::vector<double> acc0 = acc;
    anlm_scale(N, a.data(), b.data(), -2.5);
    anlm_accum(N, a.data(), acc.data());
    for (int i = 0; i < d; i++) {
        EXPECT_DOUBLE_EQ(b[i], -2.5 * a[i]);
        EXPECT_DOUBLE_EQ(acc[i], acc0[i] + a[i]);
    }
    for (int i = d; i < d + 3; i++) {  // nothing beyond D(N) is touched
        EXPECT_EQ(b[i], 9.0);
        EXPECT_EQ(acc[i], acc0[i]);
    }
    anlm_scale(N, a.data(), a.data(), 2.0);  // in place
    anlm_unit(N, b.data());
    EXPECT_NEAR(anlm_mag(N, b.data()), 1.0, 1e-14);
    // The unit vector has equal entries, so each of the 91 must be 1/sqrt(91) for the magnitude to
    // be 1.
    EXPECT_DOUBLE_EQ(b[0], 1.0 / std::sqrt(91.0));
    anlm_zero(N, b.data());
    EXPECT_EQ(anlm_mag(N, b.data()), 0.0);
    EXPECT_EQ(b[d], 9.0);
}

TEST(VectorAlgebra, DotProductAndMagnitudeMatchPlainLoopsWhenOrdersAlternate)
{
    std::vector<double> a = random_vector(anlm_dim(32), 5), b = random_vector(anlm_dim(32), 6);
    // The orders go up and down so that a length or table kept from the previous call would show.
    // Vectors sized for order 32 serve them all, as smaller orders read only the front.
    for (int N : {25, 30, 25, 6, 30, 1, 32}) {
        double dot = 0, sq = 0;
        int d = (int)enumerate_layout(N).size();
        for (int i = 0; i < d; i++) {
            dot += a[i] * b[i];
            sq += a[i] * a[i];
        }
        ASSERT_NEAR(anlm_sum(N, a.data(), b.data()), dot, 1e-12) << "N=" << N;
        ASSERT_NEAR(anlm_mag(N, a.data()), std::sqrt(sq), 1e-12) << "N=" << N;
        ASSERT_NEAR(anlm_sum(N, a.data(), a.data()), std::pow(anlm_mag(N, a.data()), 2), 1e-11) << "N=" << N;
    }
    EXPECT_EQ(anlm_sum(1, a.data(), b.data()), a[0] * b[0]);  // order 1: the single (1, 0, 0) entry
}

TEST(VectorAlgebra, ChannelDotProductAddsConsecutivePairs)
{
    const int N = 6;
    int d = anlm_dim(N);
    // Three vectors of 91 entries lie end to end, starting at 0, 91 and 182; the channel product
    // must equal one plain sum over all 273.
    std::vector<double> a = random_vector(3 * d, 7), b = random_vector(3 * d, 8);
    double want = 0;
    for (int i = 0; i < 3 * d; i++) want += a[i] * b[i];
    double three = anlm_sum(N, a.data(), b.data()) + anlm_sum(N, a.data() + d, b.data() + d) +
                   anlm_sum(N, a.data() + 2 * d, b.data() + 2 * d);
    EXPECT_NEAR(dot_anlm(3, N, a.data(), b.data()), want, 1e-12);
    EXPECT_NEAR(dot_anlm(3, N, a.data(), b.data()), three, 1e-14);
    EXPECT_NEAR(dot_anlm(1, N, a.data(), b.data()), anlm_sum(N, a.data(), b.data()), 0.0);
    EXPECT_EQ(dot_anlm(0, N, a.data(), b.data()), 0.0);
    EXPECT_EQ(dot_anlm(-1, N, a.data(), b.data()), 0.0);
}

TEST(VectorAlgebra, OrderBelowOneIsANoOpOrZero)
{
    // These arrays are far shorter than a real vector. The checks after the loop show that none of
    // the writing calls touched c.
    std::vector<double> a = {1, 2}, b = {3, 4}, c = {5, 6};
    for (int N : {0, -2}) {
        anlm_add(N, a.data(), b.data(), c.data(), 0.5);
        anlm_scale(N, a.data(), c.data(), 2.0);
        anlm_unit(N, c.data());
        anlm_mult_bar(N, a.data(), b.data(), c.data());
        EXPECT_EQ(anlm_sum(N, a.data(), b.data()), 0.0);
        EXPECT_EQ(anlm_mag(N, a.data()), 0.0);
        EXPECT_EQ(dot_anlm(2, N, a.data(), b.data()), 0.0);
    }
    EXPECT_EQ(c[0], 5.0);
    EXPECT_EQ(c[1], 6.0);
}

TEST(VectorAlgebra, ProductsAndN00VectorFollowTheLayout)
{
    const int N = 7;
    std::vector<Nlm> layout = enumerate_layout(N);
    int d = (int)layout.size();
    std::vector<double> a = random_vector(d, 9), b = random_vector(d, 10), c(d), bar(d);
    // Every m has its mirror -m in the same (n, l) block, so the lookups below find an entry and
    // the -1 is not used as an index.
    auto find = [&](int n, int l, int m) {
        for (int i = 0; i < d; i++)
            if (layout[i].n == n && layout[i].l == l && layout[i].m == m) return i;
        return -1;
    };
    anlm_mult(N, a.data(), b.data(), c.data());
    anlm_mult_bar(N, a.data(), b.data(), bar.data());
    for (int i = 0; i < d; i++) {
        const Nlm &e = layout[i];
        EXPECT_EQ(c[i], a[i] * b[i]);
        // The second factor comes from the mirrored m: entry 2, which is (2, 1, -1), takes b[4],
        // while entry 3 with m = 0 takes b[3].
        EXPECT_EQ(bar[i], a[i] * b[find(e.n, e.l, -e.m)]) << e.n << "," << e.l << "," << e.m;
    }
    std::vector<double> in_place = a;
    anlm_mult_bar(N, in_place.data(), b.data(), in_place.data());
    EXPECT_EQ(in_place, bar);

    // The destination starts with random values so that entries with l > 0 must really be set to
    // zero. The source has one value per n: src[2] = 3 goes to index 5, the (3, 0, 0) entry.
    std::vector<double> src = {1, 2, 3, 4, 5, 6, 7}, dst = random_vector(d, 11);
    anlm_n00(N, src.data(), dst.data());
    for (int i = 0; i < d; i++) {
        const Nlm &e = layout[i];
        EXPECT_EQ(dst[i], (e.l == 0) ? src[e.n - 1] : 0.0) << e.n << "," << e.l << "," << e.m;
    }
}

TEST(VectorAlgebra, PrintWritesOneLinePerEntryInIndexOrder)
{
    const int N = 3;
    std::vector<double> a(anlm_dim(N));
    // Each value encodes its index, so a printed line also proves its position: (3, 2, -2) is
    // entry 9 and prints 2.25, and (3, 2, 2) is entry 13 and prints 3.25.
    for (size_t i = 0; i < a.size(); i++) a[i] = 0.25 * (double)i;
    testing::internal::CaptureStdout();
    anlm_print(N, a.data());
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
    EXPECT_EQ(text.find("A[ 1, 0,  0] =     0.000000\n"), 0u);
    EXPECT_NE(text.find("A[ 3, 2, -2] =     2.250000\n"), std::string::npos);
    EXPECT_NE(text.find("A[ 3, 2,  2] =     3.250000\n"), std::string::npos);
}

// Real harmonic from the library: sqrt(2) sph_legendre cos(m phi) for m > 0, sin(|m| phi) for m < 0.
double library_ylm(int l, int m, double theta, double phi)
{
    double p = std::sph_legendre(l, std::abs(m), theta);
    if (m == 0) return p;
    return std::sqrt(2.0) * p * (m > 0 ? std::cos(m * phi) : std::sin(-m * phi));
}

TEST(VectorValues, ExpansionValuesSumEveryEntryWithItsBasisFunction)
{
    const int N = 6;
    std::vector<Nlm> layout = enumerate_layout(N);
    std::vector<double> a = random_vector(layout.size(), 12);
    const double r = 2.7, theta = 1.1, phi = 4.0;
    double want_h = 0, want_t = 0, want_r = 0;
    for (size_t i = 0; i < layout.size(); i++) {
        const Nlm &e = layout[i];
        double y = library_ylm(e.l, e.m, theta, phi);
        want_h += a[i] * hnl(e.n, e.l, r) * y;
        want_t += a[i] * tnl(e.n, e.l, r) * y;
        want_r += a[i] * rnl(e.n, e.l, r) * y;
    }
    EXPECT_NEAR(anlm_value_h(N, a.data(), r, theta, phi), want_h, 1e-13);
    EXPECT_NEAR(anlm_value_t(N, a.data(), r, theta, phi), want_t, 1e-13);
    EXPECT_NEAR(anlm_value(N, a.data(), r, theta, phi), want_r, 1e-13);
    EXPECT_EQ(anlm_value(0, a.data(), r, theta, phi), 0.0);
    // Order 33 would need 12529 coefficients and the vector holds 91, so the zero has to be
    // returned without reading them.
    EXPECT_EQ(anlm_value(33, a.data(), r, theta, phi), 0.0);
}

TEST(VectorValues, RadialTimesLegendreTableIsEvenInM)
{
    const int N = 6;
    std::vector<Nlm> layout = enumerate_layout(N);
    std::vector<double> out(layout.size());
    const double r = 4.2, theta = 0.6;
    rp_nlm(N, out.data(), r, theta);
    for (size_t i = 0; i < layout.size(); i++) {
        const Nlm &e = layout[i];
        // The factor sqrt(2 pi) takes out the azimuthal part of the normalisation contained in
        // sph_legendre. What remains depends on |m| alone, so m and -m hold the same value.
        double want = rnl(e.n, e.l, r) * std::sqrt(2 * M_PI) * std::sph_legendre(e.l, std::abs(e.m), theta);
        EXPECT_NEAR(out[i], want, 1e-14) << e.n << "," << e.l << "," << e.m;
    }
}

}  // namespace
