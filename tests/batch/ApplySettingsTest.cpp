// SPDX-License-Identifier: GPL-3.0-or-later
// The non-window part of applying the settings, as the window and inkfold-batch both use it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "BatchSupport.h"
#include "list/ApplySettings.h"
#include "log/Log.h"
#include "model/SourceFile.h"
#include "pipeline/RunContext.h"
#include "support/RunDirectory.h"
#include "support/Utils.h"

namespace {

using batchtest::TempDir;

struct TmpRootCase {
    const char* name;
    int type;
    std::string custom;    // "{dir}" stands for the test's own directory
    std::string expected;  // "{dir}", "{exe}" and "{before}" are replaced likewise
};

std::string expand(std::string text, const std::string& dir, const std::string& before)
{
    const auto replace = [&text](const std::string& key, const std::string& value) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    };
    replace("{dir}", dir);
    replace("{exe}", executableDirectory());
    replace("{before}", before);
    return text;
}

class ApplyTmpRoot : public testing::TestWithParam<TmpRootCase> {};

TEST_P(ApplyTmpRoot, ChoosesTheTemporaryRootAndMakesItsOwnDirectoryInside)
{
    const TmpRootCase& c = GetParam();
    TempDir dir;
    const std::string before = dir.folder() + "before/";
    RunContext context;
    context.directories().useRoot(before);

    Settings settings;
    settings.directories.tmpDirectoryType = c.type;
    settings.directories.customTmpDirectory = expand(c.custom, dir.folder(), before);
    settings.directories.customOutDirectory = dir.folder() + "out";
    settings.directories.outDirectoryType = DirectoryTypeCustom;
    applyCoreSettings(settings, context);

    const std::string root = expand(c.expected, dir.folder(), before);
    EXPECT_EQ(context.directories().root(), root);
    // Nothing is made until a file needs it.
    EXPECT_EQ(context.directories().existingDirectoryInEffect(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.folder() + "work"));
    // Then the files' directories go into this process's own directory inside the root.
    const std::filesystem::path own(context.directories().directoryInEffect());
    EXPECT_EQ(own.parent_path().parent_path().string() + "/", root);
    EXPECT_EQ(own.parent_path().filename().string().substr(0, 8), "inkfold-");
    EXPECT_TRUE(std::filesystem::is_regular_file(own / ".inkfold-run"));
}

INSTANTIATE_TEST_SUITE_P(
    All, ApplyTmpRoot,
    testing::Values(TmpRootCase{"Default", DirectoryTypeDefault, "{dir}work", "{exe}tmp/"},
                    TmpRootCase{"CustomGetsItsSlash", DirectoryTypeCustom, "{dir}work", "{dir}work/"},
                    TmpRootCase{"CustomKeepsItsSlash", DirectoryTypeCustom, "{dir}work/", "{dir}work/"},
                    TmpRootCase{"UnknownTypeKeepsTheRoot", 7, "{dir}work", "{before}"},
                    TmpRootCase{"EmptyCustomIsNeverTheFileSystemRoot", DirectoryTypeCustom, "", "{exe}tmp/"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ApplySettings, OutputDirectoryAndToolSettingsReachTheJobs)
{
    TempDir dir;
    Settings settings;
    settings.directories.outDirectoryType = DirectoryTypeCustom;
    settings.directories.customOutDirectory = dir.folder() + "deep/out";
    settings.directories.useSourceDirectoryForOutput = true;
    settings.pdfImport.gsLocation = "/usr/bin/gs";
    settings.pdfImport.gsParams = "-sDEVICE=png16m -r150x150";
    settings.pdfImport.gsFilePattern = "p%04d.png";
    RunContext context;
    applyCoreSettings(settings, context);

    JobPaths paths = context.options();
    EXPECT_EQ(paths.outDir, dir.folder() + "deep/out/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.folder() + "deep/out"));
    EXPECT_TRUE(paths.useSourceDirectoryForOutput);
    EXPECT_EQ(paths.gsPath, "/usr/bin/gs");
    EXPECT_EQ(paths.gsParams, "-sDEVICE=png16m -r150x150");
    EXPECT_EQ(paths.gsFilePattern, "p%04d.png");

    settings.directories.outDirectoryType = DirectoryTypeDefault;
    settings.directories.useSourceDirectoryForOutput = false;
    applyCoreSettings(settings, context);
    paths = context.options();
    EXPECT_EQ(paths.outDir, executableDirectory() + "out/");
    EXPECT_FALSE(paths.useSourceDirectoryForOutput);
}

TEST(ApplySettings, LogFileFollowsLogToFile)
{
    const std::string logPath = executableDirectory() + "inkfold.log";
    const bool existed = std::filesystem::exists(logPath);
    TempDir dir;
    Settings settings;
    settings.directories.outDirectoryType = DirectoryTypeCustom;
    settings.directories.customOutDirectory = dir.folder() + "out";

    // Other tests may log to the same file at the same time: only these two lines are looked for.
    const std::string kept = "kept line " + dir.folder();
    const std::string dropped = "dropped line " + dir.folder();
    settings.logToFile = true;
    RunContext context;
    applyCoreSettings(settings, context);
    CSingleton<CLog>::Instance()->Print("%s", kept.c_str());
    settings.logToFile = false;
    applyCoreSettings(settings, context);
    CSingleton<CLog>::Instance()->Print("%s", dropped.c_str());

    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" " + kept + "\n"), std::string::npos);
    EXPECT_EQ(text.str().find(dropped), std::string::npos);
    if (!existed)
        std::filesystem::remove(logPath);
}

// An installed copy: the defaults are the user's places, made when they are needed, and
// nothing appears beside the executable.
TEST(ApplySettings, InstalledCopyUsesTheUsersPlacesOnly)
{
    TempDir dir;
    const std::string root = dir.folder();
    std::filesystem::create_directories(root + "usr/bin");
    std::filesystem::create_directories(root + "usr/share/inkfold/policy");
    const std::map<std::string, std::string> environment{{"HOME", root + "home"}};
    const Places installed = findPlaces(root + "usr/bin/", [&environment](const char* name) -> const char* {
        const auto at = environment.find(name);
        return at == environment.end() ? nullptr : at->second.c_str();
    });
    ASSERT_FALSE(installed.portable);

    Settings settings;
    settings.logToFile = true;
    RunContext context(installed);
    applyCoreSettings(settings, context, installed);
    CSingleton<CLog>::Instance()->Print("installed copy");
    settings.logToFile = false;
    applyCoreSettings(settings, context, installed);

    EXPECT_EQ(context.directories().root(), root + "home/.cache/inkfold/tmp/");
    EXPECT_EQ(context.directories().existingDirectoryInEffect(), "");
    EXPECT_EQ(context.options().outDir, root + "home/Inkfold/");
    EXPECT_TRUE(std::filesystem::is_directory(root + "home/Inkfold"));
    EXPECT_NE(testsupport::readFile(root + "home/.local/state/inkfold/inkfold.log").find(" installed copy\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root + "home/.cache"));
    EXPECT_TRUE(std::filesystem::is_empty(root + "usr/bin"));
}

}  // namespace
