// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MarkedDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/DirStream.h"
#include "support/Utils.h"

namespace {

constexpr const char* markerName = ".inkfold-run";
constexpr const char* newMarkerName = ".inkfold-run.new";
constexpr std::size_t randomPart = 6;

}  // namespace

UniqueFd makeMarkedDirectory(const std::string& prefix, std::string& path)
{
    // Until its marker is locked and in place the directory is only a temporary one.
    TemporaryPath made = TemporaryPath::makeDirectory(prefix);
    if (!made)
        return UniqueFd();
    const std::string fresh = made.path() + "/" + newMarkerName;
    UniqueFd marker(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!marker.valid() || ::flock(marker.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::rename(fresh.c_str(), (made.path() + "/" + markerName).c_str()) != 0)
        return UniqueFd();
    path = made.path();
    made.commit();
    const std::string owner = "Inkfold process " + std::to_string(::getpid()) + "\n";
    const ssize_t ignored = ::write(marker.get(), owner.data(), owner.size());
    static_cast<void>(ignored);
    return marker;
}

bool removeIfEnded(const std::string& dir)
{
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    const std::string marker = dir + "/" + markerName;
    UniqueFd held(::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!held.valid())
        return false;
    struct stat markerInfo {};
    if (::fstat(held.get(), &markerInfo) != 0 || !S_ISREG(markerInfo.st_mode))
        return false;
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0)
        return false;  // its process still runs
    DeleteFolder(dir);
    return ::lstat(dir.c_str(), &info) != 0;
}

std::vector<std::string> removeEndedDirectories(const std::string& parent, const std::string& prefix)
{
    std::vector<std::string> removed;
    for (const std::string& name : sortedEntryNames(parent))
        if (name.size() == prefix.size() + randomPart && name.compare(0, prefix.size(), prefix) == 0 &&
            removeIfEnded(parent + name))
            removed.push_back(parent + name);
    return removed;
}

MarkedDirectory::MarkedDirectory(const std::string& prefix)
{
    std::string made;
    lock = makeMarkedDirectory(prefix, made);
    if (lock.valid())
        directory = TemporaryPath(made);
}
