// SPDX-License-Identifier: GPL-3.0-or-later
// The decision what each page becomes, the ImageMagick command that carries it out, and the
// tables of output formats and input kinds the decision and the list read.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "ConvertSupport.h"
#include "pipeline/InputKinds.h"
#include "pipeline/MagickEncoder.h"
#include "pipeline/OutputFormats.h"
#include "pipeline/PageEncoding.h"
#include "pipeline/PnmColours.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

// A measured landscape page. The size 1200x800 matters to the resize rows: 1200 lies above their
// threshold of 1000 and below 1366. What is not set here, such as orientation, profile and
// metadata flags, keeps the defaults of PictureFacts and is changed by a row through with().
PictureFacts page(PictureFormat format, ColourModel colour = ColourModel::Colour, int depth = 8)
{
    PictureFacts facts;
    facts.format = format;
    facts.width = 1200;
    facts.height = 800;
    facts.colour = colour;
    facts.bitDepth = depth;
    return facts;
}

// Takes the facts by value, so the change works on a copy and the result can stand directly inside
// a table row. The callable must accept a PictureFacts&; its return value is ignored.
template <typename Change>
PictureFacts with(PictureFacts facts, Change change)
{
    change(facts);
    return facts;
}

// A resize by percentage. 100 asks for no change of size, and a page of the output format can
// still be kept with it; 50 forces an encoding.
ResizeCfg regular(int pct)
{
    ResizeCfg cfg;
    cfg.resizeMode = ResizeCfg::Regular;
    cfg.resizePct = pct;
    return cfg;
}

// The threshold decides whether a page is resized, the target how long its longer side becomes.
// With (1000, 600) a page of 1200x800 is over the threshold, so 1200 becomes 600 and 800 becomes
// 400. With (1366, 1366) neither side is over it and the page keeps its size.
ResizeCfg ifOversized(int threshold, int target)
{
    ResizeCfg cfg;
    cfg.resizeMode = ResizeCfg::IfOversized;
    cfg.conditionalResizeMode = ResizeCfg::WiderOrHigher;
    cfg.resizeThreshold = threshold;
    cfg.resizeTarget = target;
    return cfg;
}

// The braces fill EncodingRules by position, so these three values must stay in the order of its
// fields. outputFormatOf gives null for an extension without a row, such as "jxl", and that null
// is passed on: choosePageEncoding has to cope with it. Fields beyond these three keep their
// defaults, which FaithfulEncoding overrides afterwards.
EncodingRules rules(const char* extension, ResizeCfg resize = regular(100), bool srgbReadable = true)
{
    return {resize, outputFormatOf(extension), srgbReadable};
}

// The step that regular(100) leads to. It differs from a default ResizeStep{}: this one still puts
// "-resize 100%" on the command line, the default one puts no resize there at all.
const ResizeStep unchanged{ResizeStep::Percent, 100, 0, 0};

// An expected result for a page that goes through the encoder. keep and autoOrient stay at the
// defaults of PageEncoding, so a row built with this also checks the decision against those
// defaults. originalMayStay says whether the source may replace a larger result; it is false where
// the source would show the page wrongly, for example at its old size.
PageEncoding encoded(LosslessChoice lossless, bool originalMayStay, ResizeStep resize = unchanged, bool toSrgb = false)
{
    PageEncoding encoding;
    encoding.lossless = lossless;
    encoding.originalMayStay = originalMayStay;
    encoding.resize = resize;
    encoding.toSrgb = toSrgb;
    return encoding;
}

// An expected result for a page that is not encoded at all. The test compares the other fields
// too, so they need the values the decision leaves there: Lossy, and an original that may stay.
PageEncoding kept(ResizeStep resize = unchanged)
{
    PageEncoding encoding = encoded(LosslessChoice::Lossy, true, resize);
    encoding.keep = true;
    return encoding;
}

// Rows are filled by position, so a new field belongs at the end or every row has to change. The
// name becomes part of the test's name and must be unique and made of letters, digits or
// underscores, as GoogleTest demands.
struct EncodingCase {
    const char* name;
    PictureFacts page;
    EncodingRules rules;
    PageEncoding want;
};

// Carries no state; it gives the suite its name and its parameter type.
class ChoosePageEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(ChoosePageEncoding, GivesTheEncodingThatSuitsThePage)
{
    const EncodingCase& c = GetParam();
    const PageEncoding got = choosePageEncoding(c.page, c.rules);
    EXPECT_EQ(got.keep, c.want.keep);
    EXPECT_EQ(got.lossless, c.want.lossless);
    EXPECT_EQ(got.resize, c.want.resize);
    EXPECT_EQ(got.autoOrient, c.want.autoOrient);
    EXPECT_EQ(got.toSrgb, c.want.toSrgb);
    EXPECT_EQ(got.originalMayStay, c.want.originalMayStay);
    EXPECT_EQ(got.toGrey, c.want.toGrey);
}

