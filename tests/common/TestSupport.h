// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers the test areas share: a private directory per test, the log's lines while a test
// runs, the real tools run with an argument vector, and whole-file reads and writes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A fresh directory under testing::TempDir(), removed with everything in it at the end, even
// where a test took the owner's rights away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "inkfold-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, without a trailing '/'.
    const std::string& path() const { return dir; }
    // The directory, ending with '/'.
    std::string folder() const { return dir + "/"; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// An environment variable set (or, with nullptr, removed) while it lives, restored afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string variable;
    bool wasSet = false;
    std::string before;
};

// Whether the captured lines keep the line feed the log ends every line with.
enum class LineFeed { Strip, Keep };

// The log's lines while it lives, without their 24-character time stamp.
class LogCapture {
public:
    explicit LogCapture(LineFeed feed = LineFeed::Strip);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // The lines captured so far; the capture starts afresh.
    std::vector<std::string> take();

private:
    mutable std::mutex lock;
    std::vector<std::string> captured;
};

// Runs a program (found on PATH when the name has no '/') with exactly `args`, no shell, and
// returns its exit code, or -1 when it could not start or did not end normally. Standard
// output goes to `output` when given, else with standard error to /dev/null.
int runTool(const std::vector<std::string>& args, std::string* output = nullptr);

// `lines` without the line a run logs once to say which encoder converts its pages, for tests
// of other lines.
std::vector<std::string> withoutEncoderRoad(std::vector<std::string> lines);

// `text` as one word for the shell.
std::string quoted(const std::string& text);
// Runs a shell command with its output discarded; a failure fails the test.
void sh(const std::string& command);

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file's content; false when it could not be written.
bool writeFile(const std::string& path, const std::string& content);

// A picture of `fill` (an ImageMagick source such as "xc:red") made by convert, its folders
// created first; the format follows the extension.
void makePicture(const std::string& path, int width, int height, const std::string& fill);

// A PDF of empty pages, one per entry of `pages`, each entry the keys of its page dictionary
// ("/MediaBox [0 0 612 792] /Rotate 90"); `treeKeys` go into the page tree the pages inherit from.
// Puts an EXIF segment holding just `orientation` in front of the JPEG at `path`.
void addExifOrientation(const std::string& path, int orientation);

std::string pdfOfPages(const std::vector<std::string>& pages, const std::string& treeKeys = {});

// The most bytes the files below `root` held at once while it lived, looked at without a pause
// from a thread of its own. A file seen under two names (a hard link, a rename during the walk)
// counts once. A peak between two looks can be missed, never made up.
class PeakDiskUse {
public:
    explicit PeakDiskUse(std::string root);
    ~PeakDiskUse();
    PeakDiskUse(const PeakDiskUse&) = delete;
    PeakDiskUse& operator=(const PeakDiskUse&) = delete;

    uint64_t peak() const { return most.load(); }
    // How many looks there were: a check that the watch really watched.
    uint64_t looks() const { return count.load(); }

private:
    std::string root;
    std::atomic<bool> ending{false};
    std::atomic<uint64_t> most{0};
    std::atomic<uint64_t> count{0};
    std::thread watcher;
};

}  // namespace testsupport
