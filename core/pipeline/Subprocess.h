// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/UniqueFd.h"

class RunningTools;

// A started child process. It is always reaped: wait() collects it, and an owner that goes
// away without waiting waits for it then, so no zombie is ever left behind.
class ChildProcess {
public:
    struct Status {
        bool exited = false;  // false: ended by a signal
        int exitCode = 0;
        int signal = 0;         // the signal that ended it, when not exited
        double cpuSeconds = 0;  // user and system time of the child and what it waited for
    };

    ChildProcess() = default;
    // `registry`: where the process is registered while it runs (none: nowhere).
    explicit ChildProcess(int processId, RunningTools* registry = nullptr) : pid(processId), tools(registry) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : pid(other.pid), tools(other.tools) { other.pid = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid > 0; }
    int id() const { return pid; }
    // Waits without a time limit.
    Status wait();

private:
    int pid = -1;
    RunningTools* tools = nullptr;
};

struct SpawnOptions {
    // Entries "NAME=value" that replace or extend the inherited environment.
    std::vector<std::string> environment;
    // The nice value the child sets for itself before it starts the program.
    std::optional<int> nice;
    // Where the child's standard input comes from; -1 is /dev/null.
    int standardInput = -1;
    // Where the child's standard output and error go; -1 sends them to /dev/null.
    int standardOutput = -1;
    int standardError = -1;
    // The directory the program starts in; empty keeps the inherited one.
    std::string workingDirectory;
    // No CPU-time bound from the tool limits: for a helper that lives for many pieces of work
    // and bounds each of them itself (the address-space bound still holds).
    bool boundsCpuItself = false;
    // No address-space bound before exec: for a program of Inkfold's own built with the
    // address sanitizer, whose shadow memory alone passes any such bound as it starts. It is given the
    // bound as an argument and sets it itself once it runs.
    bool boundsMemoryItself = false;
};

// Bounds that every tool run gets, set in the child before exec; 0 means no bound. CPU time
// counts every thread of the tool; the address space bounds its whole virtual memory.
struct ToolLimits {
    unsigned cpuSeconds = 0;
    unsigned memoryMB = 0;
};

// Which bound, if any, ended a tool: SIGXCPU (or SIGKILL after the CPU time passed the bound)
// is the CPU bound; a crash signal while an address-space bound is set is most likely that
// bound (a failed allocation aborts ImageMagick and Ghostscript).
enum class LimitHit { None, CpuTime, Memory };
LimitHit limitHit(const ChildProcess::Status& status, ToolLimits limits);

struct SpawnResult {
    ChildProcess child;
    // 0 when the program was started, otherwise the errno of the failed start.
    int error = 0;
    // The bounds it was started under (its registry's, RunningTools::limits()).
    ToolLimits limits;
};

// Starts args[0] with exactly `args`, never through a shell. Standard input is /dev/null
// (standard output and error as the options say), the child leads a process group of its own, inherits no descriptor
// but the three standard ones, runs under the tool limits, and is registered with RunningTools until it has ended.
// While a stop refuses starts nothing is started and `error` is ECANCELED.
SpawnResult spawnProcess(const std::vector<std::string>& args, const SpawnOptions& options);

// The inherited environment with `additions` merged in ("NAME=value"; a name given again
// replaces the inherited entry).
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions);
