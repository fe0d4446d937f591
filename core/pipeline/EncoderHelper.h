// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "support/Frames.h"
#include "support/UniqueFd.h"

class RunningTools;

// One running inkfold-encode (the built-in encoder, apps/inkfold-encode), which takes page after
// page over a pipe. A helper is used by one tool slot at a time; it runs under the tool
// limits (the CPU bound is sent with each page, as the helper lives for many), is registered
// with the RunningTools of the scope that started it like every tool (while it serves a book,
// as a tool of that book), and is started again after it ended.
class EncoderHelper {
public:
    // `starts`, when given, counts every start of this helper too.
    explicit EncoderHelper(std::string program, std::atomic<unsigned>* starts = nullptr)
        : path(std::move(program)), startCounter(starts)
    {
    }
    ~EncoderHelper() { close(); }
    EncoderHelper(const EncoderHelper&) = delete;
    EncoderHelper& operator=(const EncoderHelper&) = delete;

    struct Reply {
        enum Kind {
            Answered,    // `message` holds the helper's answer
            Ended,       // the helper ended before it answered (a crash, a bound, a stop)
            NotStarted,  // the helper could not be started (`startError` is the errno)
        };
        Kind kind = NotStarted;
        Message message;
        ChildProcess::Status ended;  // how it ended, for Ended
        LimitHit limit = LimitHit::None;
        ToolLimits limits;  // the bounds it ran under
        int startError = 0;
    };

    // Sends `request` and waits for the answer, starting the helper first when none runs.
    Reply ask(const Message& request);
    // Starts the helper now, when none runs; false when it could not be started.
    bool startNow() { return child.running() || start() == 0; }
    // Ends the helper (its input is closed, so it leaves by itself) and waits for it.
    void close();
    // Closes its input without waiting: close() then only waits. Helpers that end together
    // leave side by side instead of one after another.
    void letGo();
    bool running() const { return child.running(); }
    const std::string& program() const { return path; }
    // How many times this helper was started.
    unsigned starts() const { return started; }
    // A helper waiting in the pool is no running tool: a stop neither signals nor lists it.
    void park();
    // Back to work for the book of this thread's scope: false (and the helper closed) while a
    // stop refuses its starts.
    bool unpark();

private:
    int start();
    ChildProcess::Status collect();

    std::string path;
    ChildProcess child;
    RunningTools* registry = nullptr;  // where the running helper is registered
    ToolLimits startedLimits;          // the registry's bounds when it started
    std::atomic<unsigned>* startCounter;
    UniqueFd toHelper;
    UniqueFd fromHelper;
    std::unique_ptr<MessageReader> reader;
    unsigned started = 0;
};

// The helpers of one run context, one for each tool slot in use: a slot takes one for a page
// and gives it back, so a run starts a helper per slot, not per page.
class EncoderHelpers {
public:
    EncoderHelpers() = default;
    ~EncoderHelpers() { closeIdle(); }
    EncoderHelpers(const EncoderHelpers&) = delete;
    EncoderHelpers& operator=(const EncoderHelpers&) = delete;

    // A helper of `program` for the caller alone until it is given back (a running one when
    // there is one, or one being started by warmUp()).
    std::unique_ptr<EncoderHelper> take(const std::string& program);
    void giveBack(std::unique_ptr<EncoderHelper> helper);
    // Starts helpers of `program`, each on a thread of its own, until `count` are running: called
    // as a book is unpacked, so that its first pages find them started (a start loads a hundred
    // libraries). They start under the calling thread's RunningTools, as a book's tool only once
    // a page takes one.
    void warmUp(const std::string& program, unsigned count);
    // Ends the helpers nobody holds (the worker has gone idle).
    void closeIdle();
    // Helper starts of this pool's helpers since it was made.
    unsigned starts() const;

private:
    // Puts a running helper with the idle ones.
    void keep(std::unique_ptr<EncoderHelper> helper);

    mutable std::mutex lock;
    std::condition_variable warmed;
    std::vector<std::unique_ptr<EncoderHelper>> idle;
    unsigned lent = 0;     // taken and not given back
    unsigned warming = 0;  // being started by warmUp()
    std::string warmingProgram;
    std::vector<std::jthread> starters;
    std::atomic<unsigned> helperStarts{0};
};

// Lends a helper of EncoderHelpers for one scope.
class BorrowedHelper {
public:
    BorrowedHelper(EncoderHelpers& from, const std::string& program) : pool(from), helper(from.take(program)) {}
    ~BorrowedHelper() { pool.giveBack(std::move(helper)); }
    BorrowedHelper(const BorrowedHelper&) = delete;
    BorrowedHelper& operator=(const BorrowedHelper&) = delete;
    EncoderHelper* operator->() { return helper.get(); }

private:
    EncoderHelpers& pool;
    std::unique_ptr<EncoderHelper> helper;
};
