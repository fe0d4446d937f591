// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/SourceList.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "list/BookNames.h"
#include "log/Log.h"
#include "pipeline/InputKinds.h"
#include "pipeline/Converted.h"
#include "pipeline/Job.h"
#include "pipeline/OutputNames.h"
#include "support/DirStream.h"
#include "support/RunDirectory.h"
#include "support/Utils.h"
#include "worker/ThreadWorker.h"

namespace {

CLog& log() { return *CSingleton<CLog>::Instance(); }

// The status a failed stage leaves (counted apart in the totals).

std::string unsignedText(uint64_t value) { return std::to_string(value); }

// ".pdf" is rendered by its name; ".PDF" or ".Pdf", which a folder walk takes too, only when
// the file begins as a PDF does (anything else of that name goes to the archive tools).
bool rendersAsPdf(const std::string& path)
{
    if (firstStageOf(path) == RenderPdf)
        return true;
    const std::string name = fileNamePart(path);
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".pdf") == 0 &&
        sniffSourceFormat(path) == SourceFormat::Pdf;
}

bool existsAsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool existsAsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

const std::array<ListColumn, ColumnCount> listColumns = {{
    {"Source file", 250},
    {"Size [kB]", 60},
    {"Images", 0},
    {"Size/img [kB]", 80},
    {"Img width", 140},
    {"Resize", 70},
    {"Status", 100},
    {"Out size [kB]", 80},
    {"Out/in size", 70},
}};

std::string fileNamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string cellText(const SourceFile& r, int column)
{
    const bool content = r.contentChecked.load(std::memory_order_acquire);
    const bool output = r.outputSizeKnown.load(std::memory_order_acquire);
    char buffer[64];
    switch (column) {
    case ColumnSourceFile: return fileNamePart(r.path);
    case ColumnSize: return unsignedText(r.fileSize / 1024);
    case ColumnImages: return content ? unsignedText(r.imageCount) : "?";
    case ColumnSizePerImage:
        if (!content)
            return "?";
        if (r.imageCount == 0)
            return "-";
        return unsignedText((r.fileSize / r.imageCount) / 1024);
    case ColumnImageWidth: return r.widthsChecked.load(std::memory_order_acquire) ? r.widthSummary : "not checked";
    case ColumnResize:
        if (r.resize.resizeMode == ResizeCfg::Regular) {
            std::snprintf(buffer, sizeof buffer, "%d%%", r.resize.resizePct);
            return buffer;
        }
        if (r.resize.resizeMode == ResizeCfg::IfOversized) {
            std::snprintf(buffer, sizeof buffer, "if > %d", r.resize.resizeThreshold);
            return buffer;
        }
        return "";
    case ColumnStatus: return statusText(r);
    case ColumnOutSize: return output ? unsignedText(r.outputSize / 1024) : "---";
    case ColumnOutInRatio:
        if (!output || r.fileSize == 0)
            return "---";
        std::snprintf(buffer, sizeof buffer, "%.1f%%",
                      static_cast<double>(r.outputSize) * 100.0 / static_cast<double>(r.fileSize));
        return buffer;
    default: return "";
    }
}

SourceList::SourceList(ThreadWorker& worker_, const Settings& settings_) : worker(worker_), settings(settings_) {}

uint64_t SourceList::tmpBudgetBytes() const
{
    return static_cast<uint64_t>(std::max(0, settings.directories.tmpBudgetMB)) << 20;
}

bool SourceList::workerIdle() const { return worker.runState.load() == WorkerIdle; }

void SourceList::notifyRowsChanged()
{
    if (rowsChanged)
        rowsChanged();
}

bool SourceList::tmpDirectoryTaken(const SourceFile& self, const std::string& dir) const
{
    return std::any_of(sourceFiles.begin(), sourceFiles.end(),
                       [&](const SourceFile& other) { return &other != &self && other.tmpDirectory == dir; });
}

