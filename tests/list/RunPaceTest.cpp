// SPDX-License-Identifier: GPL-3.0-or-later
// The time a run has left: from the pace of its own pages, nothing before its first page.
#include <gtest/gtest.h>

#include "list/RunPace.h"

namespace {

using std::chrono::seconds;

struct PaceCase {
    const char* name;
    uint64_t startPages;
    int elapsedSeconds;
    uint64_t done;
    uint64_t total;
    const char* want;
};

class PaceText : public testing::TestWithParam<PaceCase> {};

TEST_P(PaceText, SaysTheTimeLeft)
{
    const PaceCase& c = GetParam();
    RunPace pace;
    const RunPace::Clock::time_point start{};
    pace.restart(start, c.startPages);
    EXPECT_EQ(timeLeftText(pace.left(start + seconds(c.elapsedSeconds), c.done, c.total)), c.want);
}

INSTANTIATE_TEST_SUITE_P(All, PaceText,
                         testing::Values(PaceCase{"NoPageYet", 0, 10, 0, 100, "Estimating time left"},
                                         PaceCase{"NoTimeYet", 0, 0, 5, 100, "Estimating time left"},
                                         // 2 pages a second, 40 to go.
                                         PaceCase{"Seconds", 0, 10, 20, 60, "20 s left"},
                                         PaceCase{"RoundsUp", 0, 3, 2, 3, "2 s left"},
                                         PaceCase{"Minutes", 0, 10, 10, 200, "3 min 10 s left"},
                                         PaceCase{"Hours", 0, 60, 10, 1000, "1 h 39 min left"},
                                         PaceCase{"Finished", 0, 10, 50, 50, "0 s left"},
                                         // Resumed with 30 pages behind it: only the 10 pages since count for the pace.
                                         PaceCase{"OnlyItsOwnPages", 30, 10, 40, 60, "20 s left"},
                                         PaceCase{"BookTakenOut", 30, 10, 20, 40, "Estimating time left"},
                                         PaceCase{"TotalBelowDone", 0, 10, 20, 10, "Estimating time left"}),
                         [](const testing::TestParamInfo<PaceCase>& row) { return std::string(row.param.name); });

}  // namespace
