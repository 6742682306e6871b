// FFT, Hartley transform and Fourier synthesis against direct long-double sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "expansion/qov_fft.h"
#include "tests/common/random_vector.h"

namespace {

// Each library result is compared with a plain O(n^2) sum computed in long double. The library
// keeps its tables and its mode between calls, so most tests first call qov_fft_alloc(k) for 2^k
// points, and the fixture resets both afterwards. The in-place qov_do_fht and qov_do_fft take
// input in bit-reversed order and leave output in natural order, while qov_fft and the
// multi-dimensional calls take natural order directly. Synthesis goes from coefficient arrays to a
// separate output array, and its path depends on the mode and on the number of coefficients.
const long double kTwoPi = 6.283185307179586476925286766559L;

// Moves the low bit of i into r, k times, so bit 0 ends up as bit k-1: with k = 3, i = 6 (110)
// gives 3 (011). For a fixed k this is a permutation and its own inverse, so filling
// h[bit_reverse(j, k)] over all j sets every slot once.
int bit_reverse(int i, int k)
{
    int r = 0;
    for (int b = 0; b < k; b++, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

// Serves as the scale of the tolerances: a transform output is a sum of inputs times factors of
// modest size, so its rounding error grows with this sum and not with the output, which may cancel
// to almost zero.
double abs_sum(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v) s += std::fabs(x);
    return s;
}

// Direct discrete Hartley transform in long double.
std::vector<long double> direct_dht(const std::vector<double> &x)
{
    int n = (int)x.size();
    std::vector<long double> h(n, 0.0L);
    for (int t = 0; t < n; t++)
        for (int j = 0; j < n; j++) {
            // The product is reduced modulo n as an integer, so the angle stays below one turn and
            // loses no digits to a large argument: n = 8, j = 5, t = 7 gives 35 % 8 = 3, or 3/8 of
            // a turn. The cast applies to j before the multiplication, so the product is formed as
            // long.
            long double w = kTwoPi * (long double)((long)j * t % n) / n;
            h[t] += x[j] * (cosl(w) + sinl(w));
        }
    return h;
}

// Direct complex DFT in long double, exp(sign i 2 pi j t/n).
void direct_dft(int sign, const std::vector<double> &re, const std::vector<double> &im, std::vector<long double> &xr,
                std::vector<long double> &xi)
{
    int n = (int)re.size();
    xr.assign(n, 0.0L);
    xi.assign(n, 0.0L);
    for (int t = 0; t < n; t++)
        for (int j = 0; j < n; j++) {
            // The sign enters only through the angle, so it flips the sine terms and leaves the
            // cosines alone; no 1/n factor is applied for either sign.
            long double w = sign * kTwoPi * (long double)((long)j * t % n) / n;
            xr[t] += re[j] * cosl(w) - im[j] * sinl(w);
            xi[t] += re[j] * sinl(w) + im[j] * cosl(w);
        }
}

// The series a[0] + sum over m >= 1 of a_m cos(m w_t) + b_m sin(m w_t), in long double.
std::vector<long double> direct_series(int nn, int M, const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<long double> s(nn, 0.0L);
    for (int t = 0; t < nn; t++) {
        // The constant term comes from a[0] alone. b[0] is never read, so a test may change it
        // without changing the reference.
        s[t] = a[0];
        for (int m = 1; m < M; m++) {
            // m may exceed nn, because at the sample angles only m * t modulo nn matters: nn = 32,
            // m = 35, t = 3 gives 105 % 32 = 9, or 9/32 of a turn.
            long double w = kTwoPi * (long double)((long)m * t % nn) / nn;
            s[t] += a[m] * cosl(w) + b[m] * sinl(w);
        }
    }
    return s;
}

class FftTest : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has ended the test early. Later tests depend on it: some expect
    // that no tables exist, and one expects mode 1 without setting it.
    void TearDown() override
    {
        qov_fft_mode(1);
        qov_fft_free();
    }
};

TEST_F(FftTest, HartleyAndComplexTransformsMatchDirectSumsForSizes2To256)
{
    for (int k = 1; k <= 8; k++) {
        int n = 1 << k;
        ASSERT_EQ(qov_fft_alloc(k), 1);
        std::vector<double> x = random_vector(n, 11 + k), y = random_vector(n, 97 + k);
        double tol = 1e-14 * (abs_sum(x) + abs_sum(y));

        std::vector<double> h(n);
        // The transform works in place and expects its input already permuted; storing x[j] at
        // h[j] would transform a shuffled sequence.
        for (int j = 0; j < n; j++) h[bit_reverse(j, k)] = x[j];
        qov_do_fht(h.data());
        std::vector<long double> ref = direct_dht(x);
        for (int t = 0; t < n; t++) ASSERT_NEAR(h[t], (double)ref[t], tol) << "nn=" << n << " t=" << t;

        // The arrays are filled again for each sign because the previous transform overwrote them.
        for (int sign : {1, -1}) {
            std::vector<double> re(n), im(n);
            for (int j = 0; j < n; j++) {
                re[bit_reverse(j, k)] = x[j];
                im[bit_reverse(j, k)] = y[j];
            }
            qov_do_fft(sign, re.data(), im.data());
            std::vector<long double> xr, xi;
            direct_dft(sign, x, y, xr, xi);
            for (int t = 0; t < n; t++) {
                ASSERT_NEAR(re[t], (double)xr[t], tol) << "nn=" << n << " sign=" << sign << " t=" << t;
                ASSERT_NEAR(im[t], (double)xi[t], tol) << "nn=" << n << " sign=" << sign << " t=" << t;
            }
        }
    }
}

TEST_F(FftTest, HartleyTransformTwiceGivesNnTimesInput)
{
    for (int k : {1, 2, 3, 5, 8}) {
        int n = 1 << k;
        ASSERT_EQ(qov_fft_alloc(k), 1);
        std::vector<double> x = random_vector(n, 5 * k), h(n), back(n);
        for (int j = 0; j < n; j++) h[bit_reverse(j, k)] = x[j];
        qov_do_fht(h.data());
        // The first transform left h in natural order, so it must be permuted again before it can
        // serve as input.
        for (int j = 0; j < n; j++) back[bit_reverse(j, k)] = h[j];
        qov_do_fht(back.data());
        // The Hartley kernel is its own inverse up to a factor n, so two passes return n * x[j].
        // The tolerance carries the same factor n because the values have grown by it.
        for (int j = 0; j < n; j++) ASSERT_NEAR(back[j], n * x[j], 1e-13 * n * abs_sum(x)) << "nn=" << n;
    }
}

TEST_F(FftTest, NaturalOrderTransformAgreesInBothModes)
{
    for (int k : {1, 2, 4, 7}) {
        int n = 1 << k;
        ASSERT_EQ(qov_fft_alloc(k), 1);
        std::vector<double> x = random_vector(n, 3 + k), y = random_vector(n, 300 + k);
        double tol = 1e-14 * (abs_sum(x) + abs_sum(y));
        for (int mode : {1, 0})
            for (int sign : {1, -1}) {
                qov_fft_mode(mode);
                // Fresh copies keep x and y intact for the reference sum and for the other modes
                // and signs.
                std::vector<double> re = x, im = y;
                qov_fft(sign, re.data(), im.data());
                std::vector<long double> xr, xi;
                direct_dft(sign, x, y, xr, xi);
                for (int t = 0; t < n; t++) {
                    ASSERT_NEAR(re[t], (double)xr[t], tol) << "nn=" << n << " mode=" << mode << " sign=" << sign;
                    ASSERT_NEAR(im[t], (double)xi[t], tol) << "nn=" << n << " mode=" << mode << " sign=" << sign;
                }
            }
    }
}

TEST_F(FftTest, SynthesisGivesTheSameSeriesOnEveryPath)
{
    for (int k = 5; k <= 8; k++) {
        int nn = 1 << k;
        ASSERT_EQ(qov_fft_alloc(k), 1);
        // With nn = 32 this range runs from a lone constant term, across M = nn/2 where mode 1
        // changes path, to more coefficients than points.
        for (int M = 1; M <= 40; M++) {
            std::vector<double> a = random_vector(M, 1000 * k + M), b = random_vector(M, 2000 * k + M);
            b[0] = a[0];  // callers supply equal constant terms
            double tol = 1e-12 * (abs_sum(a) + abs_sum(b));
            std::vector<long double> ref = direct_series(nn, M, a, b);
            std::vector<double> out(nn);
            // An ASSERT inside the lambda returns only from the lambda, so a failure on one path
            // still lets the remaining paths run. out is captured by reference, so each check sees
            // the latest synthesis and must come before the next one overwrites it.
            auto check = [&](const char *path) {
                for (int t = 0; t < nn; t++)
                    ASSERT_NEAR(out[t], (double)ref[t], tol) << path << " nn=" << nn << " M=" << M << " t=" << t;
            };
            qov_fft_mode(1);
            qov_fft_fs(M, a.data(), b.data(), out.data());
            check("Hartley/direct");
            qov_fft_mode(0);
            qov_fft_fs(M, a.data(), b.data(), out.data());
            check("complex FFT");
            // This routine and the Hartley reference are called by name, so they are tested at
            // every M, including those for which qov_fft_fs would choose another path.
            qov_do_own_fs(M, a.data(), b.data(), out.data());
            check("direct sum");
            qov_do_fht_fs_ref(M, a.data(), b.data(), out.data());
            check("Hartley reference");
        }
    }
}

TEST_F(FftTest, CoefficientsBeyondNnAreSummedNotAliasedAway)
{
    // M = 40 > nn = 32: every path must still give the true series at the sample angles.
    ASSERT_EQ(qov_fft_alloc(5), 1);
    std::vector<double> a = random_vector(40, 7), b = random_vector(40, 8);
    b[0] = a[0];
    std::vector<long double> ref = direct_series(32, 40, a, b);
    // At m = 32 every sample has cosine 1 and sine 0, so a[32] adds to the constant, and m = 33 to
    // 39 repeat the angles of m = 1 to 7. Dropping these terms would show as an error far above
    // the tolerance.
    for (int mode : {1, 0}) {
        qov_fft_mode(mode);
        std::vector<double> out(32);
        qov_fft_fs(40, a.data(), b.data(), out.data());
        for (int t = 0; t < 32; t++) EXPECT_NEAR(out[t], (double)ref[t], 1e-12 * (abs_sum(a) + abs_sum(b)));
    }
}

TEST_F(FftTest, HartleyPathOnlyWhenFewerThanHalfTheCoefficients)
{
    // With b[0] = a[0] + 1 the Hartley path shows a constant (a0 + b0)/2, the direct sum a0:
    // the 0.5 offset tells which path ran.
    ASSERT_EQ(qov_fft_alloc(5), 1);
    struct Case {
        int M;
        // The switch lies at 2M < nn: M = 15 gives 30 < 32 and the Hartley offset (0 + 1)/2 = 0.5,
        // while M = 16 gives 32 and the direct sum with offset 0.
        double offset;
    } cases[] = {{15, 0.5}, {16, 0.0}, {1, 0.5}, {17, 0.0}};
    for (const Case &c : cases) {
        std::vector<double> a = random_vector(c.M, 40 + c.M), b = random_vector(c.M, 80 + c.M);
        b[0] = a[0];
        std::vector<long double> ref = direct_series(32, c.M, a, b);
        b[0] = a[0] + 1.0;
        std::vector<double> out(32);
        // No mode is set in this test, so it needs mode 1 to be in force already; in mode 0 the
        // offsets would not identify these two paths.
        qov_fft_fs(c.M, a.data(), b.data(), out.data());
        for (int t = 0; t < 32; t++) ASSERT_NEAR(out[t] - (double)ref[t], c.offset, 1e-12) << "M=" << c.M;
    }
}

TEST_F(FftTest, SingleCosineTermGivesCosineOnEveryPath)
{
    ASSERT_EQ(qov_fft_alloc(6), 1);
    // The third coefficient is zero, so M = 2 and M = 3 must give the same cosine.
    double a[3] = {0.0, 1.0, 0.0}, b[3] = {0.0, 0.0, 0.0};
    std::vector<double> out(64);
    for (int mode : {1, 0})
        for (int M : {2, 3}) {
            qov_fft_mode(mode);
            qov_fft_fs(M, a, b, out.data());
            for (int t = 0; t < 64; t++) ASSERT_NEAR(out[t], std::cos(2 * M_PI * t / 64), 1e-15);
        }
}

TEST_F(FftTest, TablesAreKeptForTheSameOrderAndReplacedForAnother)
{
    // Holds only if no earlier test left tables behind.
    EXPECT_EQ(qov_fft_points(), 0);
    EXPECT_EQ(qov_fft_alloc(6), 1);
    EXPECT_EQ(qov_fft_alloc(6), 1);
    EXPECT_EQ(qov_fft_order(), 6);
    EXPECT_EQ(qov_fft_points(), 64);
    EXPECT_EQ(qov_fft_alloc(5), 1);
    EXPECT_EQ(qov_fft_points(), 32);
    EXPECT_EQ(qov_fft_alloc(0), 0);
    EXPECT_EQ(qov_fft_alloc(25), 0);
    EXPECT_EQ(qov_fft_points(), 32);  // a refused order keeps the tables
    qov_fft_free();
    EXPECT_EQ(qov_fft_points(), 0);
    EXPECT_EQ(qov_fft_order(), 0);
    qov_fft_free();  // a second release is harmless
}

TEST_F(FftTest, SynthesisWithoutTablesLeavesOutputUntouched)
{
    // The sevens are markers that any write would replace. No tables may exist here: with tables,
    // synthesis writes one value per table point, which could run past these four elements.
    double a[2] = {1, 2}, b[2] = {1, 3}, out[4] = {7, 7, 7, 7};
    qov_fft_fs(2, a, b, out);
    qov_do_own_fs(2, a, b, out);
    qov_do_fht(out);
    for (double v : out) EXPECT_EQ(v, 7.0);
}

// Direct multi-dimensional DFT of interleaved data (last dimension fastest), long double.
std::vector<double> direct_dft_nd(const std::vector<int> &dims, int sign, const std::vector<double> &data)
{
    int total = 1;
    for (int d : dims) total *= d;
    std::vector<double> out(2 * total);
    std::vector<int> ia(dims.size()), ib(dims.size());
    auto unpack = [&](int idx, std::vector<int> &v) {
        // Peels off the last dimension first because it varies fastest: for dims {2, 4, 8}, index
        // 45 gives 5, then 1, then 1, so v = (1, 1, 5).
        for (int d = (int)dims.size() - 1; d >= 0; d--) {
            v[d] = idx % dims[d];
            idx /= dims[d];
        }
    };
    for (int p = 0; p < total; p++) {
        unpack(p, ia);
        long double sr = 0, si = 0;
        for (int q = 0; q < total; q++) {
            unpack(q, ib);
            long double phase = 0;
            // Each dimension adds its own fraction of a turn, reduced by its own length, so the
            // sum stays below the number of dimensions.
            for (size_t d = 0; d < dims.size(); d++) phase += (long double)(ia[d] * ib[d] % dims[d]) / dims[d];
            long double w = sign * kTwoPi * phase;
            sr += data[2 * q] * cosl(w) - data[2 * q + 1] * sinl(w);
            si += data[2 * q] * sinl(w) + data[2 * q + 1] * cosl(w);
        }
        out[2 * p] = (double)sr;
        out[2 * p + 1] = (double)si;
    }
    return out;
}

TEST_F(FftTest, MultiDimensionalTransformsMatchDirectSums)
{
    struct Case {
        std::vector<int> dims;
        // The last case has a middle dimension of length 1, along which the transform must change
        // nothing.
        int sign;
    } cases[] = {{{8}, 1}, {{16}, -1}, {{4, 8}, 1}, {{2, 4, 8}, -1}, {{8, 1, 4}, 1}};
    for (const Case &c : cases) {
        int total = 1;
        for (int d : c.dims) total *= d;
        std::vector<double> data = random_vector(2 * total, 17 * total + c.sign);
        std::vector<double> ref = direct_dft_nd(c.dims, c.sign, data);
        std::vector<double> fast = data, slow = data;
        ASSERT_EQ(qov_fft_nd((int)c.dims.size(), c.dims.data(), c.sign, fast.data()), 1);
        ASSERT_EQ(qov_fft_ref((int)c.dims.size(), c.dims.data(), c.sign, slow.data()), 1);
        double tol = 1e-13 * abs_sum(data);
        for (int i = 0; i < 2 * total; i++) {
            ASSERT_NEAR(fast[i], ref[i], tol) << "dims " << c.dims.size() << " i=" << i;
            ASSERT_NEAR(slow[i], ref[i], tol) << "dims " << c.dims.size() << " i=" << i;
        }
    }
    // 2 * 4 * 4 = 32 complex points take 64 doubles.
    std::vector<double> d3 = random_vector(2 * 32, 5), r3 = direct_dft_nd({2, 4, 4}, 1, d3);
    ASSERT_EQ(qov_fft_3d(2, 4, 4, 1, d3.data()), 1);
    for (int i = 0; i < 64; i++) EXPECT_NEAR(d3[i], r3[i], 1e-13 * 64);
    std::vector<double> d2 = random_vector(2 * 8, 6), r2 = direct_dft_nd({2, 4}, -1, d2);
    ASSERT_EQ(qov_fft_2d(2, 4, -1, d2.data()), 1);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(d2[i], r2[i], 1e-13 * 16);
}

TEST_F(FftTest, SizesThatAreNotPowersOfTwoAreRefused)
{
    std::vector<double> data(2 * 12, 1.0);
    int dims[2] = {4, 3};
    // The length 4 is acceptable and only 3 is not, so the unchanged data below also shows that no
    // dimension was transformed before the refusal.
    EXPECT_EQ(qov_fft_nd(2, dims, 1, data.data()), 0);
    EXPECT_EQ(qov_fft_ref(2, dims, 1, data.data()), 0);
    EXPECT_EQ(qov_fft_2d(0, 4, 1, data.data()), 0);
    for (double v : data) EXPECT_EQ(v, 1.0);
}

TEST_F(FftTest, SelfTestReportsEveryPointAndReleasesTables)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qov_fft_test();
    // Both captures are joined, so the check does not depend on which stream carries the report.
    std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("S[  0]="), std::string::npos);
    EXPECT_NE(text.find("S[ 31]="), std::string::npos);
    EXPECT_EQ(qov_fft_points(), 0);
}

}  // namespace
