// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Removes a folder with everything in it, or a single file. Never follows a symbolic link:
// a link is removed as a link. A missing path or any failure logs "Failed to delete folder %s".
// The owner window of the original interface has no counterpart here; `silent` is kept for callers.
void DeleteFolder(const std::string& path, bool silent = true);
// DeleteFolder without the log line: true when the path is gone.
bool removePath(const std::string& path);

// "/a/*.*" and "b" give "/a/b/*.*": the same search mask one directory deeper.
std::string GetSubdirectoryMask(const std::string& mask, const std::string& name);

// The directory of the running executable (from /proc/self/exe), ending with '/'.
std::string executableDirectory();
