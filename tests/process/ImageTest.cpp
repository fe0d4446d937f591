// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"
#include "TestContext.h"
#include "pipeline/Image.h"
#include "pipeline/Job.h"
#include "pipeline/Process.h"

namespace {

// Measures pictures through GetImageDimensions and reads tool output through RunAndReadOutput,
// once with the installed ImageMagick and once with a helper program whose output the test
// dictates. The ImageQuery fixture supplies a directory and restores the tool settings in the
// shared jobPaths after a test, so a case may redirect the tool without disturbing later ones.
// Cases compare return codes, sizes and whole log lines. Many also list the directory afterwards,
// because measuring works through a temporary name beside the picture that must be gone again on
// success and on failure.
const std::string helper = INKFOLD_TEST_HELPER;

// Returns a set because directory iteration has no fixed order. Comparing it with a one-element
// set proves two things at once: the picture has its own name back, and no working name was left
// beside it.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// tool opens the file. Binary mode writes the bytes exactly as given.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// The search starts again at the beginning after each replacement, so `to` must not contain `from`
// and `from` must not be empty, or the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

class ImageQuery : public testing::Test {
protected:
    void useTool(const std::string& path, bool imageMagick7)
    {
        paths.identifyPath = path;
        paths.magickIsImageMagick7 = imageMagick7;
    }

    // Made by the real convert under a plain name, so that convert itself reads no pattern
    // in it, then renamed to the name the case needs.
    void makePicture(const std::vector<std::string>& convertArgs, const std::string& output, const std::string& name)
    {
        std::vector<std::string> args{paths.magickPath};
        args.insert(args.end(), convertArgs.begin(), convertArgs.end());
        args.push_back(output + dir.file("made"));
        const RunResult made = run(Command{"convert", args});
        ASSERT_EQ(made.outcome, RunResult::ExitCode);
        ASSERT_EQ(made.exitCode, 0u);
        ASSERT_EQ(std::rename(dir.file("made").c_str(), dir.file(name).c_str()), 0);
    }

    JobPaths paths = *testsupport::testContext().snapshot();
    TempDir dir;
};

// ---------------------------------------------------------------------------------------
// Real pictures measured by the real identify

struct PictureCase {
    const char* name;
    const char* fileName;
    // These come before the output argument. Naming two canvases here, as the GIF row does, yields
    // one file with two frames.
    std::vector<std::string> convertArgs;
    const char* output;  // the format prefix of convert's output
    int width;
    int height;
};

class ImageQueryPicture : public ImageQuery, public testing::WithParamInterface<PictureCase> {};

TEST_P(ImageQueryPicture, GivesTheSizeAndLeavesTheDirectoryAsItWas)
{
    const PictureCase& c = GetParam();
    makePicture(c.convertArgs, c.output, c.fileName);

    LogCapture log;
    int width = -1;
    int height = -1;
    EXPECT_EQ(GetImageDimensions(paths, dir.file(c.fileName), width, height), 0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.fileName});
}

// Width and height differ in every row, so swapped values can't pass. In the GIF row the second
// frame is 60x50, yet 30x20 is expected. The rows with a wrong or absent extension show that the
// content decides the format. The name field exists apart from the file name because test names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, ImageQueryPicture,
    testing::Values(
        PictureCase{"Png", "001.png", {"-size", "40x30", "xc:red"}, "png:", 40, 30},
        PictureCase{"Jpeg", "002.jpg", {"-size", "50x20", "xc:blue"}, "jpeg:", 50, 20},
        PictureCase{"Webp", "003.webp", {"-size", "64x48", "xc:green"}, "webp:", 64, 48},
        PictureCase{"Tiff", "004.tif", {"-size", "33x44", "xc:white"}, "tiff:", 33, 44},
        PictureCase{"Bmp", "005.bmp", {"-size", "21x12", "xc:white"}, "bmp:", 21, 12},
        // The first frame counts, not the frames run together.
        PictureCase{"AnimatedGifFirstFrame",
                    "anim.gif",
                    {"-size", "30x20", "xc:red", "-size", "60x50", "xc:blue"},
                    "gif:",
                    30,
                    20},
        PictureCase{"NameWithSpaces", "my page 01.png", {"-size", "40x30", "xc:red"}, "png:", 40, 30},
        // identify itself reads this name as a pattern with a frame number and finds nothing.
        PictureCase{"NameWithPatternCharacters", "a*b[0]%d {x,y}?.png", {"-size", "41x31", "xc:red"}, "png:", 41, 31},
        PictureCase{"ExtensionNotMatchingContent", "page.gif", {"-size", "42x32", "xc:red"}, "png:", 42, 32},
        PictureCase{"NoExtension", "page", {"-size", "43x33", "xc:red"}, "jpeg:", 43, 33}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// Content that the policy keeps out, and files that are no pictures

struct RefusedCase {
    const char* name;
    const char* fileName;
    const char* content;
    bool readableWithoutPolicy;  // shows that it is the policy that refuses it
};

class ImageQueryRefused : public ImageQuery, public testing::WithParamInterface<RefusedCase> {};

TEST_P(ImageQueryRefused, FailsWithTheExitCodeAndReadFailureLines)
{
    const RefusedCase& c = GetParam();
    writeFile(dir.file(c.fileName), c.content);
    const std::string identify = paths.identifyPath;

    if (c.readableWithoutPolicy) {
        writeFile(dir.file("plain"), c.content);
        std::string output;
        ASSERT_EQ(RunAndReadOutput(identify, {"-ping", "-format", "%[w] %[h]\n", dir.file("plain")}, output), 0);
        ASSERT_EQ(output, "3 2\n");
        std::filesystem::remove(dir.file("plain"));
    }

    LogCapture log;
    int width = -1;
    int height = -1;
    EXPECT_EQ(GetImageDimensions(paths, dir.file(c.fileName), width, height), -3);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Error running " + identify + ", exitCode = 1\n",
                                        "Could not identify Image: could not read ImageMagick output\n"}));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.fileName});
}

