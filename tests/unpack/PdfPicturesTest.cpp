// SPDX-License-Identifier: GPL-3.0-or-later
// A PDF that is nothing but pictures gives its pictures as they are; any other is rendered.

#include <algorithm>
#include <filesystem>

#include "UnpackSupport.h"
#include "pipeline/Job.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

class PdfPictures : public UnpackTest {
protected:
    void SetUp() override
    {
        UnpackTest::SetUp();
        const std::string gs = findProgram("gs");
        ASSERT_FALSE(gs.empty());
        ASSERT_FALSE(findProgram("img2pdf").empty());
        ASSERT_FALSE(testsupport::testContext().options().mutoolPath.empty());
        ASSERT_FALSE(testsupport::testContext().options().pdfimagesPath.empty());
        useGhostscript(gs);
        testsupport::testContext().setExtractPictures(true);
    }
    void TearDown() override
    {
        testsupport::testContext().setExtractPictures(true);
        testsupport::testContext().setPdfPixelLimit(15000);
        UnpackTest::TearDown();
    }

    // A JPEG picture of its own content for every size, so that pages can be told apart.
    std::string jpeg(const std::string& name, int width, int height)
    {
        const std::string path = root + "src/" + name;
        fs::create_directories(root + "src");
        EXPECT_EQ(runTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "plasma:fractal",
                           "-quality", "80", path}),
                  0);
        return path;
    }

    std::vector<std::string> namesInJobDir() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(jobDir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PdfPictures, PicturesOfAnImg2pdfBookAreTakenByteForByteInPageOrder)
{
    const std::string first = jpeg("a.jpg", 160, 240);
    const std::string second = jpeg("b.jpg", 120, 180);
    const std::string third = jpeg("c.jpg", 200, 150);
    const std::string grey = root + "src/d.png";
    ASSERT_EQ(
        runTool({"convert", "-size", "90x70", "gradient:white-black", "-colorspace", "gray", "-depth", "8", grey}), 0);
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({"img2pdf", first, second, third, grey, "-o", source}), 0);

    std::size_t logged = 0;
    for (const int processes : {1, 4}) {
        SCOPED_TRACE(processes);
        record = std::make_unique<SourceFile>();
        Job job = makeJob(RenderPdf, source);
        job.toolProcesses = processes;
        renderPdf(job);

        expectAnalysis({{"001.jpg", 160, 240}, {"002.jpg", 120, 180}, {"003.jpg", 200, 150}, {"004.png", 90, 70}}, 4,
                       "90px (1), 120px (1)", 90);
        EXPECT_EQ(readFile(jobDir + "001.jpg"), readFile(first));
        EXPECT_EQ(readFile(jobDir + "002.jpg"), readFile(second));
        EXPECT_EQ(readFile(jobDir + "003.jpg"), readFile(third));
        EXPECT_EQ(namesInJobDir(), (std::vector<std::string>{"001.jpg", "002.jpg", "003.jpg", "004.png"}));
        const std::vector<std::string> lines = messages();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end()),
                  (std::vector<std::string>{"Checking the pages of " + source,
                                            "Took 4 pictures out of " + source + " as they are",
                                            "Archive content: 4 files"}));
        logged = lines.size();
        // The lossless page comes back as a PNG with the same pixels.
        EXPECT_EQ(runTool({"compare", "-metric", "AE", grey, jobDir + "004.png", "null:"}), 0);
    }
}

// Each of these pages is more than its picture, or shows it otherwise than its data: rendered.
class PdfPictureDoubt : public PdfPictures, public testing::WithParamInterface<const char*> {};

