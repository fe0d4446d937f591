// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/TmpBudget.h"

#include <sys/stat.h>

#include <algorithm>

#include "model/SourceFile.h"
#include "pipeline/PackCheck.h"

namespace {

// The pages and, at worst, a converted copy of every one of them.
constexpr uint64_t withCopies(uint64_t pages) { return 2 * pages; }

}  // namespace

uint64_t TmpBudget::held(const SourceFile* except) const
{
    std::lock_guard<std::mutex> guard(lock);
    uint64_t bytes = 0;
    for (const auto& [record, entry] : entries)
        if (record != except && entry.onDisk)
            bytes += withCopies(entry.bytes);
    return bytes;
}

uint64_t TmpBudget::pagesExpected(const SourceFile& record) const
{
    // Pictures hardly shrink in a zip: the source's size is near what its pages take.
    const auto found = entries.find(&record);
    const uint64_t before = found == entries.end() ? 0 : found->second.bytes;
    return std::max<uint64_t>({before, record.fileSize, 1});
}

uint64_t TmpBudget::estimate(const SourceFile& record) const
{
    std::lock_guard<std::mutex> guard(lock);
    return withCopies(pagesExpected(record));
}

void TmpBudget::starting(const SourceFile& record, int32_t kind, bool removeJunkFiles)
{
    std::lock_guard<std::mutex> guard(lock);
    entries[&record] = Entry{pagesExpected(record), ++lastSerial, kind, removeJunkFiles, true};
}

void TmpBudget::stageEnded(const SourceFile& record)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = entries.find(&record);
        if (found == entries.end() || !found->second.onDisk)
            return;
    }
    // Measured without the lock: a large book takes a moment to walk.
    struct stat info {};
    const bool present = ::stat(record.tmpDirectory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    const uint64_t bytes = present ? treeBytes(record.tmpDirectory) : 0;
    std::lock_guard<std::mutex> guard(lock);
    const auto found = entries.find(&record);
    if (found == entries.end() || !found->second.onDisk)
        return;
    if (!present)
        entries.erase(found);
    else
        found->second.bytes = bytes;
}

std::vector<const SourceFile*> TmpBudget::holders() const
{
    std::vector<std::pair<uint64_t, const SourceFile*>> order;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [record, entry] : entries)
            if (entry.onDisk)
                order.emplace_back(entry.serial, record);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const SourceFile*> records;
    for (const auto& [serial, record] : order)
        records.push_back(record);
    return records;
}

void TmpBudget::letGo(const SourceFile& record)
{
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = entries.find(&record); found != entries.end())
        found->second.onDisk = false;
}

std::optional<TmpBudget::Unpack> TmpBudget::unpackAgain(const SourceFile& record) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = entries.find(&record);
    if (found == entries.end() || found->second.onDisk)
        return std::nullopt;
    return Unpack{found->second.kind, found->second.removeJunkFiles};
}

void TmpBudget::forget(const SourceFile& record)
{
    std::lock_guard<std::mutex> guard(lock);
    entries.erase(&record);
}
