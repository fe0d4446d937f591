// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The time a run has left, from the pages per second it has managed so far.
class RunPace {
public:
    using Clock = std::chrono::steady_clock;

    // The run (re)starts now with `pagesDone` pages behind it (a run started again after a stop
    // counts only what it does itself).
    void restart(Clock::time_point now, uint64_t pagesDone);
    // Nothing is known until the run has done a page of its own.
    std::optional<std::chrono::seconds> left(Clock::time_point now, uint64_t pagesDone, uint64_t pagesTotal) const;

private:
    Clock::time_point start{};
    uint64_t startPages = 0;
};

// "42 s left", "3 min 05 s left", "1 h 20 min left"; without an estimate "Estimating time left".
std::string timeLeftText(const std::optional<std::chrono::seconds>& left);
