// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in encoder against ImageMagick on the same pages: the same decision for every page
// (converted or kept, lossless or lossy, its size), pixels as close to the page as ImageMagick's
// (within 0.5 dB; lossless pages identical to ImageMagick's) and never more than 2 % larger.
// Then the road's own faults: a helper that ends mid-page, and the choice of road.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ConvertSupport.h"
#include "pipeline/BuiltinEncoder.h"
#include "pipeline/EncoderHelper.h"
#include "pipeline/Stages.h"

using namespace convert_test;
using testsupport::addExifOrientation;

namespace {

// The profile paths, and plainReference further down, must stay above roadCases: objects in one
// source file are initialised from top to bottom, and the table copies these strings while it is
// being built.
const std::string srgbProfile = "/usr/share/color/icc/sRGB.icc";
const std::string cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A failed ASSERT leaves this function but not its caller, so the test goes on after the failure
// is recorded.
void convertTool(std::vector<std::string> args)
{
    args.insert(args.begin(), "convert");
    ASSERT_EQ(runTool(args), 0);
}

// Lossless WebP data sits in a VP8L chunk. The whole file is searched because in the extended
// format other chunks can come before it. A file that is no WebP gives an empty string, so a page
// that was kept compares as neither kind.
std::string webpKind(const std::string& path)
{
    if (!isWebp(path))
        return "";
    return readFile(path).find("VP8L") != std::string::npos ? "lossless" : "lossy";
}

// Has convert compare the two pictures and print the distortion. Identical pictures have no error
// and so an infinite ratio, printed as "inf"; it is mapped by hand so that the lossless check can
// ask for exact equality with infinity.
double psnr(const std::string& a, const std::string& b)
{
    std::string text;
    EXPECT_EQ(runTool({"convert", a, b, "-metric", "PSNR", "-compare", "-format", "%[distortion]", "info:"}, &text), 0);
    return text == "inf" ? std::numeric_limits<double>::infinity() : std::strtod(text.c_str(), nullptr);
}

// Gives -1 when the file cannot be read, which no real size can equal.
long long fileBytes(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

struct RoadCase {
    const char* name;
    const char* page;
    std::vector<std::string> make;       // convert's arguments before the page's name
    int orientation;                     // an EXIF orientation put in afterwards; 0 none
    // Applied to a freshly made source, not to either road's output, so both encodings are
    // measured against the same independent picture.
    std::vector<std::string> reference;  // what the page is meant to look like: convert's options
    int resizePercent;                   // 0: no resize
};

// GoogleTest finds this function by its name and argument type and prints the row's name for a
// failing case.
void PrintTo(const RoadCase& row, std::ostream* os) { *os << row.name; }

const std::vector<std::string> plainReference{"-auto-orient"};

const RoadCase roadCases[] = {
    {"Photo", "p.jpg", {"-size", "500x750", "-seed", "6", "plasma:fractal", "-quality", "95"}, 0, plainReference, 0},
    // JPEGs as scanners and phones write them: chroma halved at an odd size; grey and progressive.
    {"PhotoSubsampledOddSize",
     "p.jpg",
     {"-size", "501x751", "-seed", "7", "plasma:fractal", "-sampling-factor", "2x2", "-quality", "85"},
     0,
     plainReference,
     0},
    {"GreyProgressiveJpeg",
     "p.jpg",
     {"-size", "400x601", "-seed", "3", "plasma:fractal", "-colorspace", "Gray", "-interlace", "JPEG"},
     0,
     plainReference,
     0},
    {"PhotoHalved",
     "p.jpg",
     {"-size", "500x750", "-seed", "6", "plasma:fractal", "-quality", "95"},
     0,
     {"-auto-orient", "-resize", "50%"},
     50},
    {"LineArt",
     "p.png",
     {"-size", "400x600", "xc:white", "-fill", "none", "-stroke", "black", "-strokewidth", "3", "-draw",
      "line 10,10 390,590 line 390,10 10,590 circle 200,300 200,120 rectangle 8,8 392,592", "-monochrome"},
     0,
     plainReference,
     0},
    {"Screentone",
     "p.png",
     {"-size", "400x600", "gradient:white-gray40", "-colorspace", "Gray", "-ordered-dither", "h6x6a", "-fill", "none",
      "-stroke", "black", "-strokewidth", "3", "-draw", "line 10,10 390,590 circle 200,300 200,120", "-depth", "8",
      "-define", "png:color-type=0"},
     0,
     plainReference,
     0},
    {"GreyScan",
     "p.png",
     {"-size", "400x600", "-seed", "4", "plasma:fractal", "-blur", "0x2", "-colorspace", "Gray", "-attenuate", "0.4",
      "+noise", "Gaussian", "-depth", "8", "-define", "png:color-type=0"},
     0,
     plainReference,
     0},
    {"Alpha",
     "p.png",
     {"-size", "300x400", "-seed", "5", "plasma:fractal", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
      "+channel"},
     0,
     plainReference,
     0},
    {"CmykWithProfile",
     "p.jpg",
     {"-size", "300x400", "-seed", "9", "plasma:fractal", "-profile", srgbProfile, "-profile", cmykProfile},
     0,
     {"-profile", srgbProfile},
     0},
    {"CmykWithoutProfile",
     "p.jpg",
     {"-size", "300x400", "-seed", "21", "plasma:fractal", "-colorspace", "CMYK"},
     0,
     {"-profile", cmykProfile, "-profile", srgbProfile},
     0},
    {"ExifTurned",
     "p.jpg",
     {"-size", "600x400", "-seed", "8", "plasma:fractal", "-quality", "95"},
     6,
     plainReference,
     0},
    {"SixteenBit",
     "p.png",
     {"-size", "300x400", "-seed", "10", "plasma:fractal", "-depth", "16"},
     0,
     plainReference,
     0},
    {"Gif", "p.gif", {"-size", "300x400", "-seed", "11", "plasma:fractal", "-colors", "64"}, 0, plainReference, 0},
    {"AlreadyWebp",
     "p.webp",
     {"-size", "300x400", "-seed", "12", "plasma:fractal", "-quality", "80"},
     0,
     plainReference,
     0},
};

// One road over a copy of the page: what became of it.
struct RoadResult {
    std::vector<std::string> files;
    std::string path;
    std::string kind;
    Size size;
    long long bytes = 0;
};

// Runs analysis and conversion on one page in a directory named after the encoder, so the two
// roads cannot see each other's files. `root` must end with a slash, as the paths are simply
// joined.
RoadResult convertOn(const std::string& root, const RoadCase& c, const std::string& encoder)
{
    const std::string tmp = root + encoder + "/";
    makeDirectories(tmp);
    std::vector<std::string> make{"convert"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back(tmp + c.page);
    EXPECT_EQ(runTool(make), 0);
    // Added after convert has written the page, since the orientation is patched into the finished
    // JPEG. With 6 the stored 600x400 page is to be shown turned by a quarter, as 400x600.
    if (c.orientation != 0)
        addExifOrientation(tmp + c.page, c.orientation);

    SourceFile record;
    // No such archive is created; the pages are taken from tmpDirectory.
    record.path = root + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.encoder = encoder;
    if (c.resizePercent != 0) {
        // Rows with 0 keep the default resize settings. At 50 the 500x750 photo is to come out as
        // 250x375.
        options.resize.resizeMode = ResizeCfg::Regular;
        options.resize.resizePct = c.resizePercent;
    }
    Job job = makeJob(record, Convert, options);
    // Has to come before the conversion, as it measures the pages that convertPictures then works
    // on.
    analyseContent(job, tmp);
    convertPictures(job);

    RoadResult result;
    result.files = filesBelow(tmp);
    // With no file or several there is no single page to describe, so the other fields keep their
    // defaults and the caller's comparison of the file lists shows what happened.
    if (result.files.size() == 1) {
        result.path = tmp + result.files[0];
        result.kind = webpKind(result.path);
        result.size = pictureSize(result.path);
        result.bytes = fileBytes(result.path);
    }
    return result;
}

class EncoderRoads : public testing::TestWithParam<RoadCase> {};

// ImageMagick's result sets the expectation and the built-in encoder is held to it. File names,
// kind and size must be equal, while bytes and quality have a tolerance: against a page of 100000
// bytes, 102000 still pass.
TEST_P(EncoderRoads, BuiltinMakesThePagesImageMagickMakes)
{
    const RoadCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const RoadResult magick = convertOn(dir.folder(), c, "imagemagick");
    const RoadResult builtin = convertOn(dir.folder(), c, "builtin");
    // Everything below compares with this one page, so the test stops if ImageMagick's road did
    // not leave exactly one file.
    ASSERT_EQ(magick.files.size(), 1U);

    // The same decisions.
    EXPECT_EQ(builtin.files, magick.files);
    EXPECT_EQ(builtin.kind, magick.kind);
    EXPECT_EQ(builtin.size, magick.size);
    // Never more than 2 % larger.
    EXPECT_LE(static_cast<double>(builtin.bytes), 1.02 * static_cast<double>(magick.bytes))
        << builtin.bytes << " bytes against ImageMagick's " << magick.bytes;

    // Two lossless encodings must decode to the same pixels, which also settles their quality, so
    // no reference is needed.
    if (magick.kind == "lossless") {
        EXPECT_EQ(psnr(builtin.path, magick.path), std::numeric_limits<double>::infinity());
        return;
    }
    // As close to the page as it is meant to look as ImageMagick's encoding.
    const std::string source = dir.folder() + "source-" + c.page;
    const std::vector<std::string> make = [&c, &source] {
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.make.begin(), c.make.end());
        args.push_back(source);
        return args;
    }();
    ASSERT_EQ(runTool(make), 0);
    if (c.orientation != 0)
        addExifOrientation(source, c.orientation);
    // PNG stores the reference without further loss, so the measured error belongs to the
    // encodings and not to the reference.
    const std::string reference = dir.folder() + "reference.png";
    std::vector<std::string> look{source};
    look.insert(look.end(), c.reference.begin(), c.reference.end());
    look.push_back(reference);
    convertTool(look);
    const double magickQuality = psnr(magick.path, reference);
    const double builtinQuality = psnr(builtin.path, reference);
    // If ImageMagick's page reaches 38.0 dB, 37.5 is enough here. There is no upper bound, as a
    // closer page is welcome.
    EXPECT_GE(builtinQuality, magickQuality - 0.5) << "ImageMagick's page: " << magickQuality << " dB";
}

INSTANTIATE_TEST_SUITE_P(Pages, EncoderRoads, testing::ValuesIn(roadCases),
                         [](const testing::TestParamInfo<RoadCase>& row) { return std::string(row.param.name); });

// A stand-in helper: `crashes` ends by SIGSEGV on every page; `crashesOnce` on the first page
// only, and then the real helper takes over.
struct HelperEndCase {
    const char* name;
    bool once;
    bool converted;
    int ends;  // "ended by signal" lines
};

void PrintTo(const HelperEndCase& row, std::ostream* os) { *os << row.name; }

class HelperEndsMidPage : public testing::TestWithParam<HelperEndCase> {};

TEST_P(HelperEndsMidPage, PageIsTriedOnceMoreThenKeptAndReported)
{
    const HelperEndCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string real = testsupport::testContext().options().encoderPath;
    const std::string standIn = dir.file("inkfold-encode");
    const std::string marker = dir.file("crashed");
    makeExecutable(standIn,
                   c.once ? "#!/bin/sh\n[ -e '" + marker + "' ] && exec '" + real + "' \"$@\"\ntouch '" + marker +
                           "'\nkill -SEGV $$\n"
                          : std::string("#!/bin/sh\nkill -SEGV $$\n"));
    ToolPathOverride helper(&JobPaths::encoderPath, standIn);
    testsupport::testContext().encoderHelpers().closeIdle();

    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::string page = tmp + "p.png";
    makePicture(page, 200, 300);
    const std::string before = readFile(page);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.encoder = "builtin";
    Job job = makeJob(record, Convert, options);
    // Measured by identify: the stand-in is only for the page's encoding.
    job.encoder = "imagemagick";
    analyseContent(job, tmp);
    job.encoder = "builtin";
    LogCapture log;
    convertPictures(job);
    testsupport::testContext().encoderHelpers().closeIdle();

    const std::vector<std::string> lines = withoutEncoderRoad(log.lines());
    const std::string ended = "The built-in encoder ended by signal 11 while converting a page";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ended), c.ends) << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The page is tried once more with a new encoder"), 1);
    if (c.converted) {
        EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{"p.webp"});
        EXPECT_TRUE(isWebp(tmp + "p.webp"));
    } else {
        EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{"p.png"});
        EXPECT_EQ(readFile(page), before);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Error converting " + page), lines.end())
            << testing::PrintToString(lines);
    }
}