PageEncoding madeGrey(PageEncoding encoding)
{
    encoding.toGrey = true;
    return encoding;
}

PictureFacts rendered(ColourModel colour, int depth)
{
    return with(page(PictureFormat::Pnm, colour, depth), [](PictureFacts& p) { p.intermediate = true; });
}

INSTANTIATE_TEST_SUITE_P(
    All, ChoosePageEncoding,
    testing::Values(
        EncodingCase{"FullColourPngLossy", page(PictureFormat::Png), rules("webp"),
                     encoded(LosslessChoice::Lossy, true)},
        EncodingCase{"ColourAlphaPngLossy", page(PictureFormat::Png, ColourModel::ColourAlpha), rules("webp"),
                     encoded(LosslessChoice::Lossy, true)},
        EncodingCase{"OneBitGreyLossless", page(PictureFormat::Png, ColourModel::Grey, 1), rules("webp"),
                     encoded(LosslessChoice::Lossless, true)},
        EncodingCase{"FourBitPaletteLossless", page(PictureFormat::Png, ColourModel::Palette, 4), rules("webp"),
                     encoded(LosslessChoice::Lossless, true)},
        EncodingCase{"EightBitGreyTriesBoth", page(PictureFormat::Png, ColourModel::Grey, 8), rules("webp"),
                     encoded(LosslessChoice::Smaller, true)},
        EncodingCase{"EightBitGreyAlphaTriesBoth", page(PictureFormat::Png, ColourModel::GreyAlpha, 8), rules("webp"),
                     encoded(LosslessChoice::Smaller, true)},
        EncodingCase{"GifTriesBoth", page(PictureFormat::Gif, ColourModel::Palette, 8), rules("webp"),
                     encoded(LosslessChoice::Smaller, true)},
        EncodingCase{"JpegLossy", page(PictureFormat::Jpeg, ColourModel::Unknown, 0), rules("webp"),
                     encoded(LosslessChoice::Lossy, true)},
        // Without a measurement nothing is known of the page: lossy, and never the original.
        EncodingCase{"UnmeasuredPageLossyAndConverted",
                     with(page(PictureFormat::Png, ColourModel::Grey, 1), [](PictureFacts& p) { p.width = -1; }),
                     rules("webp"), encoded(LosslessChoice::Lossy, false)},
        EncodingCase{"UnmeasuredWebpPageConverted",
                     with(page(PictureFormat::Webp), [](PictureFacts& p) { p.width = -1; }), rules("webp"),
                     encoded(LosslessChoice::Lossy, false)},
        EncodingCase{"WebpPageKept", page(PictureFormat::Webp), rules("webp"), kept()},
        EncodingCase{"JpegPageKeptAsJpg", page(PictureFormat::Jpeg), rules("JPG"), kept()},
        EncodingCase{"AvifPageKeptAsAvif", page(PictureFormat::Avif), rules("avif"), kept()},
        EncodingCase{"PngPageToAvifEncoded", page(PictureFormat::Png, ColourModel::Grey, 1), rules("avif"),
                     encoded(LosslessChoice::Lossy, true)},
        EncodingCase{"NoLosslessChoiceForJpegOutput", page(PictureFormat::Png, ColourModel::Grey, 1), rules("jpg"),
                     encoded(LosslessChoice::Lossy, true)},
        EncodingCase{"UnknownExtensionNeverKeeps", page(PictureFormat::Webp), rules("jxl"),
                     encoded(LosslessChoice::Lossy, true)},
        EncodingCase{"WebpPageResizedIsEncoded", page(PictureFormat::Webp), rules("webp", regular(50)),
                     encoded(LosslessChoice::Lossy, false, {ResizeStep::Percent, 50, 0, 0})},
        EncodingCase{"WebpPageTurnedIsEncoded",
                     with(page(PictureFormat::Webp), [](PictureFacts& p) { p.orientation = 3; }), rules("webp"),
                     encoded(LosslessChoice::Lossy, false)},
        EncodingCase{"OrientationOneIsUpright",
                     with(page(PictureFormat::Webp), [](PictureFacts& p) { p.orientation = 1; }), rules("webp"),
                     kept()},
        EncodingCase{"SidewaysPageMeasuredAsShown",
                     with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.orientation = 6; }),
                     rules("webp", ifOversized(1000, 1000)),
                     encoded(LosslessChoice::Lossy, false, {ResizeStep::Box, 100, 667, 1000})},
        EncodingCase{"BoxOfItsOwnSizeIsNoResize", page(PictureFormat::Webp), rules("webp", ifOversized(1000, 1200)),
                     kept({ResizeStep::Box, 100, 1200, 800})},
        EncodingCase{"BelowThresholdIsNoResize", page(PictureFormat::Webp), rules("webp", ifOversized(1366, 1366)),
                     kept()},
        EncodingCase{"OversizedPageShrunk", page(PictureFormat::Webp), rules("webp", ifOversized(1000, 600)),
                     encoded(LosslessChoice::Lossy, false, {ResizeStep::Box, 100, 600, 400})},
        EncodingCase{"UnknownResizeModeGivesNone", page(PictureFormat::Webp),
                     rules("webp",
                           [] {
                               ResizeCfg cfg;
                               cfg.resizeMode = 5;
                               return cfg;
                           }()),
                     kept(ResizeStep{})},
        EncodingCase{"CmykWithProfileToSrgb",
                     with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.cmyk = p.iccProfile = true; }),
                     rules("jpg"), encoded(LosslessChoice::Lossy, false, unchanged, true)},
        EncodingCase{"CmykWithoutReadableSrgbStays",
                     with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.cmyk = p.iccProfile = true; }),
                     rules("jpg", regular(100), false), kept()},
        EncodingCase{"CmykWithoutProfileNotConverted",
                     with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.cmyk = true; }), rules("jpg"), kept()},
        EncodingCase{"IntermediatePageNeverStays",
                     with(page(PictureFormat::Pnm), [](PictureFacts& p) { p.intermediate = true; }), rules("webp"),
                     encoded(LosslessChoice::Lossy, false)},
        // A rendered grey page is made grey where the format keeps grey smaller; WebP keeps
        // three samples a pixel whatever they are, so there it would be work for the same bytes.
        EncodingCase{"RenderedGreyPageMadeGreyForJpeg", rendered(ColourModel::Grey, 8), rules("jpg"),
                     madeGrey(encoded(LosslessChoice::Lossy, false))},
        EncodingCase{"RenderedGreyPageLeftAsItIsForWebp", rendered(ColourModel::Grey, 1), rules("webp"),
                     encoded(LosslessChoice::Lossless, false)},
        EncodingCase{"RenderedColourPageNotMadeGrey", rendered(ColourModel::Palette, 4), rules("png"),
                     encoded(LosslessChoice::Lossy, false)}),
    [](const auto& row) { return std::string(row.param.name); });

