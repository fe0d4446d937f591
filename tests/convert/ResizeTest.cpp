// SPDX-License-Identifier: GPL-3.0-or-later
// The resize option of each mode, and the size of the picture ImageMagick really writes with it.

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "pipeline/Convert.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

// Checks the resize rule twice: as the option text that resizeOption returns, and as the size of
// the WebP that convertPicture really writes. Both tables build most of their settings with the
// two small helpers here. Between them, two tests fix how convertCommand turns option strings into
// a printable text and an argument list. Each picture case runs in a fresh directory, because its
// checks list all files left there.
ResizeCfg regular(int pct)
{
    ResizeCfg cfg;
    cfg.resizeMode = ResizeCfg::Regular;
    cfg.resizePct = pct;
    return cfg;
}

// With the defaults, threshold and target are the same 1366, so a page at the limit gets scale 1
// and a larger one shrinks. `mode` is a plain integer so that a row can pass a value such as 7,
// which is none of the named measures.
ResizeCfg ifOversized(int32_t mode, int threshold = 1366, int target = 1366)
{
    ResizeCfg cfg;
    cfg.resizeMode = ResizeCfg::IfOversized;
    cfg.conditionalResizeMode = mode;
    cfg.resizeThreshold = threshold;
    cfg.resizeTarget = target;
    return cfg;
}

struct OptionCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique within the table and
    // made of letters, digits or underscores.
    const char* name;
    ResizeCfg resize;
    int width;
    int height;
    const char* option;
};

class ResizeOptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ResizeOptionTest, GivesTheOptionOfItsMode)
{
    const OptionCase& c = GetParam();
    EXPECT_EQ(resizeOption(c.resize, c.width, c.height), c.option);
}

