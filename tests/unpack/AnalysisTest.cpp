// SPDX-License-Identifier: GPL-3.0-or-later
// The content analysis on directories the tests lay out themselves.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "UnpackSupport.h"
#include "pipeline/Stages.h"
#include "support/UniqueFd.h"
#include "support/Utils.h"

namespace fs = std::filesystem;

namespace {

struct RankingCase {
    const char* name;
    std::vector<std::pair<int, int>> widthCounts;  // pictures to make: width, how many
    const char* summary;
    int dominantWidth;
};

void PrintTo(const RankingCase& row, std::ostream* os) { *os << row.name; }

class WidthRanking : public UnpackTest, public testing::WithParamInterface<RankingCase> {};

TEST_P(WidthRanking, SummaryAndDominantWidth)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    uint32_t pictures = 0;
    for (const auto& [width, count] : GetParam().widthCounts) {
        const std::string first = jobDir + std::to_string(width) + "-0.png";
        makePicture(first, width, 8);
        for (int i = 1; i < count; ++i)
            fs::copy_file(first, jobDir + std::to_string(width) + "-" + std::to_string(i) + ".png");
        pictures += static_cast<uint32_t>(count);
    }
    writeFile(jobDir + "readme.txt", "no picture");

    analyseContent(job, jobDir);

    std::map<int, int> histogram(GetParam().widthCounts.begin(), GetParam().widthCounts.end());
    EXPECT_EQ(record->widthHistogram, histogram);
    EXPECT_EQ(record->imageCount, pictures);
    EXPECT_EQ(record->widthSummary, GetParam().summary);
    EXPECT_EQ(record->dominantWidth, GetParam().dominantWidth);
    EXPECT_TRUE(record->widthsChecked.load());
    EXPECT_TRUE(record->contentChecked.load());
    EXPECT_EQ(record->files.size(), pictures + 1);
    EXPECT_EQ(messages().back(), "Archive content: " + std::to_string(pictures + 1) + " files");
}

INSTANTIATE_TEST_SUITE_P(
    All, WidthRanking,
    testing::Values(RankingCase{"MostCommonFirst", {{900, 40}, {600, 2}}, "900px (40), 600px (2)", 900},
                    RankingCase{"TieNamesTheSmallerWidth", {{700, 2}, {500, 2}}, "500px (2), 700px (2)", 500},
                    RankingCase{
                        "EqualCountsKeepAscendingWidths", {{300, 1}, {200, 2}, {100, 2}}, "100px (2), 200px (2)", 100},
                    RankingCase{"OneWidth", {{300, 3}}, "300px", 300}, RankingCase{"NoPicture", {}, "?", 0}),
    [](const auto& row) { return std::string(row.param.name); });

using ContentAnalysis = UnpackTest;

TEST_F(ContentAnalysis, WalkIsDepthFirstInBytewiseOrderAndNeverFollowsLinks)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    makePicture(jobDir + "a.png", 11, 5);
    fs::copy_file(jobDir + "a.png", jobDir + "B.png");
    makePicture(jobDir + "m/z.png", 12, 5);
    makePicture(jobDir + "m/n/y.png", 13, 5);
    writeFile(jobDir + ".hidden", "thumbnail cache");
    writeFile(jobDir + "_notes.txt", "text");
    fs::create_directory(jobDir + "empty");
    // Left by nothing that unpacks, but the walk must not read through them either.
    fs::create_symlink(outside + "secret.png", jobDir + "link.png");
    fs::create_directory_symlink(outside, jobDir + "linkdir");
    makePicture(jobDir + "zz.png", 14, 5);

    analyseContent(job, jobDir);

    expectAnalysis({{".hidden", -1, -1},
                    {"B.png", 11, 5},
                    {"_notes.txt", -1, -1},
                    {"a.png", 11, 5},
                    {"link.png", -1, -1},
                    {"linkdir", -1, -1},
                    {"m/n/y.png", 13, 5},
                    {"m/z.png", 12, 5},
                    {"zz.png", 14, 5}},
                   5, "11px (2), 12px (1)", 11);
    EXPECT_EQ(messages().back(), "Archive content: 9 files");
}

