// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/ListProgress.h"

#include <algorithm>
#include <cstdio>

#include "list/SourceList.h"

namespace {

// The share of a book's work that is behind it. Unpacking and packing are quick beside the
// conversion, which therefore stands for the whole.
constexpr double convertedShare = 0.95;

double bookShare(const SourceFile& record, int32_t status)
{
    if (status == SourceFile::Done || status == SourceFile::Failed)
        return 1.0;
    // A stage's count stays until the next stage of the book starts: between the conversion and
    // the pack the book is still as far as the conversion took it.
    const uint32_t total = record.progressTotal.load();
    const bool counted = status == SourceFile::Converting || status == SourceFile::Idle;
    if (status == SourceFile::Packing || (counted && total != 0 && record.progressDone.load() >= total))
        return convertedShare;
    if (status == SourceFile::Converting && total != 0)
        return convertedShare * static_cast<double>(record.progressDone.load()) / total;
    return 0.0;
}

}  // namespace

ListProgress listProgress(const SourceList& list)
{
    ListProgress progress;
    double weightDone = 0.0;
    double weight = 0.0;
    for (const SourceFile* record : list.sourceFileRows) {
        ++progress.books;
        const int32_t status = shownStatus(*record);
        if (status == SourceFile::Done)
            ++progress.done;
        else if (status == SourceFile::Failed)
            ++progress.failed;
        // An empty source still takes a tool run or two.
        const double size = std::max(static_cast<double>(record->fileSize), 4096.0);
        const double share = bookShare(*record, status);
        weight += size;
        weightDone += size * share;
        if (status != SourceFile::Failed && record->contentChecked.load(std::memory_order_acquire)) {
            progress.pages += record->imageCount;
            if (share >= convertedShare)
                progress.pagesDone += record->imageCount;
            else if (status == SourceFile::Converting)
                progress.pagesDone += std::min(record->progressDone.load(), record->imageCount);
        }
    }
    progress.workDone = weight > 0.0 ? weightDone / weight : 0.0;
    return progress;
}

std::optional<std::chrono::seconds> ListProgress::timeLeft(std::chrono::steady_clock::duration elapsed) const
{
    if (workDone <= 0.0)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(elapsed).count() * (1.0 - workDone) / workDone;
    return std::chrono::seconds(static_cast<long long>(seconds + 0.5));
}

std::string clockText(std::chrono::seconds duration)
{
    const long long total = std::max<long long>(0, duration.count());
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}
