// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Resizecfg.h"
#include "model/SourceFile.h"
#include "pipeline/Image.h"
#include "pipeline/Parallel.h"
#include "pipeline/WorkingName.h"
#include "settings/Settings.h"
#include "support/MarkedDirectory.h"
#include "support/Places.h"
#include "support/Priority.h"

class RunContext;
struct JobPaths;

// What a run context learns about its tools as its runs need it, shared by the context and its
// snapshots (JobPaths::facts) and let go with the last of them.
class ToolFacts {
public:
    // ImageMagick's directory for its temporary files, readable by nobody else: made when it is
    // first asked for (what a killed process left goes first). "" when it cannot be made (logged
    // once).
    std::string magickTemporary();
    // Removes what ended runs' tools left in the system's temporary directory under `prefix`
    // (their private directories), the first time the context asks for that prefix.
    void removeEndedOnce(const std::string& prefix);
    // Whether the 7-Zip at `sevenZip` has a RAR decoder, as `ask` tells the first time.
    bool sevenZipDecodesRar(const std::string& sevenZip, const std::function<bool()>& ask);

private:
    std::mutex lock;
    bool triedMagickTemporary = false;
    std::unique_ptr<MarkedDirectory> magickDirectory;
    std::map<std::string, bool> decodesRar;
    std::set<std::string> swept;
};

enum JobKind : int32_t { Unpack = 0, RenderPdf = 1, Convert = 2, Pack = 3 };

// One stage of work for one source file. A value: the worker's queue holds copies.
struct Job {
    explicit Job(SourceFile& source);

    int32_t kind = Unpack;
    std::string sourcePath;
    std::string tmpDirectory;
    ResizeCfg resize;
    std::string imExtraParamsBeforeResize;
    std::string imExtraParams;
    std::string outputExtension;
    // How many ImageMagick processes the stage may run at once (0: one per core).
    int toolProcesses = 1;
    // Bytes the books' unpacked pages may take in the temporary root while an unpack waits for
    // room (see ThreadWorker); 0: no bound.
    uint64_t tmpBudget = 0;
    // Set for a conversion queued before the book was analysed: its percentage comes from this
    // table (by the book's dominant width) once the analysis is done.
    std::optional<std::array<Settings::DefaultResizeEntry, 10>> defaultResize;
    // The conversion rules of the settings' Conversion section.
    bool keepSmallerOriginal = true;
    bool removeJunkFiles = true;
    bool padPageNumbers = true;
    bool stripMetadata = true;
    // The setting Encoder: "auto", "builtin" or "imagemagick" (see chooseEncoderRoad).
    std::string encoder = "auto";
    SourceFile* sourceFile = nullptr;
    const std::atomic<bool>* abortFlag = nullptr;
    Priority priority = Priority::BelowNormal;
    // The record's road this job belongs to (see SourceFile::roads).
    uint32_t road = 0;
    // The share of the tool slots its stage's side-by-side runs take, given by the worker.
    SlotClaim slotClaim;
    // Pictures the stage has already measured, by path: its analysis does not ask again.
    std::map<std::string, PictureProperties> measured;

    // The run this job belongs to: the context whose tools, slots and directories its stage uses,
    // and the options the run took. Given by the worker as the job starts (tests: bind()).
    RunContext* context = nullptr;
    std::shared_ptr<const JobPaths> options;
    void bind(RunContext& run, std::shared_ptr<const JobPaths> taken);
    const JobPaths& paths() const { return *options; }

    // Runs this job's stage on the worker thread and moves the record's status and pendingJobs.
    void runJob(const std::atomic<bool>* abort, Priority toolPriority);

    // Called by a stage that failed (its log lines written): the file becomes Failed with
    // `reason`. The first reason of a stage is kept.
    void fail(const std::string& reason);
    // Called by a stage whose tool was ended by a stop: no failure, the file can be resumed.
    void stop() { stopped = true; }
    // True once the worker was asked to stop: a tool that ends badly now was ended by the stop.
    bool stopRequested() const { return abortFlag != nullptr && abortFlag->load(); }

    std::optional<std::string> failure;
    bool stopped = false;

private:
    bool skippedAfterFailure();
};

// The tools, folders and Ghostscript settings every stage reads: a run's snapshot of its
// context's options (RunContext), which no one changes once it is taken.
struct JobPaths {
    std::string exeDir;
    std::string outDir;
    std::string sevenZipPath;
    std::string magickPath;    // magick, or ImageMagick 6's convert
    std::string identifyPath;  // magick (with the word "identify"), or ImageMagick 6's identify
    bool magickIsImageMagick7 = false;
    std::string bsdtarPath;
    std::string policyDir;    // directory holding Inkfold's ImageMagick policy.xml
    std::string encoderPath;  // Inkfold's own page encoder, inkfold-encode beside the executable
    // What the context has learnt about the tools (ImageMagick's temporary directory, ...).
    std::shared_ptr<ToolFacts> facts;
    std::string gsPath;
    std::string gsParams;
    std::string gsFilePattern;
    // A PDF page wider or taller than this at the GsParams' resolution is not rendered; 0: no bound.
    unsigned pdfPixelLimit = 15000;
    // Pictures of a PDF that is nothing but pictures are taken as they are (setting
    // ExtractPictures), with MuPDF's mutool to examine the pages and Poppler's pdfimages to take
    // them; "" where the program is missing.
    bool extractPictures = true;
    std::string mutoolPath;
    std::string pdfimagesPath;
    bool useSourceDirectoryForOutput = false;
    // How names are made in the file system (a test's context: calls that fail as on FAT).
    NameCalls nameCalls;
};

// The Ghostscript program that a GsLocation setting names: the setting itself, or when it is
// empty the `gs` found on PATH ("" when there is none).
std::string ghostscriptProgram(const std::string& gsLocation);

// The environment additions ("NAME=value") under which every ImageMagick process runs:
// Inkfold's policy file and a private directory for its temporary files.
// With `processes` above 1 ImageMagick runs side by side with itself, and each process keeps to
// one thread: its own threads would only compete with the other processes for the cores.
std::vector<std::string> imageMagickEnvironment(const JobPaths& paths, unsigned processes = 1);
