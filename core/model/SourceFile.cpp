// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SourceFile.h"

#include <algorithm>
#include <cstdio>

#include "support/RunDirectory.h"

SourceFile::SourceFile(const SourceFile& other) { *this = other; }

SourceFile& SourceFile::operator=(const SourceFile& other)
{
    if (this == &other)
        return *this;
    // The flags are read first (acquire), so the data they announce is seen whole; they are
    // stored last (release), as the worker publishes them.
    const bool otherContentChecked = other.contentChecked.load(std::memory_order_acquire);
    const bool otherWidthsChecked = other.widthsChecked.load(std::memory_order_acquire);
    const bool otherOutputSizeKnown = other.outputSizeKnown.load(std::memory_order_acquire);
    const bool otherDefaultResizeApplied = other.defaultResizeApplied.load(std::memory_order_acquire);

    status.store(other.status.load(std::memory_order_acquire), std::memory_order_release);
    pendingJobs.store(other.pendingJobs.load(std::memory_order_acquire), std::memory_order_release);
    path = other.path;
    tmpDirectory = other.tmpDirectory;
    fileSize = other.fileSize;
    device = other.device;
    inode = other.inode;
    imageCount = other.imageCount;
    resize = other.resize;
    widthSummary = other.widthSummary;
    outputSize = other.outputSize;
    outputPath = other.outputPath;
    unpackedStamp = other.unpackedStamp;
    archiveComment = other.archiveComment;
    files = other.files;
    widthHistogram = other.widthHistogram;
    dominantWidth = other.dominantWidth;
    progressDone.store(other.progressDone.load());
    progressTotal.store(other.progressTotal.load());
    stopped.store(other.stopped.load());
    unpackNeeded.store(other.unpackNeeded.load());
    roads.store(other.roads.load());
    failedRoad.store(other.failedRoad.load());
    {
        const std::string otherReason = other.failureReason();
        std::lock_guard<std::mutex> guard(reasonLock);
        reason = otherReason;
    }

    contentChecked.store(otherContentChecked, std::memory_order_release);
    defaultResizeApplied.store(otherDefaultResizeApplied, std::memory_order_release);
    widthsChecked.store(otherWidthsChecked, std::memory_order_release);
    outputSizeKnown.store(otherOutputSizeKnown, std::memory_order_release);
    return *this;
}

namespace {

// "<stage> done/total" while the stage has a count, else the stage's plain text.
std::string withCount(const char* stage, const char* plain, const SourceFile& record)
{
    const uint32_t total = record.progressTotal.load();
    if (total == 0)
        return plain;
    const uint32_t done = std::min(record.progressDone.load(), total);
    return std::string(stage) + " " + std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace

int32_t shownStatus(const SourceFile& record)
{
    const int32_t status = record.status.load(std::memory_order_acquire);
    // A retry queued behind the failure waits like any other job; one a stop dropped has no
    // job left, and the row is Failed again.
    if (status == SourceFile::Failed && record.pendingJobs.load(std::memory_order_acquire) != 0 &&
        record.roads.load(std::memory_order_acquire) > record.failedRoad.load(std::memory_order_acquire))
        return SourceFile::Idle;
    return status;
}

std::string statusText(const SourceFile& record)
{
    switch (shownStatus(record)) {
    case SourceFile::Idle:
        if (record.pendingJobs.load(std::memory_order_acquire) != 0)
            return "Waiting...";
        if (!record.stopped.load())
            return "Idle";
        // The counts of the stage the stop ended stay until the next job of the file starts.
        if (record.progressTotal.load() != 0)
            return "Stopped at " + std::to_string(std::min(record.progressDone.load(), record.progressTotal.load())) +
                "/" + std::to_string(record.progressTotal.load());
        return "Stopped";
    case SourceFile::Unpacking: return "Unpacking...";
    case SourceFile::RenderingPdf: return withCount("Rendering PDF", "Rendering PDF...", record);
    case SourceFile::Converting: return withCount("Converting", "Converting...", record);
    case SourceFile::Packing: return "Packing...";
    case SourceFile::Done: return "Done";
    case SourceFile::Failed: return "Failed";
    default: return "???";
    }
}

void SourceFile::fail(const std::string& text, uint32_t road)
{
    {
        std::lock_guard<std::mutex> guard(reasonLock);
        reason = text;
    }
    failedRoad.store(road);
    status.store(Failed, std::memory_order_release);
}

std::string SourceFile::failureReason() const
{
    std::lock_guard<std::mutex> guard(reasonLock);
    return reason;
}

bool isAtRest(int32_t status)
{
    return status == SourceFile::Idle || status == SourceFile::Failed || status == SourceFile::Done;
}

namespace {

// The tools read these as patterns even in a name handed over as one argument.
bool isPatternCharacter(char c)
{
    switch (c) {
    case '*':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}':
    case '%': return true;
    default: return false;
    }
}

// The file name as a directory name: no pattern characters, and never a name that points
// at the root itself or above it ("", ".", ".."), which a later delete would wipe.
std::string directoryNameFor(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        if (isPatternCharacter(c))
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "_";
    return name;
}

}  // namespace

std::string makeTmpDirectoryName(RunDirectories& directories, bool numeric, const std::string& path,
                                 const std::function<bool(const std::string& dir)>& taken)
{
    const std::string tmpRootDirectory = directories.directoryInEffect();
    const auto isTaken = [&taken](const std::string& dir) { return taken && taken(dir); };

    if (numeric) {
        // A number is never handed out twice; one still taken (by a name-based directory
        // that happens to be numeric) is skipped.
        std::string dir;
        do {
            dir = tmpRootDirectory + directories.nextNumericName() + "/";
        } while (isTaken(dir));
        return dir;
    }

    const std::string name = directoryNameFor(path);
    std::string dir = tmpRootDirectory + name + "/";
    for (unsigned suffix = 2; isTaken(dir); ++suffix)
        dir = tmpRootDirectory + name + " (" + std::to_string(suffix) + ")/";
    return dir;
}
