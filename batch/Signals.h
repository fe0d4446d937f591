#pragma once
// SIGINT and SIGTERM as values: the handler only writes the signal's number into a pipe,
// and the main loop reads it when it wakes.

#include <chrono>

class StopSignals {
public:
    // Installs the handlers; at most one instance at a time.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool installed() const { return readEnd >= 0; }

    // Waits up to `timeout` for a signal; returns its number, or 0 when none came.
    int wait(std::chrono::milliseconds timeout);

    // Keeps the signals from threads started after this call (they inherit the mask),
    // so that only the calling thread is interrupted by them.
    static void blockInThreadsStartedNow();
    static void unblockInThisThread();

private:
    int readEnd = -1;
    int writeEnd = -1;
};
