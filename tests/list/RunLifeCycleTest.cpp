// SPDX-License-Identifier: GPL-3.0-or-later
// The run control without any front end: start, stop all, stop one book, remove a working book,
// the figures of a run, the end of a run and of the work, on real books and the real worker.
#include "list/RunControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeldTool.h"
#include "ListFixture.h"
#include "list/SourceList.h"
#include "pipeline/Job.h"
#include "pipeline/RunContext.h"
#include "worker/ThreadWorker.h"

using namespace listtest;

namespace {

enum class Step {
    Start,
    StartRefused,  // a start while the stop of all is still ending queues nothing
    WaitForAPage,  // the big book has converted a page and is the only one working
    Figures,       // the figures of the run under way add up
    NothingLost,   // the run is converting: a stop of all throws nothing away
    StopAll,
    StopBig,
    RemoveBigStopping,
    RemoveBigKeeping,
    Shutdown,
};

struct LifeCase {
    const char* name;
    std::vector<const char*> books;  // "big" (30 pages), "small" (2 pages), "broken" (no archive)
    std::vector<Step> steps;
    // Once the worker is idle: each row's state, and what the run's end said ("-": nothing).
    const char* rows;
    const char* end;
};

std::string stateName(const SourceFile& r)
{
    switch (r.status.load()) {
    case SourceFile::Idle: return r.stopped.load() ? "Stopped" : "Idle";
    case SourceFile::Done: return "Done";
    case SourceFile::Failed: return "Failed";
    default: return "Working";
    }
}

class RunLifeCycle : public testing::TestWithParam<LifeCase> {
protected:
    RunLifeCycle()
    {
        listSettings = Settings{};
        listSettings.priority = Priority::Normal;
        listSettings.playSoundWhenDone = false;
        // One picture at a time, one ImageMagick process per picture: the big book is still
        // converting when the steps come (the built-in encoder can finish it before).
        listSettings.toolProcesses = 1;
        listSettings.conversion.encoder = "imagemagick";
        listSettings.conversion.imExtraParams = "-quality 75";
        listSettings.conversion.outputExtension = "webp";
        // ImageMagick's one process a page is what the held convert can hold.
        listSettings.conversion.encoder = "imagemagick";
        convert = std::make_unique<testsupport::HeldTool>(dir.folder() + "held", context.options().magickPath);
        context.changeOptions([this](JobPaths& paths) { paths.magickPath = convert->program(); });
        context.directories().useRoot(dir.folder() + "tmp/");
        context.setOutputDirectory(dir.folder() + "out/");
        context.setUseSourceDirectoryForOutput(false);
    }

    ~RunLifeCycle() override
    {
        control.shutdown(false);
        worker.requestStop();
    }

    // Ticks as a front end does until the worker has been idle for a while; the ends seen so far.
    void settle()
    {
        int idleLooks = 0;
        const bool settled = waitUntil([&] {
            control.tick();
            if (const std::optional<RunControl::RunEnd> end = control.runEnded())
                ends.push_back(*end);
            idleLooks = control.idle() ? idleLooks + 1 : 0;
            return idleLooks >= 20;
        });
        ASSERT_TRUE(settled);
    }

