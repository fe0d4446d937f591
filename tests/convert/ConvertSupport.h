// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the conversion and packing tests: a private directory per test, the real tools
// run with an argument vector, archive listings, and a capture of the log.

#include <atomic>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "TestContext.h"
#include "TestSupport.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"

namespace convert_test {

using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::runTool;
using testsupport::TempDir;
using testsupport::withoutEncoderRoad;

// Replaces the file's content; a failure fails the test.
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
void makeDirectories(const std::string& path);
void makeExecutable(const std::string& path, const std::string& script);

// A small picture made by convert; the format follows the extension.
void makePicture(const std::string& path, int width, int height, const std::string& fill = "gradient:navy-orange");

struct Size {
    int width = -1;
    int height = -1;
    bool operator==(const Size&) const = default;
};
// The picture's size as identify sees it; -1 x -1 when it is no picture.
Size pictureSize(const std::string& path);
// True when the file is a WebP picture (RIFF....WEBP).
bool isWebp(const std::string& path);

struct ArchiveEntry {
    std::string path;
    bool folder = false;
    std::string method;
};
// The entries of an archive in stored order, as `7z l -slt` lists them.
std::vector<ArchiveEntry> listArchive(const std::string& archive);
// Unpacks an archive (any format bsdtar reads) into `dir`.
void extractArchive(const std::string& archive, const std::string& dir);
// Packs the entries of `dir` into a ZIP archive.
void zipDirectory(const std::string& dir, const std::string& archive);

// Every file below `dir` (not directories), as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& dir);

// Sets the test context's options for a test: the real tools, output into `outDir`, output next to the source off,
// Ghostscript at /usr/bin/gs rendering at 40 dpi.
void useTools(const std::string& outDir);

// Sets one option of the test context for the test's lifetime (jobs made after it take it).
class ToolPathOverride {
public:
    ToolPathOverride(std::string JobPaths::*field, std::string value);
    ~ToolPathOverride();
    ToolPathOverride(const ToolPathOverride&) = delete;
    ToolPathOverride& operator=(const ToolPathOverride&) = delete;

private:
    std::string JobPaths::*field;
    std::string saved;
};

// The conversion options of the default settings.
struct ConversionOptions {
    ResizeCfg resize;
    std::string before;
    std::string extra = "-quality 75";
    std::string outputExtension = "webp";
    int toolProcesses = 1;
    bool keepSmallerOriginal = true;
    bool removeJunkFiles = true;
    bool padPageNumbers = true;
    // File system calls of its own (a file system without some of them): the run gets a context
    // of its own with them, the test context's options otherwise.
    std::optional<NameCalls> nameCalls;
    // The setting Encoder; tests of ImageMagick's own command line and of stand-ins for it
    // ask for "imagemagick".
    std::string encoder = "auto";
};

// Queues the jobs of `kinds` for `record` on a real worker, the way the list does, and waits
// until the worker has run them all.
void runOnWorker(SourceFile& record, const std::vector<int32_t>& kinds, const ConversionOptions& options = {});

// A job for `record` of `kind` with `options`, bound to the test context as it is now.
Job makeJob(SourceFile& record, int32_t kind, const ConversionOptions& options = {});

// The archive comment of a zip, as Python's zipfile reads it.
std::string zipComment(const std::string& archive);

}  // namespace convert_test
