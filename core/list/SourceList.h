// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list of source files and its commands, shared by the window and the headless front end.
// Everything here runs on the one thread that owns the list (the UI thread, or the batch
// front end's main thread); the worker reaches records only through the jobs queued for them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "model/SourceFile.h"
#include "settings/Settings.h"

class ThreadWorker;
struct stat;

// The nine columns of the list, left to right.
enum SourceColumn : int {
    ColumnSourceFile = 0,
    ColumnSize,
    ColumnImages,
    ColumnSizePerImage,
    ColumnImageWidth,
    ColumnResize,
    ColumnStatus,
    ColumnOutSize,
    ColumnOutInRatio,
    ColumnCount
};

struct ListColumn {
    const char* caption;
    int width;  // pixels; 0 leaves the toolkit's default width
};

extern const std::array<ListColumn, ColumnCount> listColumns;

// The text of one cell of the record's row; an unknown column gives an empty text.
std::string cellText(const SourceFile& record, int column);

// The file-name part of a path (everything after its last '/').
std::string fileNamePart(const std::string& path);

class SourceList {
public:
    // Unreadable: the file is missing or cannot be looked at; it is listed as a Failed row that
    // says why. AlreadyListed: the same file (device and inode) has a row; nothing is added.
    enum class AddResult { Added, Unreadable, AlreadyListed, NotRegular, NoGhostscript, InvalidGhostscript };
    // What a command that takes rows out of the list did.
    enum class EditResult { Changed, WorkerBusy };

    // `settings` is read at the moment each command runs (priority, conversion options,
    // default resize table, Ghostscript location). Both must outlive the list.
    SourceList(ThreadWorker& worker, const Settings& settings);
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    // Owner of the records; list nodes never move, so row pointers stay valid until erased.
    std::list<SourceFile> sourceFiles;
    // The records in row order; row i shows *sourceFileRows[i].
    std::vector<SourceFile*> sourceFileRows;

    // Called whenever rows were appended or taken out (the window sets its row count there).
    std::function<void()> rowsChanged;

    // A file added whose archive an earlier run wrote from it as it is now is Done at once,
    // without any work ("Already converted: OUT"). Off: every file is converted again.
    bool skipConverted = true;

    // Every file added from now on gets its Convert and Pack queued at once behind its first job,
    // with the settings as they are when it is added and the default table's percentage for what
    // its analysis finds: a book is converted while later ones are still added and analysed, as
    // a headless run wants (the window waits for "Start conversion" instead).
    void convertWhenAdded(bool flag) { convertAsAdded = flag; }

    // Checks the file, appends its record and queues its first job (Unpack, or RenderPdf for
    // ".pdf"). A refusal writes its one log line and changes nothing.
    AddResult addSourceFile(const std::string& path);
    // Adds every comic book below `dir` (ending in '/'), depth first, names sorted; the other
    // files of each folder are counted in one log line. A pipe, socket or device among them is
    // refused as addSourceFile refuses it; links to directories are never followed. False when
    // anything was refused or could not be read.
    bool addSourceDirectory(const std::string& dir);
    // A path dropped on the window or named on a command line: a directory is walked. False
    // when the path, or anything below it, was refused.
    bool addDroppedPath(const std::string& path);

    // Queues Convert then Pack for every row not Done and not queued already, with the settings
    // as they are now, and starts the worker. A row whose first job was dropped by a stop (never
    // analysed) gets it queued again first, and so does a row whose unpack or render failed:
    // it is unpacked again into an emptied directory. Returns the rows queued.
    // With `retryFailedUnpacks` false a row whose unpack failed is left as it is (a run that
    // has just added its files has nothing to try again).
    std::vector<SourceFile*> startConversion(bool retryFailedUnpacks = true);
    // "Convert again": queues the selected rows (row numbers as they are now) that are at rest
    // and not queued already, Done ones included, with the settings as they are now; a Done
    // row is unpacked and converted anew and its archive replaced. Returns the rows queued.
    std::vector<SourceFile*> convertAgain(const std::vector<std::size_t>& selectedRows);
    // Drops the queued work and lets the running stage end early; the log names each book whose
    // work was stopped. Returns how many books that were.
    int stopConversion();

    // What the status bar shows: the rows, how they stand, and what the done ones saved.
    struct Totals {
        int files = 0;
        int done = 0;
        int failed = 0;
        int waiting = 0;
        uint64_t doneInput = 0;   // bytes of the done sources
        uint64_t doneOutput = 0;  // bytes of their archives
    };
    Totals totals() const;

