// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThreadWorker.h"

#include "pipeline/BuiltinEncoder.h"
#include "pipeline/EncoderHelper.h"

#include "support/WorkerEvents.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <utility>

#include "log/Log.h"
#include "pipeline/Parallel.h"
#include "support/RunDirectory.h"

namespace {

// Stages that share the tool slots and may run beside the stages of other books.
bool overlaps(const Job& job)
{
    const bool stage = job.kind == Unpack || job.kind == RenderPdf || job.kind == Convert || job.kind == Pack;
    return stage && toolProcessCount(job.toolProcesses) > 1;
}

bool fillsDirectory(const Job& job) { return job.kind == Unpack || job.kind == RenderPdf; }

// What the analysis measured, handed to the unpack again so that it asks no tool a second time.
std::map<std::string, PictureProperties> measuredPictures(const SourceFile& record)
{
    std::map<std::string, PictureProperties> measured;
    for (const SourceFile::FileDesc& file : record.files) {
        if (file.width <= 0)
            continue;
        PictureProperties properties;
        properties.width = file.width;
        properties.height = file.height;
        properties.orientation = file.orientation;
        properties.cmyk = file.cmykWithProfile;
        properties.iccProfile = file.cmykWithProfile;
        measured.emplace(file.path, properties);
    }
    return measured;
}

void logEnded(const ToolStopReport& report)
{
    for (const ToolStopReport::EndedTool& tool : report.ended)
        CSingleton<CLog>::Instance()->Print("Ended %s (process %d) with %s", tool.command.c_str(),
                                            static_cast<int>(tool.pid), tool.signal == SIGKILL ? "SIGKILL" : "SIGTERM");
}

}  // namespace

ThreadWorker::ThreadWorker(RunContext& run, SoundHook sound) : context(run), soundHook(std::move(sound))
{
    thread = std::jthread([this](const std::stop_token& stop) { Execute(stop); });
}

ThreadWorker::~ThreadWorker()
{
    thread.request_stop();
    {
        std::lock_guard<std::mutex> guard(wakeLock);
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ThreadWorker::addJob(const Job& job)
{
    {
        const std::lock_guard<std::mutex> lock(jobsLock);
        jobs.push_back(job);
        jobs.back().slotClaim.order = ++lastOrder;
    }
    poke();
}

void ThreadWorker::poke()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        poked = true;
    }
    wake.notify_all();
}

void ThreadWorker::startProcessing(Priority toolPriority, bool playSound)
{
    if (runState.load() != WorkerIdle)
        return;
    priority = toolPriority;
    runOptions = context.snapshot();
    playSoundWhenDone.store(playSound);
    abortRequested.store(false);
    context.tools().allowStarts();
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
    const std::lock_guard<std::mutex> lock(jobsLock);
    for (Job& job : jobs) {
        job.sourceFile->pendingJobs.fetch_sub(1);
        report.dropped.push_back(std::move(job));
    }
    jobs.clear();
    for (const Lane& lane : lanes)
        if (!lane.ended.load())
            report.running.push_back(lane.record);
    if (runState.load() != WorkerIdle) {
        quietEnd.store(true);
        stopOnly.store(true);
        abortRequested.store(true);
        abortLanes();
    }
    return report;
}

void ThreadWorker::forgetRecord(const SourceFile& record)
{
    // Under the lock: the dispatcher looks at the books it remembers while it holds it.
    const std::lock_guard<std::mutex> lock(jobsLock);
    budget.forget(record);
}

void ThreadWorker::abortLanes()
{
    for (Lane& lane : lanes)
        lane.abort.store(true);
}

