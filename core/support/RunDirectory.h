// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary directories of a run context (each list has one; RunContext::directories()).
// Inside each temporary root it uses, it makes one directory of its own with a unique name ("inkfold-XXXXXX", mkdtemp)
// holding a marker file (".inkfold-run") that it keeps locked (flock) for its whole life; every file's temporary
// directory lives inside it. Inkfold empties or deletes only directories that this run made: a
// path that already exists and is not its own is never deleted, emptied or written, so two
// processes (or two lists of one) on one root never meet and a root that holds the user's files (the sources' folder)
// is safe.
//
// When the owner goes (at the end of the process) its run directories go with everything in them: the unpacked pages
// of files it did not finish are of no use to anyone. Asked to keep them for a look
// (`keepUnfinished`), it removes only its empty file directories, and then a run directory that
// holds nothing but its marker; what such an ended run left behind is removed when a later run
// first uses the root, and only when it carries the marker and its lock is free (its process has
// ended).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "support/UniqueFd.h"

class RunDirectories {
public:
    RunDirectories() = default;
    ~RunDirectories();
    RunDirectories(const RunDirectories&) = delete;
    RunDirectories& operator=(const RunDirectories&) = delete;

    // This process's directory under `root` (ending with '/'), made the first time the root is
    // used; the leftovers of ended runs in the root are removed before, each with the log line
    // "Removed the temporary directory of an ended run: %s". Empty when it cannot be made (logged
    // "ERROR: Failed to create temporary directory!").
    std::string directoryFor(const std::string& root);
    // The directory under `root` when this process has made one, else empty; makes nothing.
    std::string existingDirectoryFor(const std::string& root) const;

    // The temporary root the settings chose for the files added from now on (made to end with
    // '/'); files already listed keep their directories. Empty: none chosen yet.
    void useRoot(const std::string& root);
    std::string root() const;
    // The directory in effect for files added now: directoryFor(root()), made when a file first
    // needs it. Empty without a root or when it cannot be made (logged).
    std::string directoryInEffect();
    // The same when it is made already, else empty; makes nothing.
    std::string existingDirectoryInEffect() const;
    // The next of the numbers that name files' directories with UseNumericTmpFileDirectory
    // ("0000", "0001", ...); never the same twice.
    std::string nextNumericName();

    enum class MakeResult { Made, NotOwn, Failed };
    // Makes the file's temporary directory `dir` (absolute; a directory of this run that exists
    // already is emptied first). A path that exists and is not this run's is left untouched.
    MakeResult makeOwnDirectory(const std::string& dir);
    // Whether the pages of unfinished files stay when the process ends (default: they go).
    void keepUnfinished(bool keep);

    // True when `dir` is a directory this run made (same path, same device and inode).
    bool owns(const std::string& dir) const;
    // Deletes `dir` with its content when this run made it; anything else is left alone.
    void removeOwnDirectory(const std::string& dir);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct RunDirectory {
        std::string path;  // ending with '/'
        UniqueFd lockFd;   // the marker, locked while the directory is in use
        Identity identity;
    };

    bool ownsLocked(const std::string& key) const;

    mutable std::mutex lock;
    std::map<std::string, RunDirectory> runs;  // by root
    std::map<std::string, Identity> made;      // by path without trailing '/'
    bool keepUnfinishedFiles = false;
    std::string rootInEffect;
    std::atomic<uint32_t> numericNames{0};
};
