// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SourceFile.h"
#include "support/RunDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A temporary root of the test's own, with the run directory its RunDirectories makes there.
class TmpDirectoryNames : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "inkfold-names-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern + "/";
        directories.useRoot(root);
        base = directories.directoryInEffect();
        ASSERT_FALSE(base.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void useNumeric(bool on) { numeric = on; }
    std::string name(const std::string& path) { return makeTmpDirectoryName(directories, numeric, path); }

    // The listed records as the list keeps them: a name is taken when a listed record holds it.
    struct Listed {
        TmpDirectoryNames& names;
        std::vector<SourceFile> records;

        const std::string& add(const std::string& path)
        {
            SourceFile record;
            record.path = path;
            record.tmpDirectory = makeTmpDirectoryName(names.directories, names.numeric, path,
                                                       [this](const std::string& dir) {
                                                           for (const SourceFile& other : records)
                                                               if (other.tmpDirectory == dir)
                                                                   return true;
                                                           return false;
                                                       });
            records.push_back(record);
            return records.back().tmpDirectory;
        }
    };

    std::string root;
    RunDirectories directories;
    std::string base;  // the directory in effect: the run directory inside `root`
    bool numeric = false;
};

}  // namespace

TEST(SourceFileRecord, FreshRecordHasTheInitialValues)
{
    const SourceFile record;
    EXPECT_EQ(record.status.load(), SourceFile::Idle);
    EXPECT_EQ(record.pendingJobs.load(), 0);
    EXPECT_EQ(record.path, "");
    EXPECT_EQ(record.tmpDirectory, "");
    EXPECT_EQ(record.fileSize, 0u);
    EXPECT_EQ(record.imageCount, 0u);
    EXPECT_EQ(record.resize.resizeMode, ResizeCfg::Regular);
    EXPECT_EQ(record.resize.conditionalResizeMode, ResizeCfg::WiderOrHigher);
    EXPECT_EQ(record.resize.resizePct, 100);
    EXPECT_EQ(record.resize.resizeThreshold, 1366);
    EXPECT_EQ(record.resize.resizeTarget, 1366);
    EXPECT_FALSE(record.contentChecked.load());
    EXPECT_FALSE(record.defaultResizeApplied.load());
    EXPECT_FALSE(record.widthsChecked.load());
    EXPECT_EQ(record.widthSummary, "");
    EXPECT_FALSE(record.outputSizeKnown.load());
    EXPECT_EQ(record.outputSize, 0u);
    EXPECT_TRUE(record.files.empty());
    EXPECT_TRUE(record.widthHistogram.empty());
    EXPECT_EQ(record.dominantWidth, 0);
    EXPECT_EQ(statusText(record), "Idle");
}

namespace {

// A record in which every field differs from its initial value.
SourceFile filledRecord()
{
    SourceFile record;
    record.status = SourceFile::Packing;
    record.pendingJobs = 3;
    record.path = "/comics/Book 1.cbz";
    record.tmpDirectory = "/var/tmp/inkfold/tmp/Book 1.cbz/";
    record.fileSize = 2147483648u;
    record.imageCount = 2;
    record.resize = ResizeCfg{ResizeCfg::IfOversized, ResizeCfg::Higher, 50, 2000, 1600};
    record.contentChecked = true;
    record.defaultResizeApplied = true;
    record.widthsChecked = true;
    record.widthSummary = "1200px (1), 800px (1)";
    record.outputSizeKnown = true;
    record.outputSize = 123456;
    record.files = {{"/var/tmp/inkfold/tmp/Book 1.cbz/001.png", 1200, 1800},
                    {"/var/tmp/inkfold/tmp/Book 1.cbz/002.png", 800, 600},
                    {"/var/tmp/inkfold/tmp/Book 1.cbz/notes.txt", -1, -1}};
    record.widthHistogram = {{800, 1}, {1200, 1}};
    record.dominantWidth = 1200;
    return record;
}

void expectSameFields(const SourceFile& got, const SourceFile& want)
{
    EXPECT_EQ(got.status.load(), want.status.load());
    EXPECT_EQ(got.pendingJobs.load(), want.pendingJobs.load());
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.tmpDirectory, want.tmpDirectory);
    EXPECT_EQ(got.fileSize, want.fileSize);
    EXPECT_EQ(got.imageCount, want.imageCount);
    EXPECT_EQ(got.resize, want.resize);
    EXPECT_EQ(got.contentChecked.load(), want.contentChecked.load());
    EXPECT_EQ(got.defaultResizeApplied.load(), want.defaultResizeApplied.load());
    EXPECT_EQ(got.widthsChecked.load(), want.widthsChecked.load());
    EXPECT_EQ(got.widthSummary, want.widthSummary);
    EXPECT_EQ(got.outputSizeKnown.load(), want.outputSizeKnown.load());
    EXPECT_EQ(got.outputSize, want.outputSize);
    ASSERT_EQ(got.files.size(), want.files.size());
    for (std::size_t i = 0; i < got.files.size(); ++i) {
        EXPECT_EQ(got.files[i].path, want.files[i].path);
        EXPECT_EQ(got.files[i].width, want.files[i].width);
        EXPECT_EQ(got.files[i].height, want.files[i].height);
    }
    EXPECT_EQ(got.widthHistogram, want.widthHistogram);
    EXPECT_EQ(got.dominantWidth, want.dominantWidth);
}

}  // namespace

