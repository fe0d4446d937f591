// SPDX-License-Identifier: GPL-3.0-or-later
// What each kind of page becomes: line art lossless, photos lossy, pages turned upright and
// CMYK pages colour-managed, pages already in the output format untouched, and never a page
// that grows.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>

#include "ConvertSupport.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

// Target of the colour conversion in the reference pictures. The tests need this file and the CMYK
// one below to be installed at these paths.
const std::string srgbProfile = "/usr/share/color/icc/sRGB.icc";
// Gives CMYK numbers a meaning, both for a page made with a profile and for the managed comparison
// of one made without.
const std::string cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Forty strokes and a frame: the kind of page a pen draws.
const std::string strokes = [] {
    std::string draw;
    for (int i = 0; i < 40; ++i) {
        // The remainders keep x within 10 to 389 and y within 10 to 589, inside a page of 400x600.
        // For i = 1 this gives the point 107,161.
        const int x = (i * 97) % 380 + 10;
        const int y = (i * 151) % 580 + 10;
        // The end point mirrors x and scatters y: from 107,161 the line runs to 293,527, as 7 *
        // 161 = 1127 leaves 527.
        draw += "line " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(400 - x) + "," +
            std::to_string((y * 7) % 600) + " ";
    }
    // The frame is an outline because the rows that draw it set the fill to none.
    return draw + "rectangle 8,8 392,592";
}();

// Returns void because ASSERT_EQ needs that. A failure leaves this function but not its caller,
// which goes on and fails again on the absent picture. The list is taken by value, as the
// program's name is put in front of it.
void convertTool(std::vector<std::string> args)
{
    args.insert(args.begin(), "convert");
    ASSERT_EQ(runTool(args), 0);
}

using testsupport::addExifOrientation;

// "lossy", "lossless" or "" for a file that is no WebP.
std::string webpKind(const std::string& path)
{
    if (!isWebp(path))
        return "";
    const std::string bytes = readFile(path);
    // VP8L is the name of the chunk with lossless pixels. A lossy picture with transparency keeps
    // its colours in a different chunk, so it still counts as lossy.
    return bytes.find("VP8L") != std::string::npos ? "lossless" : "lossy";
}

// The peak signal-to-noise ratio of two pictures in dB; infinity when their pixels are equal.
double psnr(const std::string& a, const std::string& b)
{
    std::string text;
    // EXPECT and not ASSERT, since the function has to return a value. If the tool fails and
    // prints nothing, strtod gives 0, which no limit in these tests accepts.
    EXPECT_EQ(runTool({"convert", a, b, "-metric", "PSNR", "-compare", "-format", "%[distortion]", "info:"}, &text), 0);
    return text == "inf" ? std::numeric_limits<double>::infinity() : std::strtod(text.c_str(), nullptr);
}

// make, page and keepSmaller set the scene; the fields from result on are what must come of it.
struct PageCase {
    const char* name;
    const char* page;  // the file name in the book
    // Writes the page to the path it is given; the extension there decides the format ImageMagick
    // writes.
    std::function<void(const std::string&)> make;
    // Whether the source stays when its encoding would not be smaller.
    bool keepSmaller;
    const char* result;  // the file the page becomes
    const char* kind;    // its WebP kind, "original" when the page stayed as it was
    Size size;
    bool keptLine;  // "Kept 1 original pictures that were smaller" logged
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of PageCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const PageCase& row, std::ostream* os) { *os << row.name; }

class PageRules : public testing::TestWithParam<PageCase> {};

