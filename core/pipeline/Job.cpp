// SPDX-License-Identifier: GPL-3.0-or-later
#include "Job.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "SourceRecord.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/MarkedDirectory.h"
#include "support/Places.h"
#include "support/TemporaryPath.h"
#include "support/Utils.h"
#include "support/WorkerEvents.h"

JobPaths jobPaths;
Mutex jobPathsMutex;

namespace {

std::mutex otherKindLock;
std::function<void(Job&)> otherKindHandler;

void logLine(const char* text) { CSingleton<CLog>::Instance()->Print("%s", text); }

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The full path of `name` in the first PATH directory that holds it, or "". Relative PATH
// entries are passed over: a tool is never picked up from whatever the current directory is.
std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            if (dir.back() != '/')
                dir += '/';
            if (isExecutableFile(dir + name))
                return dir + name;
        }
        start = end + 1;
    }
    return {};
}

// Next to the executable first, then on PATH; when neither has it the path next to the
// executable is kept, so that a missing tool shows up as a failure to start it.
std::string locateTool(const std::string& exeDir, const std::string& name, bool* found = nullptr)
{
    std::string path = exeDir + name;
    bool here = isExecutableFile(path);
    if (!here) {
        std::string onPath = findOnPath(name);
        if (!onPath.empty()) {
            path = onPath;
            here = true;
        }
    }
    if (found != nullptr)
        *found = here;
    return here ? path : exeDir + name;
}

}  // namespace

Job::Job(SourceFile& source) : tmpDirectory(source.tmpDirectory), sourceFile(&source) {}

void Job::runJob(const std::atomic<bool>* abort, Priority toolPriority)
{
    abortFlag = abort;
    priority = toolPriority;
    SourceFile& record = *sourceFile;

    if (record.status.load() == SourceFile::Done)
        return;
    if (skippedAfterFailure()) {
        record.pendingJobs.fetch_sub(1);
        return;
    }

    // The source as it is read now is what the archive will record: a change after this is
    // a change a later run converts.
    if (kind == Unpack || kind == RenderPdf)
        record.unpackedStamp = stampOf(sourcePath).value_or(SourceStamp{});

    // A stage with a count sets its total; until then the row shows the stage alone.
    sourceFile->progressTotal.store(0);
    sourceFile->progressDone.store(0);
    switch (kind) {
    case Unpack:
        record.status.store(SourceFile::Unpacking);
        notifyWorkerEvent();
        unpackArchive(*this);
        break;
    case RenderPdf:
        record.status.store(SourceFile::RenderingPdf);
        notifyWorkerEvent();
        renderPdf(*this);
        break;
    case Convert:
        // Queued before the analysis: the percentage is the table's for what the analysis found.
        if (defaultResize) {
            if (!record.defaultResizeApplied.load()) {
                record.resize.resizePct = defaultResizePct(*defaultResize, record.dominantWidth);
                record.defaultResizeApplied.store(true);
            }
            resize = record.resize;
        }
        record.status.store(SourceFile::Converting);
        notifyWorkerEvent();
        CSingleton<CLog>::Instance()->Print("Converting %s", sourcePath.c_str());
        convertPictures(*this);
        break;
    case Pack:
        record.status.store(SourceFile::Packing);
        notifyWorkerEvent();
        packOutput(*this);
        break;
    default: {
        std::function<void(Job&)> handler;
        {
            std::lock_guard<std::mutex> guard(otherKindLock);
            handler = otherKindHandler;
        }
        if (handler)
            handler(*this);
        break;
    }
    }

    // Only a whole unpack is converted: a failed or stopped one is done again first.
    if (kind == Unpack || kind == RenderPdf)
        record.unpackNeeded.store(failure.has_value() || stopped);

    record.pendingJobs.fetch_sub(1);
    if (failure && !stopped)
        record.fail(*failure, road);
    else if (record.status.load() != SourceFile::Done)
        record.status.store(SourceFile::Idle);
    notifyWorkerEvent();
}

bool Job::skippedAfterFailure()
{
    if (kind != Convert && kind != Pack)
        return false;
    SourceFile& record = *sourceFile;
    const bool failedInThisRoad = record.status.load() == SourceFile::Failed && record.failedRoad.load() == road;
    if (!failedInThisRoad && !record.unpackNeeded.load())
        return false;

    CSingleton<CLog>::Instance()->Print(kind == Convert ? "Skipped converting %s: an earlier stage failed"
                                                        : "Skipped packing %s: an earlier stage failed",
                                        sourcePath.c_str());
    if (record.status.load() == SourceFile::Failed)
        record.failedRoad.store(road);
    return true;
}

