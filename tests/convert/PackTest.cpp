// SPDX-License-Identifier: GPL-3.0-or-later
// Packing the temporary directory: what the archive holds, where it goes, and what a failure leaves.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "support/RunDirectory.h"
#include "pipeline/Pack.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

struct PackFixture {
    PackFixture()
        : out(dir.folder() + "out/"), tmp(dir.folder() + "tmp/Book.cbr/"), source(dir.folder() + "src/Book.cbr")
    {
        useTools(out);
        // As an unpack of this run makes it: only such a directory is removed after packing.
        testsupport::testContext().directories().makeOwnDirectory(tmp);
        makeDirectories(dir.folder() + "src/");
        writeFile(source, "the source archive\n");
        record.path = source;
        record.tmpDirectory = tmp;
    }

    // Runs the Pack job through runJob, as the worker does.
    void pack(const std::string& outputExtension = "webp")
    {
        ConversionOptions options;
        options.outputExtension = outputExtension;
        Job job = makeJob(record, Pack, options);
        // fetch_add returns the old count, so the job carries the new one. A second pack() on the
        // same record therefore gets a higher number than the first.
        job.road = record.roads.fetch_add(1) + 1;
        // Pack is the only job run here, so one is pending. It is stored anew on each call, which
        // lets a test pack the same record twice.
        record.pendingJobs.store(1);
        const std::atomic<bool> abort{false};
        job.runJob(&abort, Priority::Normal);
    }

    // The file failed with `reason` and nothing was packed.
    void expectNotPacked(const std::vector<std::string>& tmpFiles, const std::string& reason)
    {
        // These checks read the fixture's own tmp and source, not the record's paths. A test that
        // changes record.path has to change source with it, or the last check looks at the wrong
        // file.
        EXPECT_EQ(record.status.load(), SourceFile::Failed);
        EXPECT_EQ(record.failureReason(), reason);
        EXPECT_FALSE(record.outputSizeKnown.load());
        EXPECT_EQ(filesBelow(tmp), tmpFiles);
        EXPECT_EQ(readFile(source), "the source archive\n");
    }

    // Has to stay above the three strings: members are initialised in the order they are declared,
    // and the constructor builds each string from dir.folder().
    TempDir dir;
    std::string out;
    std::string tmp;
    std::string source;
    SourceFile record;
};

// The output directory's files once this process lets go of the names it packed, as its end does.
std::vector<std::string> outputFiles(const std::string& out)
{
    testsupport::testContext().packNames().releaseKept();
    return filesBelow(out);
}

// Folders get a trailing slash so that "sub/" cannot be mistaken for a file called "sub". The
// order of the entries is kept, which makes a comparison with a plain list check the order too.
std::vector<std::string> entryPaths(const std::vector<ArchiveEntry>& entries)
{
    std::vector<std::string> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.path + (entry.folder ? "/" : ""));
    return paths;
}

