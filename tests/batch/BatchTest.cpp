// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-batch as users run it: the real binary, real tools, private settings and directories.

#include <cstdio>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BatchSupport.h"
#include "list/CommandLine.h"

namespace fs = std::filesystem;
using namespace batchtest;
using testsupport::readFile;

namespace {

const std::string header =
    "Source file\tSize [kB]\tImages\tSize/img [kB]\tImg width\tResize\tStatus\tOutput file\tOut size [kB]\tOut/in "
    "size";
const std::string usageFirstLine = "Usage: inkfold-batch [OPTION]... FILE|FOLDER|-...\n";
// What follows the version line of --version, word for word.
const std::string licenceNotice = "Copyright (C) 2026 The Inkfold developers\n"
                                  "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                                  "This is free software: you are free to change and redistribute it.\n"
                                  "There is NO WARRANTY, to the extent permitted by law.\n";
const std::string tryHelp = "Try 'inkfold-batch --help' for more information.\n";

std::string kb(const std::string& path) { return std::to_string(fs::file_size(path) / 1024); }
std::string kbPerImage(const std::string& path, unsigned images)
{
    return std::to_string((fs::file_size(path) / images) / 1024);
}

bool isRatio(const std::string& text)
{
    // "%.1f%%"
    const std::size_t point = text.find('.');
    return point != std::string::npos && point > 0 && text.size() == point + 3 && text.back() == '%' &&
        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(point), ::isdigit) &&
        std::isdigit(static_cast<unsigned char>(text[point + 1])) != 0;
}

bool isNumber(const std::string& text) { return !text.empty() && std::all_of(text.begin(), text.end(), ::isdigit); }

// The first seven columns as they must read; the three output columns follow from the status.
struct Row {
    std::string name, size, images, perImage, widths, resize, status;
};

// A Done row names its archive, which lies in `outDir`.
void expectRows(const std::string& table, const std::vector<Row>& rows, const std::string& outDir = {})
{
    const std::vector<std::string> got = lines(table);
    ASSERT_EQ(got.size(), rows.size() + 1) << table;
    EXPECT_EQ(got[0], header);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& want = rows[i];
        const std::vector<std::string> f = fields(got[i + 1]);
        ASSERT_EQ(f.size(), 10U) << got[i + 1];
        EXPECT_EQ((std::vector<std::string>(f.begin(), f.begin() + 7)),
                  (std::vector<std::string>{want.name, want.size, want.images, want.perImage, want.widths, want.resize,
                                            want.status}));
        if (want.status == "Done") {
            std::string output = f[7];
            for (std::size_t tab = output.find("\\t"); tab != std::string::npos; tab = output.find("\\t", tab))
                output.replace(tab, 2, "\t");
            EXPECT_EQ(fs::path(output).parent_path().string(), outDir) << got[i + 1];
            EXPECT_TRUE(fs::is_regular_file(output)) << got[i + 1];
            EXPECT_TRUE(isNumber(f[8])) << got[i + 1];
            EXPECT_TRUE(isRatio(f[9])) << got[i + 1];
        } else {
            EXPECT_EQ(f[7], "-");
            EXPECT_EQ(f[8], "---");
            EXPECT_EQ(f[9], "---");
        }
    }
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

class BatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.folder().empty());
        books = dir.folder() + "books/";
        tmp = dir.folder() + "tmp";
        out = dir.folder() + "out";
        ini = dir.folder() + "inkfold.ini";
        fs::create_directories(books);
    }

    TempDir dir;
    std::string books, tmp, out, ini;
};

