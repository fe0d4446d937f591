// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the sources read from a descriptor (standard input), one at a time, so that a
// list of any length is added as it comes and a stop signal is never kept waiting by a read.

#include <string>

class NameList {
public:
    enum class Next { Name, Wait, End, Error };

    // Names end at `separator` ('\n', or '\0' for the output of find -print0); the last one
    // needs none. Empty names are passed over.
    NameList(int fd, char separator);

    // Name: `name` holds the next one. Wait: nothing more can be read without blocking; wait
    // for `fd()` to become readable. End: the list is over. Error: a read failed (errno set).
    Next next(std::string& name);
    int fd() const { return input; }

private:
    bool takeName(std::string& name);

    int input;
    char separator;
    std::string buffer;
    std::size_t start = 0;  // where the unread part of `buffer` begins
    bool ended = false;
};
