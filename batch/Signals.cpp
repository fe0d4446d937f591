#include "batch/Signals.h"

#include <fcntl.h>
#include <poll.h>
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
    if (::write(signalPipe, &byte, 1) < 0) {
    }
    errno = savedErrno;
}

// Waits for SIGINT and SIGTERM through a pipe that poll can watch, if wanted together with one
// more descriptor. The two mask functions share one signal set and belong around the start of
// other threads: block, start them, then unblock.
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    signalPipe = writeEnd;
    ownerProcess = ::getpid();

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a signal from failing a read or wait that happens to be running.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    if (readEnd < 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    signalPipe = -1;
    ::close(writeEnd);
    ::close(readEnd);
}

int StopSignals::wait(std::chrono::milliseconds timeout)
{
    if (readEnd < 0) {
        ::usleep(static_cast<useconds_t>(timeout.count()) * 1000U);
        return 0;
    }
    pollfd entry {readEnd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return 0;
    unsigned char byte = 0;
    if (::read(readEnd, &byte, 1) != 1)
        return 0;
    return byte;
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
