#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Resizecfg.h"
#include "support/Mutex.h"

// One comic book file of the list. The worker writes the analysis and output fields and
// publishes each group by setting its flag last (release); the UI thread reads a group only
// after it has seen the flag (acquire).
struct SourceFile {
    enum Status : int32_t { Idle = 0, Unpacking = 1, RenderingPdf = 2, Converting = 3, Packing = 4, Done = 5 };

    struct FileDesc {
        std::string path;
        int32_t width = -1;
        int32_t height = -1;
        // Set by the convert stage once this picture has its output: a conversion started
        // again (after a stop, or a failed pack) never converts or resizes it a second time.
        bool converted = false;
        // The EXIF orientation (1 to 8, 0 for none) and whether the picture is CMYK with a
        // colour profile of its own: the conversion turns and colour-converts by them.
        int32_t orientation = 0;
        bool cmykWithProfile = false;
    };

    std::atomic<int32_t> status{Idle};
    std::atomic<int32_t> pendingJobs{0};
    std::string path;
    std::string tmpDirectory;
    uint32_t fileSize = 0;
    uint32_t imageCount = 0;
    ResizeCfg resize;
    std::atomic<bool> contentChecked{false};
    std::atomic<bool> defaultResizeApplied{false};
    std::atomic<bool> widthsChecked{false};
    std::string widthSummary;
    std::atomic<bool> outputSizeKnown{false};
    uint32_t outputSize = 0;
    std::vector<FileDesc> files;
    std::map<int, int> widthHistogram;
    int32_t dominantWidth = 0;
    // The running stage's count for the "Status" column: pages done of pages to do. The worker
    // sets the total before it starts and raises the count as pages finish; a total of 0 means
    // the stage has no count to show.
    std::atomic<uint32_t> progressDone{0};
    std::atomic<uint32_t> progressTotal{0};

    SourceFile() = default;
    SourceFile(const SourceFile& other);
    SourceFile& operator=(const SourceFile& other);
};

// The "Status" column text.
std::string statusText(const SourceFile& record);

// Process-wide temporary-directory state.
extern std::string tmpRootDirectory;
extern uint32_t tmpDirectoryCounter;
extern Mutex tmpDirectoryCounterLock;

// The temporary directory for a source path: tmpRootDirectory + "%04u" counter + "/" when
// UseNumericTmpFileDirectory is on, else tmpRootDirectory + the file name + "/".
// Characters that a tool would read as a pattern are replaced. When `taken` says a name is
// already used by another listed record, another name is chosen that keeps them apart.
std::string makeTmpDirectoryName(const std::string& path,
                                 const std::function<bool(const std::string& dir)>& taken = {});
