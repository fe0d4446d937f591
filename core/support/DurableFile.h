// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing files so that what was said to be written is still there after a power cut: the
// content reaches the disk before the name that publishes it, and the name before the caller
// goes on.

#include <sys/types.h>

#include <optional>
#include <string>

// Flushes the regular file at `path` (no link followed) to the disk: 0, or the errno.
int syncFile(const std::string& path);

// Flushes the entries of the directory `dir` (a rename into it, a new name) to the disk: 0, or
// the errno. A file system that cannot sync a directory (EINVAL) has nothing more to offer: 0.
int syncDirectory(const std::string& dir);

// The directory part of `path`: "." for a bare name, "/" for one in the root.
std::string directoryOf(const std::string& path);

// Replaces the file at `path` with `data`: written under a new name beside it (made
// exclusively, no link followed), flushed, renamed over `path`, and the directory flushed. A
// reader sees the old file or the new one, never a part. With `mode`, the new file gets it.
// 0, or the errno of the step that failed (the old file then stays as it was).
int replaceFileDurably(const std::string& path, const std::string& data, std::optional<mode_t> mode = std::nullopt);