SourceList::AddResult SourceList::addSourceFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A name that leads nowhere is shown as a failed row: named on its own, it must not
        // disappear into the log.
        const int error = errno;
        const std::string reason = error == ENOENT ? "No such file: " + path
                                                   : "Cannot read " + path + ": " + std::strerror(error);
        addFailedRow(path, reason);
        return AddResult::Unreadable;
    }
    // A pipe would keep 7-Zip waiting for ever, a device would be read without end.
    if (!S_ISREG(st.st_mode)) {
        log().Print("Not a regular file: %s", path.c_str());
        return AddResult::NotRegular;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (const SourceFile* listed = listedAs(st)) {
        log().Print("Already listed: %s (as %s)", path.c_str(), listed->path.c_str());
        return AddResult::AlreadyListed;
    }

    const bool pdf = rendersAsPdf(path);
    if (pdf) {
        const std::string& configured = settings.pdfImport.gsLocation;
        if (configured.empty() && ghostscriptProgram(configured).empty()) {
            log().Print("Install Ghostscript (gs) or set its path in configuration");
            return AddResult::NoGhostscript;
        }
        if (!configured.empty() && !existsAsFile(configured)) {
            log().Print("%s location is not valid, see settings", configured.c_str());
            return AddResult::InvalidGhostscript;
        }
        if (configured.empty()) {
            // Said once per program found, so that a folder of PDFs does not repeat it.
            const std::string program = ghostscriptProgram(configured);
            if (program != announcedGhostscript) {
                log().Print("Ghostscript: %s (found on PATH)", program.c_str());
                announcedGhostscript = program;
            }
        }
    }

    SourceFile& record = appendRecord(path);
    record.fileSize = size;
    record.device = st.st_dev;
    record.inode = st.st_ino;
    worker.runContext().packNames().addListedSource(path);

    notifyRowsChanged();
    log().Print("Added %s", path.c_str());

    // Found even when it is to be converted again: the new archive then replaces that one.
    const std::string converted = convertedOutput(worker.runContext().options(), worker.runContext().packNames(),
                                                  record.path, settings.conversion.outputExtension);
    if (skipConverted && !converted.empty()) {
        markConverted(record, converted);
        return AddResult::Added;
    }
    queueFirstJob(record);
    if (convertAsAdded)
        queueConversion(record, true);
    worker.startProcessing(settings.priority, settings.playSoundWhenDone);
    return AddResult::Added;
}

SourceFile& SourceList::appendRecord(const std::string& path)
{
    SourceFile& record = sourceFiles.emplace_back();
    sourceFileRows.push_back(&record);
    record.path = path;
    record.tmpDirectory = makeTmpDirectoryName(
        worker.runContext().directories(), settings.directories.useNumericTmpFileDirectory, path,
        [this, &record](const std::string& dir) { return tmpDirectoryTaken(record, dir); });
    return record;
}

void SourceList::addFailedRow(const std::string& path, const std::string& reason)
{
    log().Print("%s", reason.c_str());
    SourceFile& record = appendRecord(path);
    // "Start conversion" looks for the file again, as it unpacks a failed unpack again.
    record.unpackNeeded.store(true);
    record.fail(reason, 0);
    notifyRowsChanged();
}

const SourceFile* SourceList::listedAs(const struct stat& file) const
{
    for (const SourceFile* row : sourceFileRows)
        if (row->inode != 0 && row->device == file.st_dev && row->inode == file.st_ino)
            return row;
    return nullptr;
}

