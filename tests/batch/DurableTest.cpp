// SPDX-License-Identifier: GPL-3.0-or-later
// What a book that is Done has on the disk: inkfold-batch traced by strace, which shows every
// flush and rename the run makes, in order, and the log line that follows Done.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;
using testsupport::readFile;

namespace {

std::string escaped(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The calls of a trace (pid, then the call), one per line, a call that another thread interrupted joined with its
// end ("fsync(7</a> <unfinished ...>" ... "<... fsync resumed>) = 0").
std::vector<std::string> tracedCalls(const std::string& trace)
{
    std::vector<std::string> calls;
    std::map<std::string, std::size_t> unfinished;  // by pid
    static const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
    const std::string cut = " <unfinished ...>";
    for (const std::string& line : lines(trace)) {
        std::smatch match;
        const std::string pid = line.substr(0, line.find(' '));
        if (std::regex_match(line, match, resumed)) {
            const auto open = unfinished.find(match[1].str());
            if (open != unfinished.end()) {
                calls[open->second] += match[2].str();
                unfinished.erase(open);
            }
        } else if (line.size() > cut.size() && line.compare(line.size() - cut.size(), cut.size(), cut) == 0) {
            unfinished[pid] = calls.size();
            calls.push_back(line.substr(0, line.size() - cut.size()));
        } else {
            calls.push_back(line);
        }
    }
    return calls;
}

// The first call at or after `from` that matches `pattern`; calls.size() when there is none.
std::size_t findCall(const std::vector<std::string>& calls, std::size_t from, const std::string& pattern)
{
    const std::regex wanted(pattern);
    for (std::size_t i = from; i < calls.size(); ++i)
        if (std::regex_search(calls[i], wanted))
            return i;
    return calls.size();
}

struct DurableCase {
    const char* name;
    bool earlierArchive;  // an archive of an earlier run is replaced
    bool comicInfo;       // the book holds a ComicInfo.xml whose page sizes are rewritten
};

void PrintTo(const DurableCase& row, std::ostream* os) { *os << row.name; }

class DurableDone : public testing::TestWithParam<DurableCase> {};

TEST_P(DurableDone, ArchiveAndItsNameAreOnTheDiskBeforeTheBookIsDone)
{
    const DurableCase& c = GetParam();
    TempDir dir;
    const std::string root = fs::canonical(dir.folder()).string() + "/";
    const std::string book = root + "books/Book.cbz";
    const std::string out = root + "out";
    const std::string tmp = root + "tmp";
    std::map<std::string, std::string> extra;
    if (c.comicInfo)
        extra["ComicInfo.xml"] =
            // Widths the pages do not have, so that the rewrite changes them.
            "<ComicInfo><Pages><Page Image=\"0\" ImageWidth=\"1\"/><Page Image=\"1\" ImageWidth=\"1\"/>"
            "</Pages></ComicInfo>";
    makeComic(book, 2, 80, 120, "zip", extra);
    const std::string ini = root + "inkfold.ini";
    writeSettings(ini, tmp, out);
    if (c.earlierArchive) {
        const RunResult first = runBatch({"--settings", ini, book}, root);
        ASSERT_EQ(first.exitStatus, 0) << first.err;
    }

    const std::string trace = root + "trace";
    // A sanitized build's leak check cannot run under ptrace and would end the traced run with 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    testsupport::ScopedEnvironment untracedLeaks("ASAN_OPTIONS", noLeakCheck.c_str());
    // Converted again, the earlier archive is replaced.
    const int status = testsupport::runTool({"strace", "-f", "-y", "-qq", "-s", "4096", "-o", trace, "-e",
                                             "trace=fsync,fdatasync,rename,renameat,renameat2,write", INKFOLD_BATCH,
                                             "--again", "--settings", ini, book});
    ASSERT_EQ(status, 0) << readFile(trace);
    const std::vector<std::string> calls = tracedCalls(readFile(trace));
    std::string flushes;  // shown when a step is missing
    for (const std::string& call : calls)
        if (call.find(" fsync(") != std::string::npos || call.find(" rename") != std::string::npos)
            flushes += call + "\n";

    std::size_t at = 0;
    if (c.comicInfo) {
        // The rewrite: a new file beside the old one, flushed, renamed over it, the directory flushed.
        const std::string info = escaped(tmp) + R"(/inkfold-\w{6}/Book\.cbz/ComicInfo\.xml)";
        at = findCall(calls, 0, R"(^\d+ +fsync\(\d+<)" + info + R"(\.tmp-\d+-\d+>\) += 0$)");
        ASSERT_LT(at, calls.size()) << "the new ComicInfo.xml is never flushed"
                                    << "\n"
                                    << flushes;
        at = findCall(calls, at, R"(^\d+ +rename\w*\(.*")" + info + R"(\.tmp-\d+-\d+", .*")" + info + R"(".*\) += 0$)");
        ASSERT_LT(at, calls.size()) << "the new ComicInfo.xml is never renamed into place after its flush"
                                    << "\n"
                                    << flushes;
        at = findCall(calls, at, R"(^\d+ +fsync\(\d+<)" + escaped(tmp) + R"(/inkfold-\w{6}/Book\.cbz>\) += 0$)");
        ASSERT_LT(at, calls.size()) << "the directory of ComicInfo.xml is never flushed after the rename"
                                    << "\n"
                                    << flushes;
    }
    const std::string working = escaped(out) + R"(/\.Book\.cbz\.inkfold-tmp-\w{6}/Book\.cbz\.inkfold-tmp\.zip)";
    at = findCall(calls, at, R"(^\d+ +fsync\(\d+<)" + working + R"(>\) += 0$)");
    ASSERT_LT(at, calls.size()) << "the working archive is never flushed"
                                << "\n"
                                << flushes;
    const std::string flag = c.earlierArchive ? "RENAME_EXCHANGE" : "RENAME_NOREPLACE";
    at = findCall(calls, at,
                  R"(^\d+ +renameat2\(AT_FDCWD(<[^>]*>)?, ")" + working + R"(", AT_FDCWD(<[^>]*>)?, ")" + escaped(out) +
                      R"(/Book\.cbz", )" + flag + R"(\) += 0$)");
    ASSERT_LT(at, calls.size()) << "the archive is never renamed into place after its flush"
                                << "\n"
                                << flushes;
    at = findCall(calls, at, R"(^\d+ +fsync\(\d+<)" + escaped(out) + R"(>\) += 0$)");
    ASSERT_LT(at, calls.size()) << "the output directory is never flushed after the rename"
                                << "\n"
                                << flushes;
    // The log line that comes right after Done.
    const std::string packed = R"(^\d+ +write\(2<[^>]*>, "[^"]*Packed )" + escaped(book);
    at = findCall(calls, at, packed);
    EXPECT_LT(at, calls.size()) << "the book is never logged as packed\n" << flushes;
    EXPECT_EQ(findCall(calls, 0, packed), at) << "the book is Done before its archive is on the disk";
}

INSTANTIATE_TEST_SUITE_P(All, DurableDone,
                         testing::Values(DurableCase{"NewArchive", false, false},
                                         DurableCase{"EarlierArchiveReplaced", true, false},
                                         DurableCase{"ComicInfoRewritten", false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A FAT file system of a test's own, through FUSE (fusefat): it has neither hard links nor
// RENAME_NOREPLACE. Unmounted when the owner goes, before its folder is removed.
class FatMount {
public:
    explicit FatMount(const std::string& folder) : image(folder + "fat.img"), point(folder + "fat")
    {
        fs::create_directories(point);
        mounted = testsupport::runTool({"truncate", "-s", "64M", image}) == 0 &&
            testsupport::runTool({"mkfs.fat", image}) == 0 &&
            testsupport::runTool({"fusefat", "-o", "rw+", image, point}) == 0 && isMountPoint();
    }
    ~FatMount()
    {
        if (mounted && testsupport::runTool({"fusermount", "-u", point}) != 0)
            testsupport::runTool({"umount", point});
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted = false;
    const std::string image;
    const std::string point;

private:
    bool isMountPoint() const
    {
        const std::string mounts = readFile("/proc/self/mounts");
        return mounts.find(" " + fs::canonical(point).string() + " fuse") != std::string::npos;
    }
};

TEST(FatTemporaryRoot, BooksConvertWhole)
{
    TempDir dir;
    const std::string root = fs::canonical(dir.folder()).string() + "/";
    FatMount fat(root);
    if (!fat.mounted)
        GTEST_SKIP() << "FUSE cannot mount here (fusefat, /dev/fuse)";
    const std::string book = root + "books/Book.cbz";
    fs::create_directories(root + "books");
    fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz", book);
    const std::string ini = root + "inkfold.ini";
    writeSettings(ini, fat.point + "/tmp", root + "out");
    const RunResult run = runBatch({"--settings", ini, book}, root);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(lines(run.out).size(), 2U) << run.out;
    EXPECT_EQ(fields(lines(run.out)[1])[6], "Done") << run.err;
    std::string names;
    ASSERT_EQ(
        testsupport::runTool({"python3", "-c",
                              "import sys, zipfile\n"
                              "print(len([n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.endswith('.jpg')]))",
                              root + "out/Book.cbz"},
                             &names),
        0);
    EXPECT_EQ(names, "5\n");
    // No page or working name is left; fusefat keeps the emptied run directory itself.
    for (const std::string& left : treeOf(fat.point + "/tmp"))
        EXPECT_EQ(left.find('/'), std::string::npos) << left;
}

}  // namespace
