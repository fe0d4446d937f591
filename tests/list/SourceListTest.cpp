// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/SourceList.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "ListFixture.h"
#include "pipeline/Job.h"
#include "support/RunDirectory.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

using namespace listtest;
using testsupport::withoutEncoderRoad;
namespace fs = std::filesystem;

namespace {

std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file of `size` bytes that takes no room on disk.
void makeSparse(const std::string& path, unsigned long long size)
{
    sh("truncate -s " + std::to_string(size) + " " + quoted(path));
}

class ListTest : public testing::Test {
protected:
    ListTest()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        listSettings.toolProcesses = 2;
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(dir.folder() + "out/");
        context.setUseSourceDirectoryForOutput(false);
        listSettings.pdfImport.gsLocation = "/usr/bin/gs";
        context.setGsLocation("/usr/bin/gs");
        context.setGsParams("-dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50");
        context.setGsFilePattern("page%03d.png");
    }

    ~ListTest() override
    {
        worker.abortRequested = true;
        worker.requestStop();
        waitUntil([this] { return worker.runState.load() == WorkerIdle; });
    }

    // Every queued job has run.
    bool settled() const
    {
        if (worker.runState.load() != WorkerIdle)
            return false;
        for (const SourceFile& r : list.sourceFiles)
            if (r.pendingJobs.load() != 0)
                return false;
        return true;
    }

    // A listed record that no job refers to, for the commands that only look at states.
    SourceFile& listRecord(const std::string& path, int32_t status = SourceFile::Idle)
    {
        SourceFile& r = list.sourceFiles.emplace_back();
        list.sourceFileRows.push_back(&r);
        r.path = path;
        r.tmpDirectory = context.directories().directoryInEffect() + fileNamePart(path) +
            std::to_string(list.sourceFiles.size()) + "/";
        r.status = status;
        // As the unpack of this run makes it.
        context.directories().makeOwnDirectory(r.tmpDirectory);
        return r;
    }

    static void markAnalysed(SourceFile& r, int dominantWidth)
    {
        r.imageCount = 1;
        r.dominantWidth = dominantWidth;
        r.widthSummary = std::to_string(dominantWidth) + "px";
        r.contentChecked.store(true, std::memory_order_release);
        r.widthsChecked.store(true, std::memory_order_release);
    }

    std::vector<const SourceFile*> rows() const { return {list.sourceFileRows.begin(), list.sourceFileRows.end()}; }

    TempDir dir;
    LogCapture logged;
    RunContext context;
    ThreadWorker worker{context};
    SourceList list{worker, listSettings};
};

// --- adding ---------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* fileName;
    long long size;          // -1: the file does not exist
    const char* gsLocation;  // "@" stands for the test's own directory
    SourceList::AddResult want;
    const char* line;         // "%s" stands for the added path, "@" for the test's directory
    bool noGsOnPath = false;  // PATH without Ghostscript, for an empty GsLocation
};

class AddRefusal : public ListTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(AddRefusal, LogsOneLineAndAddsNothing)
{
    const RefusalCase& c = GetParam();
    const std::string path = dir.folder() + c.fileName;
    if (c.size >= 0)
        makeSparse(path, static_cast<unsigned long long>(c.size));
    listSettings.pdfImport.gsLocation = std::string(c.gsLocation) == "@" ? dir.folder() : c.gsLocation;
    std::optional<testsupport::ScopedEnvironment> noGs;
    if (c.noGsOnPath)
        noGs.emplace("PATH", dir.path().c_str());
    int notified = 0;
    list.rowsChanged = [&] { ++notified; };

    EXPECT_EQ(list.addSourceFile(path), c.want);

    std::string line = c.line;
    if (const auto at = line.find("%s"); at != std::string::npos)
        line.replace(at, 2, path);
    if (const auto at = line.find('@'); at != std::string::npos)
        line.replace(at, 1, dir.folder());
    EXPECT_EQ(logged.take(), std::vector<std::string>{line});
    EXPECT_TRUE(list.sourceFiles.empty());
    EXPECT_TRUE(list.sourceFileRows.empty());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(worker.runState.load(), WorkerIdle);
}

INSTANTIATE_TEST_SUITE_P(
    All, AddRefusal,
    testing::Values(RefusalCase{"PdfWithoutGhostscript", "doc.pdf", 100, "", SourceList::AddResult::NoGhostscript,
                                "Install Ghostscript (gs) or set its path in configuration", true},
                    RefusalCase{"PdfWithMissingGhostscript", "doc.pdf", 100, "/nonexistent/gs",
                                SourceList::AddResult::InvalidGhostscript,
                                "/nonexistent/gs location is not valid, see settings"},
                    RefusalCase{"PdfWithGhostscriptDirectory", "doc.pdf", 100, "@",
                                SourceList::AddResult::InvalidGhostscript, "@ location is not valid, see settings"}),
    [](const auto& param) { return std::string(param.param.name); });

struct LargeCase {
    const char* name;
    unsigned long long size;
    const char* sizeText;  // the "Size [kB]" cell
};

class LargeSource : public ListTest, public testing::WithParamInterface<LargeCase> {};

// No size is too large to be listed: what a tool cannot read fails with the tool's reason.
TEST_P(LargeSource, IsAddedWithItsWholeSize)
{
    const LargeCase& c = GetParam();
    const std::string path = dir.folder() + "edge.pdf";
    makeSparse(path, c.size);
    listSettings.pdfImport.gsLocation = "/usr/bin/gs";
    int notified = 0;
    list.rowsChanged = [&] {
        ++notified;
        // The row is complete before the window learns of it.
        EXPECT_EQ(list.sourceFileRows.back()->fileSize, c.size);
        EXPECT_FALSE(list.sourceFileRows.back()->tmpDirectory.empty());
    };

    EXPECT_EQ(list.addSourceFile(path), SourceList::AddResult::Added);
    ASSERT_EQ(list.sourceFileRows.size(), 1U);
    EXPECT_EQ(notified, 1);
    const SourceFile& r = *list.sourceFileRows[0];
    EXPECT_EQ(&r, &list.sourceFiles.front());
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(cellText(r, ColumnSize), c.sizeText);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    // Its zeros are no PDF.
    EXPECT_EQ(statusText(r), "Failed");
    EXPECT_EQ(r.failureReason(), "Not a PDF file: " + path);
}