void Job::fail(const std::string& reason)
{
    if (!failure)
        failure = reason;
}

void setOtherKindHandler(std::function<void(Job&)> handler)
{
    std::lock_guard<std::mutex> guard(otherKindLock);
    otherKindHandler = std::move(handler);
}

JobPaths currentJobPaths()
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    return jobPaths;
}

void initJobPaths(const Places& where)
{
    const std::string& exeDir = where.exeDir;

    bool haveMagick = false;
    const std::string magick = locateTool(exeDir, "magick", &haveMagick);
    std::string convert = magick;
    std::string identify = magick;
    bool imageMagick7 = true;
    if (!haveMagick) {
        // ImageMagick 6 has no "magick": its convert and identify take the same arguments.
        // With neither version, "magick" next to the executable stays and fails to start.
        std::string convert6 = findOnPath("convert");
        std::string identify6 = findOnPath("identify");
        if (!convert6.empty() && !identify6.empty()) {
            convert = convert6;
            identify = identify6;
            imageMagick7 = false;
        }
    }

    // Nothing is created here: the directories in effect are made when the settings are
    // applied, so a run that names other directories leaves the executable's folder alone.
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.exeDir = exeDir;
    jobPaths.outDir = where.outDir;
    jobPaths.sevenZipPath = locateTool(exeDir, "7z");
    jobPaths.magickPath = convert;
    jobPaths.identifyPath = identify;
    jobPaths.magickIsImageMagick7 = imageMagick7;
    jobPaths.bsdtarPath = locateTool(exeDir, "bsdtar");
    jobPaths.policyDir = where.policyDir;
    // Optional: without them every PDF is rendered.
    bool found = false;
    jobPaths.mutoolPath = locateTool(exeDir, "mutool", &found);
    if (!found)
        jobPaths.mutoolPath.clear();
    jobPaths.pdfimagesPath = locateTool(exeDir, "pdfimages", &found);
    if (!found)
        jobPaths.pdfimagesPath.clear();
}

void setOutputDirectory(const std::string& path)
{
    // An empty setting would otherwise become "/", the root of the file system.
    if (path.empty()) {
        logLine("ERROR: Output directory is not set!");
        return;
    }
    std::string dir = path;
    if (dir.back() != '/')
        dir += '/';
    {
        ScopedLock<Mutex> lock(jobPathsMutex);
        jobPaths.outDir = dir;
    }
    if (!makeDirectoryTree(dir))
        logLine("ERROR: Failed to create output directory!");
}

void setUseSourceDirectoryForOutput(bool flag)
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.useSourceDirectoryForOutput = flag;
}

std::string ghostscriptProgram(const std::string& gsLocation)
{
    return gsLocation.empty() ? findOnPath("gs") : gsLocation;
}

void setGsLocation(const std::string& path)
{
    const std::string program = ghostscriptProgram(path);
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.gsPath = program;
}

void setExtractPictures(bool flag)
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.extractPictures = flag;
}

void setGsParams(const std::string& text)
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.gsParams = text;
}

void setGsFilePattern(const std::string& text)
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.gsFilePattern = text;
}

void setPdfPixelLimit(unsigned pixels)
{
    ScopedLock<Mutex> lock(jobPathsMutex);
    jobPaths.pdfPixelLimit = pixels;
}

std::vector<std::string> imageMagickEnvironment(unsigned processes)
{
    // ImageMagick's temporary files go into a directory of Inkfold's own, readable by nobody
    // else, which is removed again when the program ends; what a killed process left goes first.
    static const MarkedDirectory privateDirectory = [] {
        const std::string prefix = "inkfold-magick-";
        for (const std::string& dir : removeEndedDirectories(systemTemporaryDirectory(), prefix))
            logLine(("Removed the temporary directory of an ended run: " + dir).c_str());
        return MarkedDirectory(systemTemporaryDirectory() + prefix);
    }();
    static std::once_flag reported;

    std::string policyDir;
    {
        ScopedLock<Mutex> lock(jobPathsMutex);
        policyDir = jobPaths.policyDir;
    }
    if (policyDir.empty())
        policyDir = places().policyDir;

    std::vector<std::string> environment{"MAGICK_CONFIGURE_PATH=" + policyDir};
    if (privateDirectory)
        environment.push_back("MAGICK_TEMPORARY_PATH=" + privateDirectory.path());
    else
        std::call_once(reported, [] { logLine("ERROR: Failed to create a private directory for ImageMagick!"); });
    if (processes > 1)
        environment.push_back("MAGICK_THREAD_LIMIT=1");
    return environment;
}
