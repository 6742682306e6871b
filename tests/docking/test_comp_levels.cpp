// The docking kernels at every vector level the machine runs: the reductions against the plain sums
// that define them and against the other levels, the skin accumulation bit for bit against the
// plain loop, the point values against the other levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docking/qov_comp.h"
#include "docking/qov_coeffs.h"
#include "docking/qov_comp_level.h"
#include "docking/qov_fnval.h"
#include "expansion/qov_vector.h"
#include "tests/common/random_vector.h"
#include "tests/docking/every_level.h"

namespace {

using Vec = std::vector<double>;

// The series of <A1, B2> + <A2, B1> over the twist, summed term by term in long double, and the sum
// of the terms' magnitudes (the scale of the rounding errors).
struct Series {
    std::vector<long double> a, b;
    std::vector<double> scale;
};

Series plain_series(int N, const double *A1, const double *A2, const double *B1, const double *B2)
{
    std::vector<long double> w1(2 * N - 1), w2(2 * N - 1);
    std::vector<double> s(2 * N - 1);
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++)
            for (int m = -l; m <= l; m++) {
                const int i = anlm_index(n, l, m), q = anlm_index(n, l, -m);
                w1[N - 1 + m] += (long double)A2[i] * B1[i] + (long double)A1[i] * B2[i];
                w2[N - 1 + m] += (long double)A2[i] * B1[q] + (long double)A1[i] * B2[q];
                s[N - 1 + m] += std::fabs(A2[i] * B1[i]) + std::fabs(A1[i] * B2[i]) + std::fabs(A2[i] * B1[q]) +
                                std::fabs(A1[i] * B2[q]);
            }
    Series out{std::vector<long double>(N), std::vector<long double>(N), std::vector<double>(N)};
    out.a[0] = w1[N - 1];
    out.b[0] = w2[N - 1];
    out.scale[0] = s[N - 1];
    for (int m = 1; m < N; m++) {
        out.a[m] = w1[N - 1 + m] + w1[N - 1 - m];
        out.b[m] = w2[N - 1 - m] - w2[N - 1 + m];
        out.scale[m] = s[N - 1 + m] + s[N - 1 - m];
    }
    return out;
}

// Orders whose degrees end runs of four in every way (widths 2l + 1 of 1, 3, 5, 7, 9, ...), and
// groups of receptors that take every blocking (eight, four, two, one and their remainders).
TEST(KernelLevels, ReductionsEqualThePlainSumsAndAgreeAcrossLevels)
{
    const int orders[] = {1, 2, 3, 4, 5, 6, 9, 16, 25, 32};
    const int counts[] = {1, 2, 3, 5, 8, 9};
    for (int N : orders) {
        const int nv = anlm_dim(N), row = 2 * N - 1;
        std::vector<Vec> R1, R2;
        for (int r = 0; r < 9; r++) R1.push_back(random_vector(nv, 200 + r)), R2.push_back(random_vector(nv, 300 + r));
        const Vec B1 = random_vector(nv, 7), B2 = random_vector(nv, 8);
        std::vector<Series> plain;
        for (int r = 0; r < 9; r++) plain.push_back(plain_series(N, R1[r].data(), R2[r].data(), B1.data(), B2.data()));
        std::vector<Vec> first_a(9), first_b(9);  // the first level's series of each receptor
        at_every_level([&](qov_simd_level level) {
            for (int count : counts) {
                std::vector<const double *> A1, A2;
                for (int r = 0; r < count; r++) A1.push_back(R1[r].data()), A2.push_back(R2[r].data());
                Vec W1(count * row), W2(count * row), a(count * N), b(count * N);
                qov_docker_reduce_many(count, 1, N, A1.data(), A2.data(), B1.data(), B2.data(), W1.data(), W2.data(),
                                       a.data(), b.data());
                const int lanes = count < 8 ? count : 8;
                Vec X1(8 * nv), X2(8 * nv), W8(16 * row, 1.0), a8(8 * N), b8(8 * N);
                qov_interleave8(lanes, 1, N, A1.data(), X1.data());
                qov_interleave8(lanes, 1, N, A2.data(), X2.data());
                qov_docker_reduce8(lanes, 1, N, X1.data(), X2.data(), B1.data(), B2.data(), W8.data(), a8.data(),
                                   b8.data());
                for (int r = 0; r < count; r++) {
                    for (int m = 0; m < N; m++) {
                        const double tol = 1e-14 * plain[r].scale[m] + 1e-300;
                        ASSERT_NEAR(a[r * N + m], (double)plain[r].a[m], tol) << "N " << N << " count " << count << " m " << m;
                        ASSERT_NEAR(b[r * N + m], (double)plain[r].b[m], tol) << "N " << N << " count " << count << " m " << m;
                        if (r < 8) {  // the eight side by side: the bits of the runs of four at this level
                            ASSERT_EQ(a8[r * N + m], a[r * N + m]) << "N " << N << " count " << count << " m " << m;
                            ASSERT_EQ(b8[r * N + m], b[r * N + m]) << "N " << N << " count " << count << " m " << m;
                        }
                    }
                    Vec &fa = first_a[r], &fb = first_b[r];
                    if (level == QOV_SIMD_X86_64 && count == 9) {
                        fa.assign(a.begin() + r * N, a.begin() + (r + 1) * N);
                        fb.assign(b.begin() + r * N, b.begin() + (r + 1) * N);
                    }
                    if (fa.empty()) continue;
                    for (int m = 0; m < N; m++) {  // other levels fuse the multiply-adds: only rounding apart
                        const double tol = 2e-14 * plain[r].scale[m] + 1e-300;
                        ASSERT_NEAR(a[r * N + m], fa[m], tol) << "N " << N << " count " << count << " m " << m;
                        ASSERT_NEAR(b[r * N + m], fb[m], tol) << "N " << N << " count " << count << " m " << m;
                    }
                }
            }
        });
    }
}

