// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Back to the start of the line, and clear it.
constexpr const char* eraseLine = "\r\033[K";

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool takesControlCodes(int fd)
{
    if (::isatty(fd) != 1 || isSet("NO_COLOR"))
        return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

Terminal::Terminal(int fd_)
    : fd(fd_), interactive(takesControlCodes(fd_)), writer([this](const std::stop_token& stop) { writeQueued(stop); })
{
}

Terminal::~Terminal()
{
    // The writer writes what is queued, then ends.
    writer.request_stop();
    writer.join();
}

void Terminal::queue(std::string bytes)
{
    pending += bytes;
    queued.notify_one();
}

void Terminal::writeQueued(const std::stop_token& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        queued.wait(guard, stop, [this] { return !pending.empty(); });
        if (pending.empty())
            return;  // stopped, and everything queued is written
        std::string bytes;
        bytes.swap(pending);
        writing = true;
        guard.unlock();
        writeAll(bytes);
        guard.lock();
        writing = false;
        written.notify_all();
    }
}

void Terminal::flush()
{
    std::unique_lock<std::mutex> guard(lock);
    written.wait(guard, [this] { return pending.empty() && !writing; });
}

void Terminal::writeAll(const std::string& bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a closed or broken standard error loses the text, nothing more
        done += static_cast<std::size_t>(n);
    }
}

// A line longer than the terminal would wrap, and "\r" could then no longer take it back.
std::string Terminal::fitted(const std::string& text) const
{
    winsize size{};
    std::size_t columns = 80;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        columns = size.ws_col;
    const std::size_t limit = columns > 1 ? columns - 1 : 1;
    // Counted in characters of UTF-8: a continuation byte starts no new character.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > limit)
            return text.substr(0, i);
    }
    return text;
}

void Terminal::logLine(const char* line)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!interactive || progress.empty()) {
        queue(line);
        return;
    }
    queue(eraseLine + std::string(line) + progress);
}

void Terminal::setProgress(const std::string& text)
{
    if (!interactive)
        return;
    std::lock_guard<std::mutex> guard(lock);
    const std::string next = fitted(text);
    if (next == progress)
        return;
    progress = next;
    queue(eraseLine + progress);
}
