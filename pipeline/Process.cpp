// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Subprocess.h"
#include "log/Log.h"

namespace {

// Builds command lines, runs them as child processes and reports failures to the log. A Command
// grows two forms side by side: the argument list that is executed and the text that is logged.
// run opens the pipes, spawns the child, drains its output through readUntilEnd and only then
// waits for it, because a child blocked on a full pipe would never exit. The outcome travels in a
// RunResult, from which logFailedCommand takes the error output.
constexpr std::size_t errorLinesKept = 1000;

// Reads the program's standard error to its end, keeping only the last bytes: a tool that
// writes a lot must never stall on a full pipe.
std::string drainKeepingTail(int fd)
{
    std::string kept;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        kept.append(chunk, static_cast<std::size_t>(got));
        if (kept.size() > 2 * errorOutputKept)
            kept.erase(0, kept.size() - errorOutputKept);
    }
    if (kept.size() > errorOutputKept)
        kept.erase(0, kept.size() - errorOutputKept);
    return kept;
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text)
{
    // Follows shell quoting without any expansion. Pieces that touch join into one word: a"b c"'d'
    // gives the single word ab cd.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // also true for a word that is only an empty pair of quotes
    const std::size_t size = text.size();

    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            // Everything up to the next single quote is literal; an unclosed quote runs to the end.
            inWord = true;
            // Starts past the opening quote and stops on the closing one, which the outer loop's
            // ++i then steps over.
            for (++i; i < size && text[i] != '\''; ++i)
                word += text[i];
        } else if (c == '"') {
            inWord = true;
            for (++i; i < size && text[i] != '"'; ++i) {
                const char next = i + 1 < size ? text[i + 1] : '\0';
                // Within double quotes a backslash escapes only these four characters and a line
                // break; before anything else it stays in the word.
                if (text[i] == '\\' && (next == '"' || next == '\\' || next == '$' || next == '`')) {
                    word += next;
                    ++i;
                } else if (text[i] == '\\' && next == '\n') {
                    ++i;
                } else {
                    word += text[i];
                }
            }
        } else if (c == '\\') {
            if (i + 1 >= size) {
                word += c;  // a lone backslash at the end stands for itself
                inWord = true;
            } else if (text[i + 1] == '\n') {
                ++i;  // a line continuation joins the lines
            } else {
                // Outside quotes the next character is taken literally, so a backslash before a
                // blank keeps the blank inside the word.
                word += text[++i];
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Quotes inside the text are not escaped. quotedWord uses this for the shown text only and passes
// the bare word as the argument.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

void CommandLine::show(const std::string& shown)
{
    if (!text.empty() || !args.empty())
        text += ' ';
    text += shown;
}

CommandLine& CommandLine::word(const std::string& word)
{
    show(word);
    args.push_back(word);
    return *this;
}

CommandLine& CommandLine::quotedWord(const std::string& word, const std::string& prefix)
{
    show(prefix + quoted(word));
    args.push_back(prefix + word);
    return *this;
}

CommandLine& CommandLine::options(const std::string& optionText)
{
    show(optionText);
    for (std::string& word : splitWords(optionText))
        args.push_back(std::move(word));
    return *this;
}

CommandLine& CommandLine::endWithSpace()
{
    text += ' ';
    return *this;
}

int niceForPriorityClass(uint32_t priorityClass)
{
    switch (priorityClass) {
    case 64: return 19;     // idle
    case 16384: return 10;  // below normal
    case 32: return 0;      // normal
    case 32768: return -5;  // above normal
    default: return 10;     // an unknown value gets the default class, never more than it
    }
}

RunResult runHidden(const CommandLine& command, uint32_t priorityClass, bool wantExitCode,
                    const std::vector<std::string>& environment)
{
    SpawnOptions options;
    options.environment = environment;
    options.nice = niceForPriorityClass(priorityClass);
    options.workingDirectory = command.workingDirectory;

    RunResult result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        CSingleton<CLog>::Instance()->Print("CreateProcess failed (%d)", errno);
        return result;
    }
    UniqueFd errorRead(ends[0]);
    UniqueFd errorWrite(ends[1]);
    options.standardError = errorWrite.get();

    SpawnResult started = spawnProcess(command.args, options);
    // Only the child holds the write end now, so the read ends when the program does.
    errorWrite.reset();
    if (started.error != 0) {
        if (started.error != ECANCELED)
            CSingleton<CLog>::Instance()->Print("CreateProcess failed (%d)", started.error);
        return result;
    }

    result.errorOutput = drainKeepingTail(errorRead.get());
    const ChildProcess::Status status = started.child.wait();
    const LimitHit boundHit = limitHit(status, toolLimits());
    // A program ended by a signal has no exit code; the outcome says so whether or not the
    // caller asked for the code, since "it ran" is all such a caller looks at.
    static_cast<void>(wantExitCode);
    result.limit = boundHit;
    if (status.exited) {
        result.outcome = RunResult::ExitCode;
        result.exitCode = static_cast<uint32_t>(status.exitCode);
    } else {
        result.outcome = RunResult::NoExitCode;
    }
    return result;
}

CapturedRun runCapturing(const CommandLine& command, uint32_t priorityClass, std::size_t limit,
                         const std::vector<std::string>& environment)
{
    CapturedRun captured;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return captured;
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    SpawnOptions options;
    options.environment = environment;
    options.nice = niceForPriorityClass(priorityClass);
    options.standardOutput = writeEnd.get();
    options.workingDirectory = command.workingDirectory;
    SpawnResult started = spawnProcess(command.args, options);
    // Only the child holds the write end now, so reading ends when it is gone.
    writeEnd.reset();
    if (started.error != 0)
        return captured;

    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (captured.output.size() + static_cast<std::size_t>(got) > limit) {
            captured.truncated = true;
            break;
        }
        captured.output.append(chunk, static_cast<std::size_t>(got));
    }
    readEnd.reset();

    const ChildProcess::Status status = started.child.wait();
    const LimitHit boundHit = limitHit(status, toolLimits());
    captured.run.limit = boundHit;
    if (status.exited) {
        captured.run.outcome = RunResult::ExitCode;
        captured.run.exitCode = static_cast<uint32_t>(status.exitCode);
    } else {
        captured.run.outcome = RunResult::NoExitCode;
    }
    return captured;
}