INSTANTIATE_TEST_SUITE_P(All, LargeSource,
                         testing::Values(LargeCase{"ExactlyTwoGigabytes", 2147483648ULL, "2097152"},
                                         LargeCase{"OneByteOverTwoGigabytes", 2147483649ULL, "2097152"},
                                         LargeCase{"OverFourGigabytes", 5368709120ULL, "5242880"}),
                         [](const auto& param) { return std::string(param.param.name); });

struct UnreadableCase {
    const char* name;
    std::function<std::string(const std::string& folder)> make;  // makes what is needed, gives the path
    std::string reason;                                          // "%s" stands for the path
};

class UnreadableName : public ListTest, public testing::WithParamInterface<UnreadableCase> {};

// A name that leads to no file is a Failed row that says why, never only a log line; trying it
// again looks again and says the same.
TEST_P(UnreadableName, IsAFailedRowWithItsReason)
{
    const UnreadableCase& c = GetParam();
    const std::string path = c.make(dir.folder());
    std::string reason = c.reason;
    reason.replace(reason.find("%s"), 2, path);

    EXPECT_EQ(list.addSourceFile(path), SourceList::AddResult::Unreadable);
    ASSERT_EQ(list.sourceFileRows.size(), 1U);
    const SourceFile& r = *list.sourceFileRows[0];
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(statusText(r), "Failed");
    EXPECT_EQ(r.failureReason(), reason);
    EXPECT_EQ(logged.take(), std::vector<std::string>{reason});

    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    EXPECT_EQ(statusText(r), "Failed");
    EXPECT_EQ(r.failureReason(), reason);
    EXPECT_TRUE(fs::is_empty(dir.folder() + "out")) << "nothing was packed";
}

INSTANTIATE_TEST_SUITE_P(
    All, UnreadableName,
    testing::Values(UnreadableCase{"Missing", [](const std::string& folder) { return folder + "gone.cbz"; },
                                   "No such file: %s"},
                    UnreadableCase{"NameLongerThanTheFileSystemTakes",
                                   [](const std::string& folder) { return folder + std::string(256, 'n') + ".cbz"; },
                                   "Cannot read %s: File name too long"},
                    UnreadableCase{"PathThroughAFile",
                                   [](const std::string& folder) {
                                       writeFile(folder + "plain.cbz", "x");
                                       return folder + "plain.cbz/inner.cbz";
                                   },
                                   "Cannot read %s: Not a directory"}),
    [](const auto& param) { return std::string(param.param.name); });

// One file is one row, whichever name leads to it; the second name is logged, not added.
TEST_F(ListTest, TheSameFileIsListedOnce)
{
    makeComic(dir.folder() + "a/Book.cbz", 1);
    fs::create_directories(dir.folder() + "b");
    fs::create_hard_link(dir.folder() + "a/Book.cbz", dir.folder() + "b/Linked.cbz");
    fs::create_symlink(dir.folder() + "a/Book.cbz", dir.folder() + "b/Alias.cbz");
    const std::string first = dir.folder() + "a/Book.cbz";

    EXPECT_EQ(list.addSourceFile(first), SourceList::AddResult::Added);
    for (const std::string& again :
         {first, dir.folder() + "a/../a/Book.cbz", dir.folder() + "b/Linked.cbz", dir.folder() + "b/Alias.cbz"})
        EXPECT_EQ(list.addSourceFile(again), SourceList::AddResult::AlreadyListed) << again;
    EXPECT_TRUE(list.addDroppedPath(dir.folder() + "b"));

    ASSERT_EQ(list.sourceFileRows.size(), 1U);
    std::vector<std::string> already;
    for (const std::string& line : logged.take())
        if (line.rfind("Already listed: ", 0) == 0)
            already.push_back(line);
    const std::string as = " (as " + first + ")";
    EXPECT_EQ(already,
              (std::vector<std::string>{"Already listed: " + first + as,
                                        "Already listed: " + dir.folder() + "a/../a/Book.cbz" + as,
                                        "Already listed: " + dir.folder() + "b/Linked.cbz" + as,
                                        "Already listed: " + dir.folder() + "b/Alias.cbz" + as,
                                        "Already listed: " + dir.folder() + "b/Alias.cbz" + as,
                                        "Already listed: " + dir.folder() + "b/Linked.cbz" + as}));
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    // Taken out of the list, the file can be added again.
    ASSERT_EQ(list.removeFiles({0}), 0U);
    EXPECT_EQ(list.addSourceFile(dir.folder() + "b/Linked.cbz"), SourceList::AddResult::Added);
}

TEST_F(ListTest, UpperCasePdfIsUnpackedAsArchive)
{
    // A capital ".PDF" is no PDF: it needs no Ghostscript and 7-Zip reads it.
    const std::string path = dir.folder() + "Book.PDF";
    makeComic(path, 2);
    listSettings.pdfImport.gsLocation.clear();

    ASSERT_EQ(list.addSourceFile(path), SourceList::AddResult::Added);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    const SourceFile& r = *list.sourceFileRows[0];
    EXPECT_EQ(cellText(r, ColumnImages), "2");
    EXPECT_EQ(cellText(r, ColumnImageWidth), "60px");
}