TEST_F(ContentAnalysis, MissingDirectoryGivesAnEmptyCheckedRecord)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    analyseContent(job, jobDir);

    expectAnalysis({}, 0, "?", 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Archive content: 0 files"});
}

TEST_F(ContentAnalysis, PagesInDeepFoldersAreCountedLikeAnyOther)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    // Far past the old platform's 259 characters, in plain and in two-byte letters.
    std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b');
    std::string wide;
    for (int i = 0; i < 120; ++i)
        wide += "\xc3\xa9";
    const std::string deeper = wide + "/" + wide + "/" + std::string(150, 'c');
    ASSERT_GT((jobDir + deep).size(), 400u);
    makePicture(jobDir + deep + "/in.png", 15, 5);
    makePicture(jobDir + deeper + "/deep.png", 17, 5);
    makePicture(jobDir + "top.png", 16, 5);

    analyseContent(job, jobDir);

    expectAnalysis({{deep + "/in.png", 15, 5}, {"top.png", 16, 5}, {deeper + "/deep.png", 17, 5}}, 3,
                   "15px (1), 16px (1)", 15);
    EXPECT_FALSE(job.failure);
}

TEST_F(ContentAnalysis, AFolderThatCannotBeReadFailsTheBook)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    makePicture(jobDir + "a.png", 15, 5);
    // Folders nested past the longest path the system takes (4096 bytes) cannot be looked at by
    // their path: what they hold would be missing from the book, so the book fails and says why.
    const std::string step(250, 'x');
    std::string chain = "long";
    for (int i = 0; i < 17; ++i)
        chain += "/" + step;
    // Made step by step from the open parent: no path that long can be handed to mkdir.
    UniqueFd parent(::open(jobDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.valid());
    std::string name = "long";
    for (int i = 0; i < 18; ++i, name = step) {
        ASSERT_EQ(::mkdirat(parent.get(), name.c_str(), 0755), 0);
        parent = UniqueFd(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(parent.valid());
    }
    ASSERT_GT((jobDir + chain).size(), 4096u);

    analyseContent(job, jobDir);

    ASSERT_TRUE(job.failure);
    EXPECT_EQ(job.failure->rfind("Cannot read folder " + jobDir + "long/", 0), 0u) << *job.failure;
    EXPECT_NE(job.failure->find(": File name too long"), std::string::npos) << *job.failure;
    // Deleting works by descriptors, at any depth.
    EXPECT_TRUE(removePath(jobDir + "long"));
}

TEST_F(ContentAnalysis, ParallelQueriesGiveTheSameRecordAsOneAtATime)
{
    Job job = makeJob(Unpack, std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz");
    unpackArchive(job);
    makePicture(jobDir + "extra/wide.png", 140, 20);
    writeFile(jobDir + "extra/broken.png", "not really");

    struct Outcome {
        std::vector<Entry> files;
        uint32_t imageCount;
        std::map<int, int> histogram;
        std::string summary;
        int dominantWidth;
        std::vector<std::string> lines;
    };
    auto analyse = [&](int processes) {
        const std::size_t logged = messages().size();
        *record = SourceFile();
        record->tmpDirectory = jobDir;
        Job again(*record);
        again.toolProcesses = processes;
        testsupport::bindJob(again);
        analyseContent(again, jobDir);
        std::vector<std::string> lines = messages();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
        std::sort(lines.begin(), lines.end());
        return Outcome{recordedFiles(),      record->imageCount,    record->widthHistogram,
                       record->widthSummary, record->dominantWidth, lines};
    };

    const Outcome one = analyse(1);
    const Outcome four = analyse(4);
    EXPECT_EQ(one.imageCount, 6u);
    EXPECT_EQ(one.summary, "112px (3), 110px (1)");
    EXPECT_EQ(four.files, one.files);
    EXPECT_EQ(four.imageCount, one.imageCount);
    EXPECT_EQ(four.histogram, one.histogram);
    EXPECT_EQ(four.summary, one.summary);
    EXPECT_EQ(four.dominantWidth, one.dominantWidth);
    EXPECT_EQ(four.lines, one.lines);
    EXPECT_EQ(countLine(four.lines, "Archive content: 10 files"), 1u);
}

}  // namespace