TEST_P(PdfPictureDoubt, IsRendered)
{
    const std::string picture = jpeg("page.jpg", 160, 240);
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_pdf.py", source, GetParam(),
                       picture, "160", "240"}),
              0);
    Job job = makeJob(RenderPdf, source);
    renderPdf(job);

    EXPECT_EQ(namesInJobDir(), std::vector<std::string>{"001.png"});
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Checking the pages of " + source, "Rendering " + source,
                                        "Archive content: 1 files"}));
    EXPECT_EQ(record->imageCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(All, PdfPictureDoubt,
                         testing::Values("text", "invisible-text", "line", "picture-rotated", "picture-skewed",
                                         "picture-smaller", "picture-mirrored", "inverted-decode", "soft-mask",
                                         "colour-key-mask"),
                         [](const auto& row) {
                             std::string name = row.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A page that shows its picture turned (its /Rotate, or a turned drawing) gives the picture with
// its pixels untouched: a JPEG says the turn in its EXIF orientation, a PNG is turned. Either way
// it looks as Ghostscript renders the page at the picture's own resolution.
struct TurnCase {
    const char* name;
    const char* variant;   // make_pdf.py's, or "" for img2pdf with `rotation`
    const char* rotation;  // img2pdf --rotation
    const char* taken;     // the name the page gets
    int ownExif;           // an EXIF orientation the JPEG carries itself (a PDF ignores it); 0: none
    int shownWidth;
    int shownHeight;
};

class PdfTurnedPage : public PdfPictures, public testing::WithParamInterface<TurnCase> {};

TEST_P(PdfTurnedPage, IsTakenAndShownAsThePageShowsIt)
{
    const TurnCase& row = GetParam();
    // A picture that no turn leaves alike: a gradient with a block in one corner.
    const std::string picture = root + "src/page" + fs::path(row.taken).extension().string();
    fs::create_directories(root + "src");
    // A PNG in grey, as a PDF stores a picture losslessly only in grey or full RGB.
    std::vector<std::string> make{"convert", "-size", "160x240", "gradient:red-blue",
                                  "-fill",   "white", "-draw",   "rectangle 10,10 60,40",
                                  "-depth",  "8"};
    if (fs::path(picture).extension() == ".png")
        make.insert(make.end(), {"-colorspace", "gray"});
    make.push_back(picture);
    ASSERT_EQ(runTool(make), 0);
    if (row.ownExif != 0)
        testsupport::addExifOrientation(picture, row.ownExif);
    const std::string source = root + "src/book.pdf";
    if (row.variant[0] != '\0')
        ASSERT_EQ(runTool({"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_pdf.py", source,
                           row.variant, picture, "160", "240"}),
                  0);
    else
        ASSERT_EQ(runTool({"img2pdf", "--rotation", row.rotation, picture, "-o", source}), 0);
    const std::string reference = root + "src/reference.png";
    ASSERT_EQ(runTool({findProgram("gs"), "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=png16m", "-r96",
                       "-sOutputFile=" + reference, source}),
              0);

    Job job = makeJob(RenderPdf, source);
    renderPdf(job);

    EXPECT_EQ(namesInJobDir(), std::vector<std::string>{row.taken});
    EXPECT_EQ(
        messages(),
        (std::vector<std::string>{"Checking the pages of " + source,
                                  "Took 1 pictures out of " + source + " as they are", "Archive content: 1 files"}));
    EXPECT_EQ(record->widthSummary, std::to_string(row.shownWidth) + "px");
    const std::string shown = root + "src/shown.png";
    ASSERT_EQ(runTool({"convert", jobDir + row.taken, "-auto-orient", shown}), 0);
    std::string size;
    ASSERT_EQ(runTool({"identify", "-format", "%w %h", shown}, &size), 0);
    EXPECT_EQ(size, std::to_string(row.shownWidth) + " " + std::to_string(row.shownHeight));
    std::string distance;
    ASSERT_EQ(runTool({"convert", shown, reference, "-metric", "PSNR", "-compare", "-format", "%[distortion]", "info:"},
                      &distance),
              0);
    EXPECT_GE(std::strtod(distance.c_str(), nullptr), 30.0) << distance;
}

INSTANTIATE_TEST_SUITE_P(
    All, PdfTurnedPage,
    testing::Values(TurnCase{"PageRotatedJpeg", "page-rotated", "", "001.jpg", 0, 240, 160},
                    TurnCase{"PageRotated180Jpeg", "page-rotated-180", "", "001.jpg", 0, 160, 240},
                    TurnCase{"PageRotated270Jpeg", "page-rotated-270", "", "001.jpg", 0, 240, 160},
                    TurnCase{"DrawingTurnedJpeg", "picture-turned", "", "001.jpg", 0, 240, 160},
                    TurnCase{"UprightJpegWithAnExifTurnOfItsOwn", "plain", "", "001.jpg", 6, 160, 240},
                    TurnCase{"RotatedJpegWithAnExifTurnOfItsOwn", "page-rotated", "", "001.jpg", 3, 240, 160},
                    TurnCase{"Img2pdfRotatedPng", "", "270", "001.png", 0, 240, 160}),
    [](const auto& row) { return std::string(row.param.name); });

// Taking a picture decodes it whole: one that declares more pixels than the bound is not taken,
// and its page is rendered at the resolution the settings ask for.
TEST_F(PdfPictures, PictureBeyondThePixelBoundIsRenderedInstead)
{
    const std::string picture = jpeg("page.jpg", 160, 240);
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_pdf.py", source, "plain",
                       picture, "160", "240"}),
              0);
    useGhostscript(findProgram("gs"), "-sDEVICE=png16m -r36");
    testsupport::testContext().setPdfPixelLimit(200);
    Job job = makeJob(RenderPdf, source);
    renderPdf(job);

    EXPECT_EQ(namesInJobDir(), std::vector<std::string>{"001.png"});
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Checking the pages of " + source,
                  "Page 1 of " + source +
                      " holds a picture of 160 x 240 pixels (at most 200 x 200): its pages are rendered "
                      "instead",
                  "Rendering " + source, "Archive content: 1 files"}));
    expectAnalysis({{"001.png", 60, 90}}, 1, "60px", 60);
}

TEST_F(PdfPictures, PlainPicturePageIsTakenUnlessTheSettingIsOff)
{
    const std::string picture = jpeg("page.jpg", 160, 240);
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_pdf.py", source, "plain",
                       picture, "160", "240"}),
              0);
    Job taken = makeJob(RenderPdf, source, "taken");
    renderPdf(taken);
    EXPECT_EQ(namesInJobDir(), std::vector<std::string>{"001.jpg"});
    EXPECT_EQ(readFile(jobDir + "001.jpg"), readFile(picture));

    testsupport::testContext().setExtractPictures(false);
    record = std::make_unique<SourceFile>();
    Job rendered = makeJob(RenderPdf, source, "rendered");
    renderPdf(rendered);
    EXPECT_EQ(namesInJobDir(), std::vector<std::string>{"001.png"});
}

}  // namespace