INSTANTIATE_TEST_SUITE_P(StandIns, HelperEndsMidPage,
                         testing::Values(HelperEndCase{"EndsOnceThenConverts", true, true, 1},
                                         HelperEndCase{"EndsTwiceKeepsTheOriginal", false, false, 2}),
                         [](const testing::TestParamInfo<HelperEndCase>& row) { return std::string(row.param.name); });

// What chooseEncoderRoad is given and what it must return. A reason does not imply ImageMagick:
// when the built-in encoder is asked for by name, it is used although the reason names an option.
// `found` says whether the helper program exists.
struct ChoiceCase {
    const char* name;
    const char* setting;
    const char* before;
    const char* extra;
    bool found;
    bool builtin;
    int quality;
    const char* reason;
};

void PrintTo(const ChoiceCase& row, std::ostream* os) { *os << row.name; }

class EncoderChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(EncoderChoice, AutoTakesTheBuiltinEncoderOnlyForOptionsItHonours)
{
    const ChoiceCase& c = GetParam();
    const EncoderRoad road = chooseEncoderRoad(c.setting, c.before, c.extra, c.found);
    EXPECT_EQ(road.builtin, c.builtin);
    EXPECT_EQ(road.quality, c.quality);
    EXPECT_EQ(road.reason, c.reason);
}

