// SPDX-License-Identifier: GPL-3.0-or-later
// What describes a book besides its pages: the archive comment, ComicInfo's page list and the
// page names' order.

#include <gtest/gtest.h>

#include <algorithm>

#include "ConvertSupport.h"
#include "pipeline/ArchiveComment.h"
#include "pipeline/PageNames.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

struct ListingCase {
    const char* name;
    const char* listing;
    const char* comment;
};

void PrintTo(const ListingCase& row, std::ostream* os) { *os << row.name; }

class CommentListing : public testing::TestWithParam<ListingCase> {};

TEST_P(CommentListing, TakesTheArchiveBlocksCommentOnly)
{
    EXPECT_EQ(commentFromListing(GetParam().listing), GetParam().comment);
}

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

    EXPECT_EQ(writeZipComment(archive, std::string("fake PK") + '\x05' + '\x06' + " record"), CommentWrite::Refused);
    EXPECT_EQ(readFile(archive), before);

    const std::string comment = "{\n  \"title\": \"Caf\xc3\xa9\"\n}";
    EXPECT_EQ(writeZipComment(archive, comment), CommentWrite::Written);
    EXPECT_EQ(zipComment(archive), comment);
    EXPECT_EQ(runTool({"7z", "t", archive}), 0);
    // The record already has a comment: a second one is not stacked on it.
    EXPECT_EQ(writeZipComment(archive, "again"), CommentWrite::NoRecord);
}

struct PaddingCase {
    const char* name;
    std::vector<std::string> pictures;
    std::vector<std::string> others;  // files that are no pictures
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
        EXPECT_EQ(lines[0], "Page numbers in " + book + " not padded: " + book + "p01.png exists");
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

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
    const std::string p2Bytes = std::to_string(readFile(check + "p02.webp").size());
    const std::string p10Bytes = std::to_string(readFile(check + "p10.webp").size());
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
    EXPECT_EQ(filesBelow(check), (std::vector<std::string>{"comicinfo.xml", "p1.webp", "p10.webp", "p2.webp"}));
    EXPECT_EQ(readFile(check + "comicinfo.xml"), xml);
    EXPECT_EQ(zipComment(dir.folder() + "out/Book.cbz"), "");
}

}  // namespace