void SourceList::markConverted(SourceFile& record, const std::string& output)
{
    struct stat st {};
    const uint64_t size = ::stat(output.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    record.outputPath = output;
    record.outputSize = size;
    record.outputSizeKnown.store(true, std::memory_order_release);
    record.status.store(SourceFile::Done);
    log().Print("Already converted: %s", output.c_str());
}

void SourceList::queueFirstJob(SourceFile& record, uint32_t road)
{
    Job job(record);
    job.kind = rendersAsPdf(record.path) ? RenderPdf : Unpack;
    job.sourcePath = record.path;
    job.toolProcesses = settings.toolProcesses;
    job.tmpBudget = tmpBudgetBytes();
    job.removeJunkFiles = settings.conversion.removeJunkFiles;
    // A render makes text pages compact in their final form where these allow it.
    job.imExtraParamsBeforeResize = settings.conversion.imExtraParamsBeforeResize;
    job.imExtraParams = settings.conversion.imExtraParams;
    job.outputExtension = settings.conversion.outputExtension;
    job.encoder = settings.conversion.encoder;
    job.road = road != 0 ? road : record.roads.fetch_add(1) + 1;
    worker.addJob(job);
    record.pendingJobs.fetch_add(1);
}

bool SourceList::addSourceDirectory(const std::string& dir)
{
    // Every entry is taken, whatever its name; the line shows the folder as a search of all.
    log().Print("Add source directory: %s*.*", dir.c_str());
    bool allAdded = true;
    std::vector<std::string> names;
    if (!readSortedEntryNames(dir, names)) {
        log().Print("Cannot read folder %s: %s", dir.c_str(), std::strerror(errno));
        return false;
    }
    unsigned skipped = 0;
    unsigned ownArchives = 0;
    for (const std::string& name : names) {
        // What Inkfold wrote (archives, and a killed pack's lock and working archive) is no book;
        // what ended packs left goes on the way, before the names after it are looked at.
        if (const InkfoldFile own = inkfoldFileKind(worker.runContext().packNames(), dir, name);
            own != InkfoldFile::None) {
            if (own == InkfoldFile::Archive)
                ++ownArchives;
            continue;
        }
        const std::string path = dir + name;
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) {
            log().Print("Cannot read %s: %s", path.c_str(), std::strerror(errno));
            allAdded = false;
            continue;
        }
        if (S_ISDIR(entry.st_mode)) {
            allAdded = addSourceDirectory(path + "/") && allAdded;
            continue;
        }
        if (S_ISLNK(entry.st_mode)) {
            // A link is never followed into a directory; a link to a file is a file.
            struct stat target {};
            if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                continue;
        }
        // Covers, texts and checksums beside the books are no rows; only their number is told.
        if (!walkTakesAsBook(name)) {
            ++skipped;
            continue;
        }
        // Pipes, sockets and devices are refused there with their log line: reading a pipe would
        // hang the unpack.
        const AddResult added = addSourceFile(path);
        allAdded = (added == AddResult::Added || added == AddResult::AlreadyListed) && allAdded;
    }
    // Told, so that a folder of converted books added on purpose does not just come up empty.
    if (ownArchives == 1)
        log().Print("Left out 1 archive that Inkfold wrote in %s", withoutTrailingSlash(dir).c_str());
    else if (ownArchives > 1)
        log().Print("Left out %u archives that Inkfold wrote in %s", ownArchives, withoutTrailingSlash(dir).c_str());
    if (skipped == 1)
        log().Print("Skipped 1 file that is not a comic book in %s", withoutTrailingSlash(dir).c_str());
    else if (skipped > 1)
        log().Print("Skipped %u files that are not comic books in %s", skipped, withoutTrailingSlash(dir).c_str());
    return allAdded;
}

bool SourceList::addDroppedPath(const std::string& path)
{
    log().Print("Dropped into application: %s", path.c_str());
    if (existsAsDirectory(path))
        return addSourceDirectory(withoutTrailingSlash(path) + "/");
    const AddResult added = addSourceFile(path);
    return added == AddResult::Added || added == AddResult::AlreadyListed;
}

namespace {

// True when the record's Convert and Pack are queued or running already. Any pending job of an
// analysed record is one of them; an unanalysed one has its unpack or render pending first.
bool conversionQueued(const SourceFile& record)
{
    const int32_t status = record.status.load();
    const bool firstJobDone = record.contentChecked.load(std::memory_order_acquire) &&
        status != SourceFile::Unpacking && status != SourceFile::RenderingPdf;
    return record.pendingJobs.load() >= (firstJobDone ? 1 : 2);
}

}  // namespace

void SourceList::queueConversion(SourceFile& record, bool fromTable)
{
    Job job(record);
    job.sourcePath = record.path;
    job.road = record.roads.fetch_add(1) + 1;
    job.toolProcesses = settings.toolProcesses;
    // A file whose unpack failed is unpacked again first, into an emptied directory; one
    // whose conversion or pack failed is converted and packed again. One whose pages were let
    // go for room is unpacked again by the worker, just before its conversion.
    const bool firstJobDropped = !record.contentChecked.load(std::memory_order_acquire) &&
        record.pendingJobs.load() == 0 && record.status.load() == SourceFile::Idle;
    if (firstJobDropped || record.unpackNeeded.load())
        queueFirstJob(record, job.road);
    record.stopped.store(false);
    if (std::find(run.begin(), run.end(), &record) == run.end())
        run.push_back(&record);
    job.kind = Convert;
    job.resize = record.resize;
    if (fromTable)
        job.defaultResize = settings.conversion.defaultResize;
    job.imExtraParamsBeforeResize = settings.conversion.imExtraParamsBeforeResize;
    job.imExtraParams = settings.conversion.imExtraParams;
    job.outputExtension = settings.conversion.outputExtension;
    job.toolProcesses = settings.toolProcesses;
    job.tmpBudget = tmpBudgetBytes();
    // An unpack again, which the worker makes from this job for pages let go for room, cleans up
    // as the first one did.
    job.removeJunkFiles = settings.conversion.removeJunkFiles;
    job.keepSmallerOriginal = settings.conversion.keepSmallerOriginal;
    job.padPageNumbers = settings.conversion.padPageNumbers;
    job.stripMetadata = settings.conversion.stripMetadata;
    job.encoder = settings.conversion.encoder;
    worker.addJob(job);
    record.pendingJobs.fetch_add(1);
    job.kind = Pack;
    job.defaultResize.reset();
    worker.addJob(job);
    record.pendingJobs.fetch_add(1);
}

