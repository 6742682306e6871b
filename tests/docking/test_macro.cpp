// Multi-chain sampling: the choice of the sample to drop and the pair sums of
// coverage overlaps, by tables of cases worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "core/qov_state.h"
#include "docking/qov_macro.h"

namespace {

TEST(MacroSampling, SelectVictimTakesTheFirstLargestActiveSum)
{
    struct Case {
        std::vector<double> sums;
        std::vector<int> active;
        int victim;
    } cases[] = {
        {{1.0, 3.0, 2.0}, {1, 1, 1}, 1},
        {{1.0, 3.0, 2.0}, {1, 0, 1}, 2},  // inactive entries never win
        {{4.0, 4.0, 1.0}, {1, 1, 1}, 0},  // ties: the first wins
        {{1.0, 4.0, 4.0}, {1, 1, 1}, 1},
        {{-2.0, -1.0}, {1, 1}, 1},        // negative sums still compare
        {{0.0, 0.0}, {1, 1}, 0},
        {{5.0, 6.0}, {0, 0}, -1},         // none active
        {{5.0, 6.0}, {2, -1}, -1},        // only a flag of exactly 1 is active
        {{7.0}, {1}, 0},
        {{}, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sums));
        EXPECT_EQ(select_victim(static_cast<int>(c.sums.size()), c.sums.data(), c.active.data()), c.victim);
    }
}

// Three samples: 0-1 overlap 0.5, 0-2 none, 1-2 overlap 0.2. With weight w a
// pair adds w o + (1 - w) c, c counting the overlapping partners of the first
// sample met so far.
TEST(MacroSampling, PairwiseOverlapsWeightOverlapAgainstCount)
{
    const double o[9] = {0.0, 0.5, 0.0, 0.5, 0.0, 0.2, 0.0, 0.2, 0.0};
    struct Case {
        double weighting;
        std::vector<int> active;
        double total;
        std::vector<double> sums;
    } cases[] = {
        {1.0, {1, 1, 1}, 0.7, {0.25, 0.35, 0.1}},
        {0.0, {1, 1, 1}, 3.0, {1.0, 1.0, 1.0}},   // pairs (0,1):1 (0,2):1 (1,2):1
        {0.5, {1, 1, 1}, 1.85, {0.625, 0.675, 0.55}},
        {2.0, {1, 1, 1}, 0.7, {0.25, 0.35, 0.1}},  // clamped to 1
        {-1.0, {1, 1, 1}, 3.0, {1.0, 1.0, 1.0}},   // clamped to 0
        {1.0, {1, 0, 1}, 0.0, {0.0, 0.0, 0.0}},
        {0.0, {0, 1, 1}, 1.0, {0.0, 0.5, 0.5}},
        {1.0, {0, 0, 0}, 0.0, {0.0, 0.0, 0.0}},
    };
    const double kept = ms.weighting;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weighting);
        ms.weighting = c.weighting;
        std::vector<double> sums(3, 99.0);
        EXPECT_NEAR(pairwise_overlaps(3, c.active.data(), o, sums.data()), c.total, 1e-12);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(sums[k], c.sums[k], 1e-12) << k;
    }
    ms.weighting = kept;
}

TEST(MacroSampling, ChainLabelsAreAPrivateCopy)
{
    char labels[] = "AB";
    const char *kept = set_macro_chains(labels);
    labels[0] = 'X';
    EXPECT_STREQ(kept, "AB");
    EXPECT_STREQ(macro_chains(), "AB");
    EXPECT_EQ(set_macro_chains(nullptr), nullptr);
    EXPECT_EQ(macro_chains(), nullptr);
}

}  // namespace
