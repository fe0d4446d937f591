// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t signalPipe = -1;
pid_t ownerProcess = 0;

extern "C" void onStopSignal(int signo)
{
    // A tool's process between fork and exec still has this handler and is still in our
    // process group: a Ctrl-C then must not count twice for us.
    if (::getpid() != ownerProcess)
        return;
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signo);
    // A full pipe only drops a repeat of a signal already waiting to be read.
    if (::write(signalPipe, &byte, 1) < 0) {}
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a signal from failing a read or wait that happens to be running.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

SignalPipe::SignalPipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    signalPipe = writeEnd.get();
    ownerProcess = ::getpid();
    setHandler(onStopSignal);
}

SignalPipe::~SignalPipe()
{
    if (!readEnd)
        return;
    // The handler is gone before the pipe it writes into.
    setHandler(SIG_DFL);
    signalPipe = -1;
}

int SignalPipe::take()
{
    if (!readEnd)
        return 0;
    unsigned char byte = 0;
    if (::read(readEnd.get(), &byte, 1) != 1)
        return 0;
    return byte;
}
