// SPDX-License-Identifier: GPL-3.0-or-later
// One temporary directory per running process, and only its own directories are ever emptied.
// Two RunDirectories objects stand for two processes: their marker locks exclude each other just
// as two processes' do.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/RunDirectory.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

// The file with its folders.
void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(testsupport::writeFile(path, content)) << path;
}

class RunDirectoryTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    std::string root = dir.folder() + "root/";
};

TEST_F(RunDirectoryTest, EachProcessGetsItsOwnMarkedDirectoryAndNeverTouchesAnother)
{
    writeFile(root + "Book.cbz/page.png", "a folder named like the book");
    writeFile(root + "Book.cbz.txt", "a file of the user's");
    RunDirectories first;
    RunDirectories second;
    const std::string mine = first.directoryFor(root);
    const std::string theirs = second.directoryFor(root);

    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(fs::path(mine).parent_path().parent_path().string() + "/", root);
    EXPECT_TRUE(fs::is_regular_file(mine + ".inkfold-run"));
    EXPECT_EQ(first.directoryFor(root), mine) << "one directory per root and process";

    // The files' directories: made fresh, emptied again only by the run that made them.
    EXPECT_EQ(first.makeOwnDirectory(mine + "Book.cbz/"), RunDirectories::MakeResult::Made);
    writeFile(mine + "Book.cbz/old.png", "from the first unpack");
    EXPECT_EQ(first.makeOwnDirectory(mine + "Book.cbz/"), RunDirectories::MakeResult::Made);
    EXPECT_TRUE(fs::is_empty(mine + "Book.cbz"));
    writeFile(mine + "Book.cbz/page.png", "converted");
    EXPECT_EQ(second.makeOwnDirectory(mine + "Book.cbz/"), RunDirectories::MakeResult::NotOwn);
    second.removeOwnDirectory(mine + "Book.cbz/");
    EXPECT_EQ(readFile(mine + "Book.cbz/page.png"), "converted");

    // What exists and is not Inkfold's own is never emptied, deleted or written.
    EXPECT_EQ(first.makeOwnDirectory(root + "Book.cbz/"), RunDirectories::MakeResult::NotOwn);
    EXPECT_EQ(first.makeOwnDirectory(root + "Book.cbz.txt/"), RunDirectories::MakeResult::NotOwn);
    first.removeOwnDirectory(root + "Book.cbz/");
    EXPECT_EQ(readFile(root + "Book.cbz/page.png"), "a folder named like the book");
    EXPECT_EQ(readFile(root + "Book.cbz.txt"), "a file of the user's");
    EXPECT_EQ(first.makeOwnDirectory("relative/Book.cbz/"), RunDirectories::MakeResult::Failed);

    first.removeOwnDirectory(mine + "Book.cbz/");
    EXPECT_FALSE(fs::exists(mine + "Book.cbz"));
}

TEST_F(RunDirectoryTest, LeftoversOfEndedRunsGoAtTheNextStartOnlyWhenMarkedAndUnlocked)
{
    std::string ended;
    std::string running;
    auto stillRunning = std::make_unique<RunDirectories>();
    {
        RunDirectories endedRun;
        endedRun.keepUnfinished(true);
        stillRunning->keepUnfinished(true);
        ended = endedRun.directoryFor(root);
        running = stillRunning->directoryFor(root);
        // Asked to, an unfinished file stays for inspection when the run ends.
        writeFile(ended + "Book.cbz/page.png", "unfinished");
        writeFile(running + "Other.cbz/page.png", "in work");
    }
    ASSERT_TRUE(fs::exists(ended + "Book.cbz/page.png"));
    // Named like a run directory, but without a marker: not ours to remove.
    writeFile(root + "inkfold-abcdef/keep.txt", "the user's");
    // A marker whose lock someone holds: a run that is still going.
    writeFile(root + "inkfold-locked/.inkfold-run", "");
    const int held = ::open((root + "inkfold-locked/.inkfold-run").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    testsupport::LogCapture log;
    RunDirectories next;
    const std::string fresh = next.directoryFor(root);

    EXPECT_FALSE(fs::exists(ended));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Removed the temporary directory of an ended run: " +
                                       ended.substr(0, ended.size() - 1)});
    EXPECT_EQ(readFile(running + "Other.cbz/page.png"), "in work");
    EXPECT_EQ(readFile(root + "inkfold-abcdef/keep.txt"), "the user's");
    EXPECT_TRUE(fs::exists(root + "inkfold-locked/.inkfold-run"));
    EXPECT_TRUE(fs::is_directory(fresh));
    ::close(held);

    // A run that ends with nothing left takes its directory with it.
    stillRunning.reset();
    EXPECT_TRUE(fs::exists(running)) << "it still holds an unfinished file";
}

