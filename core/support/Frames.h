// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The messages Inkfold and its encoder helper exchange over a pipe: a list of fields, written
// as the field count on a line of its own, then each field as its length in bytes on a line and
// the bytes. A field may hold any byte (a path with a line feed in it stays one field).
using Message = std::vector<std::string>;

// Writes the whole message to `fd`; false when the pipe is closed or fails.
bool writeMessage(int fd, const Message& message);

// Reads messages from one descriptor, keeping what it read past the end of a message.
class MessageReader {
public:
    explicit MessageReader(int descriptor) : fd(descriptor) {}

    // The next message; nothing at the end of the stream, on a read error or on a malformed
    // message (more than `maxFields` fields, a field over `maxFieldBytes`, not a number where
    // one belongs).
    std::optional<Message> next(std::size_t maxFields = 64, std::size_t maxFieldBytes = 1 << 20);

private:
    bool fill();
    std::optional<std::size_t> readNumber();

    int fd;
    std::string buffer;
    std::size_t at = 0;
};
