// SPDX-License-Identifier: GPL-3.0-or-later
// A library larger than the temporary root through inkfold-batch: books are unpacked only as far
// ahead as the budget allows, and every one of them ends Done.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace fs = std::filesystem;
using namespace batchtest;

namespace {

// A page of noise: it hardly shrinks in a zip, so the book's unpacked size is its own.
void makeNoisePage(const std::string& path, int width, int height)
{
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(testsupport::runTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                    "xc:", "+noise", "Random", "-depth", "8", path}),
              0);
}

// Books of `pages` copies of one page, stored.
void makeBooks(const std::string& dir, const std::string& stem, int count, int pages, const std::string& page)
{
    const std::string work = dir + stem + ".pages/";
    fs::create_directories(work);
    for (int i = 0; i < pages; ++i)
        fs::copy_file(page, work + "p" + std::to_string(i) + ".png");
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(testsupport::runTool({"7z", "a", "-tzip", "-mx0", "-bso0",
                                        dir + stem + std::to_string(1000 + i) + ".cbz", work + "."}),
                  0);
    fs::remove_all(work);
}

struct BudgetCase {
    const char* name;
    int books;       // of one page each
    int largePages;  // pages of one more book that is larger than the whole budget (0: none)
    int budgetMB;
    // The bound the temporary root stays within, in bytes; 0: the budget itself.
    uint64_t bound;
};

class BatchBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(BatchBudget, EveryBookDoneWithinTheBudget)
{
    const BudgetCase& c = GetParam();
    TempDir dir;
    const std::string books = dir.folder() + "books/";
    const std::string tmp = dir.folder() + "tmp";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    // 360 x 350 pixels of noise: about 370 KiB, so three books are more than 1 MiB.
    const std::string page = dir.folder() + "page.png";
    makeNoisePage(page, 360, 350);
    makeBooks(books, "book", c.books, 1, page);
    if (c.largePages > 0)
        makeBooks(books, "large", 1, c.largePages, page);
    fs::create_directories(tmp);
    // Several books at once, so that only the budget keeps them from all being unpacked.
    writeSettings(ini, tmp, out, {"TmpBudgetMB=" + std::to_string(c.budgetMB), "[Worker]", "ToolProcesses=4"});

    RunResult run;
    uint64_t peak = 0;
    {
        const testsupport::PeakDiskUse watch(tmp);
        run = runBatch({"--settings", ini, books}, dir.folder());
        peak = watch.peak();
        ASSERT_GT(watch.looks(), 10U);
    }

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.err.substr(0, 4000);
    const std::vector<std::string> rows = lines(run.out);
    const int wanted = c.books + (c.largePages > 0 ? 1 : 0);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(wanted) + 1);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(fields(rows[i]).at(6), "Done") << rows[i];
    EXPECT_EQ(treeOf(out).size(), static_cast<std::size_t>(wanted));
    const uint64_t bound = c.bound != 0 ? c.bound : static_cast<uint64_t>(c.budgetMB) << 20;
    EXPECT_LE(peak, bound) << "the temporary root held more than the budget allows";
    EXPECT_GT(peak, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    All, BatchBudget,
    testing::Values(
        // Three books would take more than the budget; unbounded, three or more are in work at once.
        BudgetCase{"LibraryOfThreeHundredInTheRoomOfTwoBooks", 300, 0, 1, 0},
        // The large book goes alone rather than never: its pages and their converted copies.
        BudgetCase{"BookLargerThanTheBudgetGoesAlone", 12, 4, 1, 2 * 4 * 380 * 1024}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
