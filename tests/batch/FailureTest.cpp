// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged books through inkfold-batch and the real tools: each one ends Failed, nothing of it is
// packed, the log names the file, and the run exits 1. And a table that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;

namespace {

std::string batchCommand(const std::string& ini, const std::string& source)
{
    return quoted(INKFOLD_BATCH) + " --settings " + quoted(ini) + " " + quoted(source);
}

// Pages of noise, so that they do not shrink to nothing in an archive.
void makeNoisyPages(const std::string& dir, int count, int side)
{
    for (int i = 0; i < count; ++i)
        testsupport::makePicture(dir + "page" + std::to_string(i) + ".png", side, side, "plasma:");
}

void sevenZip(const std::vector<std::string>& args)
{
    std::vector<std::string> words{"7z"};
    words.insert(words.end(), args.begin(), args.end());
    ASSERT_EQ(testsupport::runTool(words), 0);
}

struct DamageCase {
    const char* name;
    // Makes the source at `source`; `work` is a scratch directory beside it.
    std::function<void(const std::string& source, const std::string& work)> make;
    const char* sourceName;
    const char* failure;  // the start of the log line that names the source ("%s" is its path)
    bool needsMount = false;
    std::vector<std::string> settings = {};  // lines added to the settings file
};

void PrintTo(const DamageCase& row, std::ostream* os) { *os << row.name; }

void passwordZip(const std::string& source, const std::string& work, const std::string& method)
{
    makeNoisyPages(work, 2, 40);
    sevenZip({"a", "-tzip", "-pSECRET", "-mem=" + method, source, work + "page0.png", work + "page1.png"});
}

void cutShort(const std::string& path, double kept)
{
    const std::string content = testsupport::readFile(path);
    ASSERT_FALSE(content.empty());
    ASSERT_TRUE(testsupport::writeFile(
        path, content.substr(0, static_cast<std::size_t>(static_cast<double>(content.size()) * kept))));
}

const std::vector<DamageCase> damageCases = {
    {"ZipCryptoPassword", [](auto& s, auto& w) { passwordZip(s, w, "ZipCrypto"); }, "locked.cbz",
     "Error unpacking %s, exit code "},
    {"AesPassword", [](auto& s, auto& w) { passwordZip(s, w, "AES256"); }, "locked.cbz",
     "Error unpacking %s, exit code "},
    {"SevenZipPassword",
     [](auto& s, auto& w) {
         makeNoisyPages(w, 2, 40);
         sevenZip({"a", "-t7z", "-pSECRET", s, w + "page0.png", w + "page1.png"});
     },
     "locked.cb7", "Error unpacking %s, exit code "},
    {"TruncatedZip",
     [](auto& s, auto& w) {
         makeNoisyPages(w, 6, 60);
         sevenZip({"a", "-tzip", "-mx0", s, w + "."});
         cutShort(s, 0.7);
     },
     "cut.cbz", "Error unpacking %s, exit code 2"},
    {"CrcError",
     [](auto& s, auto& w) {
         makeNoisyPages(w, 2, 60);
         sevenZip({"a", "-tzip", "-mx0", s, w + "."});
         std::string content = testsupport::readFile(s);
         ASSERT_GT(content.size(), 2000u);
         content[1000] = static_cast<char>(content[1000] ^ 0x55);  // inside the first page's stored bytes
         ASSERT_TRUE(testsupport::writeFile(s, content));
     },
     "crc.cbz", "Error unpacking %s, exit code 2"},
    {"TruncatedRar5",
     [](auto& s, auto&) {
         fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001-cbi.cbr", s);
         cutShort(s, 0.6);
     },
     "cut.cbr", "Error unpacking %s, exit code "},
    {"EmptyArchive", [](auto& s, auto&) { fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/empty.cbz", s); },
     "empty.cbz", "No pictures in %s"},
    {"FullTemporaryDisk",
     [](auto& s, auto& w) {
         makeNoisyPages(w, 8, 300);
         sevenZip({"a", "-tzip", "-mx0", s, w + "."});
     },
     "big.cbz", "Error unpacking %s, exit code 2", true},
    {"HugePdfPage",
     [](auto& s, auto&) {
         ASSERT_TRUE(testsupport::writeFile(s, testsupport::pdfOfPages({"/MediaBox [0 0 14400 14400]"})));
     },
     "huge.pdf", "Page 1 of %s is too large to render: 60000 x 60000 pixels at 300 dpi (at most 15000 x 15000)"},
    {"HugePdfPageAfterANormalOne",
     [](auto& s, auto&) {
         ASSERT_TRUE(testsupport::writeFile(
             s, testsupport::pdfOfPages({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 14400 14400]"})));
     },
     "mixed.pdf", "Page 2 of %s is too large to render: 60000 x 60000 pixels at 300 dpi (at most 15000 x 15000)"},
    {"PdfPageOverTheSetPixelLimit",
     [](auto& s, auto&) { fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf", s); },
     "one-page.pdf",
     "Page 1 of %s is too large to render: 2550 x 3300 pixels at 300 dpi (at most 3000 x 3000)",
     false,
     {"[Worker]", "PdfPixelLimit=3000"}},
};

class DamagedSource : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSource, FailsIsNeverPackedAndExitsOne)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.file(c.sourceName);
    const std::string tmp = dir.file("tmp");
    const std::string out = dir.file("out");
    const std::string ini = dir.file("inkfold.ini");
    c.make(source, dir.folder() + "work/");
    fs::remove_all(dir.folder() + "work/");
    writeSettings(ini, tmp, out, c.settings);

    std::string command = batchCommand(ini, source);
    if (c.needsMount) {
        // A temporary disk far smaller than the book, in a mount namespace of the run's own.
        if (testsupport::runTool({"unshare", "-m", "true"}) != 0)
            GTEST_SKIP() << "mounting is not permitted here";
        fs::create_directories(tmp);
        command = "unshare -m sh -c " +
            quoted("mount -t tmpfs -o size=256k tmpfs " + quoted(tmp) + " && exec " + command);
    }
    const ShellRun run = runShell(command);

    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    const std::vector<std::string> row = fields(rows[1]);
    ASSERT_EQ(row.size(), 10u) << rows[1];
    EXPECT_EQ(row[0], c.sourceName);
    EXPECT_EQ(row[6], "Failed");
    EXPECT_EQ(row[7], "-");
    EXPECT_EQ(row[8], "---");
    EXPECT_EQ(treeOf(out), std::vector<std::string>{}) << "nothing is packed";

    std::string failure = c.failure;
    failure.replace(failure.find("%s"), 2, source);
    const std::vector<std::string> log = logMessages(run.err);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(failure, 0) == 0; }), 1)
        << run.err;
    for (const std::string& line : log)
        EXPECT_EQ(line.rfind("Packed ", 0), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(All, DamagedSource, testing::ValuesIn(damageCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the table goes cannot take it: the run says so and does not exit 0.
struct TableCase {
    const char* name;
    const char* redirect;  // shell text that sends the batch's standard output away
    const char* reason;
};

class UnwritableTable : public testing::TestWithParam<TableCase> {};

TEST_P(UnwritableTable, IsReportedAndExitsOne)
{
    const TableCase& c = GetParam();
    TempDir dir;
    const std::string book = dir.file("book.cbz");
    makeComic(book, 2, 60, 80);
    const std::string ini = dir.file("inkfold.ini");
    writeSettings(ini, dir.file("tmp"), dir.file("out"));
    const std::string status = dir.file("status");

    // The status is written from inside, since a pipeline's own status is that of its last command.
    const ShellRun run = runShell("{ " + batchCommand(ini, book) + " " + c.redirect + "; echo $? >" + quoted(status) +
                                  "; }" + (std::string(c.redirect).empty() ? " | true" : ""));

    EXPECT_EQ(testsupport::readFile(status), "1\n") << run.err;
    const std::vector<std::string> err = lines(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), std::string("inkfold-batch: cannot write the table to standard output: ") + c.reason);
    // The book itself was converted.
    EXPECT_EQ(treeOf(dir.file("out")), std::vector<std::string>{"book.cbz"});
}

INSTANTIATE_TEST_SUITE_P(All, UnwritableTable,
                         testing::Values(TableCase{"FullDisk", ">/dev/full", "No space left on device"},
                                         TableCase{"ClosedPipe", "", "Broken pipe"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// Settings name the roots; their characters are never patterns to a tool. Siblings that a
// pattern would match must stay untouched.
TEST(PatternRoots, EveryPictureIsConvertedAndNothingIsWrittenOutside)
{
    TempDir dir;
    const std::string tmp = dir.file("t%d*[1]{a,b}?/tmp");
    const std::string out = dir.file("o%d*[1]{a,b}?/out");
    for (const char* sibling : {"t0xa1/tmp", "o0xa1/out", "t%d0[1]{a,b}x/tmp"})
        fs::create_directories(dir.file(sibling));
    const std::string book = dir.file("book.cbz");
    makeComic(book, 3, 120, 90);
    const std::string ini = dir.file("inkfold.ini");
    writeSettings(ini, tmp, out);
    const std::vector<std::string> before = treeOf(dir.path());

    const ShellRun run = runShell(batchCommand(ini, book));

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    const std::vector<std::string> row = fields(rows[1]);
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[4], "120px");
    EXPECT_EQ(row[6], "Done");
    const std::string check = dir.file("check");
    ASSERT_EQ(testsupport::runTool({"7z", "x", "-spd", "-o" + check, out + "/book.cbz"}), 0);
    EXPECT_EQ(treeOf(check), (std::vector<std::string>{"page000.webp", "page001.webp", "page002.webp"}));
    for (const std::string& line : logMessages(run.err))
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    fs::remove_all(check);

    // Only the archive was added, and only where the settings said.
    std::vector<std::string> after = treeOf(dir.path());
    std::erase_if(after, [](const std::string& path) { return path.rfind("t%d*[1]{a,b}?", 0) == 0; });
    std::vector<std::string> want = before;
    std::erase_if(want, [](const std::string& path) { return path.rfind("t%d*[1]{a,b}?", 0) == 0; });
    want.insert(want.end(), {"o%d*[1]{a,b}?", "o%d*[1]{a,b}?/out", "o%d*[1]{a,b}?/out/book.cbz"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(after, want);
}

}  // namespace
