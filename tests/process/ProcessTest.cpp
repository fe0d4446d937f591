// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "pipeline/Image.h"
#include "pipeline/Process.h"
#include "pipeline/RunningTools.h"

namespace {

// Runs a helper program through run(), which starts a command and reports how it ended, what it
// printed and which bound it hit. The helper's first argument selects its behaviour, such as
// exiting with a code, dying by a signal or printing a number of bytes, so the tables can state
// outcome, output and log lines exactly. Later tests cover what a child inherits, whether
// descriptors or children stay behind, the bounds on time and memory, and the splitting of option
// text. Environment and tool bounds belong to the whole test process, so the tests that set them
// also clear them.
const std::string helper = INKFOLD_TEST_HELPER;

// Fills both forms of a command: `args` with the exact words and `text` with the same words quoted
// for reading, so {"exit", "3"} gives "exit" "3" with quotes and a trailing blank. Quotes inside a
// word aren't escaped in the text. An empty list gives an empty command, which the start failure
// tests use.
Command commandOf(std::vector<std::string> args)
{
    Command command;
    for (const auto& arg : args)
        command.text += "\"" + arg + "\" ";
    // Moved only after the loop, which still reads the words.
    command.args = std::move(args);
    return command;
}

// The program's own path has to be the first argument, as everywhere in a Command.
Command helperCommand(std::vector<std::string> args)
{
    args.insert(args.begin(), helper);
    return commandOf(std::move(args));
}

// Runs `command` at normal priority with `environment` added.
RunResult runNormal(Command command, const std::vector<std::string>& environment = {})
{
    command.priority = Priority::Normal;
    command.environment = environment;
    return run(command);
}

// The iteration holds a descriptor of its own while it counts. It is included every time, so
// comparing two counts is still exact.
int openDescriptorCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        static_cast<void>(entry);
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// What becomes of a program that started

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    RunResult::Outcome outcome;
    uint32_t exitCode;
};

class RunnerOutcome : public testing::TestWithParam<RunCase> {};

TEST_P(RunnerOutcome, ReportsTheEndOfTheProgramAndLogsNothing)
{
    const RunCase& c = GetParam();
    LogCapture log;
    const RunResult result = runNormal(helperCommand(c.args));
    EXPECT_EQ(result.outcome, c.outcome);
    // A program ended by a signal has no exit code; the zero in those rows is filler.
    if (c.outcome == RunResult::ExitCode) {
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
    EXPECT_TRUE(log.lines().empty());
}

// 255 is the highest exit code a process can hand back, and it must arrive as an ordinary code,
// not as a failure. Signals 9 and 15 both give NoExitCode. In the last two rows the helper checks
// its own situation and reports it through its exit code.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerOutcome,
    testing::Values(RunCase{"ExitZero", {"exit", "0"}, RunResult::ExitCode, 0},
                    RunCase{"ExitThree", {"exit", "3"}, RunResult::ExitCode, 3},
                    RunCase{"Exit255", {"exit", "255"}, RunResult::ExitCode, 255},
                    RunCase{"KilledBySignal", {"signal", "9"}, RunResult::NoExitCode, 0},
                    RunCase{"TerminatedBySignal", {"signal", "15"}, RunResult::NoExitCode, 0},
                    // Nothing reads what the child prints, so it must not be able to fill a pipe and hang.
                    RunCase{"OutputBeyondAPipe", {"print", "1048576"}, RunResult::ExitCode, 0},
                    RunCase{"ErrorOutputBeyondAPipe", {"stderr", "1048576", "x"}, RunResult::ExitCode, 0},
                    RunCase{"StandardInputAtItsEndAtOnce", {"stdin"}, RunResult::ExitCode, 0},
                    RunCase{"LeadsItsOwnProcessGroup", {"pgrp"}, RunResult::ExitCode, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Runner, ReportsTheExitCodeAlsoWhenReadingOutput)
{
    Command command = helperCommand({"out", "answer", "7"});
    // Far more than the six bytes of "answer", so reading ends with the output and not at the
    // limit.
    command.outputLimit = 100;
    const RunResult result = run(command);
    EXPECT_EQ(result.outcome, RunResult::ExitCode);
    EXPECT_EQ(result.exitCode, 7u);
    EXPECT_EQ(result.output, "answer");
}

// Standard output is read up to the limit while standard error is drained beside it: neither
// pipe ever fills and stalls the program.
struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    // 0 leaves standard output unread.
    std::size_t limit;
    // Makes a difference only once the output goes past the limit: Drain keeps reading and
    // discards the rest, Close shuts the pipe.
    Command::WhenFull whenFull;
    std::size_t kept;
    bool truncated;
    RunResult::Outcome outcome;
    std::size_t errorKept;
};

class RunnerOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(RunnerOutput, KeepsTheOutputUpToItsLimit)
{
    const OutputCase& c = GetParam();
    Command command = helperCommand(c.args);
    command.outputLimit = c.limit;
    command.whenFull = c.whenFull;
    LogCapture log;
    const RunResult result = run(command);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.output, std::string(c.kept, 'x'));
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.errorOutput.size(), c.errorKept);
    EXPECT_TRUE(log.lines().empty());
}

