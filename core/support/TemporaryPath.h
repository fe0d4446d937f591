// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <utility>

#include "support/UniqueFd.h"

// A file or directory that exists only for a while: removed, with everything it holds and
// without following links, when its owner goes, unless it was committed. Every temporary name
// of the program has one, so an early return anywhere leaves nothing behind.
class TemporaryPath {
public:
    TemporaryPath() = default;
    // Owns `path`, which the caller has just made.
    explicit TemporaryPath(std::string path) : owned(std::move(path)) {}
    ~TemporaryPath() { remove(); }
    TemporaryPath(TemporaryPath&& other) noexcept : owned(std::move(other.owned)), base(other.base)
    {
        other.owned.clear();
    }
    TemporaryPath& operator=(TemporaryPath&& other) noexcept;
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    // A new directory named `prefix` and six random characters (mkdtemp); an empty owner when
    // it could not be made.
    static TemporaryPath makeDirectory(const std::string& prefix);
    // A new empty file at `path`, made only when nothing has that name (O_EXCL, no link
    // followed); an empty owner when it could not be made, with errno telling why.
    static TemporaryPath makeFile(const std::string& path, UniqueFd* opened = nullptr, mode_t mode = 0644);
    // The same for `name` inside the open directory `dirFd`, which must outlive the owner: for
    // walks that hold a directory open so that no link on the way can redirect them.
    static TemporaryPath makeFileAt(int dirFd, const std::string& name, UniqueFd* opened, mode_t mode);

    const std::string& path() const { return owned; }
    explicit operator bool() const { return !owned.empty(); }

    // The path stays: it is the caller's again.
    void commit() { owned.clear(); }
    // Renames the path over `target` and commits it; false (the path still owned) when the
    // rename failed.
    bool commitAs(const std::string& target);
    // Removes the path now.
    void remove();

private:
    TemporaryPath(int dirFd, std::string name) : owned(std::move(name)), base(dirFd) {}

    std::string owned;
    int base = AT_FDCWD;  // `owned` is a path of its own, or a name inside the directory `base`
};

// The system's directory for temporary files ($TMPDIR when it is an absolute path, else /tmp),
// ending with '/'.
std::string systemTemporaryDirectory();
