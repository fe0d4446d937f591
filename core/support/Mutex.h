// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

// A re-entrant lock: a thread that holds it may take it again (a line logged while the
// log window's queue is locked on the same thread must not deadlock).
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    bool try_lock() { return mutex.try_lock(); }

private:
    std::recursive_mutex mutex;
};

template <class M>
class ScopedLock {
public:
    explicit ScopedLock(M& m) : held(m) { held.lock(); }
    ~ScopedLock() { held.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    M& held;
};