TEST_F(BatchTest, RealFixturesAndMadeBooksGiveOneRowEach)
{
    const std::string real = books + "real/";
    fs::create_directories(real);
    for (const fs::directory_entry& entry : fs::directory_iterator(INKFOLD_REAL_FIXTURES))
        if (entry.path().filename() != "NOTICE.md")
            fs::copy_file(entry.path(), real + entry.path().filename().string());
    makeComic(books + "made/tall.cb7", 2, 80, 160, "7z");
    makeComic(books + "made/wide.cbz", 3, 200, 100);
    writeSettings(ini, tmp, out, {"[PdfImport]", "GsLocation=/usr/bin/gs"});

    const RunResult run = runBatch({"--settings", ini, books}, dir.folder());

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 1) << "empty.cbz cannot end Done";
    const std::string science = "112px (3), 110px (1)";
    expectRows(run.out,
               {
                   {"tall.cb7", kb(books + "made/tall.cb7"), "2", kbPerImage(books + "made/tall.cb7", 2), "80px",
                    "100%", "Done"},
                   {"wide.cbz", kb(books + "made/wide.cbz"), "3", kbPerImage(books + "made/wide.cbz", 3), "200px",
                    "100%", "Done"},
                   {"Captain Science #001-cbi.cbr", "21", "5", "4", science, "100%", "Done"},
                   {"Captain Science #001-cix.cbt", "19", "5", "3", science, "100%", "Done"},
                   {"Captain Science #001.cb7", "19", "5", "3", science, "100%", "Done"},
                   {"Captain Science #001.cbz", "23", "5", "4", science, "100%", "Done"},
                   {"empty.cbz", "0", "0", "-", "?", "100%", "Failed"},
                   {"macos_resource_fork.cbz", "8", "2", "4", "110px (1), 114px (1)", "100%", "Done"},
                   {"one-page.pdf", "6", "1", "6", "2550px", "100%", "Done"},
                   {"test_pdf.pdf", "9", "4", "2", "2550px (3), 2479px (1)", "100%", "Done"},
               },
               out);
    // Two sources named "Captain Science #001" keep an archive each.
    EXPECT_EQ(
        treeOf(out),
        (std::vector<std::string>{"Captain Science #001 (2).cbz", "Captain Science #001-cbi.cbz",
                                  "Captain Science #001-cix.cbz", "Captain Science #001.cbz", "macos_resource_fork.cbz",
                                  "one-page.cbz", "tall.cbz", "test_pdf.cbz", "wide.cbz"}));
    const std::vector<std::string> log = logMessages(run.err);
    EXPECT_EQ(log.at(0), "Dropped into application: " + books);
    EXPECT_EQ(log.at(1), "Add source directory: " + books + "*.*");
    EXPECT_TRUE(contains(log, "No pictures in " + real + "empty.cbz")) << run.err;
    // What has just failed is not unpacked a second time.
    EXPECT_EQ(std::count(log.begin(), log.end(), "No pictures in " + real + "empty.cbz"), 1) << run.err;
}

TEST_F(BatchTest, FilesAndFoldersThatAllEndDoneExitZero)
{
    makeComic(books + "a.cbz", 3, 200, 100);
    makeComic(books + "sub/b.cb7", 2, 90, 120, "7z");
    makeComic(books + "sub/tab\tname.cbz", 1, 60, 80);
    // The default percentage for width 200 must reach the conversion of a.cbz.
    writeSettings(ini, tmp, out, {"[Conversion]", "DefaultResizeWidth0=200", "DefaultResizePct0=50"});

    // Relative names, as a shell user types them in the books folder.
    const RunResult run = runBatch({"--settings", ini, "a.cbz", "sub/"}, books);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    expectRows(run.out,
               {
                   {"a.cbz", kb(books + "a.cbz"), "3", kbPerImage(books + "a.cbz", 3), "200px", "50%", "Done"},
                   {"b.cb7", kb(books + "sub/b.cb7"), "2", kbPerImage(books + "sub/b.cb7", 2), "90px", "100%", "Done"},
                   // A tab in a name is written as \t: the row keeps its ten fields.
                   {"tab\\tname.cbz", kb(books + "sub/tab\tname.cbz"), "1", kbPerImage(books + "sub/tab\tname.cbz", 1),
                    "60px", "100%", "Done"},
               },
               out);
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"a.cbz", "b.cbz", "tab\tname.cbz"}));
    EXPECT_EQ(treeOf(tmp), std::vector<std::string>{}) << "packing removes the temporary directories";

    const std::string unpacked = dir.folder() + "check/";
    sh("7z x -o" + quoted(unpacked) + " " + quoted(out + "/a.cbz"));
    EXPECT_EQ(treeOf(unpacked), (std::vector<std::string>{"page000.webp", "page001.webp", "page002.webp"}));
    EXPECT_EQ(pictureWidth(unpacked + "page000.webp"), 100);

    const std::vector<std::string> log = logMessages(run.err);
    EXPECT_EQ(log.at(0), "Dropped into application: " + books + "a.cbz");
    EXPECT_TRUE(contains(log, "Dropped into application: " + books + "sub/"));
    EXPECT_TRUE(contains(log, "Add source directory: " + books + "sub/*.*"));
    for (const std::string& line : log)
        EXPECT_EQ(line.rfind("UNSTAMPED: ", 0), std::string::npos) << "no progress line off a terminal: " << line;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

