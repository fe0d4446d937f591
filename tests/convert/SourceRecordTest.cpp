// SPDX-License-Identifier: GPL-3.0-or-later
// The record of its source inside an archive Inkfold wrote: read back exactly, invisible to the
// zip tools, kept beside the archive comment, and never read from an archive that is not whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ConvertSupport.h"
#include "pipeline/ArchiveComment.h"
#include "pipeline/SourceRecord.h"

using namespace convert_test;
namespace fs = std::filesystem;

namespace {

const SourceStamp stamp{"Book #1 (two\nlines).cbr", 123456789012ULL, 1766361600, 987654321};

// A stored zip as packing makes it: pages in a folder and at the top, written by 7-Zip.
std::string packedZip(const TempDir& dir)
{
    const std::string content = dir.folder() + "content/";
    makePicture(content + "001.png", 20, 30);
    makePicture(content + "chapter/002.png", 30, 20);
    writeFile(content + "ComicInfo.xml", "<ComicInfo/>\n");
    const std::string archive = dir.folder() + "Book.cbz";
    EXPECT_EQ(runTool({"7z", "a", "-tzip", archive, content + ".", "-r", "-mx0", "-spd"}), 0);
    return archive;
}

std::string toolOutput(const std::vector<std::string>& args)
{
    std::string out;
    EXPECT_EQ(runTool(args, &out), 0) << args.front();
    return out;
}

std::string pythonZip(const std::string& archive, const std::string& expression)
{
    return toolOutput(
        {"python3", "-c",
         "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.stdout.buffer.write(" + expression + ")",
         archive});
}

TEST(SourceRecord, IsReadBackExactlyAndChangesNothingTheZipToolsSee)
{
    TempDir dir;
    const std::string archive = packedZip(dir);
    const std::string entriesBefore = toolOutput({"bsdtar", "-tf", archive});
    const std::string dataBefore = pythonZip(archive, "b''.join(z.read(n) for n in z.namelist())");
    EXPECT_FALSE(readSourceRecord(archive, true)) << "7-Zip's own archive carries none";

    ASSERT_EQ(writeSourceRecord(archive, stamp), RecordWrite::Written);

    const std::optional<SourceRecord> record = readSourceRecord(archive, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->source, stamp);
    EXPECT_EQ(record->version, "1.0.0.0");
    EXPECT_EQ(runTool({"7z", "t", "-spd", archive}), 0);
    EXPECT_EQ(pythonZip(archive, "str(z.testzip()).encode()"), "None");
    EXPECT_EQ(toolOutput({"bsdtar", "-tf", archive}), entriesBefore);
    EXPECT_EQ(pythonZip(archive, "b''.join(z.read(n) for n in z.namelist())"), dataBefore);

    // The source's archive comment is written after the record and read back byte for byte.
    const std::string comment = "{\"ComicBookInfo/1.0\": {\"series\": \"Captain\"}}\r\nsecond line";
    ASSERT_EQ(writeZipComment(archive, comment), CommentWrite::Written);
    EXPECT_EQ(pythonZip(archive, "z.comment"), comment);
    ASSERT_TRUE(readSourceRecord(archive, true));
    EXPECT_EQ(readSourceRecord(archive, true)->source, stamp);
    EXPECT_EQ(runTool({"7z", "t", "-spd", archive}), 0);
}

// An archive as something else left it.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& archive)> damage;
    bool recordUnchecked;  // what a read without the whole-check still finds
};

void PrintTo(const DamageCase& row, std::ostream* os) { *os << row.name; }

class SourceRecordOfADamagedArchive : public testing::TestWithParam<DamageCase> {};

TEST_P(SourceRecordOfADamagedArchive, IsNotTakenFromIt)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string archive = packedZip(dir);
    ASSERT_EQ(writeSourceRecord(archive, stamp), RecordWrite::Written);

    c.damage(archive);

    EXPECT_FALSE(readSourceRecord(archive, true));
    EXPECT_EQ(readSourceRecord(archive, false).has_value(), c.recordUnchecked);
}

// The bytes of the archive with `count` bytes at `offset` replaced by `byte`.
void overwrite(const std::string& archive, std::size_t offset, std::size_t count, char byte)
{
    std::string bytes = readFile(archive);
    ASSERT_LE(offset + count, bytes.size());
    bytes.replace(offset, count, count, byte);
    writeFile(archive, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, SourceRecordOfADamagedArchive,
    testing::Values(
        // A copy that stopped early: no end record, no directory.
        DamageCase{"CutShort", [](const std::string& a) { fs::resize_file(a, fs::file_size(a) / 2); }, false},
        DamageCase{"LastByteMissing", [](const std::string& a) { fs::resize_file(a, fs::file_size(a) - 1); }, false},
        // The first page's local header is gone, its directory entry still points at it.
        DamageCase{"FirstPageOverwritten", [](const std::string& a) { overwrite(a, 0, 64, '\0'); }, true},
        // The end record claims more entries than the directory holds.
        DamageCase{"EntryCountWrong",
                   [](const std::string& a) {
                       std::string bytes = readFile(a);
                       bytes[bytes.size() - 12] = static_cast<char>(bytes[bytes.size() - 12] + 1);
                       writeFile(a, bytes);
                   },
                   false},
        DamageCase{"NotAZipAtAll", [](const std::string& a) { writeFile(a, "just text\n"); }, false},
        DamageCase{"Empty", [](const std::string& a) { writeFile(a, ""); }, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SourceRecord, AFileThatIsNoZipIsLeftAsItWas)
{
    TempDir dir;
    const std::string path = dir.folder() + "notes.cbz";
    writeFile(path, "no zip here, no end record either\n");

    EXPECT_EQ(writeSourceRecord(path, stamp), RecordWrite::Failed);
    EXPECT_EQ(readFile(path), "no zip here, no end record either\n");
    EXPECT_EQ(writeSourceRecord(dir.folder() + "missing.cbz", stamp), RecordWrite::Failed);
}

TEST(SourceRecord, StampOfAFileIsItsNameSizeAndTime)
{
    TempDir dir;
    const std::string path = dir.folder() + "Book.cbr";
    writeFile(path, "12345");
    const fs::file_time_type when = fs::last_write_time(path) - std::chrono::hours(30);
    fs::last_write_time(path, when);

    const std::optional<SourceStamp> got = stampOf(path);

    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, "Book.cbr");
    EXPECT_EQ(got->size, 5U);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(when).time_since_epoch());
    EXPECT_EQ(got->mtimeSeconds * 1000000000LL + got->mtimeNanoseconds, since.count());
    EXPECT_FALSE(stampOf(dir.folder() + "missing.cbr"));
}

}  // namespace