// Output counts as truncated only when more than the limit arrives: 4096 bytes at a limit of 4096
// are complete. From 1048576 bytes both modes keep 4096, but only the drained program reaches its
// normal exit. Unread output isn't called truncated either. Standard error has its own fixed
// bound, errorOutputKept, and the excess is dropped without stopping the program.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerOutput,
    testing::Values(
        OutputCase{"NotRead", {"print", "100000"}, 0, Command::WhenFull::Close, 0, false, RunResult::ExitCode, 0},
        OutputCase{
            "BelowTheLimit", {"print", "100"}, 4096, Command::WhenFull::Close, 100, false, RunResult::ExitCode, 0},
        OutputCase{
            "ExactlyTheLimit", {"print", "4096"}, 4096, Command::WhenFull::Close, 4096, false, RunResult::ExitCode, 0},
        OutputCase{"DrainedPastTheLimit",
                   {"print", "1048576"},
                   4096,
                   Command::WhenFull::Drain,
                   4096,
                   true,
                   RunResult::ExitCode,
                   0},
        // The program learns of the closed pipe by SIGPIPE at its next write.
        OutputCase{"ClosedPastTheLimit",
                   {"print", "1048576"},
                   4096,
                   Command::WhenFull::Close,
                   4096,
                   true,
                   RunResult::NoExitCode,
                   0},
        OutputCase{"ErrorOutputBesideIt",
                   {"stderr", "1048576", "xxx"},
                   4096,
                   Command::WhenFull::Close,
                   3,
                   false,
                   RunResult::ExitCode,
                   errorOutputKept}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Runner, ToolOutlivesTheThreadThatStartedIt)
{
    // Tools die with Inkfold; the thread that asked for one may end long before the tool does.
    SpawnResult started;
    // join makes sure that the starting thread is gone while the helper still sleeps. On Linux a
    // parent death signal is tied to the thread that created the child, not to the whole process,
    // so a tool started from a short-lived thread could be killed too early.
    std::thread([&] { started = spawnProcess({helper, "sleep", "300"}, {}); }).join();
    ASSERT_EQ(started.error, 0);
    // Waiting happens on another thread than the start, which is allowed because children belong
    // to the process.
    const ChildProcess::Status status = started.child.wait();
    EXPECT_TRUE(status.exited) << "ended by signal " << status.signal;
    EXPECT_EQ(status.exitCode, 0);
}

// ---------------------------------------------------------------------------------------
// Programs that cannot start

struct StartFailureCase {
    const char* name;
    const char* program;  // relative to the test's directory; "" for no program at all
    const char* line;
};

class RunnerStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(RunnerStartFailure, ReportsNotStartedWithTheErrno)
{
    const StartFailureCase& c = GetParam();
    TempDir dir;
    {
        // The script would be valid if it could run, so the missing execute permission is the only
        // reason for its failure.
        std::ofstream(dir.file("plain-file")) << "#!/bin/sh\nexit 0\n";
        ::chmod(dir.file("plain-file").c_str(), 0644);
        std::filesystem::create_directory(dir.file("a-directory"));
    }
    std::vector<std::string> args;
    // With no program the argument list stays empty, without even a program path in it.
    if (c.program[0] != '\0')
        args.push_back(dir.file(c.program));

    LogCapture log;
    const RunResult result = runNormal(commandOf(args));
    EXPECT_EQ(result.outcome, RunResult::NotStarted);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
}

// 2 is ENOENT and 13 is EACCES. A directory gives 13 like a file without execute permission, and
// an empty command is reported as 2, like a program that doesn't exist.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerStartFailure,
    testing::Values(StartFailureCase{"MissingProgram", "no-such-program", "CreateProcess failed (2)\n"},
                    StartFailureCase{"MissingDirectory", "no-such-dir/program", "CreateProcess failed (2)\n"},
                    StartFailureCase{"NotExecutable", "plain-file", "CreateProcess failed (13)\n"},
                    StartFailureCase{"Directory", "a-directory", "CreateProcess failed (13)\n"},
                    StartFailureCase{"EmptyCommand", "", "CreateProcess failed (2)\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// What the child gets

TEST(Runner, PassesEveryArgumentExactlyWithoutAShell)
{
    TempDir dir;
    const std::string file = dir.file("args");
    // Each word is one that a shell would split, drop, expand or unquote; the empty one would
    // vanish if the words were joined and split again.
    const std::vector<std::string> words{"two words", "", "*", "$HOME", "~", "a\"b", "'q'", "%d", "[0]", "x;y|z"};
    std::vector<std::string> args{"args", file};
    args.insert(args.end(), words.begin(), words.end());

    const RunResult result = runNormal(helperCommand(args));
    ASSERT_EQ(result.outcome, RunResult::ExitCode);
    // Checked before the file is read, since its content means nothing if the helper failed.
    ASSERT_EQ(result.exitCode, 0u);

    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> got;
    std::size_t start = 0;
    // NUL is the one byte that can't occur in an argument, so the helper ends each word with it.
    // "two words\0\0*\0" gives "two words", an empty word and "*".
    for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        got.push_back(all.substr(start, end - start));
    EXPECT_EQ(got, words);
}

TEST(Runner, MergesEnvironmentAdditionsWithTheInheritedOnes)
{
    ASSERT_EQ(::setenv("INKFOLD_TEST_INHERITED", "kept", 1), 0);
    ASSERT_EQ(::setenv("INKFOLD_TEST_REPLACED", "old", 1), 0);
    // The name ends at the first equals sign, so the value of the first addition is "a=b". The
    // second must take the place of the inherited "old", not stand beside it.
    const std::vector<std::string> additions{"INKFOLD_TEST_ADDED=a=b", "INKFOLD_TEST_REPLACED=new"};

    struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"INKFOLD_TEST_ADDED", "a=b"},
        {"INKFOLD_TEST_INHERITED", "kept"},
        {"INKFOLD_TEST_REPLACED", "new"},  // and only once
    };
    for (const auto& e : expected) {
        // The helper exits with 0 only if the variable has the given value, so every entry needs a
        // run of its own.
        const RunResult result = runNormal(helperCommand({"env", e.name, e.value}), additions);
        EXPECT_EQ(result.outcome, RunResult::ExitCode) << e.name;
        EXPECT_EQ(result.exitCode, 0u) << e.name;
    }
    ::unsetenv("INKFOLD_TEST_INHERITED");
    ::unsetenv("INKFOLD_TEST_REPLACED");
}

TEST(Runner, ChildInheritsNoDescriptorOpenedWithoutCloseOnExec)
{
    const int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(stray, 0);
    // The stray descriptor has to stay open until the child has finished; closed any earlier,
    // there would be nothing to inherit.
    const RunResult result = runNormal(helperCommand({"fds"}));
    ::close(stray);
    EXPECT_EQ(result.outcome, RunResult::ExitCode);
    EXPECT_EQ(result.exitCode, 0u);
}