// What keeps a page faithful: a CMYK page without a profile read through the standard one, the
// transparent parts of a page for a format without alpha on white, and metadata that names
// people and places dropped, so that a page carrying it never stays as it came.
struct FaithfulCase {
    // The page and the three values after it go into the decision; the booleans from toSrgb on are
    // what must come out.
    const char* name;
    PictureFacts page;
    const char* extension;
    bool cmykProfileReadable;
    // Serves as input and as expected output: the decision must hand the setting on unchanged,
    // even for a page it keeps.
    bool stripMetadata;
    // True whenever the colours are converted, whether they start from the page's own profile or
    // from an assigned one.
    bool toSrgb;
    // True together with toSrgb for a CMYK page without a profile: the numbers need a meaning
    // before they can be converted. A page that brings its own profile must not get another one.
    bool assignCmykProfile;
    bool flattenOnWhite;
    bool keep;
};

class FaithfulEncoding : public testing::TestWithParam<FaithfulCase> {};

// Starts from rules(), so the size stays at 100% and the sRGB profile counts as readable. The
// outcome of a row then depends on the page, the extension and the two settings given.
TEST_P(FaithfulEncoding, SaysWhatKeepsThePageFaithful)
{
    const FaithfulCase& c = GetParam();
    EncodingRules given = rules(c.extension);
    given.cmykProfileReadable = c.cmykProfileReadable;
    given.stripMetadata = c.stripMetadata;
    const PageEncoding got = choosePageEncoding(c.page, given);
    EXPECT_EQ(got.toSrgb, c.toSrgb);
    EXPECT_EQ(got.assignCmykProfile, c.assignCmykProfile);
    EXPECT_EQ(got.flattenOnWhite, c.flattenOnWhite);
    EXPECT_EQ(got.stripMetadata, c.stripMetadata);
    EXPECT_EQ(got.keep, c.keep);
}

// iccProfile is not set, which is what sets this page apart from the CMYK row with its own
// profile.
const PictureFacts cmykWithoutProfile = with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.cmyk = true; });
// Already in the output format, so the metadata is the one thing that can stop it from being kept.
const PictureFacts webpWithExif = with(page(PictureFormat::Webp), [](PictureFacts& p) { p.metadata = true; });

