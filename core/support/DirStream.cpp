// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DirStream.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

DirStream::DirStream(const std::string& path) : dir(::opendir(path.empty() ? "." : path.c_str())) {}

DirStream::DirStream(UniqueFd fd) : dir(fd ? ::fdopendir(fd.get()) : nullptr)
{
    if (dir != nullptr)
        fd.release();
}

DirStream::~DirStream()
{
    if (dir != nullptr)
        ::closedir(dir);
}

DirStream::DirStream(DirStream&& other) noexcept : dir(std::exchange(other.dir, nullptr)) {}

DirStream& DirStream::operator=(DirStream&& other) noexcept
{
    if (this != &other) {
        if (dir != nullptr)
            ::closedir(dir);
        dir = std::exchange(other.dir, nullptr);
    }
    return *this;
}

DirStream DirStream::duplicate(int dirFd) { return DirStream(UniqueFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0))); }

int DirStream::fd() const { return dir != nullptr ? ::dirfd(dir) : -1; }

bool DirStream::readNames(std::vector<std::string>& names)
{
    if (dir == nullptr)
        return false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    return errno == 0;
}

std::vector<std::string> sortedEntryNames(const std::string& path)
{
    std::vector<std::string> names;
    DirStream(path).readNames(names);
    std::sort(names.begin(), names.end());
    return names;
}

bool readSortedEntryNames(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DirStream stream(path);
    if (!stream)
        return false;
    const bool whole = stream.readNames(names);
    const int error = errno;
    std::sort(names.begin(), names.end());
    errno = error;
    return whole;
}
