// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class ToolSlots;

// How many processes a stage may run at once for a ToolProcesses setting: 0 means one per
// processor core, a negative value counts as 0, and no setting gives more than four per core.
unsigned toolProcessCount(int toolProcesses);

// How a stage's runs share the run's tool slots with the other books in flight.
struct SlotClaim {
    // The run's pool (RunContext::toolSlots()); none: the runs take no slot.
    ToolSlots* pool = nullptr;
    // The job's place in the queue: an earlier job's runs get free slots first.
    uint64_t order = 0;
    // Called once the last run has started, so the worker may start the next book.
    std::function<void()> allStarted;
};

// Calls work(i) for i = 0 .. count-1, starting them in index order, with at most `processes`
// calls running at once. Once *abort is set no further call starts; the running ones finish
// before this returns. With one process everything runs on the calling thread. With a claim,
// every call also holds one of the claim's tool slots while it runs.
void forEachInParallel(std::size_t count, unsigned processes, const std::atomic<bool>* abort, const SlotClaim* claim,
                       const std::function<void(std::size_t)>& work);
void forEachInParallel(std::size_t count, unsigned processes, const std::atomic<bool>* abort,
                       const std::function<void(std::size_t)>& work);