struct NiceCase {
    const char* name;
    Priority priority;
    int nice;
};

class RunnerNice : public testing::TestWithParam<NiceCase> {};

TEST_P(RunnerNice, ChildRunsAtTheClassNiceValueAndTheCallerKeepsItsOwn)
{
    const NiceCase& c = GetParam();
    EXPECT_EQ(niceValue(c.priority), c.nice);

    // -1 is a valid nice value as well as the error result of getpriority, so only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    Command command = helperCommand({"nice"});
    command.priority = c.priority;
    const RunResult result = run(command);
    ASSERT_EQ(result.outcome, RunResult::ExitCode);

    // Without the right to lower a nice value the child keeps the inherited one.
    const bool mayLower = ::geteuid() == 0;
    // Raising the value is always permitted, lowering it needs the right. From 0, BelowNormal
    // gives 10 for any user, while AboveNormal gives -5 for root and stays at 0 for others.
    const int expected = (c.nice >= before || mayLower) ? c.nice : before;
    // The helper adds 20 before it exits, because exit codes can't be negative: -5 arrives as 15
    // and 19 as 39.
    EXPECT_EQ(static_cast<int>(result.exitCode) - 20, expected);
    // The priority must be set in the child alone. A process without the right to lower its value
    // could never undo a change to its own.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
}

INSTANTIATE_TEST_SUITE_P(All, RunnerNice,
                         testing::Values(NiceCase{"Idle", Priority::Idle, 19},
                                         NiceCase{"BelowNormal", Priority::BelowNormal, 10},
                                         NiceCase{"Normal", Priority::Normal, 0},
                                         NiceCase{"AboveNormal", Priority::AboveNormal, -5}),
                         [](const auto& row) { return std::string(row.param.name); });

// A sanitizer makes every start many times slower; a tenth of the starts still runs each path
// hundreds of times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int manyStarts = 200;
#else
// Keep this a multiple of four: the loop below cycles through four kinds of start, and the
// expected number of log lines is computed from a quarter of it.
constexpr int manyStarts = 2000;
#endif

// Thousands of jobs each start tools: nothing may stay behind, on any path.
TEST(Runner, LeavesNoDescriptorAndNoChildBehind)
{
    // Taken before the directory and the log capture exist. Both are still alive at the second
    // count, so neither may hold a descriptor open.
    const int before = openDescriptorCount();
    TempDir dir;
    LogCapture log;
    for (int i = 0; i < manyStarts; ++i) {
        // One branch for each way a start can go: an exit code, a signal, a program that is
        // missing, and a query whose output is read.
        switch (i % 4) {
        case 0: runNormal(helperCommand({"exit", "1"})); break;
        case 1: runNormal(helperCommand({"signal", "9"})); break;
        case 2: runNormal(commandOf({dir.file("missing")})); break;
        default: {
            std::string output;
            RunAndReadOutput(helper, {"out", "12 34"}, output);
            break;
        }
        }
    }
    std::string output;
    RunAndReadOutput(dir.file("missing"), {}, output);
    // Adds the path on which output exceeds what is kept. It succeeds and logs nothing.
    RunAndReadOutput(helper, {"print", "1048576"}, output);

    EXPECT_EQ(openDescriptorCount(), before);
    errno = 0;
    // With WNOHANG the result would be 0 for a child still running and its process id for one that
    // ended without being waited for. Only -1 with ECHILD means that no child is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // One start failure line per missing program, one for the last query.
    EXPECT_EQ(log.lines().size(), static_cast<size_t>(manyStarts / 4 + 1));
}

// Every tool run is bounded in CPU time and address space, set in the child before exec; a tool
// ended by a bound gets a log line that names the file it worked on.
struct BoundCase {
    const char* name;
    std::vector<std::string> args;
    // Seconds of CPU time first, then megabytes of address space; 0 sets no bound.
    ToolLimits limits;
    LimitHit want;
    std::string line;
};

