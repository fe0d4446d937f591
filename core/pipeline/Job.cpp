// SPDX-License-Identifier: GPL-3.0-or-later
#include "Job.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RunContext.h"
#include "SourceRecord.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/MarkedDirectory.h"
#include "support/Places.h"
#include "support/TemporaryPath.h"
#include "support/Utils.h"

namespace {

}  // namespace

void ToolFacts::removeEndedOnce(const std::string& prefix)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!swept.insert(prefix).second)
            return;
    }
    for (const std::string& dir : removeEndedDirectories(systemTemporaryDirectory(), prefix))
        CSingleton<CLog>::Instance()->Print("Removed the temporary directory of an ended run: %s", dir.c_str());
}

std::string ToolFacts::magickTemporary()
{
    const std::string prefix = "inkfold-magick-";
    removeEndedOnce(prefix);
    const std::lock_guard<std::mutex> guard(lock);
    if (!std::exchange(triedMagickTemporary, true)) {
        magickDirectory = std::make_unique<MarkedDirectory>(systemTemporaryDirectory() + prefix);
        if (!*magickDirectory)
            CSingleton<CLog>::Instance()->Print("ERROR: Failed to create a private directory for ImageMagick!");
    }
    return *magickDirectory ? magickDirectory->path() : std::string();
}

bool ToolFacts::sevenZipDecodesRar(const std::string& sevenZip, const std::function<bool()>& ask)
{
    // Asked under the lock: two pages never start the same question twice.
    const std::lock_guard<std::mutex> guard(lock);
    const auto known = decodesRar.find(sevenZip);
    if (known != decodesRar.end())
        return known->second;
    const bool answer = ask();
    decodesRar.emplace(sevenZip, answer);
    return answer;
}

Job::Job(SourceFile& source) : tmpDirectory(source.tmpDirectory), sourceFile(&source) {}

void Job::bind(RunContext& run, std::shared_ptr<const JobPaths> taken)
{
    context = &run;
    options = std::move(taken);
}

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
        context->events().notify();
        warmUpEncoderHelpers(*this);
        unpackArchive(*this);
        break;
    case RenderPdf:
        record.status.store(SourceFile::RenderingPdf);
        context->events().notify();
        warmUpEncoderHelpers(*this);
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
        context->events().notify();
        CSingleton<CLog>::Instance()->Print("Converting %s", sourcePath.c_str());
        convertPictures(*this);
        break;
    case Pack:
        record.status.store(SourceFile::Packing);
        context->events().notify();
        packOutput(*this);
        break;
    default:
        // No stage: a test's context may stand in for one of its own.
        if (const auto& stage = context->seams().otherStage)
            stage(*this);
        break;
    }

    // Only a whole unpack is converted: a failed or stopped one is done again first.
    if (kind == Unpack || kind == RenderPdf)
        record.unpackNeeded.store(failure.has_value() || stopped);

    record.pendingJobs.fetch_sub(1);
    if (failure && !stopped)
        record.fail(*failure, road);
    else if (record.status.load() != SourceFile::Done)
        record.status.store(SourceFile::Idle);
    context->events().notify();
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

std::vector<std::string> imageMagickEnvironment(const JobPaths& paths, unsigned processes)
{
    const std::string policyDir = paths.policyDir.empty() ? places().policyDir : paths.policyDir;
    std::vector<std::string> environment{"MAGICK_CONFIGURE_PATH=" + policyDir};
    const std::string temporary = paths.facts ? paths.facts->magickTemporary() : std::string();
    if (!temporary.empty())
        environment.push_back("MAGICK_TEMPORARY_PATH=" + temporary);
    if (processes > 1)
        environment.push_back("MAGICK_THREAD_LIMIT=1");
    return environment;
}
