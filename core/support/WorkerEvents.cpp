// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WorkerEvents.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

WorkerEvents::WorkerEvents() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WorkerEvents::notify()
{
    if (!fd)
        return;
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(fd.get(), &one, sizeof one);
    static_cast<void>(ignored);
}

void WorkerEvents::drain()
{
    if (!fd)
        return;
    std::uint64_t count = 0;
    ssize_t ignored = ::read(fd.get(), &count, sizeof count);
    static_cast<void>(ignored);
}