TEST_F(ListTest, DroppedFolderIsWalkedDepthFirstForComicBooksWithoutFollowingLinks)
{
    const std::string root = dir.folder() + "drop";
    const std::string outside = dir.folder() + "elsewhere";
    makeComic(root + "/a.cbz", 1);
    fs::copy_file(root + "/a.cbz", root + "/.hidden.cbz");
    fs::copy_file(root + "/a.cbz", root + "/UPPER.CBZ");
    writeFile(root + "/notes.txt", "not a comic\n");
    fs::create_directories(root + "/sub");
    fs::copy_file(INKFOLD_REAL_FIXTURES "/one-page.pdf", root + "/sub/b.pdf");
    writeFile(root + "/sub/readme.nfo", "release notes\n");
    writeFile(root + "/sub/Thumbs.db", "thumbnails");
    fs::create_symlink(root + "/a.cbz", root + "/alias.cbz");
    makeComic(outside + "/c.cbz", 1);
    fs::create_directory_symlink(outside, root + "/linkdir");
    ASSERT_EQ(::mkfifo((root + "/pipe.cbz").c_str(), 0600), 0);
    // A folder far deeper than the old platform's 259 characters is walked like any other.
    std::string deep = root + "/long";
    while (deep.size() < 700)
        deep += "/" + std::string(200, 'w');
    fs::create_directories(deep);
    fs::copy_file(root + "/a.cbz", deep + "/in.cbz");

    EXPECT_FALSE(list.addDroppedPath(root)) << "the pipe was refused";

    std::vector<std::string> paths;
    for (const SourceFile* r : list.sourceFileRows)
        paths.push_back(r->path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{root + "/.hidden.cbz", root + "/UPPER.CBZ", root + "/a.cbz", deep + "/in.cbz",
                                        root + "/sub/b.pdf"}));
    std::vector<std::string> walk;
    for (const std::string& line : logged.take())
        if (line.rfind("Added ", 0) != 0)
            walk.push_back(line);
    std::vector<std::string> want{"Dropped into application: " + root, "Add source directory: " + root + "/*.*",
                                  "Already listed: " + root + "/alias.cbz (as " + root + "/a.cbz)"};
    for (std::size_t end = (root + "/long").size(); end != std::string::npos; end = deep.find('/', end + 1))
        want.push_back("Add source directory: " + deep.substr(0, end) + "/*.*");
    want.push_back("Add source directory: " + deep + "/*.*");
    for (const std::string& line :
         {"Not a regular file: " + root + "/pipe.cbz", "Add source directory: " + root + "/sub/*.*",
          "Skipped 2 files that are not comic books in " + root + "/sub",
          "Skipped 1 file that is not a comic book in " + root})
        want.push_back(line);
    EXPECT_EQ(walk, want);

    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    // The PDF went to Ghostscript and gave its one page; the other books are archives.
    EXPECT_EQ(cellText(*list.sourceFileRows[4], ColumnImages), "1");
    for (std::size_t row = 0; row < 4; ++row)
        EXPECT_EQ(cellText(*list.sourceFileRows[row], ColumnImages), "1") << paths[row];
}

TEST_F(ListTest, SourcesWithTheSameFileNameKeepTheirOwnTemporaryDirectories)
{
    makeComic(dir.folder() + "x/Book.cbz", 1);
    makeComic(dir.folder() + "y/Book.cbz", 3);
    fs::create_directories(dir.folder() + "z");
    fs::copy_file(dir.folder() + "x/Book.cbz", dir.folder() + "z/Book.cbz");
    for (const char* path : {"x/Book.cbz", "y/Book.cbz", "z/Book.cbz"})
        ASSERT_EQ(list.addSourceFile(dir.folder() + path), SourceList::AddResult::Added);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    const auto& r = list.sourceFileRows;
    EXPECT_NE(r[0]->tmpDirectory, r[1]->tmpDirectory);
    EXPECT_NE(r[0]->tmpDirectory, r[2]->tmpDirectory);
    EXPECT_NE(r[1]->tmpDirectory, r[2]->tmpDirectory);
    EXPECT_EQ(cellText(*r[0], ColumnImages), "1");
    EXPECT_EQ(cellText(*r[1], ColumnImages), "3");
    EXPECT_EQ(cellText(*r[2], ColumnImages), "1");
}

// --- cell texts -----------------------------------------------------------------------

struct CellCase {
    const char* name;
    std::function<void(SourceFile&)> setup;
    std::array<const char*, ColumnCount> want;
};

class CellTexts : public testing::TestWithParam<CellCase> {};

TEST_P(CellTexts, RowShowsTheRecord)
{
    SourceFile r;
    r.path = "/comics/Book 1.cbz";
    GetParam().setup(r);
    std::array<std::string, ColumnCount> got;
    for (int column = 0; column < ColumnCount; ++column)
        got[static_cast<std::size_t>(column)] = cellText(r, column);
    std::array<std::string, ColumnCount> want;
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = GetParam().want[i];
    EXPECT_EQ(got, want);
    EXPECT_EQ(cellText(r, ColumnCount), "");
}

void analysed(SourceFile& r, uint32_t size, uint32_t images, const char* summary)
{
    r.fileSize = size;
    r.imageCount = images;
    r.widthSummary = summary;
    r.contentChecked = true;
    r.widthsChecked = true;
}

