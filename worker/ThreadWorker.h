#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/Job.h"
#include "pipeline/RunningTools.h"
#include "support/Mutex.h"

enum WorkerState : int32_t { WorkerIdle = 0, WorkerRunning = 1, WorkerStopRequested = 2 };

// The one background thread: runs queued jobs strictly one at a time, in queue order.
class ThreadWorker {
public:
    // Called on the worker thread when a running queue runs dry and the sound is wanted.
    using SoundHook = std::function<void()>;

    explicit ThreadWorker(const bool* playSoundWhenDone, SoundHook sound = {});
    ~ThreadWorker();
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

    void addJob(const Job& job);
    // Also lets tools start again after a stop.
    void startProcessing(uint32_t priorityClass);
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
    // lowered), and the record whose job was running and is ending early.
    struct StopReport {
        std::vector<Job> dropped;
        SourceFile* running = nullptr;
    };
    // Drops every queued job and lets the running one end early (the convert stage starts no
    // further picture). Unlike closing, the thread stays: jobs added from now on run as usual.
    StopReport stopWork();
    // True from stopWork until the stage it caught has ended.
    bool stopping() const { return stopOnly.load(); }

    std::atomic<int32_t> runState{WorkerIdle};
    std::atomic<bool> abortRequested{false};

private:
    void Execute();

    std::deque<Job> jobs;
    Mutex jobsLock;
    // The record of the running job, or null; written under jobsLock.
    SourceFile* runningSource = nullptr;
    // Set by stopWork: the abort that ends the running stage is not the program's end, and the
    // queue that a stop emptied runs dry without the sound.
    std::atomic<bool> stopOnly{false};
    std::atomic<bool> quietEnd{false};
    uint32_t priority = 0;
    const bool* playSoundWhenDone;
    SoundHook soundHook;

    std::mutex wakeLock;
    std::condition_variable wake;
    std::atomic<bool> terminated{false};
    std::thread thread;
};
