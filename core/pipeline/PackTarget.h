// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "pipeline/WorkingName.h"
#include "support/TemporaryPath.h"
#include "support/UniqueFd.h"

// How packs of several Inkfold processes (and of several threads of one) share an output
// directory: each archive name is claimed with a lock beside it for the whole pack, the
// working archive has a name no other pack uses, and the finished archive is moved in without
// replacing anything it was not meant to replace.

// The file at a path, told apart from any file that later takes the same name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (links not followed), or nothing.
std::optional<FileIdentity> regularFileAt(const std::string& path);

// A claim on the archive name `name` in directory `dir` (ending with '/'): an flock on a hidden
// lock file beside it, which every Inkfold process takes before it writes the name.
class TargetLock {
public:
    enum class Outcome { Taken, Held, Failed };

    // Takes the lock without waiting: Held when another pack has it, Failed (errno set) when
    // the lock file cannot be made.
    static Outcome tryTake(const std::string& dir, const std::string& name, TargetLock& lock);

    TargetLock() = default;
    // Removes the lock file while it is still locked, so that a pack waiting on the old file
    // sees it gone and takes a new one.
    ~TargetLock();
    TargetLock(TargetLock&& other) noexcept = default;
    TargetLock& operator=(TargetLock&& other) noexcept;
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

    explicit operator bool() const { return fd.valid(); }

private:
    friend void removeLeftoverArchives(const std::string& dir);
    static Outcome tryTakeFile(const std::string& path, TargetLock& lock);
    void release();

    std::string path;
    UniqueFd fd;
};

// Where 7-Zip writes the archive for the name `name` in `dir`: inside a directory of the pack's
// own, made beside the name with a name nobody can predict and mode 0700
// ("<dir>.<name>.inkfold-tmp-XXXXXX/<name>.inkfold-tmp.zip"), so nothing another user plants
// can be at the archive's path. The directory goes with whatever it still holds when the owner
// goes; a committed archive has been moved out of it.
class WorkingArchive {
public:
    WorkingArchive() = default;
    // An empty owner, with errno telling why, when the directory cannot be made.
    static WorkingArchive make(const std::string& dir, const std::string& name);

    explicit operator bool() const { return static_cast<bool>(directory); }
    const std::string& path() const { return archive; }

private:
    TemporaryPath directory;
    std::string archive;
};

// True for the name of a lock file or a working archive as packs make them.
bool isPackFileName(const std::string& name);

// Removes the working archives and lock files in `dir` that ended packs left: those of a name
// whose lock is free, since a pack writes them only while it holds its name's lock.
void removeLeftoverArchives(const std::string& dir);

enum class MoveOutcome { Moved, Taken, Failed };

// Moves `from` to `to` unless something has the name `to`: Taken then, and both stay.
MoveOutcome moveWithoutReplacing(const std::string& from, const std::string& to, const NameCalls& calls = {});

// Moves `from` over `to`, but only while `to` is still the file `expected`: Taken (both kept)
// when another file has taken the name since.
MoveOutcome replaceFile(const std::string& from, const std::string& to, const FileIdentity& expected,
                        const NameCalls& calls = {});
