// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WorkerEvents.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

WorkerEvents::WorkerEvents() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WorkerEvents::~WorkerEvents()
{
    if (fd >= 0)
        ::close(fd);
}

void WorkerEvents::notify()
{
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    static_cast<void>(ignored);
}

void WorkerEvents::drain()
{
    if (fd < 0)
        return;
    std::uint64_t count = 0;
    ssize_t ignored = ::read(fd, &count, sizeof count);
    static_cast<void>(ignored);
}
