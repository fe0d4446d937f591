// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnpackSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// The first executable match in PATH order wins, as in a shell, and an empty string means that
// none was found. Empty PATH entries are skipped rather than taken as the current directory.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void writeFile(const std::string& path, const std::string& content)
{
    // Missing directories are created on the way, so tests can write below "src/" without making
    // it first.
    fs::create_directories(fs::path(path).parent_path());
    testsupport::writeFile(path, content);
}

void makePicture(const std::string& path, int width, int height)
{
    fs::create_directories(fs::path(path).parent_path());
    // The "png:"-style prefix keeps ImageMagick from reading the target name as a pattern.
    const std::string format = fs::path(path).extension() == ".jpg" ? "jpg:" : "png:";
    // A fatal assertion in a helper leaves only the helper: the test is marked as failed, but its
    // caller carries on.
    ASSERT_EQ(runTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:#3366cc",
                       format + path}),
              0)
        << path;
}

void makeArchive(const std::string& format, const std::string& output, const std::vector<std::string>& entries)
{
    std::vector<std::string> args = {"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_archive.py",
                                     format, output};
    // Each entry stays an argument of its own, so spaces in it need no quoting.
    args.insert(args.end(), entries.begin(), entries.end());
    ASSERT_EQ(runTool(args), 0) << output;
}

std::size_t countLine(const std::vector<std::string>& lines, const std::string& line)
{
    // Counts whole lines that are equal, not lines that merely contain the text.
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::map<std::string, std::string> snapshotTree(const std::string& dir)
{
    // Keys are paths relative to dir. A file maps to its content, a directory gets a trailing
    // slash and an empty value, and a link maps to "-> " and its target, so a change of kind shows
    // as well as a change of content.
    std::map<std::string, std::string> tree;
    std::error_code error;
    // A missing directory gives an empty map. The status is that of the path itself, so a dangling
    // link still counts as present.
    if (!fs::exists(fs::symlink_status(dir, error)))
        return tree;
    // The error code keeps the walk from throwing; the first error ends it with what was gathered
    // so far. Links to directories are not followed.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string relative = fs::relative(it->path(), dir, error).string();
        const fs::file_status status = it->symlink_status(error);
        // Links have to be recognised from their own status, or a link to a file would be recorded
        // as the file it points to.
        if (fs::is_symlink(status))
            tree[relative] = "-> " + fs::read_symlink(it->path(), error).string();
        else if (fs::is_directory(status))
            tree[relative + "/"] = "";
        else if (fs::is_regular_file(status))
            tree[relative] = readFile(it->path().string());
        else
            tree[relative] = "(not a regular file)";  // never opened: a pipe would block
    }
    return tree;
}

void useGhostscript(const std::string& program, const std::string& params)
{
    RunContext& context = testsupport::testContext();
    context.setGsLocation(program);
    context.setGsParams(params);
    context.setGsFilePattern("%03d.png");
}

void UnpackTest::SetUp()
{
    std::string pattern = testing::TempDir() + "inkfold-unpack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern + "/";
    outside = root + "outside/";
    writeFile(outside + "sentinel.txt", "keep me");
    makePicture(outside + "secret.png", 33, 33);
    outsideBefore = snapshotTree(outside);

    tmpRoot = root + "tmp/";
    record = std::make_unique<SourceFile>();

    captured = std::make_unique<testsupport::LogCapture>();
}

void UnpackTest::TearDown()
{
    captured.reset();
    // Whatever a test unpacked, nothing outside its temporary root may have changed.
    EXPECT_EQ(snapshotTree(outside), outsideBefore);
    std::error_code error;
    fs::remove_all(root, error);
}

Job UnpackTest::makeJob(int32_t kind, const std::string& source, const std::string& dirName)
{
    record->path = source;
    record->tmpDirectory = tmpRoot + dirName + "/";
    jobDir = record->tmpDirectory;
    Job job(*record);
    job.kind = kind;
    job.sourcePath = source;
    testsupport::bindJob(job);
    return job;
}

std::vector<Entry> UnpackTest::recordedFiles() const
{
    std::vector<Entry> files;
    for (const SourceFile::FileDesc& file : record->files) {
        std::string path = file.path;
        // Names are given relative to the job's directory, so runs in different directories
        // compare equal. A path elsewhere is marked, not dropped, and so fails any comparison with
        // plain names.
        if (path.rfind(jobDir, 0) == 0)
            path.erase(0, jobDir.size());
        else
            path = "NOT INSIDE: " + path;
        files.emplace_back(path, file.width, file.height);
    }
    return files;
}

std::vector<std::string> UnpackTest::messages() const { return captured->lines(); }

void UnpackTest::expectAnalysis(const std::vector<Entry>& files, uint32_t imageCount, const std::string& summary,
                                int dominantWidth) const
{
    // The order of the files counts too, not only which ones are there.
    EXPECT_EQ(recordedFiles(), files);
    EXPECT_EQ(record->imageCount, imageCount);
    EXPECT_EQ(record->widthSummary, summary);
    EXPECT_EQ(record->dominantWidth, dominantWidth);
    EXPECT_TRUE(record->widthsChecked.load());
    EXPECT_TRUE(record->contentChecked.load());
    std::map<int, int> histogram;
    for (const Entry& file : files) {
        // A negative width stays in the file list but is left out of the histogram. Files of
        // widths 20 and 40 give one entry each, with a count of 1.
        if (std::get<1>(file) >= 0)
            ++histogram[std::get<1>(file)];
    }
    EXPECT_EQ(record->widthHistogram, histogram);
}
