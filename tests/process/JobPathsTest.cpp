// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "pipeline/Process.h"
#include "pipeline/Job.h"
#include "pipeline/RunContext.h"

namespace {

// Checks how the process-wide job paths are filled, how the output directory is stored and
// created, and which environment ImageMagick receives. initJobPaths finds the tools through PATH
// at the moment it is called, and currentJobPaths then returns the result, so tests that change
// PATH must call initJobPaths after the change and once more after restoring it. Expected paths
// start from the directory of the running test program, read from /proc/self/exe and ended with a
// slash as the stored directories are.
std::string executableDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

bool isDirectory(const std::string& path) { return std::filesystem::is_directory(path); }

TEST(JobPaths, InitFillsThePathsAndCreatesNothing)
{
    LogCapture log;
    TempDir dir;
    JobPaths paths = RunContext(portablePlaces(dir.file(""))).options();
    EXPECT_EQ(paths.exeDir, dir.file(""));
    EXPECT_EQ(paths.outDir, dir.file("out/"));
    EXPECT_EQ(paths.policyDir, dir.file("policy/"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The build tree is a portable copy: the policy lies beside the executable.
    paths = RunContext().options();
    const std::string exeDir = executableDir();
    EXPECT_EQ(paths.exeDir, exeDir);
    EXPECT_EQ(paths.outDir, exeDir + "out/");
    EXPECT_EQ(paths.policyDir, exeDir + "policy/");
    EXPECT_TRUE(std::filesystem::is_regular_file(paths.policyDir + "policy.xml"));
    EXPECT_TRUE(log.lines().empty());
}

// Nothing beside the executable may stand in for a missing ImageMagick, not even the folder
// that holds its policy.
TEST(JobPaths, MissingImageMagickFailsToStartAsAMissingProgram)
{
    TempDir dir;
    JobPaths paths;
    {
        testsupport::ScopedEnvironment path("PATH", dir.path().c_str());
        paths = RunContext().options();
    }
    EXPECT_EQ(paths.magickPath, executableDir() + "magick");
    LogCapture log;
    const RunResult result = run({paths.magickPath, {paths.magickPath, "-version"}});
    EXPECT_EQ(result.outcome, RunResult::NotStarted);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"CreateProcess failed (2)\n"});
}

// ---------------------------------------------------------------------------------------
// Where the tools are found: next to the executable, else on PATH, else next to the
// executable all the same (so a missing tool fails to start)

struct ToolCase {
    const char* name;
    std::vector<std::string> onPath;  // executables put into the second PATH directory
    // Created in the same directory with mode 0644, to show that a matching name isn't enough.
    std::vector<std::string> notExecutable;
    // "{path}" is that PATH directory, "{exe}" the executable's directory
    const char* magick;
    // Equals `magick` where the flag below is true, since ImageMagick 7 measures through the same
    // program; otherwise it is a separate identify.
    const char* identify;
    bool imageMagick7;
    const char* sevenZip;
    const char* bsdtar;
};

class JobPathsTools : public testing::TestWithParam<ToolCase> {
protected:
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }
    std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
};

TEST_P(JobPathsTools, AreLookedUpInOrder)
{
    const ToolCase& c = GetParam();
    TempDir dir;
    const std::string tools = dir.file("tools");
    std::filesystem::create_directory(dir.file("empty"));
    std::filesystem::create_directory(tools);
    for (const auto& name : c.onPath) {
        std::ofstream(tools + "/" + name) << "#!/bin/sh\n";
        ::chmod((tools + "/" + name).c_str(), 0755);
    }
    for (const auto& name : c.notExecutable) {
        std::ofstream(tools + "/" + name) << "#!/bin/sh\n";
        ::chmod((tools + "/" + name).c_str(), 0644);
    }
    // A relative entry is never used, whatever the current directory holds.
    const std::string path = "relative/bin::" + dir.file("empty") + ":" + tools + "/";
    ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);

    const JobPaths paths = RunContext().options();
    auto expand = [&](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"{path}", tools + "/"},
                                       std::pair<std::string, std::string>{"{exe}", executableDir()}})
            if (text.rfind(from, 0) == 0)
                text = to + text.substr(from.size());
        return text;
    };
    EXPECT_EQ(paths.magickPath, expand(c.magick));
    EXPECT_EQ(paths.identifyPath, expand(c.identify));
    EXPECT_EQ(paths.magickIsImageMagick7, c.imageMagick7);
    EXPECT_EQ(paths.sevenZipPath, expand(c.sevenZip));
    EXPECT_EQ(paths.bsdtarPath, expand(c.bsdtar));
}

