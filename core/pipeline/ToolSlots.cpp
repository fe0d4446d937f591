// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolSlots.h"

#include <atomic>

bool ToolSlots::acquire(uint64_t order, unsigned capacity, const std::atomic<bool>* abort)
{
    const auto aborted = [abort] { return abort != nullptr && abort->load(); };
    std::unique_lock<std::mutex> guard(lock);
    const auto entry = waiting.insert(order);
    while (!(used < capacity && *waiting.begin() == order)) {
        if (aborted()) {
            waiting.erase(entry);
            // The place this claim passed over may be the next claim's.
            freed.notify_all();
            return false;
        }
        freed.wait_for(guard, abortLook);
    }
    waiting.erase(entry);
    ++used;
    // With more than one place free, the next claim in line may take one at once.
    freed.notify_all();
    return true;
}

void ToolSlots::release()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        --used;
    }
    freed.notify_all();
}

bool ToolSlots::keep(uint64_t order)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (waiting.empty() || *waiting.begin() >= order)
            return true;
        --used;
    }
    freed.notify_all();
    return false;
}

unsigned ToolSlots::inUse() const
{
    std::lock_guard<std::mutex> guard(lock);
    return used;
}

std::size_t ToolSlots::waitingClaims() const
{
    std::lock_guard<std::mutex> guard(lock);
    return waiting.size();
}
