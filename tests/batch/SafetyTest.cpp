// SPDX-License-Identifier: GPL-3.0-or-later
// What inkfold-batch must never do to the user's files, and that stopping always ends: the real
// binary on the real tools, with a stand-in 7-Zip only where a real one cannot hang on purpose.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;
using testsupport::readFile;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The names an archive holds, sorted, as bsdtar lists them.
std::vector<std::string> entriesOf(const std::string& archive)
{
    std::string names;
    if (testsupport::runTool({"bsdtar", "-tf", archive}, &names) != 0)
        return {"(not an archive)"};
    std::vector<std::string> out = lines(names);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> webpPages(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.webp", i);
        out.push_back(name);
    }
    return out;
}

// Every regular file below `dir` with its content: what must survive a run byte for byte.
std::map<std::string, std::string> filesBelow(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (const std::string& name : treeOf(dir))
        if (fs::is_regular_file(fs::symlink_status(dir + "/" + name)))
            out[name] = readFile(dir + "/" + name);
    return out;
}

// Where a case puts things: the sources' folder, the temporary root and the output folder.
struct Layout {
    std::string books;  // ending with '/'
    std::string tmp;    // no trailing '/'
    std::string out;
};

struct SafetyCase {
    const char* name;
    // Makes the sources and whatever already sits in the temporary root.
    std::function<void(const Layout&)> make;
    bool tmpIsBooks;                 // the temporary root is the sources' folder
    std::vector<std::string> extra;  // settings lines after [Directories]
    std::vector<std::string> args;   // names relative to the sources' folder
    int status;
    // Where the archives go ("books" or "out"), what that folder holds afterwards, and the
    // pages of each archive in it.
    std::string archiveFolder;
    std::vector<std::string> folderAfter;
    std::map<std::string, int> pagesOf;
    std::vector<std::string> logLines;  // "{books}" is replaced
};

void PrintTo(const SafetyCase& row, std::ostream* os) { *os << row.name; }

std::string withBooks(std::string text, const std::string& books)
{
    for (std::size_t at; (at = text.find("{books}")) != std::string::npos;)
        text.replace(at, 7, books);
    return text;
}

class BatchSafety : public testing::TestWithParam<SafetyCase> {};

TEST_P(BatchSafety, LeavesTheUsersFilesAndTheTemporaryRootAsTheyWere)
{
    const SafetyCase& c = GetParam();
    TempDir dir;
    Layout where{dir.folder() + "books/", dir.folder() + "tmp", dir.folder() + "out"};
    if (c.tmpIsBooks)
        where.tmp = dir.folder() + "books";
    fs::create_directories(where.books);
    c.make(where);
    const std::string ini = dir.folder() + "inkfold.ini";
    writeSettings(ini, where.tmp, where.out, c.extra);
    const std::map<std::string, std::string> sources = filesBelow(where.books);
    const std::vector<std::string> tmpBefore = treeOf(where.tmp);
    const std::map<std::string, std::string> tmpFilesBefore = filesBelow(where.tmp);

    std::vector<std::string> args{"--settings", ini};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TempDir output;
    BatchProcess batch(args, where.books, output.folder());
    // A run that waits for ever on a source fails here instead of hanging the tests.
    const RunResult run = batch.wait(std::chrono::seconds(120));

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    for (const auto& [name, content] : sources)
        EXPECT_TRUE(readFile(where.books + name) == content) << name << " changed";
    const std::string archives = c.archiveFolder == "books" ? where.books : where.out + "/";
    EXPECT_EQ(treeOf(archives), c.folderAfter);
    for (const auto& [name, pages] : c.pagesOf)
        EXPECT_EQ(entriesOf(archives + name), webpPages(pages)) << name;
    // No run directory and no working file: the root holds what it held before, unchanged.
    EXPECT_EQ(treeOf(where.tmp), tmpBefore);
    EXPECT_EQ(filesBelow(where.tmp), tmpFilesBefore);
    const std::vector<std::string> log = logMessages(run.err);
    for (const std::string& line : c.logLines)
        EXPECT_TRUE(contains(log, withBooks(line, where.books))) << line << "\n" << run.err;
}

