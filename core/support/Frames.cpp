// SPDX-License-Identifier: GPL-3.0-or-later
#include "Frames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

bool writeMessage(int fd, const Message& message)
{
    std::string text = std::to_string(message.size()) + "\n";
    for (const std::string& field : message)
        text += std::to_string(field.size()) + "\n" + field;
    std::size_t written = 0;
    while (written < text.size()) {
        // On a socket a peer that has gone is an error, not a SIGPIPE for the whole program.
        ssize_t put = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (put < 0 && errno == ENOTSOCK)
            put = ::write(fd, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

bool MessageReader::fill()
{
    if (at > 0) {
        buffer.erase(0, at);
        at = 0;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// A decimal number of at most 12 digits ended by a line feed.
std::optional<std::size_t> MessageReader::readNumber()
{
    std::size_t value = 0;
    for (std::size_t digits = 0;; ++digits) {
        if (at == buffer.size() && !fill())
            return std::nullopt;
        const char c = buffer[at++];
        if (c == '\n')
            return digits > 0 ? std::optional<std::size_t>(value) : std::nullopt;
        if (c < '0' || c > '9' || digits >= 12)
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
}

std::optional<Message> MessageReader::next(std::size_t maxFields, std::size_t maxFieldBytes)
{
    const std::optional<std::size_t> count = readNumber();
    if (!count || *count > maxFields)
        return std::nullopt;
    Message message;
    message.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        const std::optional<std::size_t> length = readNumber();
        if (!length || *length > maxFieldBytes)
            return std::nullopt;
        while (buffer.size() - at < *length)
            if (!fill())
                return std::nullopt;
        message.emplace_back(buffer, at, *length);
        at += *length;
    }
    return message;
}