INSTANTIATE_TEST_SUITE_P(
    All, ImageQueryRefused,
    testing::Values(
        RefusedCase{"SvgNamedPng", "001.png",
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\"><rect width=\"1\" "
                    "height=\"1\"/></svg>\n",
                    false},
        RefusedCase{"PixelTextNamedPng", "002.png",
                    "# ImageMagick pixel enumeration: 3,2,255,srgb\n"
                    "0,0: (255,0,0)  #FF0000  red\n1,0: (255,0,0)  #FF0000  red\n2,0: (255,0,0)  #FF0000  red\n"
                    "0,1: (255,0,0)  #FF0000  red\n1,1: (255,0,0)  #FF0000  red\n2,1: (255,0,0)  #FF0000  red\n",
                    true},
        // Only the pixmaps that PDF pages are rendered to are admitted, not their grey relatives.
        RefusedCase{"PortableGraymapNamedJpg", "003.jpg", "P2\n3 2\n255\n0 0 0 0 0 0\n", true},
        RefusedCase{"MvgNamedPng", "004.png", "push graphic-context\nviewbox 0 0 3 2\npop graphic-context\n", false},
        RefusedCase{"PlainText", "notes.txt", "Scanned by someone, enjoy.\n", false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------
// What the tool prints, from a stand-in: the first line of the file is its exit code

struct OutputCase {
    const char* name;
    // After the first line, which may also be "kill" for an end by signal, comes the text to
    // print. "2\n300 200\n" prints a size and exits with 2.
    const char* content;
    int result;
    int width;  // checked when result is 0
    int height;
    std::vector<std::string> lines;  // "{tool}" stands for the tool's path
};

class ImageQueryOutput : public ImageQuery, public testing::WithParamInterface<OutputCase> {};

TEST_P(ImageQueryOutput, GivesTheResultAndLinesForWhatItPrinted)
{
    const OutputCase& c = GetParam();
    useTool(helper, false);
    writeFile(dir.file("page.png"), c.content);

    LogCapture log;
    int width = -1;
    int height = -1;
    EXPECT_EQ(GetImageDimensions(paths, dir.file("page.png"), width, height), c.result);
    if (c.result == 0) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    std::vector<std::string> expected;
    for (const auto& line : c.lines)
        expected.push_back(replaced(line, "{tool}", helper));
    EXPECT_EQ(log.lines(), expected);
}

// What was printed decides the result, not how the tool ended. Two leading numbers give 0 even
// after exit code 2 or a kill, with a line logged about that end. Other text gives -1, and no text
// gives -3. Any white space separates the numbers, so "  640\n480\n1 1\n" reads as 640 by 480 and
// the rest is ignored.
INSTANTIATE_TEST_SUITE_P(
    All, ImageQueryOutput,
    testing::Values(
        OutputCase{"TwoNumbers", "0\n1200 1800", 0, 1200, 1800, {}},
        OutputCase{"ExtraTextIgnored", "0\n1200 1800 extra", 0, 1200, 1800, {}},
        OutputCase{"FramePerLine", "0\n  640\n480\n1 1\n", 0, 640, 480, {}},
        OutputCase{"NonZeroExitStillMeasured", "2\n300 200\n", 0, 300, 200, {"Error running {tool}, exitCode = 2\n"}},
        OutputCase{"KilledAfterPrinting", "kill\n300 200\n", 0, 300, 200, {"Could not get status code from {tool}\n"}},
        OutputCase{"SingleNumber", "0\n1200", -1, 0, 0, {"Could not parse magick identify output: 1200\n\n"}},
        OutputCase{"TextOnly",
                   "0\nidentify: no decode delegate",
                   -1,
                   0,
                   0,
                   {"Could not parse magick identify output: identify: no decode delegate\n\n"}},
        OutputCase{
            "NothingWithExitThree",
            "3\n",
            -3,
            0,
            0,
            {"Error running {tool}, exitCode = 3\n", "Could not identify Image: could not read ImageMagick output\n"}},
        OutputCase{
            "NothingWithExitZero", "0\n", -3, 0, 0, {"Could not identify Image: could not read ImageMagick output\n"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImageQuery, MissingToolFailsToStart)
{
    useTool(dir.file("no-identify"), false);
    writeFile(dir.file("page.png"), "not looked at");
    LogCapture log;
    int width = 0;
    int height = 0;
    EXPECT_EQ(GetImageDimensions(paths, dir.file("page.png"), width, height), -2);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Could not identify image: could not create ImageMagick process\n"});
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"page.png"});
}

TEST_F(ImageQuery, MissingPictureIsNotHandedToTheTool)
{
    useTool(helper, false);
    LogCapture log;
    int width = 0;
    int height = 0;
    EXPECT_EQ(GetImageDimensions(paths, dir.file("gone.png"), width, height), -3);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Could not identify Image: could not read ImageMagick output\n"});
}

// The tool is handed a working name beside the picture, with the extension only where it is plain.
TEST_F(ImageQuery, ToolSeesOnlyAWorkingNameOfInkfoldsOwn)
{
    useTool(helper, false);
    struct {
        const char* original;
        const char* extension;
    } cases[] = {
        {"a b*[0]%d.png", ".png"}, {"x.JPEG", ".JPEG"}, {"page.p[n]g", ""}, {"no-extension", ""}, {"trailing-dot.", ""},
    };
    for (const auto& c : cases) {
        writeFile(dir.file(c.original), "name\n");
        LogCapture log;
        int width = 0;
        int height = 0;
        EXPECT_EQ(GetImageDimensions(paths, dir.file(c.original), width, height), -1) << c.original;
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.original;

        // Handed over alone, in its own directory, since the directory may hold pattern characters.
        const std::string prefix = "Could not parse magick identify output: .inkfold-";
        const std::string suffix = std::string(c.extension) + "\n\n";
        const std::string& line = lines[0];
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        ASSERT_GE(line.size(), prefix.size() + suffix.size());
        EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
        // Between prefix and extension: only digits and the separating dash.
        const std::string middle = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        EXPECT_EQ(middle.find_first_not_of("0123456789-"), std::string::npos) << line;

        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{c.original});
        std::filesystem::remove(dir.file(c.original));
    }
}

// ---------------------------------------------------------------------------------------
// Reading a tool's output

TEST(RunAndReadOutput, KeepsTheFirst3999BytesOfStandardOutputOnly)
{
    // Output beyond the kept part is no error: 1048576 printed bytes still give 0 and the first
    // 3999. The third row writes that much to standard error, which must neither stall the tool
    // nor mix with "5 6".
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"MoreThanAPipeHolds", {"print", "1048576"}, std::string(3999, 'x')},
        {"ExactlyTheKeptPart", {"print", "3999"}, std::string(3999, 'x')},
        {"ErrorOutputNotCaptured", {"stderr", "1048576", "5 6"}, "5 6"},
        {"ArgumentsPassedAsTheyAre", {"out", "a  b*[0]%d $HOME\n"}, "a  b*[0]%d $HOME\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        std::string output;
        EXPECT_EQ(RunAndReadOutput(helper, c.args, output), 0) << c.name;
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

TEST(RunAndReadOutput, RunsWithTheEnvironmentAdditions)
{
    LogCapture log;
    std::string output = "untouched";
    // The stand-in prints nothing and ends with 0 only when it sees the variable.
    EXPECT_EQ(RunAndReadOutput(helper, {"env", "INKFOLD_TEST_QUERY", "yes"}, output, {"INKFOLD_TEST_QUERY=yes"}), -3);
    // The caller's string stays as it was when nothing could be read.
    EXPECT_EQ(output, "untouched");
    // This is what proves that the variable arrived. The result is -3 for any silent tool, but a
    // nonzero exit code would have put an "Error running" line before this one.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Could not identify Image: could not read ImageMagick output\n"});
}

}  // namespace