class RunnerBound : public testing::TestWithParam<BoundCase> {};

TEST_P(RunnerBound, EndsTheToolAndNamesTheFile)
{
    const BoundCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized helper reserves far more address space than any bound here allows.
    if (c.limits.memoryMB != 0)
        GTEST_SKIP();
#endif
    RunningTools tools;
    tools.setLimits(c.limits);
    const RunningTools::OwnerScope scope(&tools, nullptr);
    LogCapture log;
    const RunResult run = runNormal(helperCommand(c.args));
    EXPECT_EQ(run.limit, c.want);
    logLimitHit(run, "/books/Book.cbz");
    EXPECT_EQ(log.lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line + "\n"});
}

// Allocating 512 MB under a bound of 64 MB must fail, while 16 MB under 512 MB passes. An
// exhausted address space isn't reported by the system as such, so the message says "most likely".
// The last row ends by signal 6, an abort, with no bound set, and that must not be put down to
// memory.
INSTANTIATE_TEST_SUITE_P(
    All, RunnerBound,
    testing::Values(
        BoundCase{
            "CpuTime", {"spin"}, {1, 0}, LimitHit::CpuTime, "Tool ended by its CPU time bound (1 s): /books/Book.cbz"},
        BoundCase{"AddressSpace",
                  {"alloc", "512"},
                  {0, 64},
                  LimitHit::Memory,
                  "Tool ended, most likely by its memory bound (64 MB): /books/Book.cbz"},
        BoundCase{"WithinTheBounds", {"alloc", "16"}, {60, 512}, LimitHit::None, ""},
        BoundCase{"NoBoundSet", {"signal", "6"}, {0, 0}, LimitHit::None, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// Splitting option text into words

struct SplitCase {
    const char* name;
    const char* text;
    std::vector<std::string> words;
};

class SplitWords : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, SplitsLikeAShellWithoutExpanding) { EXPECT_EQ(splitWords(GetParam().text), GetParam().words); }

// Inside double quotes a backslash is dropped before a quote, a backslash or a dollar sign and
// kept before other characters, so other\x stays whole. Inside single quotes it is always literal.
// Quoted and bare pieces that touch form one word, and a pair of empty quotes is a word of its
// own. Incomplete input is no error: an open quote runs to the end, and a final backslash stands
// for itself.
INSTANTIATE_TEST_SUITE_P(
    All, SplitWords,
    testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t\n ", {}},
                    SplitCase{"Plain", "-quality 75", {"-quality", "75"}},
                    SplitCase{"RunsOfBlanks", "  -sDEVICE=png16m \t -r300x300\n", {"-sDEVICE=png16m", "-r300x300"}},
                    SplitCase{"SingleQuotes", "-set comment 'a \"b\" \\c'", {"-set", "comment", "a \"b\" \\c"}},
                    SplitCase{"DoubleQuotes", "\"a b\" c", {"a b", "c"}},
                    SplitCase{"EscapesInDoubleQuotes", "\"q\\\" bs\\\\ d\\$ other\\x\"", {"q\" bs\\ d$ other\\x"}},
                    SplitCase{"BackslashOutsideQuotes", "a\\ b \\\"c\\'", {"a b", "\"c'"}},
                    SplitCase{"EmptyQuotedWords", "'' \"\" x", {"", "", "x"}},
                    SplitCase{"QuotesJoinAWord", "x'y z'\"w v\"u", {"xy zw vu"}},
                    SplitCase{"NoExpansion",
                              "$HOME ~ ~/x *.png {a,b} `id` $(id) %d",
                              {"$HOME", "~", "~/x", "*.png", "{a,b}", "`id`", "$(id)", "%d"}},
                    SplitCase{"LineContinuation", "a\\\nb", {"ab"}},
                    SplitCase{"LoneTrailingBackslash", "a \\", {"a", "\\"}},
                    SplitCase{"UnclosedQuoteRunsToTheEnd", "-comment 'left open", {"-comment", "left open"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
