// Two inkfold-batch runs at once on one temporary root and one output folder: each keeps its
// own archive, and neither leaves anything behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;
using testsupport::readFile;

namespace {

std::string onPath(const std::string& name)
{
    std::istringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

// Each page of the archive with its width, as "name width", sorted by name.
std::vector<std::string> pagesOf(const std::string& archive, const std::string& scratch)
{
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (testsupport::runTool({"bsdtar", "-xf", archive, "-C", scratch}) != 0)
        return {"(not an archive)"};
    std::vector<std::string> pages;
    for (const std::string& name : treeOf(scratch))
        pages.push_back(name + " " + std::to_string(pictureWidth(scratch + "/" + name)));
    fs::remove_all(scratch);
    return pages;
}

std::vector<std::string> pages(int count, int width)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("page00" + std::to_string(i) + ".webp " + std::to_string(width));
    return out;
}

bool hasLinePrefix(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

struct TwoRunsCase {
    const char* name;
    bool sameBook;  // else two books of one name in two folders
};

void PrintTo(const TwoRunsCase& row, std::ostream* os) { *os << row.name; }

class TwoBatchRuns : public testing::TestWithParam<TwoRunsCase> {};

TEST_P(TwoBatchRuns, KeepEachArchiveWithItsOwnPages)
{
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string tmp = dir.folder() + "tmp";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    const std::string first = books + "one/Book.cbz";
    const std::string second = GetParam().sameBook ? first : books + "two/Book.cbz";
    makeComic(first, 2, 80, 120);
    if (!GetParam().sameBook)
        makeComic(second, 3, 90, 60);
    const std::string firstBytes = readFile(first);
    const std::string secondBytes = readFile(second);
    writeSettings(ini, tmp, out);

    // The first run's 7-Zip waits, once its pack has begun, until the second run has ended:
    // the second packs the same name while the first is writing it.
    const std::string real7z = onPath("7z");
    ASSERT_FALSE(real7z.empty());
    const std::string slow = dir.folder() + "slow/";
    const std::string packing = dir.folder() + "packing";
    const std::string go = dir.folder() + "go";
    fs::create_directories(slow);
    ASSERT_TRUE(testsupport::writeFile(slow + "7z",
                                       "#!/bin/sh\n"
                                       "if [ \"$1\" = a ]; then\n"
                                       "  : > " +
                                           quoted(packing) +
                                           "\n"
                                           "  while [ ! -e " +
                                           quoted(go) +
                                           " ]; do sleep 0.05; done\n"
                                           "fi\n"
                                           "exec " +
                                           quoted(real7z) + " \"$@\"\n"));
    fs::permissions(slow + "7z", fs::perms::owner_all);
    const std::string firstOut = dir.folder() + "first/";
    const std::string secondOut = dir.folder() + "second/";
    fs::create_directories(firstOut);
    fs::create_directories(secondOut);

    std::unique_ptr<BatchProcess> firstRun;
    {
        const std::string path = slow + ":" + std::getenv("PATH");
        testsupport::ScopedEnvironment slowFirst("PATH", path.c_str());
        firstRun = std::make_unique<BatchProcess>(std::vector<std::string>{"--settings", ini, first}, dir.folder(),
                                                  firstOut);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(packing) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(packing)) << "the first run never began to pack";

    BatchProcess secondRun({"--settings", ini, second}, dir.folder(), secondOut);
    const RunResult secondResult = secondRun.wait();
    testsupport::writeFile(go, "");
    const RunResult firstResult = firstRun->wait();

    EXPECT_TRUE(firstResult.exited);
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_TRUE(secondResult.exited);
    EXPECT_EQ(secondResult.exitStatus, 0) << secondResult.err;
    EXPECT_TRUE(hasLinePrefix(logMessages(firstResult.err), "Packed " + first + " → " + out + "/Book.cbz ("))
        << firstResult.err;
    EXPECT_TRUE(hasLinePrefix(logMessages(secondResult.err), "Packed " + second + " → " + out + "/Book (2).cbz ("))
        << secondResult.err;

    // Nothing else: no working archive, no lock, no run directory.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"Book (2).cbz", "Book.cbz"}));
    EXPECT_EQ(treeOf(tmp), std::vector<std::string>{});
    EXPECT_EQ(readFile(first), firstBytes);
    EXPECT_EQ(readFile(second), secondBytes);
    const std::string scratch = dir.folder() + "check";
    EXPECT_EQ(pagesOf(out + "/Book.cbz", scratch), pages(2, 80));
    EXPECT_EQ(pagesOf(out + "/Book (2).cbz", scratch), GetParam().sameBook ? pages(2, 80) : pages(3, 90));
}

INSTANTIATE_TEST_SUITE_P(All, TwoBatchRuns,
                         testing::Values(TwoRunsCase{"TheSameBook", true}, TwoRunsCase{"TwoBooksOfOneName", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
