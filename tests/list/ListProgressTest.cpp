// SPDX-License-Identifier: GPL-3.0-or-later
// The figures a progress display shows, from rows as the worker leaves them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "list/ListProgress.h"
#include "list/SourceList.h"
#include "settings/Settings.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

namespace {

// One row: its status, its size, whether it was analysed and how many pages, and the running
// stage's count.
struct RowState {
    int32_t status;
    uint32_t fileSize;
    bool analysed;
    uint32_t pages;
    uint32_t progressDone = 0;
    uint32_t progressTotal = 0;
};

struct ProgressCase {
    const char* name;
    std::vector<RowState> rows;
    int done;
    int failed;
    uint64_t pages;
    uint64_t pagesDone;
    double workDone;
};

class ListProgressFigures : public testing::TestWithParam<ProgressCase> {};

TEST_P(ListProgressFigures, CountBooksPagesAndWork)
{
    const ProgressCase& c = GetParam();
    RunContext context;
    ThreadWorker worker{context};
    Settings settings;
    SourceList list(worker, settings);
    for (const RowState& row : c.rows) {
        SourceFile& record = list.sourceFiles.emplace_back();
        record.status.store(row.status);
        record.fileSize = row.fileSize;
        record.imageCount = row.pages;
        record.contentChecked.store(row.analysed);
        record.progressDone.store(row.progressDone);
        record.progressTotal.store(row.progressTotal);
        list.sourceFileRows.push_back(&record);
    }

    const ListProgress progress = listProgress(list);

    EXPECT_EQ(progress.books, static_cast<int>(c.rows.size()));
    EXPECT_EQ(progress.done, c.done);
    EXPECT_EQ(progress.failed, c.failed);
    EXPECT_EQ(progress.pages, c.pages);
    EXPECT_EQ(progress.pagesDone, c.pagesDone);
    EXPECT_NEAR(progress.workDone, c.workDone, 1e-9);
}

constexpr uint32_t mb = 1U << 20;

INSTANTIATE_TEST_SUITE_P(
    All, ListProgressFigures,
    testing::Values(
        ProgressCase{"Empty", {}, 0, 0, 0, 0, 0.0},
        ProgressCase{"NothingAnalysedYet",
                     {{SourceFile::Idle, mb, false, 0}, {SourceFile::Unpacking, mb, false, 0}},
                     0,
                     0,
                     0,
                     0,
                     0.0},
        // A book's weight is its size: the large one done is three quarters of the work.
        ProgressCase{"WeighedBySize",
                     {{SourceFile::Done, 3 * mb, true, 10}, {SourceFile::Idle, mb, true, 20}},
                     1,
                     0,
                     30,
                     10,
                     0.75},
        // A failed book is finished work, but its pages are no pages to convert.
        ProgressCase{"FailedCountsAsFinishedWithoutItsPages",
                     {{SourceFile::Failed, mb, true, 8}, {SourceFile::Idle, mb, true, 4}},
                     0,
                     1,
                     4,
                     0,
                     0.5},
        ProgressCase{"ConvertingByItsCount", {{SourceFile::Converting, mb, true, 10, 4, 10}}, 0, 0, 10, 4, 0.95 * 0.4},
        // Between its conversion and its pack a book keeps what the conversion did.
        ProgressCase{"ConvertedAndWaitingForItsPack", {{SourceFile::Idle, mb, true, 6, 6, 6}}, 0, 0, 6, 6, 0.95},
        ProgressCase{"Packing", {{SourceFile::Packing, mb, true, 6}}, 0, 0, 6, 6, 0.95},
        // An empty source still weighs something: it is not finished for free.
        ProgressCase{"EmptySourcesWeighAPage",
                     {{SourceFile::Done, 0, true, 0}, {SourceFile::Idle, 0, false, 0}},
                     1,
                     0,
                     0,
                     0,
                     0.5}),
    [](const auto& row) { return std::string(row.param.name); });

struct TimeLeftCase {
    const char* name;
    double workDone;
    int elapsedSeconds;
    long long leftSeconds;  // -1: unknown
};

class ListProgressTimeLeft : public testing::TestWithParam<TimeLeftCase> {};

TEST_P(ListProgressTimeLeft, AtThePaceSoFar)
{
    const TimeLeftCase& c = GetParam();
    ListProgress progress;
    progress.workDone = c.workDone;
    const auto left = progress.timeLeft(std::chrono::seconds(c.elapsedSeconds));
    if (c.leftSeconds < 0) {
        EXPECT_FALSE(left.has_value());
    } else {
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->count(), c.leftSeconds);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ListProgressTimeLeft,
                         testing::Values(TimeLeftCase{"NoWorkYet", 0.0, 50, -1},
                                         TimeLeftCase{"AQuarter", 0.25, 60, 180}, TimeLeftCase{"Half", 0.5, 7, 7},
                                         TimeLeftCase{"Finished", 1.0, 90, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

struct ClockCase {
    const char* name;
    long long seconds;
    const char* text;
};

class ClockText : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockText, MinutesAndSecondsThenHours)
{
    EXPECT_EQ(clockText(std::chrono::seconds(GetParam().seconds)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(All, ClockText,
                         testing::Values(ClockCase{"Zero", 0, "0:00"}, ClockCase{"UnderAMinute", 42, "0:42"},
                                         ClockCase{"Minutes", 725, "12:05"},
                                         ClockCase{"JustUnderAnHour", 3599, "59:59"},
                                         ClockCase{"Hours", 11275, "3:07:55"}, ClockCase{"Negative", -5, "0:00"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