bool ThreadWorker::stopFile(SourceFile* record)
{
    const std::lock_guard<std::mutex> lock(jobsLock);
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (it->sourceFile == record) {
            record->pendingJobs.fetch_sub(1);
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    bool running = false;
    for (Lane& lane : lanes) {
        if (lane.record == record && !lane.ended.load()) {
            lane.abort.store(true);
            running = true;
        }
    }
    return running;
}

ToolStopReport ThreadWorker::stopFileTools(const SourceFile* record, std::chrono::milliseconds grace)
{
    StopRequest request;
    request.grace = grace;
    // Called with the registry's lock held: fileRunning takes only jobsLock, which no holder of
    // jobsLock keeps while it waits for the registry.
    request.settled = [this, record] { return !fileRunning(record); };
    const ToolStopReport report = context.tools().stopOwner(record, request);
    logEnded(report);
    while (fileRunning(record))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return report;
}

bool ThreadWorker::withdrawFile(SourceFile* record)
{
    const std::lock_guard<std::mutex> lock(jobsLock);
    for (const Lane& lane : lanes)
        if (lane.record == record && !lane.ended.load())
            return false;
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (it->sourceFile == record) {
            record->pendingJobs.fetch_sub(1);
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

bool ThreadWorker::fileRunning(const SourceFile* record) const
{
    const std::lock_guard<std::mutex> lock(jobsLock);
    for (const Lane& lane : lanes)
        if (lane.record == record && !lane.ended.load())
            return true;
    return false;
}

void ThreadWorker::reorderQueue(const std::vector<SourceFile*>& rows)
{
    const std::lock_guard<std::mutex> lock(jobsLock);
    std::vector<uint64_t> orders;
    for (const Job& job : jobs)
        orders.push_back(job.slotClaim.order);
    std::sort(orders.begin(), orders.end());
    const auto rank = [&rows](const SourceFile* record) {
        return std::find(rows.begin(), rows.end(), record) - rows.begin();
    };
    std::stable_sort(jobs.begin(), jobs.end(),
                     [&](const Job& a, const Job& b) { return rank(a.sourceFile) < rank(b.sourceFile); });
    // The tool slots go to the earlier book first: the numbers follow the new order.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        jobs[i].slotClaim.order = orders[i];
}

void ThreadWorker::changeQueuedJobs(const SourceFile* record, const std::function<void(Job&)>& change)
{
    const std::lock_guard<std::mutex> lock(jobsLock);
    for (Job& job : jobs)
        if (job.sourceFile == record)
            change(job);
}

ToolStopReport ThreadWorker::stop(std::chrono::milliseconds grace, const std::function<bool()>& interrupt)
{
    abortRequested.store(true);
    {
        const std::lock_guard<std::mutex> lock(jobsLock);
        abortLanes();
    }
    requestStop();
    {
        std::lock_guard<std::mutex> guard(wakeLock);
    }
    wake.notify_all();

    StopRequest request;
    request.grace = grace;
    request.settled = [this] { return runState.load() == WorkerIdle; };
    request.interrupt = interrupt;
    const ToolStopReport report = context.tools().stop(request);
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
    const ToolStopReport report = context.tools().stop(request);
    logEnded(report);
    while (stopping() && runState.load() != WorkerIdle)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    context.tools().allowStarts();
    return report;
}

void ThreadWorker::startLane(Job job, bool alone)
{
    Lane& lane = lanes.emplace_back();
    lane.record = job.sourceFile;
    lane.alone = alone;
    lane.pack = job.kind == Pack;
    lane.abort.store(abortRequested.load());
    job.bind(context, runOptions);
    job.slotClaim.pool = &context.toolSlots();
    job.slotClaim.allStarted = [this, &lane] {
        lane.allStarted.store(true);
        poke();
    };
    // Nothing starts during an abort: this is new work, whose end is worth the sound.
    quietEnd.store(false);
    if (fillsDirectory(job) && job.tmpBudget != 0)
        budget.starting(*job.sourceFile, job.kind, job.removeJunkFiles);
    lane.thread = std::jthread([this, &lane, job = std::move(job), toolPriority = priority]() mutable {
        // A stop of this one file ends its tools alone.
        RunningTools::OwnerScope scope(&context.tools(), lane.record);
        job.runJob(&lane.abort, toolPriority);
        budget.stageEnded(*job.sourceFile);
        lane.ended.store(true);
        poke();
    });
}

bool ThreadWorker::atRest(const SourceFile& record) const
{
    if (!isAtRest(record.status.load()))
        return false;
    for (const Lane& lane : lanes)
        if (lane.record == &record)
            return false;
    return std::none_of(jobs.begin(), jobs.end(), [&record](const Job& job) { return job.sourceFile == &record; });
}

bool ThreadWorker::budgetAdmits(const Job& job)
{
    const uint64_t need = budget.estimate(*job.sourceFile);
    uint64_t others = budget.held(job.sourceFile);
    // A book larger than the whole budget still goes, alone.
    if (others == 0 || others + need <= job.tmpBudget)
        return true;
    for (const SourceFile* record : budget.holders()) {
        if (others == 0 || others + need <= job.tmpBudget)
            break;
        if (record == job.sourceFile || !atRest(*record))
            continue;
        const uint64_t before = budget.held();
        budget.letGo(*record);
        others -= std::min(others, before - budget.held());
        letGoNow.emplace_back(record->path, record->tmpDirectory);
    }
    // Room made is used on the next pass, once the pages are really gone.
    return false;
}

bool ThreadWorker::startJobs(bool overBudget)
{
    for (const Lane& lane : lanes)
        if (lane.alone)
            return false;
    // A file with a job running, or with an earlier job still queued, waits: its jobs keep
    // their order. A book starts only when every running book has started its last tool.
    std::vector<const SourceFile*> busy;
    bool feeding = false;
    bool started = false;
    bool waiting = false;  // an unpack waits for room
    std::size_t books = 0;
    for (const Lane& lane : lanes) {
        busy.push_back(lane.record);
        if (!lane.pack) {
            ++books;
            feeding = feeding || !lane.allStarted.load();
        }
    }
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (std::find(busy.begin(), busy.end(), it->sourceFile) != busy.end()) {
            ++it;
            continue;
        }
        busy.push_back(it->sourceFile);
        // Pages let go come back just before they are converted.
        if (it->kind == Convert) {
            if (const std::optional<TmpBudget::Unpack> again = budget.unpackAgain(*it->sourceFile)) {
                Job unpack = *it;
                unpack.kind = again->kind;
                unpack.removeJunkFiles = again->removeJunkFiles;
                unpack.measured = measuredPictures(*it->sourceFile);
                it = jobs.insert(it, std::move(unpack));
                it->sourceFile->pendingJobs.fetch_add(1);
            }
        }
        const bool alone = !overlaps(*it);
        const bool pack = it->kind == Pack;
        bool start = false;
        if (alone)
            start = lanes.empty();
        else
            start = pack || (!feeding && books < booksInFlight);
        // Waiting for room does not hold up the jobs behind it, except other unpacks: the room
        // made goes to the first book that waits for it.
        const bool waitsForRoom = start && fillsDirectory(*it) && it->tmpBudget != 0 && !overBudget &&
            (waiting || !budgetAdmits(*it));
        if (waitsForRoom) {
            waiting = true;
            ++it;
            continue;
        }
        if (start) {
            startLane(std::move(*it), alone);
            started = true;
            it = jobs.erase(it);
            if (!pack) {
                feeding = true;
                ++books;
            }
        } else {
            ++it;
        }
        // Nothing passes a job that runs alone.
        if (alone)
            break;
    }
    // Nothing runs that could make room, and nothing is at rest to let go: the first book that
    // waits goes over the budget rather than never.
    if (waiting && !started && lanes.empty() && letGoNow.empty())
        return startJobs(true);
    return started;
}

void ThreadWorker::deleteLetGo()
{
    std::vector<std::pair<std::string, std::string>> books;
    {
        const std::lock_guard<std::mutex> lock(jobsLock);
        books.swap(letGoNow);
    }
    for (const auto& [source, directory] : books) {
        context.directories().removeOwnDirectory(directory);
        CSingleton<CLog>::Instance()->Print(
            "Removed the unpacked pages of %s to keep the temporary directories within their budget; "
            "they are unpacked again for the conversion",
            source.c_str());
    }
}

void ThreadWorker::joinEndedLanes(bool all)
{
    for (auto it = lanes.begin(); it != lanes.end();) {
        if (all || it->ended.load()) {
            it->thread.join();
            it = lanes.erase(it);
        } else {
            ++it;
        }
    }
}

void ThreadWorker::Execute(const std::stop_token& stop)
{
    while (!stop.stop_requested()) {
        const int32_t state = runState.load();
        if (state == WorkerIdle) {
            // The encoder helpers live for a run, not for the idle time after it.
            context.encoderHelpers().closeIdle();
            forgetEncoderRoadLog();
            std::unique_lock<std::mutex> guard(wakeLock);
            wake.wait_for(guard, std::chrono::milliseconds(1000),
                          [this, &stop] { return stop.stop_requested() || runState.load() != WorkerIdle; });
            continue;
        }

        // The lock is held only to take jobs out and start them: the stages run without it, so
        // adding a job never waits for a tool.
        bool playSound = false;
        bool again = false;
        {
            const std::lock_guard<std::mutex> lock(jobsLock);
            joinEndedLanes(false);
            if (abortRequested.load()) {
                // An abort starts nothing; once the stages it caught have ended, a stop lets
                // the jobs queued since then run, and the program's end leaves the loop.
                if (lanes.empty()) {
                    if (!stopOnly.exchange(false)) {
                        runState.store(WorkerIdle);
                        context.events().notify();
                        jobs.clear();
                        return;
                    }
                    abortRequested.store(false);
                    again = true;
                }
            } else if (state != WorkerRunning) {
                if (lanes.empty()) {
                    runState.store(WorkerIdle);
                    context.events().notify();
                }
            } else {
                startJobs();
                if (jobs.empty() && lanes.empty()) {
                    // Idle is set under the lock, so a job added after the empty queue was
                    // seen is followed by a startProcessing that finds the worker idle.
                    playSound = !quietEnd.exchange(false) && playSoundWhenDone.load() && soundHook;
                    runState.store(WorkerIdle);
                    context.events().notify();
                }
            }
        }
        // The sound system may take its time: the window must not wait for it in addJob.
        if (playSound)
            soundHook();
        bool madeRoom = false;
        {
            const std::lock_guard<std::mutex> lock(jobsLock);
            madeRoom = !letGoNow.empty();
        }
        if (madeRoom) {
            deleteLetGo();
            continue;
        }
        if (again || runState.load() == WorkerIdle)
            continue;
        std::unique_lock<std::mutex> guard(wakeLock);
        wake.wait_for(guard, std::chrono::milliseconds(1000), [this, &stop] { return stop.stop_requested() || poked; });
        poked = false;
    }
    const std::lock_guard<std::mutex> lock(jobsLock);
    joinEndedLanes(true);
}
