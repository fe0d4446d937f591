// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one owner of "which external programs run right now" for a run context. Every tool the pipeline starts is
// registered here from its fork until its owner has seen it end, and a stop reaches all of them
// through their process groups. Reaping stays with each tool's owner (ChildProcess): the stop only
// signals the groups and waits until their owners have collected them, so no one ever waits for a
// child that another thread reaps.
//
// Each list's run context owns one (RunContext::tools()); the worker runs every stage inside an
// OwnerScope of it, and the tools a thread starts inside one are registered with its registry.
//
// Use:
//   tools.stop({grace, termWait, settled, interrupt})
//       waits up to `grace` for the work to come to rest by itself (`settled`), then refuses new
//       starts, sends SIGTERM to every running tool's group, waits up to `termWait`, sends SIGKILL
//       to what is left, and returns once every tool has been reaped by its owner.
//   tools.allowStarts()
//       lets tools start again after a stop (a new conversion).
//   RunningTools::OwnerScope scope(&tools, record); ... tools.stopOwner(record, request)
//       the same bounded stop for the tools started under one owner (one book) alone.

#include <sys/types.h>

#include "Subprocess.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// What a stop did.
struct ToolStopReport {
    struct EndedTool {
        pid_t pid = 0;
        std::string command;  // the program and its arguments, as started
        int signal = 0;       // the last signal it was sent: SIGTERM or SIGKILL
    };
    // True when the work came to rest within the grace period and nothing was signalled.
    bool settledInGrace = true;
    std::vector<EndedTool> ended;
    // From the call to the return.
    std::chrono::milliseconds took{0};
};

struct StopRequest {
    // How long the running tools may go on by themselves (the pictures being converted finish).
    std::chrono::milliseconds grace{5000};
    // How long a tool may take to end after SIGTERM before it gets SIGKILL.
    std::chrono::milliseconds termWait{2000};
    // True once the work has come to rest (for example: the worker is idle). Looked at about every
    // 20 ms while the grace runs; called with the registry's lock held, so it must not start tools.
    std::function<bool()> settled;
    // Looked at as often: true cuts the grace and the SIGTERM wait short (a second Ctrl-C).
    std::function<bool()> interrupt;
};

class RunningTools {
public:
    RunningTools() = default;
    RunningTools(const RunningTools&) = delete;
    RunningTools& operator=(const RunningTools&) = delete;

    // Held across fork by spawnProcess, so a stop never misses a tool that is being started: it
    // either refused the start or finds the child registered.
    class StartGuard {
    public:
        // With no registry (outside every scope) nothing is refused or registered.
        explicit StartGuard(RunningTools* owner);
        // True when a stop refuses starts: the caller does not fork.
        bool refused() const;
        // Called by the parent right after fork, with the child's process id (= its group).
        void registerChild(pid_t pid, std::string command);
        // Lets go of the registry; the start is complete.
        void release();

    private:
        RunningTools* owner;
        std::unique_lock<std::mutex> lock;
    };

    // Tools started on this thread while the scope lives are registered with `tools` and belong
    // to `owner` (a book), and so do those of the threads that forEachInParallel starts from it.
    // A tool started outside every scope (a test's own run) is registered nowhere.
    class OwnerScope {
    public:
        OwnerScope(RunningTools* tools, const void* owner);
        ~OwnerScope();
        OwnerScope(const OwnerScope&) = delete;
        OwnerScope& operator=(const OwnerScope&) = delete;

    private:
        RunningTools* previousTools;
        const void* previous;
    };
    // The registry and the owner of this thread's scope (null outside every scope).
    static RunningTools* current();
    static const void* currentOwner();

    // Called by a tool's owner once it has seen the tool end and before it reaps it, so a group
    // is never signalled after its number could have been given to another process.
    void ended(pid_t pid);
    // Registers again a tool that was set aside by ended() while it waited for work, unreaped
    // (a helper that serves many pages), as a tool of this thread's owner; false, registering
    // nothing, while a stop refuses that owner's starts.
    bool adopt(pid_t pid, std::string command);

    // The bounds every tool registered here starts under (settings ToolCpuLimit, ToolMemoryLimit);
    // a change reaches the tools started after it.
    void setLimits(ToolLimits bounds);
    ToolLimits limits() const;

    ToolStopReport stop(const StopRequest& request);
    // Stops only the tools of `owner`; its starts are refused until the call returns.
    ToolStopReport stopOwner(const void* owner, const StopRequest& request);
    void allowStarts();
    bool startsRefused() const;
    std::size_t count() const;

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<pid_t, std::string> tools;
    std::map<pid_t, const void*> toolOwners;
    bool refusing = false;
    ToolLimits bounds;
    std::multiset<const void*> refusedOwners;

    ToolStopReport stopMatching(const StopRequest& request, const void* owner, bool all);
};
