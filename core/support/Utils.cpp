// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "support/DirStream.h"
#include "support/UniqueFd.h"

namespace {

constexpr mode_t ownerAll = S_IRWXU;

// Opens the directory `name` inside `parent` without following a link. A directory we own
// but may not read or search gets owner rights first, so its content can still go.
UniqueFd openDirectoryNoFollow(int parent, const char* name)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd dir(openat(parent, name, flags));
    if (!dir.valid() && errno == EACCES) {
        // AT_SYMLINK_NOFOLLOW: a link swapped in meanwhile fails instead of passing the change on.
        struct stat info {};
        if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
            fchmodat(parent, name, (info.st_mode & 07777) | ownerAll, AT_SYMLINK_NOFOLLOW) == 0)
            dir = UniqueFd(openat(parent, name, flags));
    }
    if (dir.valid()) {
        // Removing entries needs write and search rights on the directory itself.
        struct stat info {};
        if (fstat(dir.get(), &info) == 0 && (info.st_mode & ownerAll) != ownerAll)
            fchmod(dir.get(), (info.st_mode & 07777) | ownerAll);
    }
    return dir;
}

bool removeEntry(int parent, const char* name);

// Removes everything inside `dir`; true when all of it went. Keeps going after a failure so
// that as much as possible is removed.
bool removeContent(UniqueFd dir)
{
    DirStream stream(std::move(dir));
    if (!stream)
        return false;
    const int dirFd = stream.fd();

    // Every name is read before anything is removed: removing while reading may make readdir
    // skip entries.
    std::vector<std::string> names;
    bool ok = stream.readNames(names);
    for (const std::string& name : names)
        ok = removeEntry(dirFd, name.c_str()) && ok;
    return ok;
}

// Removes `name` inside `parent`: a directory with its content, anything else (a link
// included) as itself.
bool removeEntry(int parent, const char* name)
{
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(parent, name, 0) == 0;

    UniqueFd dir = openDirectoryNoFollow(parent, name);
    if (!dir.valid()) {
        // Replaced by something else since the look: remove that as itself.
        if (errno == ENOTDIR || errno == ELOOP)
            return unlinkat(parent, name, 0) == 0;
        return false;
    }
    const bool contentGone = removeContent(std::move(dir));
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && contentGone;
}

bool deletePath(const std::string& path)
{
    std::string target = path;
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..")
        return false;

    UniqueFd parent;
    int parentFd = AT_FDCWD;
    if (slash != std::string::npos) {
        const std::string parentPath = slash == 0 ? std::string("/") : target.substr(0, slash);
        parent = UniqueFd(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid())
            return false;
        parentFd = parent.get();
    }
    return removeEntry(parentFd, base.c_str());
}

}  // namespace

bool removePath(const std::string& path) { return deletePath(path); }

void DeleteFolder(const std::string& path)
{
    if (!deletePath(path))
        CSingleton<CLog>::Instance()->Print("Failed to delete folder %s", path.c_str());
}

std::string executableDirectory()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return "./";
        if (static_cast<std::size_t>(length) < buffer.size()) {
            const std::string exe(buffer.data(), static_cast<std::size_t>(length));
            const std::size_t slash = exe.rfind('/');
            return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}