std::vector<SourceFile*> SourceList::startConversion(bool retryFailedUnpacks)
{
    // A run whose books have all ended is over, even while the worker still unpacks new files.
    if (workerIdle() || !runProgress().running)
        run.clear();
    std::vector<SourceFile*> queued;
    for (SourceFile* record : sourceFileRows) {
        // A finished book is left alone, and one already under way is not queued a second time:
        // pressing the button while the worker works starts only the rows added since.
        if (record->status.load() == SourceFile::Done || conversionQueued(*record))
            continue;
        if (!retryFailedUnpacks && record->unpackNeeded.load())
            continue;
        queueConversion(*record);
        queued.push_back(record);
    }
    worker.startProcessing(settings.priority, settings.playSoundWhenDone);
    return queued;
}

std::vector<SourceFile*> SourceList::convertAgain(const std::vector<std::size_t>& selectedRows)
{
    std::vector<std::size_t> rows(selectedRows);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (workerIdle() || !runProgress().running)
        run.clear();
    std::vector<SourceFile*> queued;
    for (const std::size_t row : rows) {
        if (row >= sourceFileRows.size())
            continue;
        SourceFile& record = *sourceFileRows[row];
        if (!isAtRest(record.status.load()) || record.pendingJobs.load() != 0)
            continue;
        if (record.status.load() == SourceFile::Done)
            reopenDone(record);
        queueConversion(record);
        queued.push_back(&record);
    }
    if (!queued.empty())
        worker.startProcessing(settings.priority, settings.playSoundWhenDone);
    return queued;
}

int SourceList::stopConversion()
{
    const ThreadWorker::StopReport report = worker.stopWork();
    std::vector<const SourceFile*> stopped(report.running.begin(), report.running.end());
    for (const Job& job : report.dropped)
        if (std::find(stopped.begin(), stopped.end(), job.sourceFile) == stopped.end())
            stopped.push_back(job.sourceFile);
    // In row order, so the log reads like the list.
    std::vector<const SourceFile*> ordered;
    for (const SourceFile* row : sourceFileRows)
        if (std::find(stopped.begin(), stopped.end(), row) != stopped.end())
            ordered.push_back(row);
    for (const SourceFile* record : ordered) {
        // The row says how far the file got (the list owns the flag; the worker never writes it).
        const_cast<SourceFile*>(record)->stopped.store(true);
        const bool analysed = record->contentChecked.load(std::memory_order_acquire);
        const bool running = std::find(report.running.begin(), report.running.end(), record) != report.running.end();
        if (running && record->status.load() == SourceFile::Converting) {
            log().Print("Stopped %s after the pictures being converted (%u of %u done)", record->path.c_str(),
                        record->progressDone.load(), record->progressTotal.load());
        } else if (running) {
            log().Print("Stopped %s after its running step", record->path.c_str());
        } else if (!analysed) {
            log().Print("Stopped %s before it was unpacked", record->path.c_str());
        } else {
            log().Print("Stopped %s before it was converted", record->path.c_str());
        }
    }
    log().Print("Conversion stopped: %u job(s) dropped", static_cast<unsigned>(report.dropped.size()));
    return static_cast<int>(ordered.size());
}

SourceList::Totals SourceList::totals() const
{
    Totals sum;
    for (const SourceFile* r : sourceFileRows) {
        ++sum.files;
        const int32_t status = shownStatus(*r);
        if (status == SourceFile::Done) {
            ++sum.done;
            if (r->outputSizeKnown.load(std::memory_order_acquire)) {
                sum.doneInput += r->fileSize;
                sum.doneOutput += r->outputSize;
            }
        } else if (status == SourceFile::Failed) {
            ++sum.failed;
        } else if (status == SourceFile::Idle) {
            // Queued or not: "Start conversion" would work on it.
            ++sum.waiting;
        }
    }
    return sum;
}

