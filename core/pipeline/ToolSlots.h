// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

// The places for tools run side by side, one pool per run context (RunContext::toolSlots()). Every
// book in flight draws from the same pool, and a free place always goes to the earliest claim waiting for one: a later
// book only gets what an earlier one leaves idle, so overlapping books never slow the first down.
class ToolSlots {
public:
    // Waits for a place, with `order` as its rank (lower first) and `capacity` as the pool's
    // size; false, without a place, once *abort is set.
    bool acquire(uint64_t order, unsigned capacity, const std::atomic<bool>* abort);
    void release();
    // Keeps the held place for the next tool of the same claim unless an earlier claim waits
    // for one; then the place goes to it and false says so (acquire again).
    bool keep(uint64_t order);

    unsigned inUse() const;
    std::size_t waitingClaims() const;

private:
    // How often a wait looks at the abort flag.
    static constexpr std::chrono::milliseconds abortLook{20};

    mutable std::mutex lock;
    std::condition_variable freed;
    std::multiset<uint64_t> waiting;
    unsigned used = 0;
};
