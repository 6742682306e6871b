// The channel-batched kernels give each channel exactly the bits of the one-channel path:
// translation of several channels side by side and rotation of several channels per E^l, at every
// vector level this processor runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_simd.h"
#include "tests/common/random_vector.h"
#include "tests/expansion/element_walk.h"

namespace {

TEST(ChannelKernels, TranslationOfManyChannelsEqualsOneAtATimeBitForBit)
{
    for (int N : {1, 2, 7, 16}) {
        const int D = anlm_dim(N);
        std::vector<double> T = random_vector(tm_dim(N), 3 + N);
        for (int count = 1; count <= 9; count++) {
            std::vector<double> a = random_vector(static_cast<size_t>(count) * D, 40 + count), b(a.size(), -7.0);
            tm_apply_n(count, N, T.data(), a.data(), b.data());
            std::vector<double> one(D);
            for (int c = 0; c < count; c++) {
                tm_apply(N, T.data(), a.data() + c * D, one.data());
                for (int i = 0; i < D; i++)
                    ASSERT_EQ(b[c * D + i], one[i]) << "N " << N << " count " << count << " channel " << c << " entry " << i;
            }
        }
    }
}

TEST(ChannelKernels, RotationOfManyChannelsEqualsOneAtATimeBitForBit)
{
    const double betas[] = {0.0, 0.4, 1e-12, 2.9, M_PI};
    for (int N : {1, 5, 12, 25}) {
        const int D = anlm_dim(N);
        for (int count : {1, 2, 5}) {
            std::vector<double> a = random_vector(static_cast<size_t>(count) * D, 7 * count + N), b(a.size());
            for (double beta : betas) {
                rot_gto(count, N, a.data(), b.data(), 0.3, beta, -1.2);
                std::vector<double> one(D);
                for (int c = 0; c < count; c++) {
                    anlm_rotate(N, a.data() + c * D, one.data(), 0.3, beta, -1.2);
                    for (int i = 0; i < D; i++) ASSERT_EQ(b[c * D + i], one[i]) << "N " << N << " beta " << beta;
                }
                // A new orientation rebuilds the cached matrices: the same angles again give the same bits.
                anlm_rotate(N, a.data(), one.data(), 0.31, beta, -1.2);
                rot_gto(count, N, a.data(), b.data(), 0.3, beta, -1.2);
                anlm_rotate(N, a.data(), one.data(), 0.3, beta, -1.2);
                for (int i = 0; i < D; i++) ASSERT_EQ(b[i], one[i]);
            }
        }
    }
}

// The levels this processor runs, lowest first.
std::vector<qov_simd_level> levels_here()
{
    std::vector<qov_simd_level> levels;
    for (int k = 0; k < QOV_SIMD_LEVELS; k++)
        if (k <= static_cast<int>(qov_simd_supported())) levels.push_back(static_cast<qov_simd_level>(k));
    return levels;
}

// Every level's kernels take the channels in passes and sums of their own widths; every count from
// one channel to past two groups of thirty-two must give each channel the plain element walk's bits
// (the kernels neither fuse a product into its sum nor reorder a sum), and nothing past the last
// channel may be written.
TEST(ChannelKernels, TranslationAtEveryLevelHasThePlainWalksBits)
{
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 48, 65};
    for (int N : {1, 2, 3, 6, 13, 25}) {
        const int D = anlm_dim(N), most = 65;
        const std::vector<double> T = random_vector(tm_dim(N), 11 + N);
        const std::vector<double> a = random_vector(static_cast<size_t>(most) * D, 50 + N);
        std::vector<double> walk(a.size());
        for (int c = 0; c < most; c++) element_walk(N, T.data(), a.data() + c * D, walk.data() + c * D, false);
        for (qov_simd_level level : levels_here())
            for (int count : counts) {
                std::vector<double> b(static_cast<size_t>(count + 1) * D, -3.5);
                tm_apply_n_at(level, count, N, T.data(), a.data(), b.data());
                for (int c = 0; c < count; c++)
                    ASSERT_EQ(std::memcmp(b.data() + c * D, walk.data() + c * D, D * sizeof(double)), 0)
                        << qov_simd_name(level) << " N " << N << " count " << count << " channel " << c;
                for (int i = 0; i < D; i++)
                    ASSERT_EQ(b[static_cast<size_t>(count) * D + i], -3.5) << qov_simd_name(level) << " past the last";
            }
    }
}

// Each shell n of a radial-angular vector is an angular vector of degrees 0..n-1, and its rotation
// by the row-by-row products of alm_rotate is the oracle of every level's kernel: bit for bit, over
// orders whose rows end anywhere in a register (2l + 1 up to 65) and shell counts that leave every
// rest of the kernels' groups of shells.
TEST(ChannelKernels, RotationAtEveryLevelHasTheRowByRowBits)
{
    const double betas[] = {0.4, 1e-12, 2.9, M_PI};
    for (int N : {1, 2, 4, 5, 9, 12, 14, 25, 33}) {
        const int D = anlm_dim(N);
        const int count = N < 14 ? 3 : 1;
        const std::vector<double> a = random_vector(static_cast<size_t>(count) * D, 90 + N);
        for (double beta : betas) {
            std::vector<double> rows(a.size());
            for (int c = 0; c < count; c++)
                for (int n = 1; n <= N; n++) {
                    const int first = anlm_index(n, 0, 0);
                    alm_rotate(n - 1, a.data() + c * D + first, rows.data() + c * D + first, -0.7, beta, 2.2);
                }
            for (qov_simd_level level : levels_here()) {
                std::vector<double> b(a.size(), -3.5);
                rot_gto_at(level, count, N, a.data(), b.data(), -0.7, beta, 2.2);
                for (int c = 0; c < count; c++)
                    ASSERT_EQ(std::memcmp(b.data() + c * D, rows.data() + c * D, D * sizeof(double)), 0)
                        << qov_simd_name(level) << " N " << N << " beta " << beta << " channel " << c;
            }
        }
    }
}

}  // namespace
