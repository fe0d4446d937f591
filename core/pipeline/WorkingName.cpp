// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkingName.h"

#include "OutputNames.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

std::atomic<unsigned> workingNameCounter{0};

// The extension of `name`, with its dot, when it is plain letters and digits and short;
// else empty.
std::string plainExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 == 0 || name.size() - dot - 1 > 10)
        return {};
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    }
    return name.substr(dot);
}

bool sameFile(const struct stat& a, const std::string& path)
{
    struct stat b {};
    return ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int NameCalls::renameWithoutReplacing(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int renameNoReplace(const std::string& from, const std::string& to, const NameCalls& calls)
{
    if (calls.noReplaceRename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a new hard link is just as exclusive.
    if (calls.link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    // Nor hard links (FAT): the name is claimed by making it exclusively, and the rename then
    // replaces only that claim of ours.
    if (!UniqueFd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)))
        return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

WorkingName::WorkingName(const std::string& picture, const NameCalls& nameCalls) : original(picture), calls(nameCalls)
{
    const std::size_t slash = picture.rfind('/');
    const std::string dir = picture.substr(0, slash + 1);  // npos + 1: no directory
    const std::string extension = plainExtension(slash == std::string::npos ? picture : picture.substr(slash + 1));
    for (int attempt = 0; attempt < 100 && state == None; ++attempt) {
        const std::string stem = dir + ".inkfold-" + std::to_string(::getpid()) + "-" +
            std::to_string(workingNameCounter.fetch_add(1));
        const std::string candidate = stem + extension;
        int error = calls.link(picture.c_str(), candidate.c_str()) == 0 ? 0 : errno;
        if (error == 0) {
            state = Linked;
        } else if (error != EEXIST && error != ENOENT) {
            error = renameNoReplace(picture, candidate, calls);  // no hard links here
            if (error == 0)
                state = Renamed;
        }
        if (error == EEXIST)
            continue;
        if (error != 0)
            break;
        working = candidate;
        workingStem = stem;
    }
}

WorkingName::WorkingName(WorkingName&& other) noexcept
    : state(std::exchange(other.state, None)), original(std::move(other.original)), working(std::move(other.working)),
      workingStem(std::move(other.workingStem)), left(std::move(other.left)), lost(std::exchange(other.lost, nullptr)),
      calls(other.calls)
{
}

WorkingName& WorkingName::operator=(WorkingName&& other) noexcept
{
    if (this != &other) {
        restore();
        state = std::exchange(other.state, None);
        original = std::move(other.original);
        working = std::move(other.working);
        workingStem = std::move(other.workingStem);
        left = std::move(other.left);
        lost = std::exchange(other.lost, nullptr);
        calls = other.calls;
    }
    return *this;
}

void WorkingName::commit()
{
    if (state == None)
        return;
    struct stat content {};
    if (state == Linked && ::lstat(working.c_str(), &content) == 0 && sameFile(content, original))
        ::unlink(original.c_str());
    ::unlink(working.c_str());
    state = None;
}

bool WorkingName::restore()
{
    bool ok = true;
    if (state == Linked) {
        ::unlink(working.c_str());
    } else if (state == Renamed && renameNoReplace(working, original, calls) != 0) {
        ok = false;
        left = working;
        const std::size_t dot = extensionDot(original);
        const std::string stem = original.substr(0, dot);
        const std::string tail = dot == std::string::npos ? std::string() : original.substr(dot);
        for (unsigned number = 2; number < 100; ++number) {
            const std::string numbered = numberedName(stem, number, tail);
            const int error = renameNoReplace(working, numbered, calls);
            if (error == 0)
                left = numbered;
            if (error != EEXIST)
                break;
        }
        if (lost != nullptr)
            lost->add(original, left);
    }
    state = None;
    return ok;
}
