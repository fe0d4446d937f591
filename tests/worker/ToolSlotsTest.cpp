// SPDX-License-Identifier: GPL-3.0-or-later
// One pool of tool slots for every book in flight: a free slot goes to the earliest book that
// waits for one, and a book's runs never take slots an earlier book is waiting for.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/Parallel.h"
#include "pipeline/ToolSlots.h"

namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Slots : public testing::Test {
protected:
    ToolSlots slots;
};

TEST_F(Slots, AFreedSlotGoesToTheEarliestClaimWaiting)
{
    ASSERT_TRUE(slots.acquire(5, 1, nullptr));
    std::mutex lock;
    std::vector<uint64_t> granted;
    std::vector<std::thread> waiters;
    for (const uint64_t order : {30, 10, 20}) {
        const std::size_t before = slots.waitingClaims();
        waiters.emplace_back([&, order] {
            ASSERT_TRUE(slots.acquire(order, 1, nullptr));
            {
                std::lock_guard<std::mutex> guard(lock);
                granted.push_back(order);
            }
            slots.release();
        });
        ASSERT_TRUE(waitUntil([&] { return slots.waitingClaims() == before + 1; }));
    }
    slots.release();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(granted, (std::vector<uint64_t>{10, 20, 30}));
    EXPECT_EQ(slots.inUse(), 0U);
}

TEST_F(Slots, AHeldSlotIsKeptUnlessAnEarlierClaimWaits)
{
    ASSERT_TRUE(slots.acquire(20, 1, nullptr));
    EXPECT_TRUE(slots.keep(20)) << "nobody waits";

    std::thread later([&] {
        EXPECT_TRUE(slots.acquire(30, 1, nullptr));
        slots.release();
    });
    ASSERT_TRUE(waitUntil([&] { return slots.waitingClaims() == 1; }));
    EXPECT_TRUE(slots.keep(20)) << "a later claim waits";

    std::atomic<bool> earlierGranted{false};
    std::thread earlier([&] {
        EXPECT_TRUE(slots.acquire(10, 1, nullptr));
        earlierGranted.store(true);
        slots.release();
    });
    ASSERT_TRUE(waitUntil([&] { return slots.waitingClaims() == 2; }));
    EXPECT_FALSE(slots.keep(20)) << "an earlier claim waits";
    earlier.join();
    later.join();
    EXPECT_TRUE(earlierGranted.load());
    EXPECT_EQ(slots.inUse(), 0U);
}

TEST_F(Slots, AWaitEndsWithoutASlotOnAbort)
{
    ASSERT_TRUE(slots.acquire(1, 1, nullptr));
    std::atomic<bool> abort{false};
    std::atomic<int> outcome{-1};
    std::thread waiter([&] { outcome.store(slots.acquire(2, 1, &abort) ? 1 : 0); });
    ASSERT_TRUE(waitUntil([&] { return slots.waitingClaims() == 1; }));
    abort.store(true);
    waiter.join();
    EXPECT_EQ(outcome.load(), 0);
    EXPECT_EQ(slots.waitingClaims(), 0U);
    EXPECT_EQ(slots.inUse(), 1U);
    slots.release();
}

// Two books' runs side by side on two slots: the later book's runs start only once every run of
// the earlier one has started, and never more run at once than there are slots.
TEST_F(Slots, ALaterBookRunsOnlyOnSlotsTheEarlierOneLeavesIdle)
{
    constexpr unsigned capacity = 2;
    constexpr std::size_t runs = 6;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> started;  // the book of each run, in start order
    std::size_t firstStarted = 0;
    int running = 0;
    int mostRunning = 0;
    bool released = false;
    auto work = [&](int book) {
        return [&, book](std::size_t index) {
            std::unique_lock<std::mutex> guard(lock);
            started.push_back(book);
            firstStarted += book == 1 ? 1 : 0;
            mostRunning = std::max(mostRunning, ++running);
            changed.notify_all();
            // The earlier book's first runs wait until the later book's runners wait for slots.
            // Each of its runs lasts until the next one is under way: a runner takes its run
            // before it starts it, so without that the last run, taken but not yet started, could
            // start after the later book's first, on the slot the runner of the run before left.
            changed.wait(guard,
                         [&] { return released && (book != 1 || index + 1 == runs || firstStarted > index + 1); });
            --running;
        };
    };

    SlotClaim first{&slots, 1, {}};
    SlotClaim second{&slots, 2, {}};
    std::thread one([&] { forEachInParallel(runs, capacity, nullptr, &first, work(1)); });
    ASSERT_TRUE(waitUntil([&] { return slots.inUse() == capacity; }));
    std::thread two([&] { forEachInParallel(runs, capacity, nullptr, &second, work(2)); });
    ASSERT_TRUE(waitUntil([&] { return slots.waitingClaims() == capacity; }));
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    one.join();
    two.join();

    EXPECT_EQ(started, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_LE(mostRunning, static_cast<int>(capacity));
    EXPECT_EQ(slots.inUse(), 0U);
}

}  // namespace
