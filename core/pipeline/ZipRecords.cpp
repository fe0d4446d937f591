// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/UniqueFd.h"

namespace {

constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentSize = 0xFFFF;
constexpr std::size_t locatorSize = 20;
constexpr std::size_t end64Size = 56;
constexpr std::size_t entryHeaderSize = 46;
// A book's central directory stays far below this; a larger claim is a damaged record.
constexpr uint64_t maxDirectorySize = 1ULL << 30;

uint64_t little(const std::string& bytes, std::size_t at, std::size_t size)
{
    uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool readAt(int fd, std::string& into, uint64_t offset, std::size_t size)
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

bool hasSignature(const std::string& bytes, std::size_t at, const char* signature)
{
    return bytes.size() >= at + 4 && bytes.compare(at, 4, signature, 4) == 0;
}

}  // namespace

std::optional<ZipEnd> readZipEnd(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) < endRecordSize)
        return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t tailAt = size > endRecordSize + maxCommentSize + locatorSize
        ? size - (endRecordSize + maxCommentSize + locatorSize)
        : 0;
    std::string tail;
    if (!readAt(fd, tail, tailAt, static_cast<std::size_t>(size - tailAt)))
        return std::nullopt;

    for (std::size_t at = tail.size() - endRecordSize;; --at) {
        if (hasSignature(tail, at, "PK\x05\x06") && at + endRecordSize + little(tail, at + 20, 2) == tail.size()) {
            ZipEnd end;
            end.recordAt = tailAt + at;
            end.entries = little(tail, at + 10, 2);
            end.directorySize = little(tail, at + 12, 4);
            end.directoryAt = little(tail, at + 16, 4);
            end.comment = tail.substr(at + endRecordSize);
            // ZIP64 keeps the true numbers in a record of its own, found through a locator.
            if ((end.entries == 0xFFFF || end.directorySize == 0xFFFFFFFF || end.directoryAt == 0xFFFFFFFF) &&
                at >= locatorSize && hasSignature(tail, at - locatorSize, "PK\x06\x07")) {
                std::string record;
                const uint64_t recordAt = little(tail, at - locatorSize + 8, 8);
                if (!readAt(fd, record, recordAt, end64Size) || !hasSignature(record, 0, "PK\x06\x06"))
                    return std::nullopt;
                end.entries = little(record, 32, 8);
                end.directorySize = little(record, 40, 8);
                end.directoryAt = little(record, 48, 8);
            }
            return end;
        }
        if (at == 0 || tail.size() - at > endRecordSize + maxCommentSize)
            return std::nullopt;
    }
}

std::optional<std::vector<std::string>> zipEntryNames(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    const std::optional<ZipEnd> end = readZipEnd(fd.get());
    std::string directory;
    if (!end || end->directorySize > maxDirectorySize || end->directoryAt + end->directorySize > end->recordAt ||
        !readAt(fd.get(), directory, end->directoryAt, static_cast<std::size_t>(end->directorySize)))
        return std::nullopt;

    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < directory.size() && hasSignature(directory, at, "PK\x01\x02")) {
        if (at + entryHeaderSize > directory.size())
            return std::nullopt;
        const std::size_t nameSize = little(directory, at + 28, 2);
        const std::size_t rest = nameSize + little(directory, at + 30, 2) + little(directory, at + 32, 2);
        if (at + entryHeaderSize + rest > directory.size())
            return std::nullopt;
        names.push_back(directory.substr(at + entryHeaderSize, nameSize));
        at += entryHeaderSize + rest;
    }
    // Every byte of the directory is an entry, and there are as many as the end record says.
    if (at != directory.size() || names.size() != end->entries)
        return std::nullopt;
    return names;
}
