// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Removes a folder with everything in it, or a single file. Never follows a symbolic link:
// a link is removed as a link. A missing path or any failure logs "Failed to delete folder %s".
void DeleteFolder(const std::string& path);
// DeleteFolder without the log line: true when the path is gone.
bool removePath(const std::string& path);

// The directory of the running executable (from /proc/self/exe), ending with '/'.
std::string executableDirectory();
