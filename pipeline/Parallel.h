#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

// How many processes a stage may run at once for a ToolProcesses setting: 0 means one per
// processor core, a negative value counts as 0, and no setting gives more than four per core.
unsigned toolProcessCount(int toolProcesses);

// Calls work(i) for i = 0 .. count-1, starting them in index order, with at most `processes`
// calls running at once. Once *abort is set no further call starts; the running ones finish
// before this returns. With one process everything runs on the calling thread.
void forEachInParallel(std::size_t count, unsigned processes, const std::atomic<bool>* abort,
                       const std::function<void(std::size_t)>& work);
