// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConvertSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "worker/ThreadWorker.h"

namespace convert_test {

namespace fs = std::filesystem;

// A failed write is recorded against the running test without stopping it.
void writeFile(const std::string& path, const std::string& content)
{
    if (!testsupport::writeFile(path, content))
        ADD_FAILURE() << "cannot write " << path;
}

bool exists(const std::string& path)
{
    // lstat does not follow symbolic links, so a link whose target is gone still counts as
    // existing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Creates missing parents too, and a directory that is already there is no error.
void makeDirectories(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        ADD_FAILURE() << "cannot create " << path;
}

void makeExecutable(const std::string& path, const std::string& script)
{
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

void makePicture(const std::string& path, int width, int height, const std::string& fill)
{
    testsupport::makePicture(path, width, height, fill);
}

Size pictureSize(const std::string& path)
{
    // identify would expand * ? [ ] { } in the name itself: it reads a copy under a plain name.
    // It reads under Inkfold's own policy, so a machine with ImageMagick's extra coders sees
    // what the conversion sees (an XML entry is no picture), and its temporary files stay in
    // the copy's directory.
    TempDir plain;
    const std::string copy = plain.folder() + "picture";
    std::error_code error;
    fs::copy_file(path, copy, error);
    std::string text;
    Size size;
    const std::vector<std::string> identify{"env",
                                            std::string("MAGICK_CONFIGURE_PATH=") + INKFOLD_SOURCE_DIR +
                                                "/core/pipeline/magick",
                                            "MAGICK_TEMPORARY_PATH=" + plain.folder(),
                                            "identify",
                                            "-format",
                                            "%w %h\n",
                                            copy};
    if (error || runTool(identify, &text) != 0)
        return size;
    std::istringstream in(text);
    in >> size.width >> size.height;
    return in ? size : Size{};
}

bool isWebp(const std::string& path)
{
    // A WebP file starts with "RIFF", a 4-byte length and "WEBP". The size is checked first
    // because compare(8, ...) throws on a string shorter than 8 bytes.
    const std::string head = readFile(path).substr(0, 12);
    return head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0;
}

std::vector<ArchiveEntry> listArchive(const std::string& archive)
{
    std::string text;
    std::vector<ArchiveEntry> entries;
    // With -slt 7z prints one "Name = value" line per field, and -ba leaves out the headings, so
    // the archive's own path is not taken for an entry.
    if (runTool({"7z", "l", "-slt", "-ba", archive}, &text) != 0) {
        ADD_FAILURE() << "7z cannot list " << archive;
        return entries;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "Path = " opens an entry and later fields belong to the last one opened. Names
        // containing line feeds cannot be read this way, which is why those tests use Python.
        if (line.rfind("Path = ", 0) == 0) {
            entries.push_back({line.substr(7), false, {}});
        } else if (!entries.empty() && line.rfind("Folder = ", 0) == 0) {
            entries.back().folder = line.substr(9) == "+";
        } else if (!entries.empty() && line.rfind("Method = ", 0) == 0) {
            entries.back().method = line.substr(9);
        }
    }
    return entries;
}

void extractArchive(const std::string& archive, const std::string& dir)
{
    makeDirectories(dir);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(runTool({"bsdtar", "-x", "-f", archive, "-C", dir}), 0) << archive;
}

void zipDirectory(const std::string& dir, const std::string& archive)
{
    // The "." after the trailing slash packs the directory's contents without the directory's own
    // name. -spd turns off 7z's wildcard matching, so names such as p[1]*.png are taken literally.
    ASSERT_EQ(runTool({"7z", "a", "-tzip", "-spd", archive, dir + "."}), 0) << archive;
}

// Directories are left out, and an unreadable or missing `dir` gives an empty list. Sorting is
// needed because directory iteration has no fixed order.
std::vector<std::string> filesBelow(const std::string& dir)
{
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (!it->is_directory(error))
            files.push_back(fs::relative(it->path(), dir, error).string());
    std::sort(files.begin(), files.end());
    return files;
}

void useTools(const std::string& outDir)
{
    RunContext& context = testsupport::testContext();
    context.setOutputDirectory(outDir);
    context.setUseSourceDirectoryForOutput(false);
    context.setGsLocation("/usr/bin/gs");
    context.setGsParams("-sDEVICE=png16m -r40x40");
    context.setGsFilePattern("%03d.png");
}

ToolPathOverride::ToolPathOverride(std::string JobPaths::*overridden, std::string value) : field(overridden)
{
    testsupport::testContext().changeOptions([&](JobPaths& paths) {
        saved = paths.*field;
        paths.*field = std::move(value);
    });
}

ToolPathOverride::~ToolPathOverride()
{
    testsupport::testContext().changeOptions([&](JobPaths& paths) { paths.*field = saved; });
}

Job makeJob(SourceFile& record, int32_t kind, const ConversionOptions& options)
{
    Job job(record);
    job.kind = kind;
    job.sourcePath = record.path;
    job.resize = options.resize;
    job.imExtraParamsBeforeResize = options.before;
    job.imExtraParams = options.extra;
    job.outputExtension = options.outputExtension;
    job.toolProcesses = options.toolProcesses;
    job.keepSmallerOriginal = options.keepSmallerOriginal;
    job.removeJunkFiles = options.removeJunkFiles;
    job.padPageNumbers = options.padPageNumbers;
    job.encoder = options.encoder;
    testsupport::bindJob(job);
    return job;
}

void runOnWorker(SourceFile& record, const std::vector<int32_t>& kinds, const ConversionOptions& options)
{
    std::optional<RunContext> own;
    if (options.nameCalls) {
        own.emplace(places(), RunSeams{{}, *options.nameCalls});
        const JobPaths like = testsupport::testContext().options();
        own->changeOptions([&like](JobPaths& paths) {
            const NameCalls calls = paths.nameCalls;
            paths = like;
            paths.nameCalls = calls;
        });
    }
    ThreadWorker worker(own ? *own : testsupport::testContext());
    // One call is one road, as one press of "Start conversion" is.
    const uint32_t road = record.roads.fetch_add(1) + 1;
    for (const int32_t kind : kinds) {
        Job job = makeJob(record, kind, options);
        job.road = road;
        worker.addJob(job);
        record.pendingJobs.fetch_add(1);
    }
    worker.startProcessing(Priority::Normal);
    // Only a guard against a hang; the time it takes is never asserted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (record.pendingJobs.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(record.pendingJobs.load(), 0) << "the worker did not finish " << record.path;
}

std::string zipComment(const std::string& archive)
{
    std::string comment;
    // The comment is written as raw bytes, so no decoding and no added line end can alter what the
    // caller compares.
    EXPECT_EQ(runTool({"python3", "-c",
                       "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)", archive},
                      &comment),
              0);
    return comment;
}

}  // namespace convert_test