TEST(SourceFileRecord, CopyAndAssignmentCopyEveryField)
{
    const SourceFile original = filledRecord();

    const SourceFile copied(original);
    expectSameFields(copied, original);

    SourceFile assigned = filledRecord();
    assigned = SourceFile();
    expectSameFields(assigned, SourceFile());
    assigned = original;
    expectSameFields(assigned, original);

    // The list appends copies of a default record; the copies must not share anything.
    SourceFile other(original);
    other.files.push_back({"/x", 1, 1});
    other.widthHistogram[1] = 1;
    EXPECT_EQ(original.files.size(), 3u);
    EXPECT_EQ(original.widthHistogram.size(), 2u);
}

struct StatusCase {
    const char* name;
    int32_t status;
    int32_t pendingJobs;
    const char* want;
};

class StatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, ShowsTheTextOfTheState)
{
    const StatusCase& c = GetParam();
    SourceFile record;
    record.status = c.status;
    record.pendingJobs = c.pendingJobs;
    EXPECT_EQ(statusText(record), c.want);
}

INSTANTIATE_TEST_SUITE_P(All, StatusText,
                         testing::Values(StatusCase{"IdleWithJobsQueued", SourceFile::Idle, 2, "Waiting..."},
                                         StatusCase{"IdleWithOneJob", SourceFile::Idle, 1, "Waiting..."},
                                         StatusCase{"IdleWithNoJobs", SourceFile::Idle, 0, "Idle"},
                                         StatusCase{"Unpacking", SourceFile::Unpacking, 1, "Unpacking..."},
                                         StatusCase{"RenderingPdf", SourceFile::RenderingPdf, 1, "Rendering PDF..."},
                                         StatusCase{"Converting", SourceFile::Converting, 2, "Converting..."},
                                         StatusCase{"Packing", SourceFile::Packing, 1, "Packing..."},
                                         StatusCase{"Done", SourceFile::Done, 0, "Done"},
                                         StatusCase{"DoneIgnoresPendingJobs", SourceFile::Done, 1, "Done"},
                                         StatusCase{"Failed", SourceFile::Failed, 0, "Failed"},
                                         StatusCase{"Unknown", 7, 0, "???"}, StatusCase{"Negative", -1, 0, "???"}),
                         [](const testing::TestParamInfo<StatusCase>& row) { return std::string(row.param.name); });

struct StoppedCase {
    const char* name;
    int32_t pendingJobs;
    uint32_t done;
    uint32_t total;
    const char* want;
};

class StoppedText : public testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedText, SaysHowFarTheFileGot)
{
    const StoppedCase& c = GetParam();
    SourceFile record;
    record.stopped = true;
    record.pendingJobs = c.pendingJobs;
    record.progressDone = c.done;
    record.progressTotal = c.total;
    EXPECT_EQ(statusText(record), c.want);
}

INSTANTIATE_TEST_SUITE_P(All, StoppedText,
                         testing::Values(StoppedCase{"WhileConverting", 0, 34, 60, "Stopped at 34/60"},
                                         StoppedCase{"WithoutACount", 0, 0, 0, "Stopped"},
                                         StoppedCase{"CountNeverPastTotal", 0, 9, 8, "Stopped at 8/8"},
                                         StoppedCase{"QueuedAgainWaits", 2, 34, 60, "Waiting..."}),
                         [](const testing::TestParamInfo<StoppedCase>& row) { return std::string(row.param.name); });

TEST(StatusText, OfAFailedFileWaitsOnceARetryIsQueued)
{
    SourceFile record;
    record.roads = 1;
    record.fail("Error unpacking /c/a.cbz, exit code 2", 1);
    EXPECT_EQ(statusText(record), "Failed");
    // Jobs of the road it failed in are skipped: it still is Failed.
    record.pendingJobs = 2;
    EXPECT_EQ(statusText(record), "Failed");
    // "Start conversion" queued a retry.
    record.roads = 2;
    record.pendingJobs = 5;
    EXPECT_EQ(statusText(record), "Waiting...");
    EXPECT_EQ(shownStatus(record), SourceFile::Idle);
    EXPECT_EQ(record.failureReason(), "Error unpacking /c/a.cbz, exit code 2");
    // A stop dropped the retry's jobs: nothing waits, the failure stands.
    record.pendingJobs = 0;
    EXPECT_EQ(statusText(record), "Failed");
    EXPECT_EQ(shownStatus(record), SourceFile::Failed);
}

