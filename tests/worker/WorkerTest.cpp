// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/RunContext.h"
#include "support/WorkerEvents.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"
#include "worker/ThreadWorker.h"

namespace {

using namespace std::chrono_literals;

// Long enough that only a hang reaches it.
constexpr auto hangGuard = 20s;

// Polls on the calling thread, so the condition should read atomics or take its own lock. It is
// checked at least once, and a timeout gives false, which callers turn into a failure with
// ASSERT_TRUE.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Stands in for a stage: records every job it runs, in order, and holds the job named
// `held` until released.
class StageStandIn {
public:
    // Not one of the four real stages, so ThreadWorker treats such a job as one that runs alone:
    // it starts only when no other job runs, and nothing queued behind it passes it. The exact
    // orders expected below rest on this.
    static constexpr int32_t kind = 100;

    StageStandIn() = default;
    ~StageStandIn() { release(); }
    StageStandIn(const StageStandIn&) = delete;
    StageStandIn& operator=(const StageStandIn&) = delete;

    // Call it before the job can start: run compares the name once, on entry.
    void hold(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        held = name;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        held.clear();
        // The held stage and a test in waitUntilHolding share this condition variable, so all
        // waiters are woken.
        changed.notify_all();
    }
    // Once this returns true the worker is inside the stage and stays there until release, so a
    // test can act at a known moment. It waits on a flag, so a stage that was held before the call
    // is seen too.
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, hangGuard, [this] { return holding; });
    }
    std::vector<std::string> ran()
    {
        std::lock_guard<std::mutex> guard(lock);
        return names;
    }
    // Entry i belongs to entry i of ran(), as run appends to both under one lock.
    std::vector<Priority> priorities()
    {
        std::lock_guard<std::mutex> guard(lock);
        return jobPriorities;
    }

    // The context's seams that make it the stage of its jobs.
    RunSeams seams()
    {
        return RunSeams{[this](Job& job) { run(job); }, {}};
    }

