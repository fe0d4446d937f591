// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::size_t lineBufferSize = 1024;

// Closes the log file on every path out of the append.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// "a": append, created when missing; "e": the descriptor is not inherited by the tools we start.
FileHandle openForAppend(const std::string& name) { return FileHandle(std::fopen(name.c_str(), "ae")); }

}  // namespace

std::size_t formatLogStamp(const timespec& time, char* buffer, std::size_t size)
{
    // localtime_r: lines are stamped on the UI thread and the worker at once.
    tm local{};
    localtime_r(&time.tv_sec, &local);
    std::size_t length = std::strftime(buffer, size, "%Y-%m-%d %T", &local);
    const auto millis = static_cast<unsigned short>(time.tv_nsec / 1000000);
    const int added = std::snprintf(buffer + length, size - length, ".%03hu ", millis);
    if (added > 0)
        length += static_cast<std::size_t>(added);
    return length;
}

CLog::~CLog() = default;

void CLog::Print(const char* format, ...)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char line[lineBufferSize];
    std::size_t length = formatLogStamp(now, line, sizeof line);

    // Room for the message: everything but the line feed and the terminating zero.
    const std::size_t messageRoom = sizeof line - length - 2;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line + length, messageRoom + 1, format, args);
    va_end(args);
    if (written > 0)
        length += static_cast<std::size_t>(written) < messageRoom ? static_cast<std::size_t>(written) : messageRoom;
    line[length] = '\n';
    line[length + 1] = '\0';

    {
        // Held for the whole append, so the line goes to the old file or the new one, never a torn name.
        std::lock_guard<std::recursive_mutex> guard(fileNameLock);
        if (!fileName.empty()) {
            if (FileHandle file = openForAppend(fileName))
                std::fwrite(line, 1, length + 1, file.get());
        }
    }

    // Held around the call, so SetCallback can promise that the old sink is no longer running.
    std::lock_guard<std::recursive_mutex> guard(callbackLock);
    const std::shared_ptr<const Callback> sink = callback;
    if (sink && *sink)
        (*sink)(line);
}

int CLog::SetLogFile(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> guard(fileNameLock);
    fileName = name;
    if (fileName.empty())
        return -1;
    // The test open creates the file, so it exists as soon as logging to a file is on.
    return openForAppend(fileName) ? 0 : -1;
}

void CLog::SetCallback(Callback sink)
{
    std::shared_ptr<const Callback> replacement;
    if (sink)
        replacement = std::make_shared<const Callback>(std::move(sink));
    std::lock_guard<std::recursive_mutex> guard(callbackLock);
    callback = std::move(replacement);
}