const std::vector<SafetyCase> safetyCases = {
    // The temporary directories live in the folder of the sources: the run's own directory
    // goes, the source stays.
    {"TemporaryRootIsTheSourcesFolder",
     [](const Layout& at) { makeComic(at.books + "Book.cbz", 3, 80, 120); },
     true,
     {},
     {"Book.cbz"},
     0,
     "out",
     {"Book.cbz"},
     {{"Book.cbz", 3}},
     {}},
    // A folder of the user's that bears the book's name in the temporary root is not the
    // book's temporary directory.
    {"FolderNamedLikeTheBookInTheTemporaryRoot",
     [](const Layout& at) {
         makeComic(at.books + "Book.cbz", 2, 80, 120);
         fs::create_directories(at.tmp + "/Book.cbz/sub");
         std::ofstream(at.tmp + "/Book.cbz/notes.txt") << "mine";
         std::ofstream(at.tmp + "/Book.cbz/sub/page000.png") << "not yours either";
         std::ofstream(at.tmp + "/keep.txt") << "mine too";
     },
     false,
     {},
     {"Book.cbz"},
     0,
     "out",
     {"Book.cbz"},
     {{"Book.cbz", 2}},
     {}},
    // "Book.cbz" packs to "Book.webp.cbz" beside it, which is the other listed book.
    {"OutputBesideTheSourcesNeverWritesOverAnotherSource",
     [](const Layout& at) {
         makeComic(at.books + "Book.cbz", 2, 80, 120);
         makeComic(at.books + "Book.webp.cbz", 3, 90, 60);
     },
     false,
     {"UseSourceDirectoryForOutput=1"},
     {"Book.cbz", "Book.webp.cbz"},
     0,
     "books",
     {"Book.cbz", "Book.webp (2).cbz", "Book.webp.cbz", "Book.webp.webp.cbz"},
     {{"Book.webp (2).cbz", 2}, {"Book.webp.webp.cbz", 3}},
     {}},
    // Named as a source, a FIFO would keep 7-Zip waiting for a writer for ever; a link to one
    // is no better, nor one in a folder that is named. The book beside them is converted, but
    // the run does not end with 0: not everything named was.
    {"FifoSourceIsRefused",
     [](const Layout& at) {
         makeComic(at.books + "Book.cbz", 2, 80, 120);
         ASSERT_EQ(::mkfifo((at.books + "pipe.cbz").c_str(), 0600), 0);
         fs::create_symlink("pipe.cbz", at.books + "link.cbz");
         fs::create_directories(at.books + "more");
         ASSERT_EQ(::mkfifo((at.books + "more/inner.cbz").c_str(), 0600), 0);
     },
     true,
     {},
     {"Book.cbz", "pipe.cbz", "link.cbz", "more"},
     1,
     "out",
     {"Book.cbz"},
     {{"Book.cbz", 2}},
     {"Dropped into application: {books}pipe.cbz", "Not a regular file: {books}pipe.cbz",
      "Dropped into application: {books}link.cbz", "Not a regular file: {books}link.cbz",
      "Not a regular file: {books}more/inner.cbz"}},
};

INSTANTIATE_TEST_SUITE_P(All, BatchSafety, testing::ValuesIn(safetyCases),
                         [](const auto& row) { return std::string(row.param.name); });

