// Twist windows, the best-twist scanner, the local-minimum picker and the spans of sorted lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "docking/qov_comp.h"
#include "docking/qov_docker.h"
#include "docking/qov_vid.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_vm.h"

namespace {

TEST(TwistWindow, SampleCounts)
{
    struct Case {
        int n;
        double range;
        int Na;
    } cases[] = {
        {128, M_PI + 0.001, 65}, {64, M_PI + 0.001, 33}, {128, 0.01, 1},  {128, 0.0, 1},
        {64, 2 * M_PI, 64},      {64, 7.0, 64},          {100, 2 * M_PI + 0.001, 100},
        {128, 0.011, 1},         {128, 0.1, 3},          {1, 3.0, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(num_alpha_samples(c.n, c.range), c.Na) << c.n << " " << c.range;
}

// Rows written as text of digits, one value per character.
std::vector<double> row_of(const std::string &digits)
{
    std::vector<double> row;
    for (char c : digits) row.push_back(c - '0');
    return row;
}

std::string flagged(int Na, const std::string &digits)
{
    std::vector<double> row = row_of(digits);
    std::vector<unsigned char> flags(row.size(), 7);
    qov_min_picker(static_cast<int>(row.size()), Na, row.data(), flags.data());
    std::string out;
    for (unsigned char f : flags) out += f ? '1' : '.';
    return out;
}

TEST(TwistMinima, PickerCases)
{
    struct Case {
        int Na;
        const char *row, *flags;
    } cases[] = {
        {8, "55555555", "1......."},  // constant: index 0 alone
        {8, "31245678", ".1......"},  // one dip; the wrap step 8 -> 3 does not make 0 a minimum
        {8, "12345670", ".......1"},  // wraps: the last beats index 0
        {8, "02345671", "1......."},  // index 0 below its wrapped neighbour
        {8, "52225555", ".1......"},  // a flat bottom flags its first index
        {8, "41404141", ".1.1.1.1"},  // several minima, the wrap step ends on index 0's rise
        {1, "90000000", "1......."},  // one twist: twist 0 alone
        // Partial windows of 5 (indices 6, 7, 0, 1, 2), visited from n - h = 6.
        {5, "32199954", "..1....."},  // decreasing from 6 to 2: the last index only
        {5, "34599912", "......1."},  // increasing from 6 to 2: the first index only
        {5, "30299920", ".1.....1"},  // visits 2 0 3 0 2: minima at 7 and 1
        {5, "11199911", "......1."},  // flat window: its first index
    };
    for (const Case &c : cases) EXPECT_EQ(flagged(c.Na, c.row), c.flags) << c.row << " Na " << c.Na;
}

TEST(TwistMinima, FullCircleFlagsExactlyTheLocalMinimaOfDistinctValues)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 200; trial++) {
        const int n = 2 + trial % 40;
        std::vector<double> row(n);
        for (double &x : row) x = u(gen);
        std::vector<unsigned char> flags(n);
        qov_min_picker(n, n, row.data(), flags.data());
        for (int k = 0; k < n; k++) {
            const bool minimum = row[k] < row[(k + 1) % n] && row[k] < row[(k + n - 1) % n];
            ASSERT_EQ(flags[k], minimum ? 1 : 0) << "n " << n << " k " << k;
        }
    }
}

TEST(TwistMinima, ScannerCases)
{
    struct Case {
        int Na;
        const char *row;
        int index;
    } cases[] = {
        {8, "53135135", 2},  // equal lows: the first
        {8, "55555555", 0},
        {8, "95555551", 7},
        {1, "91111111", 0},  // one twist
        {5, "51119111", 1},  // partial: 0, 1..2, 6..7; ties keep the earlier visit
        {5, "51110811", 1},  // 0 at index 4 lies outside the window
        {5, "52220811", 6},  // the window's far side
        {3, "99111181", 7},
    };
    for (const Case &c : cases) {
        std::vector<double> row = row_of(c.row);
        int index = -1;
        double value = -1;
        qov_min_scanner(static_cast<int>(row.size()), c.Na, row.data(), &index, &value);
        EXPECT_EQ(index, c.index) << c.row << " Na " << c.Na;
        EXPECT_EQ(value, row[c.index]) << c.row;
    }
}

std::vector<int> spans_of(int count, int *spans)
{
    std::vector<int> out(spans, spans + 2 * count);
    if (spans) qov_vm_free(spans);
    return out;
}

TEST(SortedSpans, ByKeyAndByDistanceId)
{
    // Keys in input order, their sort order from the index sort.
    const int keys[] = {7, 3, 7, 3, 3, 9};
    int order[6];
    qov_sortl(keys, 6, order);
    int count = -1, *spans = nullptr;
    EXPECT_EQ(qov_find_ispans(6, keys, order, &count, &spans), 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(spans_of(count, spans), (std::vector<int>{0, 2, 3, 4, 5, 5}));
    const int sorted[] = {1, 1, 2};
    EXPECT_EQ(qov_find_ispans(3, sorted, nullptr, &count, &spans), 2);
    EXPECT_EQ(spans_of(count, spans), (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(qov_find_ispans(0, sorted, nullptr, &count, &spans), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(spans, nullptr);

    // Packed ids: spans of equal distance id, whatever the samples.
    const unsigned ids[] = {qov_vid_pack(3, 1, 5.0), qov_vid_pack(9, 0, 5.0), qov_vid_pack(0, 0, 5.5),
                            qov_vid_pack(4, 2, 6.0), qov_vid_pack(1, 1, 6.0)};
    EXPECT_EQ(qov_find_rspans(5, ids, nullptr, &count, &spans), 3);
    EXPECT_EQ(spans_of(count, spans), (std::vector<int>{0, 1, 2, 2, 3, 4}));
    const int shuffled_order[] = {4, 3, 0, 1, 2};  // positions of a list sorted elsewhere
    const unsigned shuffled[] = {ids[2], ids[3], ids[4], ids[1], ids[0]};
    EXPECT_EQ(qov_find_rspans(5, shuffled, shuffled_order, &count, &spans), 3);
    EXPECT_EQ(spans_of(count, spans), (std::vector<int>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(qov_find_rspans(1, ids, nullptr, &count, &spans), 1);
    EXPECT_EQ(spans_of(count, spans), (std::vector<int>{0, 0}));
}

}  // namespace
