// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "TestContext.h"
#include "TestSupport.h"
#include "model/SourceFile.h"
#include "pipeline/Job.h"

using testsupport::readFile;
using testsupport::runTool;

// The full path of a program found on PATH, or empty.
std::string findProgram(const std::string& name);

// Writes the file, its folders created first.
void writeFile(const std::string& path, const std::string& content);

// A solid picture of the given size, made with ImageMagick.
void makePicture(const std::string& path, int width, int height);

// An archive with exactly `entries` (see make_archive.py), hostile ones included.
void makeArchive(const std::string& format, const std::string& output, const std::vector<std::string>& entries);

// How often `line` occurs in `lines`.
std::size_t countLine(const std::vector<std::string>& lines, const std::string& line);

// One file as the analysis recorded it, with its path relative to the temporary directory.
using Entry = std::tuple<std::string, int, int>;

// Every path below `dir` (relative, '/' after directories) with the content of each regular
// file and the target of each link: a picture of what a directory holds.
std::map<std::string, std::string> snapshotTree(const std::string& dir);

// A private directory per test with a sentinel area outside the temporary root, the log
// captured line by line, and one record with its job.
class UnpackTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The job of `kind` for `source`, bound to the test context with its options as they are
    // now; its temporary directory is tmpRoot + dirName + "/".
    Job makeJob(int32_t kind, const std::string& source, const std::string& dirName = "book");

    // The record's files relative to the job's temporary directory.
    std::vector<Entry> recordedFiles() const;

    // The log messages (without time stamp and line feed) printed since SetUp.
    std::vector<std::string> messages() const;

    // The whole analysis outcome in one comparable value.
    void expectAnalysis(const std::vector<Entry>& files, uint32_t imageCount, const std::string& summary,
                        int dominantWidth) const;

    // The temporary directories of this test.
    std::string root;     // holds everything below
    std::string outside;  // must never change: sentinel.txt and secret.png
    std::map<std::string, std::string> outsideBefore;
    std::unique_ptr<SourceFile> record;
    std::string jobDir;
    // Where makeJob puts the jobs' directories (root + "tmp/" unless a test says otherwise).
    std::string tmpRoot;

private:
    std::unique_ptr<testsupport::LogCapture> captured;
};

// Ghostscript settings as a test wants them: small pages, the default pattern.
void useGhostscript(const std::string& program, const std::string& params = "-sDEVICE=png16m -r20");
