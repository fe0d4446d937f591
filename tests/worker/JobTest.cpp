// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "TestContext.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"
#include "pipeline/WorkingName.h"

namespace {

// The parameter is the job kind. Kinds with a stage and kinds without one must come out alike,
// because runJob has to look at the record's status before it picks anything to run.
class JobRun : public testing::TestWithParam<int32_t> {};

// "Start conversion" pressed twice: the second round finds the record finished.
TEST_P(JobRun, OfAFinishedRecordRunsNothingAndChangesNothing)
{
    int otherKindRuns = 0;
    RunContext context(places(), RunSeams{[&](Job&) { ++otherKindRuns; }, {}});
    SourceFile record;
    record.status.store(SourceFile::Done);
    record.pendingJobs.store(2);
    Job job(record);
    job.kind = GetParam();
    testsupport::bindJob(job, context);

    LogCapture log;
    const std::atomic<bool> abort{false};
    job.runJob(&abort, Priority::Idle);

    EXPECT_EQ(record.status.load(), SourceFile::Done);
    EXPECT_EQ(record.pendingJobs.load(), 2);
    EXPECT_EQ(otherKindRuns, 0);
    EXPECT_TRUE(log.lines().empty());
}

// GoogleTest allows no minus sign in a test name, so an unknown kind is named by its position
// instead of its value: -1 is the sixth row, index 5, and becomes UnknownKind5.
std::string kindName(const testing::TestParamInfo<int32_t>& row)
{
    switch (row.param) {
    case Unpack: return "Unpack";
    case RenderPdf: return "RenderPdf";
    case Convert: return "Convert";
    case Pack: return "Pack";
    default: return "UnknownKind" + std::to_string(row.index);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, JobRun, testing::Values(Unpack, RenderPdf, Convert, Pack, 4, -1), kindName);

TEST(Job, OfAnUnknownKindRunsNoStageYetCountsAndEndsIdle)
{
    SourceFile record;
    record.tmpDirectory = "/nowhere/";
    record.status.store(SourceFile::Converting);
    record.pendingJobs.store(1);
    Job job(record);
    job.kind = 42;
    testsupport::bindJob(job);
    EXPECT_EQ(job.tmpDirectory, "/nowhere/");
    EXPECT_EQ(job.sourceFile, &record);

    LogCapture log;
    const std::atomic<bool> abort{false};
    job.runJob(&abort, Priority::AboveNormal);
    EXPECT_EQ(record.status.load(), SourceFile::Idle);
    EXPECT_EQ(record.pendingJobs.load(), 0);
    EXPECT_EQ(job.abortFlag, &abort);
    EXPECT_EQ(job.priority, Priority::AboveNormal);
    EXPECT_TRUE(log.lines().empty());
}

// The real unpacking and analysis of a small comic, through runJob.
TEST(Job, UnpackOfARealArchiveAnalysesItAndEndsIdle)
{
    TempDir dir;
    SourceFile record;
    record.path = std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz";
    record.tmpDirectory = dir.file("book/");
    record.pendingJobs.store(1);
    Job job(record);
    job.kind = Unpack;
    job.sourcePath = record.path;
    testsupport::bindJob(job);

    const std::atomic<bool> abort{false};
    job.runJob(&abort, Priority::BelowNormal);
    EXPECT_EQ(record.status.load(), SourceFile::Idle);
    EXPECT_EQ(record.pendingJobs.load(), 0);
    ASSERT_TRUE(record.contentChecked.load());
    EXPECT_GT(record.imageCount, 0u);
}

// On a file system without hard links each picture is renamed for the query and renamed back.
// Here another program takes one page's name meanwhile: the page is not left hidden, and the
// file fails, to be unpacked again.
TEST(Job, PictureThatCannotGetItsNameBackFailsTheUnpack)
{
    TempDir dir;
    NameCalls noHardLinks;
    noHardLinks.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    RunContext context(places(), RunSeams{{}, noHardLinks});
    const JobPaths saved = context.options();
    const std::string identify = dir.file("identify");
    std::ofstream(identify) << "#!/bin/sh\n[ -e CaptainScience#1_03.jpg ] || echo taken > CaptainScience#1_03.jpg\n"
                            << "exec '" << saved.identifyPath << "' \"$@\"\n";
    std::filesystem::permissions(identify, std::filesystem::perms::owner_all);
    context.changeOptions([&](JobPaths& paths) { paths.identifyPath = identify; });

    SourceFile record;
    record.path = std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz";
    record.tmpDirectory = dir.file("book/");
    record.pendingJobs.store(1);
    Job job(record);
    job.kind = Unpack;
    job.sourcePath = record.path;
    job.toolProcesses = 4;
    // The pictures are measured by identify, under its working names.
    job.encoder = "imagemagick";
    testsupport::bindJob(job, context);
    LogCapture log;
    const std::atomic<bool> abort{false};
    job.runJob(&abort, Priority::BelowNormal);

    const std::string pages = record.tmpDirectory + "Captain Science 001/";
    EXPECT_EQ(record.status.load(), SourceFile::Failed);
    EXPECT_EQ(record.failureReason(), "Could not restore the name of " + pages + "CaptainScience#1_03.jpg");
    EXPECT_TRUE(record.unpackNeeded.load());
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Could not restore the name of " + pages + "CaptainScience#1_03.jpg, it is left as " + pages +
                             "CaptainScience#1_03 (2).jpg\n"),
              1);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pages))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"CaptainScience#1_01.jpg", "CaptainScience#1_02.jpg", "CaptainScience#1_03.jpg",
                                     "CaptainScience#1_03 (2).jpg", "CaptainScience#1_04.jpg",
                                     "CaptainScience#1_05.jpg", "comicinfo.xml", "metroninfo.xml"}));
    EXPECT_EQ(std::filesystem::file_size(pages + "CaptainScience#1_03 (2).jpg"), 4081u);
}

}  // namespace
