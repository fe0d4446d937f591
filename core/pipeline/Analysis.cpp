// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BuiltinEncoder.h"
#include "EncoderHelper.h"
#include "Image.h"
#include "Parallel.h"
#include "RunContext.h"
#include "PictureHeader.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/DirStream.h"
#include "support/Utils.h"

namespace {

struct FoundFile {
    std::string path;
    bool regular = false;
};

// Depth first: a sub-directory's files come where the sub-directory was met. Links are never
// followed; anything that is not a directory is listed as a file. A folder that cannot be read
// is told in `unreadable` (the first one, with the reason): its pages would be missing.
void collectFiles(const std::string& directory, std::vector<FoundFile>& found, std::string& unreadable)
{

    std::vector<std::string> names;
    if (!readSortedEntryNames(directory, names) && errno != ENOENT && unreadable.empty())
        unreadable = directory + ": " + std::strerror(errno);
    for (const std::string& name : names) {
        const std::string path = directory + name;
        struct stat info {};
        const bool known = lstat(path.c_str(), &info) == 0;
        if (!known && errno != ENOENT && unreadable.empty())
            unreadable = path + ": " + std::strerror(errno);
        if (known && S_ISDIR(info.st_mode)) {
            collectFiles(path + "/", found, unreadable);
            continue;
        }
        found.push_back({path, known && S_ISREG(info.st_mode)});
    }
}

// The helper that reads the pictures' headers for the analysis; empty when identify does.
std::string measuringHelper(const Job& job)
{
    const std::string& helper = job.paths().encoderPath;
    if (job.encoder == "imagemagick" || job.context == nullptr || helper.empty() || ::access(helper.c_str(), X_OK) != 0)
        return {};
    return helper;
}

}  // namespace

bool compareWidthCount(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second > b.second; }

void scanDirectory(Job& job, const std::string& dir)
{
    SourceFile& record = *job.sourceFile;

    std::vector<FoundFile> found;
    std::string unreadable;
    collectFiles(dir, found, unreadable);
    if (!unreadable.empty()) {
        CSingleton<CLog>::Instance()->Print("Cannot read folder %s", unreadable.c_str());
        job.fail("Cannot read folder " + unreadable);
    }

    // The queries may run side by side; their results are recorded in walk order afterwards,
    // so the record is the same whatever the number of processes.
    std::vector<SourceFile::FileDesc> files(found.size());
    std::vector<char> measured(found.size(), 0);
    std::vector<char> nameLost(found.size(), 0);
    // The built-in encoder's helpers read the headers without a process per picture; what they
    // cannot read goes to identify.
    const std::string helper = measuringHelper(job);
    const bool askHelper = !helper.empty();
    EncoderHelpers* helpers = askHelper ? &job.context->encoderHelpers() : nullptr;
    forEachInParallel(found.size(), toolProcessCount(job.toolProcesses), nullptr, &job.slotClaim, [&](std::size_t i) {
        files[i].path = found[i].path;
        PictureProperties properties;
        // Only a regular file is shown to the image tool (a reader must not wait on a pipe),
        // and only a picture it may read: the rest would fail there for nothing.
        int queried = -1;
        if (const auto known = job.measured.find(found[i].path); found[i].regular && known != job.measured.end()) {
            properties = known->second;
            queried = 0;
        } else if (found[i].regular && isConvertible(readPictureHeader(found[i].path).format)) {
            queried = askHelper && helperPictureProperties(*helpers, helper, found[i].path, properties)
                ? 0
                : GetPictureProperties(job.paths(), found[i].path, properties);
        }
        nameLost[i] = queried == pictureNameNotRestored ? 1 : 0;
        if (queried == 0) {
            files[i].width = properties.width;
            files[i].height = properties.height;
            files[i].orientation = properties.orientation;
            files[i].cmykWithProfile = properties.cmyk && properties.iccProfile;
            files[i].cmyk = properties.cmyk;
            measured[i] = 1;
        }
    });

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (measured[i] != 0) {
            ++record.imageCount;
            // A page turned sideways by its orientation is shown, and resized, by its height.
            ++record.widthHistogram[files[i].orientation >= 5 ? files[i].height : files[i].width];
        }
        record.files.push_back(std::move(files[i]));
    }
    // A picture left under a hidden name would be missing from the book: the file fails.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (nameLost[i] != 0) {
            job.fail("Could not restore the name of " + found[i].path);
            break;
        }
}

void analyseContent(Job& job, const std::string& dir)
{
    SourceFile& record = *job.sourceFile;
    // An unpack done again (a retry) starts the analysis afresh.
    record.widthsChecked.store(false, std::memory_order_release);
    record.contentChecked.store(false, std::memory_order_release);
    record.files.clear();
    record.imageCount = 0;
    record.widthHistogram.clear();
    record.dominantWidth = 0;
    scanDirectory(job, dir);

    std::vector<std::pair<int, int>> ranking(record.widthHistogram.begin(), record.widthHistogram.end());
    std::stable_sort(ranking.begin(), ranking.end(), compareWidthCount);

    if (ranking.empty())
        record.widthSummary = "?";
    else if (ranking.size() == 1)
        record.widthSummary = std::to_string(ranking[0].first) + "px";
    else
        record.widthSummary = std::to_string(ranking[0].first) + "px (" + std::to_string(ranking[0].second) + "), " +
            std::to_string(ranking[1].first) + "px (" + std::to_string(ranking[1].second) + ")";
    if (!ranking.empty())
        record.dominantWidth = ranking[0].first;

    // The UI thread reads the values above once it sees the flags.
    record.widthsChecked.store(true, std::memory_order_release);
    record.contentChecked.store(true, std::memory_order_release);

    CSingleton<CLog>::Instance()->Print("Archive content: %u files", static_cast<unsigned>(record.files.size()));
}

void warmUpEncoderHelpers(Job& job)
{
    if (const std::string helper = measuringHelper(job); !helper.empty())
        job.context->encoderHelpers().warmUp(helper, toolProcessCount(job.toolProcesses));
}