TEST_P(PageRules, EachPageBecomesWhatSuitsIt)
{
    const PageCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::string page = tmp + c.page;
    c.make(page);
    const std::string original = readFile(page);
    const std::string reference = dir.folder() + "reference.png";
    convertTool({page, "-auto-orient", "-profile", srgbProfile, reference});

    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.keepSmallerOriginal = c.keepSmaller;
    Job job = makeJob(record, Convert, options);
    analyseContent(job, tmp);
    LogCapture log;
    convertPictures(job);

    EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{c.result});
    const std::string result = tmp + c.result;
    const std::string bytes = readFile(result);
    if (std::string(c.kind) == "original") {
        EXPECT_EQ(bytes, original);
    } else {
        EXPECT_EQ(webpKind(result), c.kind);
    }
    EXPECT_EQ(pictureSize(result), c.size);
    if (c.keepSmaller) {
        EXPECT_LE(bytes.size(), original.size());
    }
    // Seen as the page is meant to be seen: upright and in the colours its profile says; the
    // same pixels when lossless.
    const double quality = psnr(result, reference);
    if (std::string(c.kind) == "lossless") {
        EXPECT_EQ(quality, std::numeric_limits<double>::infinity());
    }
    EXPECT_GE(quality, 30.0);
    const auto lines = withoutEncoderRoad(log.lines());
    EXPECT_EQ(lines,
              c.keptLine ? std::vector<std::string>{"Kept 1 original pictures that were smaller"}
                         : std::vector<std::string>{});
}

