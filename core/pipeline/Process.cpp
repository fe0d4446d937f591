// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Subprocess.h"
#include "log/Log.h"

namespace {

constexpr std::size_t errorLinesKept = 1000;

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd = UniqueFd(ends[0]);
    writeEnd = UniqueFd(ends[1]);
    return true;
}

// Reads standard error (and standard output, when `output` is open) until the program has
// closed both, so that a tool that writes a lot never stalls on a full pipe. Of standard error
// only the end is kept.
void readUntilEnd(UniqueFd& error, UniqueFd& output, const Command& command, RunResult& result)
{
    char chunk[16384];
    while (error || output) {
        pollfd watched[2];
        nfds_t count = 0;
        for (const UniqueFd* fd : {&error, &output})
            if (*fd)
                watched[count++] = pollfd{fd->get(), POLLIN, 0};
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            UniqueFd& fd = watched[i].fd == error.get() ? error : output;
            const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                fd.reset();
                continue;
            }
            const auto size = static_cast<std::size_t>(got);
            if (&fd == &error) {
                result.errorOutput.append(chunk, size);
                if (result.errorOutput.size() > 2 * errorOutputKept)
                    result.errorOutput.erase(0, result.errorOutput.size() - errorOutputKept);
                continue;
            }
            const std::size_t room = command.outputLimit - result.output.size();
            result.output.append(chunk, std::min(room, size));
            if (size > room) {
                result.truncated = true;
                if (command.whenFull == Command::WhenFull::Close)
                    fd.reset();
            }
        }
    }
    if (result.errorOutput.size() > errorOutputKept)
        result.errorOutput.erase(0, result.errorOutput.size() - errorOutputKept);
}

void logStartFailure(const Command& command, int error)
{
    if (!command.quietStart && error != ECANCELED)
        CSingleton<CLog>::Instance()->Print("CreateProcess failed (%d)", error);
}

}  // namespace

std::vector<std::string> splitWords(const std::string& text)
{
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
            for (++i; i < size && text[i] != '\''; ++i)
                word += text[i];
        } else if (c == '"') {
            inWord = true;
            for (++i; i < size && text[i] != '"'; ++i) {
                const char next = i + 1 < size ? text[i + 1] : '\0';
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

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

void Command::show(const std::string& shown)
{
    if (!text.empty() || !args.empty())
        text += ' ';
    text += shown;
}

Command& Command::word(const std::string& word)
{
    show(word);
    args.push_back(word);
    return *this;
}

Command& Command::quotedWord(const std::string& word, const std::string& prefix)
{
    show(prefix + quoted(word));
    args.push_back(prefix + word);
    return *this;
}

Command& Command::options(const std::string& optionText)
{
    show(optionText);
    for (std::string& word : splitWords(optionText))
        args.push_back(std::move(word));
    return *this;
}

Command& Command::endWithSpace()
{
    text += ' ';
    return *this;
}

int niceValue(Priority priority)
{
    switch (priority) {
    case Priority::Idle: return 19;
    case Priority::BelowNormal: return 10;
    case Priority::Normal: return 0;
    case Priority::AboveNormal: return -5;
    }
    return 10;
}

RunResult run(const Command& command)
{
    SpawnOptions options;
    options.environment = command.environment;
    if (command.priority)
        options.nice = niceValue(*command.priority);
    options.workingDirectory = command.workingDirectory;

    RunResult result;
    UniqueFd errorRead, errorWrite, outputRead, outputWrite;
    if (!makePipe(errorRead, errorWrite) || (command.outputLimit > 0 && !makePipe(outputRead, outputWrite))) {
        result.startError = errno;
        logStartFailure(command, result.startError);
        return result;
    }
    options.standardError = errorWrite.get();
    if (outputWrite)
        options.standardOutput = outputWrite.get();

    SpawnResult started = spawnProcess(command.args, options);
    // Only the child holds the write ends now, so the reads end when the program does.
    errorWrite.reset();
    outputWrite.reset();
    if (started.error != 0) {
        result.startError = started.error;
        logStartFailure(command, started.error);
        return result;
    }

    readUntilEnd(errorRead, outputRead, command, result);
    const ChildProcess::Status status = started.child.wait();
    result.limits = started.limits;
    result.limit = limitHit(status, started.limits);
    // A program ended by a signal has no exit code.
    if (status.exited) {
        result.outcome = RunResult::ExitCode;
        result.exitCode = static_cast<uint32_t>(status.exitCode);
    } else {
        result.outcome = RunResult::NoExitCode;
    }
    return result;
}

std::vector<std::string> lastErrorLines(const std::string& errorOutput)
{
    std::string text = errorOutput;
    if (text.size() > errorLinesKept) {
        // Only whole lines: the cut one is left out.
        text.erase(0, text.size() - errorLinesKept);
        const std::size_t firstBreak = text.find_first_of("\r\n");
        text.erase(0, firstBreak == std::string::npos ? 0 : firstBreak + 1);
    }
    std::vector<std::string> lines;
    std::string line;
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
            line += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
        }
    }
    endLine();
    return lines;
}

void logFailedCommand(const Command& command, const RunResult& result)
{
    CLog* log = CSingleton<CLog>::Instance();
    log->Print("Command = %s", command.text.c_str());
    for (const std::string& line : lastErrorLines(result.errorOutput))
        log->Print("%s", line.c_str());
}

void logLimitHit(const RunResult& result, const std::string& file)
{
    const ToolLimits& limits = result.limits;
    const LimitHit limit = result.limit;
    if (limit == LimitHit::CpuTime)
        CSingleton<CLog>::Instance()->Print("Tool ended by its CPU time bound (%u s): %s", limits.cpuSeconds,
                                            file.c_str());
    else if (limit == LimitHit::Memory)
        CSingleton<CLog>::Instance()->Print("Tool ended, most likely by its memory bound (%u MB): %s", limits.memoryMB,
                                            file.c_str());
}
