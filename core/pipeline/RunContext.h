// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the runs of one list share, made by the window or inkfold-batch (one per list) and passed
// down: to the worker, and through each job to its stages. Two lists in one process each have
// their own and share nothing but the log.
//
// The options (tools, folders, Ghostscript's settings) are set on the thread that owns the list;
// a run takes one immutable snapshot of them when it starts (`snapshot()`), so its stages never
// read what a settings dialog is writing.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pipeline/EncoderHelper.h"
#include "pipeline/Job.h"
#include "pipeline/PackNames.h"
#include "pipeline/RunningTools.h"
#include "pipeline/ToolSlots.h"
#include "support/Places.h"
#include "support/RunDirectory.h"
#include "support/WorkerEvents.h"

// What a test puts in place of real parts of the runs; a program's context has none.
struct RunSeams {
    // Runs a job whose kind is none of the four stages (a stage the test stands in for).
    std::function<void(Job&)> otherStage;
    // The file system calls of working names and packing (JobPaths::nameCalls).
    NameCalls nameCalls;
};

class RunContext {
public:
    // Finds the tools, the policy folder and the default output directory of `where`.
    explicit RunContext(const Places& where = places(), RunSeams seams = {});
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // A copy of the options as they are now.
    JobPaths options() const;
    // What a run starting now works with; it never changes.
    std::shared_ptr<const JobPaths> snapshot() const;

    void setOutputDirectory(const std::string& path);
    void setUseSourceDirectoryForOutput(bool flag);
    // An empty location stands for the `gs` found on PATH (none found: the path stays empty and
    // rendering fails to start).
    void setGsLocation(const std::string& path);
    void setGsParams(const std::string& text);
    void setGsFilePattern(const std::string& text);
    void setPdfPixelLimit(unsigned pixels);
    void setExtractPictures(bool flag);
    // Any other change (tests, a tool path of the caller's choice).
    void changeOptions(const std::function<void(JobPaths&)>& change);

    RunningTools& tools() { return runningTools; }
    ToolSlots& toolSlots() { return slotPool; }
    RunDirectories& directories() { return runDirectories; }
    WorkerEvents& events() { return workerEvents; }
    const RunSeams& seams() const { return testSeams; }
    PackNames& packNames() { return names; }
    EncoderHelpers& encoderHelpers() { return helpers; }

private:
    const RunSeams testSeams;
    mutable std::mutex lock;
    JobPaths paths;

    RunningTools runningTools;
    ToolSlots slotPool;
    RunDirectories runDirectories;
    WorkerEvents workerEvents;
    PackNames names;
    // After the registry its helpers are registered with, so they are ended before it goes.
    EncoderHelpers helpers;
};
