// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-batch over a library as scripts drive it: names read from standard input, rows that
// name their archives, and runs over a library converted before that convert only what is new
// or changed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;

namespace {

// A table row's source name and archive path (both as the table writes them).
struct Mapped {
    std::string source;
    std::string output;
    bool operator==(const Mapped&) const = default;
};

void PrintTo(const Mapped& m, std::ostream* os) { *os << m.source << " -> " << m.output; }

std::vector<Mapped> mappedRows(const std::string& table)
{
    std::vector<Mapped> rows;
    const std::vector<std::string> all = lines(table);
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::vector<std::string> f = fields(all[i]);
        rows.push_back({f.at(0), f.size() == 10 ? f[7] : "(" + std::to_string(f.size()) + " fields)"});
    }
    return rows;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct ListCase {
    const char* name;
    // A shell script that runs {batch} (inkfold-batch with its settings) in the folder {books}.
    std::string script;
    std::vector<std::string> rows;  // source names, as the table writes them, in order
};

void PrintTo(const ListCase& row, std::ostream* os) { *os << row.name; }

class BatchNameList : public testing::TestWithParam<ListCase> {};

TEST_P(BatchNameList, AddsEveryNameAndMapsEachRowToItsArchive)
{
    const ListCase& c = GetParam();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    makeComic(books + "with space.cbz", 2, 60, 80);
    makeComic(books + "line\nfeed.cbz", 1, 70, 50);
    makeComic(books + "sub/Third.cb7", 1, 50, 50, "7z");
    writeSettings(ini, dir.folder() + "tmp", out);
    const std::string batch = quoted(INKFOLD_BATCH) + " --settings " + quoted(ini);

    const ShellRun run = runShell("cd " + quoted(books) + " && " +
                                  replaced(replaced(c.script, "{batch}", batch), "{books}", books));

    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Mapped> want;
    for (const std::string& row : c.rows) {
        const std::string stem = row.substr(0, row.rfind('.'));
        want.push_back({row, out + "/" + stem + ".cbz"});
    }
    EXPECT_EQ(mappedRows(run.out), want) << run.out;
    for (const Mapped& row : want)
        EXPECT_TRUE(fs::is_regular_file(replaced(row.output, "\\n", "\n"))) << row.output;
}

INSTANTIATE_TEST_SUITE_P(All, BatchNameList,
                         testing::Values(
                             // Any name survives NUL separation, a line feed in it too.
                             ListCase{"FindPrintNull",
                                      "find {books} -type f -print0 | sort -z | {batch} --null -",
                                      {"line\\nfeed.cbz", "Third.cb7", "with space.cbz"}},
                             ListCase{"LinesRelativeToTheCurrentFolder",
                                      "printf '%s\\n' 'with space.cbz' '' sub | {batch} -",
                                      {"with space.cbz", "Third.cb7"}},
                             // The last name needs no separator; "-" stands where it is among the arguments.
                             ListCase{"BetweenArgumentsWithoutFinalSeparator",
                                      "printf 'sub/Third.cb7' | {batch} 'with space.cbz' - 'line\nfeed.cbz'",
                                      {"with space.cbz", "Third.cb7", "line\\nfeed.cbz"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A file's size, modification time and inode: a file that was not written keeps them.
std::string fileStamp(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "(none)";
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
}

// Every entry below `dir` with its stamp: a run that writes nothing leaves this as it was.
std::vector<std::string> snapshot(const std::string& dir)
{
    std::vector<std::string> files;
    for (const std::string& name : treeOf(dir))
        files.push_back(name + " " + fileStamp(dir + "/" + name));
    return files;
}

bool hasLine(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

int countPrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// What happens to the library between a first run and the second.
enum class Change { None, TouchSecondBook, GrowSecondBook, TruncateItsArchive, RemoveItsArchive, NewBook };

struct RerunCase {
    const char* name;
    bool besideSources;
    Change change;
    std::vector<std::string> secondArgs;  // before the folder
    // Sources (relative to the library) that the second run converts; the others are
    // "Already converted".
    std::set<std::string> converted;
};

void PrintTo(const RerunCase& row, std::ostream* os) { *os << row.name; }

class BatchRerun : public testing::TestWithParam<RerunCase> {};

TEST_P(BatchRerun, ConvertsOnlyWhatIsNewOrChanged)
{
    const RerunCase& c = GetParam();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    // Two books of one name: in one output folder they are Book.cbz and Book (2).cbz.
    const std::vector<std::string> sources{"one/Book.cbz", "one/Other.cb7", "two/Book.cbz"};
    makeComic(books + sources[0], 2, 80, 60);
    makeComic(books + sources[1], 1, 50, 70, "7z");
    makeComic(books + sources[2], 3, 60, 60);
    std::vector<std::string> extra;
    if (c.besideSources)
        extra.push_back("UseSourceDirectoryForOutput=1");
    writeSettings(ini, dir.folder() + "tmp", out, extra);
    const std::string batch = quoted(INKFOLD_BATCH) + " --settings " + quoted(ini);

    const ShellRun first = runShell(batch + " " + quoted(books));
    ASSERT_EQ(first.status, 0) << first.err;
    std::map<std::string, std::string> archiveOf;  // source name in the table -> its archive
    const std::vector<Mapped> firstRows = mappedRows(first.out);
    ASSERT_EQ(firstRows.size(), sources.size()) << first.out;
    for (std::size_t i = 0; i < sources.size(); ++i)
        archiveOf[sources[i]] = firstRows[i].output;
    // Which of them gets the plain name is the order their packs end in.
    if (!c.besideSources) {
        EXPECT_EQ((std::set<std::string>{archiveOf["one/Book.cbz"], archiveOf["two/Book.cbz"]}),
                  (std::set<std::string>{out + "/Book.cbz", out + "/Book (2).cbz"}));
    }

    // One of the two books of one name changes: its archive keeps its name rather than take the
    // other's or a new one.
    const std::string changed = books + "two/Book.cbz";
    switch (c.change) {
    case Change::None: break;
    case Change::TouchSecondBook:
        fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(5));
        break;
    case Change::GrowSecondBook:
        fs::remove(changed);
        makeComic(changed, 4, 60, 60);
        break;
    case Change::TruncateItsArchive: fs::resize_file(archiveOf["two/Book.cbz"], 1000); break;
    case Change::RemoveItsArchive: fs::remove(archiveOf["two/Book.cbz"]); break;
    case Change::NewBook: makeComic(books + "two/New.cbz", 1, 40, 40); break;
    }
    std::map<std::string, std::string> archiveStamps;
    for (const auto& [source, archive] : archiveOf)
        archiveStamps[source] = fileStamp(archive);
    const std::vector<std::string> booksBefore = snapshot(books);
    const std::vector<std::string> outBefore = snapshot(out);

    std::string args;
    for (const std::string& arg : c.secondArgs)
        args += " " + arg;
    const ShellRun second = runShell(batch + args + " " + quoted(books));

    EXPECT_EQ(second.status, 0) << second.err;
    std::vector<std::string> all = sources;
    if (c.change == Change::NewBook)
        all.push_back("two/New.cbz");
    const std::vector<Mapped> rows = mappedRows(second.out);
    ASSERT_EQ(rows.size(), all.size()) << second.out;
    const std::vector<std::string> log = logMessages(second.err);
    std::set<std::string> converted;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& source = all[i];
        if (archiveOf.count(source) != 0) {
            EXPECT_EQ(rows[i].output, archiveOf[source]) << source << ": no second copy, nor the other's name";
        }
        EXPECT_EQ(fields(lines(second.out)[i + 1]).at(6), "Done") << source;
        if (hasLine(log, "Already converted: " + rows[i].output))
            continue;
        converted.insert(source);
        EXPECT_EQ(countPrefix(log, "Packed " + books + source + " → " + rows[i].output + " ("), 1) << second.err;
    }
    EXPECT_EQ(converted, c.converted) << second.err;
    EXPECT_EQ(countPrefix(log, "Packed "), static_cast<int>(c.converted.size())) << second.err;
    if (c.converted.empty()) {
        EXPECT_EQ(countPrefix(log, "Converting "), 0) << second.err;
        EXPECT_EQ(snapshot(books), booksBefore) << "nothing is written";
        EXPECT_EQ(snapshot(out), outBefore) << "nothing is written";
    }
    // The archives of the books not converted again are the very files the first run wrote.
    for (const auto& [source, archive] : archiveOf)
        if (c.converted.count(source) == 0) {
            EXPECT_EQ(fileStamp(archive), archiveStamps[source]) << archive;
        }
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchRerun,
    testing::Values(
        RerunCase{"OutputFolderUnchanged", false, Change::None, {}, {}},
        RerunCase{"BesideSourcesUnchanged", true, Change::None, {}, {}},
        RerunCase{"TouchedSourceInOutputFolder", false, Change::TouchSecondBook, {}, {"two/Book.cbz"}},
        RerunCase{"ReplacedSourceBesideSources", true, Change::GrowSecondBook, {}, {"two/Book.cbz"}},
        RerunCase{"TruncatedArchive", false, Change::TruncateItsArchive, {}, {"two/Book.cbz"}},
        RerunCase{"RemovedArchive", true, Change::RemoveItsArchive, {}, {"two/Book.cbz"}},
        RerunCase{"NewBook", false, Change::NewBook, {}, {"two/New.cbz"}},
        RerunCase{
            "AgainInOutputFolder", false, Change::None, {"--again"}, {"one/Book.cbz", "one/Other.cb7", "two/Book.cbz"}},
        RerunCase{
            "AgainBesideSources", true, Change::None, {"--again"}, {"one/Book.cbz", "one/Other.cb7", "two/Book.cbz"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
