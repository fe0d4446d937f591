// SPDX-License-Identifier: GPL-3.0-or-later
// Two inkfold-batch runs at once on one temporary root and one output folder: each keeps its
// own archive, and neither leaves anything behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;
using testsupport::readFile;

namespace {

// Each page of the archive with its width, as "name width", sorted by name.
std::vector<std::string> pagesOf(const std::string& archive, const std::string& scratch)
{
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (testsupport::runTool({"bsdtar", "-xf", archive, "-C", scratch}) != 0)
        return {"(not an archive)"};
    std::vector<std::string> pages;
    for (const std::string& name : treeOf(scratch))
        pages.push_back(name + " " + std::to_string(pictureWidth(scratch + "/" + name)));
    fs::remove_all(scratch);
    return pages;
}

std::vector<std::string> pages(int count, int width)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("page00" + std::to_string(i) + ".webp " + std::to_string(width));
    return out;
}

bool hasLinePrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// inkfold-batch runs whose 7-Zip, once a pack has begun, waits until the test releases it;
// the real 7-Zip then does the work.
class HeldPack {
public:
    // With `only`, just the packs whose arguments hold that text wait; the others go at once.
    // With `begun`, a held pack has begun its archive (the start of a zip) before it waits.
    explicit HeldPack(const std::string& folder, const std::string& only = "", bool begun = false)
        : slow(folder + "slow/"), packing(folder + "packing"), go(folder + "go"), packed(folder + "packed")
    {
        const std::string real7z = onPath("7z");
        EXPECT_FALSE(real7z.empty());
        fs::create_directories(slow);
        const auto word = [](const std::string& text) { return testsupport::quoted(text); };
        const std::vector<std::string> script{
            "#!/bin/sh",
            "[ \"$1\" = a ] || exec " + word(real7z) + " \"$@\"",
            only.empty() ? ":" : "case \"$*\" in *" + word(only) + "*) ;; *) exec " + word(real7z) + " \"$@\";; esac",
            begun ? "printf 'PK\\003\\004 begun' > \"$3\"" : ":",
            ": > " + word(packing),
            // A test that failed before it let go must not leave a waiting tool behind for ever.
            "n=0",
            "while [ ! -e " + word(go) + " ] && [ $n -lt 3000 ]; do n=$((n + 1)); sleep 0.05; done",
            word(real7z) + " \"$@\"",
            "status=$?",
            ": > " + word(packed),
            "exit $status",
        };
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        EXPECT_TRUE(testsupport::writeFile(slow + "7z", text));
        fs::permissions(slow + "7z", fs::perms::owner_all);
    }

    std::unique_ptr<BatchProcess> start(const std::vector<std::string>& args, const std::string& outputDir) const
    {
        fs::create_directories(outputDir);
        const std::string path = slow + ":" + std::getenv("PATH");
        testsupport::ScopedEnvironment slowFirst("PATH", path.c_str());
        return std::make_unique<BatchProcess>(args, outputDir, outputDir);
    }
    bool waitUntilPacking() const { return waitFor(packing); }
    // A held 7-Zip goes on when the test ends, whatever stopped it early.
    ~HeldPack() { release(); }
    HeldPack(const HeldPack&) = delete;
    HeldPack& operator=(const HeldPack&) = delete;

    void release() const { testsupport::writeFile(go, ""); }
    // Releases the held 7-Zip and waits until it has written its archive.
    bool releaseAndWaitUntilPacked() const
    {
        release();
        return waitFor(packed);
    }

private:
    static bool waitFor(const std::string& path)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(path);
    }

    std::string slow, packing, go, packed;
};

struct TwoRunsCase {
    const char* name;
    bool sameBook;  // else two books of one name in two folders
};

void PrintTo(const TwoRunsCase& row, std::ostream* os) { *os << row.name; }

class TwoBatchRuns : public testing::TestWithParam<TwoRunsCase> {};