    TempDir dir;
    std::unique_ptr<testsupport::HeldTool> convert;
    LogCapture logged;
    RunContext context;
    ThreadWorker worker{context};
    SourceList list{worker, listSettings};
    RunControl control{list, worker};
    std::vector<RunControl::RunEnd> ends;
};

TEST_P(RunLifeCycle, EndsAsTheStepsSay)
{
    const LifeCase& c = GetParam();
    for (const char* book : c.books) {
        const std::string path = dir.folder() + "src/" + book + ".cbz";
        if (std::string(book) == "broken") {
            std::filesystem::create_directories(dir.folder() + "src");
            std::ofstream(path) << "not an archive";
        } else {
            makeComic(path, std::string(book) == "big" ? 30 : 2, 400, 400);
        }
        list.addSourceFile(path);
    }
    settle();
    // The pages before the big book's (two a small book) and its first go through; the big book
    // is then held at its second page until the steps are done.
    int through = 0;
    bool big = false;
    for (const char* book : c.books) {
        big = big || std::string(book) == "big";
        if (!big && std::string(book) == "small")
            through += 2;
    }
    convert->letThrough(big ? through + 1 : 1 << 30);
    const auto bigRow = [this] {
        std::size_t row = 0;
        while (row < list.sourceFileRows.size() && fileNamePart(list.sourceFileRows[row]->path) != "big.cbz")
            ++row;
        return row;
    };
    for (const Step step : c.steps) {
        switch (step) {
        case Step::Start: ASSERT_TRUE(control.start(RunControl::Clock::now())); break;
        case Step::StartRefused: EXPECT_FALSE(control.start(RunControl::Clock::now())); break;
        case Step::WaitForAPage:
            // Only the big book works: a small one before it has been packed, one after it waits.
            ASSERT_TRUE(waitUntil([&] {
                for (std::size_t row = 0; row < list.sourceFileRows.size(); ++row)
                    if (row != bigRow() && !isAtRest(list.sourceFileRows[row]->status.load()))
                        return false;
                return list.sourceFileRows[bigRow()]->progressDone.load() >= 1;
            }));
            break;
        case Step::Figures: {
            const RunControl::Figures f = control.figures(RunControl::Clock::now());
            EXPECT_TRUE(f.running);
            EXPECT_EQ(f.books, static_cast<int>(c.books.size()));
            EXPECT_GE(f.book, 1);
            EXPECT_LE(f.book, f.books);
            EXPECT_GE(f.pagesDone, 1u);
            EXPECT_LE(f.pagesDone, f.pagesTotal);
            EXPECT_EQ(f.percent, static_cast<int>(f.pagesDone * 100 / f.pagesTotal));
            // A page of the run's own is done: the pace says how long the rest takes.
            EXPECT_TRUE(f.left.has_value());
            break;
        }
        case Step::NothingLost: EXPECT_TRUE(control.lostByStop().empty()); break;
        case Step::StopAll: ASSERT_TRUE(control.stopAll()); break;
        case Step::StopBig: EXPECT_TRUE(control.stopBook(bigRow())); break;
        case Step::RemoveBigStopping: control.remove({bigRow()}, true); break;
        case Step::RemoveBigKeeping: control.remove({bigRow()}, false); break;
        case Step::Shutdown:
            control.shutdown(true);
            EXPECT_TRUE(control.idle());
            for (const SourceFile* r : list.sourceFileRows)
                EXPECT_EQ(r->pendingJobs.load(), 0);
            // Nothing starts once the work has ended.
            EXPECT_FALSE(control.start(RunControl::Clock::now()));
            EXPECT_FALSE(control.stopAll());
            break;
        }
    }
    convert->letThrough(1 << 30);
    settle();

    std::string rows;
    for (const SourceFile* r : list.sourceFileRows)
        rows += (rows.empty() ? "" : " ") + stateName(*r);
    EXPECT_EQ(rows, c.rows);
    ASSERT_LE(ends.size(), 1u);
    const std::string end = ends.empty()
        ? "-"
        : std::to_string(ends[0].done) + " done, " + std::to_string(ends[0].failed) + " failed";
    EXPECT_EQ(end, c.end);
    // The run is over: no figures, no end told twice.
    EXPECT_FALSE(control.figures(RunControl::Clock::now()).running);
    EXPECT_FALSE(control.runEnded().has_value());
    EXPECT_FALSE(control.conversionRunning());
}

using S = Step;

INSTANTIATE_TEST_SUITE_P(
    All, RunLifeCycle,
    testing::Values(
        LifeCase{"StartConvertsEveryBookAndTellsTheEnd",
                 {"big", "small"},
                 {S::Start, S::WaitForAPage, S::Figures},
                 "Done Done",
                 "2 done, 0 failed"},
        LifeCase{"AFailedBookCountsInTheEnd", {"small", "broken"}, {S::Start}, "Done Failed", "1 done, 1 failed"},
        // A run stopped as a whole ends without a word, also after a book was done; no start
        // while its stop is ending.
        LifeCase{"StopAllEndsWithoutAWord",
                 {"small", "big"},
                 {S::Start, S::WaitForAPage, S::NothingLost, S::StopAll, S::StartRefused},
                 "Done Stopped",
                 "-"},
        LifeCase{"StopOneBookTheOtherGoesOn",
                 {"big", "small"},
                 {S::Start, S::WaitForAPage, S::StopBig},
                 "Stopped Done",
                 "1 done, 0 failed"},
        // The working book leaves the list once its stop has ended, and the run with it.
        LifeCase{"RemovingAWorkingBookStopsItFirst",
                 {"big", "small"},
                 {S::Start, S::WaitForAPage, S::RemoveBigStopping},
                 "Done",
                 "1 done, 0 failed"},
        LifeCase{"RemovingWithoutTheStopKeepsTheWorkingBook",
                 {"big", "small"},
                 {S::Start, S::WaitForAPage, S::RemoveBigKeeping},
                 "Done Done",
                 "2 done, 0 failed"},
        LifeCase{"ShutdownEndsTheWorkForGood", {"big"}, {S::Start, S::WaitForAPage, S::Shutdown}, "Stopped", "-"},
        LifeCase{"NothingToStartNothingToTell", {"small"}, {}, "Idle", "-"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
