// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wake-up for a front end that waits on descriptors: the worker notifies whenever a record's
// status or progress may have changed, and the front end polls readFd() instead of waking
// every few milliseconds to look.

#include "support/UniqueFd.h"

class WorkerEvents {
public:
    WorkerEvents();

    // Never blocks; many notifications before a wait wake it once.
    void notify();
    // Readable while a notification is pending; -1 when none could be made.
    int readFd() const { return fd.get(); }
    // Clears the pending notifications.
    void drain();

    WorkerEvents(const WorkerEvents&) = delete;
    WorkerEvents& operator=(const WorkerEvents&) = delete;

private:
    UniqueFd fd;
};
