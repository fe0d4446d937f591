// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "WorkingName.h"
#include "support/DirStream.h"
#include "support/Utils.h"

namespace {

const std::string workingMark = ".inkfold-tmp.zip";
// Followed by mkdtemp's six characters.
const std::string workingDirectoryMark = ".inkfold-tmp-";
constexpr std::size_t workingDirectoryRandom = 6;

// The part of the hidden names that stands for `name`. A long name would pass the file
// system's limit once the marks are added, so it is replaced by a hash of itself: the same
// in every process, which is all the lock needs.
std::string hiddenStem(const std::string& name)
{
    if (name.size() <= 200)
        return name;
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[40];
    std::snprintf(text, sizeof text, "inkfold-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool isDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<pid>-<n>", as working archives of older versions were named.
bool isWorkingSuffix(const std::string& text)
{
    const auto dash = text.find('-');
    return dash != std::string::npos && isDigits(text.substr(0, dash)) && isDigits(text.substr(dash + 1));
}

// True when `path` names the file open at `fd`.
bool namesOpenFile(const std::string& path, int fd)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino;
}

bool refusedByFileSystem(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

std::optional<FileIdentity> regularFileAt(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

TargetLock::Outcome TargetLock::tryTake(const std::string& dir, const std::string& name, TargetLock& lock)
{
    return tryTakeFile(dir + "." + hiddenStem(name) + ".inkfold-lock", lock);
}

TargetLock::Outcome TargetLock::tryTakeFile(const std::string& path, TargetLock& lock)
{
    for (;;) {
        // Read-only and readable by all: flock needs no more, and another user's Inkfold sharing the
        // folder can take it in turn.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) {
            // One that exists but cannot be opened is somebody else's: no claim on it is possible.
            struct stat st {};
            return errno == EACCES && ::lstat(path.c_str(), &st) == 0 ? Outcome::Held : Outcome::Failed;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? Outcome::Held : Outcome::Failed;
        // The holder before us removes the file before it unlocks: a lock on a file that no
        // longer has the name is no claim on it.
        if (namesOpenFile(path, fd.get())) {
            lock.release();
            lock.path = path;
            lock.fd = std::move(fd);
            return Outcome::Taken;
        }
    }
}

TargetLock::~TargetLock() { release(); }

TargetLock& TargetLock::operator=(TargetLock&& other) noexcept
{
    if (this != &other) {
        release();
        path = std::move(other.path);
        fd = std::move(other.fd);
    }
    return *this;
}

void TargetLock::release()
{
    // Only our own file: one that replaced it is another pack's lock.
    if (fd && namesOpenFile(path, fd.get()))
        ::unlink(path.c_str());
    fd.reset();
    path.clear();
}

WorkingArchive WorkingArchive::make(const std::string& dir, const std::string& name)
{
    const std::string stem = hiddenStem(name);
    WorkingArchive working;
    working.directory = TemporaryPath::makeDirectory(dir + "." + stem + workingDirectoryMark);
    if (working.directory)
        working.archive = working.directory.path() + "/" + stem + workingMark;
    return working;
}

bool isPackFileName(const std::string& name)
{
    const std::string lockMark = ".inkfold-lock";
    const auto endsWith = [&name](const std::string& end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (name.size() < 2 || name[0] != '.')
        return false;
    if (endsWith(lockMark))
        return true;
    if (const auto mark = name.rfind(workingDirectoryMark); mark != std::string::npos && mark > 1 &&
        name.size() == mark + workingDirectoryMark.size() + workingDirectoryRandom)
        return true;
    if (!endsWith(workingMark))
        return false;
    const std::string middle = name.substr(1, name.size() - 1 - workingMark.size());
    const auto dot = middle.rfind('.');
    return dot != std::string::npos && dot > 0 && isWorkingSuffix(middle.substr(dot + 1));
}

void removeLeftoverArchives(const std::string& dir)
{
    const std::string lockMark = ".inkfold-lock";
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    DirStream stream(dir);
    std::vector<std::string> names;
    if (!stream || !stream.readNames(names))
        return;
    // Hidden stem -> its working archives; a lock file alone is a leftover too.
    std::map<std::string, std::vector<std::string>> leftovers;
    for (const std::string& entry : names) {
        if (entry.size() < 2 || entry[0] != '.')
            continue;
        if (endsWith(entry, lockMark)) {
            leftovers[entry.substr(1, entry.size() - 1 - lockMark.size())];
        } else if (const auto mark = entry.rfind(workingDirectoryMark); mark != std::string::npos && mark > 1 &&
                   entry.size() == mark + workingDirectoryMark.size() + workingDirectoryRandom) {
            leftovers[entry.substr(1, mark - 1)].push_back(entry);
        } else if (endsWith(entry, workingMark)) {
            const std::string middle = entry.substr(1, entry.size() - 1 - workingMark.size());
            const auto dot = middle.rfind('.');
            if (dot != std::string::npos && dot > 0 && isWorkingSuffix(middle.substr(dot + 1)))
                leftovers[middle.substr(0, dot)].push_back(entry);
        }
    }
    for (const auto& [stem, archives] : leftovers) {
        // A held lock is a live pack's, and so is every working archive of its name.
        TargetLock lock;
        if (TargetLock::tryTakeFile(dir + "." + stem + lockMark, lock) != TargetLock::Outcome::Taken)
            continue;
        for (const std::string& archive : archives) {
            struct stat st {};
            if (::fstatat(stream.fd(), archive.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                ::unlinkat(stream.fd(), archive.c_str(), 0);
            else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                removePath(dir + archive);
        }
    }
}

MoveOutcome moveWithoutReplacing(const std::string& from, const std::string& to, const NameCalls& calls)
{
    // RENAME_NOREPLACE, or where the file system has none a new link, which is refused on an
    // existing name just the same.
    const int error = renameNoReplace(from, to, calls);
    if (error == 0)
        return MoveOutcome::Moved;
    errno = error;
    if (error == EEXIST)
        return MoveOutcome::Taken;
    if (error != EPERM && !refusedByFileSystem(error))
        return MoveOutcome::Failed;
    // Nor links: the name's lock keeps other Inkfold processes out between the look and the rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return MoveOutcome::Taken;
    if (errno != ENOENT)
        return MoveOutcome::Failed;
    return ::rename(from.c_str(), to.c_str()) == 0 ? MoveOutcome::Moved : MoveOutcome::Failed;
}

MoveOutcome replaceFile(const std::string& from, const std::string& to, const FileIdentity& expected,
                        const NameCalls& calls)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        // `from` now names what `to` held: the expected file goes, anything else gets its name back.
        if (regularFileAt(from) == expected) {
            ::unlink(from.c_str());
            return MoveOutcome::Moved;
        }
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
            return MoveOutcome::Taken;
        // Cannot be put back: the other file stays under the working name rather than be removed with it.
        return MoveOutcome::Moved;
    }
    if (errno == ENOENT && regularFileAt(from))
        return moveWithoutReplacing(from, to, calls);  // the earlier file went meanwhile
    if (!refusedByFileSystem(errno))
        return MoveOutcome::Failed;
    // A file system without it: look, then rename, while the name's lock keeps other Inkfold
    // processes out.
    if (regularFileAt(to) == expected)
        return ::rename(from.c_str(), to.c_str()) == 0 ? MoveOutcome::Moved : MoveOutcome::Failed;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return MoveOutcome::Taken;
    return errno == ENOENT ? moveWithoutReplacing(from, to, calls) : MoveOutcome::Failed;
}