// Each setting is shown with a page it changes and one it does not. Without a readable CMYK
// profile no conversion is planned, and the JPEG stays a JPEG. Alpha is flattened for jpg but left
// alone for webp. Stripping costs a WebP page its keep if it carries metadata; without metadata
// there is nothing to drop, so the page is kept even though the setting is on.
INSTANTIATE_TEST_SUITE_P(
    All, FaithfulEncoding,
    testing::Values(FaithfulCase{"CmykWithoutProfileThroughTheStandardOne", cmykWithoutProfile, "webp", true, false,
                                 true, true, false, false},
                    FaithfulCase{"CmykWithoutProfileStaysWhenNoneCanBeRead", cmykWithoutProfile, "jpg", false, false,
                                 false, false, true, true},
                    FaithfulCase{"CmykWithItsOwnProfileKeepsIt",
                                 with(page(PictureFormat::Jpeg), [](PictureFacts& p) { p.cmyk = p.iccProfile = true; }),
                                 "webp", true, false, true, false, false, false},
                    FaithfulCase{"AlphaOnWhiteForJpeg", page(PictureFormat::Png, ColourModel::ColourAlpha), "jpg", true,
                                 false, false, false, true, false},
                    FaithfulCase{"AlphaStaysForWebp", page(PictureFormat::Png, ColourModel::ColourAlpha), "webp", true,
                                 false, false, false, false, false},
                    FaithfulCase{"FinalPageWithMetadataIsEncodedToDropIt", webpWithExif, "webp", true, true, false,
                                 false, false, false},
                    FaithfulCase{"FinalPageWithMetadataStaysWithoutTheSetting", webpWithExif, "webp", true, false,
                                 false, false, false, true},
                    FaithfulCase{"FinalPageWithoutMetadataStays", page(PictureFormat::Webp), "webp", true, true, false,
                                 false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

// The command ImageMagick gets: the log's text and the argument vector say the same.
struct CommandCase {
    // before and extra are the user's options as typed, one string each. text and args are the two
    // forms of the same command, written out by hand so that neither is derived from the other.
    const char* name;
    const char* extension;
    PageEncoding encoding;
    // Options that go between the colour steps and the resize.
    const char* before;
    // Options that go after the resize and before the lossless words and the output name.
    const char* extra;
    const char* text;
    // One entry for each argument, the program first. Quotes are already resolved here, and runs
    // of spaces leave no empty entries.
    std::vector<std::string> args;
};

class MagickCommand : public testing::TestWithParam<CommandCase> {};

// Builds the command without running it, so the files named here need not exist.
TEST_P(MagickCommand, ShowsTheWordsItRuns)
{
    const CommandCase& c = GetParam();
    EncoderSetup setup;
    setup.magickPath = "/usr/bin/convert";
    setup.imExtraParamsBeforeResize = c.before;
    setup.imExtraParams = c.extra;
    EncodeRequest request;
    // A space and brackets on purpose: ImageMagick reads brackets behind a file name as a choice
    // of frames. The directory is therefore expected as the working directory and appears in
    // neither the text nor the arguments, where the plain file names stand alone.
    request.directory = "/t/book [1]/";
    request.input = ".inkfold-1";
    request.output = ".inkfold-1-out.webp";
    // The second output file is named just for rows that try both encodings, since no other
    // command writes one.
    request.alternative = c.encoding.lossless == LosslessChoice::Smaller ? ".inkfold-1-lossless.webp" : "";
    request.format = outputFormatOf(c.extension);
    request.encoding = c.encoding;
    const Command command = MagickEncoder(setup).command(request);
    // Compared to the last character, including the doubled spaces left by empty options and the
    // space at the end.
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.args, c.args);
    EXPECT_EQ(command.workingDirectory, "/t/book [1]/");
}

// This and the two names below repeat what the test puts into the setup and the request; if one
// changes, the other must follow. The output name stays .webp in the jpg rows too, because the
// request fixes it: the format comes from the extension, not from this name.
const std::string magick = "/usr/bin/convert";
const std::string in = ".inkfold-1";
const std::string out = ".inkfold-1-out.webp";

// With both encodings, the parentheses clone all frames (0--1 runs from the first to the last),
// write them lossless and delete the clones, so the frames outside are untouched. A define
// outlives the parentheses, so "+define webp:lossless" has to clear it or the main output would be
// lossless as well. In the sRGB row the conversion precedes the user's -strip, which would remove
// the profile it starts from. The quoted 'jpeg:size=9x9' keeps its quotes in the text and becomes
// one bare argument.
INSTANTIATE_TEST_SUITE_P(
    All, MagickCommand,
    testing::Values(
        CommandCase{"Lossy",
                    "webp",
                    encoded(LosslessChoice::Lossy, true),
                    "",
                    "-quality 75",
                    R"("/usr/bin/convert" ".inkfold-1" -auto-orient -resize 100% -quality 75 ".inkfold-1-out.webp" )",
                    {magick, in, "-auto-orient", "-resize", "100%", "-quality", "75", out}},
        CommandCase{
            "Lossless",
            "webp",
            encoded(LosslessChoice::Lossless, true),
            "",
            "-quality 75",
            R"("/usr/bin/convert" ".inkfold-1" -auto-orient -resize 100% -quality 75 -define )"
            R"(webp:lossless=true ".inkfold-1-out.webp" )",
            {magick, in, "-auto-orient", "-resize", "100%", "-quality", "75", "-define", "webp:lossless=true", out}},
        CommandCase{"BothEncodings",
                    "webp",
                    encoded(LosslessChoice::Smaller, true),
                    "",
                    "",
                    R"("/usr/bin/convert" ".inkfold-1" -auto-orient -resize 100%  ( -clone 0--1 -define )"
                    R"(webp:lossless=true -write ".inkfold-1-lossless.webp" -delete 0--1 ) +define webp:lossless )"
                    R"(".inkfold-1-out.webp" )",
                    {magick, in, "-auto-orient", "-resize", "100%", "(", "-clone", "0--1", "-define",
                     "webp:lossless=true", "-write", ".inkfold-1-lossless.webp", "-delete", "0--1", ")", "+define",
                     "webp:lossless", out}},
        CommandCase{"SrgbBeforeTheSettingsOptions",
                    "webp",
                    encoded(LosslessChoice::Lossy, false, {ResizeStep::Box, 100, 683, 1366}, true),
                    "-strip  -define 'jpeg:size=9x9'",
                    "",
                    R"("/usr/bin/convert" ".inkfold-1" -auto-orient -profile /usr/share/color/icc/sRGB.icc )"
                    R"(+profile icc -strip  -define 'jpeg:size=9x9' -resize 683x1366  ".inkfold-1-out.webp" )",
                    {magick, in, "-auto-orient", "-profile", "/usr/share/color/icc/sRGB.icc", "+profile", "icc",
                     "-strip", "-define", "jpeg:size=9x9", "-resize", "683x1366", out}},
        CommandCase{"NoResizeLeavesTwoSpaces",
                    "webp",
                    encoded(LosslessChoice::Lossy, true, ResizeStep{}),
                    "",
                    "-quality 75",
                    R"("/usr/bin/convert" ".inkfold-1" -auto-orient  -quality 75 ".inkfold-1-out.webp" )",
                    {magick, in, "-auto-orient", "-quality", "75", out}},
        CommandCase{"StrippedCmykWithoutProfileOnWhite",
                    "jpg",
                    [] {
                        // encoded() has no parameters for the three flags below, so the row sets
                        // them itself.
                        PageEncoding encoding = encoded(LosslessChoice::Lossy, false, unchanged, true);
                        // All three at once fix the order of the steps. Foreign profiles and the
                        // comment go first, and "!icc,*" spares the colour profile. Then come two
                        // -profile options: on a page without a profile the first merely assigns
                        // CMYK, and the second converts to sRGB. White is blended in after that,
                        // while alpha still exists, and "-alpha off" drops the channel last.
                        encoding.assignCmykProfile = encoding.flattenOnWhite = encoding.stripMetadata = true;
                        return encoding;
                    }(),
                    "",
                    "-quality 75",
                    R"("/usr/bin/convert" ".inkfold-1" +profile "!icc,*" +set comment -auto-orient -profile )"
                    R"(/usr/share/color/icc/ghostscript/default_cmyk.icc -profile /usr/share/color/icc/sRGB.icc )"
                    R"(+profile icc -background white -alpha remove -alpha off -resize 100% -quality 75 )"
                    R"(".inkfold-1-out.webp" )",
                    {magick,
                     in,
                     "+profile",
                     "!icc,*",
                     "+set",
                     "comment",
                     "-auto-orient",
                     "-profile",
                     "/usr/share/color/icc/ghostscript/default_cmyk.icc",
                     "-profile",
                     "/usr/share/color/icc/sRGB.icc",
                     "+profile",
                     "icc",
                     "-background",
                     "white",
                     "-alpha",
                     "remove",
                     "-alpha",
                     "off",
                     "-resize",
                     "100%",
                     "-quality",
                     "75",
                     out}},
        // Only a format with a lossless mode gets its options.
        CommandCase{"LosslessWithoutALosslessMode",
                    "jpg",
                    encoded(LosslessChoice::Lossless, true, {ResizeStep::Percent, 50, 0, 0}),
                    "",
                    "",
                    R"("/usr/bin/convert" ".inkfold-1" -auto-orient -resize 50%  ".inkfold-1-out.webp" )",
                    {magick, in, "-auto-orient", "-resize", "50%", out}}),
    [](const auto& row) { return std::string(row.param.name); });

// PictureFormat::Unknown doubles as the mark for an extension that must find nothing.
struct FormatCase {
    const char* name;
    const char* extension;
    PictureFormat coder;  // Unknown: no row
};

class OutputFormatOf : public testing::TestWithParam<FormatCase> {};

// Compares the coder of the row found, so that several spellings can share one row: "jpe" and
// "JPEG" both lead to Jpeg.
TEST_P(OutputFormatOf, FindsTheRowOfTheExtension)
{
    const FormatCase& c = GetParam();
    const OutputFormat* format = outputFormatOf(c.extension);
    if (c.coder == PictureFormat::Unknown) {
        EXPECT_EQ(format, nullptr);
    } else {
        // An assertion that ends the test, because the next line reads through the pointer.
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->coder, c.coder);
    }
}

// A leading dot and the case of the letters make no difference, but the whole word must match:
// "web" is the start of "webp" and still finds nothing, as does an empty extension.
INSTANTIATE_TEST_SUITE_P(All, OutputFormatOf,
                         testing::Values(FormatCase{"Webp", "webp", PictureFormat::Webp},
                                         FormatCase{"DottedUpperCase", ".WEBP", PictureFormat::Webp},
                                         FormatCase{"Jpe", "jpe", PictureFormat::Jpeg},
                                         FormatCase{"Jpeg", "JPEG", PictureFormat::Jpeg},
                                         FormatCase{"Tif", "tif", PictureFormat::Tiff},
                                         FormatCase{"Avif", "avif", PictureFormat::Avif},
                                         FormatCase{"UnknownExtension", "jxl", PictureFormat::Unknown},
                                         FormatCase{"Empty", "", PictureFormat::Unknown},
                                         FormatCase{"PrefixIsNoMatch", "web", PictureFormat::Unknown}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each row is the beginning of a file, not a complete one.
struct HeadCase {
    const char* name;
    // A std::string because some signatures contain zero bytes. Those rows pass the length
    // explicitly; built from a plain literal, the Rar5 head would lose its eighth byte and the
    // Rar4 head its seventh.
    std::string head;
    SourceFormat want;
};

class SourceFormatOfHead : public testing::TestWithParam<HeadCase> {};

// No file is involved: the content is told from the bytes given, and a head that is too short or
// empty must give Other.
TEST_P(SourceFormatOfHead, TellsTheContentByItsFirstBytes)
{
    EXPECT_EQ(sourceFormatOfHead(GetParam().head), GetParam().want);
}

// "Rar!" alone is not enough for Rar; the bytes behind it count as well. ZIP and 7z have familiar
// signatures but are expected as Other, so a caller cannot tell them from unknown content here.
// The xz literal is split after \xfd because the 7 that follows is a hex digit and would be read
// as part of the escape.
INSTANTIATE_TEST_SUITE_P(All, SourceFormatOfHead,
                         testing::Values(HeadCase{"Rar5", std::string("Rar!\x1a\x07\x01\x00", 8), SourceFormat::Rar},
                                         HeadCase{"Rar4", std::string("Rar!\x1a\x07\x00", 7), SourceFormat::Rar},
                                         HeadCase{"CutRarSignature", "Rar!", SourceFormat::Other},
                                         HeadCase{"Xz",
                                                  std::string("\xfd"
                                                              "7zXZ\0",
                                                              6),
                                                  SourceFormat::CompressedStream},
                                         HeadCase{"Gzip", "\x1f\x8b\x08", SourceFormat::CompressedStream},
                                         HeadCase{"Bzip2", "BZh91A", SourceFormat::CompressedStream},
                                         HeadCase{"Zstd", "\x28\xb5\x2f\xfd\x04", SourceFormat::CompressedStream},
                                         HeadCase{"Pdf", "%PDF-1.7", SourceFormat::Pdf},
                                         HeadCase{"PostScriptIsNoPdf", "%!PS-Adobe", SourceFormat::Other},
                                         HeadCase{"Zip", "PK\x03\x04", SourceFormat::Other},
                                         HeadCase{"SevenZip", "7z\xbc\xaf\x27\x1c", SourceFormat::Other},
                                         HeadCase{"Empty", "", SourceFormat::Other}),
                         [](const auto& row) { return std::string(row.param.name); });

// The path is just text; none of these files has to exist.
struct StageCase {
    const char* name;
    const char* path;
    JobKind want;
};

class FirstStageOf : public testing::TestWithParam<StageCase> {};

// The case of the letters counts here, unlike in outputFormatOf.
TEST_P(FirstStageOf, GoesByTheNameAsWritten) { EXPECT_EQ(firstStageOf(GetParam().path), GetParam().want); }

// Just a name that ends in ".pdf" is rendered. "Book.PDF" and "Book.pdf.cbz" are unpacked, and so
// is "/c/a.pdf/Book", where the dot belongs to the directory. Unpack is thus also the answer for a
// name without an extension.
INSTANTIATE_TEST_SUITE_P(
    All, FirstStageOf,
    testing::Values(StageCase{"Pdf", "/c/Book.pdf", RenderPdf}, StageCase{"NoDirectory", "Book.pdf", RenderPdf},
                    StageCase{"UpperCasePdfIsUnpacked", "/c/Book.PDF", Unpack}, StageCase{"Cbz", "/c/Book.cbz", Unpack},
                    StageCase{"Cbt", "/c/Book.cbt", Unpack}, StageCase{"DotInDirectoryOnly", "/c/a.pdf/Book", Unpack},
                    StageCase{"PdfInsideTheName", "/c/Book.pdf.cbz", Unpack}),
    [](const auto& row) { return std::string(row.param.name); });

// One comparison of the whole string, so the order of the kinds counts too. In the patterns each
// letter stands in both cases, as in [cC], while the digit in cb7 stands alone.
TEST(InputKinds, FileDialogNamesEveryKind)
{
    EXPECT_EQ(inputDialogFilter(),
              "Comic book files (*.cbz, *.cbr, *.cb7, *.cbt, *.pdf) (*.[cC][bB][zZ] *.[cC][bB][rR] *.[cC][bB]7 "
              "*.[cC][bB][tT] *.[pP][dD][fF])");
}

// The file manager's menu entry is written by hand: it must name the kinds the table knows.
TEST(InputKinds, ServiceMenuOffersEveryKind)
{
    // Read from the source tree, not from an installed copy; the build has to define
    // INKFOLD_SOURCE_DIR.
    std::ifstream desktop(std::string(INKFOLD_SOURCE_DIR) + "/data/org.inkfold.Inkfold.servicemenu.desktop");
    // Without this check a file that cannot be opened would look like a menu that lists no types.
    ASSERT_TRUE(desktop);
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(desktop, line))
        if (line.rfind("MimeType=", 0) == 0) {
            // 9 is the length of "MimeType=".
            std::istringstream types(line.substr(9));
            // A semicolon at the end of the list adds no empty entry: "a;b;" gives a and b,
            // because nothing is left to read after the last one.
            for (std::string type; std::getline(types, type, ';');)
                listed.push_back(type);
        }
    // Order and duplicates count as well: the entry must list the types just as inputMimeTypes()
    // returns them.
    EXPECT_EQ(listed, inputMimeTypes());
}

// A page already in the output format stays as it is, whatever the extension's spelling;
// a page of another format is converted into it.
struct FinalCase {
    // page is the file's name before the conversion, result its name after it.
    const char* name;
    const char* page;
    const char* extension;
    const char* result;
    // True when the bytes must be the same as before, false when they must differ.
    bool untouched;
};

class OutputFormatPages : public testing::TestWithParam<FinalCase> {};

// Runs the real tools on one page, from the analysis to the written file, where ChoosePageEncoding
// checks the decision alone.
TEST_P(OutputFormatPages, KeepsPagesAlreadyInTheFormat)
{
    const FinalCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    // Ends in a slash, since file names are appended to it directly.
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + c.page, 160, 120, "plasma:fractal");
    // Read before the conversion, which may replace or remove the page.
    const std::string original = readFile(tmp + c.page);

    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.outputExtension = c.extension;
    Job job = makeJob(record, Convert, options);
    // The pages are analysed before they are converted; the conversion works on the same job.
    analyseContent(job, tmp);
    convertPictures(job);

    // Exactly one file may remain: a converted page leaves neither its source nor a temporary file
    // behind. It ends the test on failure because the lines below read that file.
    ASSERT_EQ(filesBelow(tmp), std::vector<std::string>{c.result});
    // Checks both directions: a kept page must not be rewritten, and a converted one must not be
    // the old bytes under a new name.
    EXPECT_EQ(readFile(tmp + c.result) == original, c.untouched);
    EXPECT_EQ(pictureSize(tmp + c.result), (Size{160, 120}));
}

// The upper-case row also shows that "JPG" does not rename a kept page: it stays p.jpg.
INSTANTIATE_TEST_SUITE_P(All, OutputFormatPages,
                         testing::Values(FinalCase{"AvifStaysAvif", "p.avif", "avif", "p.avif", true},
                                         FinalCase{"JpegStaysForUpperCaseJpg", "p.jpg", "JPG", "p.jpg", true},
                                         FinalCase{"PngBecomesAvif", "p.png", "avif", "p.avif", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// A rendered page's colours, read from its pixels: what the page rules then decide from.
struct PnmCase {
    // bytes is a whole file, header and pixels; the fields after it describe what must be found in
    // it.
    const char* name;
    std::string bytes;
    // False for a file whose colours cannot be told; model and bitDepth must then be Unknown and
    // 0.
    bool read;
    ColourModel model;
    int bitDepth;
};

// Builds a binary PPM of one row, as wide as there are pixels. Two pixels give "P6\n2 1\n255\n",
// 11 bytes, and 6 bytes of colour. The header is a parameter so that a row can put a comment line
// between the magic number and the size; it has to end with a line break.
std::string ppm(const std::vector<std::array<unsigned char, 3>>& pixels, const char* header = "P6\n")
{
    std::string data = std::string(header) + std::to_string(pixels.size()) + " 1\n255\n";
    // Appended with a length of 3, so that zero bytes, as in black, are not taken for the end of a
    // string.
    for (const auto& p : pixels)
        data.append(reinterpret_cast<const char*>(p.data()), 3);
    return data;
}

// Spreads the levels evenly from black to white: 4 levels give 0, 85, 170 and 255, and 16 levels
// go up in steps of 17. Up to 256 levels they are all different, so the parameter is also the
// number of greys in the page.
std::vector<std::array<unsigned char, 3>> greyRamp(unsigned levels)
{
    std::vector<std::array<unsigned char, 3>> pixels;
    for (unsigned i = 0; i < levels; ++i) {
        // max keeps the divisor from being zero for a single level, which then comes out black.
        const auto v = static_cast<unsigned char>(i * 255 / std::max(1u, levels - 1));
        pixels.push_back({v, v, v});
    }
    return pixels;
}

class PnmColourCount : public testing::TestWithParam<PnmCase> {};

// Reads and describes in two steps, as the answer to "could it be read" comes from the first and
// the colour model from the second.
TEST_P(PnmColourCount, DescribesThePageByItsPixels)
{
    const PnmCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.folder() + "001.ppm";
    writeFile(path, c.bytes);
    // An unreadable page is expected to end with just these starting values.
    ColourModel model = ColourModel::Unknown;
    int depth = 0;
    const PnmColours colours = readPnmColours(path);
    describeColours(colours, model, depth);
    EXPECT_EQ(colours.read, c.read);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(depth, c.bitDepth);
}

// The page's size comes with its colours, also from behind a comment such as Ghostscript writes.
TEST(PnmColours, GiveThePageSize)
{
    TempDir dir;
    const std::string path = dir.folder() + "001.ppm";
    writeFile(path, ppm(greyRamp(3), "P6\n# Image generated by GPL Ghostscript (device=ppmraw)\n"));
    const PnmColours colours = readPnmColours(path);
    EXPECT_TRUE(colours.read);
    EXPECT_EQ(colours.width, 3);
    EXPECT_EQ(colours.height, 1);
}

// Two greys need 1 bit, three to sixteen are expected as 4 and 256 as 8; three colours make a
// palette of 4. The cut file has 11 bytes of header and should have 12 of pixels, but 15 bytes in
// all leave it just 4. The last row has a maximum of 65535, hence two bytes a sample, and must be
// refused rather than read as 8-bit pixels.
INSTANTIATE_TEST_SUITE_P(
    All, PnmColourCount,
    testing::Values(PnmCase{"BlackAndWhiteText", ppm(greyRamp(2)), true, ColourModel::Grey, 1},
                    PnmCase{"SixteenGreys", ppm(greyRamp(16)), true, ColourModel::Grey, 4},
                    PnmCase{"ManyGreys", ppm(greyRamp(256)), true, ColourModel::Grey, 8},
                    PnmCase{"FewColours", ppm({{255, 0, 0}, {0, 0, 255}, {255, 255, 255}}), true, ColourModel::Palette,
                            4},
                    PnmCase{"CommentInTheHeader", ppm(greyRamp(2), "P6\n# rendered\n"), true, ColourModel::Grey, 1},
                    PnmCase{"GreyMap", std::string("P5\n3 1\n255\n\x00\x80\xff", 14), true, ColourModel::Grey, 4},
                    PnmCase{"Bitmap", std::string("P4\n8 2\n\x0f\xf0", 10), true, ColourModel::Grey, 1},
                    PnmCase{"CutShort", ppm(greyRamp(4)).substr(0, 15), false, ColourModel::Unknown, 0},
                    PnmCase{"SixteenBits", "P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06", false, ColourModel::Unknown, 0}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
