// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "ArchiveComment.h"
#include "Extractor.h"
#include "Job.h"
#include "OutputNames.h"
#include "PackCheck.h"
#include "PackTarget.h"
#include "SourceRecord.h"
#include "RunContext.h"
#include "Stages.h"
#include "log/Log.h"
#include "support/DurableFile.h"
#include "support/TemporaryPath.h"
#include "support/Utils.h"

namespace {

std::string canonicalDirectory(const std::string& dir)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(dir.empty() ? "." : dir.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return dir;
    std::string result(resolved.get());
    if (result.back() != '/')
        result += '/';
    return result;
}

// The first page below `dir` that is still in a rendering's uncompressed format, or "".
std::string unconvertedPage(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::regular && isIntermediatePage(it->path().string()))
            return it->path().string();
    }
    return {};
}

// Counts the regular files below `dir`. Links and special files are removed first: a reader
// cannot use them and a link could point out of the directory. Nothing is followed.
std::size_t plainFileCount(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::size_t count = 0;
    std::vector<fs::path> strays;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        const fs::file_type type = it->symlink_status(error).type();
        if (error)
            break;
        if (type == fs::file_type::regular)
            ++count;
        else if (type != fs::file_type::directory)
            strays.push_back(it->path());
    }
    for (const auto& path : strays)
        fs::remove(path, error);
    return count;
}

// Carries the source's archive comment (metadata such as ComicBookInfo), as its unpack read it,
// over to the new archive byte for byte; false when the archive can no longer be used.
bool keepArchiveComment(const Job& job, const std::string& archive)
{
    const std::string& comment = job.sourceFile->archiveComment;
    if (comment.empty())
        return true;
    const CommentWrite written = writeZipComment(archive, comment);
    CLog* log = CSingleton<CLog>::Instance();
    if (written == CommentWrite::Refused)
        log->Print("Archive comment of %s not kept: it holds a zip record signature", job.sourcePath.c_str());
    else if (written == CommentWrite::TooLong)
        log->Print("Archive comment of %s not kept: it is longer than a zip comment can be", job.sourcePath.c_str());
    else if (written != CommentWrite::Written)
        log->Print("Could not keep the archive comment of %s", job.sourcePath.c_str());
    return written != CommentWrite::Damaged;
}

// Records the source, as its unpack found it, in the new archive, so that a later run sees that
// the book is converted; false when the archive can no longer be used. A book packed without a
// record is converted again next time, nothing worse.
bool keepSourceRecord(const Job& job, const std::string& archive)
{
    const SourceStamp& stamp = job.sourceFile->unpackedStamp;
    if (stamp.name.empty())
        return true;
    const RecordWrite written = writeSourceRecord(archive, stamp);
    if (written == RecordWrite::Failed)
        CSingleton<CLog>::Instance()->Print("Could not record the source in the archive of %s", job.sourcePath.c_str());
    return written != RecordWrite::Damaged;
}

// Logs a failure line that names the source and makes it the file's reason.
void failWith(Job& job, const std::string& message)
{
    CSingleton<CLog>::Instance()->Print("%s", message.c_str());
    job.fail(message);
}

// Where a pack's archive may go: the directory as the settings give it and canonical, and the
// parts of the name that a number goes between.
struct TargetNames {
    std::string dir;
    std::string canonical;
    std::string stem;
    std::string tail;
};

// One archive name a pack has claimed.
struct Claim {
    unsigned number = 1;
    std::string name;
    std::string key;      // in PackNames
    bool newKey = false;  // false: the name was already this source's
    TargetLock lock;
    bool keptBefore = false;  // the lock is one this process kept from an earlier pack
    // The file at the name when it was claimed (an earlier archive): only that one is replaced.
    std::optional<FileIdentity> earlier;
};