// The names are picked to trip a pack that builds its file list from patterns or a shell line: a
// leading dot, no extension, spaces with quotes and a hash, and a star that 7-Zip would read as a
// wildcard without -spd.
TEST(PackTest, StoresEveryEntrySortedByNameAndNoLinks)
{
    PackFixture f;
    makeDirectories(f.tmp + "sub/");
    writeFile(f.tmp + "001.webp", "page one");
    writeFile(f.tmp + ".hidden", "dot file");
    writeFile(f.tmp + "NODOT", "no dot");
    writeFile(f.tmp + "b c#1 'q'.txt", "spaces");
    writeFile(f.tmp + "sub/x*.webp", "pattern name");
    ASSERT_EQ(::symlink("/etc/passwd", (f.tmp + "link").c_str()), 0);
    // A link to the parent directory would make a walk that follows links go round in a loop. The
    // other link points at a file outside the tree, whose content must not get into the archive.
    ASSERT_EQ(::symlink("..", (f.tmp + "sub/up").c_str()), 0);
    LogCapture log;
    f.pack();

    const std::string archive = f.out + "Book.cbz";
    const auto entries = listArchive(archive);
    // The order is by byte value: '.' is 0x2E, '0' is 0x30, 'N' is 0x4E, 'b' is 0x62 and 's' is
    // 0x73. Upper case thus comes before lower case, and a folder comes just before what it holds.
    EXPECT_EQ(entryPaths(entries),
              (std::vector<std::string>{".hidden", "001.webp", "NODOT", "b c#1 'q'.txt", "sub/", "sub/x*.webp"}));
    for (const auto& entry : entries) {
        if (!entry.folder) {
            EXPECT_EQ(entry.method, "Store") << entry.path;
        }
    }

    const std::string check = f.dir.folder() + "check/";
    extractArchive(archive, check);
    EXPECT_EQ(readFile(check + ".hidden"), "dot file");
    EXPECT_EQ(readFile(check + "NODOT"), "no dot");
    EXPECT_EQ(readFile(check + "sub/x*.webp"), "pattern name");

    EXPECT_EQ(f.record.status.load(), SourceFile::Done);
    // Asserted rather than expected, because the size read next means something only once this
    // flag is set. The log line below divides it by 1024 as an integer, so an archive under 1024
    // bytes is logged as 0 kB.
    ASSERT_TRUE(f.record.outputSizeKnown.load());
    EXPECT_EQ(f.record.outputSize, readFile(archive).size());
    // The fixture made this directory through RunDirectories, which is what allows the pack to
    // remove it.
    EXPECT_FALSE(exists(f.dir.folder() + "tmp/Book.cbr"));
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{"Book.cbz"});
    EXPECT_EQ(readFile(f.source), "the source archive\n");
    // The record has no source size here, so the ratio has nothing to compare with.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Packed " + f.source + " → " + archive + " (" +
                                        std::to_string(f.record.outputSize / 1024) + " kB, 0.0%)"}));
}

TEST(PackTest, ReplacesAnArchiveOfAnEarlierRun)
{
    PackFixture f;
    const std::string earlier = f.dir.folder() + "earlier/";
    makeDirectories(earlier);
    writeFile(earlier + "old.txt", "from before");
    writeFile(earlier + "001.webp", "old page");
    zipDirectory(earlier, f.out + "Book.cbz");
    writeFile(f.tmp + "001.webp", "new page");
    f.pack();

    EXPECT_EQ(entryPaths(listArchive(f.out + "Book.cbz")), std::vector<std::string>{"001.webp"});
    const std::string check = f.dir.folder() + "check/";
    extractArchive(f.out + "Book.cbz", check);
    EXPECT_EQ(readFile(check + "001.webp"), "new page");
    EXPECT_EQ(f.record.status.load(), SourceFile::Done);
}

TEST(PackTest, ASourceInTheOutputDirectoryIsNeverWritten)
{
    PackFixture f;
    const std::string inOut = f.out + "Book.cbz";
    writeFile(f.tmp + "001.webp", "page");
    writeFile(inOut, "the source archive\n");
    // Both are changed: the pack works from record.path, while expectNotPacked reads the file at
    // source to see that its content survived.
    f.source = inOut;
    f.record.path = inOut;
    LogCapture log;
    f.pack();

    const std::string failure = "Output file " + inOut + " is the source file, not packed";
    EXPECT_EQ(log.lines(), std::vector<std::string>{failure});
    f.expectNotPacked({"001.webp"}, failure);
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{"Book.cbz"});
}

class NextToSourceTest : public testing::TestWithParam<const char*> {};

TEST_P(NextToSourceTest, NamesTheArchiveAfterTheOutputExtension)
{
    PackFixture f;
    testsupport::testContext().setUseSourceDirectoryForOutput(true);
    writeFile(f.tmp + "001.webp", "page");
    f.pack(GetParam());
    testsupport::testContext().setUseSourceDirectoryForOutput(false);

    EXPECT_EQ(outputFiles(f.dir.folder() + "src/"), (std::vector<std::string>{"Book.cbr", "Book.webp.cbz"}));
    EXPECT_EQ(entryPaths(listArchive(f.dir.folder() + "src/Book.webp.cbz")), std::vector<std::string>{"001.webp"});
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{});
    EXPECT_EQ(f.record.status.load(), SourceFile::Done);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDot, NextToSourceTest, testing::Values("webp", ".webp"),
                         [](const auto& row) { return row.index == 0 ? "Plain" : "Dotted"; });

