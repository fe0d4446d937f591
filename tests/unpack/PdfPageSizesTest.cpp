// SPDX-License-Identifier: GPL-3.0-or-later
// Page sizes as Ghostscript lays pages out, and the refusal of a page too large to render.

#include <filesystem>

#include "UnpackSupport.h"
#include "pipeline/PdfPageSizes.h"
#include "pipeline/Process.h"
#include "pipeline/Stages.h"
#include "support/TemporaryPath.h"

namespace fs = std::filesystem;

namespace {

struct SizeCase {
    const char* name;
    const char* pageKeys;
    const char* treeKeys;
    const char* gsParams;
};

void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.name; }

class MeasuredPage : public UnpackTest, public testing::WithParamInterface<SizeCase> {};

// The measure is right when it is the size of the page Ghostscript really renders.
TEST_P(MeasuredPage, IsThePictureGhostscriptRenders)
{
    const SizeCase& c = GetParam();
    const std::string pdf = root + "src/page.pdf";
    writeFile(pdf, testsupport::pdfOfPages({c.pageKeys}, c.treeKeys));
    JobPaths paths;
    paths.gsPath = findProgram("gs");
    paths.gsParams = c.gsParams;

    const std::optional<PdfPageList> pages = ghostscriptPages(paths, pdf, root.substr(0, root.size() - 1),
                                                              Priority::BelowNormal, {});
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
    ASSERT_EQ(pages->sizes.size(), 1u);
    EXPECT_EQ(pages->sizes[0].page, 1);
    const PixelSize measured = pagePixels(pages->sizes[0], gsResolution(c.gsParams));

    std::vector<std::string> render{paths.gsPath, "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ppmraw"};
    for (const std::string& word : splitWords(c.gsParams))
        render.push_back(word);
    render.insert(render.end(), {"-sOutputFile=" + root + "page.ppm", pdf});
    ASSERT_EQ(runTool(render), 0);
    std::string size;
    ASSERT_EQ(runTool({"identify", "-format", "%w x %h", root + "page.ppm"}, &size), 0);
    EXPECT_EQ(std::to_string(measured.width) + " x " + std::to_string(measured.height), size);
}

INSTANTIATE_TEST_SUITE_P(
    All, MeasuredPage,
    testing::Values(
        SizeCase{"MediaBox", "/MediaBox [0 0 612 792]", "", "-r7.2"},
        SizeCase{"CornersInAnyOrder", "/MediaBox [600 800 12 7]", "", "-r7.2"},
        SizeCase{"FractionsOfAPoint", "/MediaBox [0.5 0 615.4 613.9]", "", "-r7.2"},
        SizeCase{"InheritedFromThePageTree", "", "/MediaBox [0 0 300 500]", "-r7.2"},
        SizeCase{"RotatedAtTwoResolutions", "/MediaBox [0 0 612 792] /Rotate 90", "", "-r7.2x14.4"},
        SizeCase{"RotationInheritedAndPastAFullTurn", "/MediaBox [0 0 612 792]", "/Rotate 450", "-r7.2x14.4"},
        SizeCase{"RotatedBackwards", "/MediaBox [0 0 612 792] /Rotate -90", "", "-r14.4x7.2"},
        SizeCase{"HalfTurn", "/MediaBox [0 0 612 792] /Rotate 180", "", "-r7.2x14.4"},
        SizeCase{"RotationBetweenQuarterTurns", "/MediaBox [0 0 612 792] /Rotate 135", "", "-r7.2x14.4"},
        SizeCase{"RotationBetweenQuarterTurnsBackwards", "/MediaBox [0 0 612 792] /Rotate -91", "", "-r7.2x14.4"},
        SizeCase{"UserUnit", "/MediaBox [0 0 1000 800] /UserUnit 10", "", "-r7.2"},
        SizeCase{"UserUnitIgnored", "/MediaBox [0 0 1000 800] /UserUnit 10", "", "-r7.2 -dNoUserUnit"},
        SizeCase{"CropBoxChosen", "/MediaBox [0 0 612 792] /CropBox [10 10 300 400]", "", "-dUseCropBox -r7.2"},
        SizeCase{"CropBoxClippedToTheMedia", "/MediaBox [0 0 612 792] /CropBox [-50 -50 9000 9000]", "",
                 "-r7.2 -dUseCropBox"},
        SizeCase{"CropBoxOutsideTheMedia", "/MediaBox [0 0 612 792] /CropBox [700 900 800 1000]", "",
                 "-r7.2 -dUseCropBox"},
        SizeCase{"CropBoxNotChosen", "/MediaBox [0 0 612 792] /CropBox [10 10 300 400]", "", "-r7.2"},
        SizeCase{"ArtBoxChosen", "/MediaBox [0 0 612 792] /CropBox [0 0 600 600] /ArtBox [0 0 100 200]", "",
                 "-dUseArtBox -r7.2"},
        SizeCase{"NoResolutionIsSeventyTwoDpi", "/MediaBox [0 0 100 200]", "", ""},
        SizeCase{"LastResolutionCounts", "/MediaBox [0 0 612 792]", "", "-r1 -r7.2x3.6"},
        SizeCase{"DeviceResolutions", "/MediaBox [0 0 612 792]", "",
                 "-dDEVICEXRESOLUTION=7.2 -dDEVICEYRESOLUTION=3.6"}),
    [](const auto& row) { return std::string(row.param.name); });

