// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of its source that every archive Inkfold writes carries: the source's file name,
// size and modification time, and the version of Inkfold that wrote it. It lives inside the
// archive, in a private extra field of the last entry of the zip's central directory, so it goes
// wherever the archive goes (beside the sources, in one output folder, to another machine),
// changes no entry and leaves the archive comment (the source's, copied through) alone. Zip
// readers pass over extra fields they do not know.

#include <optional>
#include <string>

#include "model/SourceFile.h"

// The stamp of the file at `path` (links followed), or nothing when it cannot be read.
std::optional<SourceStamp> stampOf(const std::string& path);

enum class RecordWrite {
    Written,
    // The archive has no room for it (zip64 records, a full extra field): written without.
    NoRoom,
    // Not written; the archive is as it was.
    Failed,
    // Not written, and the archive could not be put back either.
    Damaged
};

// Adds the record of `source` to the zip `archive`; its archive comment, if any, stays as it is.
RecordWrite writeSourceRecord(const std::string& archive, const SourceStamp& source);

// What the record of an archive says.
struct SourceRecord {
    SourceStamp source;
    std::string version;  // of the Inkfold that wrote it
};

// The record of `archive`, or nothing when it is no zip or carries none. With `checkWhole` an
// archive that is not whole gives nothing as well: its central directory must be complete and
// every entry's local header and data lie where the directory says, inside the file.
std::optional<SourceRecord> readSourceRecord(const std::string& archive, bool checkWhole);
