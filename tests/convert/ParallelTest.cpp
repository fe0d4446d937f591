// SPDX-License-Identifier: GPL-3.0-or-later
// Converting several pictures at once: the same result as one at a time, and a clean stop.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

// Makes the content of a book: pages of two formats in two folders, two pages whose
// converted names collide, a page that is no picture and a text file.
void makeBookContent(const std::string& dir)
{
    makeDirectories(dir + "a/");
    makeDirectories(dir + "b/");
    for (int i = 0; i < 6; ++i) {
        makePicture(dir + "a/0" + std::to_string(i) + ".jpg", 40 + i, 60 + i);
        makePicture(dir + "b/1" + std::to_string(i) + ".png", 50 + i, 70 + i, "plasma:");
    }
    makePicture(dir + "b/10.jpg", 33, 44);  // collides with b/10.png
    writeFile(dir + "b/bad.png", "not a picture\n");
    writeFile(dir + "ComicInfo.xml", "<ComicInfo/>\n");
}

struct Outcome {
    std::vector<std::string> entries;
    std::vector<std::pair<std::string, Size>> sizes;
    int32_t status = 0;
    bool outputSizeKnown = false;
    uint64_t outputSize = 0;
    std::vector<std::string> log;
};

// Converts and packs a copy of `content` with `processes` ImageMagick processes at once.
Outcome convertAndPack(const std::string& content, const std::string& root, int processes)
{
    Outcome outcome;
    const std::string tmp = root + "tmp/Book.cbz/";
    makeDirectories(root + "tmp/");
    EXPECT_EQ(runTool({"cp", "-a", content, tmp.substr(0, tmp.size() - 1)}), 0);
    SourceFile record;
    record.path = root + "Book.cbz";
    record.tmpDirectory = tmp;
    for (const auto& name : filesBelow(tmp))
        record.files.push_back({tmp + name, pictureSize(tmp + name).width, pictureSize(tmp + name).height});

    useTools(root + "out/");
    ConversionOptions options;
    options.toolProcesses = processes;
    {
        LogCapture log;
        runOnWorker(record, {Convert, Pack}, options);
        for (auto line : withoutEncoderRoad(log.lines())) {
            // Paths differ only by the run's own directory.
            for (auto at = line.find(root); at != std::string::npos; at = line.find(root))
                line.replace(at, root.size(), "<run>/");
            outcome.log.push_back(line);
        }
    }
    std::sort(outcome.log.begin(), outcome.log.end());

    const std::string archive = root + "out/Book.cbz";
    for (const auto& entry : listArchive(archive))
        outcome.entries.push_back(entry.path + (entry.folder ? "/" : "") + " " + entry.method);
    extractArchive(archive, root + "check/");
    for (const auto& name : filesBelow(root + "check/"))
        outcome.sizes.emplace_back(name, pictureSize(root + "check/" + name));
    outcome.status = record.status.load();
    outcome.outputSizeKnown = record.outputSizeKnown.load();
    outcome.outputSize = record.outputSize;
    return outcome;
}

TEST(ParallelConvertTest, FourProcessesGiveTheSameBookAsOne)
{
    TempDir dir;
    makeBookContent(dir.folder() + "content/");
    const Outcome one = convertAndPack(dir.folder() + "content/", dir.folder() + "one/", 1);
    const Outcome four = convertAndPack(dir.folder() + "content/", dir.folder() + "four/", 4);

    EXPECT_EQ(four.entries, one.entries);
    EXPECT_EQ(four.sizes, one.sizes);
    EXPECT_EQ(four.status, SourceFile::Done);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.outputSizeKnown, one.outputSizeKnown);
    EXPECT_EQ(four.outputSize, one.outputSize);
    EXPECT_EQ(four.log, one.log);

    // The files that are no pictures are kept as they are; every page was converted, the
    // colliding pair under two names that keep their order.
    ASSERT_EQ(four.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(four.log.begin(), four.log.begin() + 2),
              (std::vector<std::string>{"Converting <run>/Book.cbz", "Kept 2 files that are not pictures unchanged"}));
    EXPECT_EQ(four.log[2].rfind("Packed <run>/Book.cbz → <run>/out/Book.cbz (", 0), 0u) << four.log[2];
    EXPECT_EQ(four.log[3],
              "Renamed <run>/tmp/Book.cbz/b/10 (2).webp to <run>/tmp/Book.cbz/b/10.webp-2.webp to keep it "
              "after <run>/tmp/Book.cbz/b/10.webp");
    std::vector<std::string> names;
    for (const auto& [name, size] : four.sizes)
        names.push_back(name);
    ASSERT_EQ(names,
              (std::vector<std::string>{"ComicInfo.xml", "a/00.webp", "a/01.webp", "a/02.webp", "a/03.webp",
                                        "a/04.webp", "a/05.webp", "b/10.webp", "b/10.webp-2.webp", "b/11.webp",
                                        "b/12.webp", "b/13.webp", "b/14.webp", "b/15.webp", "b/bad.png"}));
    // b/10.jpg comes first in the list, so it keeps the plain name whatever finishes first, and
    // b/10.png comes right after it.
    EXPECT_EQ(four.sizes[7].second, (Size{33, 44}));
    EXPECT_EQ(four.sizes[8].second, (Size{50, 70}));
}

std::size_t countEntries(const std::string& dir, const std::string& prefix)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        if (entry.path().filename().string().starts_with(prefix))
            ++count;
    return count;
}

class AbortTest : public testing::TestWithParam<int> {};

TEST_P(AbortTest, RunningPicturesFinishAndNoFurtherOneStarts)
{
    const int processes = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    const std::string control = dir.folder() + "control/";
    makeDirectories(tmp);
    makeDirectories(control);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    for (int i = 0; i < 10; ++i) {
        const std::string page = tmp + "p" + std::to_string(i) + ".png";
        makePicture(page, 30, 30);
        record.files.push_back({page, 30, 30});
    }

    // In front of the real convert: marks its start, holds until the test lets it go, marks its end.
    const std::string gate = dir.folder() + "gate-convert";
    makeExecutable(gate,
                   "#!/bin/sh\nmkdir \"" + control + "started.$$\"\nwhile [ ! -e \"" + control +
                       "go\" ]; do sleep 0.01; done\n\"" + testsupport::testContext().options().magickPath +
                       "\" \"$@\"\nstatus=$?\nmkdir \"" + control + "ended.$$\"\nexit $status\n");
    ToolPathOverride tool(&JobPaths::magickPath, gate);

    ConversionOptions options;
    options.toolProcesses = processes;
    options.encoder = "imagemagick";
    Job job = makeJob(record, Convert, options);
    std::atomic<bool> abort{false};
    job.abortFlag = &abort;
    std::thread stage([&job] { convertPictures(job); });

    // Only a guard against a hang; the time it takes is never asserted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (countEntries(control, "started.") < static_cast<std::size_t>(processes) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    abort.store(true);
    writeFile(control + "go", "");
    stage.join();

    EXPECT_EQ(countEntries(control, "started."), static_cast<std::size_t>(processes));
    EXPECT_EQ(countEntries(control, "ended."), static_cast<std::size_t>(processes));
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("p" + std::to_string(i) + (i < processes ? ".webp" : ".png"));
    EXPECT_EQ(filesBelow(tmp), expected);
}

INSTANTIATE_TEST_SUITE_P(Processes, AbortTest, testing::Values(1, 4),
                         [](const auto& row) { return "ToolProcesses" + std::to_string(row.param); });

}  // namespace
