// The progress relay: rounding and clamping of the percentage, the answers
// without a callback, and a callback's answer stopping a job.
#include <gtest/gtest.h>

#include <vector>

#include "core/qov_progress.h"

namespace {

std::vector<std::pair<int, float>> seen;
int stop_from = 1000;  // the callback answers 1 from this percentage on

int record(int stage, float percent)
{
    seen.emplace_back(stage, percent);
    return percent >= stop_from ? 1 : 0;
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        stop_from = 1000;
        qov_progress_callback(record);
    }
    void TearDown() override { qov_progress_callback(nullptr); }
};

TEST_F(Progress, PercentIsRoundedOnceAndClamped)
{
    struct Case {
        double fraction;
        float percent;
    } cases[] = {
        {-0.2, 0}, {1.7, 100}, {0.4949, 49}, {0.496, 50}, {0.994, 99}, {0.996, 100},
        {0.0, 0},  {1.0, 100}, {0.005, 1},   {0.5, 50},   {-0.004, 0}, {0.99, 99},
    };
    for (const Case &c : cases) {
        seen.clear();
        EXPECT_EQ(qov_progress(3, c.fraction), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, 3);
        EXPECT_EQ(seen[0].second, c.percent) << c.fraction;
    }
}

TEST_F(Progress, StartAndEndReportTheirStages)
{
    qov_progress_start();
    qov_progress_end();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(-1, 0.0f));
    EXPECT_EQ(seen[1], std::make_pair(0, 100.0f));
}

TEST(ProgressWithoutCallback, AnswersMinusOneAtStartAndZeroElsewhere)
{
    qov_progress_callback(nullptr);
    EXPECT_EQ(qov_progress_start(), -1);
    EXPECT_EQ(qov_progress(2, 0.5), 0);
    EXPECT_EQ(qov_progress_end(), 0);
}

// The relay hands the callback's answer back unchanged, so a caller can stop at its next checkpoint;
// without a callback the answer is always 0.  (Stopping at a checkpoint is a property of each search
// that reports through the relay and is tested with it.)
TEST_F(Progress, TheCallbacksAnswerIsHandedBack)
{
    stop_from = 30;
    struct Case {
        double fraction;
        int answer;
    } cases[] = {{0.1, 0}, {0.29, 0}, {0.295, 1}, {0.3, 1}, {1.0, 1}};
    for (const Case &c : cases) EXPECT_EQ(qov_progress(1, c.fraction), c.answer) << c.fraction;
    EXPECT_EQ(qov_progress_end(), 1);  // 100 percent is past the stop as well
    qov_progress_callback(nullptr);
    for (const Case &c : cases) EXPECT_EQ(qov_progress(1, c.fraction), 0) << c.fraction;
}

// Each job that an answer stopped is counted once, however many answers it had; a job that ran to
// its end, and answers after a stopped job's end, count nothing.
TEST_F(Progress, EachStoppedJobIsCountedOnce)
{
    const unsigned before = qov_progress_stops();
    stop_from = 30;
    qov_progress_start();
    qov_progress(1, 0.5);
    qov_progress(1, 0.6);
    qov_progress_end();
    EXPECT_EQ(qov_progress_stops(), before + 1);
    qov_progress(1, 0.7);  // an answer of the stopped job's state, outside any job
    EXPECT_EQ(qov_progress_stops(), before + 1);
    qov_progress_start();
    qov_progress(1, 0.1);
    qov_progress_end();
    EXPECT_EQ(qov_progress_stops(), before + 1);
    qov_progress_start();
    qov_progress(1, 0.9);
    qov_progress_end();
    EXPECT_EQ(qov_progress_stops(), before + 2);
}

}  // namespace
