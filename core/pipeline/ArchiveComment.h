// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "support/Priority.h"

// The archive comment of a source, read from its own bytes.
struct SourceComment {
    enum Kind {
        None,       // it has none, or its format keeps none (7z, tar)
        Read,       // `bytes` is the comment, byte for byte
        Compressed  // a RAR comment stored compressed: only a RAR decoder can read it
    };
    Kind kind = None;
    std::string bytes;
};

// The comment of the archive open at `fd`: a zip's from its end record, a RAR archive's from
// its comment block ("CMT" in RAR 3 and 5).
SourceComment readSourceComment(int fd);

// The archive comment of `source` (a zip or RAR comment) as `7z l -slt` reports it after
// "Comment = "; empty when it has none or 7-Zip cannot list it. The listing is text: a comment
// comes through only as far as that text can carry it.
std::string readArchiveComment(const std::string& sevenZip, const std::string& source, Priority priority);

// The comment of the archive block of a `7z l -slt` listing: the rest of the "Comment = " line,
// or the lines 7-Zip puts between "{" and "}" for a comment of several lines.
std::string commentFromListing(const std::string& listing);

// Failed leaves the archive as it was; Damaged when even that was not possible.
enum class CommentWrite { Written, NoRecord, Refused, TooLong, Failed, Damaged };

// Writes `comment` into the end-of-central-directory record of the zip `archive`, which must
// end in such a record without a comment (as 7-Zip writes it). A comment that holds the
// record's own signature is refused: a reader searching backwards could take it for the record.
CommentWrite writeZipComment(const std::string& archive, const std::string& comment);
