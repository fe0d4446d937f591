// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveComment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "Process.h"
#include "ZipRecords.h"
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

namespace {

const std::string rar5Signature("Rar!\x1a\x07\x01\x00", 8);
const std::string rar4Signature("Rar!\x1a\x07\x00", 7);
// A comment beyond what a zip's end record can hold is not kept anyway.
constexpr uint64_t maxSourceComment = 1 << 20;

bool readBytes(int fd, std::string& into, uint64_t offset, std::size_t size)
{
    into.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

uint64_t little(const std::string& bytes, std::size_t at, std::size_t size)
{
    uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// RAR 5's variable-length number: seven bits a byte, lowest first, the high bit set on all but
// the last. False when the bytes end first.
bool readNumber(const std::string& bytes, std::size_t& at, uint64_t& value)
{
    value = 0;
    for (unsigned shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// A RAR 5 archive keeps its comment as the data of a service header named "CMT", before the
// first file.
SourceComment rar5Comment(int fd)
{
    constexpr uint64_t serviceHeader = 3;
    constexpr uint64_t fileHeader = 2;
    constexpr uint64_t maxHeaderSize = 2 * 1024 * 1024;
    uint64_t block = rar5Signature.size();
    for (int seen = 0; seen < 64; ++seen) {
        // The CRC (4 bytes), then the header's size.
        std::string sizeBytes;
        uint64_t headerSize = 0;
        std::size_t sizeEnd = 0;
        if (!readBytes(fd, sizeBytes, block + 4, 3) || !readNumber(sizeBytes, sizeEnd, headerSize) || headerSize == 0 ||
            headerSize > maxHeaderSize)
            return {};
        const uint64_t headerAt = block + 4 + sizeEnd;
        std::string header;
        if (!readBytes(fd, header, headerAt, static_cast<std::size_t>(headerSize)))
            return {};
        std::size_t at = 0;
        uint64_t type = 0;
        uint64_t flags = 0;
        uint64_t extraSize = 0;
        uint64_t dataSize = 0;
        if (!readNumber(header, at, type) || !readNumber(header, at, flags) ||
            ((flags & 0x1) != 0 && !readNumber(header, at, extraSize)) ||
            ((flags & 0x2) != 0 && !readNumber(header, at, dataSize)))
            return {};
        if (type == serviceHeader) {
            uint64_t fileFlags = 0;
            uint64_t unpackedSize = 0;
            uint64_t attributes = 0;
            uint64_t compression = 0;
            uint64_t hostSystem = 0;
            uint64_t nameSize = 0;
            if (!readNumber(header, at, fileFlags) || !readNumber(header, at, unpackedSize) ||
                !readNumber(header, at, attributes))
                return {};
            at += ((fileFlags & 0x2) != 0 ? 4 : 0) + ((fileFlags & 0x4) != 0 ? 4 : 0);  // time, CRC
            if (!readNumber(header, at, compression) || !readNumber(header, at, hostSystem) ||
                !readNumber(header, at, nameSize) || at + nameSize > header.size())
                return {};
            if (header.compare(at, static_cast<std::size_t>(nameSize), "CMT") == 0 && nameSize == 3) {
                if (((compression >> 7) & 0x7) != 0)
                    return {SourceComment::Compressed, {}};
                SourceComment comment{SourceComment::Read, {}};
                if (dataSize > maxSourceComment ||
                    !readBytes(fd, comment.bytes, headerAt + headerSize, static_cast<std::size_t>(dataSize)))
                    return {};
                return comment.bytes.empty() ? SourceComment{} : comment;
            }
        } else if (type == fileHeader || type > 3) {
            return {};  // files, the end, or encrypted headers: no comment comes after them
        }
        block = headerAt + headerSize + dataSize;
    }
    return {};
}

// RAR 4 keeps its comment in a sub-block named "CMT" before the first file (RAR 3), or in a
// comment block inside the main header (RAR 2). Method 0x30 is stored.
SourceComment rar4Comment(int fd)
{
    constexpr unsigned char mainHeader = 0x73;
    constexpr unsigned char commentBlock = 0x75;
    constexpr unsigned char subBlock = 0x7A;
    constexpr unsigned char fileHeader = 0x74;
    constexpr unsigned char stored = 0x30;
    const auto storedOrNot = [fd](unsigned char method, uint64_t at, uint64_t size) -> SourceComment {
        if (method != stored)
            return {SourceComment::Compressed, {}};
        SourceComment comment{SourceComment::Read, {}};
        if (size > maxSourceComment || !readBytes(fd, comment.bytes, at, static_cast<std::size_t>(size)))
            return {};
        return comment.bytes.empty() ? SourceComment{} : comment;
    };
    uint64_t block = rar4Signature.size();
    for (int seen = 0; seen < 64; ++seen) {
        std::string header;
        if (!readBytes(fd, header, block, 7))
            return {};
        const auto type = static_cast<unsigned char>(header[2]);
        const uint64_t flags = little(header, 3, 2);
        const uint64_t size = little(header, 5, 2);
        if (size < 7 || !readBytes(fd, header, block, static_cast<std::size_t>(size)))
            return {};
        const uint64_t added = (flags & 0x8000) != 0 && size >= 11 ? little(header, 7, 4) : 0;
        if (type == mainHeader) {
            if ((flags & 0x0080) != 0)
                return {};  // encrypted headers
            // A RAR 2 comment: a block of its own at the end of the main header.
            if ((flags & 0x0002) != 0 && size >= 13 + 13 && static_cast<unsigned char>(header[13 + 2]) == commentBlock)
                return storedOrNot(static_cast<unsigned char>(header[13 + 10]), block + 13 + 13,
                                   little(header, 13 + 5, 2) - 13);
        } else if (type == commentBlock && size >= 13) {
            return storedOrNot(static_cast<unsigned char>(header[10]), block + 13, size - 13);
        } else if (type == subBlock && size >= 32) {
            const uint64_t nameSize = little(header, 26, 2);
            const uint64_t nameAt = (flags & 0x0100) != 0 ? 40 : 32;
            if (nameSize == 3 && nameAt + 3 <= size && header.compare(nameAt, 3, "CMT") == 0)
                return storedOrNot(static_cast<unsigned char>(header[25]), block + size, added);
        } else if (type == fileHeader || type > subBlock) {
            return {};
        }
        block += size + added;
    }
    return {};
}

}  // namespace

SourceComment readSourceComment(int fd)
{
    std::string start;
    readBytes(fd, start, 0, rar5Signature.size());
    if (start.compare(0, rar5Signature.size(), rar5Signature) == 0)
        return rar5Comment(fd);
    if (start.compare(0, rar4Signature.size(), rar4Signature) == 0)
        return rar4Comment(fd);
    const std::optional<ZipEnd> end = readZipEnd(fd);
    if (!end || end->comment.empty())
        return {};
    return {SourceComment::Read, end->comment};
}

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
    const std::size_t close = listing.find("\n}\n\n----------\n", start - 1);
    if (close == std::string::npos || close < start)
        return {};
    return listing.substr(start, close - start);
}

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
    if (comment.size() > maxCommentSize)
        return CommentWrite::TooLong;
    if (comment.find(endRecordSignature) != std::string::npos)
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