// A refused argument: its one log line, no row, status 1.
struct RefusalCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> args;  // after --settings; "{books}" is replaced
    std::string dropped;            // the path in the drop line
    std::string message;
    bool noGsOnPath = false;  // PATH without Ghostscript, for an empty GsLocation
};

class BatchRefusal : public BatchTest, public testing::WithParamInterface<RefusalCase> {};

std::string withBooks(std::string text, const std::string& books)
{
    const std::size_t at = text.find("{books}");
    return at == std::string::npos ? text : text.replace(at, 7, books);
}

TEST_P(BatchRefusal, SaysWhyAndExitsOne)
{
    const RefusalCase& c = GetParam();
    fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf", books + "doc.pdf");
    writeSettings(ini, tmp, out, c.settings);
    std::vector<std::string> args{"--settings", ini};
    for (const std::string& arg : c.args)
        args.push_back(withBooks(arg, books));

    const std::string toolsOnly = dir.folder() + "no-gs";
    fs::create_directory(toolsOnly);
    std::optional<testsupport::ScopedEnvironment> path;
    if (c.noGsOnPath)
        path.emplace("PATH", toolsOnly.c_str());
    const RunResult run = runBatch(args, books);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, header + "\n");
    EXPECT_EQ(logMessages(run.err),
              (std::vector<std::string>{"Dropped into application: " + withBooks(c.dropped, books),
                                        withBooks(c.message, books)}));
    EXPECT_EQ(treeOf(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(All, BatchRefusal,
                         testing::Values(RefusalCase{"PdfWithoutGhostscript",
                                                     {},
                                                     {"{books}doc.pdf"},
                                                     "{books}doc.pdf",
                                                     "Install Ghostscript (gs) or set its path in configuration",
                                                     true},
                                         RefusalCase{"PdfWithMissingGhostscript",
                                                     {"[PdfImport]", "GsLocation=/nonexistent/gs"},
                                                     {"doc.pdf"},
                                                     "{books}doc.pdf",
                                                     "/nonexistent/gs location is not valid, see settings"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A name that leads to no file: a Failed row in the table that says so, and status 1, beside
// the books that were converted.
struct MissingCase {
    const char* name;
    std::vector<std::string> args;  // after --settings and a.cbz; "{books}" is replaced
    std::string row;                // the first column of the missing name's row
    std::string message;
};

class BatchMissing : public BatchTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(BatchMissing, IsAFailedRowAndExitsOne)
{
    const MissingCase& c = GetParam();
    makeComic(books + "a.cbz", 1, 60, 80);
    writeSettings(ini, tmp, out);
    std::vector<std::string> args{"--settings", ini, "a.cbz"};
    for (const std::string& arg : c.args)
        args.push_back(withBooks(arg, books));

    const RunResult run = runBatch(args, books);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 1);
    expectRows(run.out,
               {{"a.cbz", kb(books + "a.cbz"), "1", kbPerImage(books + "a.cbz", 1), "60px", "100%", "Done"},
                {c.row, "0", "?", "?", "not checked", "100%", "Failed"}},
               out);
    EXPECT_TRUE(contains(logMessages(run.err), withBooks(c.message, books))) << run.err;
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"a.cbz"}));
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchMissing,
    testing::Values(MissingCase{"Missing", {"gone.cbz"}, "gone.cbz", "No such file: {books}gone.cbz"},
                    // An empty argument names nothing, not the current directory (which holds a.cbz).
                    MissingCase{"EmptyArgument", {""}, "", "No such file: "},
                    // After "--" an option-like word is a name.
                    MissingCase{
                        "MissingFileAfterDoubleDash", {"--", "--help"}, "--help", "No such file: {books}--help"}),
    [](const auto& row) { return std::string(row.param.name); });

// The command line itself: nothing is converted.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // exact, or a prefix when it ends with the usage line
    std::string err;
    bool prefix;
};

class BatchUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(BatchUsage, ExitStatusAndText)
{
    const UsageCase& c = GetParam();
    TempDir dir;
    const RunResult run = runBatch(c.args, dir.folder());

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, c.status);
    if (c.prefix) {
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
        EXPECT_NE((run.out + run.err).find("Exit status:"), std::string::npos) << "the whole usage text";
    } else {
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchUsage,
    testing::Values(
        // A mistake gets one line and the way to the help, never the whole usage.
        UsageCase{"NoArgument", {}, 2, "", "inkfold-batch: no file or folder given\n" + tryHelp, false},
        UsageCase{"UnknownOption",
                  {"--frobnicate", "a.cbz"},
                  2,
                  "",
                  "inkfold-batch: unknown option '--frobnicate'\n" + tryHelp,
                  false},
        UsageCase{"SettingsWithoutValue",
                  {"a.cbz", "--settings"},
                  2,
                  "",
                  "inkfold-batch: option '--settings' needs a file name\n" + tryHelp,
                  false},
        UsageCase{"OnlyOptions",
                  {"--settings=x.ini", "--"},
                  2,
                  "",
                  "inkfold-batch: no file or folder given\n" + tryHelp,
                  false},
        UsageCase{"ProgressWithoutValue",
                  {"a.cbz", "--progress"},
                  2,
                  "",
                  "inkfold-batch: option '--progress' needs a number of seconds\n" + tryHelp,
                  false},
        UsageCase{"ProgressNotANumber",
                  {"--progress=soon", "a.cbz"},
                  2,
                  "",
                  "inkfold-batch: option '--progress' needs a number of seconds from 0 to 86400, not 'soon'\n" +
                      tryHelp,
                  false},
        UsageCase{"ProgressBeyondADay",
                  {"--progress", "86401", "a.cbz"},
                  2,
                  "",
                  "inkfold-batch: option '--progress' needs a number of seconds from 0 to 86400, not '86401'\n" +
                      tryHelp,
                  false},
        UsageCase{"Help", {"a.cbz", "--help"}, 0, usageFirstLine, "", true},
        UsageCase{"Version", {"--version"}, 0, "inkfold-batch 1.0.0.0\n" + licenceNotice, "", false},
        UsageCase{"UnreadableSettings",
                  {"--settings", "/nonexistent/inkfold.ini", "a.cbz"},
                  2,
                  "",
                  "inkfold-batch: cannot read settings file '/nonexistent/inkfold.ini'\n",
                  false}),
    [](const auto& row) { return std::string(row.param.name); });

// Every long option a program's --help names is in its manual page too (roff writes each '-' as "\\-"),
// so an option added to one is not missing from the other.
TEST(ManualPages, NameEveryLongOptionOfTheHelp)
{
    const RunResult batch = runBatch({"--help"}, fs::temp_directory_path().string());
    ASSERT_EQ(batch.exitStatus, 0);
    const std::vector<std::pair<std::string, std::string>> pages{{"inkfold.1.in", windowUsageText()},
                                                                 {"inkfold-batch.1.in", batch.out}};
    const std::regex option("--[a-z][a-z0-9-]*");
    for (const auto& [page, help] : pages) {
        const std::string text = readFile(std::string(INKFOLD_SOURCE_DIR) + "/data/" + page);
        ASSERT_FALSE(text.empty()) << page;
        int named = 0;
        for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it, ++named) {
            std::string roff;
            for (const char c : it->str())
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(text.find(roff), std::string::npos) << page << " does not name " << it->str();
        }
        EXPECT_GE(named, 3) << "no options found in the help for " << page;
    }
}