// Claims the first free name from `number` on and appends it to `claims`. A name is not free
// when it is held by an archive of another source of this run, by a file another row converts,
// by another pack (of any Inkfold process) writing it now, or by something that is not a
// regular file. False when the job has failed.
bool claimTarget(Job& job, const TargetNames& names, unsigned number, std::vector<Claim>& claims)
{
    PackNames& packNames = job.context->packNames();
    const std::unique_lock<std::mutex> guard = packNames.lockNames();
    for (;; ++number) {
        const std::string name = number < 2 ? names.stem + names.tail : numberedName(names.stem, number, names.tail);
        const std::string path = names.dir + name;
        const std::string* held = packNames.holderLocked(names.canonical + name);
        if (held != nullptr ? !sameFile(*held, job.sourcePath)
                            : !sameFile(path, job.sourcePath) && packNames.isListedSource(path))
            continue;
        if (sameFile(path, job.sourcePath)) {
            failWith(job, "Output file " + path + " is the source file, not packed");
            return false;
        }
        Claim claim;
        claim.lock = packNames.takeKept(names.canonical + name);
        claim.keptBefore = static_cast<bool>(claim.lock);
        const TargetLock::Outcome locked = claim.lock ? TargetLock::Outcome::Taken
                                                      : TargetLock::tryTake(names.dir, name, claim.lock);
        const int error = errno;
        if (locked == TargetLock::Outcome::Held)
            continue;
        if (locked == TargetLock::Outcome::Failed) {
            failWith(job, "Could not write " + path + " for " + job.sourcePath + ": " + std::strerror(error));
            return false;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            if (claim.keptBefore)
                packNames.keep(names.canonical + name, std::move(claim.lock));
            continue;
        }
        claim.number = number;
        claim.name = name;
        claim.key = names.canonical + name;
        claim.newKey = packNames.addLocked(claim.key, job.sourcePath);
        claim.earlier = regularFileAt(path);
        claims.push_back(std::move(claim));
        return true;
    }
}

// Moves the finished archive to the last claimed name. A file that took a name after its claim
// (nothing of Inkfold's: that would have taken the lock) is kept; the archive gets the next name.
// The archive is on the disk before its name is, and the name before the book is Done: after a
// power cut the name holds the whole archive or what it held before.
bool moveIntoPlace(Job& job, const TargetNames& names, const WorkingArchive& archive, std::vector<Claim>& claims)
{
    if (const int error = syncFile(archive.path()); error != 0) {
        failWith(job,
                 "Could not write " + archive.path() + " to the disk for " + job.sourcePath + ": " +
                     std::strerror(error));
        return false;
    }
    for (;;) {
        const Claim& claim = claims.back();
        const std::string target = names.dir + claim.name;
        const NameCalls& calls = job.paths().nameCalls;
        const MoveOutcome moved = claim.earlier ? replaceFile(archive.path(), target, *claim.earlier, calls)
                                                : moveWithoutReplacing(archive.path(), target, calls);
        const int error = errno;
        if (moved == MoveOutcome::Moved) {
            if (const int synced = syncDirectory(names.dir); synced != 0) {
                failWith(job,
                         "Could not write the name " + target + " to the disk for " + job.sourcePath + ": " +
                             std::strerror(synced));
                return false;
            }
            return true;
        }
        if (moved == MoveOutcome::Failed) {
            failWith(job, "Could not write " + target + " for " + job.sourcePath + ": " + std::strerror(error));
            return false;
        }
        if (!claimTarget(job, names, claim.number + 1, claims))
            return false;
    }
}

// Lets go of the claims of a pack that has ended; `packed`: the archive has the last one.
void settleClaims(PackNames& packNames, std::vector<Claim>& claims, bool packed)
{
    // A failed second conversion leaves the name to the archive the first one wrote.
    for (std::size_t i = 0; i < claims.size(); ++i)
        if (claims[i].newKey && (!packed || i + 1 < claims.size()))
            packNames.release(claims[i].key);
    // A name this process packed before stays its own, also when this pack went elsewhere.
    for (std::size_t i = 0; i < claims.size(); ++i)
        if (claims[i].keptBefore || (packed && i + 1 == claims.size()))
            packNames.keep(claims[i].key, std::move(claims[i].lock));
}

}  // namespace

