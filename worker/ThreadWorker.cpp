#include "ThreadWorker.h"

#include <chrono>
#include <optional>
#include <utility>

ThreadWorker::ThreadWorker(const bool* playSound, SoundHook sound)
    : playSoundWhenDone(playSound), soundHook(std::move(sound))
{
    thread = std::thread([this] { Execute(); });
}

ThreadWorker::~ThreadWorker()
{
    terminated.store(true);
    {
        std::lock_guard<std::mutex> guard(wakeLock);
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ThreadWorker::addJob(const Job& job)
{
    ScopedLock<Mutex> lock(jobsLock);
    jobs.push_back(job);
}

void ThreadWorker::startProcessing(uint32_t priorityClass)
{
    if (runState.load() != WorkerIdle)
        return;
    priority = priorityClass;
    abortRequested.store(false);
    runState.store(WorkerRunning);
    // Taking the lock orders the new state before the idle wait looks at it: no lost wake-up.
    {
        std::lock_guard<std::mutex> guard(wakeLock);
    }
    wake.notify_all();
}

void ThreadWorker::requestStop()
{
    int32_t running = WorkerRunning;
    runState.compare_exchange_strong(running, WorkerStopRequested);
}

void ThreadWorker::Execute()
{
    while (!terminated.load()) {
        switch (runState.load()) {
        case WorkerIdle: {
            std::unique_lock<std::mutex> guard(wakeLock);
            wake.wait_for(guard, std::chrono::milliseconds(1000),
                          [this] { return terminated.load() || runState.load() != WorkerIdle; });
            break;
        }
        case WorkerRunning: {
            // The lock is held only to take the front job out: the stage runs without it, so
            // adding a job never waits for a tool. Jobs still run one at a time, in order.
            std::optional<Job> current;
            {
                ScopedLock<Mutex> lock(jobsLock);
                if (jobs.empty()) {
                    // Idle is set under the lock, so a job added after the empty queue was
                    // seen is followed by a startProcessing that finds the worker idle.
                    if (!abortRequested.load() && playSoundWhenDone != nullptr && *playSoundWhenDone && soundHook)
                        soundHook();
                    runState.store(WorkerIdle);
                } else {
                    current.emplace(std::move(jobs.front()));
                    jobs.pop_front();
                }
            }
            if (current)
                current->runJob(&abortRequested, priority);
            break;
        }
        case WorkerStopRequested:
            runState.store(WorkerIdle);
            break;
        default:
            runState.store(WorkerIdle);
            break;
        }

        if (abortRequested.load()) {
            runState.store(WorkerIdle);
            ScopedLock<Mutex> lock(jobsLock);
            jobs.clear();
            return;
        }
    }
}
