// SPDX-License-Identifier: GPL-3.0-or-later
// What describes a book besides its pages: the archive comment, ComicInfo's page list and the
// page names' order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "ConvertSupport.h"
#include "pipeline/ArchiveComment.h"
#include "pipeline/PageNames.h"
#include "pipeline/ZipRecords.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

// Checks what goes with a book's pages through a conversion: the archive comment, the page list of
// ComicInfo.xml and the order of the page names. Some tests call one function on a made-up
// listing, archive or folder; the others put a SourceFile through Unpack, Convert and Pack, in
// that order, and then read the archive in the out/ folder. Many cases are rows of a table whose
// name becomes part of the test's name. Work and output folders lie in a TempDir of the test's
// own.
struct ListingCase {
    const char* name;
    const char* listing;
    const char* comment;
};

// GoogleTest finds PrintTo by the argument's type and so prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ListingCase& row, std::ostream* os) { *os << row.name; }

class CommentListing : public testing::TestWithParam<ListingCase> {};

TEST_P(CommentListing, TakesTheArchiveBlocksCommentOnly)
{
    EXPECT_EQ(commentFromListing(GetParam().listing), GetParam().comment);
}

// In these listings "--" opens the archive's block and "----------" closes it, with the entries
// after. A short comment runs to the end of its line, so its own " = " stays part of it. A long
// one stands between two brace lines that do not belong to it: in SeveralLines the outer pair
// goes, the inner pair stays, and a blank line does not end it. None and SeveralLines also hold a
// comment of an entry, which must not be taken for the archive's.
INSTANTIATE_TEST_SUITE_P(
    All, CommentListing,
    testing::Values(ListingCase{"OneLine",
                                "--\nPath = a.zip\nType = zip\nComment = one line = two\n\n----------\nPath = x\n",
                                "one line = two"},
                    ListingCase{"SeveralLines",
                                "--\nPath = a.rar\nComment = \n{\n{\n  \"a\": 1,\n\n  \"b\": 2\n}\n}\n\n----------\n"
                                "Path = x\nComment = \n{\nentry\n}\n",
                                "{\n  \"a\": 1,\n\n  \"b\": 2\n}"},
                    // Where a comment holds the listing's own end of block, it ends there: the text after
                    // it could be an entry's.
                    ListingCase{"SeparatorInside",
                                "--\nPath = a.rar\nComment = \n{\nx\n}\n\n----------\nPath = b\n}\n\n----------\n"
                                "Path = x\n",
                                "x"},
                    ListingCase{"None", "--\nPath = a.zip\nType = zip\n\n----------\nPath = x\nComment = entry\n", ""},
                    ListingCase{"EmptyBraces", "--\nPath = a.zip\nComment = \n{\n}\n\n----------\nPath = x\n", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ZipComment, IsWrittenIntoTheEndRecordUnlessItHoldsItsSignature)
{
    TempDir dir;
    makeDirectories(dir.folder() + "c/");
    writeFile(dir.folder() + "c/a.txt", "page");
    const std::string archive = dir.folder() + "a.zip";
    zipDirectory(dir.folder() + "c/", archive);
    const std::string before = readFile(archive);

    // Readers find the end record by searching backwards for its signature, so one inside the
    // comment could be taken for the record itself. A refused write must leave the file as it was.
    EXPECT_EQ(writeZipComment(archive, std::string("fake PK") + '\x05' + '\x06' + " record"), CommentWrite::Refused);
    EXPECT_EQ(readFile(archive), before);

    const std::string comment = "{\n  \"title\": \"Caf\xc3\xa9\"\n}";
    EXPECT_EQ(writeZipComment(archive, comment), CommentWrite::Written);
    EXPECT_EQ(zipComment(archive), comment);
    EXPECT_EQ(runTool({"7z", "t", archive}), 0);
    // The record already has a comment: a second one is not stacked on it.
    EXPECT_EQ(writeZipComment(archive, "again"), CommentWrite::NoRecord);
}

// A zip comment of `comment`'s bytes on a book of two pages, written by Python's zipfile: a
// writer that is neither 7-Zip nor Inkfold.
void makeCommentedBook(const std::string& folder, const std::string& archive, const std::string& comment)
{
    makePicture(folder + "p1.png", 20, 30, "plasma:");
    makePicture(folder + "p2.png", 24, 30, "plasma:");
    // The comment travels in a file because a program argument ends at its first NUL, which some
    // cases contain.
    writeFile(folder + "comment", comment);
    ASSERT_EQ(runTool({"python3", "-c",
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                       "z.write(sys.argv[2] + 'p1.png', 'p1.png')\n"
                       "z.write(sys.argv[2] + 'p2.png', 'p2.png')\n"
                       "z.comment = open(sys.argv[2] + 'comment', 'rb').read()\n"
                       "z.close()\n",
                       archive, folder}),
              0);
    // Proves the input right before anything is converted, so a later mismatch belongs to the
    // conversion. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(zipComment(archive), comment);
}

struct CommentCase {
    const char* name;
    std::string comment;
};

void PrintTo(const CommentCase& row, std::ostream* os) { *os << row.name; }

// The bytes from 1 to 255, a NUL, then the first three bytes of the end record's signature with an
// "x" where the fourth would be: 260 bytes that come close to the refused signature without
// holding it.
std::string everyByteButTheSignature()
{
    std::string bytes;
    for (int i = 1; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + '\0' + "PK\x05" + "x";
}

// 65535 bytes is the most that the end record's 16-bit length field can state. The running
// alphabet makes a lost or moved stretch show where a single repeated letter might not.
std::string longestComment()
{
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < 0xFFFF; ++i)
        bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

class ArchiveCommentBytes : public testing::TestWithParam<CommentCase> {};

TEST_P(ArchiveCommentBytes, ComeThroughByteForByte)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string content = dir.folder() + "content/";
    makeDirectories(content);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    makeCommentedBook(content, record.path, GetParam().comment);
    runOnWorker(record, {Unpack, Convert, Pack});

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    const std::string archive = dir.folder() + "out/Book.cbz";
    // The comparison is made inside EXPECT_TRUE so that a failure prints a size and not up to
    // 65535 raw bytes.
    EXPECT_TRUE(zipComment(archive) == GetParam().comment) << zipComment(archive).size() << " bytes";
    EXPECT_EQ(runTool({"7z", "t", archive}), 0);
}

// The last two rows look like parts of a 7z listing: a reader that took the comment from printed
// text could end it at the separator or strip braces that are its own. NulBytes states its length
// because the string would otherwise end at the first NUL.
INSTANTIATE_TEST_SUITE_P(All, ArchiveCommentBytes,
                         testing::Values(CommentCase{"Binary", everyByteButTheSignature()},
                                         CommentCase{"NulBytes", std::string("a\0b\0", 4)},
                                         CommentCase{"CarriageReturns", "line one\r\nline two\r\n"},
                                         CommentCase{"TrailingNewline", "{\"title\": \"Caf\xc3\xa9\"}\n"},
                                         CommentCase{"LongestThereIs", longestComment()},
                                         CommentCase{"ListingSeparatorInside",
                                                     "before\n----------\nPath = x\n}\n\nafter"},
                                         CommentCase{"ListingBracesAround", "\n{\nx\n}\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A RAR 4 book of one stored page with `comment`, written here byte by byte (no RAR writer is at
// hand): in a "CMT" sub-block as RAR 3 writes it, stored or compressed, or inside the main header
// as RAR 2 did.
void makeRar4Book(const std::string& folder, const std::string& archive, const std::string& comment,
                  const std::string& form)
{
    makePicture(folder + "p1.png", 20, 30, "plasma:");
    writeFile(folder + "comment", comment);
    // The script's block function puts a checksum of the header in front of it; the header's size
    // counts 7 fixed bytes and the body, not the data behind it. In the rar2 form the comment is a
    // block inside the main header's body: a comment of 24 bytes makes an inner block of 13 + 24 =
    // 37 and a header of 7 + 6 + 37 = 50. Forms other than "rar2" and "stored" change only the
    // method byte; the data stays the same raw comment.
    ASSERT_EQ(
        runTool({"python3", "-c",
                 "import struct, sys, zlib\n"
                 "out, page, comment, form = sys.argv[1], sys.argv[2], open(sys.argv[3], 'rb').read(), sys.argv[4]\n"
                 "def block(kind, flags, body, data=b''):\n"
                 "    if data:\n"
                 "        flags |= 0x8000\n"
                 "    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body\n"
                 "    return struct.pack('<H', zlib.crc32(head) & 0xFFFF) + head + data\n"
                 "def filelike(kind, name, data, method=0x30):\n"
                 "    body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data), 0x5A000000, 29,\n"
                 "                       method, len(name), 0o100644) + name\n"
                 "    return block(kind, 0, body, data)\n"
                 "if form == 'rar2':\n"
                 "    inner = struct.pack('<BHHHBBH', 0x75, 0, 13 + len(comment), len(comment), 15, 0x30,\n"
                 "                        zlib.crc32(comment) & 0xFFFF)\n"
                 "    inner = struct.pack('<H', zlib.crc32(inner) & 0xFFFF) + inner + comment\n"
                 "    parts = [b'Rar!\\x1a\\x07\\x00', block(0x73, 0x0002, b'\\0' * 6 + inner)]\n"
                 "else:\n"
                 "    parts = [b'Rar!\\x1a\\x07\\x00', block(0x73, 0, b'\\0' * 6),\n"
                 "             filelike(0x7a, b'CMT', comment, 0x30 if form == 'stored' else 0x33)]\n"
                 "parts.append(filelike(0x74, b'p1.png', open(page, 'rb').read()))\n"
                 "parts.append(block(0x7b, 0x4000, b''))\n"
                 "open(out, 'wb').write(b''.join(parts))\n",
                 archive, folder + "p1.png", folder + "comment", form}),
        0);
}

struct Rar4Case {
    const char* name;
    const char* form;
    bool kept;
};

void PrintTo(const Rar4Case& row, std::ostream* os) { *os << row.name; }

class Rar4Comment : public testing::TestWithParam<Rar4Case> {};

TEST_P(Rar4Comment, IsKeptByteForByteWhenStored)
{
    const Rar4Case& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    makeDirectories(dir.folder() + "content/");
    SourceFile record;
    record.path = dir.folder() + "Book.cbr";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbr/";
    // The length is given because the text holds a NUL in its middle. The 24 bytes take in the
    // literal's own closing NUL, so the comment also ends in one.
    const std::string comment("{\r\n  \"title\": \"a\0b\"\r\n}\n", 24);
    makeRar4Book(dir.folder() + "content/", record.path, comment, c.form);
    LogCapture log;
    runOnWorker(record, {Unpack, Convert, Pack});

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    EXPECT_TRUE(zipComment(dir.folder() + "out/Book.cbz") == (c.kept ? comment : ""));
    const std::vector<std::string> lines = log.lines();
    const std::string notKept = "Archive comment of " + record.path + " not kept: it is stored compressed";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notKept), c.kept ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(All, Rar4Comment,
                         testing::Values(Rar4Case{"StoredSubBlock", "stored", true},
                                         Rar4Case{"InTheMainHeader", "rar2", true},
                                         Rar4Case{"CompressedSubBlock", "packed", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// Runs Unpack alone, puts another book in the source's place and only then converts and packs. A
// comment read from `record.path` at pack time would be the other file's, so it has to be taken no
// later than the unpacking. What the second run needs from the first is carried by `record` and
// its work directory.
TEST(ArchiveComment, IsTheOneOfThePagesWhenTheSourceIsReplacedBeforeThePack)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    makeDirectories(dir.folder() + "first/");
    makeDirectories(dir.folder() + "second/");
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    makeCommentedBook(dir.folder() + "first/", record.path, "the first book's");
    runOnWorker(record, {Unpack});
    makeCommentedBook(dir.folder() + "second/", dir.folder() + "Other.cbz", "another file's");
    ASSERT_EQ(std::rename((dir.folder() + "Other.cbz").c_str(), record.path.c_str()), 0);
    runOnWorker(record, {Convert, Pack});

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    EXPECT_EQ(zipComment(dir.folder() + "out/Book.cbz"), "the first book's");
}

TEST(ArchiveComment, OfARar5BookIsItsStoredCommentByteForByte)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    SourceFile record;
    record.path = std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001-cbi.cbr";
    record.tmpDirectory = dir.folder() + "tmp/book/";
    runOnWorker(record, {Unpack, Convert, Pack});

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    // The fixture's comment: the 765 bytes of the data of its "CMT" header, at byte 48.
    const std::string comment = readFile(record.path).substr(48, 765);
    // Makes sure that offset 48 still points at the comment, so a changed fixture fails here and
    // not as a conversion error.
    ASSERT_EQ(comment.substr(0, 16), "{\n  \"appID\": \"co");
    EXPECT_EQ(zipComment(dir.folder() + "out/Captain Science #001-cbi.cbz"), comment);
}

// A zip's central directory as the pack check reads it, and damage that must not pass for a
// directory: the names come back only when every entry the end record counts is there.
struct DirectoryCase {
    const char* name;
    // Changes the archive's bytes in place. It may also append, since `end` is an index and stays
    // valid when the string grows.
    std::function<void(std::string& zip, std::size_t end)> spoil;  // `end`: where the end record is
    bool readable;
};

void PrintTo(const DirectoryCase& row, std::ostream* os) { *os << row.name; }

class CentralDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(CentralDirectory, NamesEveryEntryOrNothing)
{
    TempDir dir;
    makeDirectories(dir.folder() + "c/sub/");
    writeFile(dir.folder() + "c/a\nb.txt", "page");
    writeFile(dir.folder() + "c/sub/c.txt", "page");
    const std::string archive = dir.folder() + "a.zip";
    zipDirectory(dir.folder() + "c/", archive);
    std::string zip = readFile(archive);
    // The archive has no comment yet, so the last signature in the file is the end record's.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    GetParam().spoil(zip, end);
    writeFile(archive, zip);

    const std::optional<std::vector<std::string>> names = zipEntryNames(archive);
    ASSERT_EQ(names.has_value(), GetParam().readable);
    if (names) {
        std::vector<std::string> sorted = *names;
        std::sort(sorted.begin(), sorted.end());
        // The folder "sub/" has an entry of its own, which makes three. Sorting frees the check
        // from the order in which they were stored.
        EXPECT_EQ(sorted, (std::vector<std::string>{"a\nb.txt", "sub/", "sub/c.txt"}));
    }
}

// Counted from the end record, offsets 8 and 10 hold the entry counts, 16 the directory's position
// and 20 the comment's length. They are little-endian, so each change here touches the low byte.
// CommentLengthPastTheEnd claims nine bytes where none follow, and DirectoryOffsetOff moves the
// position by one.
INSTANTIATE_TEST_SUITE_P(
    All, CentralDirectory,
    testing::Values(
        DirectoryCase{"Whole", [](std::string&, std::size_t) {}, true},
        DirectoryCase{"WithAComment",
                      [](std::string& zip, std::size_t end) {
                          // Length and text are kept in step: 3, and three bytes that begin like
                          // the record's signature but do not complete it.
                          zip[end + 20] = 3;
                          zip += "PK\x05";
                      },
                      true},
        DirectoryCase{"OneEntryMoreCounted",
                      [](std::string& zip, std::size_t end) {
                          // Both counts go from 3 to 4, so they agree with each other and only the
                          // directory itself contradicts them. The next row takes them to 2 in the
                          // same way.
                          ++zip[end + 10];
                          ++zip[end + 8];
                      },
                      false},
        DirectoryCase{"OneEntryFewerCounted",
                      [](std::string& zip, std::size_t end) {
                          --zip[end + 10];
                          --zip[end + 8];
                      },
                      false},
        DirectoryCase{"CommentLengthPastTheEnd", [](std::string& zip, std::size_t end) { zip[end + 20] = 9; }, false},
        DirectoryCase{"DirectoryOffsetOff", [](std::string& zip, std::size_t end) { ++zip[end + 16]; }, false}),
    [](const auto& row) { return std::string(row.param.name); });

struct PaddingCase {
    const char* name;
    std::vector<std::string> pictures;
    std::vector<std::string> others;  // files that are no pictures
    // The names filesBelow gives afterwards: relative to the book's folder, in byte order, and
    // including the files that are no pictures.
    std::vector<std::string> after;
    bool collision;
};

void PrintTo(const PaddingCase& row, std::ostream* os) { *os << row.name; }

class PagePadding : public testing::TestWithParam<PaddingCase> {};

TEST_P(PagePadding, NamesComeInNaturalOrderByBytesWithoutReplacingAnything)
{
    const PaddingCase& c = GetParam();
    TempDir dir;
    const std::string book = dir.folder() + "book/";
    makeDirectories(book + "ch 2/");
    for (const std::string& name : c.pictures)
        makePicture(book + name, 8, 8);
    for (const std::string& name : c.others)
        writeFile(book + name, "not a picture");
    LogCapture log;
    padPageNumbers(book);

    EXPECT_EQ(filesBelow(book), c.after);
    const auto lines = log.lines();
    if (c.collision) {
        ASSERT_EQ(lines.size(), 1u);
        // Both collision rows hold p1.png beside p10.png, so the padded name in the way is p01.png
        // each time and can be written out here.
        EXPECT_EQ(lines[0], "Page numbers in " + book + " not padded: " + book + "p01.png exists");
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

// A number is padded to the longest one in its place: next to p10, p1 becomes p01. In
// EveryNumberOfTheName the "v1" has one digit throughout and stays, and the notes keep their names
// because they are no pictures. A collision stops the whole renaming: p2.png keeps its name
// although p02.png is free. The file in the way need not be a picture.
INSTANTIATE_TEST_SUITE_P(
    All, PagePadding,
    testing::Values(
        PaddingCase{"OneTwoTen", {"p1.png", "p2.png", "p10.png"}, {}, {"p01.png", "p02.png", "p10.png"}, false},
        PaddingCase{"AlreadyInOrder", {"p01.png", "p02.png", "p10.png"}, {}, {"p01.png", "p02.png", "p10.png"}, false},
        PaddingCase{"EveryNumberOfTheName",
                    {"ch 2/v1 p1.png", "ch 2/v1 p10.png", "ch 2/v1 p9.png", "cover.png"},
                    {"notes 1.txt", "notes 10.txt", "notes 2.txt"},
                    {"ch 2/v1 p01.png", "ch 2/v1 p09.png", "ch 2/v1 p10.png", "cover.png", "notes 1.txt",
                     "notes 10.txt", "notes 2.txt"},
                    false},
        PaddingCase{"PaddedNameOfAnotherPicture",
                    {"p1.png", "p01.png", "p2.png", "p10.png"},
                    {},
                    {"p01.png", "p1.png", "p10.png", "p2.png"},
                    true},
        PaddingCase{"PaddedNameOfAnotherFile",
                    {"p1.png", "p2.png", "p10.png"},
                    {"p01.png"},
                    {"p01.png", "p1.png", "p10.png", "p2.png"},
                    true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BookMetadata, ComicInfoPagesFollowAHalfSizeResizeOfPaddedPages)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string content = dir.folder() + "content/";
    makeDirectories(content);
    // A page's Image value is a zero-based index into the ordered pages. Padding makes them p01,
    // p02, p10, so index 2 is p10; in the byte order of the unpadded names it would be p2.
    makePicture(content + "p1.png", 200, 300, "plasma:");
    makePicture(content + "p2.png", 240, 300, "plasma:");
    makePicture(content + "p10.png", 160, 320, "plasma:");
    // The third page (index 2, p10) is named with single quotes and spaces; the fourth page
    // does not exist; the cover has no sizes to update.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ComicInfo>\r\n  <Title>A &amp; B</Title>\r\n"
        "  <!-- <Page Image=\"1\" ImageWidth=\"1\"/> -->\r\n  <Pages>\r\n"
        "    <Page Image=\"0\" Type=\"FrontCover\" DoublePage=\"False\"/>\r\n"
        "    <Page Image=\"1\" ImageSize=\"99\" ImageWidth=\"240\" ImageHeight=\"300\" Bookmark=\"a>b\"/>\r\n"
        "    <Page ImageHeight = '320'  Image='2' ImageWidth='160' ImageSize='1'  />\r\n"
        "    <Page Image=\"3\" ImageWidth=\"7\"/>\r\n  </Pages>\r\n</ComicInfo>\r\n";
    writeFile(content + "ComicInfo.xml", xml);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    zipDirectory(content, record.path);

    ConversionOptions options;
    options.resize.resizeMode = ResizeCfg::Regular;
    // Half size turns 240x300 into 120x150 and 160x320 into 80x160, the numbers expected in the
    // rewritten page list.
    options.resize.resizePct = 50;
    runOnWorker(record, {Unpack, Convert, Pack}, options);
    ASSERT_EQ(record.status.load(), SourceFile::Done);

    const std::string archive = dir.folder() + "out/Book.cbz";
    std::vector<std::string> entries;
    for (const auto& entry : listArchive(archive))
        entries.push_back(entry.path);
    EXPECT_EQ(entries, (std::vector<std::string>{"ComicInfo.xml", "p01.webp", "p02.webp", "p10.webp"}));
    const std::string check = dir.folder() + "check/";
    extractArchive(archive, check);
    EXPECT_EQ(pictureSize(check + "p10.webp"), (Size{80, 160}));
    // Byte sizes depend on the WebP encoder, so they are read from the output. They must replace
    // the 99 and the 1 written in the source's ImageSize attributes.
    const std::string p2Bytes = std::to_string(readFile(check + "p02.webp").size());
    const std::string p10Bytes = std::to_string(readFile(check + "p10.webp").size());
    // Only the values of size attributes already there change. Line ends, quote styles, spacing,
    // attribute order, the ">" inside a bookmark and the page within the XML comment stay as they
    // were. Page 0 gains no attributes, and page 3, which has no picture, keeps its width of 7.
    EXPECT_EQ(readFile(check + "ComicInfo.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ComicInfo>\r\n  <Title>A &amp; B</Title>\r\n"
              "  <!-- <Page Image=\"1\" ImageWidth=\"1\"/> -->\r\n  <Pages>\r\n"
              "    <Page Image=\"0\" Type=\"FrontCover\" DoublePage=\"False\"/>\r\n"
              "    <Page Image=\"1\" ImageSize=\"" +
                  p2Bytes +
                  "\" ImageWidth=\"120\" ImageHeight=\"150\" Bookmark=\"a>b\"/>\r\n"
                  "    <Page ImageHeight = '160'  Image='2' ImageWidth='80' ImageSize='" +
                  p10Bytes +
                  "'  />\r\n"
                  "    <Page Image=\"3\" ImageWidth=\"7\"/>\r\n  </Pages>\r\n</ComicInfo>\r\n");
}

TEST(BookMetadata, ComicInfoWithoutPagesAndPaddingSwitchedOffLeaveEverythingAsItWas)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string content = dir.folder() + "content/";
    makeDirectories(content);
    makePicture(content + "p1.png", 20, 30, "plasma:");
    makePicture(content + "p10.png", 20, 30, "plasma:");
    makePicture(content + "p2.png", 20, 30, "plasma:");
    // This Page element stands directly under ComicInfo and not in a Pages element, so its width
    // must stay 20 although the picture is halved.
    const std::string xml = "<ComicInfo><PageCount>3</PageCount><Page Image=\"0\" ImageWidth=\"20\"/></ComicInfo>";
    writeFile(content + "comicinfo.xml", xml);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    zipDirectory(content, record.path);

    ConversionOptions options;
    options.resize.resizeMode = ResizeCfg::Regular;
    options.resize.resizePct = 50;
    options.padPageNumbers = false;
    runOnWorker(record, {Unpack, Convert, Pack}, options);

    const std::string check = dir.folder() + "check/";
    extractArchive(dir.folder() + "out/Book.cbz", check);
    // With padding off only the extension changes, and byte order still puts p10 before p2.
    EXPECT_EQ(filesBelow(check), (std::vector<std::string>{"comicinfo.xml", "p1.webp", "p10.webp", "p2.webp"}));
    EXPECT_EQ(readFile(check + "comicinfo.xml"), xml);
    EXPECT_EQ(zipComment(dir.folder() + "out/Book.cbz"), "");
}

}  // namespace
