// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Subprocess.h"

// What became of one external program.
struct RunResult {
    enum Outcome { NotStarted, NoExitCode, ExitCode };
    Outcome outcome = NotStarted;
    uint32_t exitCode = 0;
    // The end of what the program wrote to standard error (at most errorOutputKept bytes).
    std::string errorOutput;
    // The bound that ended it, if one did.
    LimitHit limit = LimitHit::None;
};

constexpr std::size_t errorOutputKept = 4096;

// The log line for a tool that a bound ended, naming the file it worked on; nothing otherwise.
void logLimitHit(LimitHit limit, const std::string& file);

// One command: the text that the log shows ("Command = %s") and the exact argument vector
// the program is started with (never through a shell). Built piece by piece, so that the two
// always say the same: each piece adds its words to `args` and what it shows to `text`,
// separated from the piece before by one space.
struct CommandLine {
    std::string text;
    std::vector<std::string> args;
    // Exit codes from 1 up to this one are warnings, not failures (7-Zip's 1).
    uint32_t highestWarningCode = 0;
    // Where the program starts; empty keeps the inherited directory.
    std::string workingDirectory = {};

    // A word shown as it is (an option Inkfold writes).
    CommandLine& word(const std::string& word);
    // A word shown in double quotes after `prefix` (a path: "-o" and "/d/" show -o"/d/").
    CommandLine& quotedWord(const std::string& word, const std::string& prefix = {});
    // Option text shown as written (also when empty), its words split as a shell would.
    CommandLine& options(const std::string& text);
    // The text ends with a space.
    CommandLine& endWithSpace();

private:
    void show(const std::string& shown);
};

// `text` in double quotes, as a command's text shows a path.
std::string quoted(const std::string& text);

// Splits option text the way a shell splits words (quotes and backslashes honoured),
// with no expansion of any kind.
std::vector<std::string> splitWords(const std::string& text);

// Starts the program of `command` with standard input from /dev/null, at the nice value of
// `priorityClass`, and waits for it without a time limit. Logs "CreateProcess failed (%d)"
// when it cannot start (not while a stop refuses starts: that is no failure). `environment`
// entries ("NAME=value") are added to the inherited ones. The result holds the exit code
// whenever the program ended normally, also when `wantExitCode` is false (that flag is kept
// for callers, who then only look at "it ran"), and the end of its standard error.
RunResult runHidden(const CommandLine& command, uint32_t priorityClass, bool wantExitCode,
                    const std::vector<std::string>& environment = {});

// The last lines of a program's standard error, together at most about 1,000 bytes, empty
// lines left out and control characters shown as '?'.
std::vector<std::string> lastErrorLines(const std::string& errorOutput);

// The lines that follow a tool's failure line in the log: "Command = %s", then the last
// lines of the tool's standard error.
void logFailedCommand(const CommandLine& command, const RunResult& result);

// Like runHidden, and what the program prints on standard output is handed back in `output`;
// a program that cannot start is not logged (the callers ask questions that have a fallback).
// Once more than `limit` bytes came, reading stops and the pipe is closed: the program ends
// by SIGPIPE at its next write (`truncated` is set), so a huge answer costs nothing more.
struct CapturedRun {
    RunResult run;
    std::string output;
    bool truncated = false;
};
CapturedRun runCapturing(const CommandLine& command, uint32_t priorityClass, std::size_t limit,
                         const std::vector<std::string>& environment = {});

// The nice value for a priority class: 64 -> 19, 16384 -> 10, 32 -> 0, 32768 -> -5.
// Any other value gets 10, the default class's, so a damaged setting never raises a tool.
int niceForPriorityClass(uint32_t priorityClass);