// A 2000x3000 page measures 3000 by its larger side; the scale is 1366 / 3000 = 0.4553, so the
// width becomes 910.7 and is rounded to 911. The threshold itself counts as oversized: a height of
// 1366 is resized, 1300 is not. Keeping the size is written as 100%, not as an empty option.
INSTANTIATE_TEST_SUITE_P(
    All, ResizeOptionTest,
    testing::Values(
        OptionCase{"RegularHalf", regular(50), 2000, 3000, "-resize 50%"},
        OptionCase{"RegularFullIsStillPassed", regular(100), 2000, 3000, "-resize 100%"},
        OptionCase{"RegularIgnoresUnknownSize", regular(75), -1, -1, "-resize 75%"},
        OptionCase{"LargerSideScaledToTarget", ifOversized(ResizeCfg::WiderOrHigher), 2000, 3000, "-resize 911x1366"},
        OptionCase{"ExactlyAtThresholdIsResized", ifOversized(ResizeCfg::WiderOrHigher), 1200, 1366,
                   "-resize 1200x1366"},
        OptionCase{"BelowThresholdKeepsSize", ifOversized(ResizeCfg::WiderOrHigher), 1000, 1300, "-resize 100%"},
        OptionCase{"WiderIgnoresHeight", ifOversized(ResizeCfg::Wider), 1000, 2000, "-resize 100%"},
        OptionCase{"WiderMeasuresWidth", ifOversized(ResizeCfg::Wider), 2000, 1000, "-resize 1366x683"},
        OptionCase{"HigherIgnoresWidth", ifOversized(ResizeCfg::Higher), 2000, 1000, "-resize 100%"},
        OptionCase{"HigherMeasuresHeight", ifOversized(ResizeCfg::Higher), 1000, 2000, "-resize 683x1366"},
        // 343 * 1366 / 1372 is 341.5 exactly; the single-precision scale lies just below it.
        OptionCase{"ScaleIsSinglePrecision", ifOversized(ResizeCfg::Higher), 343, 1372, "-resize 341x1366"},
        OptionCase{"UnknownSizeKeepsSize", ifOversized(ResizeCfg::WiderOrHigher), -1, -1, "-resize 100%"},
        OptionCase{"ZeroWidthKeepsSize", ifOversized(ResizeCfg::WiderOrHigher), 0, 3000, "-resize 100%"},
        OptionCase{"TargetAboveThresholdEnlarges", ifOversized(ResizeCfg::WiderOrHigher, 1000, 1500), 1000, 1200,
                   "-resize 1250x1500"},
        // An unknown measuring mode measures 0: never a division by zero, even with threshold 0.
        OptionCase{"UnknownMeasureKeepsSize", ifOversized(7, 0, 1366), 2000, 3000, "-resize 100%"},
        OptionCase{"UnknownModeGivesNoOption",
                   [] {
                       ResizeCfg c;
                       c.resizeMode = 5;
                       return c;
                   }(),
                   2000, 3000, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ConvertCommandTest, OptionsBecomeWordsAroundTheResize)
{
    const Command command = convertCommand("/usr/bin/convert", "/t/a b.png", "-auto-orient", "-resize 50%",
                                           "-quality 75 -define 'webp:method=6'", "/t/a b.webp");
    EXPECT_EQ(command.text,
              "\"/usr/bin/convert\" \"/t/a b.png\" -auto-orient -resize 50% -quality 75 -define 'webp:method=6' "
              "\"/t/a b.webp\" ");
    // The words are split at spaces outside quotes and lose their quotes, so 'webp:method=6'
    // arrives bare. A path stays one word, whatever spaces it holds.
    EXPECT_EQ(command.args,
              (std::vector<std::string>{"/usr/bin/convert", "/t/a b.png", "-auto-orient", "-resize", "50%", "-quality",
                                        "75", "-define", "webp:method=6", "/t/a b.webp"}));
}

TEST(ConvertCommandTest, EmptyOptionsLeaveTwoSpacesAndNoEmptyWord)
{
    const Command command = convertCommand("/usr/bin/convert", "/t/in.jpg", "", "", "", "/t/in.webp");
    // Each empty option still brings its separator, which puts four spaces between the two paths.
    // The argument list must show none of this, since an empty word would reach the tool as an
    // argument.
    EXPECT_EQ(command.text, "\"/usr/bin/convert\" \"/t/in.jpg\"    \"/t/in.webp\" ");
    EXPECT_EQ(command.args, (std::vector<std::string>{"/usr/bin/convert", "/t/in.jpg", "/t/in.webp"}));
}

// The same rules on real pictures: the size ImageMagick writes is the size the option names.
struct ConvertedSizeCase {
    const char* name;
    ResizeCfg resize;
    Size picture;
    // When false, the test passes -1x-1 as the size, while the picture on disk keeps its real one.
    bool sizeKnown;
    Size expected;
};

class ConvertedSizeTest : public testing::TestWithParam<ConvertedSizeCase> {};

TEST_P(ConvertedSizeTest, ConvertedPictureHasTheExpectedSize)
{
    const ConvertedSizeCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string input = dir.folder() + "page.png";
    makePicture(input, c.picture.width, c.picture.height);

    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder();
    ConversionOptions options;
    options.resize = c.resize;
    Job job = makeJob(record, Convert, options);
    SourceFile::FileDesc fd{input, c.sizeKnown ? c.picture.width : -1, c.sizeKnown ? c.picture.height : -1};
    LogCapture log;
    convertPicture(job, fd);

    const std::string output = dir.folder() + "page.webp";
    EXPECT_TRUE(isWebp(output));
    EXPECT_EQ(pictureSize(output), c.expected);
    EXPECT_FALSE(exists(input));
    EXPECT_EQ(filesBelow(dir.folder()), (std::vector<std::string>{"page.webp"}));
    EXPECT_TRUE(withoutEncoderRoad(log.lines()).empty());
}

// Threshold 100 and target 60 on 80x120: the height passes the limit, the scale is 60 / 120 = 0.5,
// and 40x60 comes out. Measured by width, 80 is below 100 and nothing changes. Target 180 gives
// 1.5, hence 120x180.
INSTANTIATE_TEST_SUITE_P(
    All, ConvertedSizeTest,
    testing::Values(
        ConvertedSizeCase{"RegularHalf", regular(50), {80, 120}, true, {40, 60}},
        ConvertedSizeCase{
            "OversizedScaledDown", ifOversized(ResizeCfg::WiderOrHigher, 100, 60), {80, 120}, true, {40, 60}},
        ConvertedSizeCase{
            "AtThresholdKeepsItsSize", ifOversized(ResizeCfg::WiderOrHigher, 120, 120), {80, 120}, true, {80, 120}},
        ConvertedSizeCase{"WiderBelowThreshold", ifOversized(ResizeCfg::Wider, 100, 60), {80, 120}, true, {80, 120}},
        ConvertedSizeCase{
            "UnknownSizeNotScaled", ifOversized(ResizeCfg::WiderOrHigher, 100, 60), {80, 120}, false, {80, 120}},
        ConvertedSizeCase{"TargetAboveThresholdEnlarges",
                          ifOversized(ResizeCfg::WiderOrHigher, 100, 180),
                          {80, 120},
                          true,
                          {120, 180}},
        ConvertedSizeCase{
            "DefaultThresholdOnALargePage", ifOversized(ResizeCfg::WiderOrHigher), {2000, 3000}, true, {911, 1366}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
