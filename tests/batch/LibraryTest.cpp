// SPDX-License-Identifier: GPL-3.0-or-later
// A comic library as it lies on disk, through inkfold-batch: the real binary and the real tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"
#include "LibraryTree.h"

namespace fs = std::filesystem;
using namespace batchtest;
using librarytest::LibraryCase;

namespace {

class LibraryThroughBatch : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryThroughBatch, FindsEveryBookAndKeepsEveryPageInOrder)
{
    const LibraryCase& c = GetParam();
    TempDir dir;
    const std::string library = dir.folder() + "library/";
    const std::string out = dir.folder() + "out";
    const std::string ini = dir.folder() + "inkfold.ini";
    fs::create_directories(library);
    const std::vector<std::string> names = c.make(library);
    writeSettings(ini, dir.folder() + "tmp", out, librarytest::librarySettings());
    std::vector<std::string> args{"--settings", ini};
    args.insert(args.end(), names.begin(), names.end());

    const RunResult run = runBatch(args, dir.folder());

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    librarytest::Outcome got;
    const std::vector<std::string> table = lines(run.out);
    for (std::size_t i = 1; i < table.size(); ++i) {
        const std::vector<std::string> f = fields(table[i]);
        ASSERT_GE(f.size(), 7u) << table[i];
        got.rows.push_back({f[0], f[2], f[6]});
    }
    got.log = logMessages(run.err);
    librarytest::expectOutcome(c, library, out + "/", dir.folder(), got);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryThroughBatch, testing::ValuesIn(librarytest::libraryCases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