// Four ways to end without an archive, each with its own message: a non-zero exit code, an output
// path that cannot be created, a death by signal that leaves no exit code, and a program that
// never starts.
enum class PackFailure { ToolFails, TargetNotADirectory, ToolKilled, ToolMissing };

struct PackFailureCase {
    const char* name;
    PackFailure failure;
};

class PackFailureTest : public testing::TestWithParam<PackFailureCase> {};

TEST_P(PackFailureTest, KeepsTheTemporaryDirectoryAndLeavesNoArchive)
{
    const PackFailure failure = GetParam().failure;
    PackFixture f;
    writeFile(f.tmp + "001.webp", "page");
    std::string target = f.out;
    if (failure == PackFailure::TargetNotADirectory) {
        target = f.dir.folder() + "a-file/";
        writeFile(f.dir.folder() + "a-file", "not a directory");
        testsupport::testContext().setOutputDirectory(target);
    }
    std::string tool = testsupport::testContext().options().sevenZipPath;
    if (failure == PackFailure::ToolFails)
        tool = "/bin/false";
    if (failure == PackFailure::ToolKilled)
        makeExecutable(tool = f.dir.folder() + "fake-7z", "#!/bin/sh\nkill -KILL $$\n");
    if (failure == PackFailure::ToolMissing)
        tool = f.dir.folder() + "no-such-7z";
    ToolPathOverride sevenZip(&JobPaths::sevenZipPath, tool);
    LogCapture log;
    f.pack();

    std::vector<std::string> expected;
    std::string reason;
    if (failure == PackFailure::ToolFails) {
        reason = "Error packing back " + f.tmp + " for " + f.source + ", exit code 1";
        expected = {reason,
                    "Command = \"" + tool + "\" a -tzip \"" + target +
                        ".Book.cbz.inkfold-tmp-N/Book.cbz.inkfold-tmp.zip\" \"" + f.tmp + ".\" -r -mx0 -spd"};
    }
    if (failure == PackFailure::TargetNotADirectory)
        expected = {reason = "ERROR: Failed to create output directory " + target + " for " + f.source};
    if (failure == PackFailure::ToolKilled)
        expected = {reason = "Could not get status code from 7z packing " + f.source};
    if (failure == PackFailure::ToolMissing) {
        reason = "Error packing " + f.source + ": could not start \"" + tool + "\"";
        expected = {"CreateProcess failed (2)", reason};
    }
    std::vector<std::string> lines = log.lines();
    if (failure == PackFailure::ToolFails && lines.size() == 2) {
        // The working archive's directory has a name nobody can predict.
        const std::string mark = ".Book.cbz.inkfold-tmp-";
        const std::size_t at = lines[1].find(mark);
        if (at != std::string::npos && lines[1].size() > at + mark.size() + 6)
            lines[1].replace(at + mark.size(), 6, "N");
    }
    if (failure == PackFailure::ToolKilled) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[1].rfind("Command = ", 0), 0u);
        lines.resize(1);
    }
    EXPECT_EQ(lines, expected);
    f.expectNotPacked({"001.webp"}, reason);
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(All, PackFailureTest,
                         testing::Values(PackFailureCase{"ToolFails", PackFailure::ToolFails},
                                         PackFailureCase{"TargetNotADirectory", PackFailure::TargetNotADirectory},
                                         PackFailureCase{"ToolKilled", PackFailure::ToolKilled},
                                         PackFailureCase{"ToolMissing", PackFailure::ToolMissing}),
                         [](const auto& row) { return std::string(row.param.name); });

// What the real 7-Zip cannot show: an archive that it reports written but that is not what
// the temporary directory holds. The stand-in runs the real 7-Zip, then spoils its archive.
struct SpoiledCase {
    const char* name;
    const char* spoil;  // shell commands run on "$archive" after the real pack
    // The end of the failure reason. "<tmp>" stands for the temporary directory, whose path is
    // known only when the test runs.
    const char* damage;
};

