// SPDX-License-Identifier: GPL-3.0-or-later
// A comic library as it lies on disk, through the list the window drives: folders and files
// added as they are dropped, then converted, with the real tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "LibraryTree.h"
#include "ListFixture.h"
#include "list/SourceList.h"
#include "pipeline/Job.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

namespace fs = std::filesystem;
using librarytest::LibraryCase;
using namespace listtest;

namespace {

class LibraryThroughTheList : public testing::TestWithParam<LibraryCase> {
protected:
    LibraryThroughTheList()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        listSettings.toolProcesses = 2;
        // As inkfold-batch runs with librarySettings() over the defaults.
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        listSettings.conversion.keepSmallerOriginal = false;
        listSettings.pdfImport.gsLocation = "/usr/bin/gs";
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(dir.folder() + "out/");
        context.setUseSourceDirectoryForOutput(false);
        context.setGsLocation("/usr/bin/gs");
        context.setGsParams("-sDEVICE=ppmraw -r300x300");
        context.setGsFilePattern("%03d.ppm");
    }

    ~LibraryThroughTheList() override
    {
        worker.abortRequested = true;
        worker.requestStop();
        waitUntil([this] { return worker.runState.load() == WorkerIdle; });
    }

    bool settled() const
    {
        if (worker.runState.load() != WorkerIdle)
            return false;
        for (const SourceFile& r : list.sourceFiles)
            if (r.pendingJobs.load() != 0)
                return false;
        return true;
    }

    TempDir dir;
    LogCapture logged;
    RunContext context;
    ThreadWorker worker{context};
    SourceList list{worker, listSettings};
};

TEST_P(LibraryThroughTheList, FindsEveryBookAndKeepsEveryPageInOrder)
{
    const LibraryCase& c = GetParam();
    const std::string library = dir.folder() + "library/";
    fs::create_directories(library);
    for (const std::string& name : c.make(library))
        list.addDroppedPath(name);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));
    list.applyDefaultResize();
    // As a run that has just added its files: what failed to unpack is not tried again.
    list.startConversion(false);
    ASSERT_TRUE(waitUntil([this] { return settled(); }));

    librarytest::Outcome got;
    for (const SourceFile* r : list.sourceFileRows)
        got.rows.push_back({cellText(*r, ColumnSourceFile), cellText(*r, ColumnImages), cellText(*r, ColumnStatus)});
    got.log = logged.lines();
    librarytest::expectOutcome(c, library, dir.folder() + "out/", dir.folder(), got);
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryThroughTheList, testing::ValuesIn(librarytest::libraryCases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
