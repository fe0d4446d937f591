// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering the pages of one PDF in several Ghostscript processes at once.

#include <filesystem>
#include <set>

#include "UnpackSupport.h"
#include "pipeline/Job.h"
#include "pipeline/PdfPageSizes.h"
#include "pipeline/PdfPages.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

// `count` pages of three sizes in turn (1 x 2, 2 x 1 and 1 x 1 inches), each with a line.
std::string mixedPagesPostScript(int count)
{
    static const char* const sizes[] = {"[72 144]", "[144 72]", "[72 72]"};
    std::string program = "%!PS\n";
    for (int page = 0; page < count; ++page)
        program += std::string("<< /PageSize ") + sizes[page % 3] +
            " >> setpagedevice\n"
            "newpath 5 5 moveto 60 60 lineto stroke showpage\n";
    return program;
}

std::set<std::string> entriesOf(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

struct RangeCase {
    const char* name;
    const char* pattern;
    const char* params;
    int pages;
    bool oneRun = false;  // the pages cannot be split: one Ghostscript run, no count on the row
};

class PdfPageRanges : public UnpackTest, public testing::WithParamInterface<RangeCase> {
protected:
    void SetUp() override
    {
        UnpackTest::SetUp();
        gs = findProgram("gs");
        ASSERT_FALSE(gs.empty());
    }

    // The record after rendering `source` with `processes` Ghostscript processes.
    std::vector<Entry> render(const std::string& source, int processes, const std::string& dirName)
    {
        record = std::make_unique<SourceFile>();
        Job job = makeJob(RenderPdf, source, dirName);
        job.toolProcesses = processes;
        renderPdf(job);
        return recordedFiles();
    }

    std::string gs;
};

TEST_P(PdfPageRanges, GiveTheNamesCountAndSizesOfOneRun)
{
    const RangeCase& c = GetParam();
    const std::string postScript = root + "src/pages.ps";
    writeFile(postScript, mixedPagesPostScript(c.pages));
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({gs, "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + source, postScript}),
              0);
    testsupport::testContext().setGsLocation(gs);
    testsupport::testContext().setGsParams(c.params);
    testsupport::testContext().setGsFilePattern(c.pattern);

    const std::vector<Entry> one = render(source, 1, "one");
    const std::string oneDir = jobDir;
    const std::vector<Entry> four = render(source, 4, "four");
    // Rendered side by side, the row counts the pages as their ranges come in.
    const uint32_t counted = c.oneRun ? 0 : static_cast<uint32_t>(c.pages);
    EXPECT_EQ(record->progressTotal.load(), counted);
    EXPECT_EQ(record->progressDone.load(), counted);
    record->status.store(SourceFile::RenderingPdf);
    EXPECT_EQ(statusText(*record),
              c.oneRun ? std::string("Rendering PDF...")
                       : "Rendering PDF " + std::to_string(c.pages) + "/" + std::to_string(c.pages));

    ASSERT_FALSE(one.empty());
    EXPECT_EQ(four, one);
    EXPECT_EQ(entriesOf(jobDir), entriesOf(oneDir)) << "no range directory is left behind";
    // The sizes really differ from page to page, so a page moved to a wrong number shows.
    std::set<std::pair<int, int>> sizes;
    for (const Entry& entry : one)
        sizes.insert({std::get<1>(entry), std::get<2>(entry)});
    EXPECT_EQ(sizes.size(), std::min<std::size_t>(3, one.size()));
}

INSTANTIATE_TEST_SUITE_P(Patterns, PdfPageRanges,
                         testing::Values(RangeCase{"ZeroPadded", "%03d.png", "-sDEVICE=png16m -r20", 11},
                                         RangeCase{"PlainNumberPastNine", "page%d.png", "-sDEVICE=png16m -r20", 23},
                                         RangeCase{"PercentSignAndWidth", "a%%b%3d.png", "-sDEVICE=png16m -r20", 7},
                                         RangeCase{"Uncompressed", "%03d.ppm", "-sDEVICE=ppmraw -r20", 9},
                                         RangeCase{"ParamsChoosePages", "%03d.png",
                                                   "-sDEVICE=png16m -r20 -dFirstPage=2 -dLastPage=6", 9, true},
                                         RangeCase{"PatternNotOurs", "%03ld.png", "-sDEVICE=png16m -r20", 8, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PagePattern, NamesPagesAsGhostscriptDoesOrRefuses)
{
    struct Case {
        const char* pattern;
        bool ours;
        const char* page7;
        const char* page123jpg;
    };
    const Case cases[] = {
        {"%03d.png", true, "007.png", "123.jpg"},
        {"p%d", true, "p7", "p123.jpg"},
        {"%%%4d.ppm", true, "%   7.ppm", "% 123.jpg"},
        {"a.%02d.tif", true, "a.07.tif", "a.123.jpg"},
        {"%d%d.png", false, "", ""},
        {"sub/%03d.png", false, "", ""},
        {"%s.png", false, "", ""},
        {"page.png", false, "", ""},
        {"%03ld.png", false, "", ""},
        {"%-3d.png", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::optional<PagePattern> pattern = PagePattern::parse(c.pattern);
        ASSERT_EQ(pattern.has_value(), c.ours);
        if (!pattern)
            continue;
        EXPECT_EQ(pattern->name(7), c.page7);
        EXPECT_EQ(pattern->name(123, ".jpg"), c.page123jpg);
    }
}

TEST(PageRanges, CoverEveryPageOnceInOrder)
{
    for (const auto& [pages, processes] : {std::pair{1, 4u}, {7, 4u}, {60, 15u}, {60, 2u}, {1000, 8u}}) {
        const std::vector<PageRange> ranges = pageRanges(pages, processes);
        int next = 1;
        for (const PageRange& range : ranges) {
            EXPECT_EQ(range.first, next);
            EXPECT_GE(range.last, range.first);
            next = range.last + 1;
        }
        EXPECT_EQ(next, pages + 1);
        EXPECT_GE(ranges.size(), std::min<std::size_t>(static_cast<std::size_t>(pages), processes));
    }
}

TEST_F(UnpackTest, GhostscriptCountsThePages)
{
    JobPaths paths;
    paths.gsPath = findProgram("gs");
    const std::string fixtures = INKFOLD_REAL_FIXTURES;
    const std::string gsTmp = root.substr(0, root.size() - 1);
    const auto count = [&](const std::string& pdf) {
        const std::optional<PdfPageList> pages = ghostscriptPages(paths, pdf, gsTmp, Priority::BelowNormal, {});
        return pages ? pages->count : 0;
    };
    EXPECT_EQ(count(fixtures + "/test_pdf.pdf"), 4);
    EXPECT_EQ(count(fixtures + "/one-page.pdf"), 1);
    writeFile(root + "src/broken.pdf", "%PDF-1.4\nnot a document\n");
    EXPECT_EQ(count(root + "src/broken.pdf"), 0);
    EXPECT_EQ(entriesOf(root), (std::set<std::string>{"outside", "src"})) << "the link is removed again";
}

}  // namespace
