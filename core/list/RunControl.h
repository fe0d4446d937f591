// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The life cycle of a conversion over a list, as the window and inkfold-batch drive it: starting,
// stopping all or one book, what a stop would throw away, rows taken out once their stop has
// ended, the end of a run with its totals, the figures of the run under way, and the end of the
// work for good. Core code: no toolkit; everything runs on the thread that owns the list. The
// bounded ends of stopped tools run on threads of their own, so only shutdown() waits.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "list/RunPace.h"

class SourceList;
struct SourceFile;
class ThreadWorker;

class RunControl {
public:
    using Clock = std::chrono::steady_clock;

    // Both must outlive the control.
    RunControl(SourceList& list, ThreadWorker& worker);
    // Waits for the tools of the stops still ending (bounded by the stop's grace).
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // No job is queued or running (also once shut down).
    bool idle() const;
    // A stop of all has not ended yet: nothing can be started meanwhile.
    bool stopping() const;
    // Rows that a start queued are still being worked on.
    bool conversionRunning() const;

    // "Start conversion" and "Convert again" (row numbers as they are now); false, with nothing
    // queued, while a stop is still ending. A run started afresh counts its pace from `now`.
    bool start(Clock::time_point now);
    bool convertAgain(const std::vector<std::size_t>& rows, Clock::time_point now);
    // Every book added from now on is converted as soon as it is analysed (a headless run).
    void convertAsAdded(Clock::time_point now);

    // The books whose running step a stop of all throws away (an unpack, a render or a pack, done
    // again next time), in row order. Converted pages are kept, so with none the stop loses
    // nothing and need not be asked about.
    std::vector<const SourceFile*> lostByStop() const;
    // Stops all: the queue is dropped and the running tools get the stop's grace. False when
    // there is nothing to stop. A run stopped so ends without a word (see runEnded).
    bool stopAll();
    // Stops one book, the others going on: its queued jobs are dropped and its running stage
    // ends early. True when a stage of it was running (its tools are then being ended).
    bool stopBook(std::size_t row);

    // The rows among `rows` (row numbers as they are now) that a job runs for.
    std::vector<std::size_t> workingRows(const std::vector<std::size_t>& rows) const;
    // Takes the rows out of the list. A working row stays, unless `stopWorking`: it is then
    // stopped and taken out once its stop has ended (see tick).
    void remove(const std::vector<std::size_t>& rows, bool stopWorking);

    // The periodic look (the window's refresh, the batch's wait): ends the finished book stops
    // and takes out the rows whose stop for removal has ended.
    void tick();

    // What a run that ended by itself came to: the books done and failed, the bytes saved.
    struct RunEnd {
        int done = 0;
        int failed = 0;
        int64_t saved = 0;
    };
    // Tells, once, that the run has just ended by itself with some book done or failed; nothing
    // while it goes on, after a stop of all, or when it had nothing to show.
    std::optional<RunEnd> runEnded();

    // The run under way, for a progress bar and a title.
    struct Figures {
        bool running = false;
        uint64_t pagesDone = 0;
        uint64_t pagesTotal = 0;
        int percent = 0;
        // The book being worked on (from 1; the ones before it have ended) and the run's books.
        int book = 0;
        int books = 0;
        // At the pages per second so far; nothing before the run has done a page of its own.
        std::optional<std::chrono::seconds> left;
    };
    Figures figures(Clock::time_point now) const;
    // The time since the run started (convertAsAdded or a fresh start).
    Clock::duration elapsed(Clock::time_point now) const { return now - started; }

    // The end of the work for good (closing, a signal): no job starts any more, the running tools
    // get the stop's grace, then SIGTERM and SIGKILL; returns once the worker has left its loop.
    // `stopListFirst` drops the queue through the list first, which marks each book stopped and
    // names it in the log (the window's close, a stop signal to the batch); without it the rows
    // stay as they are.
    // `interrupt` cuts the waits short (a second Ctrl-C). Afterwards the control does nothing.
    void shutdown(bool stopListFirst, const std::function<bool()>& interrupt = {});

private:
    bool freshRun() const;
    void joinBookStoppers(bool all);
    void joinStopper();
    void removeStoppedRows();

    SourceList& list;
    ThreadWorker& worker;
    bool ended = false;
    RunPace pace;
    Clock::time_point started{};
    bool runGoing = false;
    bool stoppedByUser = false;
    // Ends the tools of a stop of all, bounded; joined before the next stop.
    std::jthread stopper;
    struct BookStopper {
        std::jthread thread;
        std::atomic<bool> done{false};
    };
    std::list<BookStopper> bookStoppers;
    std::vector<const SourceFile*> removeWhenStopped;
};
