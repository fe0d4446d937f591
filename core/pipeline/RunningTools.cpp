// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningTools.h"

#include <csignal>

namespace {

constexpr std::chrono::milliseconds pollInterval{20};
// SIGKILL ends any process that is not stuck in the kernel; this only keeps a stop from waiting
// for ever on one that is.
constexpr std::chrono::seconds killWait{10};

// The scope of this thread: set and restored only by OwnerScope, on the thread itself.
thread_local RunningTools* threadTools = nullptr;
thread_local const void* threadOwner = nullptr;

}  // namespace

RunningTools::OwnerScope::OwnerScope(RunningTools* tools, const void* owner)
    : previousTools(threadTools), previous(threadOwner)
{
    threadTools = tools;
    threadOwner = owner;
}

RunningTools::OwnerScope::~OwnerScope()
{
    threadTools = previousTools;
    threadOwner = previous;
}

RunningTools* RunningTools::current() { return threadTools; }

const void* RunningTools::currentOwner() { return threadOwner; }

RunningTools::StartGuard::StartGuard(RunningTools* tools) : owner(tools)
{
    if (owner != nullptr)
        lock = std::unique_lock<std::mutex>(owner->lock);
}

bool RunningTools::StartGuard::refused() const
{
    if (owner == nullptr)
        return false;
    return owner->refusing || (threadOwner != nullptr && owner->refusedOwners.count(threadOwner) != 0);
}

void RunningTools::StartGuard::registerChild(pid_t pid, std::string command)
{
    if (owner == nullptr)
        return;
    owner->tools[pid] = std::move(command);
    owner->toolOwners[pid] = threadOwner;
}

void RunningTools::StartGuard::release()
{
    if (lock.owns_lock())
        lock.unlock();
}

void RunningTools::setLimits(ToolLimits limits)
{
    std::lock_guard<std::mutex> guard(lock);
    bounds = limits;
}

ToolLimits RunningTools::limits() const
{
    std::lock_guard<std::mutex> guard(lock);
    return bounds;
}

void RunningTools::ended(pid_t pid)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        toolOwners.erase(pid);
        if (tools.erase(pid) == 0)
            return;
    }
    changed.notify_all();
}

bool RunningTools::adopt(pid_t pid, std::string command)
{
    std::lock_guard<std::mutex> guard(lock);
    if (refusing || (threadOwner != nullptr && refusedOwners.count(threadOwner) != 0))
        return false;
    tools[pid] = std::move(command);
    toolOwners[pid] = threadOwner;
    return true;
}

void RunningTools::allowStarts()
{
    std::lock_guard<std::mutex> guard(lock);
    refusing = false;
}

bool RunningTools::startsRefused() const
{
    std::lock_guard<std::mutex> guard(lock);
    return refusing;
}

std::size_t RunningTools::count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return tools.size();
}

ToolStopReport RunningTools::stop(const StopRequest& request) { return stopMatching(request, nullptr, true); }

ToolStopReport RunningTools::stopOwner(const void* owner, const StopRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        refusedOwners.insert(owner);
    }
    ToolStopReport report = stopMatching(request, owner, false);
    std::lock_guard<std::mutex> guard(lock);
    refusedOwners.erase(refusedOwners.find(owner));
    return report;
}

ToolStopReport RunningTools::stopMatching(const StopRequest& request, const void* owner, bool all)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    ToolStopReport report;
    std::unique_lock<std::mutex> guard(lock);

    const auto interrupted = [&request] { return request.interrupt && request.interrupt(); };
    const auto settled = [&request] { return request.settled && request.settled(); };

    const Clock::time_point graceEnd = start + request.grace;
    while (!settled() && !interrupted() && Clock::now() < graceEnd)
        changed.wait_for(guard, pollInterval);
    if (settled()) {
        report.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        return report;
    }

    report.settledInGrace = false;
    if (all)
        refusing = true;
    const auto matches = [&](pid_t pid) {
        if (all)
            return true;
        const auto it = toolOwners.find(pid);
        return it != toolOwners.end() && it->second == owner;
    };
    const auto anyLeft = [&] {
        for (const auto& entry : tools)
            if (matches(entry.first))
                return true;
        return false;
    };
    // Every registered tool is unreaped, so its group number still belongs to it.
    for (const auto& [pid, command] : tools) {
        if (!matches(pid))
            continue;
        ::kill(-pid, SIGTERM);
        report.ended.push_back({pid, command, SIGTERM});
    }

    const Clock::time_point termEnd = Clock::now() + request.termWait;
    while (anyLeft() && !interrupted() && Clock::now() < termEnd)
        changed.wait_for(guard, pollInterval);

    for (const auto& [pid, command] : tools) {
        if (!matches(pid))
            continue;
        ::kill(-pid, SIGKILL);
        bool known = false;
        for (auto& tool : report.ended) {
            if (tool.pid == pid) {
                tool.signal = SIGKILL;
                known = true;
            }
        }
        if (!known)
            report.ended.push_back({pid, command, SIGKILL});
    }
    changed.wait_for(guard, killWait, [&] { return !anyLeft(); });

    report.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return report;
}