INSTANTIATE_TEST_SUITE_P(
    All, CellTexts,
    testing::Values(CellCase{"JustAdded",
                             [](SourceFile& r) {
                                 r.fileSize = 2048;
                                 r.pendingJobs = 1;
                             },
                             {"Book 1.cbz", "2", "?", "?", "not checked", "100%", "Waiting...", "---", "---"}},
                    CellCase{"JobEndedWithoutAnalysis",
                             [](SourceFile& r) { r.fileSize = 1023; },
                             {"Book 1.cbz", "0", "?", "?", "not checked", "100%", "Idle", "---", "---"}},
                    CellCase{"OneKibibyte",
                             [](SourceFile& r) {
                                 r.fileSize = 1024;
                                 r.status = SourceFile::Unpacking;
                             },
                             {"Book 1.cbz", "1", "?", "?", "not checked", "100%", "Unpacking...", "---", "---"}},
                    CellCase{"SizePerImageDividesByCountFirst",
                             [](SourceFile& r) { analysed(r, 100000, 3, "1600px (2), 1200px (1)"); },
                             {"Book 1.cbz", "97", "3", "32", "1600px (2), 1200px (1)", "100%", "Idle", "---", "---"}},
                    CellCase{"NoPictureMeasured",
                             [](SourceFile& r) { analysed(r, 5000, 0, "?"); },
                             {"Book 1.cbz", "4", "0", "-", "?", "100%", "Idle", "---", "---"}},
                    CellCase{"HalfAsLargeAfterPacking",
                             [](SourceFile& r) {
                                 analysed(r, 102400, 2, "800px");
                                 r.status = SourceFile::Done;
                                 r.outputSize = 51200;
                                 r.outputSizeKnown = true;
                             },
                             {"Book 1.cbz", "100", "2", "50", "800px", "100%", "Done", "50", "50.0%"}},
                    CellCase{"RatioRoundsToOneDecimal",
                             [](SourceFile& r) {
                                 r.fileSize = 1000;
                                 r.outputSize = 643;
                                 r.outputSizeKnown = true;
                                 r.status = SourceFile::Packing;
                             },
                             {"Book 1.cbz", "0", "?", "?", "not checked", "100%", "Packing...", "0", "64.3%"}},
                    CellCase{"EmptySourceHasNoRatio",
                             [](SourceFile& r) {
                                 r.outputSize = 4096;
                                 r.outputSizeKnown = true;
                             },
                             {"Book 1.cbz", "0", "?", "?", "not checked", "100%", "Idle", "4", "---"}},
                    CellCase{"IfOversizedShowsThreshold",
                             [](SourceFile& r) {
                                 r.resize.resizeMode = ResizeCfg::IfOversized;
                                 r.resize.resizePct = 40;
                                 r.status = SourceFile::Converting;
                             },
                             {"Book 1.cbz", "0", "?", "?", "not checked", "if > 1366", "Converting...", "---", "---"}},
                    CellCase{"UnknownModeAndStatus",
                             [](SourceFile& r) {
                                 r.resize.resizeMode = 7;
                                 r.status = -1;
                                 r.path = "noslash.cbr";
                             },
                             {"noslash.cbr", "0", "?", "?", "not checked", "", "???", "---", "---"}},
                    CellCase{"RenderingPdf",
                             [](SourceFile& r) {
                                 r.path = "/a.b/c";
                                 r.status = SourceFile::RenderingPdf;
                                 r.resize.resizePct = 0;
                             },
                             {"c", "0", "?", "?", "not checked", "0%", "Rendering PDF...", "---", "---"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ListColumns, CaptionsAndWidths)
{
    const char* captions[] = {"Source file", "Size [kB]", "Images",        "Size/img [kB]", "Img width",
                              "Resize",      "Status",    "Out size [kB]", "Out/in size"};
    const int widths[] = {250, 60, 0, 80, 140, 70, 100, 80, 70};
    for (std::size_t i = 0; i < listColumns.size(); ++i) {
        EXPECT_STREQ(listColumns[i].caption, captions[i]);
        EXPECT_EQ(listColumns[i].width, widths[i]) << captions[i];
    }
}

// --- default resize -------------------------------------------------------------------

TEST_F(ListTest, DefaultPercentageIsFilledInOnceAfterTheAnalysis)
{
    auto& table = listSettings.conversion.defaultResize;
    table[0] = {1600, 50};
    table[1] = {1200, 0};
    table[2] = {1600, 75};  // a later row with the same width never wins
    table[3] = {0, 40};     // an empty row is no match for an unmeasured source

    SourceFile& wide = listRecord("/c/wide.cbz");
    SourceFile& near = listRecord("/c/near.cbz");
    SourceFile& zeroPct = listRecord("/c/zero.cbz");
    SourceFile& unmeasured = listRecord("/c/none.cbz");
    SourceFile& busy = listRecord("/c/busy.cbz", SourceFile::Unpacking);
    SourceFile& late = listRecord("/c/late.cbz");
    SourceFile& oversized = listRecord("/c/over.cbz");
    markAnalysed(wide, 1600);
    markAnalysed(near, 1599);
    markAnalysed(zeroPct, 1200);
    markAnalysed(unmeasured, 0);
    markAnalysed(busy, 1600);
    markAnalysed(oversized, 1600);
    oversized.resize.resizeMode = ResizeCfg::IfOversized;
    oversized.resize.resizeThreshold = 2000;
    late.resize.resizePct = 30;  // chosen before the analysis ended

    EXPECT_TRUE(list.applyDefaultResize());
    auto resizeColumn = [this] {
        std::vector<std::string> out;
        for (const SourceFile* r : list.sourceFileRows)
            out.push_back(cellText(*r, ColumnResize));
        return out;
    };
    EXPECT_EQ(resizeColumn(), (std::vector<std::string>{"50%", "100%", "0%", "100%", "100%", "30%", "if > 2000"}));
    EXPECT_EQ(oversized.resize.resizePct, 50);
    EXPECT_EQ(oversized.resize.resizeMode, ResizeCfg::IfOversized);

    busy.status = SourceFile::Idle;
    markAnalysed(late, 1600);
    wide.resize.resizePct = 80;  // chosen after the default was filled in
    EXPECT_TRUE(list.applyDefaultResize());
    EXPECT_EQ(resizeColumn(), (std::vector<std::string>{"80%", "100%", "0%", "100%", "50%", "50%", "if > 2000"}));
    EXPECT_FALSE(list.applyDefaultResize());
}

TEST_F(ListTest, DefaultPercentageForWidth)
{
    listSettings.conversion.defaultResize[0] = {0, 40};
    listSettings.conversion.defaultResize[9] = {1366, 999};
    EXPECT_EQ(list.defaultResizePctForWidth(0), 100);
    EXPECT_EQ(list.defaultResizePctForWidth(-1), 100);
    EXPECT_EQ(list.defaultResizePctForWidth(1366), 999);
    EXPECT_EQ(list.defaultResizePctForWidth(1367), 100);
}

// --- start conversion -----------------------------------------------------------------

TEST_F(ListTest, ConversionUsesTheSettingsAndResizeOfTheClick)
{
    const std::string source = dir.folder() + "in/Book.cbz";
    makeComic(source, 2, 80, 60);
    ASSERT_EQ(list.addSourceFile(source), SourceList::AddResult::Added);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    SourceFile& r = *list.sourceFileRows[0];
    r.resize.resizePct = 50;

    list.startConversion();
    listSettings.conversion.outputExtension = "jpg";
    r.resize.resizePct = 25;

    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    EXPECT_EQ(cellText(r, ColumnStatus), "Done");
    const std::string archive = dir.folder() + "out/Book.cbz";
    ASSERT_TRUE(fs::exists(archive));
    const std::string unpacked = dir.folder() + "check/";
    sh("7z x -o" + quoted(unpacked) + " " + quoted(archive));
    std::vector<std::string> sizes;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        EXPECT_EQ(entry.path().extension(), ".webp") << entry.path();
        sizes.push_back(capture("identify -format '%w %h' " + quoted(entry.path().string())));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"40 30", "40 30"}));
}