private:
    void run(Job& job)
    {
        std::unique_lock<std::mutex> guard(lock);
        // Recorded on entry, so ran() lists a job that is still held.
        names.push_back(job.sourcePath);
        jobPriorities.push_back(job.priority);
        if (job.sourcePath == held) {
            holding = true;
            changed.notify_all();
            // The wait gives up the lock, so ran() and release() work while the stage is held.
            changed.wait(guard, [&] { return held != job.sourcePath; });
            holding = false;
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::string held;
    bool holding = false;
    std::vector<std::string> names;
    std::vector<Priority> jobPriorities;
};

// Records that stay put while jobs point at them, as the window's list does.
class Records {
public:
    SourceFile& add() { return records.emplace_back(); }

private:
    // A list keeps its elements in place as it grows; jobs hold plain pointers to these records.
    std::list<SourceFile> records;
};

// addJob copies the job but leaves pendingJobs alone, so the caller counts it; a job that runs
// takes one off again.
void queue(ThreadWorker& worker, SourceFile& record, const std::string& name, int32_t kind = StageStandIn::kind)
{
    Job job(record);
    job.kind = kind;
    job.sourcePath = name;
    worker.addJob(job);
    record.pendingJobs.fetch_add(1);
}

class Worker : public testing::Test {
protected:
    bool playSound = true;
    std::atomic<int> sounds{0};
    StageStandIn stage;
    Records records;
    RunContext context{places(), stage.seams()};
    // Declared last: destroyed first, before what its jobs point at.
    ThreadWorker worker{context, [this] { sounds.fetch_add(1); }};

    // Use it after startProcessing, which sets the running state before it returns. On a worker
    // that was not started it is true at once and proves nothing.
    bool waitUntilIdle()
    {
        return waitUntil([this] { return worker.runState.load() == WorkerIdle; });
    }
};

TEST_F(Worker, RunsJobsOneByOneInQueueOrderAtTheStartPriority)
{
    SourceFile& first = records.add();
    SourceFile& second = records.add();
    queue(worker, first, "a");
    queue(worker, second, "b");
    queue(worker, first, "c");
    queue(worker, second, "d");
    worker.startProcessing(Priority::Idle, playSound);
    worker.startProcessing(Priority::Normal, playSound);  // already running: keeps the priority it was started with

    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(stage.ran(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // All four report Idle, so the Normal of the second start reached none of them.
    EXPECT_EQ(stage.priorities(), std::vector<Priority>(4, Priority::Idle));
    for (SourceFile* record : {&first, &second}) {
        EXPECT_EQ(record->pendingJobs.load(), 0);
        EXPECT_EQ(record->status.load(), SourceFile::Idle);
    }
}

TEST_F(Worker, AddingAJobNeverWaitsForTheRunningStage)
{
    SourceFile& record = records.add();
    stage.hold("long");
    queue(worker, record, "long");
    worker.startProcessing(Priority::BelowNormal, playSound);
    ASSERT_TRUE(stage.waitUntilHolding());

    // Were the queue locked for the whole stage, this would wait until the release below.
    std::future<void> added;
    // Declared after `added`, so destroyed before it. The future of std::async blocks in its
    // destructor until the task ends, which could hang with the stage still held.
    struct Releaser {
        StageStandIn& held;
        ~Releaser() { held.release(); }  // also on failure, before `added` waits for its task
    } releaser{stage};
    // launch::async forces a thread of its own; a deferred task would not run during wait_for.
    added = std::async(std::launch::async, [&] { queue(worker, record, "next"); });
    ASSERT_EQ(added.wait_for(hangGuard), std::future_status::ready);
    EXPECT_EQ(worker.runState.load(), WorkerRunning);

    stage.release();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(stage.ran(), (std::vector<std::string>{"long", "next"}));
    EXPECT_EQ(record.pendingJobs.load(), 0);
}

// A front end that sleeps on the event descriptor is woken by every change it must show: the
// end of a job, and the queue running dry.
TEST_F(Worker, WakesAWaitingFrontEndWhenAJobEndsAndWhenIdle)
{
    WorkerEvents& events = context.events();
    const auto pending = [&events] {
        pollfd entry{events.readFd(), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    };
    ASSERT_GE(events.readFd(), 0);
    SourceFile& record = records.add();
    stage.hold("long");
    queue(worker, record, "long");
    worker.startProcessing(Priority::Normal, playSound);
    ASSERT_TRUE(stage.waitUntilHolding());
    events.drain();
    EXPECT_FALSE(pending()) << "nothing changed while the stage runs";

    stage.release();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(pending());
    events.drain();
    EXPECT_FALSE(pending());
}

TEST_F(Worker, SkipsJobsOfAFinishedRecord)
{
    SourceFile& done = records.add();
    done.status.store(SourceFile::Done);
    SourceFile& other = records.add();
    queue(worker, done, "skipped");
    queue(worker, other, "runs");
    worker.startProcessing(Priority::BelowNormal, playSound);

    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(stage.ran(), std::vector<std::string>{"runs"});
    EXPECT_EQ(done.status.load(), SourceFile::Done);
    // The skipped job leaves the queue, or the worker would not have gone idle, but runJob returns
    // without counting it down: the 1 added by queue() stays.
    EXPECT_EQ(done.pendingJobs.load(), 1);
}

TEST_F(Worker, StopRequestKeepsTheQueueForTheNextStart)
{
    SourceFile& record = records.add();
    worker.requestStop();  // while idle: nothing
    // requestStop changes the state only from running, so an early request is not remembered for
    // the next start.
    EXPECT_EQ(worker.runState.load(), WorkerIdle);

    stage.hold("first");
    queue(worker, record, "first");
    queue(worker, record, "second");
    worker.startProcessing(Priority::BelowNormal, playSound);
    ASSERT_TRUE(stage.waitUntilHolding());
    worker.requestStop();
    EXPECT_EQ(worker.runState.load(), WorkerStopRequested);
    stage.release();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(stage.ran(), std::vector<std::string>{"first"});
    // A worker that goes idle on a stop request bypasses the sound, although it was asked for;
    // "second" is still queued.
    EXPECT_EQ(sounds.load(), 0);

    worker.startProcessing(Priority::BelowNormal, playSound);
    // The count was left at 1 by the first round, so 0 shows that the second job has run.
    ASSERT_TRUE(waitUntil([&] { return record.pendingJobs.load() == 0; }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(stage.ran(), (std::vector<std::string>{"first", "second"}));
}

// The close of the main window: abort, stop, wait for idle, destroy.
TEST_F(Worker, ShutdownFinishesTheRunningJobAndDropsTheRestSilently)
{
    SourceFile& running = records.add();
    SourceFile& waiting = records.add();
    stage.hold("running");
    queue(worker, running, "running");
    queue(worker, waiting, "dropped 1");
    queue(worker, waiting, "dropped 2");
    worker.startProcessing(Priority::BelowNormal, playSound);
    ASSERT_TRUE(stage.waitUntilHolding());

    // Set before the release, or the worker could start "dropped 1" when the held job ends. A stop
    // request alone would keep the queue; the abort makes the worker clear it and leave its loop,
    // so it cannot be started again.
    worker.abortRequested.store(true);
    worker.requestStop();
    stage.release();
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(stage.ran(), std::vector<std::string>{"running"});
    EXPECT_EQ(running.pendingJobs.load(), 0);
    // Clearing the queue does not touch the records' counts, so both dropped jobs remain counted.
    EXPECT_EQ(waiting.pendingJobs.load(), 2);
    EXPECT_EQ(sounds.load(), 0);
}

// `sounds` is the number expected for one round, not for the whole test.
struct SoundCase {
    const char* name;
    bool playSound;
    int jobs;
    int sounds;
};

// Worker already derives from testing::Test, so the parameter comes in through the interface
// class; TestWithParam would bring in a second Test base.
class WorkerSound : public Worker, public testing::WithParamInterface<SoundCase> {};

TEST_P(WorkerSound, PlaysOnceEachTimeARunningQueueRunsDry)
{
    const SoundCase& c = GetParam();
    playSound = c.playSound;
    SourceFile& record = records.add();
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < c.jobs; ++i)
            queue(worker, record, "job");
        worker.startProcessing(Priority::BelowNormal, playSound);
        ASSERT_TRUE(waitUntilIdle());
        // The counter is not reset between rounds: three jobs with the sound on expect 1 and then
        // 2.
        EXPECT_EQ(sounds.load(), c.sounds * round) << "round " << round;
    }
    EXPECT_EQ(record.pendingJobs.load(), 0);
}

// An empty queue expects the sound too: a start always passes through the running state, and
// finding nothing to do counts as running dry.
INSTANTIATE_TEST_SUITE_P(All, WorkerSound,
                         testing::Values(SoundCase{"AfterJobs", true, 3, 1}, SoundCase{"EmptyQueue", true, 0, 1},
                                         SoundCase{"SettingOff", false, 3, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Worker, StartProcessingFromIdleRunsTheNewJobs)
{
    SourceFile& record = records.add();
    std::promise<void> dry;
    bool first = true;
    ThreadWorker timed(context, [&] {
        if (std::exchange(first, false))
            dry.set_value();
    });

    // The sound marks the moment the worker has gone idle and begun its wait.
    timed.startProcessing(Priority::BelowNormal, true);
    auto idle = dry.get_future();
    ASSERT_EQ(idle.wait_for(hangGuard), std::future_status::ready);
    ASSERT_TRUE(waitUntil([&] { return timed.runState.load() == WorkerIdle; }));

    queue(timed, record, "woken");
    timed.startProcessing(Priority::BelowNormal);
    ASSERT_TRUE(waitUntil([&] { return record.pendingJobs.load() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return timed.runState.load() == WorkerIdle; }));
}

}  // namespace
