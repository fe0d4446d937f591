// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "log/Log.h"

namespace fs = std::filesystem;

namespace {

using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Something outside the deleted tree that links point at; it must survive every delete.
struct Outside {
    // Lies in the same temporary directory as the tree but beside it, so a delete can get here
    // only through a link.
    explicit Outside(const TempDir& dir) : directory(dir.file("outside")), file(dir.file("outside/keep.txt"))
    {
        fs::create_directory(directory);
        writeFile(file, "keep");
    }
    // Checks the content too: a delete that went through a link could empty the directory and
    // leave it standing.
    void expectUntouched() const
    {
        EXPECT_TRUE(fs::is_directory(directory));
        EXPECT_EQ(readFile(file), "keep");
    }
    std::string directory;
    std::string file;
};

}  // namespace

TEST(DeleteFolder, RemovesTheWholeTreeButNothingALinkPointsTo)
{
    TempDir dir;
    Outside outside(dir);
    const std::string tree = dir.file("tree");
    fs::create_directories(tree + "/sub/deeper");
    writeFile(tree + "/001.png", "x");
    writeFile(tree + "/.hidden", "x");
    writeFile(tree + "/no extension", "x");
    writeFile(tree + "/sub/002.jpg", "x");
    writeFile(tree + "/sub/deeper/003.webp", "x");
    // Following this link would take keep.txt along; the link itself has to go without being
    // entered.
    fs::create_directory_symlink(outside.directory, tree + "/sub/link to dir");
    fs::create_symlink(outside.file, tree + "/link to file");
    fs::create_symlink(dir.file("nowhere"), tree + "/dangling");
    // Opening a pipe for reading blocks until a writer comes, so a delete that opened its entries
    // would hang here.
    ASSERT_EQ(mkfifo((tree + "/pipe").c_str(), 0600), 0);

    LogCapture log;
    DeleteFolder(tree);

    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    outside.expectUntouched();
    EXPECT_TRUE(log.lines().empty());
}

TEST(DeleteFolder, ALinkGivenAsThePathIsRemovedAsALink)
{
    TempDir dir;
    Outside outside(dir);
    const std::string toDir = dir.file("to dir");
    const std::string toFile = dir.file("to file");
    fs::create_directory_symlink(outside.directory, toDir);
    fs::create_symlink(outside.file, toFile);

    LogCapture log;
    DeleteFolder(toDir);
    DeleteFolder(toFile);

    // symlink_status looks at the link itself. Plain exists would follow it and also say false for
    // a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(toDir)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(toFile)));
    outside.expectUntouched();
    EXPECT_TRUE(log.lines().empty());
}

TEST(DeleteFolder, RemovesASingleFileAndAFolderGivenWithTrailingSlash)
{
    TempDir dir;
    writeFile(dir.file("001.png"), "x");
    fs::create_directory(dir.file("folder"));
    writeFile(dir.file("folder/a"), "x");

    LogCapture log;
    DeleteFolder(dir.file("001.png"));
    DeleteFolder(dir.file("folder/"));

    EXPECT_FALSE(fs::exists(dir.file("001.png")));
    EXPECT_FALSE(fs::exists(dir.file("folder")));
    // Only the named entries go, not the directory they lie in.
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_TRUE(log.lines().empty());
}

TEST(DeleteFolder, DirectoriesWithoutRightsInsideAreRemoved)
{
    TempDir dir;
    const std::string tree = dir.file("tree");
    fs::create_directories(tree + "/locked/inner");
    fs::create_directories(tree + "/readonly");
    writeFile(tree + "/locked/inner/a", "x");
    writeFile(tree + "/readonly/b", "x");
    // From the inside out: once locked has no rights, a path through it no longer reaches inner.
    // The 0500 directory can be listed, but its entries cannot be unlinked until the rights are
    // changed.
    chmod((tree + "/locked/inner").c_str(), 0);
    chmod((tree + "/locked").c_str(), 0);
    chmod((tree + "/readonly").c_str(), 0500);

    LogCapture log;
    DeleteFolder(tree);

    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(log.lines().empty());
}

TEST(DeleteFolder, FailureLogsTheWholePath)
{
    TempDir dir;
    fs::create_directory(dir.file("kept"));
    // kept/.. does exist, being the temporary directory itself, yet it has to fail like the
    // missing ones.
    const std::vector<std::string> paths = {
        dir.file("missing"),
        dir.file("missing folder/missing file"),
        // Never the parent of the path given.
        dir.file("kept/.."),
    };

    LogCapture log;
    for (const std::string& path : paths)
        DeleteFolder(path);

    std::vector<std::string> want;
    for (const std::string& path : paths)
        want.push_back("Failed to delete folder " + path);
    // One line for each path, in call order, with the path spelled as it was given.
    EXPECT_EQ(log.lines(), want);
    EXPECT_TRUE(fs::is_directory(dir.file("kept")));
}

namespace {

// A directory whose path is exactly `length` characters, built from components of at most 200.
std::string directoryOfLength(const std::string& base, std::size_t length)
{
    std::string path = base;
    fs::create_directory(path);
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;  // one for the '/'
        // Leave at least two characters for the last component.
        const std::size_t take = room > 200 ? (room - 200 < 2 ? 180 : 200) : room;
        // With room 201, taking 200 would leave one character, just the next slash. So 180 are
        // taken, 21 characters remain, and the last pass adds a slash and 20 letters. With room
        // 202, 200 are taken and a slash and one letter follow.
        path += "/" + std::string(take, 'd');
        fs::create_directory(path);
    }
    return path;
}

}  // namespace

// The old platform's buffer of 1023 characters is no limit here.
TEST(DeleteFolder, PathsOfAnyLengthAreDeleted)
{
    TempDir dir;
    LogCapture log;
    for (const std::size_t length : {1022u, 1023u, 3000u}) {
        const std::string deep = directoryOfLength(dir.file("d" + std::to_string(length)), length);
        // A base longer than the target would come back unshortened, and the test would then say
        // nothing about this length.
        ASSERT_EQ(deep.size(), length);
        writeFile(deep + "/a", "x");
        DeleteFolder(deep);
        EXPECT_FALSE(fs::exists(deep)) << length;
        EXPECT_TRUE(fs::exists(fs::path(deep).parent_path())) << length;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(ExecutableDirectory, IsTheAbsoluteDirectoryOfThisProgram)
{
    const std::string dir = executableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_EQ(dir.back(), '/');
    // Ties the test to the name of its binary: built under another name it fails.
    EXPECT_TRUE(fs::is_regular_file(dir + "support_tests")) << dir;
}
