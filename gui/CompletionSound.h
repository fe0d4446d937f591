// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

struct ca_context;

// The desktop's "dialog-information" sound, played without waiting. Silent where no sound
// system runs: the context is made on first use, and every failure is ignored.
class CompletionSound {
public:
    CompletionSound() = default;
    ~CompletionSound();
    CompletionSound(const CompletionSound&) = delete;
    CompletionSound& operator=(const CompletionSound&) = delete;

    void play();

private:
    std::mutex lock;
    ca_context* context = nullptr;
    bool unavailable = false;
};
