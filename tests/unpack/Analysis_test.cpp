// SPDX-License-Identifier: GPL-3.0-or-later
// The content analysis on directories the tests lay out themselves.

#include <algorithm>
#include <filesystem>

#include "UnpackSupport.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

// Lays out files in jobDir, runs analyseContent on them and checks what ends up in the shared
// record: the files in walk order, the picture count, the width histogram, its summary and the
// dominant width. A table covers how the summary ranks widths; further tests cover walk order and
// links, a missing directory, very long paths and the number of parallel queries. The fixture's
// makeJob comes first, since analyseContent reports through the job and its record, and the
// results are read afterwards.
struct RankingCase {
    const char* name;
    // A width names its files, so it may appear once in a row, and its count must be at least 1:
    // the first picture is made regardless.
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
        // Starts at 1 because the first picture exists already: for 900 and 40 one is drawn and 39
        // are copied.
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
    // The extra one is readme.txt, which is recorded as a file but not counted as a picture.
    EXPECT_EQ(record->files.size(), pictures + 1);
    EXPECT_EQ(messages().back(), "Archive content: " + std::to_string(pictures + 1) + " files");
}

// The rule: higher count first, ties by ascending width, and two widths at most. With 300 once and
// 200 and 100 twice each, the summary is 100px (2), 200px (2) and 300 is left out. A single width
// is shown without its count, and no picture gives a question mark with width 0. The dominant
// width is the first one named.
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

    // A size of -1 marks an entry that is no measured picture; both links get it, though link.png
    // has a picture's name. The empty folder leaves no entry. Capital B sorts before the
    // underscore and a, as their bytes do, and m/n/ is walked before m/z.png. Of the five pictures
    // two are 11 wide and the others differ, so 12 takes second place as the smallest of those.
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

TEST_F(ContentAnalysis, SubDirectoriesPastTheLengthLimitAreSkipped)
{
    Job job = makeJob(Unpack, root + "unused.cbz");
    const std::size_t patternLength = (jobDir + "*.*").size();
    ASSERT_LT(patternLength + 110, 258u);
    const std::string fits(258 - patternLength, 'a');     // pattern + name: 258 characters
    const std::string tooLong(259 - patternLength, 'b');  // 259
    makePicture(jobDir + fits + "/in.png", 15, 5);
    makePicture(jobDir + tooLong + "/out.png", 16, 5);
    // Characters, not bytes: 100 two-byte letters count 100.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xc3\xa9";
    const std::string deeper(258 - (patternLength + 101), 'c');
    makePicture(jobDir + wide + "/" + deeper + "/deep.png", 17, 5);

    analyseContent(job, jobDir);

    expectAnalysis({{fits + "/in.png", 15, 5}, {wide + "/" + deeper + "/deep.png", 17, 5}}, 2, "15px (1), 17px (1)",
                   15);
}

TEST_F(ContentAnalysis, ParallelQueriesGiveTheSameRecordAsOneAtATime)
{
    Job job = makeJob(Unpack, std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz");
    unpackArchive(job);
    // Adds a sixth picture and, next to it, a file with a picture's name but no picture in it,
    // which must not count.
    makePicture(jobDir + "extra/wide.png", 140, 20);
    writeFile(jobDir + "extra/broken.png", "not really");

    // Copies of the results, since the second run overwrites the record.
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
        analyseContent(again, jobDir);
        std::vector<std::string> lines = messages();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
        // Parallel queries may finish in another order; sorting leaves only the content of the
        // lines to compare.
        std::sort(lines.begin(), lines.end());
        return Outcome{recordedFiles(),      record->imageCount,    record->widthHistogram,
                       record->widthSummary, record->dominantWidth, lines};
    };

    const Outcome one = analyse(1);
    const Outcome four = analyse(4);
    // Fixed numbers first: two equally empty results would otherwise pass the comparisons below.
    EXPECT_EQ(one.imageCount, 6u);
    EXPECT_EQ(one.summary, "112px (3), 110px (1)");
    EXPECT_EQ(four.files, one.files);
    EXPECT_EQ(four.imageCount, one.imageCount);
    EXPECT_EQ(four.histogram, one.histogram);
    EXPECT_EQ(four.summary, one.summary);
    EXPECT_EQ(four.dominantWidth, one.dominantWidth);
    EXPECT_EQ(four.lines, one.lines);
    // Eight files from the archive and the two added above.
    EXPECT_EQ(countLine(four.lines, "Archive content: 10 files"), 1u);
}

}  // namespace
