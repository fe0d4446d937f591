// SPDX-License-Identifier: GPL-3.0-or-later
#include "Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "ComicInfo.h"
#include "Extractor.h"
#include "Job.h"
#include "OutputFormats.h"
#include "OutputNames.h"
#include "PageEncoder.h"
#include "PageNames.h"
#include "PageOrder.h"
#include "Parallel.h"
#include "PictureHeader.h"
#include "PnmColours.h"
#include "Stages.h"
#include "log/Log.h"
#include "WorkingName.h"
#include "support/TemporaryPath.h"
#include "RunContext.h"
#include "support/WorkerEvents.h"
#include "support/Utils.h"

namespace {

using PageEncoders = std::vector<std::unique_ptr<PageEncoder>>;

void logConvertError(const std::string& path)
{
    CSingleton<CLog>::Instance()->Print("Error converting %s", path.c_str());
}

// One picture handed to ImageMagick. ImageMagick only ever sees names chosen here, in the
// picture's own directory: a name from an archive could hold characters it expands.
struct Picture {
    NameCalls calls;        // the run's
    std::string path;       // the name in the source
    std::string outExt;     // the extension it is converted to, with its dot
    std::string finalPath;  // the name the converted picture should get
    bool overwritesInput = false;
    WorkingName workIn;     // the input under a name of our own
    TemporaryPath workOut;  // reserved by an empty file until ImageMagick writes it
    TemporaryPath workAlt;  // the lossless candidate when both encodings are tried
    // Nothing but the encoding changes, so the original may stay when it is smaller.
    bool originalMayStay = false;
};

off_t fileSize(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Claims a working input and output name (and the lossless candidate's when `alternative`);
// false when the input cannot be reached. An input that cannot get its name back is added to `lost`.
bool claimWorkingNames(Picture& picture, const std::string& outExt, bool alternative, LostNames* lost)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        WorkingName input(picture.path, picture.calls);
        if (!input)
            return false;
        input.reportLossTo(lost);
        TemporaryPath output = TemporaryPath::makeFile(input.stem() + "-out" + outExt);
        int error = errno;
        TemporaryPath lossless;
        if (output && alternative && !(lossless = TemporaryPath::makeFile(input.stem() + "-lossless" + outExt))) {
            error = errno;
            output.remove();
        }
        if (output) {
            picture.workIn = std::move(input);
            picture.workOut = std::move(output);
            picture.workAlt = std::move(lossless);
            return true;
        }
        if (error != EEXIST)
            return false;
    }
    return false;
}

PictureFacts pictureFacts(const SourceFile::FileDesc& fd, const PictureHeader& header)
{
    PictureFacts page;
    page.format = header.format;
    page.width = fd.width;
    page.height = fd.height;
    page.orientation = fd.orientation;
    page.colour = header.colour;
    page.bitDepth = header.bitDepth;
    page.alpha = header.alpha;
    page.cmyk = fd.cmyk || fd.cmykWithProfile;
    page.iccProfile = fd.cmykWithProfile;
    page.intermediate = isIntermediatePage(fd.path);
    // A rendered page's header says nothing of its colours: its pixels do (a text page has a
    // few grey levels, and is encoded lossless like a PNG of them).
    if (page.intermediate)
        describeColours(readPnmColours(fd.path), page.colour, page.bitDepth);
    page.metadata = header.metadata;
    return page;
}

// What became of one picture's encoding: a converted picture for finishPicture, or nothing
// with the reason it failed (logged; the source is left as it was). Nothing and no reason is a
// picture that already is what the conversion would make of it.
struct Started {
    std::optional<Picture> picture;
    std::string failure;
    // The last line the converter wrote to its standard error, if it failed and wrote any.
    std::string toolLine;
};

Started failedPicture(const std::string& path, const RunResult* result = nullptr)
{
    logConvertError(path);
    Started failed{std::nullopt, "Error converting " + path, {}};
    if (result != nullptr)
        if (const std::vector<std::string> lines = lastErrorLines(result->errorOutput); !lines.empty())
            failed.toolLine = lines.back();
    return failed;
}

// Encodes one picture.
Started startPicture(const Job& job, const SourceFile::FileDesc& fd, const PageEncoders& encoders,
                     const std::string& outExt, LostNames* lost)
{
    Picture picture;
    picture.calls = job.paths().nameCalls;
    picture.path = fd.path;
    picture.outExt = outExt;
    picture.finalPath = replaceExtension(fd.path, outExt);

    struct stat status {};
    if (::lstat(picture.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return failedPicture(picture.path);

    EncodeRequest request;
    request.format = outputFormatOf(outExt);
    request.page = pictureFacts(fd, readPictureHeader(picture.path));
    EncodingRules rules{job.resize, request.format, ::access(srgbProfilePath, R_OK) == 0};
    rules.cmykProfileReadable = ::access(standardCmykProfile, R_OK) == 0;
    rules.stripMetadata = job.stripMetadata;
    request.encoding = choosePageEncoding(request.page, rules);
    if (request.encoding.keep)
        return {};
    picture.originalMayStay = request.encoding.originalMayStay;

    picture.overwritesInput = sameFile(picture.finalPath, picture.path);
    if (!claimWorkingNames(picture, outExt, request.encoding.lossless == LosslessChoice::Smaller, lost))
        return failedPicture(picture.path);

    // The encoder starts in the picture's directory and sees only the working names: the
    // directory comes from the settings and the archive, and ImageMagick reads '[', '*', '{'
    // and '%' in a name as syntax even where no shell is involved.
    request.directory = picture.path.substr(0, picture.path.rfind('/') + 1);
    const auto local = [&request](const std::string& path) { return path.substr(request.directory.size()); };
    request.input = local(picture.workIn.path());
    request.output = local(picture.workOut.path());
    if (picture.workAlt)
        request.alternative = local(picture.workAlt.path());

    const PageEncoder* encoder = encoderFor(encoders, request);
    if (encoder == nullptr)
        return failedPicture(picture.path);
    const RunResult result = encoder->encode(request);
    logLimitHit(result, picture.path);
    if (result.outcome == RunResult::NotStarted)
        return {std::nullopt, "Error converting " + picture.path + ": could not start the converter", {}};
    if (result.outcome == RunResult::NoExitCode) {
        CSingleton<CLog>::Instance()->Print("Could not get status code from converter");
        return {std::nullopt, "Could not get status code from converter for " + picture.path, {}};
    }
    // An empty output after success (the pictures went to other names) must not replace the input.
    if (result.exitCode != 0 || fileSize(picture.workOut.path()) <= 0)
        return failedPicture(picture.path, &result);
    // The smaller of the two encodings goes on as the converted picture.
    if (picture.workAlt) {
        const off_t alternative = fileSize(picture.workAlt.path());
        if (alternative > 0 && alternative < fileSize(picture.workOut.path()))
            std::swap(picture.workOut, picture.workAlt);
        picture.workAlt.remove();
    }
    return {std::move(picture), {}, {}};
}

enum class Finished { Failed, Converted, KeptOriginal };

// Gives the converted picture its name and removes the input. A name held by another file
// of the source is never replaced: the picture then gets a name that keeps both. A conversion
// that is not smaller than its original is dropped when `keepSmaller`, and the original stays.
// Whatever is not committed here goes back as it was with the picture's owners.
Finished finishPicture(Picture& picture, bool keepSmaller)
{
    const std::string& outExt = picture.outExt;
    if (keepSmaller && picture.originalMayStay) {
        const off_t original = fileSize(picture.workIn.path());
        if (original >= 0 && fileSize(picture.workOut.path()) >= original)
            return Finished::KeptOriginal;
    }
    if (picture.overwritesInput && picture.workIn.linked()) {
        if (!picture.workOut.commitAs(picture.finalPath)) {
            logConvertError(picture.path);
            return Finished::Failed;
        }
        picture.workIn.commit();
        return Finished::Converted;
    }

    const std::string stem = picture.finalPath.substr(0, picture.finalPath.size() - outExt.size());
    int error = EEXIST;
    for (unsigned number = 1; number < 10000 && error == EEXIST; ++number) {
        const std::string name = number == 1 ? picture.finalPath : numberedName(stem, number, outExt);
        error = renameNoReplace(picture.workOut.path(), name, picture.calls);
        if (error == 0)
            picture.finalPath = name;  // keepPageOrder later gives it a name that keeps its place
    }
    if (error != 0) {
        logConvertError(picture.path);
        return Finished::Failed;
    }
    picture.workOut.commit();
    picture.workIn.commit();
    return Finished::Converted;
}

// Pictures may finish in any order, but they get their names in list order, so which of two
// colliding pictures keeps the plain name never depends on timing. Each finished picture is
// marked in its description and counted in the record's progress; one whose tool a stop ended is
// neither, as it is converted next time.
class InOrderFinish {
public:
    InOrderFinish(SourceFile& record, WorkerEvents& runEvents, std::vector<std::size_t> pictureIndexes,
                  bool keepSmallerOriginal, const std::atomic<bool>* stopFlag)
        : source(record), events(runEvents), indexes(std::move(pictureIndexes)), slots(indexes.size()),
          keepSmaller(keepSmallerOriginal), abort(stopFlag)
    {
    }

    unsigned keptOriginals() const { return kept; }
    // The pictures that could not be converted, and the reason of the first of them in list order.
    std::size_t failedCount() const { return failed; }
    const std::string& firstFailure() const { return first; }

    void done(std::size_t slot, Started started)
    {
        std::lock_guard<std::mutex> guard(lock);
        slots[slot].ready = true;
        slots[slot].started = std::move(started);
        while (next < slots.size() && slots[next].ready) {
            Started& page = slots[next].started;
            const std::string& path = source.files[indexes[next]].path;
            if (page.picture) {
                const Finished finished = finishPicture(*page.picture, keepSmaller);
                if (finished != Finished::Failed)
                    source.files[indexes[next]].converted = true;
                if (finished == Finished::Converted)
                    source.files[indexes[next]].convertedPath = page.picture->finalPath;
                if (finished == Finished::KeptOriginal)
                    ++kept;
                if (finished == Finished::Failed)
                    page.failure = "Error converting " + path;
            }
            const bool stopped = !page.picture && !page.failure.empty() && abort != nullptr && abort->load();
            // A page that already is what it would become is no failure.
            if (!page.failure.empty() && !stopped && ++failed == 1)
                first = page.toolLine.empty() ? page.failure : page.toolLine;
            page.picture.reset();
            ++next;
            if (!stopped)
                source.progressDone.fetch_add(1);
            events.notify();
        }
    }

private:
    struct Slot {
        bool ready = false;
        Started started;
    };
    SourceFile& source;
    WorkerEvents& events;
    std::vector<std::size_t> indexes;
    std::mutex lock;
    std::vector<Slot> slots;
    std::size_t next = 0;
    bool keepSmaller = false;
    const std::atomic<bool>* abort = nullptr;
    unsigned kept = 0;
    std::size_t failed = 0;
    std::string first;
};

// A picture that could not get its own name back leaves pages unlike the source's: each is
// logged, and the file fails, to be unpacked again.
void failOnLostNames(Job& job, LostNames& lost)
{
    std::vector<std::pair<std::string, std::string>> names = lost.take();
    if (names.empty())
        return;
    std::sort(names.begin(), names.end());
    for (const auto& [picture, leftAt] : names)
        CSingleton<CLog>::Instance()->Print("Could not restore the name of %s, it is left as %s", picture.c_str(),
                                            leftAt.c_str());
    job.fail("Could not restore the name of " + names.front().first);
    job.sourceFile->unpackNeeded.store(true);
}

bool refuseEmptyExtension(const std::string& outExt)
{
    if (!outExt.empty())
        return false;
    CSingleton<CLog>::Instance()->Print("No output extension set, conversion skipped");
    return true;
}

}  // namespace

EncoderSetup encoderSetup(const Job& job)
{
    EncoderSetup setup;
    setup.magickPath = job.paths().magickPath;
    setup.magickEnvironment = imageMagickEnvironment(job.paths(), toolProcessCount(job.toolProcesses));
    setup.imExtraParamsBeforeResize = job.imExtraParamsBeforeResize;
    setup.imExtraParams = job.imExtraParams;
    setup.priority = job.priority;
    setup.encoderSetting = job.encoder;
    setup.encoderPath = job.paths().encoderPath;
    setup.helpers = job.context != nullptr ? &job.context->encoderHelpers() : nullptr;
    return setup;
}

void convertPicture(Job& job, SourceFile::FileDesc fd)
{
    const std::string outExt = dottedExtension(job.outputExtension);
    if (refuseEmptyExtension(outExt))
        return;
    const PageEncoders encoders = pageEncoders(encoderSetup(job));
    LostNames lost;
    if (Started started = startPicture(job, fd, encoders, outExt, &lost); started.picture)
        finishPicture(*started.picture, job.keepSmallerOriginal);
    failOnLostNames(job, lost);
}

void convertPictures(Job& job)
{
    const std::string outExt = dottedExtension(job.outputExtension);
    if (refuseEmptyExtension(outExt)) {
        job.fail("No output extension set, " + job.sourcePath + " not converted");
        return;
    }
    const PageEncoders encoders = pageEncoders(encoderSetup(job));
    SourceFile& record = *job.sourceFile;
    std::vector<SourceFile::FileDesc>& files = record.files;

    // Pictures that already have their output (from a conversion that was stopped) stay as they
    // are, and so do files that are no pictures and pictures ImageMagick may not read.
    std::vector<std::size_t> todo;
    unsigned notPictures = 0;
    const unsigned bound = job.paths().pdfPixelLimit;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].converted)
            continue;
        struct stat status {};
        const bool regular = ::lstat(files[i].path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        const PictureHeader header = regular ? readPictureHeader(files[i].path) : PictureHeader{};
        const PictureFormat format = header.format;
        if (regular && !isConvertible(format)) {
            if (isPicture(format))
                CSingleton<CLog>::Instance()->Print("Warning: kept %s unchanged, %s pictures are not converted",
                                                    files[i].path.c_str(), formatName(format));
            else
                ++notPictures;
            files[i].converted = true;
            continue;
        }
        // Decoding a picture that declares more pixels than a page may have takes minutes and
        // gigabytes before any bound of the converter ends it: it stays as it came. What the
        // header declares counts where the analysis could not measure the picture.
        const bool measured = files[i].width > 0 && files[i].height > 0;
        const unsigned width = measured ? static_cast<unsigned>(files[i].width) : header.width;
        const unsigned height = measured ? static_cast<unsigned>(files[i].height) : header.height;
        // A page rendered here was bounded when it was rendered, and must never stay as it is.
        if (bound > 0 && (width > bound || height > bound) && !isIntermediatePage(files[i].path)) {
            CSingleton<CLog>::Instance()->Print("Kept %s unchanged, %u x %u pixels is more than a page may have "
                                                "(at most %u x %u)",
                                                files[i].path.c_str(), width, height, bound, bound);
            files[i].converted = true;
            continue;
        }
        todo.push_back(i);
    }
    if (notPictures > 0)
        CSingleton<CLog>::Instance()->Print("Kept %u files that are not pictures unchanged", notPictures);
    record.progressDone.store(static_cast<uint32_t>(files.size() - todo.size()));
    record.progressTotal.store(static_cast<uint32_t>(files.size()));

