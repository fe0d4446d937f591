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
    void startProcessing(uint32_t priorityClass);
    void requestStop();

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
