#include "ThreadWorker.h"

#include "support/WorkerEvents.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <utility>

#include "log/Log.h"

namespace {

void logEnded(const ToolStopReport& report)
{
    for (const ToolStopReport::EndedTool& tool : report.ended)
        CSingleton<CLog>::Instance()->Print("Ended %s (process %d) with %s", tool.command.c_str(),
                                            static_cast<int>(tool.pid), tool.signal == SIGKILL ? "SIGKILL" : "SIGTERM");
}

}  // namespace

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
    RunningTools::instance().allowStarts();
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

ThreadWorker::StopReport ThreadWorker::stopWork()
{
    StopReport report;
    ScopedLock<Mutex> lock(jobsLock);
    for (Job& job : jobs) {
        job.sourceFile->pendingJobs.fetch_sub(1);
        report.dropped.push_back(std::move(job));
    }
    jobs.clear();
    report.running = runningSource;
    if (runState.load() != WorkerIdle) {
        quietEnd.store(true);
        stopOnly.store(true);
        abortRequested.store(true);
    }
    return report;
}

ToolStopReport ThreadWorker::stop(std::chrono::milliseconds grace, const std::function<bool()>& interrupt)
{
    abortRequested.store(true);
    requestStop();
    {
        std::lock_guard<std::mutex> guard(wakeLock);
    }
    wake.notify_all();

    StopRequest request;
    request.grace = grace;
    request.settled = [this] { return runState.load() == WorkerIdle; };
    request.interrupt = interrupt;
    const ToolStopReport report = RunningTools::instance().stop(request);
    logEnded(report);
    // With its tools gone the running stage returns at once: what it starts now is refused.
    while (runState.load() != WorkerIdle)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return report;
}

ToolStopReport ThreadWorker::stopTools(std::chrono::milliseconds grace, const std::function<bool()>& interrupt)
{
    StopRequest request;
    request.grace = grace;
    request.settled = [this] { return !stopping() || runState.load() == WorkerIdle; };
    request.interrupt = interrupt;
    const ToolStopReport report = RunningTools::instance().stop(request);
    logEnded(report);
    while (stopping() && runState.load() != WorkerIdle)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RunningTools::instance().allowStarts();
    return report;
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
            bool playSound = false;
            {
                ScopedLock<Mutex> lock(jobsLock);
                if (jobs.empty()) {
                    // Idle is set under the lock, so a job added after the empty queue was
                    // seen is followed by a startProcessing that finds the worker idle.
                    playSound = !abortRequested.load() && !quietEnd.exchange(false) && playSoundWhenDone != nullptr &&
                        *playSoundWhenDone && soundHook;
                    runState.store(WorkerIdle);
                    notifyWorkerEvent();
                } else {
                    current.emplace(std::move(jobs.front()));
                    jobs.pop_front();
                    runningSource = current->sourceFile;
                    if (!abortRequested.load())
                        quietEnd.store(false);
                }
            }
            // The sound system may take its time: the window must not wait for it in addJob.
            if (playSound)
                soundHook();
            if (current) {
                current->runJob(&abortRequested, priority);
                ScopedLock<Mutex> lock(jobsLock);
                runningSource = nullptr;
            }
            break;
        }
        case WorkerStopRequested:
            runState.store(WorkerIdle);
            notifyWorkerEvent();
            break;
        default:
            runState.store(WorkerIdle);
            notifyWorkerEvent();
            break;
        }

        if (abortRequested.load()) {
            ScopedLock<Mutex> lock(jobsLock);
            // A stop ends only the stage it caught; jobs queued since then run on.
            if (stopOnly.exchange(false)) {
                abortRequested.store(false);
                continue;
            }
            runState.store(WorkerIdle);
            notifyWorkerEvent();
            jobs.clear();
            return;
        }
    }
}