SourceList::RunProgress SourceList::runProgress() const
{
    RunProgress progress;
    for (const SourceFile* r : run) {
        ++progress.books;
        const int32_t status = r->status.load(std::memory_order_acquire);
        const bool pending = r->pendingJobs.load() > 0;
        const bool analysed = r->contentChecked.load(std::memory_order_acquire);
        const uint64_t pages = analysed ? r->imageCount : 0;
        if (status == SourceFile::Done) {
            ++progress.ended;
            progress.pagesDone += pages;
            progress.pagesTotal += pages;
            continue;
        }
        if (!pending) {
            // Failed or stopped: its pages are no longer part of the run.
            ++progress.ended;
            continue;
        }
        progress.running = true;
        progress.pagesTotal += pages;
        if (status == SourceFile::Converting) {
            const uint32_t total = r->progressTotal.load();
            progress.pagesDone += std::min<uint64_t>(std::min(r->progressDone.load(), total), pages);
        } else if (status == SourceFile::Packing) {
            progress.pagesDone += pages;
        }
    }
    return progress;
}

int SourceList::defaultResizePctForWidth(int width) const
{
    return defaultResizePct(settings.conversion.defaultResize, width);
}

bool SourceList::applyDefaultResize()
{
    bool changed = false;
    for (SourceFile* r : sourceFileRows) {
        if (r->status.load() == SourceFile::Idle && r->contentChecked.load(std::memory_order_acquire) &&
            r->widthsChecked.load(std::memory_order_acquire) && !r->defaultResizeApplied.load()) {
            r->resize.resizePct = defaultResizePctForWidth(r->dominantWidth);
            r->defaultResizeApplied.store(true);
            changed = true;
        }
    }
    return changed;
}

void SourceList::erase(std::size_t row)
{
    SourceFile* record = sourceFileRows[row];
    worker.forgetRecord(*record);
    worker.runContext().packNames().removeListedSource(record->path);
    run.erase(std::remove(run.begin(), run.end(), record), run.end());
    sourceFileRows.erase(sourceFileRows.begin() + static_cast<std::ptrdiff_t>(row));
    sourceFiles.remove_if([record](const SourceFile& r) { return &r == record; });
}

SourceList::EditResult SourceList::clearConverted()
{
    for (std::size_t row = 0; row < sourceFileRows.size();) {
        SourceFile* record = sourceFileRows[row];
        if (record->status.load() == SourceFile::Done && worker.withdrawFile(record))
            erase(row);
        else
            ++row;
    }
    notifyRowsChanged();
    return EditResult::Changed;
}

bool SourceList::rowWorking(std::size_t row) const
{
    return row < sourceFileRows.size() && worker.fileRunning(sourceFileRows[row]);
}

std::size_t SourceList::removeFiles(const std::vector<std::size_t>& selectedRows)
{
    std::vector<bool> selected(sourceFileRows.size(), false);
    for (std::size_t row : selectedRows)
        if (row < selected.size())
            selected[row] = true;

    std::size_t working = 0;
    std::size_t row = 0;
    for (std::size_t original = 0; original < selected.size(); ++original) {
        SourceFile* record = sourceFileRows[row];
        // Once withdrawn, no job of the file is queued or running: the worker never reaches it again.
        if (selected[original] && isAtRest(record->status.load()) && worker.withdrawFile(record)) {
            if (record->contentChecked.load())
                worker.runContext().directories().removeOwnDirectory(record->tmpDirectory);
            erase(row);
        } else {
            working += selected[original] ? 1 : 0;
            ++row;
        }
    }
    notifyRowsChanged();
    return working;
}

bool SourceList::stopFile(std::size_t row)
{
    if (row >= sourceFileRows.size())
        return false;
    SourceFile* record = sourceFileRows[row];
    const bool queued = record->pendingJobs.load() > 0;
    const bool running = worker.stopFile(record);
    if (!queued && !running)
        return false;
    record->stopped.store(true);
    if (running && record->status.load() == SourceFile::Converting)
        log().Print("Stopped %s after the pictures being converted (%u of %u done)", record->path.c_str(),
                    record->progressDone.load(), record->progressTotal.load());
    else if (running)
        log().Print("Stopped %s after its running step", record->path.c_str());
    else
        log().Print("Stopped %s before it was converted", record->path.c_str());
    return running;
}

