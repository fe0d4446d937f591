// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Subprocess.h"
#include "support/Priority.h"

// What became of one external program.
struct RunResult {
    enum Outcome { NotStarted, NoExitCode, ExitCode };
    Outcome outcome = NotStarted;
    uint32_t exitCode = 0;
    // The end of what the program wrote to standard error (at most errorOutputKept bytes).
    std::string errorOutput;
    // The bound that ended it, if one did.
    LimitHit limit = LimitHit::None;
    // What it wrote to standard output, when the command asked for it (at most outputLimit
    // bytes); `truncated` when it wrote more.
    std::string output;
    bool truncated = false;
    // The errno of a failed start (ECANCELED while a stop refuses starts); 0 once it started.
    int startError = 0;
    // The bounds it ran under.
    ToolLimits limits;
};

constexpr std::size_t errorOutputKept = 4096;

// The log line for a tool that a bound ended, naming the file it worked on; nothing otherwise.
void logLimitHit(const RunResult& result, const std::string& file);

// One run of a program: the text that the log shows ("Command = %s"), the exact argument vector
// it is started with (never through a shell), and how it runs. The text and the arguments are
// built piece by piece, so that the two always say the same: each piece adds its words to
// `args` and what it shows to `text`, separated from the piece before by one space.
struct Command {
    std::string text;
    std::vector<std::string> args;
    // Exit codes from 1 up to this one are warnings, not failures (7-Zip's 1).
    uint32_t highestWarningCode = 0;
    // Where the program starts; empty keeps the inherited directory.
    std::string workingDirectory = {};
    // Entries "NAME=value" added to the inherited environment.
    std::vector<std::string> environment = {};
    // The priority it runs at; none keeps the inherited nice value.
    std::optional<Priority> priority = {};
    // Standard output is read into RunResult::output up to this many bytes; 0 sends it to
    // /dev/null. What comes beyond is read and dropped (Drain), or the pipe is closed so that
    // the program ends by SIGPIPE at its next write (Close): a huge answer then costs nothing more.
    std::size_t outputLimit = 0;
    enum class WhenFull { Drain, Close };
    WhenFull whenFull = WhenFull::Close;
    // A failed start is logged "CreateProcess failed (%d)", unless the caller has a line of its
    // own for it (or a fallback). A start refused by a stop is never logged.
    bool quietStart = false;

    // A word shown as it is (an option Inkfold writes).
    Command& word(const std::string& word);
    // A word shown in double quotes after `prefix` (a path: "-o" and "/d/" show -o"/d/").
    Command& quotedWord(const std::string& word, const std::string& prefix = {});
    // Option text shown as written (also when empty), its words split as a shell would.
    Command& options(const std::string& text);
    // The text ends with a space.
    Command& endWithSpace();

private:
    void show(const std::string& shown);
};

// `text` in double quotes, as a command's text shows a path.
std::string quoted(const std::string& text);

// Splits option text the way a shell splits words (quotes and backslashes honoured),
// with no expansion of any kind.
std::vector<std::string> splitWords(const std::string& text);

// Starts the program of `command` with standard input from /dev/null and waits for it without
// a time limit, reading its standard error (the end is kept) and, when asked, its standard
// output while it runs: a full pipe never stalls it.
RunResult run(const Command& command);

// The last lines of a program's standard error, together at most about 1,000 bytes, empty
// lines left out and control characters shown as '?'.
std::vector<std::string> lastErrorLines(const std::string& errorOutput);

// The lines that follow a tool's failure line in the log: "Command = %s", then the last
// lines of the tool's standard error.
void logFailedCommand(const Command& command, const RunResult& result);

// The nice value of a priority: Idle 19, BelowNormal 10, Normal 0, AboveNormal -5.
int niceValue(Priority priority);
