// SPDX-License-Identifier: GPL-3.0-or-later
#include "Subprocess.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RunningTools.h"

extern char** environ;

namespace {

double seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

LimitHit limitHit(const ChildProcess::Status& status, ToolLimits limits)
{
    if (status.exited)
        return LimitHit::None;
    if (limits.cpuSeconds != 0 &&
        (status.signal == SIGXCPU || (status.signal == SIGKILL && status.cpuSeconds >= limits.cpuSeconds)))
        return LimitHit::CpuTime;
    if (limits.memoryMB != 0 && (status.signal == SIGABRT || status.signal == SIGSEGV || status.signal == SIGBUS))
        return LimitHit::Memory;
    return LimitHit::None;
}

ChildProcess::~ChildProcess()
{
    if (pid > 0)
        wait();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        if (pid > 0)
            wait();
        pid = other.pid;
        tools = other.tools;
        other.pid = -1;
    }
    return *this;
}

ChildProcess::Status ChildProcess::wait()
{
    Status status;
    if (pid <= 0)
        return status;
    // First see the end without reaping: until it is reaped the child's number (and its group's)
    // cannot be reused, so a stop that signals registered groups never hits a stranger.
    siginfo_t info{};
    int seen;
    do {
        seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (seen < 0 && errno == EINTR);
    if (tools != nullptr)
        tools->ended(pid);

    int raw = 0;
    rusage usage{};
    pid_t got;
    do {
        got = ::wait4(pid, &raw, 0, &usage);
    } while (got < 0 && errno == EINTR);
    pid = -1;
    if (got <= 0)
        return status;
    status.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (WIFEXITED(raw)) {
        status.exited = true;
        status.exitCode = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions)
{
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text(*entry);
        bool replaced = false;
        for (const auto& addition : additions)
            if (nameOf(addition) == nameOf(text))
                replaced = true;
        if (!replaced)
            merged.push_back(std::move(text));
    }
    merged.insert(merged.end(), additions.begin(), additions.end());
    return merged;
}

namespace {

// Makes `from` the descriptor `to` of the child; a descriptor already in place only loses
// its close-on-exec flag. Only async-signal-safe calls: this runs between fork and exec.
bool placeDescriptor(int from, int to)
{
    if (from == to)
        return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) == to;
}

[[noreturn]] void failInChild(int reportFd)
{
    int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    static_cast<void>(ignored);
    ::_exit(127);
}

// Every tool is forked by this one thread, which lives as long as the process. A tool asks to
// be killed when its parent goes (PR_SET_PDEATHSIG), and the kernel takes the thread that forked
// it for its parent: forked by a worker or page thread, the tool would die when that thread
// ended, and it would outlive a killed Inkfold no better.
// It is the process's, not a run context's, on purpose: the thread holds no state of any list
// (each start brings its own registry and bounds), and one long-lived parent for every tool is
// what the death signal needs. Its thread is detached and never joined for the same reason.
class Forker {
public:
    static Forker& instance()
    {
        // Never destroyed: a static destructor must not pull the thread's state away while a
        // late tool start still waits on it.
        static Forker* forker = new Forker;
        return *forker;
    }

    // Forks; the child runs `inChild`, which never returns. The child's pid, or -1 with `error`.
    pid_t fork(const std::function<void()>& inChild, int& error)
    {
        std::lock_guard<std::mutex> one(requestLock);
        std::unique_lock<std::mutex> guard(lock);
        request = &inChild;
        answered = false;
        changed.notify_all();
        changed.wait(guard, [this] { return answered; });
        error = answerError;
        return answerPid;
    }

private:
    Forker()
    {
        // The thread takes no signal meant for the process.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        std::thread(&Forker::run, this).detach();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    [[noreturn]] void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return request != nullptr; });
            const pid_t pid = ::fork();
            if (pid == 0) {
                (*request)();
                ::_exit(127);
            }
            answerError = pid < 0 ? errno : 0;
            answerPid = pid;
            request = nullptr;
            answered = true;
            changed.notify_all();
        }
    }

    std::mutex requestLock;  // one start at a time
    std::mutex lock;
    std::condition_variable changed;
    const std::function<void()>* request = nullptr;
    bool answered = false;
    pid_t answerPid = -1;
    int answerError = 0;
};

}  // namespace

