// SPDX-License-Identifier: GPL-3.0-or-later
#include "SourceRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/UniqueFd.h"

#ifndef INKFOLD_VERSION
#error "INKFOLD_VERSION must be defined by the build"
#endif

namespace {

// Not among the header IDs the zip format lists for anybody: "Ik" as it lies in the file.
constexpr uint16_t recordFieldId = 0x6B49;
constexpr uint8_t recordFormat = 1;

constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxEndCommentSize = 0xFFFF;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t localSignature = 0x04034b50;

uint16_t get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t get32(const unsigned char* at) { return get16(at) | (static_cast<uint32_t>(get16(at + 2)) << 16); }
uint64_t get64(const unsigned char* at) { return get32(at) | (static_cast<uint64_t>(get32(at + 4)) << 32); }

void put16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}
void put32(unsigned char* at, uint32_t value)
{
    put16(at, static_cast<uint16_t>(value & 0xFFFF));
    put16(at + 2, static_cast<uint16_t>(value >> 16));
}

void append16(std::string& out, uint16_t value)
{
    unsigned char bytes[2];
    put16(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}
void append32(std::string& out, uint32_t value)
{
    append16(out, static_cast<uint16_t>(value & 0xFFFF));
    append16(out, static_cast<uint16_t>(value >> 16));
}
void append64(std::string& out, uint64_t value)
{
    append32(out, static_cast<uint32_t>(value & 0xFFFFFFFFU));
    append32(out, static_cast<uint32_t>(value >> 32));
}

bool readAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, offset);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

bool writeAt(int fd, const std::string& bytes, off_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                         offset + static_cast<off_t>(done));
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string fieldData(const SourceStamp& source)
{
    const std::string version = INKFOLD_VERSION;
    std::string data(1, static_cast<char>(recordFormat));
    append64(data, source.size);
    append64(data, static_cast<uint64_t>(source.mtimeSeconds));
    append32(data, source.mtimeNanoseconds);
    append16(data, static_cast<uint16_t>(source.name.size()));
    data += source.name;
    append16(data, static_cast<uint16_t>(version.size()));
    data += version;
    return data;
}

std::optional<SourceRecord> parseFieldData(const unsigned char* data, std::size_t size)
{
    constexpr std::size_t fixed = 1 + 8 + 8 + 4 + 2;
    if (size < fixed + 2 || data[0] != recordFormat)
        return std::nullopt;
    SourceRecord record;
    record.source.size = get64(data + 1);
    record.source.mtimeSeconds = static_cast<int64_t>(get64(data + 9));
    record.source.mtimeNanoseconds = get32(data + 17);
    const std::size_t nameSize = get16(data + 21);
    if (fixed + nameSize + 2 > size)
        return std::nullopt;
    record.source.name.assign(reinterpret_cast<const char*>(data + fixed), nameSize);
    const std::size_t versionSize = get16(data + fixed + nameSize);
    if (fixed + nameSize + 2 + versionSize > size)
        return std::nullopt;
    record.version.assign(reinterpret_cast<const char*>(data + fixed + nameSize + 2), versionSize);
    return record;
}

// The end-of-central-directory record and the central directory of a zip without zip64
// records, read whole; the directory's entries as offsets into it.
struct CentralDirectory {
    off_t endAt = 0;
    off_t directoryAt = 0;
    std::vector<unsigned char> end;  // the end record with its comment
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> entries;
};

// Finds the end record from the back: the one whose comment reaches exactly to the end of the file.
bool findEndRecord(int fd, off_t fileSize, CentralDirectory& zip)
{
    if (fileSize < static_cast<off_t>(endRecordSize))
        return false;
    const std::size_t tailSize = static_cast<std::size_t>(
        std::min<off_t>(fileSize, static_cast<off_t>(endRecordSize + maxEndCommentSize)));
    std::vector<unsigned char> tail(tailSize);
    const off_t tailAt = fileSize - static_cast<off_t>(tailSize);
    if (!readAt(fd, tail.data(), tail.size(), tailAt))
        return false;
    for (std::size_t at = tailSize - endRecordSize + 1; at-- > 0;) {
        if (get32(&tail[at]) == endRecordSignature && at + endRecordSize + get16(&tail[at + 20]) == tailSize) {
            zip.endAt = tailAt + static_cast<off_t>(at);
            zip.end.assign(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.end());
            return true;
        }
    }
    return false;
}

enum class ReadOutcome { Read, Zip64, NotZip };

ReadOutcome readCentralDirectory(int fd, CentralDirectory& zip)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !findEndRecord(fd, status.st_size, zip))
        return ReadOutcome::NotZip;
    const unsigned char* end = zip.end.data();
    const uint16_t entries = get16(end + 10);
    const uint32_t size = get32(end + 12);
    const uint32_t offset = get32(end + 16);
    if (get16(end + 8) == 0xFFFF || entries == 0xFFFF || size == 0xFFFFFFFFU || offset == 0xFFFFFFFFU)
        return ReadOutcome::Zip64;
    // One disk, and the directory right before the end record (no zip64 records between).
    if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != entries ||
        static_cast<off_t>(offset) + static_cast<off_t>(size) != zip.endAt)
        return ReadOutcome::NotZip;
    zip.directoryAt = offset;
    zip.bytes.resize(size);
    if (!readAt(fd, zip.bytes.data(), zip.bytes.size(), offset))
        return ReadOutcome::NotZip;
    std::size_t at = 0;
    while (at < zip.bytes.size()) {
        if (at + centralHeaderSize > zip.bytes.size() || get32(&zip.bytes[at]) != centralSignature)
            return ReadOutcome::NotZip;
        const std::size_t length = centralHeaderSize + get16(&zip.bytes[at + 28]) + get16(&zip.bytes[at + 30]) +
            get16(&zip.bytes[at + 32]);
        if (at + length > zip.bytes.size())
            return ReadOutcome::NotZip;
        zip.entries.push_back(at);
        at += length;
    }
    return zip.entries.size() == entries ? ReadOutcome::Read : ReadOutcome::NotZip;
}