TEST_P(TwoBatchRuns, KeepEachArchiveWithItsOwnPages)
{
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string tmp = dir.folder() + "tmp";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    const std::string first = books + "one/Book.cbz";
    const std::string second = GetParam().sameBook ? first : books + "two/Book.cbz";
    makeComic(first, 2, 80, 120);
    if (!GetParam().sameBook)
        makeComic(second, 3, 90, 60);
    const std::string firstBytes = readFile(first);
    const std::string secondBytes = readFile(second);
    writeSettings(ini, tmp, out);

    // The first run's 7-Zip waits, once its pack has begun, until the second run has ended:
    // the second packs the same name while the first is writing it.
    HeldPack held(dir.folder());
    std::unique_ptr<BatchProcess> firstRun = held.start({"--settings", ini, first}, dir.folder() + "first/");
    ASSERT_TRUE(held.waitUntilPacking()) << "the first run never began to pack";
    const std::string secondOut = dir.folder() + "second/";
    fs::create_directories(secondOut);

    BatchProcess secondRun({"--settings", ini, second}, dir.folder(), secondOut);
    const RunResult secondResult = secondRun.wait();
    held.release();
    const RunResult firstResult = firstRun->wait();

    EXPECT_TRUE(firstResult.exited);
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_TRUE(secondResult.exited);
    EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.err;
    EXPECT_TRUE(hasLinePrefix(logMessages(firstResult.err), "Packed " + first + " → " + out + "/Book.cbz ("))
        << firstResult.err;
    EXPECT_TRUE(hasLinePrefix(logMessages(secondResult.err), "Packed " + second + " → " + out + "/Book (2).cbz ("))
        << secondResult.err;

    // Nothing else: no working archive, no lock, no run directory.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"Book (2).cbz", "Book.cbz"}));
    EXPECT_EQ(treeOf(tmp), std::vector<std::string>{});
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(readFile(second), secondBytes);
    const std::string scratch = dir.folder() + "check";
    EXPECT_EQ(pagesOf(out + "/Book.cbz", scratch), pages(2, 80));
    EXPECT_EQ(pagesOf(out + "/Book (2).cbz", scratch), GetParam().sameBook ? pages(2, 80) : pages(3, 90));
}