SpawnResult spawnProcess(const std::vector<std::string>& args, const SpawnOptions& options)
{
    SpawnResult result;
    if (args.empty() || args[0].empty()) {
        result.error = ENOENT;
        return result;
    }

    // Everything the child needs is prepared here: after fork only async-signal-safe calls
    // are allowed, since another thread may hold the allocator's lock.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    UniqueFd nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd discard(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nullInput.valid() || !discard.valid()) {
        result.error = errno;
        return result;
    }
    const int input = options.standardInput >= 0 ? options.standardInput : nullInput.get();
    const int output = options.standardOutput >= 0 ? options.standardOutput : discard.get();
    const int errorOutput = options.standardError >= 0 ? options.standardError : discard.get();
    const char* workingDirectory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int reportFds[2];
    if (::pipe2(reportFds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    UniqueFd reportRead(reportFds[0]);
    UniqueFd reportWrite(reportFds[1]);

    const bool setNice = options.nice.has_value();
    const int niceValue = options.nice.value_or(0);
    RunningTools* const registry = RunningTools::current();
    const ToolLimits limits = registry != nullptr ? registry->limits() : ToolLimits{};
    result.limits = limits;
    const bool boundCpu = limits.cpuSeconds != 0 && !options.boundsCpuItself;
    const bool boundMemory = limits.memoryMB != 0 && !options.boundsMemoryItself;
    // The soft CPU bound sends SIGXCPU; the hard one, a little later, SIGKILL for a tool that
    // catches the first.
    const rlimit cpu{limits.cpuSeconds, static_cast<rlim_t>(limits.cpuSeconds) + 5};
    const rlimit memory{static_cast<rlim_t>(limits.memoryMB) << 20, static_cast<rlim_t>(limits.memoryMB) << 20};

    std::string commandText;
    for (const auto& arg : args)
        commandText += (commandText.empty() ? "" : " ") + arg;

    RunningTools::StartGuard startGuard(registry);
    if (startGuard.refused()) {
        result.error = ECANCELED;
        return result;
    }
    const pid_t parent = ::getpid();
    const std::function<void()> inChild = [&] {
        // Dies with Inkfold, however Inkfold ends; a parent that has gone already is seen too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);

        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &defaults, nullptr);

        ::setpgid(0, 0);
        // Set here, before exec, so that every thread the program starts inherits it.
        // Where lowering the value is not permitted the child keeps the inherited one.
        if (setNice)
            ::setpriority(PRIO_PROCESS, 0, niceValue);
        if (boundCpu)
            ::setrlimit(RLIMIT_CPU, &cpu);
        if (boundMemory)
            ::setrlimit(RLIMIT_AS, &memory);

        if (!placeDescriptor(input, STDIN_FILENO) || !placeDescriptor(output, STDOUT_FILENO) ||
            !placeDescriptor(errorOutput, STDERR_FILENO))
            failInChild(reportWrite.get());
        if (workingDirectory != nullptr && ::chdir(workingDirectory) != 0)
            failInChild(reportWrite.get());
        // Descriptors that other threads opened without close-on-exec stay out of the child.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);

        ::execve(argv[0], argv.data(), envp.data());
        failInChild(reportWrite.get());
    };
    int forkError = 0;
    const pid_t pid = Forker::instance().fork(inChild, forkError);
    if (pid < 0) {
        result.error = forkError;
        return result;
    }

    result.child = ChildProcess(pid, registry);
    // Also set from here, so the group exists whichever side runs first.
    ::setpgid(pid, pid);
    startGuard.registerChild(pid, std::move(commandText));
    startGuard.release();
    reportWrite.reset();

    int childError = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        result.child.wait();
        result.error = childError != 0 ? childError : ENOEXEC;
    }
    return result;
}