std::string OutputPlace::nameFor(unsigned number) const
{
    return number < 2 ? stem + tail : numberedName(stem, number, tail);
}

OutputPlace outputPlace(const std::string& sourcePath, const JobPaths& paths, const std::string& outExt)
{
    const auto slash = sourcePath.rfind('/');
    const std::string fileName = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const auto dot = extensionDot(fileName);
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    // Beside the source the number goes before ".cbz": "Book.webp (2).cbz".
    if (paths.useSourceDirectoryForOutput)
        return {slash == std::string::npos ? "./" : sourcePath.substr(0, slash + 1), stem + outExt, ".cbz"};
    return {paths.outDir, stem, ".cbz"};
}

void sweepOutputDirectory(PackNames& names, const std::string& dir)
{
    // What killed runs left is looked for once per list and directory.
    if (names.firstLookInto(canonicalDirectory(dir)))
        removeLeftoverArchives(dir);
}

bool adoptEarlierOutput(PackNames& names, const std::string& dir, const std::string& name,
                        const std::string& sourcePath)
{
    return names.adopt(canonicalDirectory(dir) + name, sourcePath);
}

Command packCommand(const std::string& sevenZip, const std::string& archive, const std::string& dir)
{
    Command command;
    command.quotedWord(sevenZip).word("a").word("-tzip").quotedWord(archive).quotedWord(dir + ".");
    command.word("-r").word("-mx0").word("-spd");
    return command;
}