// The skin accumulation rounds every multiply and add on its own at every level: the bits of the
// plain loop, for one and two outputs.
TEST(KernelLevels, SkinAccumulationHasThePlainLoopsBitsAtEveryLevel)
{
    for (int N : {1, 2, 3, 7, 16, 25}) {
        const int nv = anlm_dim(N);
        const Vec R = random_vector(N * (N + 1) / 2, 40 + N), Y = random_vector(N * N, 50 + N);
        const Vec start = random_vector(nv, 60 + N);
        const double w = 0.37;
        Vec expect = start;
        for (int n = 1; n <= N; n++)
            for (int l = 0; l < n; l++) {
                const double r = w * R[n * (n - 1) / 2 + l];
                for (int m = -l; m <= l; m++) {
                    volatile double product = r * Y[l * l + l + m];  // rounded before the add
                    expect[anlm_index(n, l, m)] += product;
                }
            }
        at_every_level([&](qov_simd_level) {
            Vec one = start, a = start, b = start;
            qov_nlm_accumulate(N, R.data(), Y.data(), w, one.data());
            qov_nlm_accumulate2(N, R.data(), Y.data(), w, a.data(), b.data());
            ASSERT_EQ(std::memcmp(one.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
            ASSERT_EQ(std::memcmp(a.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
            ASSERT_EQ(std::memcmp(b.data(), expect.data(), nv * sizeof(double)), 0) << "N " << N;
        });
    }
}

// Point values of a potential and a charge density (stored as float): every level within a float's
// rounding of the plain x86-64 level (the wider levels fuse the multiply-adds), at orders with and
// without a last odd shell.
TEST(KernelLevels, PointValuesAgreeAcrossLevels)
{
    const qov_fpoint points[] = {{0.0f, 0.0f, 0.0f}, {1.5f, -2.0f, 0.5f}, {-3.0f, 4.0f, 7.5f}, {10.0f, 0.25f, -6.0f}};
    const int count = sizeof points / sizeof points[0];
    for (int N : {1, 2, 5, 8, 16, 25}) {
        const Vec phi = random_vector(anlm_dim(N), 70 + N), rho = random_vector(anlm_dim(N), 80 + N);
        std::vector<float> pot0(count), rho0(count);
        at_every_level([&](qov_simd_level level) {
            std::vector<float> pot(count), den(count);
            qov_electro_fn(count, N, phi.data(), rho.data(), points, pot.data(), den.data());
            if (level == QOV_SIMD_X86_64) pot0 = pot, rho0 = den;
            for (int k = 0; k < count; k++) {
                ASSERT_TRUE(std::isfinite(pot[k]) && std::isfinite(den[k])) << "N " << N << " point " << k;
                ASSERT_NEAR(pot[k], pot0[k], 1e-6 * (1.0 + std::fabs(pot0[k]))) << "N " << N << " point " << k;
                ASSERT_NEAR(den[k], rho0[k], 1e-6 * (1.0 + std::fabs(rho0[k]))) << "N " << N << " point " << k;
            }
        });
    }
}

// A level above the processor's is lowered to its best; a negative one returns to the level in use.
TEST(KernelLevels, TheLevelSetIsCappedByTheProcessor)
{
    qov_docking_level_set(QOV_SIMD_X86_64_V4);
    EXPECT_EQ(qov_docking_level(), qov_simd_supported());
    EXPECT_EQ(qov_docker_pairs_pay(), qov_simd_supported() >= QOV_SIMD_X86_64_V3 ? 1 : 0);
    qov_docking_level_set(QOV_SIMD_X86_64);
    EXPECT_EQ(qov_docking_level(), QOV_SIMD_X86_64);
    EXPECT_EQ(qov_docker_pairs_pay(), 0);
    qov_docking_level_set(-1);
    EXPECT_EQ(qov_docking_level(), qov_simd_level_in_use());
}

}  // namespace