TEST_F(ListTest, ConversionQueuesConvertThenPackRowByRow)
{
    // Sources whose pictures and directories are gone: each job leaves one line naming its
    // source, so the log shows the order the jobs ran in. One tool at a time runs the jobs one
    // after another; with more, books overlap, but each book's jobs keep their order and the
    // books start in row order.
    for (const int processes : {1, 2}) {
        SCOPED_TRACE("ToolProcesses " + std::to_string(processes));
        listSettings.toolProcesses = processes;
        std::vector<SourceFile*> records;
        for (const char* name : {"one.cbz", "two.cbz", "three.cbz"}) {
            SourceFile& r = listRecord(dir.folder() + std::to_string(processes) + name);
            r.files.push_back({r.tmpDirectory + "gone.png", 60, 80});
            r.contentChecked.store(true, std::memory_order_release);
            records.push_back(&r);
        }
        logged.take();

        list.startConversion();
        ASSERT_TRUE(waitUntil([this] { return settled(); }));

        std::vector<std::string> want;
        for (const SourceFile* r : records) {
            want.push_back("Converting " + r->path);
            want.push_back("Error converting " + r->tmpDirectory + "gone.png");
            want.push_back("No picture of " + r->path + " could be converted");
            want.push_back("Skipped packing " + r->path + ": an earlier stage failed");
        }
        const std::vector<std::string> lines = withoutEncoderRoad(logged.take());
        if (processes == 1) {
            EXPECT_EQ(lines, want);
        } else {
            std::vector<std::string> sorted = lines;
            std::vector<std::string> wanted = want;
            std::sort(sorted.begin(), sorted.end());
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(sorted, wanted) << testing::PrintToString(lines);
            const auto at = [&lines](const std::string& line) {
                return std::find(lines.begin(), lines.end(), line) - lines.begin();
            };
            for (std::size_t i = 0; i < want.size(); i += 4) {
                EXPECT_LT(at(want[i]), at(want[i + 1])) << want[i];
                EXPECT_LT(at(want[i + 1]), at(want[i + 2])) << want[i];
                EXPECT_LT(at(want[i + 2]), at(want[i + 3])) << want[i];
                if (i >= 4) {
                    EXPECT_LT(at(want[i - 4]), at(want[i])) << want[i];
                }
            }
        }
        for (SourceFile* r : records) {
            EXPECT_EQ(statusText(*r), "Failed");
            r->status.store(SourceFile::Done);  // the next round's start passes them over
        }
    }
}

TEST_F(ListTest, ConversionLeavesDoneRowsAndRowsUnderWayAlone)
{
    // A Done row has nothing left to do, and a row whose Convert and Pack are pending already is
    // not queued a second time: a press while the worker works starts only rows added since.
    SourceFile& done = listRecord("/c/a.cbz", SourceFile::Done);
    SourceFile& underWay = listRecord("/c/b.cbz");
    underWay.contentChecked.store(true, std::memory_order_release);
    underWay.pendingJobs.store(1);  // its Pack still waits
    SourceFile& unpacking = listRecord("/c/c.cbz", SourceFile::Unpacking);
    unpacking.pendingJobs.store(1);  // only its unpack so far

    const std::vector<SourceFile*> queued = list.startConversion();

    EXPECT_EQ(queued, (std::vector<SourceFile*>{&unpacking}));
    EXPECT_EQ(done.pendingJobs.load(), 0);
    EXPECT_EQ(underWay.pendingJobs.load(), 1);
    EXPECT_EQ(cellText(done, ColumnStatus), "Done");
    // The two jobs queued for the third row run (on nothing) and leave its stand-in count.
    ASSERT_TRUE(waitUntil([&] { return worker.runState.load() == WorkerIdle && unpacking.pendingJobs.load() == 1; }));
    unpacking.pendingJobs.store(0);
    underWay.pendingJobs.store(0);
}