TEST_F(TmpDirectoryNames, NumericNamesCountUpAndAreNeverReused)
{
    useNumeric(true);
    Listed listed{*this, {}};
    EXPECT_EQ(listed.add("/comics/a.cbz"), base + "0000/");
    EXPECT_EQ(listed.add("/comics/a.cbz"), base + "0001/");
    EXPECT_EQ(listed.add("/comics/b.cbz"), base + "0002/");

    // Removing records from the list gives no number back.
    listed.records.clear();
    EXPECT_EQ(listed.add("/comics/c.cbz"), base + "0003/");

    std::string last;
    for (int i = 4; i <= 10000; ++i)
        last = name("/comics/d.cbz");
    EXPECT_EQ(last, base + "10000/");
    EXPECT_EQ(name("/comics/d.cbz"), base + "10001/");
}

TEST_F(TmpDirectoryNames, NumericNameHeldByAListedRecordIsSkipped)
{
    // A file named like a number, listed while numeric names were off.
    Listed listed{*this, {}};
    EXPECT_EQ(listed.add("/comics/0001"), base + "0001/");

    useNumeric(true);
    EXPECT_EQ(listed.add("/comics/a.cbz"), base + "0000/");
    EXPECT_EQ(listed.add("/comics/b.cbz"), base + "0002/");
}

TEST_F(TmpDirectoryNames, NumericNamesFromManyThreadsAreDistinct)
{
    useNumeric(true);
    constexpr int threads = 8;
    constexpr int perThread = 250;
    std::mutex lock;
    std::set<std::string> names;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                const std::string made = name("/comics/a.cbz");
                std::lock_guard<std::mutex> guard(lock);
                names.insert(made);
            }
        });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(directories.nextNumericName(), std::to_string(threads * perThread));
}

struct NameCase {
    const char* name;
    const char* path;
    const char* want;  // after the directory in effect
};

class TmpDirectoryFromFileName : public TmpDirectoryNames, public testing::WithParamInterface<NameCase> {};

TEST_P(TmpDirectoryFromFileName, UsesTheFileNameWithoutPatternCharacters)
{
    useNumeric(false);
    const NameCase& c = GetParam();
    EXPECT_EQ(name(c.path), base + c.want);
    EXPECT_EQ(directories.nextNumericName(), "0000");
}

INSTANTIATE_TEST_SUITE_P(
    All, TmpDirectoryFromFileName,
    testing::Values(NameCase{"ExtensionKept", "/comics/Book 1.cbz", "Book 1.cbz/"},
                    NameCase{"NoExtension", "/comics/Book", "Book/"},
                    NameCase{"DotsInFolders", "/my.comics/v1.0/Book.cb7", "Book.cb7/"},
                    NameCase{"Utf8", "/comics/\xc3\x89t\xc3\xa9.cbr", "\xc3\x89t\xc3\xa9.cbr/"},
                    NameCase{"PatternCharacters", "/comics/a*b?[1]{x}%d.cbz", "a_b__1__x__d.cbz/"},
                    NameCase{"PatternCharactersInFoldersDoNotMatter", "/c*m?cs/[x]/Book.cbz", "Book.cbz/"},
                    // Never the root itself or its parent, which a later delete would wipe.
                    NameCase{"EndsInParent", "/comics/..", "_/"}, NameCase{"EndsInDot", "/comics/.", "_/"},
                    NameCase{"EndsInSlash", "/comics/", "_/"}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

TEST_F(TmpDirectoryNames, SameFileNameInDifferentFoldersGetsSeparateDirectories)
{
    useNumeric(false);
    Listed listed{*this, {}};
    EXPECT_EQ(listed.add("/comics/a/Book.cbz"), base + "Book.cbz/");
    EXPECT_EQ(listed.add("/comics/b/Book.cbz"), base + "Book.cbz (2)/");
    EXPECT_EQ(listed.add("/comics/a/Book.cbz"), base + "Book.cbz (3)/");
    // Names that differ only in a pattern character meet after the replacement.
    EXPECT_EQ(listed.add("/comics/c/Book*.cbz"), base + "Book_.cbz/");
    EXPECT_EQ(listed.add("/comics/c/Book?.cbz"), base + "Book_.cbz (2)/");

    // Once the first record has left the list its name is free again.
    listed.records.erase(listed.records.begin());
    EXPECT_EQ(listed.add("/comics/d/Book.cbz"), base + "Book.cbz/");

    std::set<std::string> distinct;
    for (const SourceFile& record : listed.records)
        distinct.insert(record.tmpDirectory);
    EXPECT_EQ(distinct.size(), listed.records.size());
}
