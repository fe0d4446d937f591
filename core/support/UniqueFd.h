// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it on every path.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : value(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : value(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return value; }
    bool valid() const { return value >= 0; }
    explicit operator bool() const { return valid(); }
    // Hands the descriptor to a new owner (fdopendir, a child's standard stream).
    int release() { return std::exchange(value, -1); }
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    void reset(int fd = -1)
    {
        if (value >= 0)
            ::close(value);
        value = fd;
    }
    // Closes now and reports whether the close succeeded: a late write error shows here.
    bool close() { return ::close(std::exchange(value, -1)) == 0; }

private:
    int value = -1;
};