TEST_F(ListTest, AFailedUnpackIsNeverConvertedAndIsUnpackedAgainOnTheNextStart)
{
    // A download cut short: the zip ends inside its pages.
    const std::string source = dir.folder() + "Cut.cbz";
    makeComic(source, 4, 60, 80);
    const std::string whole = testsupport::readFile(source);
    writeFile(source, whole.substr(0, whole.size() / 2));
    ASSERT_EQ(list.addSourceFile(source), SourceList::AddResult::Added);
    // Pressed at once: whether or not the unpack has run yet, these jobs find it failed.
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    SourceFile& r = *list.sourceFileRows[0];
    EXPECT_EQ(statusText(r), "Failed");
    const std::string failure = "Error unpacking " + source + ", exit code 2";
    EXPECT_EQ(r.failureReason().substr(0, failure.size()), failure);
    const std::vector<std::string> lines = logged.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Skipped converting " + source + ": an earlier stage failed"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Skipped packing " + source + ": an earlier stage failed"), 1);
    EXPECT_FALSE(fs::exists(dir.folder() + "out/Cut.cbz"));

    // The whole book arrives; a file left in the temporary directory must not reach the archive.
    writeFile(source, whole);
    writeFile(r.tmpDirectory + "stale.png", "left over");
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    EXPECT_EQ(statusText(r), "Done");
    EXPECT_EQ(r.imageCount, 4U);
    const std::string listing = capture("7z l -ba -slt " + quoted(dir.folder() + "out/Cut.cbz") + " | grep '^Path = '");
    EXPECT_EQ(listing, "Path = page0.webp\nPath = page1.webp\nPath = page2.webp\nPath = page3.webp\n");
}

TEST_F(ListTest, AnUnpackEndedByAStopIsNoFailureAndIsDoneAgainOnTheNextStart)
{
    const std::string source = dir.folder() + "Slow.cbz";
    makeComic(source, 2, 60, 80);
    // A 7-Zip that takes its time, so that the stop finds it running.
    const std::string slow = dir.folder() + "slow-7z";
    writeFile(slow, "#!/bin/sh\nsleep 30\n");
    ASSERT_EQ(::chmod(slow.c_str(), 0755), 0);
    std::string real;
    context.changeOptions([&](JobPaths& paths) { real = std::exchange(paths.sevenZipPath, slow); });
    ASSERT_EQ(list.addSourceFile(source), SourceList::AddResult::Added);
    SourceFile& r = *list.sourceFileRows[0];
    ASSERT_TRUE(waitUntil([&] { return r.status.load() == SourceFile::Unpacking; }));
    list.stopConversion();
    worker.stopTools(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([this] { return worker.runState.load() == WorkerIdle; }));
    context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = real; });

    // Not failed: the row says the stop came before the unpack had a count.
    EXPECT_EQ(statusText(r), "Stopped");
    for (const std::string& line : logged.take())
        EXPECT_EQ(line.rfind("Error unpacking", 0), std::string::npos) << line;

    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    EXPECT_EQ(statusText(r), "Done");
    EXPECT_EQ(r.imageCount, 2U);
}

// --- list commands --------------------------------------------------------------------

TEST_F(ListTest, ClearConvertedTakesOnlyDoneRows)
{
    const int32_t states[] = {SourceFile::Done, SourceFile::Idle, SourceFile::Done, SourceFile::Done,
                              SourceFile::Failed};
    for (int32_t status : states)
        listRecord("/c/same.cbz", status);  // one path for all: records are told apart by identity
    const std::vector<const SourceFile*> before = rows();
    int notified = 0;
    list.rowsChanged = [&] { ++notified; };

    // A failed file is not converted: it stays for a retry.
    EXPECT_EQ(list.clearConverted(), SourceList::EditResult::Changed);
    EXPECT_EQ(rows(), (std::vector<const SourceFile*>{before[1], before[4]}));
    EXPECT_EQ(list.sourceFiles.size(), 2U);
    EXPECT_EQ(&list.sourceFiles.front(), before[1]);
    EXPECT_EQ(notified, 1);

    EXPECT_EQ(list.clearConverted(), SourceList::EditResult::Changed);
    EXPECT_EQ(rows(), (std::vector<const SourceFile*>{before[1], before[4]}));
    EXPECT_EQ(notified, 2);
}

TEST_F(ListTest, RemoveFilesTakesSelectedIdleFailedAndDoneRows)
{
    SourceFile& done = listRecord("/c/done.cbz", SourceFile::Done);
    SourceFile& analysedRow = listRecord("/c/analysed.cbz", SourceFile::Failed);
    SourceFile& kept = listRecord("/c/twice.cbz");
    SourceFile& converting = listRecord("/c/conv.cbz", SourceFile::Converting);
    SourceFile& fresh = listRecord("/c/fresh.cbz");
    SourceFile& twin = listRecord("/c/twice.cbz");
    SourceFile& foreign = listRecord("/c/foreign.cbz");
    markAnalysed(analysedRow, 800);
    markAnalysed(twin, 800);
    markAnalysed(kept, 800);
    markAnalysed(foreign, 800);
    // A directory that this run did not make (here: made anew behind its back) is never deleted.
    const std::string foreignDir = foreign.tmpDirectory;
    fs::rename(fs::path(foreignDir).parent_path(), dir.folder() + "moved");
    for (const SourceFile* r : {&analysedRow, &fresh, &twin, &kept, &foreign})
        writeFile(r->tmpDirectory + "page.png", "x");
    const std::string analysedDir = analysedRow.tmpDirectory;
    const std::string freshDir = fresh.tmpDirectory;
    const std::string twinDir = twin.tmpDirectory;
    (void)done;

    // The converting row is counted as being worked on and stays.
    EXPECT_EQ(list.removeFiles({0, 1, 3, 4, 5, 6, 99}), 1U);

    EXPECT_EQ(rows(), (std::vector<const SourceFile*>{&kept, &converting}));
    EXPECT_EQ(list.sourceFiles.size(), 2U);
    EXPECT_TRUE(fs::exists(foreignDir + "page.png"));
    EXPECT_FALSE(fs::exists(analysedDir));
    EXPECT_FALSE(fs::exists(twinDir));
    EXPECT_TRUE(fs::exists(freshDir + "page.png"));  // never analysed: left on disk
    EXPECT_TRUE(fs::exists(kept.tmpDirectory + "page.png"));
}

