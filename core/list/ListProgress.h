// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How far the work on a list has come, in figures any front end can show: books, pages, and the
// share of the work done, weighed by the sources' sizes (a large book counts for more than a
// small one). Core code: no toolkit, read on the thread that owns the list.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class SourceList;

struct ListProgress {
    int books = 0;
    int done = 0;
    int failed = 0;
    // Pages of the books analysed so far (failed ones left out), and how many of them are converted.
    uint64_t pages = 0;
    uint64_t pagesDone = 0;
    // 0 to 1.
    double workDone = 0.0;

    // What is still to come at the pace so far; nothing while no work has been done.
    std::optional<std::chrono::seconds> timeLeft(std::chrono::steady_clock::duration elapsed) const;
};

ListProgress listProgress(const SourceList& list);

// "0:42", "12:05", "3:07:55".
std::string clockText(std::chrono::seconds duration);
