// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "support/UniqueFd.h"

// Owns one open directory stream and closes it on every path; the only owner of a DIR* in the
// program.
class DirStream {
public:
    DirStream() = default;
    // Opens the directory at `path`; an empty path is the current directory.
    explicit DirStream(const std::string& path);
    // Reads the directory open at `fd`, which belongs to the stream from here on (and is closed
    // at once when it cannot be read as a directory).
    explicit DirStream(UniqueFd fd);
    ~DirStream();
    DirStream(DirStream&& other) noexcept;
    DirStream& operator=(DirStream&& other) noexcept;
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;

    // A stream of its own over the directory open at `dirFd`, which stays the caller's.
    static DirStream duplicate(int dirFd);

    explicit operator bool() const { return dir != nullptr; }
    // The descriptor the stream reads, for the *at() calls on its entries.
    int fd() const;
    // Every entry name but "." and "..", in the order the file system gives; false when reading
    // failed part way (the names read so far are kept).
    bool readNames(std::vector<std::string>& names);

private:
    DIR* dir = nullptr;
};

// The entry names of the directory at `path` ("." and ".." left out), sorted by their bytes so
// that a walk gives the same order on every file system; empty when it cannot be read.
std::vector<std::string> sortedEntryNames(const std::string& path);
// The same into `names`; false, with errno telling why, when the directory cannot be opened or
// read whole.
bool readSortedEntryNames(const std::string& path, std::vector<std::string>& names);
