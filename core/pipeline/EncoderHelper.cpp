// SPDX-License-Identifier: GPL-3.0-or-later
#include "EncoderHelper.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunningTools.h"

namespace {

std::string helperTunables()
{
    std::string tunables = "GLIBC_TUNABLES=";
    if (const char* inherited = std::getenv("GLIBC_TUNABLES"); inherited != nullptr && *inherited != '\0')
        tunables += std::string(inherited) + ":";
    return tunables + "glibc.malloc.hugetlb=1";
}

}  // namespace

int EncoderHelper::start()
{
    // One socket for both directions: a helper that has gone makes a write fail instead of
    // raising SIGPIPE in Inkfold.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return errno;
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    SpawnOptions options;
    options.standardInput = theirs.get();
    options.standardOutput = theirs.get();
    options.boundsCpuItself = true;
    // A page's buffers in huge pages: a lossless page faults in some hundred megabytes, at a
    // fault per 4 kB page otherwise (where the system gives huge pages only on request).
    options.environment.push_back(helperTunables());
    registry = RunningTools::current();
    std::vector<std::string> command{path, "--serve"};
#ifdef INKFOLD_ENCODER_SANITIZED
    // The sanitized helper could not start under the bound; it sets it on top of its shadow.
    options.boundsMemoryItself = true;
    if (const unsigned memoryMB = registry != nullptr ? registry->limits().memoryMB : 0U; memoryMB != 0)
        command.push_back("--address-space-mb=" + std::to_string(memoryMB));
#endif
    SpawnResult spawned = spawnProcess(command, options);
    if (spawned.error != 0)
        return spawned.error;
    child = std::move(spawned.child);
    startedLimits = spawned.limits;
    fromHelper = UniqueFd(::dup(ours.get()));
    toHelper = std::move(ours);
    reader = std::make_unique<MessageReader>(fromHelper.get());
    ++started;
    if (startCounter != nullptr)
        startCounter->fetch_add(1);
    return 0;
}

ChildProcess::Status EncoderHelper::collect()
{
    reader.reset();
    toHelper.reset();
    fromHelper.reset();
    return child.wait();
}

EncoderHelper::Reply EncoderHelper::ask(const Message& request)
{
    Reply reply;
    if (!child.running()) {
        reply.startError = start();
        if (reply.startError != 0)
            return reply;
    }
    std::optional<Message> answer;
    if (writeMessage(toHelper.get(), request))
        answer = reader->next();
    if (answer) {
        reply.kind = Reply::Answered;
        reply.message = std::move(*answer);
        return reply;
    }
    // No answer: the helper ended (or broke the protocol, and is ended now).
    if (child.running())
        ::shutdown(toHelper.get(), SHUT_RDWR);
    reply.kind = Reply::Ended;
    reply.ended = collect();
    reply.limits = startedLimits;
    reply.limit = limitHit(reply.ended, startedLimits);
    return reply;
}

void EncoderHelper::park()
{
    if (child.running() && registry != nullptr)
        registry->ended(child.id());
}

bool EncoderHelper::unpark()
{
    if (!child.running() || registry == nullptr)
        return true;
    if (registry->adopt(child.id(), path + " --serve"))
        return true;
    collect();
    return false;
}

void EncoderHelper::letGo()
{
    if (child.running() && toHelper)
        ::shutdown(toHelper.get(), SHUT_RDWR);
}

void EncoderHelper::close()
{
    if (child.running())
        collect();
}

std::unique_ptr<EncoderHelper> EncoderHelpers::take(const std::string& program)
{
    std::unique_ptr<EncoderHelper> helper;
    std::vector<std::unique_ptr<EncoderHelper>> other;
    {
        std::unique_lock<std::mutex> guard(lock);
        // A helper being started is as good as one started: waiting for it costs less than a start.
        warmed.wait(guard, [&] {
            return warming == 0 || warmingProgram != program ||
                std::any_of(idle.begin(), idle.end(), [&](const auto& h) { return h->program() == program; });
        });
        for (auto it = idle.begin(); it != idle.end() && !helper;) {
            if ((*it)->program() == program)
                helper = std::move(*it);
            else
                other.push_back(std::move(*it));
            it = idle.erase(it);
        }
        ++lent;
    }
    // Helpers of another program (the setting changed) are ended outside the lock.
    if (helper && !helper->unpark())
        helper.reset();
    if (!helper)
        helper = std::make_unique<EncoderHelper>(program, &helperStarts);
    return helper;
}

void EncoderHelpers::giveBack(std::unique_ptr<EncoderHelper> helper)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        --lent;
    }
    keep(std::move(helper));
}

void EncoderHelpers::keep(std::unique_ptr<EncoderHelper> helper)
{
    if (helper && helper->running()) {
        helper->park();
        std::lock_guard<std::mutex> guard(lock);
        idle.push_back(std::move(helper));
    }
    warmed.notify_all();
}

void EncoderHelpers::warmUp(const std::string& program, unsigned count)
{
    RunningTools* const tools = RunningTools::current();
    std::lock_guard<std::mutex> guard(lock);
    if (warming != 0 && warmingProgram != program)
        return;
    warmingProgram = program;
    for (auto have = static_cast<unsigned>(idle.size()) + lent + warming; have < count; ++have) {
        ++warming;
        starters.emplace_back([this, program, tools] {
            // Under the calling thread's bounds, but no book's tool: a helper is one only while it
            // serves a book, so stopping the book being unpacked leaves the starting ones be.
            const RunningTools::OwnerScope scope(tools, nullptr);
            auto helper = std::make_unique<EncoderHelper>(program, &helperStarts);
            helper->startNow();
            {
                std::lock_guard<std::mutex> counted(lock);
                --warming;
            }
            keep(std::move(helper));
        });
    }
}

void EncoderHelpers::closeIdle()
{
    std::vector<std::jthread> starting;
    {
        std::lock_guard<std::mutex> guard(lock);
        starting.swap(starters);
    }
    // The helpers being started join the idle ones first, so that none is left running.
    starting.clear();
    std::vector<std::unique_ptr<EncoderHelper>> closing;
    {
        std::lock_guard<std::mutex> guard(lock);
        closing.swap(idle);
    }
    // Outside the lock. All are told first, then waited for: each takes a few milliseconds to
    // leave (its libraries unload), which fifteen helpers in a row would add up.
    for (const auto& helper : closing)
        helper->letGo();
}

unsigned EncoderHelpers::starts() const { return helperStarts.load(); }
