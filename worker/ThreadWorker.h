#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

    std::atomic<int32_t> runState{WorkerIdle};
    std::atomic<bool> abortRequested{false};

private:
    void Execute();

    std::deque<Job> jobs;
    Mutex jobsLock;
    uint32_t priority = 0;
    const bool* playSoundWhenDone;
    SoundHook soundHook;

    std::mutex wakeLock;
    std::condition_variable wake;
    std::atomic<bool> terminated{false};
    std::thread thread;
};
