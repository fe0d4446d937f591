// SPDX-License-Identifier: GPL-3.0-or-later
// The list over books converted before: a book whose archive is there is Done at once, without
// any work, and "Convert again" redoes it in place.

#include "list/SourceList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ListFixture.h"
#include "pipeline/Job.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

using namespace listtest;
namespace fs = std::filesystem;

namespace {

// Size, modification time and inode of every entry below `dir`.
std::vector<std::string> snapshot(const std::string& dir)
{
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        entries.push_back(entry.path().string() + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                          std::to_string(st.st_ino));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool logged(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct PlaceCase {
    const char* name;
    bool besideSources;
};

void PrintTo(const PlaceCase& row, std::ostream* os) { *os << row.name; }

class ListRerun : public testing::TestWithParam<PlaceCase> {
protected:
    ListRerun()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        listSettings.toolProcesses = 2;
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(dir.folder() + "out/");
        context.setUseSourceDirectoryForOutput(GetParam().besideSources);
    }

    ~ListRerun() override
    {
        worker.abortRequested = true;
        worker.requestStop();
        waitUntil([this] { return worker.runState.load() == WorkerIdle; });
        context.setUseSourceDirectoryForOutput(false);
    }

    bool settled(const SourceList& list) const
    {
        if (worker.runState.load() != WorkerIdle)
            return false;
        return std::all_of(list.sourceFiles.begin(), list.sourceFiles.end(),
                           [](const SourceFile& r) { return r.pendingJobs.load() == 0; });
    }

    std::string archiveOf(const std::string& source) const
    {
        const std::string stem = fs::path(source).stem().string();
        return GetParam().besideSources ? fs::path(source).parent_path().string() + "/" + stem + ".webp.cbz"
                                        : dir.folder() + "out/" + stem + ".cbz";
    }

    TempDir dir;
    LogCapture log;
    RunContext context;
    ThreadWorker worker{context};
};

TEST_P(ListRerun, ConvertedBooksAreDoneAtOnceAndConvertAgainRedoesThemInPlace)
{
    const std::string library = dir.folder() + "library/";
    const std::string one = library + "a/One.cbz";
    const std::string two = library + "b/Two.cbz";
    makeComic(one, 2);
    makeComic(two, 1);
    {
        SourceList first{worker, listSettings};
        ASSERT_TRUE(first.addDroppedPath(library));
        ASSERT_TRUE(waitUntil([&] { return settled(first); }));
        first.startConversion();
        ASSERT_TRUE(waitUntil([&] { return settled(first); }));
        for (const SourceFile& r : first.sourceFiles)
            ASSERT_EQ(statusText(r), "Done") << r.path;
    }
    const std::vector<std::string> before = snapshot(dir.folder());
    log.take();

    SourceList list{worker, listSettings};
    ASSERT_TRUE(list.addDroppedPath(library));

    // Done as soon as they are listed: nothing was queued, and the archives are not sources.
    ASSERT_EQ(list.sourceFileRows.size(), 2U);
    for (const SourceFile* r : list.sourceFileRows) {
        EXPECT_EQ(statusText(*r), "Done") << r->path;
        EXPECT_EQ(r->pendingJobs.load(), 0);
        EXPECT_EQ(r->outputPath, archiveOf(r->path));
        EXPECT_EQ(cellText(*r, ColumnOutSize), std::to_string(fs::file_size(archiveOf(r->path)) / 1024));
    }
    EXPECT_TRUE(list.startConversion().empty());
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    const std::vector<std::string> lines = log.take();
    EXPECT_TRUE(logged(lines, "Already converted: " + archiveOf(one)));
    EXPECT_TRUE(logged(lines, "Already converted: " + archiveOf(two)));
    // Beside the sources each folder holds one archive Inkfold wrote, which is left out and told.
    EXPECT_EQ(logged(lines, "Left out 1 archive that Inkfold wrote in " + library + "a"), GetParam().besideSources);
    EXPECT_EQ(logged(lines, "Left out 1 archive that Inkfold wrote in " + library + "b"), GetParam().besideSources);
    EXPECT_EQ(snapshot(dir.folder()), before) << "nothing is written";

    const ino_t oneBefore = inodeOf(archiveOf(one));
    const ino_t twoBefore = inodeOf(archiveOf(two));
    const std::vector<SourceFile*> queued = list.convertAgain({0});
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued.front()->path, one);
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));

    const SourceFile& again = *list.sourceFileRows[0];
    EXPECT_EQ(statusText(again), "Done");
    EXPECT_EQ(again.imageCount, 2U);
    EXPECT_EQ(again.outputPath, archiveOf(one));
    const std::vector<std::string> redone = log.take();
    EXPECT_NE(std::find_if(redone.begin(), redone.end(),
                           [&](const std::string& line) {
                               return line.rfind("Packed " + one + " → " + archiveOf(one) + " (", 0) == 0;
                           }),
              redone.end());
    EXPECT_NE(inodeOf(archiveOf(one)), oneBefore) << "replaced by the new archive";
    EXPECT_EQ(inodeOf(archiveOf(two)), twoBefore) << "the row not chosen is left alone";
    EXPECT_FALSE(fs::exists(archiveOf(one).substr(0, archiveOf(one).size() - 4) + " (2).cbz")) << "no second copy";
}

INSTANTIATE_TEST_SUITE_P(All, ListRerun,
                         testing::Values(PlaceCase{"OutputFolder", false}, PlaceCase{"BesideSources", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
