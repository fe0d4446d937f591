// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveComment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Process.h"
#include "support/UniqueFd.h"

namespace {

constexpr std::size_t listingLimit = 1024 * 1024;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentSize = 0xFFFF;
const std::string endRecordSignature("PK\x05\x06", 4);

bool readAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    return ::pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

bool writeAt(int fd, const void* buffer, std::size_t size, off_t offset)
{
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

}  // namespace

std::string commentFromListing(const std::string& listing)
{
    // Only the archive's own block counts: it ends at the first "----------" line, and the
    // entries after it have comments of their own.
    const std::string key = "\nComment = ";
    std::size_t at = listing.find(key);
    const std::size_t entries = listing.find("\n----------\n");
    if (at == std::string::npos || (entries != std::string::npos && at > entries))
        return {};
    at += key.size();
    const std::size_t lineEnd = listing.find('\n', at);
    std::string rest = listing.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
    if (!rest.empty() && rest.back() == '\r')
        rest.pop_back();
    if (!rest.empty() || lineEnd == std::string::npos)
        return rest;

    // Several lines: "{", the comment, "}", an empty line, then the entries.
    const std::string open = "{\n";
    if (listing.compare(lineEnd + 1, open.size(), open) != 0)
        return {};
    const std::size_t start = lineEnd + 1 + open.size();
    // The search starts one byte early, at the line feed after "{", so an empty comment is met at
    // once and, being found before `start`, gives an empty result. The closing brace counts only
    // with the entries' separator behind it, so a line holding just "}" stays in the comment.
    const std::size_t close = listing.find("\n}\n\n----------\n", start - 1);
    if (close == std::string::npos || close < start)
        return {};
    return listing.substr(start, close - start);
}

// Lists the source with 7-Zip and picks the comment out of the output. `-spd` turns off wildcards,
// so a name with * or ? means that one file. A failed listing gives an empty string, like an
// archive without a comment.
std::string readArchiveComment(const std::string& sevenZip, const std::string& source, Priority priority)
{
    Command command;
    command.quotedWord(sevenZip).word("l").word("-slt").word("-spd").quotedWord(source);
    // The comment is printed as UTF-8 whatever the locale of the program.
    command.environment = {"LC_ALL=C.UTF-8"};
    command.priority = priority;
    command.outputLimit = listingLimit;
    command.quietStart = true;
    const RunResult listed = run(command);
    if (listed.outcome != RunResult::ExitCode || listed.exitCode != 0)
        return {};
    return commentFromListing(listed.output);
}

CommentWrite writeZipComment(const std::string& archive, const std::string& comment)
{
    if (comment.size() > maxCommentSize || comment.find(endRecordSignature) != std::string::npos)
        return CommentWrite::Refused;
    UniqueFd fd(::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return CommentWrite::Failed;
    if (static_cast<std::size_t>(status.st_size) < endRecordSize)
        return CommentWrite::NoRecord;

    unsigned char record[endRecordSize];
    const off_t recordAt = status.st_size - static_cast<off_t>(endRecordSize);
    if (!readAt(fd.get(), record, sizeof record, recordAt))
        return CommentWrite::Failed;
    if (endRecordSignature.compare(0, 4, reinterpret_cast<const char*>(record), 4) != 0 || record[20] != 0 ||
        record[21] != 0)
        return CommentWrite::NoRecord;

    const unsigned char length[2] = {static_cast<unsigned char>(comment.size() & 0xFF),
                                     static_cast<unsigned char>(comment.size() >> 8)};
    // The comment first, its length last: until then the archive is whole without it.
    if (!writeAt(fd.get(), comment.data(), comment.size(), status.st_size) ||
        !writeAt(fd.get(), length, sizeof length, recordAt + 20)) {
        // Back to the archive 7-Zip wrote, which is whole without a comment.
        return ::ftruncate(fd.get(), status.st_size) == 0 ? CommentWrite::Failed : CommentWrite::Damaged;
    }
    return CommentWrite::Written;
}
