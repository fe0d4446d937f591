// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What making an unpacked tree plain came to. `failedPath` names the entry that could not be
// handled when `plain` is false.
struct PlainTreeResult {
    bool plain = true;
    std::string failedPath;
};

// Makes the tree under `dir` hold nothing but plain directories and regular files that stand
// alone: symbolic links, devices, sockets and pipes are removed, a file with more than one
// hard link is replaced by a copy of its own, and every file gets owner read and write
// permission (directories also search). The walk works relative to the directory's own
// descriptor and never follows a link, so it cannot reach or change anything outside `dir`.
// A missing `dir` is plain.
PlainTreeResult makeTreePlain(const std::string& dir);