std::vector<std::string> lastErrorLines(const std::string& errorOutput)
{
    std::string text = errorOutput;
    // Despite its name errorLinesKept counts bytes, so this keeps the last 1000 characters.
    if (text.size() > errorLinesKept) {
        // Only whole lines: the cut one is left out.
        text.erase(0, text.size() - errorLinesKept);
        const std::size_t firstBreak = text.find_first_of("\r\n");
        // Without a line break in the tail nothing more is removed, and the end of that one long
        // line is kept.
        text.erase(0, firstBreak == std::string::npos ? 0 : firstBreak + 1);
    }
    std::vector<std::string> lines;
    std::string line;
    // Drops blank lines, including the empty one between the \r and \n of a single line end.
    auto endLine = [&] {
        if (line.find_first_not_of(" \t") != std::string::npos)
            lines.push_back(line);
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            endLine();
        } else {
            const auto byte = static_cast<unsigned char>(c);
            // Control characters become '?', so a tool's escape sequences do not reach the log.
            // Tabs and bytes from 0x80 up stay, which keeps UTF-8 text whole.
            line += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
        }
    }
    // The last line may have no line break after it.
    endLine();
    return lines;
}

void logFailedCommand(const CommandLine& command, const RunResult& result)
{
    CLog* log = CSingleton<CLog>::Instance();
    log->Print("Command = %s", command.text.c_str());
    for (const std::string& line : lastErrorLines(result.errorOutput))
        log->Print("%s", line.c_str());
}

void logLimitHit(LimitHit limit, const std::string& file)
{
    // The bounds printed are those toolLimits gives now. Any other value of `limit` logs nothing.
    const ToolLimits limits = toolLimits();
    if (limit == LimitHit::CpuTime)
        CSingleton<CLog>::Instance()->Print("Tool ended by its CPU time bound (%u s): %s", limits.cpuSeconds,
                                            file.c_str());
    else if (limit == LimitHit::Memory)
        CSingleton<CLog>::Instance()->Print("Tool ended, most likely by its memory bound (%u MB): %s", limits.memoryMB,
                                            file.c_str());
}
