// SPDX-License-Identifier: GPL-3.0-or-later
#include "Containment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Subprocess.h"
#include "support/DirStream.h"
#include "support/TemporaryPath.h"
#include "support/Utils.h"

namespace {

constexpr mode_t ownerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t ownerAll = S_IRWXU;
constexpr std::size_t copyBufferSize = 64 * 1024;

class TreeWalk {
public:
    PlainTreeResult result;

    // Makes every entry of the open directory `dirFd` (shown as `path`, ending in '/') plain.
    bool plainDirectory(int dirFd, const std::string& path)
    {
        std::vector<std::string> names;
        if (!listNames(dirFd, names))
            return fail(path);
        for (const std::string& name : names) {
            if (!plainEntry(dirFd, path, name))
                return false;
        }
        return true;
    }

private:
    bool fail(const std::string& path)
    {
        result.plain = false;
        result.failedPath = path;
        return false;
    }

    // The names are read before anything changes: removing while reading may skip entries.
    static bool listNames(int dirFd, std::vector<std::string>& names)
    {
        return DirStream::duplicate(dirFd).readNames(names);
    }

    bool plainEntry(int dirFd, const std::string& path, const std::string& name)
    {
        const std::string entryPath = path + name;
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(entryPath);

        if (S_ISDIR(info.st_mode)) {
            // fchmodat follows links, but the entry was just seen to be a directory and the
            // tool that wrote the tree has ended.
            if ((info.st_mode & ownerAll) != ownerAll &&
                fchmodat(dirFd, name.c_str(), (info.st_mode & 07777) | ownerAll, 0) != 0)
                return fail(entryPath);
            UniqueFd child(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid())
                return fail(entryPath);
            return plainDirectory(child.get(), entryPath + "/");
        }

        if (!S_ISREG(info.st_mode)) {
            // Links, devices, sockets and pipes: nothing a comic needs, and each could reach
            // outside the directory or block a reader.
            if (unlinkat(dirFd, name.c_str(), 0) != 0)
                return fail(entryPath);
            return true;
        }

        if (info.st_nlink > 1)
            return standAlone(dirFd, name, info) || fail(entryPath);

        if ((info.st_mode & ownerReadWrite) != ownerReadWrite &&
            fchmodat(dirFd, name.c_str(), (info.st_mode & 07777) | ownerReadWrite, 0) != 0)
            return fail(entryPath);
        return true;
    }

    // Replaces a hard-linked file by a copy, so that nothing done to it later (conversion,
    // deletion, a change of mode) reaches the other names of the same file.
    bool standAlone(int dirFd, const std::string& name, const struct stat& info)
    {
        UniqueFd source(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid()) {
            // Unreadable without changing the shared file's mode: the name goes instead.
            return unlinkat(dirFd, name.c_str(), 0) == 0;
        }

        UniqueFd copy;
        TemporaryPath copyName;
        for (unsigned attempt = 0; attempt < 1000 && !copyName; ++attempt) {
            copyName = TemporaryPath::makeFileAt(dirFd, ".inkfold-copy-" + std::to_string(attempt), &copy,
                                                 ownerReadWrite);
            if (!copyName && errno != EEXIST)
                return false;
        }
        if (!copyName)
            return false;

        const bool copied = copyContent(source.get(), copy.get()) &&
            fchmod(copy.get(), (info.st_mode & 07777) | ownerReadWrite) == 0;
        return copied && copyName.commitAs(name);
    }

    static bool copyContent(int from, int to)
    {
        std::vector<char> buffer(copyBufferSize);
        for (;;) {
            const ssize_t got = read(from, buffer.data(), buffer.size());
            if (got == 0)
                return true;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got) - done);
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                done += static_cast<std::size_t>(put);
            }
        }
    }
};

}  // namespace

PlainTreeResult makeTreePlain(const std::string& dir)
{
    std::string top = dir;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();

    TreeWalk walk;
    UniqueFd root(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        if (errno != ENOENT) {
            walk.result.plain = false;
            walk.result.failedPath = top;
        }
        return walk.result;
    }
    walk.plainDirectory(root.get(), top + "/");
    return walk.result;
}
