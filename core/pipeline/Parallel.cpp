// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parallel.h"

#include "RunningTools.h"
#include "ToolSlots.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

unsigned usableCores()
{
    // The processors this process may run on, so a program started under taskset or in a
    // container with fewer cores does not oversubscribe them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned toolProcessCount(int toolProcesses)
{
    const unsigned cores = usableCores();
    // More than four processes per core only costs memory and thrashes; a huge setting would
    // also start threads without end.
    if (toolProcesses > 0)
        return std::min(static_cast<unsigned>(toolProcesses), 4 * cores);
    return cores;
}

void forEachInParallel(std::size_t count, unsigned processes, const std::atomic<bool>* abort,
                       const std::function<void(std::size_t)>& work)
{
    forEachInParallel(count, processes, abort, nullptr, work);
}

void forEachInParallel(std::size_t count, unsigned processes, const std::atomic<bool>* abort, const SlotClaim* claim,
                       const std::function<void(std::size_t)>& work)
{
    auto aborted = [abort] { return abort != nullptr && abort->load(std::memory_order_acquire); };
    auto lastStarted = [claim](std::size_t index, std::size_t total) {
        if (claim != nullptr && claim->allStarted && index + 1 == total)
            claim->allStarted();
    };

    if (processes <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count && !aborted(); ++i) {
            lastStarted(i, count);
            work(i);
        }
        return;
    }

    // Each runner takes the next index, so pictures start in list order; the abort flag is
    // looked at before each start, never during one. A runner holds its slot from one call to
    // the next unless an earlier book waits for one.
    ToolSlots* const slots = claim != nullptr ? claim->pool : nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex startLock;
    // The runners' tools belong to the book of the thread that called.
    RunningTools* const tools = RunningTools::current();
    const void* owner = RunningTools::currentOwner();
    auto runner = [&] {
        RunningTools::OwnerScope scope(tools, owner);
        bool holding = false;
        for (;;) {
            if (next.load() >= count)
                break;
            if (slots != nullptr && !holding) {
                holding = slots->acquire(claim->order, processes, abort);
                if (!holding)
                    break;
            }
            std::size_t index;
            {
                std::lock_guard<std::mutex> guard(startLock);
                if (aborted())
                    break;
                index = next.fetch_add(1);
                if (index >= count)
                    break;
            }
            lastStarted(index, count);
            work(index);
            if (holding && !slots->keep(claim->order))
                holding = false;
        }
        if (holding)
            slots->release();
    };

    std::size_t threadCount = std::min<std::size_t>(processes, count);
    std::vector<std::jthread> threads;
    threads.reserve(threadCount - 1);
    for (std::size_t t = 1; t < threadCount; ++t)
        threads.emplace_back(runner);
    runner();
    for (auto& thread : threads)
        thread.join();
}
