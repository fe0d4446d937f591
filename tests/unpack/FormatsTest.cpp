// SPDX-License-Identifier: GPL-3.0-or-later
// Every source format reaches its pictures, and the record comes out as the analysis says.

#include <filesystem>
#include <functional>

#include "UnpackSupport.h"
#include "log/Log.h"
#include "support/RunDirectory.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

// Pictures in the root and in a sub-directory, a text file and a hidden file that are no
// pictures.
void makePages(const std::string& dir)
{
    makePicture(dir + "001.png", 60, 80);
    fs::copy_file(dir + "001.png", dir + "002.png");
    makePicture(dir + "sub/003.jpg", 45, 80);
    fs::copy_file(dir + "001.png", dir + "sub/004.png");
    writeFile(dir + "notes.txt", "drawn by hand\n");
    writeFile(dir + ".thumbs.db", "cache");
}

// In bytewise name order, a sub-directory's files where the sub-directory comes.
const std::vector<Entry> madePages = {{".thumbs.db", -1, -1}, {"001.png", 60, 80},     {"002.png", 60, 80},
                                      {"notes.txt", -1, -1},  {"sub/003.jpg", 45, 80}, {"sub/004.png", 60, 80}};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

using Packer = std::function<std::vector<std::string>(const std::string& pages, const std::string& archive)>;

struct FormatCase {
    const char* name;
    const char* sourceName;  // some are misnamed on purpose: the first bytes decide
    Packer pack;
};

void PrintTo(const FormatCase& row, std::ostream* os) { *os << row.name; }

Packer sevenZip(const char* type)
{
    return [type](const std::string& pages, const std::string& archive) {
        return std::vector<std::string>{"7z", "a", type, archive, pages + "*"};
    };
}

Packer tar(std::vector<std::string> compression)
{
    return [compression](const std::string& pages, const std::string& archive) {
        std::vector<std::string> args = {"tar", "-C", pages};
        args.insert(args.end(), compression.begin(), compression.end());
        args.insert(args.end(), {"-cf", archive, "."});
        return args;
    };
}

class UnpackFormat : public UnpackTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(UnpackFormat, ReachesEveryPageAndReplacesItsOwnEarlierDirectory)
{
    const std::string pages = root + "pages/";
    makePages(pages);
    const std::string source = root + "src/" + GetParam().sourceName;
    fs::create_directories(root + "src");
    ASSERT_EQ(runTool(GetParam().pack(pages, source)), 0);

    Job job = makeJob(Unpack, source);
    // A directory this run made before (an unpack that is run again) is emptied first.
    ASSERT_EQ(job.context->directories().makeOwnDirectory(jobDir), RunDirectories::MakeResult::Made);
    makePicture(jobDir + "stale/left.png", 99, 99);
    unpackArchive(job);

    expectAnalysis(madePages, 4, "60px (3), 45px (1)", 60);
    const std::vector<std::string> lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Archive content: 6 files");
    for (const std::string& line : lines)
        EXPECT_FALSE(startsWith(line, "Error unpacking")) << line;
}

INSTANTIATE_TEST_SUITE_P(All, UnpackFormat,
                         testing::Values(FormatCase{"Zip", "Book.cbz", sevenZip("-tzip")},
                                         FormatCase{"SevenZip", "Book.cb7", sevenZip("-t7z")},
                                         FormatCase{"PlainTar", "Book.cbt", tar({})},
                                         FormatCase{"XzTar", "Book.cbt", tar({"-J"})},
                                         FormatCase{"GzipTarNamedCbz", "Book.cbz", tar({"-z"})},
                                         FormatCase{"Bzip2Tar", "Book.cbt", tar({"-j"})},
                                         FormatCase{"ZstdTarNamedCbr", "Book.cbr", tar({"--zstd"})}),
                         [](const auto& row) { return std::string(row.param.name); });

// The real comic files, made by other tools.
struct RealCase {
    const char* name;
    const char* file;
    int32_t kind;
    std::vector<Entry> files;
    uint32_t imageCount;
    const char* summary;
    int dominantWidth;
};

