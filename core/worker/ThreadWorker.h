// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "pipeline/Job.h"
#include "pipeline/RunContext.h"
#include "pipeline/RunningTools.h"
#include "worker/TmpBudget.h"

enum WorkerState : int32_t { WorkerIdle = 0, WorkerRunning = 1, WorkerStopRequested = 2 };

// The background worker: takes queued jobs in queue order. With one tool process at a time they
// run strictly one after another. Otherwise the next book may start while the books before it
// run their last tools, all of them drawing from one pool of tool slots (ToolSlots), and a book
// is packed as soon as its pictures are done; the jobs of one file never overlap or reorder.
// An unpack or render whose job has a temporary-disk budget starts only while the books' pages
// leave room for it; until then the jobs behind it may pass it. To make room the worker lets go
// of the pages of books at rest (analysed, nothing queued for them), the latest unpacked first,
// keeping their figures; a book let go is unpacked again just before it is converted.
class ThreadWorker {
public:
    // Called on the worker thread when a running queue runs dry and the run asked for the sound.
    using SoundHook = std::function<void()>;

    // The worker runs its jobs in `run`, which outlives it.
    explicit ThreadWorker(RunContext& run, SoundHook sound = {});
    ~ThreadWorker();
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

    RunContext& runContext() const { return context; }

    void addJob(const Job& job);
    // Also lets tools start again after a stop. The run keeps what it is started with: the
    // caller's settings may change while it runs (the settings dialog) without the worker's
    // thread ever reading them.
    void startProcessing(Priority toolPriority, bool playSoundWhenDone = false);
    void requestStop();

    // How long a stop lets the running pictures finish: even a 54-megapixel page converts in
    // about three seconds, so a picture that was started finishes within it.
    static constexpr std::chrono::milliseconds defaultStopGrace{5000};

    // Ends the work for good, the one way the window's close and inkfold-batch stop: no job starts
    // after the running one, the tools running now may finish within `grace`, then their process
    // groups get SIGTERM and, two seconds later, SIGKILL (RunningTools::stop). Returns once the
    // worker has left its loop; every tool it had to end is logged as
    // "Ended <command> (process <pid>) with SIGTERM|SIGKILL". `interrupt`, looked at every 20 ms,
    // cuts both waits short (a second Ctrl-C). Tools stay refused; the thread ends.
    ToolStopReport stop(std::chrono::milliseconds grace, const std::function<bool()>& interrupt = {});
    // The same bounded end for the stage that stopWork caught, when the thread is to go on: the
    // running tools get `grace`, then SIGTERM, then SIGKILL; returns once that stage has ended,
    // and tools may start again afterwards.
    ToolStopReport stopTools(std::chrono::milliseconds grace, const std::function<bool()>& interrupt = {});

    // What a stop took away: the queued jobs, never run (their records' pendingJobs already
    // lowered), and the records whose jobs were running and are ending early, in queue order.
    struct StopReport {
        std::vector<Job> dropped;
        std::vector<SourceFile*> running;
    };
    // Drops every queued job and lets the running ones end early (the convert stage starts no
    // further picture). Unlike closing, the thread stays: jobs added from now on run as usual,
    // once every stage the stop caught has ended.
    StopReport stopWork();
    // True from stopWork until the stages it caught have ended.
    bool stopping() const { return stopOnly.load(); }

    // One file's work, the others' going on. stopFile drops the file's queued jobs (lowering its
    // pendingJobs) and lets its running stage end early; true when a stage of it was running.
    bool stopFile(SourceFile* record);
    // The bounded end of that running stage's tools, as stopTools does for all; returns once the
    // stage has ended.
    ToolStopReport stopFileTools(const SourceFile* record, std::chrono::milliseconds grace);
    // Drops the file's queued jobs when none of its jobs is running: true when the worker then
    // holds nothing of the file (it may be erased). With a job running nothing is dropped.
    bool withdrawFile(SourceFile* record);
    // True while a job of the file runs.
    bool fileRunning(const SourceFile* record) const;
    // Puts the queued jobs in the order of `rows` (each file's jobs keep their own order).
    void reorderQueue(const std::vector<SourceFile*>& rows);
    // Changes the file's queued jobs (a new resize before its conversion starts).
    void changeQueuedJobs(const SourceFile* record, const std::function<void(Job&)>& change);
    // The record leaves the list: the worker forgets what its pages took. For a record that the
    // worker holds nothing else of (see withdrawFile).
    void forgetRecord(const SourceFile& record);

    std::atomic<int32_t> runState{WorkerIdle};
    std::atomic<bool> abortRequested{false};

private:
    // One running job, on a thread of its own.
    struct Lane {
        SourceFile* record = nullptr;
        // Nothing runs beside it (one tool at a time, or a stage that does not share slots).
        bool alone = false;
        bool pack = false;
        // Its stage has started its last tool: the next book may start.
        std::atomic<bool> allStarted{false};
        std::atomic<bool> ended{false};
        // The abort its stage looks at: set by a stop of all, or of this file alone.
        std::atomic<bool> abort{false};
        std::jthread thread;
    };
    // Books whose unpack or conversion may run at once; packs come on top.
    static constexpr std::size_t booksInFlight = 3;

    void Execute(const std::stop_token& stop);
    // Called under jobsLock. With `overBudget` an unpack starts whatever the budget says.
    // True when some job started.
    bool startJobs(bool overBudget = false);
    // Whether the unpack or render `job` may start now; when not, books at rest may be let go
    // for it (their directories go to letGoNow). Called under jobsLock.
    bool budgetAdmits(const Job& job);
    bool atRest(const SourceFile& record) const;
    // Deletes the pages let go under the lock, outside it.
    void deleteLetGo();
    void startLane(Job job, bool alone);
    void joinEndedLanes(bool all);
    // Called under jobsLock.
    void abortLanes();
    // Wakes the dispatching loop: a lane ended or started its last tool, or a job came.
    void poke();

    RunContext& context;
    std::deque<Job> jobs;
    mutable std::mutex jobsLock;
    TmpBudget budget;
    // Books let go by startJobs, deleted once the lock is released: the source and the directory.
    std::vector<std::pair<std::string, std::string>> letGoNow;
    // Queue order of the last job added; written under jobsLock.
    uint64_t lastOrder = 0;
    // The running jobs; under jobsLock.
    std::list<Lane> lanes;
    // Set by stopWork: the abort that ends the running stage is not the program's end, and the
    // queue that a stop emptied runs dry without the sound.
    std::atomic<bool> stopOnly{false};
    std::atomic<bool> quietEnd{false};
    Priority priority = Priority::BelowNormal;
    // The options the running queue took when it started (RunContext::snapshot()).
    std::shared_ptr<const JobPaths> runOptions;
    // Whether the running queue plays the sound when it runs dry, as its start asked.
    std::atomic<bool> playSoundWhenDone{false};
    SoundHook soundHook;

    std::mutex wakeLock;
    std::condition_variable wake;
    bool poked = false;  // under wakeLock
    // Last: started once everything it uses exists; its stop ends the loop (the destructor).
    std::jthread thread;
};
