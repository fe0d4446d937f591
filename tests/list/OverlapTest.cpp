// SPDX-License-Identifier: GPL-3.0-or-later
// Several books with tools side by side: the same archives and rows as one book at a time, the
// books really in flight together, and a stop that leaves every book whole or not packed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ListFixture.h"
#include "list/SourceList.h"
#include "pipeline/Job.h"
#include "settings/Settings.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

using namespace listtest;
namespace fs = std::filesystem;

namespace {

struct Book {
    std::string name;
    int pages;  // 0: a damaged archive
    int width;
    int height;
};

// A stored ZIP of `pages` copies of one plasma picture (plasma takes WebP some work).
void makeBook(const std::string& archive, int pages, int width, int height)
{
    if (pages == 0) {
        makeComic(archive + ".whole", 3, width, height);
        sh("head -c 300 " + quoted(archive + ".whole") + " >" + quoted(archive) + " && rm " +
           quoted(archive + ".whole"));
        return;
    }
    const std::string work = archive + ".pages/";
    fs::create_directories(work);
    testsupport::makePicture(work + "p00.png", width, height, "plasma:");
    for (int i = 1; i < pages; ++i)
        fs::copy_file(work + "p00.png", work + "p" + (i < 10 ? "0" : "") + std::to_string(i) + ".png");
    sh("cd " + quoted(work) + " && 7z a -tzip -mx0 " + quoted(archive) + " . >/dev/null");
    fs::remove_all(work);
}

// What a book ended as: its row and its archive.
struct Outcome {
    std::string status;
    uint32_t imageCount = 0;
    int32_t dominantWidth = 0;
    std::string widthSummary;
    bool outputSizeKnown = false;
    uint64_t outputSize = 0;
    // Entry name -> "WxH" of the picture in the archive.
    std::map<std::string, std::string> entries;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out)
{
    *out << o.status << " images " << o.imageCount << " width " << o.dominantWidth << " '" << o.widthSummary
         << "' size " << o.outputSizeKnown << "/" << o.outputSize << " entries";
    for (const auto& [name, size] : o.entries)
        *out << " " << name << "=" << size;
}

std::map<std::string, std::string> archiveEntries(const std::string& archive, const std::string& scratch)
{
    std::map<std::string, std::string> entries;
    if (!fs::exists(archive))
        return entries;
    EXPECT_EQ(testsupport::runTool({"7z", "t", "-bso0", archive}), 0) << archive;
    fs::create_directories(scratch);
    EXPECT_EQ(testsupport::runTool({"7z", "x", "-bso0", "-o" + scratch, archive}), 0);
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (!entry.is_regular_file())
            continue;
        std::string size;
        testsupport::runTool({"identify", "-format", "%wx%h", entry.path().string()}, &size);
        entries[fs::relative(entry.path(), scratch).string()] = size;
    }
    fs::remove_all(scratch);
    return entries;
}

// The stray working archives a pack leaves when it is cut short.
std::vector<std::string> workingArchives(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".inkfold-tmp") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