class SpoiledArchiveTest : public testing::TestWithParam<SpoiledCase> {};

TEST_P(SpoiledArchiveTest, IsNeverRenamedIntoPlace)
{
    const SpoiledCase& c = GetParam();
    PackFixture f;
    writeFile(f.tmp + "001.webp", std::string(5000, 'a'));
    writeFile(f.tmp + "002.webp", std::string(5000, 'b'));
    const std::string real = testsupport::testContext().options().sevenZipPath;
    const std::string fake = f.dir.folder() + "spoiling-7z";
    makeExecutable(fake,
                   "#!/bin/sh\n"
                   "real=\"" +
                       real +
                       "\"\n"
                       "\"$real\" \"$@\" || exit $?\n"
                       "[ \"$1\" = a ] || exit 0\n"
                       "archive=\"$3\"\n" +
                       c.spoil + "\n");
    ToolPathOverride sevenZip(&JobPaths::sevenZipPath, fake);
    LogCapture log;
    f.pack();

    std::string damage = c.damage;
    if (const auto at = damage.find("<tmp>"); at != std::string::npos)
        damage.replace(at, 5, f.tmp);
    const std::string reason = "Packed archive of " + f.source + " is not whole, not kept: " + damage;
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), reason);
    f.expectNotPacked({"001.webp", "002.webp"}, reason);
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{}) << "the spoiled archive is removed too";
}

