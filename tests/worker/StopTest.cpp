// SPDX-License-Identifier: GPL-3.0-or-later
// The one stop operation: running tools get a grace period, then SIGTERM, then SIGKILL, and are
// reaped by their owners; the worker leaves its work and nothing of the tools is left.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"
#include "pipeline/Process.h"
#include "pipeline/RunContext.h"
#include "pipeline/RunningTools.h"
#include "worker/ThreadWorker.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t toolStage = 101;

// Ended: no such process, or a zombie that only waits for whoever adopted it (an orphan's
// reaper may be a PID 1 that never reaps).
bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A process sent SIGKILL may take a moment to be gone.
bool endsSoon(pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!processGone(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return processGone(pid);
}

struct StopCase {
    const char* name;
    std::vector<std::string> helperArgs;  // after the helper's path; "{pidfile}" is replaced
    std::chrono::milliseconds grace;
    bool settles;    // the tool ends by itself within the grace period
    int lastSignal;  // the signal the tool ended by, when it did not settle
};

class StopTest : public testing::TestWithParam<StopCase> {
protected:
    testsupport::TempDir dir;
    // The stage the test's jobs run.
    std::function<void(Job&)> stage;
    RunContext context{places(), RunSeams{[this](Job& job) { stage(job); }, {}}};
};

TEST_P(StopTest, EndsTheRunningToolAndLeavesNothing)
{
    const StopCase& c = GetParam();
    const std::string pidFile = dir.folder() + "grandchild.pid";
    Command command;
    command.args.push_back(INKFOLD_TEST_HELPER);
    for (const std::string& arg : c.helperArgs)
        command.args.push_back(arg == "{pidfile}" ? pidFile : arg);

    std::atomic<bool> stageReturned{false};
    stage = [&](Job&) {
        run(command);
        stageReturned = true;
    };
    SourceFile record;
    ThreadWorker worker(context);
    Job job(record);
    job.kind = toolStage;
    worker.addJob(job);
    record.pendingJobs = 1;
    worker.startProcessing(Priority::Normal);

    const auto until = std::chrono::steady_clock::now() + 20s;
    while (context.tools().count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(context.tools().count(), 1U) << "the tool never started";
    if (!c.settles && c.helperArgs.front() == "hang") {
        // The grandchild is in the tool's group: the stop must reach it as well.
        while (!std::ifstream(pidFile) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    }

    testsupport::LogCapture log;
    const ToolStopReport report = worker.stop(c.grace);

    EXPECT_TRUE(stageReturned.load());
    EXPECT_EQ(worker.runState.load(), WorkerIdle);
    EXPECT_EQ(context.tools().count(), 0U);
    // A bound, not a measurement: grace, the SIGTERM wait and a wide margin for a loaded machine.
    EXPECT_LT(report.took, c.grace + 2s + 10s);
    if (c.settles) {
        EXPECT_TRUE(report.settledInGrace);
        EXPECT_TRUE(report.ended.empty());
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
    } else {
        EXPECT_FALSE(report.settledInGrace);
        ASSERT_EQ(report.ended.size(), 1U);
        const ToolStopReport::EndedTool& tool = report.ended.front();
        EXPECT_EQ(tool.signal, c.lastSignal);
        EXPECT_TRUE(endsSoon(tool.pid));
        std::string text;
        for (const std::string& arg : command.args)
            text += (text.empty() ? "" : " ") + arg;
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"Ended " + text + " (process " + std::to_string(tool.pid) + ") with " +
                                           (c.lastSignal == SIGKILL ? "SIGKILL" : "SIGTERM")});
        // Until a new conversion starts, nothing else of the context is started.
        RunningTools::OwnerScope scope(&context.tools(), nullptr);
        SpawnOptions options;
        EXPECT_EQ(spawnProcess({INKFOLD_TEST_HELPER, "exit", "0"}, options).error, ECANCELED);
    }
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    if (in >> grandchild) {
        EXPECT_TRUE(endsSoon(grandchild));
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, StopTest,
    testing::Values(StopCase{"ToolFinishesWithinTheGrace", {"sleep", "300"}, 10s, true, 0},
                    StopCase{"ToolEndsOnSigterm", {"sleep", "60000"}, 100ms, false, SIGTERM},
                    StopCase{"ToolIgnoringSigtermIsKilled", {"hang", "{pidfile}"}, 100ms, false, SIGKILL}),
    [](const auto& row) { return std::string(row.param.name); });

// A second Ctrl-C: the interrupt cuts the grace and the SIGTERM wait short.
TEST(StopInterrupt, EndsEverythingAtOnce)
{
    const std::vector<std::string> args{INKFOLD_TEST_HELPER, "hang"};
    SourceFile record;
    RunContext context(places(), RunSeams{[&](Job&) { run(Command{"", args}); }, {}});
    ThreadWorker worker(context);
    Job job(record);
    job.kind = toolStage;
    worker.addJob(job);
    worker.startProcessing(Priority::Normal);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (context.tools().count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);

    testsupport::LogCapture log;
    int looks = 0;
    const ToolStopReport report = worker.stop(60s, [&looks] { return ++looks > 3; });

    ASSERT_EQ(report.ended.size(), 1U);
    EXPECT_EQ(report.ended.front().signal, SIGKILL);
    EXPECT_LT(report.took, 30s) << "the 60 s grace was not waited for";
    EXPECT_EQ(worker.runState.load(), WorkerIdle);
}

}  // namespace
