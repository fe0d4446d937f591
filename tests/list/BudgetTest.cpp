// SPDX-License-Identifier: GPL-3.0-or-later
// The window's way through a library larger than the temporary root: every book is analysed and
// shows its figures, with only a budget's worth of pages on disk; the pages let go for room come
// back for the conversion.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ListFixture.h"
#include "list/SourceList.h"
#include "pipeline/Job.h"
#include "settings/Settings.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

using namespace listtest;
namespace fs = std::filesystem;

namespace {

const char* const letGoLine =
    " to keep the temporary directories within their budget; they are unpacked again for the conversion";

class ListBudget : public testing::Test {
protected:
    ListBudget()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        listSettings.toolProcesses = 2;
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        listSettings.directories.tmpBudgetMB = 1;
        context.setUseSourceDirectoryForOutput(false);
        fs::create_directories(dir.folder() + "tmp/");
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(dir.folder() + "out/");
    }
    ~ListBudget() override
    {
        worker.stop(std::chrono::milliseconds(0));
        context.setOutputDirectory(dir.folder());
    }

    bool settled() const
    {
        if (!list.workerIdle())
            return false;
        return std::all_of(list.sourceFileRows.begin(), list.sourceFileRows.end(),
                           [](const SourceFile* r) { return r->pendingJobs.load() == 0; });
    }

    TempDir dir;
    LogCapture logged;
    RunContext context;
    ThreadWorker worker{context};
    SourceList list{worker, listSettings};
};

TEST_F(ListBudget, EveryBookAnalysedAndConvertedWithinTheBudget)
{
    // About 370 KiB of noise each: with room for its converted copies a book takes most of 1 MiB,
    // so a second one never fits beside it.
    const std::string page = dir.folder() + "page.png";
    ASSERT_EQ(testsupport::runTool({"convert", "-size", "360x350", "xc:", "+noise", "Random", "-depth", "8", page}), 0);
    std::vector<std::string> books;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        const std::string work = dir.folder() + name + ".pages/";
        fs::create_directories(work);
        fs::copy_file(page, work + "p1.png");
        books.push_back(dir.folder() + name + ".cbz");
        ASSERT_EQ(testsupport::runTool({"7z", "a", "-tzip", "-mx0", "-bso0", books.back(), work + "."}), 0);
        fs::remove_all(work);
    }

    testsupport::PeakDiskUse watch(dir.folder() + "tmp/");
    for (const std::string& book : books)
        ASSERT_EQ(list.addSourceFile(book), SourceList::AddResult::Added);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    const uint64_t analysisPeak = watch.peak();

    // Every row shows its figures, also those whose pages are gone again.
    for (const SourceFile* r : list.sourceFileRows) {
        EXPECT_EQ(cellText(*r, ColumnImages), "1") << r->path;
        EXPECT_EQ(cellText(*r, ColumnImageWidth), "360px") << r->path;
        EXPECT_EQ(cellText(*r, ColumnStatus), "Idle") << r->path;
    }
    // The book unpacked last stays; each earlier one was let go for the next.
    std::vector<std::string> letGo;
    std::vector<std::string> lines = logged.take();
    for (const std::string& line : lines)
        if (line.size() > std::string(letGoLine).size() && line.find(letGoLine) != std::string::npos)
            letGo.push_back(line);
    std::vector<std::string> wantLetGo;
    for (std::size_t i = 0; i + 1 < books.size(); ++i)
        wantLetGo.push_back("Removed the unpacked pages of " + books[i] + letGoLine);
    EXPECT_EQ(letGo, wantLetGo) << testing::PrintToString(lines);
    EXPECT_LE(analysisPeak, 1U << 20);

    list.applyDefaultResize();
    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    for (std::size_t i = 0; i < books.size(); ++i) {
        const SourceFile& r = *list.sourceFileRows[i];
        EXPECT_EQ(statusText(r), "Done") << r.path;
        const std::string archive = dir.folder() + "out/" + fs::path(books[i]).stem().string() + ".cbz";
        std::string listing;
        EXPECT_EQ(testsupport::runTool({"7z", "l", "-ba", "-slt", archive}, &listing), 0) << archive;
        EXPECT_NE(listing.find("Path = p1.webp"), std::string::npos) << listing;
    }
    // Only what was let go is unpacked a second time.
    lines = logged.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Archive content: 1 files"),
              static_cast<std::ptrdiff_t>(wantLetGo.size()));
    EXPECT_LE(watch.peak(), 1U << 20);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(context.directories().directoryInEffect()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".inkfold-run"}) << "every book's pages went with its pack";
}

}  // namespace