INSTANTIATE_TEST_SUITE_P(All, TwoBatchRuns,
                         testing::Values(TwoRunsCase{"TheSameBook", true}, TwoRunsCase{"TwoBooksOfOneName", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A run that has packed Book.cbz and still works on its next book keeps that name: a second
// run packing another Book.cbz then takes the next name instead of replacing it.
TEST(TwoBatchRunsOneAfterTheOther, KeepTheArchiveOfARunStillRunning)
{
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    const std::string first = books + "one/Book.cbz";
    const std::string later = books + "one/Later.cbz";
    const std::string second = books + "two/Book.cbz";
    makeComic(first, 2, 80, 120);
    makeComic(later, 1, 70, 70);
    makeComic(second, 3, 90, 60);
    writeSettings(ini, dir.folder() + "tmp", out);

    HeldPack held(dir.folder(), "Later");
    std::unique_ptr<BatchProcess> firstRun = held.start({"--settings", ini, first, later}, dir.folder() + "first/");
    ASSERT_TRUE(held.waitUntilPacking()) << "the first run never began to pack Later.cbz";
    // Books overlap: the first book may still be on its way while the second waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(out + "/Book.cbz") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(out + "/Book.cbz")) << "the first run never packed its first book";
    const std::string secondOut = dir.folder() + "second/";
    fs::create_directories(secondOut);
    BatchProcess secondRun({"--settings", ini, second}, dir.folder(), secondOut);
    const RunResult secondResult = secondRun.wait();
    held.release();
    const RunResult firstResult = firstRun->wait();

    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.err;
    EXPECT_TRUE(hasLinePrefix(logMessages(secondResult.err), "Packed " + second + " → " + out + "/Book (2).cbz ("))
        << secondResult.err;
    // Once both have ended their locks are gone too.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"Book (2).cbz", "Book.cbz", "Later.cbz"}));
    const std::string scratch = dir.folder() + "check";
    EXPECT_EQ(pagesOf(out + "/Book.cbz", scratch), pages(2, 80));
    EXPECT_EQ(pagesOf(out + "/Book (2).cbz", scratch), pages(3, 90));
}

TEST(BatchRunAfterAKilledRun, RemovesWhatTheKilledPackLeft)
{
    TempDir dir;
    const std::string tmp = dir.folder() + "tmp";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    const std::string book = dir.folder() + "books/Book.cbz";
    makeComic(book, 2, 80, 120);
    writeSettings(ini, tmp, out);

    // Killed while its 7-Zip writes: 7-Zip dies with it, and the lock and the begun working
    // archive stay in the output folder.
    HeldPack held(dir.folder(), "", true);
    // Nothing removes a killed run's private ImageMagick directory: it goes below the test's own.
    const std::string systemTmp = dir.folder() + "system-tmp";
    fs::create_directories(systemTmp);
    std::unique_ptr<BatchProcess> killed;
    {
        testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());
        killed = held.start({"--settings", ini, book}, dir.folder() + "killed/");
    }
    ASSERT_TRUE(held.waitUntilPacking());
    killed->signalGroup(SIGKILL);
    killed->wait();
    const std::vector<std::string> left = treeOf(out);
    // The working archive in its private directory, whose name nobody could predict.
    ASSERT_EQ(left.size(), 3U);
    EXPECT_EQ(left[0], ".Book.cbz.inkfold-lock");
    const std::string working = ".Book.cbz.inkfold-tmp-";
    EXPECT_EQ(left[1].substr(0, working.size()), working);
    EXPECT_EQ(left[1].size(), working.size() + 6);
    EXPECT_EQ(left[2], left[1] + "/Book.cbz.inkfold-tmp.zip");
    const std::string runDirectory = runDirectoryIn(tmp);
    ASSERT_FALSE(runDirectory.empty());

    const std::string after = dir.folder() + "after/";
    fs::create_directories(after);
    BatchProcess next({"--settings", ini, book}, dir.folder(), after);
    const RunResult run = next.wait();

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> log = logMessages(run.err);
    EXPECT_NE(std::find(log.begin(), log.end(), "Removed the temporary directory of an ended run: " + runDirectory),
              log.end())
        << run.err;
    EXPECT_EQ(treeOf(out), std::vector<std::string>{"Book.cbz"});
    EXPECT_EQ(treeOf(tmp), std::vector<std::string>{});
    EXPECT_EQ(pagesOf(out + "/Book.cbz", dir.folder() + "check"), pages(2, 80));
}

TEST(BatchRunAfterAKilledRun, TakesNothingItLeftBesideTheSourcesForABookAndRemovesIt)
{
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string ini = dir.folder() + "inkfold.ini";
    makeComic(books + "Book.cbz", 2, 80, 120);
    writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out", {"UseSourceDirectoryForOutput=1"});

    // Killed while its 7-Zip writes beside the source: the lock and the begun working archive stay there.
    HeldPack held(dir.folder(), "", true);
    const std::string systemTmp = dir.folder() + "system-tmp";
    fs::create_directories(systemTmp);
    std::unique_ptr<BatchProcess> killed;
    {
        testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());
        killed = held.start({"--settings", ini, books}, dir.folder() + "killed/");
    }
    ASSERT_TRUE(held.waitUntilPacking());
    killed->signalGroup(SIGKILL);
    killed->wait();
    const std::vector<std::string> left = treeOf(books);
    ASSERT_EQ(left.size(), 4U);
    EXPECT_EQ(left[0], ".Book.webp.cbz.inkfold-lock");
    const std::string working = ".Book.webp.cbz.inkfold-tmp-";
    EXPECT_EQ(left[1].substr(0, working.size()), working);
    EXPECT_EQ(left[2], left[1] + "/Book.webp.cbz.inkfold-tmp.zip");
    EXPECT_EQ(left[3], "Book.cbz");

    const std::string after = dir.folder() + "after/";
    fs::create_directories(after);
    BatchProcess next({"--settings", ini, books}, dir.folder(), after);
    const RunResult run = next.wait();

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 2U) << run.out;
    EXPECT_EQ(fields(rows[1]).at(0), "Book.cbz");
    EXPECT_EQ(fields(rows[1]).at(7), books + "Book.webp.cbz");
    EXPECT_EQ(treeOf(books), (std::vector<std::string>{"Book.cbz", "Book.webp.cbz"}));
    EXPECT_EQ(pagesOf(books + "Book.webp.cbz", dir.folder() + "check"), pages(2, 80));
}

// The directories directly below `dir` (what they hold is not listed).
std::vector<std::string> topLevel(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::string& name : treeOf(dir))
        if (name.find('/') == std::string::npos)
            names.push_back(name);
    return names;
}