class Overlap : public testing::Test {
protected:
    Overlap()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        context.setUseSourceDirectoryForOutput(false);
    }
    ~Overlap() override
    {
        worker.stop(std::chrono::milliseconds(0));
        context.setOutputDirectory(dir.folder());
    }

    // Adds the books, waits for their analysis and starts the conversion, with `processes`
    // tools at once, output into `out`.
    void start(const std::vector<Book>& books, int processes, const std::string& out)
    {
        listSettings.toolProcesses = processes;
        const std::string root = dir.folder() + "tmp" + std::to_string(processes) + "/";
        fs::create_directories(root);
        context.directories().useRoot(root);
        context.setOutputDirectory(out);
        for (const Book& book : books)
            ASSERT_EQ(list.addSourceFile(dir.folder() + book.name), SourceList::AddResult::Added);
        ASSERT_TRUE(waitUntil([this] { return settled(); }));
        // The sound is counted for the conversion alone.
        listSettings.playSoundWhenDone = true;
        list.applyDefaultResize();
        list.startConversion();
    }

    bool settled() const
    {
        if (!list.workerIdle())
            return false;
        for (const SourceFile* r : list.sourceFileRows)
            if (r->pendingJobs.load() != 0)
                return false;
        return true;
    }

    std::vector<Outcome> outcomes(const std::vector<Book>& books, const std::string& out)
    {
        std::vector<Outcome> result;
        for (std::size_t i = 0; i < books.size(); ++i) {
            const SourceFile& r = *list.sourceFileRows[i];
            Outcome o;
            o.status = statusText(r);
            o.imageCount = r.imageCount;
            o.dominantWidth = r.dominantWidth;
            o.widthSummary = r.widthSummary;
            o.outputSizeKnown = r.outputSizeKnown.load();
            o.outputSize = r.outputSize;
            const std::string stem = books[i].name.substr(0, books[i].name.size() - 4);
            o.entries = archiveEntries(out + stem + ".cbz", dir.folder() + "scratch/");
            result.push_back(std::move(o));
        }
        return result;
    }

    TempDir dir;
    LogCapture logged;
    std::atomic<int> sounds{0};
    RunContext context;
    ThreadWorker worker{context, [this] { sounds.fetch_add(1); }};
    SourceList list{worker, listSettings};
};

// More pictures than tool slots in some books, fewer in others, and a damaged book between them.
const std::vector<Book> library{
    {"One.cbz", 6, 96, 128}, {"Two.cbz", 0, 50, 50},   {"Three.cbz", 9, 120, 90},
    {"Four.cbz", 2, 64, 64}, {"Five.cbz", 5, 70, 100},
};

TEST_F(Overlap, BooksSideBySideEndAsTheyDoOneAtATime)
{
    for (const Book& book : library)
        makeBook(dir.folder() + book.name, book.pages, book.width, book.height);

    std::map<int, std::vector<Outcome>> ended;
    std::map<int, std::vector<std::string>> lines;
    for (const int processes : {1, 4}) {
        SCOPED_TRACE("ToolProcesses " + std::to_string(processes));
        const std::string out = dir.folder() + "out" + std::to_string(processes) + "/";
        list.sourceFileRows.clear();
        listSettings.playSoundWhenDone = false;
        sounds.store(0);
        start(library, processes, out);
        ASSERT_TRUE(waitUntil([this] { return settled(); }));
        lines[processes] = logged.take();
        ended[processes] = outcomes(library, out);
        // The sound follows the idle state: it may come a moment after it.
        EXPECT_TRUE(waitUntil([this] { return sounds.load() > 0; }));
        EXPECT_EQ(sounds.load(), 1) << "once, when the last book has ended";
        EXPECT_EQ(workingArchives(out), std::vector<std::string>{});
    }

    // The damaged book fails and the others are packed whole, page by page as one at a time.
    for (std::size_t i = 0; i < library.size(); ++i) {
        const Outcome& alone = ended[1][i];
        EXPECT_EQ(alone.status, library[i].pages == 0 ? "Failed" : "Done") << library[i].name;
        EXPECT_EQ(alone.entries.size(), static_cast<std::size_t>(library[i].pages)) << library[i].name;
        for (const auto& [name, size] : alone.entries)
            EXPECT_EQ(size, std::to_string(library[i].width) + "x" + std::to_string(library[i].height)) << name;
        EXPECT_EQ(ended[4][i], alone) << library[i].name;
    }

    // Side by side, the books start in queue order, each is converted before it is packed, and
    // a later book is under way before an earlier one is packed.
    const std::vector<std::string>& log = lines[4];
    const auto at = [&log](const std::string& prefix) {
        return std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
            log.begin();
    };
    bool overlapped = false;
    std::string previous;
    for (const Book& book : library) {
        if (book.pages == 0)
            continue;
        const std::string source = dir.folder() + book.name;
        ASSERT_LT(at("Converting " + source), at("Packed " + source + " → ")) << book.name;
        if (!previous.empty()) {
            EXPECT_LT(at("Converting " + previous), at("Converting " + source)) << book.name;
            overlapped = overlapped || at("Converting " + source) < at("Packed " + previous + " → ");
        }
        previous = source;
    }
    EXPECT_TRUE(overlapped) << testing::PrintToString(log);
}