std::vector<std::size_t> SourceList::moveRows(const std::vector<std::size_t>& rows, std::size_t before)
{
    std::vector<SourceFile*> moving;
    std::vector<bool> picked(sourceFileRows.size(), false);
    for (std::size_t row : rows)
        if (row < picked.size() && !picked[row]) {
            picked[row] = true;
            moving.push_back(sourceFileRows[row]);
        }
    std::sort(moving.begin(), moving.end(), [this](const SourceFile* a, const SourceFile* b) {
        return std::find(sourceFileRows.begin(), sourceFileRows.end(), a) <
            std::find(sourceFileRows.begin(), sourceFileRows.end(), b);
    });
    std::vector<SourceFile*> rest;
    std::size_t insertAt = 0;
    for (std::size_t row = 0; row < sourceFileRows.size(); ++row) {
        if (row == before)
            insertAt = rest.size();
        if (!picked[row])
            rest.push_back(sourceFileRows[row]);
    }
    if (before >= sourceFileRows.size())
        insertAt = rest.size();
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), moving.begin(), moving.end());
    sourceFileRows = std::move(rest);
    worker.reorderQueue(sourceFileRows);
    std::sort(run.begin(), run.end(), [this](const SourceFile* a, const SourceFile* b) {
        return std::find(sourceFileRows.begin(), sourceFileRows.end(), a) <
            std::find(sourceFileRows.begin(), sourceFileRows.end(), b);
    });
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < moving.size(); ++i)
        moved.push_back(insertAt + i);
    return moved;
}

std::vector<std::size_t> SourceList::changeResize(const std::vector<std::size_t>& rows, const ResizeCfg& cfg)
{
    std::vector<std::size_t> done;
    for (std::size_t row : rows) {
        if (row >= sourceFileRows.size() || worker.fileRunning(sourceFileRows[row]))
            continue;
        SourceFile* record = sourceFileRows[row];
        record->resize = cfg;
        worker.changeQueuedJobs(record, [&cfg](Job& job) { job.resize = cfg; });
        if (record->status.load() == SourceFile::Done)
            done.push_back(row);
    }
    return done;
}

void SourceList::readyToConvertAgain(const std::vector<std::size_t>& rows)
{
    for (std::size_t row : rows) {
        if (row >= sourceFileRows.size())
            continue;
        SourceFile* record = sourceFileRows[row];
        if (record->status.load() != SourceFile::Done || record->pendingJobs.load() != 0)
            continue;
        reopenDone(*record);
        log().Print("To be converted again: %s", record->path.c_str());
    }
}

void SourceList::reopenDone(SourceFile& record)
{
    // Its pictures are converted and gone with the pack, or were never unpacked: the book is
    // read again from its source.
    record.outputSizeKnown.store(false);
    record.outputPath.clear();
    if (struct stat st{}; ::stat(record.path.c_str(), &st) == 0)
        record.fileSize = static_cast<uint64_t>(st.st_size);
    if (record.contentChecked.load(std::memory_order_acquire))
        record.unpackNeeded.store(true);
    record.status.store(SourceFile::Idle);
}

SourceList::DeleteResult SourceList::deleteSourceFiles(const std::vector<std::size_t>& selectedRows,
                                                       const DeleteHooks& hooks)
{
    std::vector<std::size_t> rows(selectedRows);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    DeleteResult result;
    for (std::size_t row : rows) {
        if (row >= sourceFileRows.size())
            continue;
        const SourceFile& record = *sourceFileRows[row];
        if (record.status.load() == SourceFile::Unpacking) {
            if (hooks.unpackingSkipped)
                hooks.unpackingSkipped(record);
            continue;
        }
        const char* path = record.path.c_str();
        if (hooks.moveToTrash && hooks.moveToTrash(record.path)) {
            log().Print("Moved to the trash: %s", path);
            ++result.trashed;
            continue;
        }
        struct stat st {};
        if (::lstat(path, &st) != 0) {
            log().Print("Failed to delete source file: %s", path);
            continue;
        }
        // What cannot go to the trash is gone for good once deleted: only with the user's yes.
        if (!hooks.confirmPermanent || !hooks.confirmPermanent(record)) {
            log().Print("Kept %s: it cannot be moved to the trash", path);
            continue;
        }
        // Clear a read-only mark first, as the user expects a protected comic to go as well.
        if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
            ::chmod(path, (st.st_mode & 07777) | S_IWUSR);
        if (::unlink(path) == 0) {
            log().Print("Deleted %s", path);
            ++result.deleted;
        } else {
            log().Print("Failed to delete source file: %s", path);
        }
    }
    return result;
}