bool isRunning(pid_t pid)
{
    // A zombie is ended; only its parent's reaping is missing.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A process sent SIGKILL ends as soon as it is scheduled; this only bounds the look.
bool endsSoon(pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isRunning(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !isRunning(pid);
}

// A 7-Zip that ignores SIGTERM, with a child in its process group, while unpacking ("x") or
// packing ("a"); once or twice a stop signal.
struct HangCase {
    const char* name;
    const char* hangs;
    int signo;
    bool twice;
    const char* status;  // the book's row after one signal (twice: no table)
};

void PrintTo(const HangCase& row, std::ostream* os) { *os << row.name; }

class BatchStopsAHangingTool : public testing::TestWithParam<HangCase> {};

TEST_P(BatchStopsAHangingTool, EndsItAndLeavesNothingBehind)
{
    const HangCase& c = GetParam();
    const bool packing = std::string(c.hangs) == "a";
    // Orphans of the batch come back to this process, so a tool left running would show.
    becomeSubreaper();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string tmp = dir.folder() + "tmp";
    const std::string out = dir.folder() + "out";
    const std::string systemTmp = dir.folder() + "system-tmp";
    const std::string fake = dir.folder() + "fake/";
    const std::string pids = dir.folder() + "7z.pids";
    fs::create_directories(systemTmp);
    fs::create_directories(fake);
    makeComic(books + "Book.cbz", 2, 80, 120);
    const std::string source = readFile(books + "Book.cbz");
    const std::string ini = dir.folder() + "inkfold.ini";
    // A stand-in built with AddressSanitizer reserves more address space than the default bound.
    writeSettings(ini, tmp, out, {"[Worker]", "ToolMemoryLimit=0"});

    const std::string real7z = onPath("7z");
    ASSERT_FALSE(real7z.empty());
    fs::create_symlink(INKFOLD_TEST_HELPER, fake + "7z");
    const std::string path = fake + ":" + std::getenv("PATH");
    // The private directories of ImageMagick and Ghostscript go below TMPDIR: here, to be seen.
    testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());
    testsupport::ScopedEnvironment searchPath("PATH", path.c_str());
    testsupport::ScopedEnvironment hangs("INKFOLD_TEST_7Z_HANGS", c.hangs);
    testsupport::ScopedEnvironment pidFile("INKFOLD_TEST_7Z_PIDS", pids.c_str());
    testsupport::ScopedEnvironment real("INKFOLD_TEST_REAL_7Z", real7z.c_str());

    BatchProcess batch({"--settings", ini, books + "Book.cbz"}, dir.folder(), dir.folder());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(pids) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t tool = 0;
    pid_t grandchild = 0;
    std::ifstream(pids) >> tool >> grandchild;
    ASSERT_GT(grandchild, 0) << "the stand-in 7-Zip never ran";
    // Packing comes after ImageMagick has run: its private directory is there to be removed.
    if (packing) {
        std::vector<std::string> there = treeOf(systemTmp);
        // Only the directory itself, not what it holds (its marker).
        there.erase(std::remove_if(there.begin(), there.end(),
                                   [](const std::string& name) { return name.find('/') != std::string::npos; }),
                    there.end());
        ASSERT_EQ(there.size(), 1U);
        EXPECT_EQ(there.front().rfind("inkfold-magick-", 0), 0U) << there.front();
    }

    batch.signalGroup(c.signo);
    if (c.twice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        batch.signalGroup(c.signo);
    }
    // Bounds, not measurements: once, the grace (5 s), the SIGTERM wait (2 s) and a wide margin
    // for a loaded machine; twice, it does not wait for the grace at all.
    const RunResult run = batch.wait(std::chrono::seconds(c.twice ? 4 : 5 + 2 + 15));

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 128 + c.signo);
    // Once, the table with the book's row, which tells the stop from a book never reached;
    // twice, no table at all.
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), c.twice ? 0U : 2U) << run.out;
    if (!c.twice) {
        EXPECT_EQ(fields(rows[1]).at(6), c.status) << rows[1];
    }
    const std::vector<std::string> log = logMessages(run.err);
    const std::string signal = c.signo == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_TRUE(contains(log, "Interrupted (" + signal + "): the running step finishes, the rest is dropped"))
        << run.err;
    EXPECT_EQ(contains(log, "Interrupted again (" + signal + "): ending the running tools, exiting at once"), c.twice)
        << run.err;
    // The whole line, with the run's own temporary directory as the log names it.
    const std::string work = runDirectoryNamedIn(run.err, tmp) + "/Book.cbz/";
    const std::string ended = " (process " + std::to_string(tool) + ") with SIGKILL";
    const std::string prefix = packing ? "Ended " + fake + "7z a -tzip " + out + "/."
                                       : "Ended " + fake + "7z x -spd " + books + "Book.cbz -y -aou -o";
    const std::string suffix = packing ? ".inkfold-tmp.zip " + work + ". -r -mx0 -spd" + ended : work + ended;
    std::vector<std::string> endedLines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(endedLines),
                 [](const std::string& line) { return line.rfind("Ended ", 0) == 0; });
    ASSERT_EQ(endedLines.size(), 1U) << run.err;
    const std::string& line = endedLines.front();
    // Between the two: the working archive's name, which is the pack's own business.
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    ASSERT_GE(line.size(), prefix.size() + suffix.size());
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix);
    if (!packing) {
        EXPECT_EQ(line, prefix + suffix);
    }

    // The tool's group is gone, and nothing else the batch started is left.
    EXPECT_FALSE(isRunning(tool)) << "its owner reaps it before the batch ends";
    EXPECT_TRUE(endsSoon(grandchild));
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    EXPECT_EQ(childrenOfThisProcess(), std::vector<std::string>{});
    EXPECT_EQ(treeOf(systemTmp), std::vector<std::string>{}) << "private directories of the tools";
    EXPECT_EQ(treeOf(out), std::vector<std::string>{}) << "no archive, not even the working one";
    EXPECT_TRUE(readFile(books + "Book.cbz") == source);
    // The converted pages of a book stopped while packing go with the run, as does a book stopped
    // before anything was unpacked.
    EXPECT_EQ(treeOf(tmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(All, BatchStopsAHangingTool,
                         testing::Values(HangCase{"UnpackingThenSigterm", "x", SIGTERM, false, "Stopped"},
                                         HangCase{"PackingThenCtrlC", "a", SIGINT, false, "Stopped"},
                                         HangCase{"UnpackingThenCtrlCTwice", "x", SIGINT, true, ""},
                                         HangCase{"PackingThenCtrlCTwice", "a", SIGINT, true, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

// A 7-Zip that ignores SIGTERM, hanging while unpacking ("x") or packing ("a"), when
// inkfold-batch itself is killed: nothing of Inkfold is left to stop it.
struct KilledCase {
    const char* name;
    const char* hangs;
};

void PrintTo(const KilledCase& row, std::ostream* os) { *os << row.name; }

class KilledBatchTakesItsTools : public testing::TestWithParam<KilledCase> {};

TEST_P(KilledBatchTakesItsTools, ToolEndsSoonAfterSigkill)
{
    // The orphaned tool comes to this process, so it can be watched and reaped.
    becomeSubreaper();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string fake = dir.folder() + "fake/";
    const std::string pids = dir.folder() + "7z.pids";
    const std::string systemTmp = dir.folder() + "system-tmp";
    fs::create_directories(fake);
    fs::create_directories(systemTmp);
    makeComic(books + "Book.cbz", 2, 80, 120);
    const std::string ini = dir.folder() + "inkfold.ini";
    writeSettings(ini, dir.folder() + "tmp", dir.folder() + "out", {"[Worker]", "ToolMemoryLimit=0"});
    const std::string real7z = onPath("7z");
    ASSERT_FALSE(real7z.empty());
    fs::create_symlink(INKFOLD_TEST_HELPER, fake + "7z");
    const std::string path = fake + ":" + std::getenv("PATH");
    // A killed run cleans up nothing: ImageMagick's private directory is left below TMPDIR.
    testsupport::ScopedEnvironment tmpdir("TMPDIR", systemTmp.c_str());
    testsupport::ScopedEnvironment searchPath("PATH", path.c_str());
    testsupport::ScopedEnvironment hangs("INKFOLD_TEST_7Z_HANGS", GetParam().hangs);
    testsupport::ScopedEnvironment pidFile("INKFOLD_TEST_7Z_PIDS", pids.c_str());
    testsupport::ScopedEnvironment real("INKFOLD_TEST_REAL_7Z", real7z.c_str());

    BatchProcess batch({"--settings", ini, books + "Book.cbz"}, dir.folder(), dir.folder());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(pids) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t tool = 0;
    pid_t grandchild = 0;
    std::ifstream(pids) >> tool >> grandchild;
    ASSERT_GT(grandchild, 0) << "the stand-in 7-Zip never ran";
    ASSERT_TRUE(isRunning(tool));

    ::kill(batch.pid(), SIGKILL);
    const RunResult run = batch.wait(std::chrono::seconds(30));
    EXPECT_FALSE(run.exited);
    // It would sleep on for a minute; the bound of endsSoon only keeps a failure from waiting that long.
    EXPECT_TRUE(endsSoon(tool)) << "the tool outlived inkfold-batch";

    // What the tool started is the tool's own; it is ended here so that the test leaves nothing.
    ::kill(grandchild, SIGKILL);
    endsSoon(grandchild);
    ::kill(tool, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

INSTANTIATE_TEST_SUITE_P(All, KilledBatchTakesItsTools,
                         testing::Values(KilledCase{"WhileUnpacking", "x"}, KilledCase{"WhilePacking", "a"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