// Quality is taken from the options where it can be used, even with stray spaces around it: "
// -quality  60 " gives 60. Without the option, or with the out-of-range 0, it is 75. Under "auto"
// one other option, anything set before the resize, or a missing helper is enough to choose
// ImageMagick.
INSTANTIATE_TEST_SUITE_P(Settings, EncoderChoice,
                         testing::Values(ChoiceCase{"DefaultQuality", "auto", "", "-quality 75", true, true, 75, ""},
                                         ChoiceCase{"OtherQuality", "auto", "", " -quality  60 ", true, true, 60, ""},
                                         ChoiceCase{"NoOptions", "auto", "", "", true, true, 75, ""},
                                         ChoiceCase{"CustomOption", "auto", "", "-quality 75 -sharpen 0x1", true, false,
                                                    75, "ImExtraParams option -sharpen"},
                                         ChoiceCase{"QualityOutOfRange", "auto", "", "-quality 0", true, false, 75,
                                                    "ImExtraParams option -quality"},
                                         ChoiceCase{"OptionBeforeResize", "auto", "-colorspace Gray", "-quality 75",
                                                    true, false, 75, "ImExtraParamsBeforeResize -colorspace Gray"},
                                         ChoiceCase{"BuiltinAsked", "builtin", "", "-quality 80 -strip", true, true, 80,
                                                    "ImExtraParams option -strip"},
                                         ChoiceCase{"ImageMagickAsked", "imagemagick", "", "-quality 75", true, false,
                                                    75, "the setting Encoder is imagemagick"},
                                         ChoiceCase{"HelperMissing", "auto", "", "-quality 75", false, false, 75,
                                                    "inkfold-encode was not found"}),
                         [](const testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

// Through the conversion: a custom option sends the pages to ImageMagick, and the log says why,
// once.
TEST(EncoderChoiceLogged, CustomOptionConvertsWithImageMagickAndSaysWhy)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + "a.png", 200, 300);
    makePicture(tmp + "b.png", 200, 300, "gradient:red-blue");
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    ConversionOptions options;
    options.extra = "-quality 75 -sharpen 0x1";
    Job job = makeJob(record, Convert, options);
    analyseContent(job, tmp);
    // The reason is logged once per process, so an earlier test could already have used it up.
    // Resetting that memory makes the line appear here whatever ran before.
    forgetEncoderRoadLog();
    LogCapture log;
    convertPictures(job);

    // The whole log is compared, so a second line for the second page would fail the test just as
    // a missing one would.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Pages are converted by ImageMagick: ImExtraParams option -sharpen"});
    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"a.webp", "b.webp"}));
}

}  // namespace
