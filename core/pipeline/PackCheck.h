// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/Priority.h"

// Checks an archive that 7-Zip has just written, before it replaces anything: 7-Zip's own
// test ("7z t") passes, and the archive holds exactly the regular files below `dir` (ending
// with '/'), by their paths relative to it. Empty when it does, otherwise what is wrong; the
// failing test's command and error output are logged.
std::string checkPackedArchive(const std::string& sevenZip, const std::string& archive, const std::string& dir,
                               Priority priority);

// The bytes of the regular files below `dir`; links are not followed.
uint64_t treeBytes(const std::string& dir);

// The bytes an unprivileged writer may still put on the file system of `dir`; nothing when
// it cannot be told.
std::optional<uint64_t> availableBytes(const std::string& dir);
