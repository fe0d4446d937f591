#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/UniqueFd.h"

// A started child process. It is always reaped: wait() collects it, and an owner that goes
// away without waiting waits for it then, so no zombie is ever left behind.
class ChildProcess {
public:
    struct Status {
        bool exited = false;   // false: ended by a signal
        int exitCode = 0;
    };

    ChildProcess() = default;
    explicit ChildProcess(int processId) : pid(processId) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept : pid(other.pid) { other.pid = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid > 0; }
    // Waits without a time limit.
    Status wait();

private:
    int pid = -1;
};

struct SpawnOptions {
    // Entries "NAME=value" that replace or extend the inherited environment.
    std::vector<std::string> environment;
    // The nice value the child sets for itself before it starts the program.
    std::optional<int> nice;
    // Where the child's standard output and error go; -1 sends them to /dev/null.
    int standardOutput = -1;
    int standardError = -1;
    // The directory the program starts in; empty keeps the inherited one.
    std::string workingDirectory;
};

struct SpawnResult {
    ChildProcess child;
    // 0 when the program was started, otherwise the errno of the failed start.
    int error = 0;
};

// Starts args[0] with exactly `args`, never through a shell. Standard input is /dev/null, the child leads a process group of its own and inherits no descriptor but
// the three standard ones.
SpawnResult spawnProcess(const std::vector<std::string>& args, const SpawnOptions& options);

// The inherited environment with `additions` merged in ("NAME=value"; a name given again
// replaces the inherited entry).
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions);
