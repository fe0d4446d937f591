// SPDX-License-Identifier: GPL-3.0-or-later
// inkfold-batch over a library as scripts drive it: names read from standard input, rows that
// name their archives.

#include <gtest/gtest.h>

#include <filesystem>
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

    const ShellRun run =
        runShell("cd " + quoted(books) + " && " + replaced(replaced(c.script, "{batch}", batch), "{books}", books));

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

INSTANTIATE_TEST_SUITE_P(
    All, BatchNameList,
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

}  // namespace
