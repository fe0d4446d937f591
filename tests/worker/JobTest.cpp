#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "app/SourceFile.h"
#include "pipeline/Job.h"

namespace {

class JobRun : public testing::TestWithParam<int32_t> {};

// "Start conversion" pressed twice: the second round finds the record finished.
TEST_P(JobRun, OfAFinishedRecordRunsNothingAndChangesNothing)
{
    int otherKindRuns = 0;
    setOtherKindHandler([&](Job&) { ++otherKindRuns; });
    SourceFile record;
    record.status.store(SourceFile::Done);
    record.pendingJobs.store(2);
    Job job(record);
    job.kind = GetParam();

    LogCapture log;
    const std::atomic<bool> abort{false};
    job.runJob(&abort, 64);
    setOtherKindHandler({});

    EXPECT_EQ(record.status.load(), SourceFile::Done);
    EXPECT_EQ(record.pendingJobs.load(), 2);
    EXPECT_EQ(otherKindRuns, 0);
    EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(AllKinds, JobRun, testing::Values(Unpack, RenderPdf, Convert, Pack, 4, -1),
                         [](const auto& row) { return "Kind" + std::to_string(row.index); });

TEST(Job, OfAnUnknownKindRunsNoStageYetCountsAndEndsIdle)
{
    SourceFile record;
    record.tmpDirectory = "/nowhere/";
    record.status.store(SourceFile::Converting);
    record.pendingJobs.store(1);
    Job job(record);
    job.kind = 42;
    EXPECT_EQ(job.tmpDirectory, "/nowhere/");
    EXPECT_EQ(job.sourceFile, &record);

    LogCapture log;
    const std::atomic<bool> abort{false};
    job.runJob(&abort, 32768);
    EXPECT_EQ(record.status.load(), SourceFile::Idle);
    EXPECT_EQ(record.pendingJobs.load(), 0);
    EXPECT_EQ(job.abortFlag, &abort);
    EXPECT_EQ(job.priorityClass, 32768u);
    EXPECT_TRUE(log.lines().empty());
}

// The real unpacking and analysis of a small comic, through runJob.
TEST(Job, UnpackOfARealArchiveAnalysesItAndEndsIdle)
{
    initJobPaths();
    TempDir dir;
    SourceFile record;
    record.path = std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz";
    record.tmpDirectory = dir.file("book/");
    record.pendingJobs.store(1);
    Job job(record);
    job.kind = Unpack;
    job.sourcePath = record.path;

    const std::atomic<bool> abort{false};
    job.runJob(&abort, 16384);
    EXPECT_EQ(record.status.load(), SourceFile::Idle);
    EXPECT_EQ(record.pendingJobs.load(), 0);
    ASSERT_TRUE(record.contentChecked.load());
    EXPECT_GT(record.imageCount, 0u);
}

}  // namespace
