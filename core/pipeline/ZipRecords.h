// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A zip archive's own records, read from its bytes: the end record (with the archive comment)
// and the central directory. Nothing a tool prints stands between a name or a comment and the
// program, so no byte of either can be taken for anything else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipEnd {
    uint64_t recordAt = 0;  // where the end record begins
    uint64_t entries = 0;   // as the end record (or its ZIP64 form) counts them
    uint64_t directoryAt = 0;
    uint64_t directorySize = 0;
    std::string comment;  // the archive comment, byte for byte
};

// The end record of the zip open at `fd`: the last one whose comment reaches exactly to the end
// of the file. Nothing when the file holds no such record.
std::optional<ZipEnd> readZipEnd(int fd);

// The names of every entry of the zip at `path` as its central directory holds them (folders
// end with '/'). Nothing when the directory cannot be read whole or holds another number of
// entries than its end record says.
std::optional<std::vector<std::string>> zipEntryNames(const std::string& path);