void PrintTo(const RealCase& row, std::ostream* os) { *os << row.name; }

const std::string folder = "Captain Science 001/";
const std::vector<Entry> captainPages = {{folder + "CaptainScience#1_01.jpg", 114, 160},
                                         {folder + "CaptainScience#1_02.jpg", 110, 160},
                                         {folder + "CaptainScience#1_03.jpg", 112, 160},
                                         {folder + "CaptainScience#1_04.jpg", 112, 160},
                                         {folder + "CaptainScience#1_05.jpg", 112, 160}};

std::vector<Entry> withPages(std::vector<Entry> after)
{
    std::vector<Entry> files = captainPages;
    files.insert(files.end(), after.begin(), after.end());
    return files;
}

class RealFixture : public UnpackTest, public testing::WithParamInterface<RealCase> {};

TEST_P(RealFixture, AnalysedAsItHolds)
{
    const RealCase& c = GetParam();
    useGhostscript(findProgram("gs"));
    Job job = makeJob(c.kind, std::string(INKFOLD_REAL_FIXTURES) + "/" + c.file);
    if (c.kind == RenderPdf)
        renderPdf(job);
    else
        unpackArchive(job);

    expectAnalysis(c.files, c.imageCount, c.summary, c.dominantWidth);
    std::vector<std::string> lines = messages();
    ASSERT_FALSE(lines.empty());
    if (c.imageCount == 0) {
        // A book without a picture is no book: the file fails.
        EXPECT_EQ(lines.back(), "No pictures in " + job.sourcePath);
        EXPECT_EQ(job.failure, "No pictures in " + job.sourcePath);
        lines.pop_back();
    } else {
        EXPECT_FALSE(job.failure.has_value());
    }
    EXPECT_EQ(lines.back(), "Archive content: " + std::to_string(c.files.size()) + " files");
    for (const std::string& line : lines)
        EXPECT_FALSE(startsWith(line, "Error unpacking")) << line;
}

const std::vector<Entry> pdfPages = {
    {"001.png", 165, 234}, {"002.png", 170, 220}, {"003.png", 170, 220}, {"004.png", 170, 220}};

INSTANTIATE_TEST_SUITE_P(
    All, RealFixture,
    testing::Values(RealCase{"Rar5", "Captain Science #001-cbi.cbr", Unpack, captainPages, 5, "112px (3), 110px (1)",
                             112},
                    RealCase{"XzTar", "Captain Science #001-cix.cbt", Unpack,
                             withPages({{folder + "comicinfo.xml", -1, -1}, {folder + "metroninfo.xml", -1, -1}}), 5,
                             "112px (3), 110px (1)", 112},
                    RealCase{"SevenZip", "Captain Science #001.cb7", Unpack,
                             withPages({{folder + "comicinfo.xml", -1, -1}, {folder + "metroninfo.xml", -1, -1}}), 5,
                             "112px (3), 110px (1)", 112},
                    RealCase{"Zip", "Captain Science #001.cbz", Unpack,
                             withPages({{folder + "comicinfo.xml", -1, -1},
                                        {folder + "metroninfo.xml", -1, -1},
                                        {"comicinfo.xml", -1, -1}}),
                             5, "112px (3), 110px (1)", 112},
                    RealCase{"MacResourceFork",
                             "macos_resource_fork.cbz",
                             Unpack,
                             {{"CaptainScience#1_01.jpg", 114, 160}, {"CaptainScience#1_02.jpg", 110, 160}},
                             2,
                             "110px (1), 114px (1)",
                             110},
                    RealCase{"EmptyZip", "empty.cbz", Unpack, {}, 0, "?", 0},
                    RealCase{"FourPagePdf", "test_pdf.pdf", RenderPdf, pdfPages, 4, "170px (3), 165px (1)", 170},
                    RealCase{"OnePagePdf", "one-page.pdf", RenderPdf, {{"001.png", 170, 220}}, 1, "170px", 170}),
    [](const auto& row) { return std::string(row.param.name); });

using UnpackFailure = UnpackTest;

