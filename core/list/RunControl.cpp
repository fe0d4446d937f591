// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/RunControl.h"

#include <algorithm>
#include <utility>

#include "list/SourceList.h"
#include "model/SourceFile.h"
#include "worker/ThreadWorker.h"

RunControl::RunControl(SourceList& list_, ThreadWorker& worker_) : list(list_), worker(worker_) {}

RunControl::~RunControl()
{
    joinStopper();
    joinBookStoppers(true);
}

bool RunControl::idle() const { return ended || list.workerIdle(); }

bool RunControl::stopping() const { return !ended && worker.stopping(); }

bool RunControl::conversionRunning() const { return !idle() && list.runProgress().running; }

bool RunControl::freshRun() const { return list.workerIdle() || !list.runProgress().running; }

bool RunControl::start(Clock::time_point now)
{
    if (ended || worker.stopping())
        return false;
    const bool fresh = freshRun();
    list.startConversion();
    if (fresh) {
        pace.restart(now, list.runProgress().pagesDone);
        started = now;
    }
    return true;
}

bool RunControl::convertAgain(const std::vector<std::size_t>& rows, Clock::time_point now)
{
    if (ended || worker.stopping())
        return false;
    const bool fresh = freshRun();
    list.convertAgain(rows);
    if (fresh) {
        pace.restart(now, list.runProgress().pagesDone);
        started = now;
    }
    return true;
}

void RunControl::convertAsAdded(Clock::time_point now)
{
    list.convertWhenAdded(true);
    pace.restart(now, 0);
    started = now;
}

std::vector<const SourceFile*> RunControl::lostByStop() const
{
    std::vector<const SourceFile*> lost;
    if (idle() || worker.stopping())
        return lost;
    for (const SourceFile* r : list.sourceFileRows) {
        const int32_t status = r->status.load();
        if (status == SourceFile::Unpacking || status == SourceFile::RenderingPdf || status == SourceFile::Packing)
            lost.push_back(r);
    }
    return lost;
}

bool RunControl::stopAll()
{
    if (idle() || worker.stopping())
        return false;
    list.stopConversion();
    stoppedByUser = true;
    // The running tools get the stop's grace, then SIGTERM and SIGKILL. That wait is the
    // stopper's: the front end goes on showing the stop meanwhile.
    joinStopper();
    stopper = std::jthread([stopped = &worker] { stopped->stopTools(ThreadWorker::defaultStopGrace); });
    return true;
}

bool RunControl::stopBook(std::size_t row)
{
    if (ended || row >= list.sourceFileRows.size())
        return false;
    SourceFile* record = list.sourceFileRows[row];
    if (!list.stopFile(row))
        return false;
    // The book's tools get the stop's grace, then SIGTERM and SIGKILL, on a thread of their own:
    // the other books go on meanwhile.
    joinBookStoppers(false);
    BookStopper& ending = bookStoppers.emplace_back();
    ending.thread = std::jthread([&ending, stopped = &worker, record] {
        stopped->stopFileTools(record, ThreadWorker::defaultStopGrace);
        ending.done.store(true);
    });
    return true;
}

std::vector<std::size_t> RunControl::workingRows(const std::vector<std::size_t>& rows) const
{
    std::vector<std::size_t> working;
    for (std::size_t row : rows)
        if (!ended && list.rowWorking(row))
            working.push_back(row);
    return working;
}

void RunControl::remove(const std::vector<std::size_t>& rows, bool stopWorking)
{
    if (stopWorking)
        for (std::size_t row : workingRows(rows)) {
            removeWhenStopped.push_back(list.sourceFileRows[row]);
            stopBook(row);
        }
    // The list keeps the rows a job runs for.
    list.removeFiles(rows);
}

void RunControl::tick()
{
    removeStoppedRows();
    joinBookStoppers(false);
}

void RunControl::removeStoppedRows()
{
    if (removeWhenStopped.empty())
        return;
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < list.sourceFileRows.size(); ++row) {
        const SourceFile* r = list.sourceFileRows[row];
        if (std::find(removeWhenStopped.begin(), removeWhenStopped.end(), r) != removeWhenStopped.end() &&
            !list.rowWorking(row) && isAtRest(r->status.load()))
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    for (std::size_t row : rows)
        removeWhenStopped.erase(
            std::remove(removeWhenStopped.begin(), removeWhenStopped.end(), list.sourceFileRows[row]),
            removeWhenStopped.end());
    list.removeFiles(rows);
}

std::optional<RunControl::RunEnd> RunControl::runEnded()
{
    if (conversionRunning()) {
        runGoing = true;
        return std::nullopt;
    }
    if (!std::exchange(runGoing, false))
        return std::nullopt;
    // A run stopped as a whole ends without a word.
    if (std::exchange(stoppedByUser, false))
        return std::nullopt;
    RunEnd end;
    for (const SourceFile* r : list.runBooks()) {
        const int32_t status = shownStatus(*r);
        if (status == SourceFile::Done) {
            ++end.done;
            if (r->outputSizeKnown.load(std::memory_order_acquire))
                end.saved += static_cast<int64_t>(r->fileSize) - static_cast<int64_t>(r->outputSize);
        } else if (status == SourceFile::Failed) {
            ++end.failed;
        }
    }
    if (end.done == 0 && end.failed == 0)
        return std::nullopt;
    return end;
}

RunControl::Figures RunControl::figures(Clock::time_point now) const
{
    Figures f;
    if (idle())
        return f;
    const SourceList::RunProgress run = list.runProgress();
    if (!run.running)
        return f;
    f.running = true;
    f.pagesDone = run.pagesDone;
    f.pagesTotal = run.pagesTotal;
    f.percent = run.pagesTotal == 0 ? 0 : static_cast<int>(run.pagesDone * 100 / run.pagesTotal);
    f.book = std::min(run.ended + 1, run.books);
    f.books = run.books;
    f.left = pace.left(now, run.pagesDone, run.pagesTotal);
    return f;
}

void RunControl::shutdown(bool stopListFirst, const std::function<bool()>& interrupt)
{
    if (ended)
        return;
    joinStopper();
    joinBookStoppers(true);
    if (stopListFirst && !list.workerIdle())
        list.stopConversion();
    // Only here does a front end wait for the worker, and never longer than the stop's grace
    // period plus its SIGTERM wait: the running pictures finish, the rest is dropped.
    worker.stop(ThreadWorker::defaultStopGrace, interrupt);
    ended = true;
    // The dropped jobs will never count themselves off: nothing is pending any more.
    for (SourceFile* record : list.sourceFileRows)
        record->pendingJobs.store(0);
}

void RunControl::joinStopper()
{
    if (stopper.joinable())
        stopper.join();
}

void RunControl::joinBookStoppers(bool all)
{
    for (auto it = bookStoppers.begin(); it != bookStoppers.end();) {
        if (all || it->done.load()) {
            it->thread.join();
            it = bookStoppers.erase(it);
        } else {
            ++it;
        }
    }
}
