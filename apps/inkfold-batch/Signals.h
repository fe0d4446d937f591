// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT and SIGTERM as values for the main loop, which waits on the signal pipe between
// its looks at the list.

#include <chrono>

#include "support/SignalPipe.h"

class StopSignals {
public:
    // Installs the handlers; at most one instance at a time.
    StopSignals() = default;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool installed() const { return pipe.installed(); }

    // Waits up to `timeout` for a signal; returns its number, or 0 when none came.
    int wait(std::chrono::milliseconds timeout);
    // The same, and also returns (0) as soon as `wakeFd` becomes readable.
    int wait(std::chrono::milliseconds timeout, int wakeFd);

    // Keeps the signals from threads started after this call (they inherit the mask),
    // so that only the calling thread is interrupted by them.
    static void blockInThreadsStartedNow();
    static void unblockInThisThread();

private:
    SignalPipe pipe;
};
