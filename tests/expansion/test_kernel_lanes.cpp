// The channel-batched kernels give each channel exactly the bits of the one-channel path:
// translation of several channels side by side and rotation of several channels per E^l.
#include <gtest/gtest.h>

#include <vector>

#include "expansion/qov_rotate.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_vector.h"
#include "tests/common/random_vector.h"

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

}  // namespace