    // The books of the conversion under way (those "Start conversion" queued since the worker
    // was last idle, in row order) and how far they are, in pages.
    struct RunProgress {
        int books = 0;
        int ended = 0;  // done, failed or stopped
        uint64_t pagesDone = 0;
        uint64_t pagesTotal = 0;
        bool running = false;  // some book of the run still has work queued or running
    };
    RunProgress runProgress() const;
    const std::vector<SourceFile*>& runBooks() const { return run; }

    // One pass of the refresh tick: fills in the default percentage of every record whose
    // analysis has just finished. True when some record changed.
    bool applyDefaultResize();
    int defaultResizePctForWidth(int width) const;

    bool workerIdle() const;

    // Takes every Done row out of the list, also while other rows are worked on.
    EditResult clearConverted();
    // Takes the selected rows (row numbers as they are now) that no job is running for out of
    // the list, dropping their queued jobs and deleting the temporary directory of an analysed
    // one. Returns how many rows stayed because they are being worked on.
    std::size_t removeFiles(const std::vector<std::size_t>& selectedRows);
    // Whether a job of the row's file runs right now.
    bool rowWorking(std::size_t row) const;

    // Stops the work of one row's file, the others going on: its queued jobs are dropped and its
    // running stage ends early (pictures being converted finish). True when a stage was running:
    // the caller then ends its tools, bounded, with ThreadWorker::stopFileTools.
    bool stopFile(std::size_t row);
    // Moves the rows (row numbers as they are now) to stand before row `before` (the row count:
    // to the end), in their order; the queued work follows the new order. Returns the rows'
    // new numbers.
    std::vector<std::size_t> moveRows(const std::vector<std::size_t>& rows, std::size_t before);
    // Gives the rows that are not being worked on the resize `cfg`, their queued conversion
    // included. Returns the rows that were Done (converted with another resize).
    std::vector<std::size_t> changeResize(const std::vector<std::size_t>& rows, const ResizeCfg& cfg);
    // Makes Done rows ready to be converted again by "Start conversion", as convertAgain would
    // but without queuing them.
    void readyToConvertAgain(const std::vector<std::size_t>& rows);
    // How "Delete source file(s)" reaches the desktop and the user.
    struct DeleteHooks {
        // Moves the file to the desktop's trash; false when it cannot be moved there.
        std::function<bool(const std::string& path)> moveToTrash;
        // Asked for a file the trash refused: true deletes it for good. Without an answer the
        // file stays.
        std::function<bool(const SourceFile&)> confirmPermanent;
        std::function<void(const SourceFile&)> unpackingSkipped;
    };
    struct DeleteResult {
        int trashed = 0;
        int deleted = 0;  // for good, after the user agreed
    };
    // Moves the source files of the selected rows to the trash, each with its log line; the rows
    // stay. A file the trash refuses is deleted only when the user agrees. A row that is
    // unpacking right now is skipped and reported.
    DeleteResult deleteSourceFiles(const std::vector<std::size_t>& selectedRows, const DeleteHooks& hooks);

private:
    // Makes the record Done with the archive an earlier run wrote from it.
    void markConverted(SourceFile& record, const std::string& output);
    // Queues Convert and Pack for the record (its unpack first when it needs one), with the
    // record's resize or, with `fromTable`, the default table's percentage for what the analysis
    // finds (for a record whose analysis is still to come).
    void queueConversion(SourceFile& record, bool fromTable = false);
    // Queues the Unpack or RenderPdf, in `road` (0: a road of its own).
    void queueFirstJob(SourceFile& record, uint32_t road = 0);
    // A Done record made ready to be read again from its source.
    void reopenDone(SourceFile& record);
    SourceFile& appendRecord(const std::string& path);
    // A row for a name that cannot be converted at all, Failed with `reason` (logged).
    void addFailedRow(const std::string& path, const std::string& reason);
    // The row of the file `file` describes, or null.
    const SourceFile* listedAs(const struct stat& file) const;
    uint64_t tmpBudgetBytes() const;
    void erase(std::size_t row);
    void notifyRowsChanged();
    bool tmpDirectoryTaken(const SourceFile& self, const std::string& dir) const;

    ThreadWorker& worker;
    const Settings& settings;
    // The books of the run under way; a row taken out of the list leaves it too.
    std::vector<SourceFile*> run;
    std::string announcedGhostscript;  // the gs from PATH that the log has named
    bool convertAsAdded = false;
};