TEST_F(ListTest, ListEditsLeaveOnlyTheFileBeingWorkedOnAndStoppingItLetsTheOthersGoOn)
{
    const std::string slowBook = dir.folder() + "Slow.cbz";
    const std::string queuedBook = dir.folder() + "Queued.cbz";
    const std::string laterBook = dir.folder() + "Later.cbz";
    for (const std::string& book : {slowBook, queuedBook, laterBook})
        makeComic(book, 2, 60, 80);
    // A 7-Zip that takes its time with the first book, so that its unpack is running while the
    // list is edited; the others it unpacks at once. A run keeps the options it started with.
    const std::string slow = dir.folder() + "slow-7z";
    const std::string started = dir.folder() + "slow-7z-started";
    const std::string real = context.options().sevenZipPath;
    writeFile(slow,
              "#!/bin/sh\ncase \"$*\" in *Slow.cbz*) : > '" + started + "'; sleep 30; exit 1;; esac\nexec '" + real +
                  "' \"$@\"\n");
    ASSERT_EQ(::chmod(slow.c_str(), 0755), 0);
    context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = slow; });
    listRecord("/c/done.cbz", SourceFile::Done);
    ASSERT_EQ(list.addSourceFile(slowBook), SourceList::AddResult::Added);
    // The row works from its job's start; its tool runs a moment later, on a loaded machine later still.
    ASSERT_TRUE(waitUntil([&] { return list.rowWorking(1) && fs::exists(started); }));
    ASSERT_EQ(list.addSourceFile(queuedBook), SourceList::AddResult::Added);
    ASSERT_EQ(list.addSourceFile(laterBook), SourceList::AddResult::Added);
    SourceFile* slowRow = list.sourceFileRows[1];
    SourceFile* laterRow = list.sourceFileRows[3];
    EXPECT_EQ(list.sourceFileRows[2]->pendingJobs.load(), 1);

    // The Done row and the queued one go at once; the one being unpacked stays.
    EXPECT_EQ(list.clearConverted(), SourceList::EditResult::Changed);
    EXPECT_EQ(list.removeFiles({0, 1}), 1U);
    EXPECT_EQ(rows(), (std::vector<const SourceFile*>{slowRow, laterRow}));

    // Stopping the held unpack ends its tool alone; the book behind it is unpacked after it.
    EXPECT_TRUE(list.stopFile(0));
    const ToolStopReport report = worker.stopFileTools(slowRow, std::chrono::milliseconds(0));
    EXPECT_EQ(report.ended.size(), 1U);
    EXPECT_FALSE(list.rowWorking(0));
    ASSERT_TRUE(waitUntil([&] { return laterRow->contentChecked.load() && laterRow->pendingJobs.load() == 0; }));
    EXPECT_EQ(laterRow->imageCount, 2U);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    EXPECT_EQ(statusText(*slowRow), "Stopped");
    EXPECT_FALSE(worker.stopping());
    const std::vector<std::string> lines = logged.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped " + slowBook + " after its running step"), lines.end());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Error unpacking", 0), std::string::npos) << line;

    // Started again with a quick 7-Zip, the stopped book is unpacked and converted like the other.
    context.changeOptions([&](JobPaths& paths) { paths.sevenZipPath = real; });
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    EXPECT_EQ(statusText(*slowRow), "Done");
    EXPECT_EQ(statusText(*laterRow), "Done");
}

// A new resize for a converted book is kept for the next "Start conversion", which reads the
// book again from its source and replaces its archive with pages of the new size.
TEST_F(ListTest, AConvertedBookResizedIsConvertedAgainByTheNextStart)
{
    const std::string source = dir.folder() + "Book.cbz";
    makeComic(source, 2, 200, 100);
    ASSERT_EQ(list.addSourceFile(source), SourceList::AddResult::Added);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    ASSERT_EQ(statusText(*list.sourceFileRows[0]), "Done");

    ResizeCfg half;
    half.resizePct = 50;
    EXPECT_EQ(list.changeResize({0, 7}, half), std::vector<std::size_t>{0});
    EXPECT_EQ(list.sourceFileRows[0]->resize, half);
    EXPECT_EQ(statusText(*list.sourceFileRows[0]), "Done");
    list.readyToConvertAgain({0});
    EXPECT_EQ(statusText(*list.sourceFileRows[0]), "Idle");
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    ASSERT_EQ(statusText(*list.sourceFileRows[0]), "Done");
    const std::string scratch = dir.folder() + "scratch/";
    capture("7z x -o" + quoted(scratch) + " " + quoted(dir.folder() + "out/Book.cbz"));
    std::vector<std::string> sizes;
    for (const auto& entry : fs::directory_iterator(scratch))
        sizes.push_back(capture("identify -format '%w %h' " + quoted(entry.path().string())));
    EXPECT_EQ(sizes, (std::vector<std::string>{"100 50", "100 50"}));
}