// ImageMagick 6 is accepted only as a pair. With convert but no identify, the result is the same
// as with neither: magick beside the executable, flagged as version 7. The other two tools are
// looked up independently, so 7z is still found on PATH in that row.
INSTANTIATE_TEST_SUITE_P(
    All, JobPathsTools,
    testing::Values(ToolCase{"AllOnPath",
                             {"magick", "convert", "identify", "7z", "bsdtar"},
                             {},
                             "{path}magick",
                             "{path}magick",
                             true,
                             "{path}7z",
                             "{path}bsdtar"},
                    ToolCase{"ImageMagick6",
                             {"convert", "identify"},
                             {},
                             "{path}convert",
                             "{path}identify",
                             false,
                             "{exe}7z",
                             "{exe}bsdtar"},
                    ToolCase{"ConvertWithoutIdentify",
                             {"convert", "7z"},
                             {},
                             "{exe}magick",
                             "{exe}magick",
                             true,
                             "{path}7z",
                             "{exe}bsdtar"},
                    ToolCase{"NotExecutableIsNotATool",
                             {},
                             {"magick", "7z"},
                             "{exe}magick",
                             "{exe}magick",
                             true,
                             "{exe}7z",
                             "{exe}bsdtar"},
                    ToolCase{"NothingAnywhere", {}, {}, "{exe}magick", "{exe}magick", true, "{exe}7z", "{exe}bsdtar"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// The output directory

struct OutputDirCase {
    const char* name;
    const char* given;   // relative to the test's directory; "" is passed as it is
    const char* stored;  // "" for: the previous value stays
    std::vector<std::string> lines;
};

class JobPathsOutputDirectory : public testing::TestWithParam<OutputDirCase> {};

TEST_P(JobPathsOutputDirectory, IsStoredWithASlashAndCreated)
{
    const OutputDirCase& c = GetParam();
    TempDir dir;
    std::ofstream(dir.file("a-file")) << "x";
    const std::string previous = dir.file("previous/");
    RunContext context;
    context.setOutputDirectory(previous);

    LogCapture log;
    const std::string given = c.given[0] == '\0' ? std::string() : dir.file(c.given);
    context.setOutputDirectory(given);
    const std::string expected = c.stored[0] == '\0' ? previous : dir.file(c.stored);
    EXPECT_EQ(context.options().outDir, expected);
    EXPECT_EQ(log.lines(), c.lines);
    if (c.lines.empty()) {
        EXPECT_TRUE(isDirectory(expected));
    }
}

// Adding a slash to an empty value would give "/", so that value is rejected and the previous one
// stays. A directory that can't be created is still stored, in contrast, and only the log tells of
// the failure.
INSTANTIATE_TEST_SUITE_P(
    All, JobPathsOutputDirectory,
    testing::Values(OutputDirCase{"AppendsTheSlash", "out/a/b", "out/a/b/", {}},
                    OutputDirCase{"KeepsAnExistingSlash", "out/c/", "out/c/", {}},
                    OutputDirCase{"EmptyNeverBecomesTheRoot", "", "", {"ERROR: Output directory is not set!\n"}},
                    OutputDirCase{"UnderAFileIsStoredButFails",
                                  "a-file/x",
                                  "a-file/x/",
                                  {"ERROR: Failed to create output directory!\n"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JobPaths, ImageMagickRunsUnderThePolicyAndAPrivateTemporaryDirectory)
{
    RunContext context;
    const std::vector<std::string> environment = imageMagickEnvironment(*context.snapshot());
    ASSERT_EQ(environment.size(), 2u);
    EXPECT_EQ(environment[0], "MAGICK_CONFIGURE_PATH=" + context.options().policyDir);

    const std::string prefix = "MAGICK_TEMPORARY_PATH=";
    ASSERT_EQ(environment[1].rfind(prefix, 0), 0u);
    const std::string temporary = environment[1].substr(prefix.size());
    struct stat info {};
    ASSERT_EQ(::stat(temporary.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(imageMagickEnvironment(*context.snapshot()), environment);  // one directory for the whole context

    // Another list's context has a directory of its own, and it goes with its context.
    std::string other;
    {
        RunContext second;
        other = imageMagickEnvironment(*second.snapshot())[1].substr(prefix.size());
        EXPECT_NE(other, temporary);
        EXPECT_TRUE(isDirectory(other));
    }
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