TEST_F(UnpackFailure, DirectoryThatCannotBeCreatedStartsNothing)
{
    writeFile(root + "plain-file", "not a directory");
    tmpRoot = root + "plain-file/";
    Job job = makeJob(Unpack, std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz");
    unpackArchive(job);

    const std::string failure = "Failed to create tmp dir " + jobDir + " for " + job.sourcePath;
    EXPECT_EQ(messages(), std::vector<std::string>{failure});
    EXPECT_EQ(job.failure, failure);
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_FALSE(record->widthsChecked.load());
}

TEST_F(UnpackFailure, MissingSevenZipIsAFailedStartAndNoAnalysis)
{
    Job job = makeJob(Unpack, std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz");
    JobPaths missing = job.paths();
    missing.sevenZipPath = root + "no-such-7z";
    job.bind(*job.context, std::make_shared<const JobPaths>(missing));
    unpackArchive(job);

    const std::string failure = "Error unpacking " + job.sourcePath + ": could not start \"" + root + "no-such-7z\"";
    EXPECT_EQ(messages(), (std::vector<std::string>{"CreateProcess failed (2)", failure}));
    EXPECT_EQ(job.failure, failure);
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_TRUE(record->files.empty());
}

TEST_F(UnpackFailure, DamagedArchiveFailsAndWhatWasWrittenIsNotAnalysed)
{
    // A zip cut short inside its second entry: the first page is whole.
    const std::string pages = root + "pages/";
    makePicture(pages + "a.png", 30, 40);
    writeFile(pages + "b.bin", std::string(20000, 'x'));
    const std::string whole = root + "whole.cbz";
    ASSERT_EQ(runTool({"7z", "a", "-tzip", "-mx0", whole, pages + "a.png", pages + "b.bin"}), 0);
    const std::string content = readFile(whole);
    const std::string source = root + "cut.cbz";
    writeFile(source, content.substr(0, content.size() / 2));

    Job job = makeJob(Unpack, source);
    unpackArchive(job);

    const std::vector<std::string> lines = messages();
    const std::string command = "\"" + testsupport::testContext().options().sevenZipPath + "\" x -spd \"" + source +
        "\" -y -aou -o\"" + jobDir + "\" ";
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error unpacking " + source + ", exit code 2");
    EXPECT_EQ(lines[1], "Command = " + command);
    // 7-Zip's complaint follows, and its last line is the row's reason too.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"ERRORS:", "Unexpected end of archive", "ERROR: CRC Failed : b.bin"}));
    EXPECT_EQ(job.failure, "Error unpacking " + source + ", exit code 2\n" + lines.back());
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_TRUE(record->files.empty());
    EXPECT_EQ(record->imageCount, 0u);
}

TEST_F(UnpackFailure, RunJobMovesTheRecordThroughUnpacking)
{
    Job job = makeJob(Unpack, std::string(INKFOLD_REAL_FIXTURES) + "/macos_resource_fork.cbz");
    record->pendingJobs = 1;
    // The stage prints from inside the job: each line shows what the row showed at that moment.
    std::vector<std::string> seen;
    CSingleton<CLog>::Instance()->SetCallback([&seen, this](const char* line) {
        std::string text(line);
        text = text.substr(24, text.size() - 25);  // without the time stamp and the line feed
        seen.push_back(std::to_string(record->status.load()) + " " + std::to_string(record->pendingJobs.load()) + " " +
                       text);
    });
    std::atomic<bool> abort{false};
    job.runJob(&abort, Priority::Normal);
    CSingleton<CLog>::Instance()->SetCallback({});

    const std::string unpacking = std::to_string(SourceFile::Unpacking) + " 1 ";
    EXPECT_EQ(seen,
              (std::vector<std::string>{unpacking + "Removed 2 junk files", unpacking + "Archive content: 2 files"}));
    EXPECT_EQ(record->status.load(), SourceFile::Idle);
    EXPECT_EQ(record->pendingJobs.load(), 0);
    expectAnalysis({{"CaptainScience#1_01.jpg", 114, 160}, {"CaptainScience#1_02.jpg", 110, 160}}, 2,
                   "110px (1), 114px (1)", 110);
}

}  // namespace