// Stopping as the window's close does, by Ctrl-C (SIGINT to the job's process group) or SIGTERM;
// a second Ctrl-C does not wait for the running tool.
struct StopCase {
    const char* name;
    int signo;
    bool twice;
    int status;
    std::string message;
    bool keep;  // KeepUnfinishedTmp=1: the unfinished file's pages stay for a look
};

class BatchStop : public BatchTest, public testing::WithParamInterface<StopCase> {};

bool anyWithExtension(const std::string& dir, const std::string& extension)
{
    const std::vector<std::string> names = treeOf(dir);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return fs::path(n).extension() == extension; });
}

TEST_P(BatchStop, RunningWorkEndsAndTheRestIsDropped)
{
    const StopCase& c = GetParam();
    // Orphans of the batch come back to this process, so a tool left running would show.
    becomeSubreaper();
    // Many quick pictures for one signal; for two, pictures that take a good second each, so
    // that the second signal comes while a tool runs.
    const int pages = c.twice ? 6 : 80;
    const int size = c.twice ? 3000 : 240;
    makeComic(books + "long.cbz", pages, size, size);
    writeSettings(ini, tmp, out, {c.keep ? "KeepUnfinishedTmp=1" : "", "[Worker]", "ToolProcesses=1"});

    BatchProcess batch({"--settings", ini, books + "long.cbz"}, dir.folder(), dir.folder());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string work;
    while (!anyWithExtension(work, ".webp") && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (work.empty() && !runDirectoryIn(tmp).empty())
            work = runDirectoryIn(tmp) + "/long.cbz/";
    }
    ASSERT_TRUE(anyWithExtension(work, ".webp")) << "the conversion never started";
    batch.signalGroup(c.signo);
    if (c.twice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        batch.signalGroup(c.signo);
    }
    const RunResult run = batch.wait();

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, c.status);
    const std::vector<std::string> log = logMessages(run.err);
    if (c.twice) {
        EXPECT_EQ(run.out, "") << "exits at once, without the rows";
    } else {
        // The row says how far the book got, as the window's does, and the log names the stop.
        const std::vector<std::string> rows = lines(run.out);
        ASSERT_EQ(rows.size(), 2U) << run.out;
        const std::string status = fields(rows[1]).at(6);
        std::smatch done;
        ASSERT_TRUE(std::regex_match(status, done, std::regex("Stopped at ([0-9]+)/" + std::to_string(pages))))
            << status;
        EXPECT_GE(std::stoi(done[1].str()), 1) << "a picture was seen written before the signal";
        expectRows(run.out,
                   {{"long.cbz", kb(books + "long.cbz"), std::to_string(pages),
                     kbPerImage(books + "long.cbz", static_cast<unsigned>(pages)), std::to_string(size) + "px", "100%",
                     status}});
        const std::string stopped = "Stopped " + books + "long.cbz after the pictures being converted (";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind(stopped, 0) == 0;
        })) << run.err;
    }
    EXPECT_TRUE(contains(log, c.message)) << run.err;
    if (c.keep) {
        // The unfinished file keeps its temporary directory, pictures not yet converted included.
        EXPECT_TRUE(anyWithExtension(work, ".png"));
    } else {
        // Its unpacked pages go with the run directory; the root is the user's and stays.
        EXPECT_EQ(treeOf(tmp), std::vector<std::string>{}) << "left in the temporary root";
        EXPECT_TRUE(fs::is_directory(tmp));
    }
    EXPECT_EQ(treeOf(out), std::vector<std::string>{}) << "no archive, not even a partial one";
    EXPECT_EQ(childrenOfThisProcess(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchStop,
    testing::Values(StopCase{"CtrlC", SIGINT, false, 130,
                             "Interrupted (SIGINT): the running step finishes, the rest is dropped", false},
                    StopCase{"Term", SIGTERM, false, 143,
                             "Interrupted (SIGTERM): the running step finishes, the rest is dropped", false},
                    StopCase{"CtrlCTwice", SIGINT, true, 130,
                             "Interrupted again (SIGINT): ending the running tools, exiting at once", false},
                    StopCase{"CtrlCKeepingTheUnfinishedPages", SIGINT, false, 130,
                             "Interrupted (SIGINT): the running step finishes, the rest is dropped", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BatchTest, ProgressLineOnATerminalMakesRoomForLogLines)
{
    makeComic(books + "a.cbz", 40, 240, 240);
    makeComic(books + "b.cbz", 1, 60, 80, "zip", {{"notes.txt", "not a picture"}});
    writeSettings(ini, tmp, out, {"[Worker]", "ToolProcesses=1"});

    const testsupport::ScopedEnvironment term("TERM", "xterm");
    const testsupport::ScopedEnvironment noColor("NO_COLOR", nullptr);
    std::string terminal;
    TerminalBatchProcess batch({"--settings", ini, books}, dir.folder(), dir.folder(), 200);
    const RunResult run = batch.waitAndDrain(terminal);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << terminal;
    // The line holds the totals and the book at work, whose count moves while its pictures are converted.
    const std::string converting = " | a.cbz: Converting ";
    const std::size_t counted = terminal.find(converting);
    ASSERT_NE(counted, std::string::npos) << terminal;
    const std::size_t lineStart = terminal.rfind("\r\033[K", counted);
    ASSERT_NE(lineStart, std::string::npos) << terminal;
    EXPECT_EQ(terminal.substr(lineStart + 4, 24), "Converting: 0/2 books do") << terminal;
    const std::size_t from = counted + converting.size();
    const std::string count = terminal.substr(from, terminal.find('\r', from) - from);
    EXPECT_EQ(count.substr(count.find('/')), "/40") << count;
    // b.cbz is converted after a.cbz: its log line comes while the progress line is shown,
    // so the line is erased first and drawn again after it.
    const std::string line = "Kept 1 files that are not pictures unchanged\n";
    const std::size_t at = terminal.find(line);
    ASSERT_NE(at, std::string::npos) << terminal;
    ASSERT_GE(at, 28U);
    EXPECT_EQ(terminal.substr(at - 28, 4), "\r\033[K") << terminal;
    EXPECT_EQ(logMessages(terminal.substr(at - 24, 24 + line.size())),
              std::vector<std::string>{"Kept 1 files that are not pictures unchanged"});
    EXPECT_EQ(terminal.substr(at + line.size(), 12), "Converting: ") << terminal;
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K") << "the line is erased at the end";
}

// What one screen shows when the log and the table share it: control codes only where they work,
// and the table always on a line of its own.
struct ScreenCase {
    const char* name;
    SharedStreamBatchProcess::Stream stream;
    const char* term;     // nullptr: unset
    const char* noColor;  // nullptr: unset
    bool controlCodes;
};

class BatchScreen : public BatchTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(BatchScreen, ControlCodesOnlyWhereTheyWorkAndTheTableOnLinesOfItsOwn)
{
    const ScreenCase& c = GetParam();
    makeComic(books + "a.cbz", 12, 240, 240);
    writeSettings(ini, tmp, out, {"[Worker]", "ToolProcesses=1"});
    const testsupport::ScopedEnvironment term("TERM", c.term);
    const testsupport::ScopedEnvironment noColor("NO_COLOR", c.noColor);

    std::string screen;
    SharedStreamBatchProcess batch({"--settings", ini, books}, dir.folder(), c.stream);
    const RunResult run = batch.waitAndRead(screen);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << screen;
    const std::size_t table = screen.find(header + "\n");
    ASSERT_NE(table, std::string::npos) << screen;
    const std::vector<std::string> rows = lines(screen.substr(table));
    ASSERT_EQ(rows.size(), 2U) << screen;
    EXPECT_EQ(fields(rows[1]).at(6), "Done") << screen;
    const std::string before = screen.substr(0, table);
    if (c.controlCodes) {
        EXPECT_NE(before.find("\r\033[KConverting: 0/1 books done, 0 failed, "), std::string::npos) << screen;
        // The last drawing of the line is erased, and the table begins where it stood.
        ASSERT_GE(before.size(), 4U);
        EXPECT_EQ(before.substr(before.size() - 4), "\r\033[K") << screen;
    } else {
        EXPECT_EQ(screen.find('\033'), std::string::npos) << screen;
        EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back(), '\n');
        // Nothing but whole log lines before the table.
        for (const std::string& line : logMessages(before))
            EXPECT_EQ(line.rfind("UNSTAMPED: ", 0), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchScreen,
    testing::Values(ScreenCase{"Terminal", SharedStreamBatchProcess::Stream::Terminal, "xterm", nullptr, true},
                    ScreenCase{"TerminalWithoutTerm", SharedStreamBatchProcess::Stream::Terminal, nullptr, nullptr,
                               true},
                    ScreenCase{"DumbTerminal", SharedStreamBatchProcess::Stream::Terminal, "dumb", nullptr, false},
                    ScreenCase{"NoColor", SharedStreamBatchProcess::Stream::Terminal, "xterm", "1", false},
                    // An empty NO_COLOR asks for nothing.
                    ScreenCase{"EmptyNoColor", SharedStreamBatchProcess::Stream::Terminal, "xterm", "", true},
                    ScreenCase{"Pipe", SharedStreamBatchProcess::Stream::Pipe, "xterm", nullptr, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Off a terminal a plain line every interval tells how far the run has come.
TEST_F(BatchTest, ProgressLinesOffATerminalAtTheIntervalAsked)
{
    // Large pictures, one at a time: a run of several seconds.
    makeComic(books + "a.cbz", 8, 1600, 1600);
    makeComic(books + "b.cbz", 8, 1600, 1600);
    writeSettings(ini, tmp, out, {"[Worker]", "ToolProcesses=1"});

    const RunResult run = runBatch({"--settings", ini, "--progress=1", books}, dir.folder());

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    const std::regex shape("(Adding|Converting): ([0-2])/2 books done, 0 failed, ([0-9]+)/([0-9]+) pages, "
                           "([0-9]+):([0-5][0-9]) elapsed, ([0-9]+:[0-5][0-9] left|time left unknown)");
    std::vector<std::smatch> progress;
    std::vector<std::string> messages = logMessages(run.err);
    for (const std::string& message : messages) {
        if (message.find(" books done, ") == std::string::npos)
            continue;
        std::smatch match;
        EXPECT_TRUE(std::regex_match(message, match, shape)) << message;
        progress.push_back(match);
    }
    ASSERT_GE(progress.size(), 2U) << run.err;
    long lastElapsed = -1;
    int lastBooks = 0;
    unsigned long lastPages = 0;
    for (const std::smatch& line : progress) {
        if (line.empty())
            continue;
        const long elapsed = std::stol(line[5]) * 60 + std::stol(line[6]);
        // One line for each second, never two for the same one.
        EXPECT_GT(elapsed, lastElapsed) << line[0];
        lastElapsed = elapsed;
        EXPECT_GE(std::stoi(line[2]), lastBooks) << line[0];
        lastBooks = std::stoi(line[2]);
        EXPECT_GE(std::stoul(line[3]), lastPages) << line[0];
        lastPages = std::stoul(line[3]);
        EXPECT_LE(std::stoul(line[3]), std::stoul(line[4])) << line[0];
        EXPECT_LE(std::stoul(line[4]), 16U) << line[0];
    }
}

}  // namespace