TEST_F(RunDirectoryTest, AnEmptyRunDirectoryGoesWithItsProcess)
{
    std::string path;
    {
        RunDirectories run;
        path = run.directoryFor(root);
        ASSERT_TRUE(fs::is_directory(path));
        // A book that had no pictures leaves its own directory empty: nothing to look at.
        ASSERT_EQ(run.makeOwnDirectory(path + "empty.cbz"), RunDirectories::MakeResult::Made);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(root)) << "the root itself stays";

    std::string kept;
    {
        RunDirectories run;
        run.keepUnfinished(true);
        kept = run.directoryFor(root);
        ASSERT_EQ(run.makeOwnDirectory(kept + "failed.cbz"), RunDirectories::MakeResult::Made);
        ASSERT_EQ(run.makeOwnDirectory(kept + "empty.cbz"), RunDirectories::MakeResult::Made);
        writeFile(kept + "failed.cbz/001.jpg", "what the tool wrote");
    }
    EXPECT_FALSE(fs::exists(kept + "empty.cbz"));
    EXPECT_EQ(readFile(kept + "failed.cbz/001.jpg"), "what the tool wrote") << "kept for a look";
}

}  // namespace

// Unless asked to keep them, the pages of unfinished files go with the process, and nothing that
// a link inside points to goes with them.
struct EndCase {
    const char* name;
    bool keep;
};

class RunDirectoryEnd : public RunDirectoryTest, public testing::WithParamInterface<EndCase> {};

TEST_P(RunDirectoryEnd, UnfinishedPagesGoUnlessKept)
{
    const EndCase& c = GetParam();
    writeFile(dir.folder() + "elsewhere/page.png", "not the run's");
    std::string path;
    {
        RunDirectories run;
        run.keepUnfinished(c.keep);
        path = run.directoryFor(root);
        ASSERT_EQ(run.makeOwnDirectory(path + "Book.cbz"), RunDirectories::MakeResult::Made);
        writeFile(path + "Book.cbz/chapter 1/001.png", "unpacked");
        writeFile(path + "Book.cbz/002.webp", "converted");
        fs::create_directory_symlink(dir.folder() + "elsewhere", path + "Book.cbz/link");
        // A directory of the run made by a tool, not through makeOwnDirectory.
        writeFile(path + "Book.cbz.gs/page.ppm", "rendered");
    }
    EXPECT_EQ(readFile(dir.folder() + "elsewhere/page.png"), "not the run's");
    EXPECT_TRUE(fs::is_directory(root)) << "the root itself stays";
    if (c.keep) {
        EXPECT_EQ(readFile(path + "Book.cbz/chapter 1/001.png"), "unpacked");
        EXPECT_EQ(readFile(path + "Book.cbz.gs/page.ppm"), "rendered");
        EXPECT_TRUE(fs::is_regular_file(path + ".inkfold-run"));
    } else {
        EXPECT_FALSE(fs::exists(path)) << "the run directory goes whole";
        EXPECT_TRUE(fs::is_empty(root));
    }
}

INSTANTIATE_TEST_SUITE_P(All, RunDirectoryEnd,
                         testing::Values(EndCase{"ByDefault", false}, EndCase{"KeptForALook", true}),
                         [](const auto& row) { return std::string(row.param.name); });