TEST_F(ListTest, DeleteSourceFilesTrashesAndDeletesForGoodOnlyWithTheUsersYes)
{
    const std::string trashable = dir.folder() + "plain.cbz";
    const std::string readOnly = dir.folder() + "ro.cbz";
    const std::string refusedYes = dir.folder() + "yes.cbz";
    const std::string refusedNo = dir.folder() + "no.cbz";
    const std::string missing = dir.folder() + "missing.cbz";
    const std::string unpacking = dir.folder() + "busy.cbz";
    const std::string unselected = dir.folder() + "other.cbz";
    for (const std::string& p : {trashable, readOnly, refusedYes, refusedNo, unpacking, unselected})
        writeFile(p, "data");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    listRecord(trashable);
    listRecord(readOnly, SourceFile::Done);
    listRecord(refusedYes);
    listRecord(refusedNo);
    listRecord(missing);
    SourceFile& busy = listRecord(unpacking, SourceFile::Unpacking);
    listRecord(unselected, SourceFile::RenderingPdf);
    const std::vector<const SourceFile*> before = rows();
    logged.take();

    // A stand-in trash: it takes the first file and refuses the others.
    const std::string trash = dir.folder() + "trash/";
    fs::create_directories(trash);
    std::vector<const SourceFile*> skipped;
    std::vector<std::string> asked;
    SourceList::DeleteHooks hooks;
    hooks.moveToTrash = [&](const std::string& path) {
        return path == trashable && ::rename(path.c_str(), (trash + "plain.cbz").c_str()) == 0;
    };
    hooks.confirmPermanent = [&](const SourceFile& r) {
        asked.push_back(r.path);
        return r.path != refusedNo;
    };
    hooks.unpackingSkipped = [&](const SourceFile& r) { skipped.push_back(&r); };

    const SourceList::DeleteResult result = list.deleteSourceFiles({5, 4, 3, 2, 0, 1}, hooks);

    EXPECT_EQ(result.trashed, 1);
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(
        logged.take(),
        (std::vector<std::string>{"Moved to the trash: " + trashable, "Deleted " + readOnly, "Deleted " + refusedYes,
                                  "Kept " + refusedNo + ": it cannot be moved to the trash",
                                  "Failed to delete source file: " + missing}));
    // Only files that exist and that the trash refused are asked about, each by name.
    EXPECT_EQ(asked, (std::vector<std::string>{readOnly, refusedYes, refusedNo}));
    EXPECT_EQ(skipped, (std::vector<const SourceFile*>{&busy}));
    EXPECT_TRUE(fs::exists(trash + "plain.cbz"));
    EXPECT_FALSE(fs::exists(trashable));
    EXPECT_FALSE(fs::exists(readOnly));
    EXPECT_FALSE(fs::exists(refusedYes));
    EXPECT_TRUE(fs::exists(refusedNo));
    EXPECT_TRUE(fs::exists(unpacking));
    EXPECT_TRUE(fs::exists(unselected));
    EXPECT_EQ(rows(), before);

    // Without a way to ask, nothing is deleted for good.
    logged.take();
    const SourceList::DeleteResult unasked = list.deleteSourceFiles({3}, SourceList::DeleteHooks{});
    EXPECT_EQ(unasked.trashed + unasked.deleted, 0);
    EXPECT_TRUE(fs::exists(refusedNo));
}

// An output directory that cannot be written. As root only a read-only mount keeps a writer
// out; it is made in a mount namespace of this thread's own (and of the threads it starts).
class ReadOnlyOutput {
public:
    explicit ReadOnlyOutput(const std::string& dir) : path(dir)
    {
        if (::geteuid() != 0) {
            ready = ::chmod(path.c_str(), 0555) == 0;
            return;
        }
        mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16m") == 0;
        ready = mounted && ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=16m") == 0;
    }
    ~ReadOnlyOutput()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    ReadOnlyOutput(const ReadOnlyOutput&) = delete;
    ReadOnlyOutput& operator=(const ReadOnlyOutput&) = delete;

    bool ready = false;
    bool makeWritable()
    {
        return mounted ? ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT, "size=16m") == 0
                       : ::chmod(path.c_str(), 0755) == 0;
    }

private:
    std::string path;
    bool mounted = false;
};

TEST(RetryTest, APackRefusedByAReadOnlyOutputDirectoryIsDoneOnceItIsWritable)
{
    TempDir dir;
    listSettings = Settings{};
    listSettings.priority = Priority::Normal;
    listSettings.playSoundWhenDone = false;
    listSettings.conversion.imExtraParams = "-quality 75";
    listSettings.conversion.outputExtension = "webp";
    const std::string out = dir.folder() + "out/";
    fs::create_directories(out);
    const std::string source = dir.folder() + "Book.cbz";
    makeComic(source, 3, 60, 80);
    LogCapture logged;

    bool permitted = true;
    // Everything runs on a thread of its own: the mount namespace is the thread's, and the
    // worker started there shares it.
    std::thread([&] {
        ReadOnlyOutput readOnly(out);
        if (!readOnly.ready) {
            permitted = false;
            return;
        }
        RunContext context;
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(out);
        context.setUseSourceDirectoryForOutput(false);
        ThreadWorker worker{context};
        SourceList list{worker, listSettings};
        const auto settled = [&] {
            return worker.runState.load() == WorkerIdle && list.sourceFiles.front().pendingJobs.load() == 0;
        };
        ASSERT_EQ(list.addSourceFile(source), SourceList::AddResult::Added);
        ASSERT_TRUE(waitUntil(settled));
        list.startConversion();
        ASSERT_TRUE(waitUntil(settled));

        const SourceFile& r = list.sourceFiles.front();
        EXPECT_EQ(statusText(r), "Failed");
        const std::string failure = "Could not write " + out + "Book.cbz for " + source + ": Read-only file system";
        EXPECT_EQ(r.failureReason(), failure);
        const std::vector<std::string> lines = logged.take();
        EXPECT_NE(std::find(lines.begin(), lines.end(), failure), lines.end());

        ASSERT_TRUE(readOnly.makeWritable());
        list.startConversion();
        ASSERT_TRUE(waitUntil(settled));
        EXPECT_EQ(statusText(r), "Done");
        // The pictures converted the first time are packed, not converted a second time.
        const std::vector<std::string> again = logged.take();
        for (const std::string& line : again)
            EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        const std::string listing = capture("7z l -ba -slt " + quoted(out + "Book.cbz") + " | grep '^Path = '");
        EXPECT_EQ(listing, "Path = page0.webp\nPath = page1.webp\nPath = page2.webp\n");
        worker.abortRequested = true;
        worker.requestStop();
        waitUntil([&] { return worker.runState.load() == WorkerIdle; });
    }).join();
    if (!permitted)
        GTEST_SKIP() << "no read-only output directory can be made here";
}

}  // namespace