void packOutput(Job& job)
{
    CLog* log = CSingleton<CLog>::Instance();
    SourceFile& source = *job.sourceFile;
    const std::string outExt = dottedExtension(job.outputExtension);
    if (outExt.empty()) {
        // The pictures were not converted either; an archive of them would be no result.
        failWith(job, "No output extension set, " + job.sourcePath + " not packed");
        return;
    }
    const JobPaths& paths = job.paths();
    const std::string& dir = job.tmpDirectory;

    // A failed unpack must not end as an empty archive reported Done.
    if (plainFileCount(dir) == 0) {
        failWith(job, "No files to pack in " + dir + " for " + job.sourcePath);
        return;
    }
    // A page of a PDF that did not become a picture of the output format would go into the
    // archive as a raw bitmap, many times its size.
    if (!isIntermediatePage(outExt) && sniffSourceFormat(job.sourcePath) == SourceFormat::Pdf) {
        const std::string page = unconvertedPage(dir);
        if (!page.empty()) {
            failWith(job, "Page " + page + " was not converted, " + job.sourcePath + " not packed");
            return;
        }
    }

    const OutputPlace place = outputPlace(job.sourcePath, paths, outExt);
    const std::string& targetDir = place.dir;

    // The output directory may have gone since the settings made it.
    std::error_code made;
    std::filesystem::create_directories(targetDir, made);
    if (!std::filesystem::is_directory(targetDir, made)) {
        failWith(job, "ERROR: Failed to create output directory " + targetDir + " for " + job.sourcePath);
        return;
    }

    // Stored pictures take about their own size; a pack that cannot fit is not begun.
    const uint64_t needed = treeBytes(dir);
    if (const std::optional<uint64_t> available = availableBytes(targetDir); available && *available < needed) {
        failWith(job, "Not enough space for " + job.sourcePath + " in " + targetDir);
        return;
    }

    const TargetNames names{targetDir, canonicalDirectory(targetDir), place.stem, place.tail};
    sweepOutputDirectory(job.context->packNames(), targetDir);
    // Every name claimed stays locked until the pack has ended, the first one for its working archive.
    std::vector<Claim> claims;
    if (!claimTarget(job, names, 1, claims))
        return;
    const std::string firstName = claims.front().name;

    // 7-Zip writes under a name of our own; only a finished archive replaces the target, so an
    // earlier archive is replaced whole, never added to, and a failure leaves no half archive.
    const WorkingArchive archive = WorkingArchive::make(targetDir, firstName);
    if (!archive) {
        failWith(job,
                 "Could not write " + targetDir + firstName + " for " + job.sourcePath + ": " + std::strerror(errno));
        settleClaims(job.context->packNames(), claims, false);
        return;
    }
    Command command = packCommand(paths.sevenZipPath, archive.path(), dir);
    command.priority = job.priority;
    const RunResult result = run(command);
    logLimitHit(result, job.sourcePath);

    bool packed = false;
    if (result.outcome != RunResult::ExitCode || result.exitCode != 0) {
        // A tool ended by a stop, or refused a start because of one, is no failure.
        if (job.stopRequested()) {
            job.stop();
        } else if (result.outcome == RunResult::NotStarted) {
            failWith(job, "Error packing " + job.sourcePath + ": could not start \"" + paths.sevenZipPath + "\"");
        } else {
            const std::string message = result.outcome == RunResult::NoExitCode
                ? "Could not get status code from 7z packing " + job.sourcePath
                : "Error packing back " + dir + " for " + job.sourcePath + ", exit code " +
                    std::to_string(result.exitCode);
            log->Print("%s", message.c_str());
            logFailedCommand(command, result);
            const std::vector<std::string> lines = lastErrorLines(result.errorOutput);
            job.fail(lines.empty() ? message : message + "\n" + lines.back());
        }
    } else if (!keepSourceRecord(job, archive.path())) {
        failWith(job, "Could not record the source in " + archive.path() + " for " + job.sourcePath);
    } else if (!keepArchiveComment(job, archive.path())) {
        failWith(job, "Could not write the archive comment into " + archive.path() + " for " + job.sourcePath);
    } else if (const std::string damage = checkPackedArchive(paths.sevenZipPath, archive.path(), dir, job.priority);
               !damage.empty()) {
        // Checked with its record and comment: the archive is tested as it will be kept. A test
        // ended by a stop says nothing of the archive.
        if (job.stopRequested())
            job.stop();
        else
            failWith(job, "Packed archive of " + job.sourcePath + " is not whole, not kept: " + damage);
    } else if (job.stopRequested()) {
        // Up to its move the pack can still be given up, leaving the earlier archive as it was.
        job.stop();
    } else {
        packed = moveIntoPlace(job, names, archive, claims);
    }
    settleClaims(job.context->packNames(), claims, packed);
    if (!packed)
        return;
    const std::string target = targetDir + claims.back().name;

    job.context->directories().removeOwnDirectory(dir);
    source.outputPath = target;
    source.status.store(SourceFile::Done);

    struct stat written {};
    const uint64_t size = ::stat(target.c_str(), &written) == 0 ? static_cast<uint64_t>(written.st_size) : 0;
    source.outputSize = size;
    source.outputSizeKnown.store(true, std::memory_order_release);
    const double ratio = source.fileSize == 0
        ? 0.0
        : static_cast<double>(size) * 100.0 / static_cast<double>(source.fileSize);
    log->Print("Packed %s → %s (%s kB, %.1f%%)", job.sourcePath.c_str(), target.c_str(),
               std::to_string(size / 1024).c_str(), ratio);
    if (job.stopRequested())
        log->Print("The stop came too late for %s: its archive had taken its name, and is kept",
                   job.sourcePath.c_str());
    if (source.fileSize > 0 && size > source.fileSize) {
        log->Print("Output is larger than the source: %s (%.1f%%)", job.sourcePath.c_str(), ratio);
        // A PDF of text or drawings is smaller than any picture of its pages: say what would help.
        if (sniffSourceFormat(job.sourcePath) == SourceFormat::Pdf)
            log->Print("A lower resolution in PdfImport/GsParams (now \"%s\") makes smaller pages; a PDF of text or "
                       "drawings may be best kept as it is",
                       job.paths().gsParams.c_str());
    }
}
