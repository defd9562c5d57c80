// sim_progress_test.cpp -- the progress steps of keyd-sim's transfers.
#include <gtest/gtest.h>

#include <vector>

#include "tools/keyd-sim/progress.h"

namespace {

// The percentages reported for a transfer of total records, in order.
std::vector<int> reported(long total) {
    ProgressSteps steps(total);
    std::vector<int> shown;
    for (long i = 1; i <= total; ++i) {
        if (int percent = steps.after(i)) shown.push_back(percent);
    }
    return shown;
}

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int p = first; p <= last; ++p) v.push_back(p);
    return v;
}

TEST(SimProgress, OneReplyPerNewPercentage) {
    struct Case {
        long total;
        std::vector<int> want;
    };
    const Case cases[] = {
        {0, {}},
        {1, {90}},
        {2, {45, 90}},
        {6, {15, 30, 45, 60, 75, 90}},
        {90, range(1, 90)},
        {91, range(1, 90)},
        {5000, range(1, 90)},
        {10000, range(1, 90)},
    };
    for (const Case& c : cases) EXPECT_EQ(reported(c.total), c.want) << c.total << " records";
}

// Every transfer size up to 1000 (and the largest): as many replies as
// records up to 90, then 90; each a new percentage, rising to 90.
TEST(SimProgress, EveryTransferEndsAtNinetyWithoutRepeats) {
    std::vector<long> totals = {5000, 9999, 10000};
    for (long total = 1; total <= 1000; ++total) totals.push_back(total);
    for (long total : totals) {
        const std::vector<int> got = reported(total);
        ASSERT_EQ(got.size(), static_cast<size_t>(total < 90 ? total : 90)) << total << " records";
        EXPECT_GE(got.front(), 1) << total << " records";
        EXPECT_EQ(got.back(), 90) << total << " records";
        for (size_t i = 1; i < got.size(); ++i) ASSERT_GT(got[i], got[i - 1]) << total << " records, reply " << i;
    }
}

TEST(SimProgress, RepeatsAndCountsOutsideTheTransferReportNothing) {
    ProgressSteps steps(200);
    EXPECT_EQ(steps.after(0), 0);
    EXPECT_EQ(steps.after(3), 1);
    EXPECT_EQ(steps.after(3), 0);  // the same percentage again
    EXPECT_EQ(steps.after(4), 0);  // 4 * 90 / 200 is still 1
    EXPECT_EQ(steps.after(201), 0);
    EXPECT_EQ(steps.after(-1), 0);
    EXPECT_EQ(steps.after(200), 90);
    EXPECT_EQ(steps.after(200), 0);
}

}  // namespace