// A Ghostscript that, once started, waits until the test lets it go, then runs the real one.
std::string heldGhostscript(const std::string& folder)
{
    const std::string script = folder + "held-gs";
    const auto word = [](const std::string& text) { return testsupport::quoted(text); };
    EXPECT_TRUE(testsupport::writeFile(
        script,
        "#!/bin/sh\n: > " + word(folder + "rendering") + "\nn=0\nwhile [ ! -e " + word(folder + "go") +
            " ] && [ $n -lt 3000 ]; do n=$((n + 1)); sleep 0.05; done\nexec /usr/bin/gs \"$@\"\n"));
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

struct KilledToolCase {
    const char* name;
    bool pdf;            // killed while Ghostscript renders; else while 7-Zip packs, after ImageMagick ran
    const char* prefix;  // of the directory the killed run leaves in $TMPDIR
};

void PrintTo(const KilledToolCase& row, std::ostream* os) { *os << row.name; }

class BatchRunAfterAKilledTool : public testing::TestWithParam<KilledToolCase> {};

TEST_P(BatchRunAfterAKilledTool, RemovesTheToolsDirectoryTheKilledRunLeftInTmpdir)
{
    const KilledToolCase& c = GetParam();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string ini = dir.folder() + "inkfold.ini";
    const std::string book = books + (c.pdf ? "Book.pdf" : "Book.cbz");
    if (c.pdf) {
        fs::create_directories(books);
        fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf", book);
    } else {
        makeComic(book, 2, 80, 120);
    }
    const std::string systemTmp = dir.folder() + "system-tmp";
    fs::create_directories(systemTmp);
    testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());

    HeldPack held(dir.folder());
    std::unique_ptr<BatchProcess> killed;
    if (c.pdf) {
        writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out",
                      {"[PdfImport]", "GsLocation=" + heldGhostscript(dir.folder())});
        fs::create_directories(dir.folder() + "killed/");
        killed = std::make_unique<BatchProcess>(std::vector<std::string>{"--settings", ini, book}, dir.folder(),
                                                dir.folder() + "killed/");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(dir.folder() + "rendering") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dir.folder() + "rendering")) << "Ghostscript never started";
    } else {
        writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out");
        killed = held.start({"--settings", ini, book}, dir.folder() + "killed/");
        ASSERT_TRUE(held.waitUntilPacking());
    }
    killed->signalGroup(SIGKILL);
    killed->wait();
    const std::vector<std::string> left = topLevel(systemTmp);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left.front().rfind(c.prefix, 0), 0U) << left.front();

    writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out", {"[PdfImport]", "GsLocation=/usr/bin/gs"});
    const std::string after = dir.folder() + "after/";
    fs::create_directories(after);
    BatchProcess next({"--settings", ini, "--again", book}, dir.folder(), after);
    const RunResult run = next.wait();

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> log = logMessages(run.err);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Removed the temporary directory of an ended run: " + systemTmp + "/" + left.front()),
              log.end())
        << run.err;
    EXPECT_EQ(treeOf(systemTmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(All, BatchRunAfterAKilledTool,
                         testing::Values(KilledToolCase{"WhileGhostscriptRenders", true, "inkfold-gs-"},
                                         KilledToolCase{"AfterImageMagickRan", false, "inkfold-magick-"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BatchRunBesideARunningOne, LeavesTheRunningOnesToolDirectoryInTmpdirAlone)
{
    TempDir dir;
    const std::string ini = dir.folder() + "inkfold.ini";
    makeComic(dir.folder() + "books/First.cbz", 2, 80, 120);
    makeComic(dir.folder() + "books/Second.cbz", 1, 60, 60);
    writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out");
    const std::string systemTmp = dir.folder() + "system-tmp";
    fs::create_directories(systemTmp);
    testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());

    HeldPack held(dir.folder(), "First");
    std::unique_ptr<BatchProcess> running = held.start({"--settings", ini, dir.folder() + "books/First.cbz"},
                                                       dir.folder() + "running/");
    ASSERT_TRUE(held.waitUntilPacking());
    const std::vector<std::string> itsOwn = topLevel(systemTmp);
    ASSERT_EQ(itsOwn.size(), 1U);

    const RunResult beside = runBatch({"--settings", ini, dir.folder() + "books/Second.cbz"}, dir.folder());
    EXPECT_EQ(beside.exitStatus, 0) << beside.err;
    EXPECT_TRUE(fs::is_directory(systemTmp + "/" + itsOwn.front())) << "the running one's directory was removed";

    held.release();
    const RunResult first = running->wait();
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(treeOf(systemTmp), std::vector<std::string>{});
}

}  // namespace