// EntryAdded changes into the archive's directory first, so the entry is called plain "extra.txt"
// and has no path. It then deletes the loose file, leaving the archive itself as the only thing
// that differs.
INSTANTIATE_TEST_SUITE_P(
    All, SpoiledArchiveTest,
    testing::Values(
        SpoiledCase{"Truncated", "truncate -s 6000 \"$archive\"", "7-Zip's test ended with exit code 2"},
        SpoiledCase{"EntryLost", "\"$real\" d -spd \"$archive\" 002.webp >/dev/null", "it lacks 002.webp"},
        SpoiledCase{"EntryAdded",
                    "echo extra > \"${archive%/*}/extra.txt\" && cd \"${archive%/*}\" && \"$real\" a -spd \"$archive\" "
                    "extra.txt >/dev/null && rm extra.txt",
                    "it holds extra.txt, which is not in <tmp>"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PackTest, ConvertingTheSameSourceAgainReplacesItsOwnArchive)
{
    PackFixture book;
    writeFile(book.tmp + "first.webp", "first pass");
    book.pack();
    ASSERT_EQ(book.record.status.load(), SourceFile::Done);

    // "Start conversion" again: the row is queued from the start.
    book.record.status.store(SourceFile::Idle);
    testsupport::testContext().directories().makeOwnDirectory(book.tmp);
    writeFile(book.tmp + "second.webp", "second pass");
    book.pack();

    EXPECT_EQ(book.record.status.load(), SourceFile::Done);
    EXPECT_EQ(outputFiles(book.out), std::vector<std::string>{"Book.cbz"});
    EXPECT_EQ(entryPaths(listArchive(book.out + "Book.cbz")), std::vector<std::string>{"second.webp"});
}

TEST(PackTest, TwoSourcesOfTheSameNameKeepBothArchives)
{
    PackFixture first;
    writeFile(first.tmp + "first.webp", "first book");
    first.pack();

    // A second listed file of the same name in another directory, packed into the same output directory.
    SourceFile second;
    // This source file is never created. The pack takes its content from tmpDirectory and the
    // archive's name from the path.
    second.path = first.dir.folder() + "other/Book.cbr";
    second.tmpDirectory = first.dir.folder() + "tmp/0002/";
    makeDirectories(second.tmpDirectory);
    writeFile(second.tmpDirectory + "second.webp", "second book");
    Job job = makeJob(second, Pack);
    second.pendingJobs.store(1);
    job.runJob(nullptr, Priority::Normal);

    // A space (0x20) sorts before a dot (0x2E), so "Book (2).cbz" is listed ahead of "Book.cbz".
    EXPECT_EQ(outputFiles(first.out), (std::vector<std::string>{"Book (2).cbz", "Book.cbz"}));
    EXPECT_EQ(entryPaths(listArchive(first.out + "Book.cbz")), std::vector<std::string>{"first.webp"});
    EXPECT_EQ(entryPaths(listArchive(first.out + "Book (2).cbz")), std::vector<std::string>{"second.webp"});
    EXPECT_EQ(second.status.load(), SourceFile::Done);
}

// Another pack of the name, of this process or another, or a file that takes the name while
// 7-Zip writes: none of them is replaced, and the archive takes the next name.
struct TakenNameCase {
    const char* name;
    std::map<std::string, std::string> before;  // files in the output directory at the start
    bool lockHeld;                              // another pack holds the lock of Book.cbz
    const char* during;                         // shell commands run in the output directory after 7-Zip
    std::string archive;                        // where the new archive goes
    std::map<std::string, std::string> after;   // every other file of the output directory
};

// GoogleTest finds this by the type's namespace and uses it in failure messages; without it, it
// would print the struct as raw bytes.
void PrintTo(const TakenNameCase& row, std::ostream* os) { *os << row.name; }

class TakenNameTest : public testing::TestWithParam<TakenNameCase> {};

TEST_P(TakenNameTest, IsNeverReplaced)
{
    const TakenNameCase& c = GetParam();
    PackFixture f;
    writeFile(f.tmp + "001.webp", "page");
    makeDirectories(f.out);
    for (const auto& [name, content] : c.before) {
        makeDirectories(f.out + name.substr(0, name.rfind('/') + 1));
        writeFile(f.out + name, content);
    }
    const int lock = ::open((f.out + ".Book.cbz.inkfold-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (c.lockHeld) {
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    const std::string fake = f.dir.folder() + "slow-7z";
    makeExecutable(fake,
                   "#!/bin/sh\n\"" + testsupport::testContext().options().sevenZipPath +
                       "\" \"$@\" || exit $?\n"
                       "[ \"$1\" = a ] || exit 0\n"
                       "cd \"" +
                       f.out + "\" && { " + c.during + "; }\n");
    ToolPathOverride sevenZip(&JobPaths::sevenZipPath, fake);
    LogCapture log;
    f.pack();
    if (lock >= 0)
        ::close(lock);

    EXPECT_EQ(f.record.status.load(), SourceFile::Done) << f.record.failureReason();
    EXPECT_EQ(log.lines().back().rfind("Packed " + f.source + " → " + f.out + c.archive + " (", 0), 0u)
        << log.lines().back();
    EXPECT_EQ(entryPaths(listArchive(f.out + c.archive)), std::vector<std::string>{"001.webp"});
    std::vector<std::string> expected{c.archive};
    for (const auto& [name, content] : c.after) {
        expected.push_back(name);
        EXPECT_EQ(readFile(f.out + name), content) << name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outputFiles(f.out), expected) << "no working archive or lock of this pack is left";
}

// In the second row "mv" puts a different file under a name that was already in use, so checking
// that the name exists is not enough. Leftovers stay while their lock is held and go once it is
// free. "toolong" has seven characters where a working directory's mark has six, and
// ".mine.inkfold-tmp.zip" lacks the two numbers, so both are kept.
INSTANTIATE_TEST_SUITE_P(
    All, TakenNameTest,
    testing::Values(TakenNameCase{"AFileAppearsAtTheFreeName",
                                  {},
                                  false,
                                  "echo theirs > Book.cbz",
                                  "Book (2).cbz",
                                  {{"Book.cbz", "theirs\n"}}},
                    TakenNameCase{"TheEarlierArchiveIsSwappedForAnotherFile",
                                  {{"Book.cbz", "earlier"}},
                                  false,
                                  "echo theirs > new && mv new Book.cbz",
                                  "Book (2).cbz",
                                  {{"Book.cbz", "theirs\n"}}},
                    TakenNameCase{"AnotherPackHoldsTheName",
                                  {{".Book.cbz.1-0.inkfold-tmp.zip", "their working archive"},
                                   {".Book.cbz.inkfold-tmp-Ab12Cd/Book.cbz.inkfold-tmp.zip", "their working archive"}},
                                  true,
                                  ":",
                                  "Book (2).cbz",
                                  {{".Book.cbz.inkfold-lock", ""},
                                   {".Book.cbz.1-0.inkfold-tmp.zip", "their working archive"},
                                   {".Book.cbz.inkfold-tmp-Ab12Cd/Book.cbz.inkfold-tmp.zip", "their working archive"}}},
                    // Of this name and of another; a file that only looks like one stays.
                    TakenNameCase{
                        "EndedPacksLeftTheirFiles",
                        {{".Book.cbz.1-0.inkfold-tmp.zip", "left by a killed run"},
                         {".Book.cbz.inkfold-tmp-Ab12Cd/Book.cbz.inkfold-tmp.zip", "left by a killed run"},
                         {".Book.cbz.inkfold-tmp-toolong/x", "the user's"},
                         {"Book.cbz", "earlier"},
                         {".Other (2).cbz.77-3.inkfold-tmp.zip", "left by another"},
                         {".Other (2).cbz.inkfold-lock", ""},
                         {".mine.inkfold-tmp.zip", "the user's"}},
                        false,
                        ":",
                        "Book.cbz",
                        {{".Book.cbz.inkfold-tmp-toolong/x", "the user's"}, {".mine.inkfold-tmp.zip", "the user's"}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Packs of one run that overlap, as books converted side by side do: each holds its name
// while 7-Zip writes, and both archives stay.
class OverlappingPacksTest : public testing::TestWithParam<bool> {};

TEST_P(OverlappingPacksTest, KeepBothArchives)
{
    const bool sameSource = GetParam();
    PackFixture first;
    writeFile(first.tmp + "first.webp", "first book");
    SourceFile second;
    second.path = sameSource ? first.source : first.dir.folder() + "other/Book.cbr";
    second.tmpDirectory = first.dir.folder() + "tmp/0002/";
    testsupport::testContext().directories().makeOwnDirectory(second.tmpDirectory);
    writeFile(second.tmpDirectory + "second.webp", "second book");
    // Each 7-Zip waits until both packs have begun, so neither can finish before the other claims a name.
    const std::string arrived = first.dir.folder() + "arrived/";
    makeDirectories(arrived);
    const std::string fake = first.dir.folder() + "meeting-7z";
    makeExecutable(fake,
                   "#!/bin/sh\n"
                   "if [ \"$1\" = a ]; then\n"
                   "  : > \"" +
                       arrived +
                       "$$\"\n"
                       "  n=0\n"
                       "  while [ $(ls \"" +
                       arrived +
                       "\" | wc -l) -lt 2 ]; do\n"
                       "    n=$((n + 1)); [ $n -gt 600 ] && exit 9\n"
                       "    sleep 0.05\n"
                       "  done\n"
                       "fi\n"
                       "exec \"" +
                       testsupport::testContext().options().sevenZipPath + "\" \"$@\"\n");
    ToolPathOverride sevenZip(&JobPaths::sevenZipPath, fake);

    std::thread other([&] { first.pack(); });
    Job job = makeJob(second, Pack);
    second.pendingJobs.store(1);
    job.runJob(nullptr, Priority::Normal);
    other.join();

    EXPECT_EQ(first.record.status.load(), SourceFile::Done) << first.record.failureReason();
    EXPECT_EQ(second.status.load(), SourceFile::Done) << second.failureReason();
    EXPECT_EQ(outputFiles(first.out), (std::vector<std::string>{"Book (2).cbz", "Book.cbz"}));
    std::vector<std::vector<std::string>> held{entryPaths(listArchive(first.out + "Book.cbz")),
                                               entryPaths(listArchive(first.out + "Book (2).cbz"))};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::vector<std::string>>{{"first.webp"}, {"second.webp"}}));
}

INSTANTIATE_TEST_SUITE_P(All, OverlappingPacksTest, testing::Bool(),
                         [](const auto& row) { return row.param ? "TheSameFileListedTwice" : "TwoBooksOfOneName"; });

TEST(PackTest, LinksPlantedAtWorkingNamesAreNeverFollowed)
{
    PackFixture f;
    writeFile(f.tmp + "001.webp", "page");
    makeDirectories(f.out);
    const std::string victim = f.dir.folder() + "victim";
    writeFile(victim, "someone else's file");
    // Every name a working archive of this process could once be predicted to take.
    std::vector<std::string> planted{".Book.cbz.inkfold-tmp.zip"};
    for (int n = 0; n < 64; ++n)
        planted.push_back(".Book.cbz." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".inkfold-tmp.zip");
    for (const std::string& name : planted)
        ASSERT_EQ(::symlink(victim.c_str(), (f.out + name).c_str()), 0);
    // What 7-Zip finds where it is told to write: the directory's mode, and whether anything is there.
    const std::string seen = f.dir.folder() + "seen";
    const std::string fake = f.dir.folder() + "looking-7z";
    makeExecutable(fake,
                   "#!/bin/sh\n"
                   "if [ \"$1\" = a ]; then\n"
                   "  { stat -c %a \"$(dirname \"$3\")\"\n"
                   "    if [ -e \"$3\" ] || [ -L \"$3\" ]; then echo taken; else echo free; fi; } > \"" +
                       seen +
                       "\"\n"
                       "fi\n"
                       "exec \"" +
                       testsupport::testContext().options().sevenZipPath + "\" \"$@\"\n");
    ToolPathOverride sevenZip(&JobPaths::sevenZipPath, fake);
    f.pack();

    EXPECT_EQ(f.record.status.load(), SourceFile::Done) << f.record.failureReason();
    EXPECT_EQ(readFile(seen), "700\nfree\n");
    EXPECT_EQ(readFile(victim), "someone else's file");
    EXPECT_EQ(entryPaths(listArchive(f.out + "Book.cbz")), std::vector<std::string>{"001.webp"});
    std::vector<std::string> expected = planted;
    expected.push_back("Book.cbz");
    std::sort(expected.begin(), expected.end());
    testsupport::testContext().packNames().releaseKept();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.out))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected) << "the links stay as they were, and nothing of the pack is left";
    for (const std::string& name : planted)
        EXPECT_EQ(std::filesystem::read_symlink(f.out + name), victim);
}

TEST(PackTest, ANameNearTheFileSystemLimitIsPackedAndLeavesNothingHidden)
{
    // 244 bytes: the archive fits the 255-byte limit, its name with a lock's or working archive's marks would not.
    PackFixture f;
    // With ".cbz" the name has 244 bytes. A lock's leading dot and ".inkfold-lock" would bring it
    // to 258, and a working directory's dot, mark and six characters to 264, both over the limit.
    const std::string stem(240, 'n');
    f.source = f.dir.folder() + "src/" + stem + ".cbr";
    f.record.path = f.source;
    writeFile(f.source, "the source archive\n");
    writeFile(f.tmp + "001.webp", "page");
    f.pack();

    EXPECT_EQ(f.record.status.load(), SourceFile::Done) << f.record.failureReason();
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{stem + ".cbz"});
    EXPECT_EQ(entryPaths(listArchive(f.out + stem + ".cbz")), std::vector<std::string>{"001.webp"});
}

// A directory that holds nothing but an empty folder counts as empty, the same as one that does
// not exist.
TEST(PackTest, AnEmptyOrMissingTemporaryDirectoryIsNotPacked)
{
    PackFixture f;
    makeDirectories(f.tmp + "empty sub/");
    LogCapture log;
    f.pack();
    f.record.tmpDirectory = f.dir.folder() + "tmp/missing/";
    f.pack();

    // Built after tmpDirectory was changed, so it names the missing directory. The second failure
    // replaces the first as the record's reason, while the log keeps both.
    const std::string failure = "No files to pack in " + f.record.tmpDirectory + " for " + f.source;
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"No files to pack in " + f.tmp + " for " + f.source, failure}));
    f.expectNotPacked({}, failure);
    EXPECT_EQ(outputFiles(f.out), std::vector<std::string>{});
}

}  // namespace
