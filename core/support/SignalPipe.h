// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT and SIGTERM as values: the handler only writes the signal's number into a pipe, and
// the owner reads it wherever it waits (a poll, a socket notifier).

#include "support/UniqueFd.h"

class SignalPipe {
public:
    // Installs the handlers; at most one instance at a time. Without a pipe nothing is installed.
    SignalPipe();
    // Puts the default handlers back.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool installed() const { return readEnd.valid(); }
    // The non-blocking end to wait on; -1 when not installed.
    int readFd() const { return readEnd.get(); }
    // The number of the next signal waiting in the pipe, or 0 when none is.
    int take();

private:
    UniqueFd readEnd;
    UniqueFd writeEnd;
};
