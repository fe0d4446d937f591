// SPDX-License-Identifier: GPL-3.0-or-later
#include "Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "ComicInfo.h"
#include "Extractor.h"
#include "Job.h"
#include "OutputNames.h"
#include "PageNames.h"
#include "Parallel.h"
#include "PictureHeader.h"
#include "Stages.h"
#include "log/Log.h"
#include "WorkingName.h"
#include "support/TemporaryPath.h"
#include "support/WorkerEvents.h"
#include "support/Utils.h"

namespace {

// Integer part of `value`, or nothing when it does not fit an int.
std::optional<int> integerPart(double value)
{
    const double whole = std::trunc(value);
    if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(whole);
}

void logConvertError(const std::string& path)
{
    CSingleton<CLog>::Instance()->Print("Error converting %s", path.c_str());
}

// One picture handed to ImageMagick. ImageMagick only ever sees names chosen here, in the
// picture's own directory: a name from an archive could hold characters it expands.
struct Picture {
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
        WorkingName input(picture.path);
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

// The sRGB profile a CMYK page with a profile of its own is converted to.
constexpr const char* srgbProfile = "/usr/share/color/icc/sRGB.icc";

bool scales(const std::string& resize, int width, int height)
{
    if (resize.empty() || resize == "-resize 100%")
        return false;
    return resize != "-resize " + std::to_string(width) + "x" + std::to_string(height);
}

// Runs ImageMagick for one picture. A converted picture is handed back for finishPicture;
// a failure has been logged and left the source as it was, and so has a picture that is
// already what the conversion would make of it.
std::optional<Picture> startPicture(const Job& job, const SourceFile::FileDesc& fd, const std::string& magickPath,
                                    const std::string& outExt, const std::vector<std::string>& environment,
                                    LostNames* lost)
{
    Picture picture;
    picture.path = fd.path;
    picture.outExt = outExt;
    picture.finalPath = replaceExtension(fd.path, outExt);

    struct stat status {};
    if (::lstat(picture.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        logConvertError(picture.path);
        return std::nullopt;
    }

    // A page turned by its orientation is measured as it is shown.
    const bool turns = fd.orientation >= 2;
    const bool sideways = fd.orientation >= 5;
    const int width = sideways ? fd.height : fd.width;
    const int height = sideways ? fd.width : fd.height;
    const std::string resize = resizeOption(job.resize, width, height);
    const bool colourConverts = fd.cmykWithProfile && ::access(srgbProfile, R_OK) == 0;
    const PictureHeader header = readPictureHeader(picture.path);
    const PictureFormat outFormat = formatOfExtension(outExt);
    // An uncompressed intermediate page of a rendered PDF never stays as it is.
    picture.originalMayStay = fd.width > 0 && !turns && !colourConverts && !scales(resize, width, height) &&
        !isIntermediatePage(fd.path);
    // Encoding a page into its own format again only loses quality.
    if (picture.originalMayStay && header.format != PictureFormat::Unknown && header.format == outFormat)
        return std::nullopt;

    const LosslessChoice lossless = outFormat == PictureFormat::Webp && fd.width > 0 ? header.webp
                                                                                     : LosslessChoice::Lossy;
    picture.overwritesInput = sameFile(picture.finalPath, picture.path);
    if (!claimWorkingNames(picture, outExt, lossless == LosslessChoice::Smaller, lost)) {
        logConvertError(picture.path);
        return std::nullopt;
    }

    std::string before = "-auto-orient";
    if (colourConverts)
        before += std::string(" -profile ") + srgbProfile + " +profile icc";
    if (!job.imExtraParamsBeforeResize.empty())
        before += " " + job.imExtraParamsBeforeResize;
    // ImageMagick starts in the picture's directory and sees only the working names: the
    // directory comes from the settings and the archive, and ImageMagick reads '[', '*', '{'
    // and '%' in a name as syntax even where no shell is involved.
    const std::string pictureDir = picture.path.substr(0, picture.path.rfind('/') + 1);
    const auto local = [&pictureDir](const std::string& path) { return path.substr(pictureDir.size()); };
    const std::string workIn = local(picture.workIn.path());
    const std::string workOut = local(picture.workOut.path());
    const std::string workAlt = picture.workAlt ? local(picture.workAlt.path()) : std::string();
    CommandLine command = convertCommand(magickPath, workIn, before, resize, job.imExtraParams, workOut);
    command.workingDirectory = pictureDir;
    // The working names go into the argument vector as words of their own.
    std::vector<std::string> tail;
    if (lossless == LosslessChoice::Lossless)
        tail = {"-define", "webp:lossless=true"};
    else if (lossless == LosslessChoice::Smaller)
        // Every frame is cloned and written, so an animated page keeps all of them either way.
        tail = {"(",       "-clone", "0--1", "-define", "webp:lossless=true", "-write", workAlt,
                "-delete", "0--1",   ")",    "+define", "webp:lossless"};
    command.args.insert(command.args.end() - 1, tail.begin(), tail.end());
    std::string tailText;
    for (const std::string& word : tail)
        tailText += !workAlt.empty() && word == workAlt ? "\"" + word + "\" " : word + " ";
    command.text.insert(command.text.rfind(" \"" + workOut + "\"") + 1, tailText);

    const RunResult result = runHidden(command, job.priorityClass, true, environment);
    logLimitHit(result.limit, picture.path);
    if (result.outcome == RunResult::NotStarted)
        return std::nullopt;
    if (result.outcome == RunResult::NoExitCode) {
        CSingleton<CLog>::Instance()->Print("Could not get status code from converter");
        return std::nullopt;
    }
    // An empty output after success (the pictures went to other names) must not replace the input.
    if (result.exitCode != 0 || fileSize(picture.workOut.path()) <= 0) {
        logConvertError(picture.path);
        return std::nullopt;
    }
    // The smaller of the two encodings goes on as the converted picture.
    if (picture.workAlt) {
        const off_t alternative = fileSize(picture.workAlt.path());
        if (alternative > 0 && alternative < fileSize(picture.workOut.path()))
            std::swap(picture.workOut, picture.workAlt);
        picture.workAlt.remove();
    }
    return picture;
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
    for (unsigned number = 1; number < 10000 && error == EEXIST; ++number)
        error = renameNoReplace(picture.workOut.path(),
                                number == 1 ? picture.finalPath : numberedName(stem, number, outExt));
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
// marked in its description and counted in the record's progress.
class InOrderFinish {
public:
    InOrderFinish(SourceFile& record, std::vector<std::size_t> pictureIndexes, bool keepSmallerOriginal)
        : source(record), indexes(std::move(pictureIndexes)), slots(indexes.size()), keepSmaller(keepSmallerOriginal)
    {
    }

    unsigned keptOriginals() const { return kept; }

    void done(std::size_t slot, std::optional<Picture> picture)
    {
        std::lock_guard<std::mutex> guard(lock);
        slots[slot].ready = true;
        slots[slot].picture = std::move(picture);
        while (next < slots.size() && slots[next].ready) {
            const Finished finished = slots[next].picture ? finishPicture(*slots[next].picture, keepSmaller)
                                                          : Finished::Failed;
            if (finished != Finished::Failed)
                source.files[indexes[next]].converted = true;
            if (finished == Finished::KeptOriginal)
                ++kept;
            slots[next].picture.reset();
            ++next;
            source.progressDone.fetch_add(1);
            notifyWorkerEvent();
        }
    }

private:
    struct Slot {
        bool ready = false;
        std::optional<Picture> picture;
    };
    SourceFile& source;
    std::vector<std::size_t> indexes;
    std::mutex lock;
    std::vector<Slot> slots;
    std::size_t next = 0;
    bool keepSmaller = false;
    unsigned kept = 0;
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

std::string resizeOption(const ResizeCfg& resize, int width, int height)
{
    char text[64];
    if (resize.resizeMode == ResizeCfg::Regular) {
        std::snprintf(text, sizeof text, "-resize %d%%", resize.resizePct);
        return text;
    }
    if (resize.resizeMode != ResizeCfg::IfOversized)
        return {};

    const std::string unchanged = "-resize 100%";
    if (width <= 0 || height <= 0)
        return unchanged;
    int measure = 0;
    if (resize.conditionalResizeMode == ResizeCfg::WiderOrHigher)
        measure = std::max(width, height);
    else if (resize.conditionalResizeMode == ResizeCfg::Wider)
        measure = width;
    else if (resize.conditionalResizeMode == ResizeCfg::Higher)
        measure = height;
    // An unknown mode measures 0, which must not become a division by zero.
    if (measure <= 0 || measure < resize.resizeThreshold)
        return unchanged;

    const float scale = static_cast<float>(static_cast<double>(resize.resizeTarget) / measure);
    const auto newWidth = integerPart(width * static_cast<double>(scale) + 0.5);
    const auto newHeight = integerPart(height * static_cast<double>(scale) + 0.5);
    if (!newWidth || !newHeight)
        return unchanged;
    std::snprintf(text, sizeof text, "-resize %dx%d", *newWidth, *newHeight);
    return text;
}

CommandLine convertCommand(const std::string& magick, const std::string& input, const std::string& before,
                           const std::string& resize, const std::string& extra, const std::string& output)
{
    CommandLine command;
    command.text = "\"" + magick + "\" \"" + input + "\" " + before + " " + resize + " " + extra + " \"" + output +
        "\" ";
    command.args.push_back(magick);
    command.args.push_back(input);
    for (const std::string* options : {&before, &resize, &extra})
        for (auto& word : splitWords(*options))
            command.args.push_back(std::move(word));
    command.args.push_back(output);
    return command;
}

void convertPicture(Job& job, SourceFile::FileDesc fd)
{
    const std::string outExt = dottedExtension(job.outputExtension);
    if (refuseEmptyExtension(outExt))
        return;
    const JobPaths paths = currentJobPaths();
    LostNames lost;
    if (auto picture = startPicture(job, fd, paths.magickPath, outExt, imageMagickEnvironment(), &lost))
        finishPicture(*picture, job.keepSmallerOriginal);
    failOnLostNames(job, lost);
}

void convertPictures(Job& job)
{
    const std::string outExt = dottedExtension(job.outputExtension);
    if (refuseEmptyExtension(outExt)) {
        job.fail("No output extension set, " + job.sourcePath + " not converted");
        return;
    }
    const JobPaths paths = currentJobPaths();
    const std::vector<std::string> environment = imageMagickEnvironment();
    SourceFile& record = *job.sourceFile;
    std::vector<SourceFile::FileDesc>& files = record.files;

    // Pictures that already have their output (from a conversion that was stopped) stay as they
    // are, and so do files that are no pictures and pictures ImageMagick may not read.
    std::vector<std::size_t> todo;
    unsigned notPictures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].converted)
            continue;
        struct stat status {};
        const bool regular = ::lstat(files[i].path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        const PictureFormat format = regular ? readPictureHeader(files[i].path).format : PictureFormat::Unknown;
        if (regular && !isConvertible(format)) {
            if (isPicture(format))
                CSingleton<CLog>::Instance()->Print("Warning: kept %s unchanged, %s pictures are not converted",
                                                    files[i].path.c_str(), formatName(format));
            else
                ++notPictures;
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
    {
        // Every picture is let go by the end of this block, also those a stop left waiting.
        InOrderFinish finish(record, todo, job.keepSmallerOriginal);
        const unsigned processes = toolProcessCount(job.toolProcesses);
        forEachInParallel(todo.size(), processes, job.abortFlag, &job.slotClaim, [&](std::size_t slot) {
            const std::size_t i = todo[slot];
            std::optional<Picture> picture = startPicture(job, files[i], paths.magickPath, outExt, environment, &lost);
            if (!picture && rendered && isIntermediatePage(files[i].path)) {
                picture = startPicture(job, files[i], paths.magickPath, ".png", environment, &lost);
                if (picture)
                    CSingleton<CLog>::Instance()->Print("Converted %s as PNG instead", files[i].path.c_str());
            }
            finish.done(slot, std::move(picture));
        });
        keptOriginals = finish.keptOriginals();
    }
    if (keptOriginals > 0)
        CSingleton<CLog>::Instance()->Print("Kept %u original pictures that were smaller", keptOriginals);
    failOnLostNames(job, lost);
    if (job.abortFlag != nullptr && job.abortFlag->load())
        return;
    // The pages have their final content; now their names, and the list that describes them.
    // A picture that is still to be converted (it failed) is found under its new name next time.
    if (job.padPageNumbers)
        for (const auto& [from, to] : padPageNumbers(job.tmpDirectory))
            for (SourceFile::FileDesc& fd : record.files)
                if (fd.path == from && !fd.converted)
                    fd.path = to;
    updateComicInfoPages(job.tmpDirectory);
}
