// SPDX-License-Identifier: GPL-3.0-or-later
// Two lists in one process, each with its own run context, worker and settings, converting real
// books with the real tools at the same time on two threads: neither sees the other's temporary
// directories, output, names or tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ListFixture.h"
#include "list/SourceList.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

namespace fs = std::filesystem;
using namespace listtest;

namespace {

// What one list's run left, looked at after both have ended.
struct ListRun {
    explicit ListRun(std::string where) : folder(std::move(where)) {}
    std::string folder;  // holds books/, tmp/ and out/ of this list alone
    std::string runDirectory;
    std::vector<std::string> statuses;
    std::vector<std::string> outputs;
    std::set<std::string> tmpDirectories;
    std::size_t toolsLeft = 0;
};

// Adds the list's books, converts them and waits until every job has run.
void convertList(ListRun& run, int toolProcesses)
{
    Settings settings;
    settings.priority = Priority::Normal;
    settings.playSoundWhenDone = false;
    settings.toolProcesses = toolProcesses;
    settings.conversion.imExtraParams = "-quality 75";
    settings.conversion.outputExtension = "webp";

    {
        RunContext context;
        context.directories().useRoot(run.folder + "tmp/");
        context.setOutputDirectory(run.folder + "out/");
        context.setUseSourceDirectoryForOutput(false);
        ThreadWorker worker(context);
        SourceList list(worker, settings);
        for (const char* name : {"Book.cbz", "Second.cbz", "Captain Science #001.cbz"})
            EXPECT_EQ(list.addSourceFile(run.folder + "books/" + name), SourceList::AddResult::Added) << name;
        const auto settled = [&] {
            if (!list.workerIdle())
                return false;
            for (const SourceFile& record : list.sourceFiles)
                if (record.pendingJobs.load() != 0)
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(settled));
        list.startConversion();
        EXPECT_TRUE(waitUntil(settled));

        run.runDirectory = context.directories().existingDirectoryInEffect();
        for (const SourceFile& record : list.sourceFiles) {
            run.statuses.push_back(statusText(record) +
                                   (record.failureReason().empty() ? "" : ": " + record.failureReason()));
            run.tmpDirectories.insert(record.tmpDirectory);
        }
        run.toolsLeft = context.tools().count();
        worker.stop(std::chrono::milliseconds(0));
    }
    // The context has gone: the locks it kept on the names it packed went with it.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(run.folder + "out/", error))
        run.outputs.push_back(entry.path().filename().string());
    std::sort(run.outputs.begin(), run.outputs.end());
}

TEST(TwoLists, ConvertAtOnceInOneProcessWithoutMeeting)
{
    TempDir dir;
    LogCapture log;
    ListRun first(dir.folder() + "first/");
    ListRun second(dir.folder() + "second/");
    // The same file names in both lists: each list's names and directories are its own.
    for (const ListRun* run : {&first, &second}) {
        makeComic(run->folder + "books/Book.cbz", 3, 120, 160);
        makeComic(run->folder + "books/Second.cbz", 2, 90, 60);
        fs::copy_file(std::string(INKFOLD_REAL_FIXTURES) + "/Captain Science #001.cbz",
                      run->folder + "books/Captain Science #001.cbz");
    }

    std::thread one([&] { convertList(first, 2); });
    std::thread two([&] { convertList(second, 3); });
    one.join();
    two.join();

    for (const ListRun* run : {&first, &second}) {
        EXPECT_EQ(run->statuses, (std::vector<std::string>{"Done", "Done", "Done"})) << run->folder;
        EXPECT_EQ(run->outputs, (std::vector<std::string>{"Book.cbz", "Captain Science #001.cbz", "Second.cbz"}))
            << run->folder;
        EXPECT_EQ(run->toolsLeft, 0U);
        // Each list's pages lay in its own run directory under its own root.
        EXPECT_EQ(run->runDirectory.rfind(run->folder + "tmp/inkfold-", 0), 0U) << run->runDirectory;
        for (const std::string& tmp : run->tmpDirectories)
            EXPECT_EQ(tmp.rfind(run->runDirectory, 0), 0U) << tmp;
    }
    // Both contexts are gone: their run directories went with them.
    EXPECT_FALSE(fs::exists(first.runDirectory));
    EXPECT_FALSE(fs::exists(second.runDirectory));
}

}  // namespace
