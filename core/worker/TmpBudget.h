// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the listed books hold in the temporary root, so that the worker unpacks ahead only as far
// as a budget allows. A book's share is reserved when its unpack or render starts (the source's
// size, or what the book held before its pages were let go) and measured whenever one of its
// stages has ended; a book whose temporary directory is gone (packed, removed) holds nothing.
// A book counts twice its pages: while it is converted, each picture's converted copy stands
// beside the original until the original is removed.
// The dispatcher asks under the worker's jobs lock, the lanes report from their own threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

struct SourceFile;

class TmpBudget {
public:
    // Bytes the books hold or have reserved, `except` left out.
    uint64_t held(const SourceFile* except = nullptr) const;
    // What unpacking `record` (again) is expected to take.
    uint64_t estimate(const SourceFile& record) const;
    // Its unpack or render starts with `kind` (the job kind) and `removeJunkFiles`.
    void starting(const SourceFile& record, int32_t kind, bool removeJunkFiles);
    // One of its stages has ended: its directory is measured now (on the lane's thread).
    void stageEnded(const SourceFile& record);
    // Books whose pages are on disk, the one whose unpack started last first.
    std::vector<const SourceFile*> holders() const;
    // Its pages are deleted by the caller and no longer counted.
    void letGo(const SourceFile& record);

    // How a book whose pages were let go is unpacked again.
    struct Unpack {
        int32_t kind = 0;
        bool removeJunkFiles = true;
    };
    // Set when the book's pages were let go and are not back yet.
    std::optional<Unpack> unpackAgain(const SourceFile& record) const;
    // The record leaves the list.
    void forget(const SourceFile& record);

private:
    // Called with `lock` held.
    uint64_t pagesExpected(const SourceFile& record) const;

    struct Entry {
        uint64_t bytes = 0;
        uint64_t serial = 0;  // when its unpack started
        int32_t kind = 0;
        bool removeJunkFiles = true;
        bool onDisk = true;  // false: let go
    };

    mutable std::mutex lock;
    std::map<const SourceFile*, Entry> entries;
    uint64_t lastSerial = 0;
};