struct HugeCase {
    const char* name;
    std::vector<std::string> pages;
    const char* gsParams;
    const char* refusal;  // "%s" is the source's path
};

void PrintTo(const HugeCase& row, std::ostream* os) { *os << row.name; }

class HugePage : public UnpackTest, public testing::WithParamInterface<HugeCase> {};

// Ghostscript would render such a page for minutes, into gigabytes; it is refused before any
// render starts.
TEST_P(HugePage, IsRefusedBeforeAnyRender)
{
    const HugeCase& c = GetParam();
    const std::string source = root + "src/book.pdf";
    writeFile(source, testsupport::pdfOfPages(c.pages));
    useGhostscript(findProgram("gs"), c.gsParams);
    Job job = makeJob(RenderPdf, source);

    renderPdf(job);

    std::string refusal = c.refusal;
    refusal.replace(refusal.find("%s"), 2, source);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Checking the pages of " + source, refusal}));
    EXPECT_EQ(job.failure, refusal);
    EXPECT_FALSE(fs::exists(jobDir));
    EXPECT_FALSE(record->contentChecked.load());
    for (const auto& entry : fs::directory_iterator(systemTemporaryDirectory()))
        EXPECT_NE(entry.path().filename().string().rfind("inkfold-gs-", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    All, HugePage,
    testing::Values(
        HugeCase{"OnePage",
                 {"/MediaBox [0 0 14400 14400]"},
                 "-sDEVICE=ppmraw -r300x300",
                 "Page 1 of %s is too large to render: 60000 x 60000 pixels at 300 dpi (at most 15000 x 15000)"},
        HugeCase{"AfterANormalPage",
                 {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 14400 14400]", "/MediaBox [0 0 612 792]"},
                 "-sDEVICE=ppmraw -r300x300",
                 "Page 2 of %s is too large to render: 60000 x 60000 pixels at 300 dpi (at most 15000 x 15000)"},
        HugeCase{"TallOnly",
                 {"/MediaBox [0 0 612 7200]"},
                 "-sDEVICE=png16m -r150x300",
                 "Page 1 of %s is too large to render: 1275 x 30000 pixels at 150x300 dpi (at most 15000 x 15000)"},
        HugeCase{"ByItsUserUnit",
                 {"/MediaBox [0 0 1440 720] /UserUnit 10"},
                 "-sDEVICE=ppmraw -r300",
                 "Page 1 of %s is too large to render: 60000 x 30000 pixels at 300 dpi (at most 15000 x 15000)"},
        HugeCase{"ByACropBoxFarOutsideItsMedia",
                 {"/MediaBox [0 0 612 792] /CropBox [100000 0 100010 10]"},
                 "-sDEVICE=ppmraw -r300 -dUseCropBox",
                 "Page 1 of %s is too large to render: 414117 x 42 pixels at 300 dpi (at most 15000 x 15000)"}),
    [](const auto& row) { return std::string(row.param.name); });

// The bound itself: a page of exactly the bound renders, one pixel more does not; 0 is no bound.
TEST(PixelBound, HoldsAtItsEdge)
{
    struct Row {
        double width;
        double height;
        const char* gsParams;
        uint64_t bound;
        const char* refusal;  // nullptr: the page fits
    };
    const Row rows[] = {
        {3600, 3600, "-r300", 15000, nullptr},
        {3600, 3600.3, "-r300", 15000,
         "Page 1 of book.pdf is too large to render: 15000 x 15001 pixels at 300 dpi (at most 15000 x 15000)"},
        {14400, 14400, "-sDEVICE=ppmraw", 15000, nullptr},
        {15001, 100, "-sDEVICE=ppmraw", 15000,
         "Page 1 of book.pdf is too large to render: 15001 x 100 pixels at 72 dpi (at most 15000 x 15000)"},
        {1e30, 1e30, "-r300", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.gsParams) + " " + std::to_string(row.width) + " x " + std::to_string(row.height));
        const PdfPageList pages{1, {{1, row.width, row.height}}};
        const std::optional<std::string> refusal = oversizePage(pages, row.gsParams, row.bound, "book.pdf");
        EXPECT_EQ(refusal.value_or("fits"), row.refusal ? row.refusal : "fits");
    }
}

}  // namespace