// Every entry's local header is where the directory says, and its data ends before the directory.
bool entriesWhole(int fd, const CentralDirectory& zip)
{
    for (const std::size_t at : zip.entries) {
        const unsigned char* entry = &zip.bytes[at];
        const uint32_t compressed = get32(entry + 20);
        const uint32_t local = get32(entry + 42);
        if (compressed == 0xFFFFFFFFU || local == 0xFFFFFFFFU)
            return false;
        unsigned char header[localHeaderSize];
        if (!readAt(fd, header, sizeof header, local) || get32(header) != localSignature)
            return false;
        const off_t dataEnd = static_cast<off_t>(local) + static_cast<off_t>(localHeaderSize) + get16(header + 26) +
            get16(header + 28) + static_cast<off_t>(compressed);
        if (dataEnd > zip.directoryAt)
            return false;
    }
    return true;
}

}  // namespace

std::optional<SourceStamp> stampOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    SourceStamp stamp;
    const std::size_t slash = path.rfind('/');
    stamp.name = slash == std::string::npos ? path : path.substr(slash + 1);
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.mtimeSeconds = status.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = static_cast<uint32_t>(status.st_mtim.tv_nsec);
    return stamp;
}

RecordWrite writeSourceRecord(const std::string& archive, const SourceStamp& source)
{
    UniqueFd fd(::open(archive.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return RecordWrite::Failed;
    CentralDirectory zip;
    const ReadOutcome read = readCentralDirectory(fd.get(), zip);
    if (read == ReadOutcome::Zip64)
        return RecordWrite::NoRoom;
    if (read != ReadOutcome::Read || zip.entries.empty())
        return RecordWrite::Failed;

    // Into the last entry of the directory: only that entry and the end record move.
    const std::size_t last = zip.entries.back();
    const unsigned char* entry = &zip.bytes[last];
    const std::size_t nameSize = get16(entry + 28);
    const std::size_t extraSize = get16(entry + 30);
    const std::size_t commentSize = get16(entry + 32);
    const std::string data = fieldData(source);
    const std::size_t added = 4 + data.size();
    if (source.name.size() > 0xFFFF || extraSize + added > 0xFFFF ||
        zip.bytes.size() + added > 0xFFFFFFFFU - static_cast<std::size_t>(zip.directoryAt))
        return RecordWrite::NoRoom;

    std::string header(reinterpret_cast<const char*>(entry), centralHeaderSize + nameSize + extraSize);
    put16(reinterpret_cast<unsigned char*>(header.data()) + 30, static_cast<uint16_t>(extraSize + added));
    std::string tail = header;
    append16(tail, recordFieldId);
    append16(tail, static_cast<uint16_t>(data.size()));
    tail += data;
    tail.append(reinterpret_cast<const char*>(entry) + header.size(), commentSize);
    std::string end(zip.end.begin(), zip.end.end());
    put32(reinterpret_cast<unsigned char*>(end.data()) + 12, static_cast<uint32_t>(zip.bytes.size() + added));
    tail += end;

    const off_t lastAt = zip.directoryAt + static_cast<off_t>(last);
    if (writeAt(fd.get(), tail, lastAt))
        return RecordWrite::Written;
    // Back to the archive 7-Zip wrote.
    const std::string before(reinterpret_cast<const char*>(entry), zip.bytes.size() - last);
    const bool restored = writeAt(fd.get(), before + std::string(zip.end.begin(), zip.end.end()), lastAt) &&
        ::ftruncate(fd.get(), zip.endAt + static_cast<off_t>(zip.end.size())) == 0;
    return restored ? RecordWrite::Failed : RecordWrite::Damaged;
}

std::optional<SourceRecord> readSourceRecord(const std::string& archive, bool checkWhole)
{
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    CentralDirectory zip;
    if (readCentralDirectory(fd.get(), zip) != ReadOutcome::Read || zip.entries.empty())
        return std::nullopt;
    std::optional<SourceRecord> found;
    for (auto it = zip.entries.rbegin(); it != zip.entries.rend() && !found; ++it) {
        const unsigned char* entry = &zip.bytes[*it];
        const unsigned char* extra = entry + centralHeaderSize + get16(entry + 28);
        const std::size_t extraSize = get16(entry + 30);
        for (std::size_t at = 0; at + 4 <= extraSize;) {
            const std::size_t size = get16(extra + at + 2);
            if (at + 4 + size > extraSize)
                break;
            if (get16(extra + at) == recordFieldId) {
                found = parseFieldData(extra + at + 4, size);
                break;
            }
            at += 4 + size;
        }
    }
    if (found && checkWhole && !entriesWhole(fd.get(), zip))
        return std::nullopt;
    return found;
}