// A stop while books overlap: every book is either Done with its whole archive or not packed at
// all, with no working archive left; the next start finishes them all.
class OverlapStop : public Overlap, public testing::WithParamInterface<int> {};

TEST_P(OverlapStop, LeavesEveryBookWholeOrNotPacked)
{
    const std::vector<Book> books{
        {"A.cbz", 8, 600, 800}, {"B.cbz", 8, 640, 800}, {"C.cbz", 8, 600, 860}, {"D.cbz", 8, 620, 800}};
    for (const Book& book : books)
        makeBook(dir.folder() + book.name, book.pages, book.width, book.height);
    const std::string out = dir.folder() + "out/";
    start(books, 4, out);
    // Stopped once the second book converts while the first is not done yet.
    const SourceFile& first = *list.sourceFileRows[0];
    const SourceFile& second = *list.sourceFileRows[1];
    ASSERT_TRUE(waitUntil(
        [&] { return second.status.load() == SourceFile::Converting && first.status.load() != SourceFile::Done; }));
    list.stopConversion();
    worker.stopTools(std::chrono::milliseconds(GetParam()));
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    for (std::size_t i = 0; i < books.size(); ++i) {
        const SourceFile& r = *list.sourceFileRows[i];
        const std::string archive = out + books[i].name;
        SCOPED_TRACE(books[i].name);
        if (r.status.load() == SourceFile::Done) {
            EXPECT_EQ(archiveEntries(archive, dir.folder() + "scratch/").size(), 8U);
        } else {
            // Stopped, not failed: the row says how far the book got.
            EXPECT_EQ(statusText(r).rfind("Stopped", 0), 0U) << statusText(r);
            EXPECT_FALSE(fs::exists(archive));
        }
    }
    EXPECT_EQ(workingArchives(out), std::vector<std::string>{});

    list.startConversion();
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    for (std::size_t i = 0; i < books.size(); ++i) {
        EXPECT_EQ(statusText(*list.sourceFileRows[i]), "Done") << books[i].name;
        EXPECT_EQ(archiveEntries(out + books[i].name, dir.folder() + "scratch/").size(), 8U) << books[i].name;
    }
    EXPECT_EQ(workingArchives(out), std::vector<std::string>{});
}

// Tools ended at once, and tools given the usual grace to finish.
INSTANTIATE_TEST_SUITE_P(Grace, OverlapStop, testing::Values(0, 5000),
                         [](const auto& row) { return row.param == 0 ? "AtOnce" : "AfterTheGrace"; });

// The settings dialog's OK writes the whole record on the window's thread while books convert.
// The worker's thread never reads that record: the run ends as it was started, with the sound.
TEST_F(Overlap, SettingsWrittenWhileBooksConvertLeaveTheRunAsItStarted)
{
    const std::vector<Book> books{{"One.cbz", 6, 96, 128}, {"Three.cbz", 9, 120, 90}};
    for (const Book& book : books)
        makeBook(dir.folder() + book.name, book.pages, book.width, book.height);
    const std::string out = dir.folder() + "out/";
    start(books, 2, out);

    int writes = 0;
    do {
        Settings edited = listSettings;
        edited.playSoundWhenDone = writes % 2 == 1;
        edited.priority = writes % 2 == 1 ? Priority::Normal : Priority::Idle;
        listSettings = edited;
        ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!settled());
    EXPECT_TRUE(waitUntil([this] { return sounds.load() > 0; }));
    EXPECT_EQ(sounds.load(), 1) << "after " << writes << " writes of the settings";
    for (const SourceFile* r : list.sourceFileRows)
        EXPECT_EQ(statusText(*r), "Done") << r->path;
}

}  // namespace
