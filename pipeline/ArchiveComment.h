// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "support/Priority.h"

// The archive comment of `source` (a zip or RAR comment) as `7z l -slt` reports it after
// "Comment = "; empty when it has none or 7-Zip cannot list it.
std::string readArchiveComment(const std::string& sevenZip, const std::string& source, Priority priority);

// The comment of the archive block of a `7z l -slt` listing: the rest of the "Comment = " line,
// or the lines 7-Zip puts between "{" and "}" for a comment of several lines.
std::string commentFromListing(const std::string& listing);

// Failed leaves the archive as it was; Damaged when even that was not possible.
enum class CommentWrite { Written, NoRecord, Refused, Failed, Damaged };

// Writes `comment` into the end-of-central-directory record of the zip `archive`, which must
// end in such a record without a comment (as 7-Zip writes it). A comment that holds the
// record's own signature is refused: a reader searching backwards could take it for the record.
CommentWrite writeZipComment(const std::string& archive, const std::string& comment);
