// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

int StopSignals::wait(std::chrono::milliseconds timeout)
{
    if (!pipe.installed()) {
        ::usleep(static_cast<useconds_t>(timeout.count()) * 1000U);
        return 0;
    }
    pollfd entry{pipe.readFd(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return 0;
    return pipe.take();
}

int StopSignals::wait(std::chrono::milliseconds timeout, int wakeFd)
{
    if (wakeFd < 0)
        return wait(timeout);
    pollfd entries[2] = {{wakeFd, POLLIN, 0}, {pipe.readFd(), POLLIN, 0}};
    if (::poll(entries, pipe.installed() ? 2 : 1, static_cast<int>(timeout.count())) <= 0)
        return 0;
    return pipe.installed() && (entries[1].revents & POLLIN) != 0 ? pipe.take() : 0;
}

void StopSignals::blockInThreadsStartedNow()
{
    const sigset_t set = stopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StopSignals::unblockInThisThread()
{
    const sigset_t set = stopSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