    // A page rendered from a PDF without compression must never reach the archive as it is:
    // where it cannot become the output format it becomes a PNG.
    const bool rendered = sniffSourceFormat(job.sourcePath) == SourceFormat::Pdf && !isIntermediatePage(outExt);
    LostNames lost;
    unsigned keptOriginals = 0;
    std::size_t failedPictures = 0;
    std::string firstFailure;
    {
        // Every picture is let go by the end of this block, also those a stop left waiting.
        InOrderFinish finish(record, job.context->events(), todo, job.keepSmallerOriginal, job.abortFlag);
        const unsigned processes = toolProcessCount(job.toolProcesses);
        forEachInParallel(todo.size(), processes, job.abortFlag, &job.slotClaim, [&](std::size_t slot) {
            const std::size_t i = todo[slot];
            Started started = startPicture(job, files[i], encoders, outExt, &lost);
            if (!started.picture && rendered && isIntermediatePage(files[i].path)) {
                Started png = startPicture(job, files[i], encoders, ".png", &lost);
                if (png.picture) {
                    CSingleton<CLog>::Instance()->Print("Converted %s as PNG instead", files[i].path.c_str());
                    started = std::move(png);
                }
            }
            finish.done(slot, std::move(started));
        });
        keptOriginals = finish.keptOriginals();
        failedPictures = finish.failedCount();
        firstFailure = finish.firstFailure();
    }
    if (keptOriginals > 0)
        CSingleton<CLog>::Instance()->Print("Kept %u original pictures that were smaller", keptOriginals);
    failOnLostNames(job, lost);
    if (job.abortFlag != nullptr && job.abortFlag->load())
        return;
    // A book none of whose pictures converted would be packed as its originals and called done
    // (a full or read-only temporary disk, an option the converter refuses): it fails instead,
    // with the first reason, and the next start converts it again.
    if (!todo.empty() && failedPictures == todo.size() && !job.failure) {
        const std::string message = "No picture of " + job.sourcePath + " could be converted";
        CSingleton<CLog>::Instance()->Print("%s", message.c_str());
        job.fail(message + "\n" + firstFailure);
        return;
    }
    // The pages have their final content; now their names, and the list that describes them.
    // Pages the new extensions would have put out of order get names that keep their places.
    // A picture that is still to be converted (it failed) is found under its new name next time.
    keepPageOrder(record.files, job.paths().nameCalls);
    if (job.padPageNumbers) {
        for (const auto& [from, to] : padPageNumbers(job.tmpDirectory))
            for (SourceFile::FileDesc& fd : record.files)
                if (fd.path == from && !fd.converted)
                    fd.path = to;
        for (const auto& [from, to] : padFolderNumbers(job.tmpDirectory))
            for (SourceFile::FileDesc& fd : record.files)
                if (!fd.converted && fd.path.compare(0, from.size(), from) == 0)
                    fd.path = to + fd.path.substr(from.size());
    }
    updateComicInfoPages(job.paths(), job.tmpDirectory);
}
