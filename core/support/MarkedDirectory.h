// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary directories that tell whether their process still lives: each holds a marker file
// (".inkfold-run") that the process keeps locked (flock) while it uses the directory, so a later
// process can remove what a killed one left, and never what a live one uses.

#include <string>
#include <vector>

#include "support/TemporaryPath.h"
#include "support/UniqueFd.h"

// Makes the directory `prefix` + six random characters (mkdtemp) with its marker, locked; -1
// when it cannot be made. The marker is made under another name, locked, and only then given its
// own: a marker is never found unlocked while its directory is being made.
UniqueFd makeMarkedDirectory(const std::string& prefix, std::string& path);

// Removes `dir` with its content when it carries a marker whose lock is free (its process has
// ended); false when it is not removed. The lock is held while it goes, so two processes never
// remove one directory together.
bool removeIfEnded(const std::string& dir);

// Removes every such directory named `prefix` + six characters in the directory `parent` (ending
// with '/'); the paths removed.
std::vector<std::string> removeEndedDirectories(const std::string& parent, const std::string& prefix);

// A marked directory for the life of its owner, removed with everything in it when the owner goes.
class MarkedDirectory {
public:
    MarkedDirectory() = default;
    // Makes it as makeMarkedDirectory does; an empty owner when it could not be made.
    explicit MarkedDirectory(const std::string& prefix);

    const std::string& path() const { return directory.path(); }
    explicit operator bool() const { return static_cast<bool>(directory); }

private:
    // Declared first, let go last: the directory is gone before its lock ends.
    UniqueFd lock;
    TemporaryPath directory;
};