// The seeds make the generated pictures repeatable, which the rows depend on: whether a page stays
// or which encoding wins is decided by file sizes.
INSTANTIATE_TEST_SUITE_P(
    All, PageRules,
    testing::Values(
        PageCase{"OneBitLineArt",
                 "p.png",
                 [](const std::string& path) {
                     // -monochrome leaves black and white, so the page is measured as 1 bit and
                     // goes lossless without a trial.
                     convertTool({"-size", "400x600", "xc:white", "-fill", "none", "-stroke", "black", "-strokewidth",
                                  "3", "-draw", strokes, "-monochrome", path});
                 },
                 true,
                 "p.webp",
                 "lossless",
                 {400, 600},
                 false},
        PageCase{"GreyScreentone",
                 "p.png",
                 [](const std::string& path) {
                     // Written as 8-bit grey, the depth at which both encodings are tried. The
                     // regular dots and sharp lines repeat well, so the lossless file has to win.
                     convertTool({"-size",
                                  "400x600",
                                  "gradient:white-gray40",
                                  "-colorspace",
                                  "Gray",
                                  "-ordered-dither",
                                  "h6x6a",
                                  "-fill",
                                  "none",
                                  "-stroke",
                                  "black",
                                  "-strokewidth",
                                  "3",
                                  "-draw",
                                  strokes,
                                  "-depth",
                                  "8",
                                  "-define",
                                  "png:color-type=0",
                                  path});
                 },
                 true,
                 "p.webp",
                 "lossless",
                 {400, 600},
                 false},
        PageCase{"GreyScan",
                 "p.png",
                 [](const std::string& path) {
                     // The same colour type and depth as the screentone, but noise hardly repeats,
                     // so here the lossy file has to win. Together the two rows show that size
                     // decides and not the kind of file.
                     convertTool({"-size", "400x600", "-seed", "4", "plasma:fractal", "-blur", "0x2", "-colorspace",
                                  "Gray", "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", "-define",
                                  "png:color-type=0", path});
                 },
                 true,
                 "p.webp",
                 "lossy",
                 {400, 600},
                 false},
        PageCase{"AlphaPng",
                 "p.png",
                 [](const std::string& path) {
                     // An even alpha of 60% over a colour picture: the page must stay lossy and
                     // not become lossless on account of its transparency.
                     convertTool({"-size", "300x400", "-seed", "5", "plasma:fractal", "-alpha", "set", "-channel", "A",
                                  "-evaluate", "set", "60%", "+channel", path});
                 },
                 true,
                 "p.webp",
                 "lossy",
                 {300, 400},
                 false},
        PageCase{"PhotoJpeg",
                 "p.jpg",
                 [](const std::string& path) {
                     // Quality 95 makes the source large, so the WebP is smaller and replaces it
                     // although keepSmaller is on.
                     convertTool({"-size", "400x600", "-seed", "6", "plasma:fractal", "-quality", "95", path});
                 },
                 true,
                 "p.webp",
                 "lossy",
                 {400, 600},
                 false},
        PageCase{"SmallJpegStays",
                 "p.jpg",
                 [](const std::string& path) {
                     // Small, blurred and already at quality 20: encoding it again saves nothing,
                     // so the JPEG stays under its own name and is counted in the log.
                     convertTool(
                         {"-size", "120x160", "-seed", "7", "plasma:fractal", "-blur", "0x1", "-quality", "20", path});
                 },
                 true,
                 "p.jpg",
                 "original",
                 {120, 160},
                 true},
        PageCase{"SmallJpegConvertedWhenAsked",
                 "p.jpg",
                 [](const std::string& path) {
                     // The same picture as in the row above with keepSmaller off: the page is
                     // converted regardless of its size, and nothing is logged.
                     convertTool(
                         {"-size", "120x160", "-seed", "7", "plasma:fractal", "-blur", "0x1", "-quality", "20", path});
                 },
                 false,
                 "p.webp",
                 "lossy",
                 {120, 160},
                 false},
        PageCase{"ExifTurnedJpeg",
                 "p.jpg",
                 [](const std::string& path) {
                     // 600x400 in the file. With orientation 6, a quarter turn, it is shown as
                     // 400x600, and that is the size the result must have.
                     convertTool({"-size", "600x400", "-seed", "8", "plasma:fractal", "-quality", "95", path});
                     addExifOrientation(path, 6);
                 },
                 true,
                 "p.webp",
                 "lossy",
                 {400, 600},
                 false},
        PageCase{"CmykJpegWithProfile",
                 "p.jpg",
                 [](const std::string& path) {
                     // The fresh picture has no profile, so the first -profile assigns sRGB and
                     // the second converts to CMYK, which leaves the CMYK profile in the file.
                     convertTool({"-size", "300x200", "-seed", "9", "plasma:fractal", "-profile", srgbProfile,
                                  "-profile", cmykProfile, "-quality", "95", path});
                 },
                 true,
                 "p.webp",
                 "lossy",
                 {300, 200},
                 false},
        PageCase{"WebpPageUntouched",
                 "p.webp",
                 [](const std::string& path) {
                     // Already in the output format, so it is not encoded at all. That is why no
                     // line about a smaller original is expected, unlike for the small JPEG.
                     convertTool({"-size", "300x400", "-seed", "10", "plasma:fractal", "-quality", "90", path});
                 },
                 true,
                 "p.webp",
                 "original",
                 {300, 400},
                 false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// A GIF is encoded both lossy and lossless within one command that clones the page. A clone of
// just one frame would shorten the animation in one of the two files.
TEST(PageRulesAnimation, BothEncodingsOfAnAnimatedPageKeepEveryFrame)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    // Two pictures of different seeds written to one GIF become two frames.
    convertTool({"-size", "120x160", "-seed", "11", "plasma:fractal", "-seed", "12", "plasma:fractal", "-colors", "64",
                 "-loop", "0", tmp + "p.gif"});
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    Job job = makeJob(record, Convert);
    analyseContent(job, tmp);
    convertPictures(job);

    ASSERT_EQ(filesBelow(tmp), std::vector<std::string>{"p.webp"});
    std::string frames;
    // identify prints the format once for each frame, so the output tells the number of frames as
    // well as their width.
    ASSERT_EQ(runTool({"identify", "-format", "%w\n", tmp + "p.webp"}, &frames), 0);
    EXPECT_EQ(frames, "120\n120\n");
}

}  // namespace

namespace {

// "Img width" and the default resize are about pages as a reader shows them: a page turned by
// its EXIF orientation counts with the width it is shown at.
TEST(PageWidths, SidewaysPagesCountAsTheyAreShown)
{
    // Analyses the book without converting it: what is checked here is what the list shows and the
    // default resize starts from.
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    // Two of the three pages are stored sideways. Counted as stored, they would give 600 twice and
    // make it the dominant width.
    for (const char* name : {"1.jpg", "2.jpg"}) {
        convertTool({"-size", "600x400", "xc:gray50", "-quality", "90", tmp + name});
        addExifOrientation(tmp + name, 6);
    }
    convertTool({"-size", "400x600", "xc:gray50", "-quality", "90", tmp + "3.jpg"});
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    Job job = makeJob(record, Convert);
    analyseContent(job, tmp);

    // The results are read from the record although just the job was passed on: makeJob ties the
    // two together, so the record has to live as long as its job. All three pages count as 400
    // wide.
    EXPECT_EQ(record.widthHistogram, (std::map<int, int>{{400, 3}}));
    EXPECT_EQ(record.widthSummary, "400px");
    EXPECT_EQ(record.dominantWidth, 400);
}

}  // namespace

namespace {

// A JPEG whose EXIF names the camera ("SpyCam") and a GPS position: a little-endian TIFF block
// with IFD0 (Make, GPS pointer) and a GPS IFD (latitude reference).
void addCameraAndGps(const std::string& path)
{
    // Low byte first, as the TIFF block demands; the value has to fit into 16 bits.
    const auto u16 = [](unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const auto u32 = [&u16](unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    // An entry takes 12 bytes: tag, type, count and value. The value must already be exactly four
    // bytes long, either the data itself or an offset, or all later offsets are wrong.
    const auto entry = [&](unsigned tag, unsigned type, unsigned count, const std::string& value) {
        return u16(tag) + u16(type) + u32(count) + value;
    };
    // Offsets count from the start of the TIFF block: 8 bytes of header, 2 for the number of
    // entries, two entries of 12 and 4 for the next directory make 38. A further entry in IFD0
    // would move it.
    const unsigned makeAt = 8 + 2 + 2 * 12 + 4;
    // Six letters and a zero byte are the 7 characters counted in the entry; the eighth byte keeps
    // the length even. The GPS block therefore starts at 38 + 8 = 46.
    const std::string make("SpyCam\0\0", 8);
    const unsigned gpsAt = makeAt + static_cast<unsigned>(make.size());
    // The maker's name is too long for the four bytes of an entry, so the entry holds its offset;
    // the second entry points to the GPS directory. The zero at the end says that no further
    // directory follows.
    const std::string ifd0 = u16(2) + entry(0x010F, 2, 7, u32(makeAt)) + entry(0x8825, 4, 1, u32(gpsAt)) + u32(0);
    // "N" and its zero byte fit into the entry, so they stand there directly, padded to four
    // bytes.
    const std::string gps = u16(1) + entry(0x0001, 2, 2, std::string("N\0\0\0", 4)) + u32(0);
    const std::string app1 = std::string("Exif\0\0II*\0", 10) + u32(8) + ifd0 + make + gps;
    // The length counts its own two bytes: 70 bytes of content give 72.
    const std::size_t length = app1.size() + 2;
    const std::string jpeg = readFile(path);
    // The segment goes right behind the two bytes that start the JPEG. Its length is written high
    // byte first, the opposite of the TIFF block inside it.
    writeFile(path,
              jpeg.substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
                  app1 + jpeg.substr(2));
}

std::string pixel(const std::string& path, int x, int y)
{
    std::string text;
    // fx works with values from 0 to 1, so each channel is scaled to 255 and cut to a whole
    // number. White comes out as "255,255,255"; a shade slightly darker no longer does.
    EXPECT_EQ(runTool({"convert", path, "-format",
                       "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.r)],%[fx:int(255*p{" +
                           std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) +
                           "," + std::to_string(y) + "}.b)]",
                       "info:"},
                      &text),
              0);
    return text;
}

// Each row brings its own check, as these pages differ in what has to survive or disappear.
struct FaithfulPageCase {
    const char* name;
    const char* page;
    const char* outputExtension;
    std::function<void(const std::string&)> make;
    const char* result;
    // Checks the converted page against the page as it was made.
    std::function<void(const std::string& result, const std::string& page)> check;
};

void PrintTo(const FaithfulPageCase& row, std::ostream* os) { *os << row.name; }

class FaithfulPages : public testing::TestWithParam<FaithfulPageCase> {};

// Sets just the output extension, so the rows also rely on the defaults of the other options,
// above all that metadata is dropped.
TEST_P(FaithfulPages, LookLikeTheirSourceAndSayNothingMore)
{
    const FaithfulPageCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::string page = tmp + c.page;
    c.make(page);
    // A copy outside tmp, as the page may be gone when check runs. It has no extension:
    // ImageMagick recognises the format by the content.
    const std::string original = dir.folder() + "original";
    writeFile(original, readFile(page));

    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.outputExtension = c.outputExtension;
    Job job = makeJob(record, Convert, options);
    analyseContent(job, tmp);
    convertPictures(job);

    // Ends the test if the result is not there, because check reads it.
    ASSERT_EQ(filesBelow(tmp), std::vector<std::string>{c.result});
    c.check(tmp + c.result, original);
}

INSTANTIATE_TEST_SUITE_P(
    All, FaithfulPages,
    testing::Values(FaithfulPageCase{"TransparentPngOnWhiteAsJpeg", "p.png", "jpg",
                                     [](const std::string& path) {
                                         // A picture on a transparent black canvas: black is what shows
                                         // where transparency is simply dropped.
                                         convertTool({"-size", "300x300", "xc:none", "(", "-size", "180x180", "-seed",
                                                      "20", "plasma:fractal", ")", "-geometry", "+60+60", "-composite",
                                                      path});
                                     },
                                     "p.jpg",
                                     [](const std::string& result, const std::string&) {
                                         // The picture covers 60 to 239 in both directions. This
                                         // point and the next lie outside it, on the transparent
                                         // canvas, which must turn out pure white.
                                         EXPECT_EQ(pixel(result, 10, 10), "255,255,255");
                                         EXPECT_EQ(pixel(result, 290, 150), "255,255,255");
                                     }},
                    FaithfulPageCase{"CmykJpegWithoutProfileNearAManagedConversion", "p.jpg", "webp",
                                     [](const std::string& path) {
                                         // Converted by formula, so the file holds CMYK numbers
                                         // but no profile to read them by.
                                         convertTool({"-size", "300x200", "-seed", "21", "plasma:fractal",
                                                      "-colorspace", "CMYK", "-quality", "95", path});
                                     },
                                     "p.webp",
                                     [](const std::string& result, const std::string& page) {
                                         // Both pictures are written next to the saved copy,
                                         // outside the book's directory.
                                         const std::string managed = page + "-managed.png";
                                         const std::string plain = page + "-plain.png";
                                         // The conversion to measure against: the first profile is
                                         // assigned to the page, the second converts it.
                                         convertTool({page, "-profile", cmykProfile, "-profile", srgbProfile, managed});
                                         convertTool({page, "-colorspace", "sRGB", plain});
                                         const double ours = psnr(result, managed);
                                         EXPECT_GE(ours, 30.0);
                                         // The plain formula is far off: the check tells the two apart.
                                         EXPECT_LT(psnr(plain, managed), ours - 2.0);
                                     }},
                    FaithfulPageCase{
                        "CameraAndGpsDropped", "p.jpg", "webp",
                        [](const std::string& path) {
                            convertTool({"-size", "300x200", "-seed", "22", "plasma:fractal", "-quality", "60", path});
                            // Added after the picture is written, directly into the finished file,
                            // so that the block stands there just as built.
                            addCameraAndGps(path);
                        },
                        "p.webp",
                        [](const std::string& result, const std::string& page) {
                            // Makes sure the name was in the source at all; otherwise the checks
                            // below would pass without anything having been dropped.
                            ASSERT_NE(readFile(page).find("SpyCam"), std::string::npos);
                            const std::string bytes = readFile(result);
                            EXPECT_EQ(bytes.find("SpyCam"), std::string::npos);
                            // The name of the WebP chunk that would hold the block. Its absence
                            // shows that the GPS position went too, not just the camera's name.
                            EXPECT_EQ(bytes.find("EXIF"), std::string::npos);
                        }},
                    FaithfulPageCase{"ColourProfileKeptWhenStripping", "p.png", "webp",
                                     [](const std::string& path) {
                                         // A profile other than sRGB: without it the colours would
                                         // be shown wrongly, so dropping the metadata must spare
                                         // it.
                                         convertTool({"-size", "300x200", "-seed", "23", "plasma:fractal", "-profile",
                                                      "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", path});
                                     },
                                     "p.webp",
                                     [](const std::string& result, const std::string&) {
                                         // The name of the WebP chunk for a colour profile.
                                         EXPECT_NE(readFile(result).find("ICCP"), std::string::npos);
                                     }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
