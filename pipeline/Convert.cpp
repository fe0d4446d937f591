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

#include "Extractor.h"
#include "Job.h"
#include "OutputNames.h"
#include "Parallel.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/UniqueFd.h"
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

// Renames without ever replacing an existing file: 0, or the errno of the failure
// (EEXIST when `to` is taken).
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a new hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// The extension of the source name, kept on the working name only when it is plain letters
// and digits, so ImageMagick gets the same format hint and nothing it could read as syntax.
std::string safeExtension(const std::string& path)
{
    const auto dot = extensionDot(path);
    if (dot == std::string::npos)
        return {};
    const std::string ext = path.substr(dot + 1);
    if (ext.empty() || ext.size() > 10)
        return {};
    for (const char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return "." + ext;
}

std::atomic<unsigned> workingNameCounter{0};

// One picture handed to ImageMagick. ImageMagick only ever sees names chosen here, in the
// picture's own directory: a name from an archive could hold characters it expands.
struct Picture {
    std::string path;       // the name in the source
    std::string outExt;     // the extension it is converted to, with its dot
    std::string finalPath;  // the name the converted picture should get
    bool overwritesInput = false;
    std::string workIn;     // a second link to the input, or the input renamed
    bool inputLinked = false;
    std::string workOut;    // reserved by an empty file until ImageMagick writes it
};

// Claims a working input and output name; false when the input cannot be reached.
bool claimWorkingNames(Picture& picture, const std::string& outExt)
{
    const std::string dir = picture.path.substr(0, picture.path.rfind('/') + 1);
    const std::string inExt = safeExtension(picture.path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string stem = dir + ".inkfold-" + std::to_string(workingNameCounter.fetch_add(1));
        picture.workIn = stem + inExt;
        picture.workOut = stem + "-out" + outExt;

        int error = ::link(picture.path.c_str(), picture.workIn.c_str()) == 0 ? 0 : errno;
        picture.inputLinked = error == 0;
        if (error != 0 && error != EEXIST && error != ENOENT)
            error = renameNoReplace(picture.path, picture.workIn);  // no hard links here
        if (error == EEXIST)
            continue;
        if (error != 0)
            return false;

        UniqueFd reserved(::open(picture.workOut.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (reserved.valid())
            return true;
        const int openError = errno;
        if (picture.inputLinked)
            ::unlink(picture.workIn.c_str());
        else
            renameNoReplace(picture.workIn, picture.path);
        if (openError != EEXIST)
            return false;
    }
    return false;
}

// Gives the source back the state it had before the picture was started.
void releaseWorkingNames(const Picture& picture)
{
    ::unlink(picture.workOut.c_str());
    if (picture.inputLinked)
        ::unlink(picture.workIn.c_str());
    else
        renameNoReplace(picture.workIn, picture.path);
}

// Runs ImageMagick for one picture. A converted picture is handed back for finishPicture;
// a failure has been logged and left the source as it was.
std::optional<Picture> startPicture(const Job& job, const SourceFile::FileDesc& fd, const std::string& magickPath,
                                    const std::string& outExt, const std::vector<std::string>& environment)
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
    picture.overwritesInput = sameFile(picture.finalPath, picture.path);
    if (!claimWorkingNames(picture, outExt)) {
        logConvertError(picture.path);
        return std::nullopt;
    }

    const CommandLine command = convertCommand(magickPath, picture.workIn, job.imExtraParamsBeforeResize,
                                               resizeOption(job.resize, fd.width, fd.height), job.imExtraParams,
                                               picture.workOut);
    const RunResult result = runHidden(command, job.priorityClass, true, environment);
    if (result.outcome == RunResult::NotStarted) {
        releaseWorkingNames(picture);
        return std::nullopt;
    }
    if (result.outcome == RunResult::NoExitCode) {
        CSingleton<CLog>::Instance()->Print("Could not get status code from converter");
        releaseWorkingNames(picture);
        return std::nullopt;
    }
    // An empty output after success (the pictures went to other names) must not replace the input.
    struct stat written {};
    if (result.exitCode != 0 || ::stat(picture.workOut.c_str(), &written) != 0 || written.st_size == 0) {
        logConvertError(picture.path);
        releaseWorkingNames(picture);
        return std::nullopt;
    }
    return picture;
}

// Gives the converted picture its name and removes the input; true when the picture has its
// output. A name held by another file of the source is never replaced: the picture then gets
// a name that keeps both.
bool finishPicture(const Picture& picture)
{
    const std::string& outExt = picture.outExt;
    if (picture.overwritesInput && picture.inputLinked) {
        if (::rename(picture.workOut.c_str(), picture.finalPath.c_str()) != 0) {
            logConvertError(picture.path);
            releaseWorkingNames(picture);
            return false;
        }
        ::unlink(picture.workIn.c_str());
        return true;
    }

    const std::string stem = picture.finalPath.substr(0, picture.finalPath.size() - outExt.size());
    int error = EEXIST;
    for (unsigned number = 1; number < 10000 && error == EEXIST; ++number)
        error = renameNoReplace(picture.workOut, number == 1 ? picture.finalPath : numberedName(stem, number, outExt));
    if (error != 0) {
        logConvertError(picture.path);
        releaseWorkingNames(picture);
        return false;
    }
    if (picture.inputLinked) {
        DeleteFolder(picture.path, true);
        ::unlink(picture.workIn.c_str());
    } else {
        DeleteFolder(picture.workIn, true);
    }
    return true;
}

// Pictures may finish in any order, but they get their names in list order, so which of two
// colliding pictures keeps the plain name never depends on timing. Each finished picture is
// marked in its description and counted in the record's progress.
class InOrderFinish {
public:
    InOrderFinish(SourceFile& record, std::vector<std::size_t> pictureIndexes)
        : source(record), indexes(std::move(pictureIndexes)), slots(indexes.size())
    {
    }

    void done(std::size_t slot, std::optional<Picture> picture)
    {
        std::lock_guard<std::mutex> guard(lock);
        slots[slot].ready = true;
        slots[slot].picture = std::move(picture);
        while (next < slots.size() && slots[next].ready) {
            if (slots[next].picture && finishPicture(*slots[next].picture))
                source.files[indexes[next]].converted = true;
            slots[next].picture.reset();
            ++next;
            source.progressDone.fetch_add(1);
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
};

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
    command.text = "\"" + magick + "\" \"" + input + "\" " + before + " " + resize + " " + extra + " \"" + output + "\" ";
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
    if (auto picture = startPicture(job, fd, paths.magickPath, outExt, imageMagickEnvironment()))
        finishPicture(*picture);
}

void convertPictures(Job& job)
{
    const std::string outExt = dottedExtension(job.outputExtension);
    if (refuseEmptyExtension(outExt))
        return;
    const JobPaths paths = currentJobPaths();
    const std::vector<std::string> environment = imageMagickEnvironment();
    SourceFile& record = *job.sourceFile;
    const std::vector<SourceFile::FileDesc>& files = record.files;

    // Pictures that already have their output (from a conversion that was stopped) stay as they are.
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].converted)
            todo.push_back(i);
    record.progressDone.store(static_cast<uint32_t>(files.size() - todo.size()));
    record.progressTotal.store(static_cast<uint32_t>(files.size()));

    // A page rendered from a PDF without compression must never reach the archive as it is:
    // where it cannot become the output format it becomes a PNG.
    const bool rendered = sniffSourceFormat(job.sourcePath) == SourceFormat::Pdf && !isIntermediatePage(outExt);
    InOrderFinish finish(record, todo);
    forEachInParallel(todo.size(), toolProcessCount(job.toolProcesses), job.abortFlag, [&](std::size_t slot) {
        const std::size_t i = todo[slot];
        std::optional<Picture> picture = startPicture(job, files[i], paths.magickPath, outExt, environment);
        if (!picture && rendered && isIntermediatePage(files[i].path)) {
            picture = startPicture(job, files[i], paths.magickPath, ".png", environment);
            if (picture)
                CSingleton<CLog>::Instance()->Print("Converted %s as PNG instead", files[i].path.c_str());
        }
        finish.done(slot, std::move(picture));
    });
}
