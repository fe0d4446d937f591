// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "ArchiveComment.h"
#include "Containment.h"
#include "Extractor.h"
#include "InputKinds.h"
#include "Junk.h"
#include "Parallel.h"
#include "PdfPageSizes.h"
#include "PdfPages.h"
#include "OutputNames.h"
#include "PdfPictures.h"
#include "Process.h"
#include "support/MarkedDirectory.h"
#include "RunContext.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/TemporaryPath.h"
#include "support/UniqueFd.h"
#include "support/Utils.h"

namespace {

// Page ranges of one PDF may fail side by side.
std::mutex failureLock;

// Makes the job's temporary directory afresh; false (logged) when it cannot be made. Only a
// directory that this run made is ever emptied: any other path that exists there is left alone.
bool prepareDirectory(Job& job, const std::string& dir)
{
    if (job.context->directories().makeOwnDirectory(dir) != RunDirectories::MakeResult::Made) {
        failExtraction(job, "Failed to create tmp dir " + dir + " for " + job.sourcePath);
        return false;
    }
    return true;
}

// A source swapped for a pipe or device after it was added must not keep the tool waiting,
// and one that is gone is said to be gone, not left to the tool's own words.
bool refuseIrregularSource(Job& job)
{
    struct stat info {};
    if (::stat(job.sourcePath.c_str(), &info) != 0) {
        const int error = errno;
        failExtraction(job,
                       error == ENOENT ? "No such file: " + job.sourcePath
                                       : "Cannot read " + job.sourcePath + ": " + std::strerror(error));
        return true;
    }
    if (S_ISREG(info.st_mode))
        return false;
    failExtraction(job, "Not a regular file: " + job.sourcePath);
    return true;
}

// The first line of the small text file at `path`, or "" when it is no such file.
std::string firstLineOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 1024)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Why an unpacked zip is some other kind of document and no picture book: an EPUB or an
// OpenDocument names its kind in a "mimetype" entry at the top, an Office document holds
// "[Content_Types].xml". Its pictures are illustrations, not pages: packing them as a .cbz
// would hand the user something they never had.
std::optional<std::string> notAComicBook(const std::string& dir, const std::string& source)
{
    const std::string type = firstLineOf(dir + "mimetype");
    const bool isType = type.find('/') != std::string::npos && type.find_first_of(" \t\"<>") == std::string::npos;
    if (isType) {
        std::vector<std::string> comic = inputMimeTypes();
        comic.emplace_back("application/x-cbz");
        if (std::find(comic.begin(), comic.end(), type) == comic.end())
            return "Not a comic book: " + source + " is " +
                (type == "application/epub+zip" ? "an EPUB" : "a document") + " (its mimetype entry says " + type + ")";
    }
    struct stat info {};
    if (::lstat((dir + "[Content_Types].xml").c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return "Not a comic book: " + source + " is an Office document (it holds [Content_Types].xml)";
    return std::nullopt;
}

// Makes what the tool wrote plain; what cannot be made plain is removed, never handed on.
bool makePlainOrRemove(Job& job, const std::string& dir)
{
    const PlainTreeResult plain = makeTreePlain(dir);
    if (plain.plain)
        return true;
    job.context->directories().removeOwnDirectory(dir);
    failExtraction(job, "Failed to clean up unpacked content " + plain.failedPath + " of " + job.sourcePath);
    return false;
}

void failPasswordProtected(Job& job, const std::string& dir)
{
    job.context->directories().removeOwnDirectory(dir);
    failExtraction(job, "PDF is password-protected: " + job.sourcePath);
}

// The source's archive comment, read from its own bytes before the extractor reads them (`read`:
// the file as it was then). A compressed RAR comment only a 7-Zip with a RAR decoder can give, and
// only as the text its listing carries.
std::string archiveCommentOf(const Job& job, const JobPaths& paths, struct stat& read)
{
    UniqueFd fd(::open(job.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &read) != 0)
        return {};
    const SourceComment comment = readSourceComment(fd.get());
    switch (comment.kind) {
    case SourceComment::Read: return comment.bytes;
    case SourceComment::Compressed:
        if (sevenZipDecodesRar(paths))
            return readArchiveComment(paths.sevenZipPath, job.sourcePath, job.priority);
        CSingleton<CLog>::Instance()->Print("Archive comment of %s not kept: it is stored compressed",
                                            job.sourcePath.c_str());
        return {};
    case SourceComment::None: break;
    }
    return {};
}

// Runs the extractor or renderer and, once it ended well, makes its output plain and
// analyses it.
void runAndAnalyse(Job& job, const std::string& dir, Command command, const std::vector<std::string>& environment)
{
    command.environment = environment;
    command.priority = job.priority;
    const RunResult run = ::run(command);
    // Ghostscript renders nothing and ends with 0 for a document it cannot open.
    if (job.kind == RenderPdf && needsPassword(run.errorOutput)) {
        failPasswordProtected(job, dir);
        return;
    }
    reportExtractorRun(job, command, run);
    analyseExtracted(job, dir);
}

}  // namespace

void unpackArchive(Job& job)
{
    const JobPaths& paths = job.paths();
    const std::string dir = job.tmpDirectory;
    job.sourceFile->archiveComment.clear();
    if (refuseIrregularSource(job) || !prepareDirectory(job, dir))
        return;
    struct stat read {};
    std::string comment = archiveCommentOf(job, paths, read);
    extractAndAnalyse(job, dir, extractCommand(paths, job.sourcePath, dir));
    // The comment belongs to the pages only when both came from one file.
    struct stat now {};
    if (!comment.empty() &&
        (::stat(job.sourcePath.c_str(), &now) != 0 || now.st_dev != read.st_dev || now.st_ino != read.st_ino ||
         now.st_size != read.st_size || now.st_mtim.tv_sec != read.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != read.st_mtim.tv_nsec)) {
        CSingleton<CLog>::Instance()->Print("Archive comment of %s not kept: the file changed while it was unpacked",
                                            job.sourcePath.c_str());
        comment.clear();
    }
    job.sourceFile->archiveComment = std::move(comment);
}

void renderPdf(Job& job)
{
    const JobPaths& paths = job.paths();
    const std::string dir = job.tmpDirectory;
    if (refuseIrregularSource(job) || !prepareDirectory(job, dir))
        return;

    // A "PDF" that is really PostScript would run as a program.
    if (sniffSourceFormat(job.sourcePath) != SourceFormat::Pdf) {
        failExtraction(job, "Not a PDF file: " + job.sourcePath);
        return;
    }

    // An empty directory of its own for this Ghostscript run, removed when the run is over:
    // PostScript under SAFER may still read, write and delete anything in $TMPDIR. It lies in a
    // marked directory, out of Ghostscript's reach, which a later run removes if this one is killed.
    const std::string gsPrefix = systemTemporaryDirectory() + "inkfold-gs-";
    // What killed runs' Ghostscript left in $TMPDIR is looked for once per context.
    if (job.paths().facts)
        job.paths().facts->removeEndedOnce("inkfold-gs-");
    const MarkedDirectory gsRun(gsPrefix);
    const std::string gsTmpPath = gsRun ? gsRun.path() + "/tmp" : std::string();
    if (!gsRun || ::mkdir(gsTmpPath.c_str(), 0700) != 0) {
        failExtraction(job, "Failed to create tmp dir " + gsPrefix + "XXXXXX for " + job.sourcePath);
        return;
    }
    const TemporaryPath gsTmp(gsTmpPath);
    const std::vector<std::string> environment{"TMPDIR=" + gsTmp.path(), "TEMP=" + gsTmp.path(), "TMP=" + gsTmp.path()};

    // A document whose pages Ghostscript cannot list is still rendered: the tools' CPU bound
    // ends a render that never finishes. A page too large to render leaves nothing behind.
    CSingleton<CLog>::Instance()->Print("Checking the pages of %s", job.sourcePath.c_str());
    const std::optional<PdfPageList> pages = ghostscriptPages(paths, job.sourcePath, gsTmp.path(), job.priority,
                                                              environment);
    if (pages && pages->passwordProtected) {
        failPasswordProtected(job, dir);
        return;
    }
    const std::optional<std::string> refusal = pages
        ? oversizePage(*pages, paths.gsParams, paths.pdfPixelLimit, job.sourcePath)
        : std::nullopt;
    if (refusal) {
        job.context->directories().removeOwnDirectory(dir);
        failExtraction(job, *refusal);
        return;
    }

    // Pages are taken or rendered side by side only where the names can be given exactly as
    // one run would give them; anything else is one run, as before.
    const unsigned processes = toolProcessCount(job.toolProcesses);
    const std::optional<PagePattern> pattern = PagePattern::parse(paths.gsFilePattern);
    const bool extract = paths.extractPictures && !paths.mutoolPath.empty() && !paths.pdfimagesPath.empty();
    // Uncompressed pages are rendered in ranges even by one process, so that each range is made
    // compact before the next one is rendered.
    const bool uncompressed = pattern && isIntermediatePage(pattern->name(1));
    if (pages && (processes > 1 || extract || uncompressed) && pattern && !gsParamsChoosePages(paths.gsParams)) {
        if (extract && extractPictures(job, paths, dir, *pattern, pages->count, environment)) {
            analyseExtracted(job, dir);
            return;
        }
        if ((processes > 1 || uncompressed) && pages->count > 1) {
            renderPageRanges(job, paths, dir, *pattern, pages->count, processes, environment);
            analyseExtracted(job, dir);
            return;
        }
    }
    CSingleton<CLog>::Instance()->Print("Rendering %s", job.sourcePath.c_str());
    runAndAnalyse(job, dir, ghostscriptCommand(paths, job.sourcePath, dir), environment);
}

void extractAndAnalyse(Job& job, const std::string& dir, const Command& command)
{
    runAndAnalyse(job, dir, command, {});
}

void failExtraction(Job& job, const std::string& message)
{
    CSingleton<CLog>::Instance()->Print("%s", message.c_str());
    std::lock_guard<std::mutex> guard(failureLock);
    job.fail(message);
}

bool reportExtractorRun(Job& job, const Command& command, const RunResult& run)
{
    logLimitHit(run, job.sourcePath);
    const char* verb = job.kind == RenderPdf ? "rendering" : "unpacking";
    const bool ended = run.outcome == RunResult::ExitCode && run.exitCode <= command.highestWarningCode;
    // A tool ended by a stop, or refused a start because of one, is no failure.
    if (!ended && job.stopRequested()) {
        std::lock_guard<std::mutex> guard(failureLock);
        job.stop();
        return false;
    }
    if (run.outcome == RunResult::NotStarted) {
        failExtraction(job,
                       std::string("Error ") + verb + " " + job.sourcePath + ": could not start \"" +
                           command.args.front() + "\"");
        return false;
    }

    CLog* log = CSingleton<CLog>::Instance();
    if (!ended) {
        std::string message = std::string("Error ") + verb + " " + job.sourcePath;
        message += run.outcome == RunResult::NoExitCode ? ", no exit code"
                                                        : ", exit code " + std::to_string(run.exitCode);
        log->Print("%s", message.c_str());
        logFailedCommand(command, run);
        const std::vector<std::string> lines = lastErrorLines(run.errorOutput);
        if (!lines.empty())
            message += "\n" + lines.back();
        std::lock_guard<std::mutex> guard(failureLock);
        job.fail(message);
        return false;
    }
    if (run.exitCode != 0) {
        log->Print("Warning %s %s, exit code %u", verb, job.sourcePath.c_str(), run.exitCode);
        logFailedCommand(command, run);
    }
    return true;
}

void analyseExtracted(Job& job, const std::string& dir)
{
    // What a failed tool wrote stays for a look, but never as links or pipes, and it is never
    // analysed: a damaged, password-protected or cut-off source must not end as a book with
    // pages missing.
    if (!makePlainOrRemove(job, dir) || job.failure || job.stopped)
        return;
    if (job.kind == Unpack) {
        if (const std::optional<std::string> refusal = notAComicBook(dir, job.sourcePath)) {
            failExtraction(job, *refusal);
            return;
        }
    }
    if (job.removeJunkFiles) {
        if (const unsigned junk = removeJunkFiles(dir); junk > 0)
            CSingleton<CLog>::Instance()->Print("Removed %u junk files", junk);
    }
    analyseContent(job, dir);
    if (job.sourceFile->imageCount == 0)
        failExtraction(job, "No pictures in " + job.sourcePath);
}
