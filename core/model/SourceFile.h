// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Resizecfg.h"

class RunDirectories;

// A source file as it was when it was read: what an archive Inkfold writes records of it, so
// that a later run knows the book is converted already.
struct SourceStamp {
    std::string name;  // the file-name part of the source's path
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    uint32_t mtimeNanoseconds = 0;
    bool operator==(const SourceStamp&) const = default;
};

// One comic book file of the list. The worker writes the analysis and output fields and
// publishes each group by setting its flag last (release); the UI thread reads a group only
// after it has seen the flag (acquire).
struct SourceFile {
    enum Status : int32_t {
        Idle = 0,
        Unpacking = 1,
        RenderingPdf = 2,
        Converting = 3,
        Packing = 4,
        Done = 5,
        // A stage of the file failed; it stays so until "Start conversion" queues it again.
        Failed = 6
    };

    struct FileDesc {
        std::string path;
        int32_t width = -1;
        int32_t height = -1;
        // Set by the convert stage once this picture has its output: a conversion started
        // again (after a stop, or a failed pack) never converts or resizes it a second time.
        bool converted = false;
        // The name the converted picture got when it is not `path` with the output extension
        // alone ("" while it has none, or kept its original).
        std::string convertedPath{};
        // The EXIF orientation (1 to 8, 0 for none) and whether the picture is CMYK with a
        // colour profile of its own: the conversion turns and colour-converts by them.
        int32_t orientation = 0;
        bool cmykWithProfile = false;
        // CMYK, with or without a profile: one without is read through a standard CMYK profile.
        bool cmyk = false;
    };

    std::atomic<int32_t> status{Idle};
    std::atomic<int32_t> pendingJobs{0};
    std::string path;
    std::string tmpDirectory;
    uint64_t fileSize = 0;
    // The source's identity (device and inode) when it was added; 0 for a row whose file could
    // not be read. One file is listed once, whatever names lead to it.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t imageCount = 0;
    ResizeCfg resize;
    std::atomic<bool> contentChecked{false};
    std::atomic<bool> defaultResizeApplied{false};
    std::atomic<bool> widthsChecked{false};
    std::string widthSummary;
    std::atomic<bool> outputSizeKnown{false};
    uint64_t outputSize = 0;
    // The archive the file ended in; written before the status becomes Done, read after it.
    std::string outputPath;
    // The source as its last unpack or render found it (empty name: not read yet); worker thread.
    SourceStamp unpackedStamp;
    // The source's archive comment, byte for byte, as its unpack read it: packed with the pages
    // it came with, never read again from a source that may have changed since.
    std::string archiveComment;
    std::vector<FileDesc> files;
    std::map<int, int> widthHistogram;
    int32_t dominantWidth = 0;
    // The running stage's count for the "Status" column: pages done of pages to do. The worker
    // sets the total before it starts and raises the count as pages finish; a total of 0 means
    // the stage has no count to show.
    std::atomic<uint32_t> progressDone{0};
    std::atomic<uint32_t> progressTotal{0};
    // A stop took the file's work away; the row says how far it got until it is queued again.
    // Written by the thread that owns the list.
    std::atomic<bool> stopped{false};

    // The temporary directory does not hold a whole unpack (it failed or was stopped): the
    // file is unpacked again before it is converted. Written by the worker only.
    std::atomic<bool> unpackNeeded{false};
    // Each queuing of jobs for the file (adding it, "Start conversion") is one road; the jobs
    // carry its number. A job of the road in which the file failed is skipped.
    std::atomic<uint32_t> roads{0};
    std::atomic<uint32_t> failedRoad{0};

    SourceFile() = default;
    SourceFile(const SourceFile& other);
    SourceFile& operator=(const SourceFile& other);

    // Makes the file Failed with `reason` (what the row's tooltip shows); worker thread.
    void fail(const std::string& reason, uint32_t road);
    // The reason of the last failure; any thread.
    std::string failureReason() const;

private:
    mutable std::mutex reasonLock;
    std::string reason;
};

// Whether a row's status lets the list commands treat it as at rest (Idle, Failed or Done).
bool isAtRest(int32_t status);

// The status the row stands at for whoever shows or counts it: a Failed file that "Start
// conversion" queued again waits (Idle) until its new road gives a result. The stored status
// stays Failed meanwhile, so that the jobs of the failed road are still skipped.
int32_t shownStatus(const SourceFile& record);

// The "Status" column text.
std::string statusText(const SourceFile& record);

// The temporary directory for a source path, inside the directory in effect of `directories`
// (RunDirectories::directoryInEffect(), made now when it is not made yet): its next number
// ("%04u") + "/" when `numeric` (UseNumericTmpFileDirectory), else the file name + "/".
// Characters that a tool would read as a pattern are replaced. When `taken` says a name is
// already used by another listed record, another name is chosen that keeps them apart.
std::string makeTmpDirectoryName(RunDirectories& directories, bool numeric, const std::string& path,
                                 const std::function<bool(const std::string& dir)>& taken = {});
