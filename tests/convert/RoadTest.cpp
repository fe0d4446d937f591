// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of one source file through the real worker and the real tools:
// unpack (or render), convert, pack, and the archive a comic reader then opens.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "pipeline/OutputNames.h"

using namespace convert_test;

namespace {

// Sends whole books through runOnWorker and judges them by unpacking the packed archive again. A
// Road owns the temporary directory, the output path and the record. A test puts its source at
// record.path and runs the stages; then expectArchiveMatches, where used, compares the archive
// with a reference folder and leaves it unpacked in check/. The PDF tests further down look at how
// rendered pages are encoded and how many lie uncompressed on disk at once, which a second thread
// counts while the worker runs.
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct Road {
    explicit Road(const std::string& sourceName) : out(dir.folder() + "out/")
    {
        useTools(out);
        makeDirectories(dir.folder() + "src/");
        record.path = dir.folder() + "src/" + sourceName;
        record.tmpDirectory = dir.folder() + "tmp/" + sourceName + "/";
    }

    std::string archive() const { return out + replaceExtension(fileNameOf(record.path), ".cbz"); }

    // The packed archive holds, for every file of `reference` (the source unpacked by another
    // tool, without junk), its picture as WebP of `pct` percent of the size, or, not resized,
    // the original picture unchanged where that is smaller; the other files unchanged; all
    // stored. No page grows, and the archive is no larger than the files plus a stored zip's
    // own records.
    void expectArchiveMatches(const std::string& reference, int pct, std::size_t expectedPictures)
    {
        EXPECT_EQ(record.status.load(), SourceFile::Done);
        // The size is read only once its flag is set. A failed ASSERT leaves this function but not
        // the test that called it, so the caller's later checks still run.
        ASSERT_TRUE(record.outputSizeKnown.load());
        EXPECT_EQ(record.outputSize, readFile(archive()).size());
        EXPECT_FALSE(exists(record.tmpDirectory));

        const auto entries = listArchive(archive());
        std::vector<std::string> paths;
        std::size_t records = 22;
        for (const auto& entry : entries) {
            paths.push_back(entry.path);
            // Allowance for the zip's own bytes: 200 per entry plus the path twice, as a zip holds
            // each path in the local header and again in the central directory. An entry
            // "001.webp" adds 200 + 2 * 8 = 216.
            records += 200 + 2 * entry.path.size();
            if (!entry.folder) {
                EXPECT_EQ(entry.method, "Store") << entry.path;
            }
        }
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));

        const std::string check = dir.folder() + "check/";
        extractArchive(archive(), check);
        std::vector<std::string> expectedFiles;
        std::size_t pictures = 0;
        std::size_t referenceBytes = 0;
        std::size_t outputBytes = 0;
        for (const auto& name : filesBelow(reference)) {
            // Junk stays out of the expected list, so the comparison of file lists below fails if
            // any of it was packed.
            if (name.starts_with("__MACOSX/"))
                continue;
            const std::string original = readFile(reference + name);
            referenceBytes += original.size();
            const Size size = pictureSize(reference + name);
            if (size.width < 0) {
                expectedFiles.push_back(name);
                EXPECT_EQ(readFile(check + name), original) << name;
                outputBytes += original.size();
                continue;
            }
            ++pictures;
            const std::string converted = replaceExtension(name, ".webp");
            // A missing WebP is accepted only at 100%, where the original must then be there
            // unchanged. At any other percentage it falls through to the checks below and fails.
            if (pct == 100 && !exists(check + converted)) {
                expectedFiles.push_back(name);
                EXPECT_EQ(readFile(check + name), original) << name;
                outputBytes += original.size();
                continue;
            }
            expectedFiles.push_back(converted);
            EXPECT_TRUE(isWebp(check + converted)) << converted;
            // Whole-number division drops fractions: 90x120 at 50 gives 45x60. Pages meant for 50%
            // should have even sides, so that rounding plays no part.
            EXPECT_EQ(pictureSize(check + converted), (Size{size.width * pct / 100, size.height * pct / 100}))
                << converted;
            const std::size_t bytes = readFile(check + converted).size();
            if (pct == 100) {
                EXPECT_LT(bytes, original.size()) << converted;
            }
            outputBytes += bytes;
        }
        // The new extension can change the order: "p.png" comes before "p.txt", but "p.webp" after
        // it. The list is compared element by element, so it has to be sorted again.
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(filesBelow(check), expectedFiles);
        EXPECT_EQ(pictures, expectedPictures);
        if (pct == 100) {
            EXPECT_LE(outputBytes, referenceBytes);
        }
        EXPECT_LE(readFile(archive()).size(), outputBytes + records + zipComment(archive()).size());
    }

    // Has to stay declared before `out`: members are initialised in the order of their
    // declaration, and the constructor builds `out` from dir.folder().
    TempDir dir;
    std::string out;
    SourceFile record;
};

struct FixtureCase {
    const char* name;
    const char* file;
    std::size_t pictures;
    const char* comment = "";  // how the archive comment of the output starts and ends
    const char* commentEnd = "";
};

class RealFixtureRoadTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(RealFixtureRoadTest, EndsAsAStoredWebpArchive)
{
    const FixtureCase& c = GetParam();
    Road road(c.file);
    const std::string original = readFile(std::string(INKFOLD_REAL_FIXTURES) + "/" + c.file);
    writeFile(road.record.path, original);
    const bool pdf = road.record.path.ends_with(".pdf");
    runOnWorker(road.record, {pdf ? RenderPdf : Unpack, Convert, Pack});

    const std::string reference = road.dir.folder() + "reference/";
    if (pdf) {
        makeDirectories(reference);
        // Stands in for unpacking by another tool: Ghostscript renders the reference pages itself.
        // Names and picture sizes are compared at 100%, so the 40 dpi and the three-digit names
        // must match what the worker's own rendering gives.
        ASSERT_EQ(runTool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r40x40",
                           "-sOutputFile=" + reference + "%03d.png", road.record.path}),
                  0);
    } else {
        extractArchive(road.record.path, reference);
    }
    road.expectArchiveMatches(reference, 100, c.pictures);
    EXPECT_EQ(readFile(road.record.path), original);
    const std::string comment = zipComment(road.archive());
    EXPECT_TRUE(comment.starts_with(c.comment)) << comment;
    EXPECT_TRUE(comment.ends_with(c.commentEnd)) << comment;
    // An empty prefix and suffix match any text, so for rows without an expected comment the two
    // checks above prove nothing. Those rows must have no comment at all.
    if (std::string(c.comment).empty()) {
        EXPECT_EQ(comment, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, RealFixtureRoadTest,
    testing::Values(
        FixtureCase{"Zip", "Captain Science #001.cbz", 5}, FixtureCase{"SevenZip", "Captain Science #001.cb7", 5},
        FixtureCase{"TarXz", "Captain Science #001-cix.cbt", 5},
        FixtureCase{"Rar", "Captain Science #001-cbi.cbr", 5,
                    "{\n  \"appID\": \"comicbox dev\",\n  \"lastModified\": \"1970-01-01T00:00:00Z\",",
                    "\"volume\": 1950\n  },\n  \"schema\": "
                    // With the comment's own last line feed.
                    "\"https://github.com/ajslater/comicbox/blob/main/schemas/comic-book-info-v1.0.schema.json\"\n}\n"},
        FixtureCase{"MacResourceFork", "macos_resource_fork.cbz", 2}, FixtureCase{"Pdf", "test_pdf.pdf", 4},
        FixtureCase{"OnePagePdf", "one-page.pdf", 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RoadTest, GeneratedBookWithAwkwardNamesIsResizedAndKeepsItsOtherFiles)
{
    // The byte 0xE9 followed by a dot is not valid UTF-8, so the name must pass through every
    // stage as plain bytes. The quotes, spaces and # would be split or misread if a path reached a
    // shell unquoted.
    const std::string sourceName = "My \"Book\" #1 caf\xe9.cbz";
    Road road(sourceName);
    const std::string content = road.dir.folder() + "content/";
    makeDirectories(content + "pages/");
    makeDirectories(content + "sub dir/");
    makePicture(content + "pages/001 page.jpg", 120, 160);
    makePicture(content + "pages/002 'it''s' \"q\".png", 100, 150, "plasma:");
    makePicture(content + "sub dir/#3 caf\xe9.jpg", 90, 120);
    writeFile(content + "ComicInfo.xml", "<?xml version=\"1.0\"?>\n<ComicInfo><Title>Book</Title></ComicInfo>\n");
    writeFile(content + "notes.txt", "some notes\n");
    writeFile(content + ".hidden", "hidden\n");
    writeFile(content + "README", "no extension\n");
    zipDirectory(content, road.record.path);
    const std::string original = readFile(road.record.path);

    ConversionOptions options;
    options.resize.resizeMode = ResizeCfg::Regular;
    options.resize.resizePct = 50;
    LogCapture log;
    runOnWorker(road.record, {Unpack, Convert, Pack}, options);

    EXPECT_EQ(fileNameOf(road.archive()), "My \"Book\" #1 caf\xe9.cbz");
    // Also unpacks the archive into check/, which the following checks read, so it has to come
    // first.
    road.expectArchiveMatches(content, 50, 3);
    EXPECT_EQ(filesBelow(road.dir.folder() + "check/"),
              (std::vector<std::string>{".hidden", "ComicInfo.xml", "README", "notes.txt", "pages/001 page.webp",
                                        "pages/002 'it''s' \"q\".webp", "sub dir/#3 caf\xe9.webp"}));
    EXPECT_EQ(readFile(road.record.path), original);
    // The files that are no pictures reach the archive as they were, without an error line.
    EXPECT_EQ(readFile(road.dir.folder() + "check/ComicInfo.xml"), readFile(content + "ComicInfo.xml"));
    EXPECT_EQ(readFile(road.dir.folder() + "check/notes.txt"), "some notes\n");
    const auto lines = log.lines();
    // The four are ComicInfo.xml, notes.txt, .hidden and README; the summary line must appear
    // exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Kept 4 files that are not pictures unchanged"), 1);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
}

TEST(RoadTest, AnEmptyArchiveFailsAndIsNeverConvertedOrPacked)
{
    Road road("empty.cbz");
    writeFile(road.record.path, readFile(std::string(INKFOLD_REAL_FIXTURES) + "/empty.cbz"));
    LogCapture log;
    // All three stages are queued although the first will fail. The later two must still be taken
    // off the queue, each with its own skip line, so that pendingJobs comes down to 0.
    runOnWorker(road.record, {Unpack, Convert, Pack});

    const std::string& path = road.record.path;
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Archive content: 0 files", "No pictures in " + path,
                                        "Skipped converting " + path + ": an earlier stage failed",
                                        "Skipped packing " + path + ": an earlier stage failed"}));
    EXPECT_EQ(road.record.status.load(), SourceFile::Failed);
    EXPECT_EQ(road.record.failureReason(), "No pictures in " + path);
    EXPECT_EQ(road.record.pendingJobs.load(), 0);
    EXPECT_FALSE(road.record.outputSizeKnown.load());
    EXPECT_EQ(filesBelow(road.out), std::vector<std::string>{});
}

}  // namespace

namespace {

// Text rendered from a PDF is a few grey levels: it is encoded lossless, as a PNG of the same
// levels would be, so a text PDF that embeds its font (as text PDFs do) ends smaller than it
// came; a photo page beside the text stays lossy.
// A text page whose pixels decide it lossless is encoded in its final form as soon as it is
// rendered, unless the settings ask ImageMagick for more than a quality: only then, or for a
// photo page, does a compact PNG stand between the render and the conversion.
struct RenderedCase {
    const char* name;
    bool photoPage;
    const char* extra;               // ImExtraParams
    std::vector<const char*> kinds;  // each page's WebP kind, in page order
    bool compactPngs;                // whether a PNG of a page was ever made
};

// The most files `counted` finds at once below `root` until `done` is set.
template <typename Counted>
void watchFiles(const std::string& root, const std::atomic<bool>& done, Counted counted, std::size_t& peak)
{
    while (!done.load()) {
        std::size_t files = 0;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error))
            if (counted(it->path().string()))
                ++files;
        peak = std::max(peak, files);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class RenderedPdfRoad : public testing::TestWithParam<RenderedCase> {};

TEST_P(RenderedPdfRoad, TextPagesAreLosslessAndPhotosLossy)
{
    const RenderedCase& c = GetParam();
    Road road("Book.pdf");
    testsupport::testContext().setGsParams("-sDEVICE=ppmraw -r150x150");
    testsupport::testContext().setGsFilePattern("%03d.ppm");
    const std::string src = road.dir.folder() + "src/";
    writeFile(src + "text.ps",
              "%!PS\n/Bookman-Light findfont 11 scalefont setfont\n"
              "1 1 3 { /p exch def 72 720 moveto 1 1 45 { /l exch def gsave (Page ) show\n"
              "p 3 string cvs show (, line ) show l 3 string cvs show\n"
              "(: a line of text that differs from the others by its numbers.) show grestore\n"
              "0 -14 rmoveto } for showpage } for\n");
    const std::string text = c.photoPage ? src + "text.pdf" : road.record.path;
    ASSERT_EQ(runTool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dSubsetFonts=false",
                       "-sOutputFile=" + text, src + "text.ps"}),
              0);
    if (c.photoPage) {
        ASSERT_EQ(runTool({"convert", "-size", "600x800", "-seed", "30", "plasma:fractal", "-quality", "90",
                           src + "photo.jpg"}),
                  0);
        ASSERT_EQ(runTool({"img2pdf", src + "photo.jpg", "-o", src + "photo.pdf"}), 0);
        ASSERT_EQ(runTool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + road.record.path, src + "photo.pdf", text}),
                  0);
    }
    road.record.fileSize = readFile(road.record.path).size();
    const std::string tmp = road.dir.folder() + "tmp/";
    makeDirectories(tmp);
    std::atomic<bool> done{false};
    std::size_t pngs = 0;
    const auto isPng = [](const std::string& path) { return path.ends_with(".png"); };
    std::thread watcher([&] { watchFiles(tmp, done, isPng, pngs); });
    ConversionOptions options;
    options.extra = c.extra;
    runOnWorker(road.record, {RenderPdf, Convert, Pack}, options);
    done.store(true);
    watcher.join();

    ASSERT_EQ(road.record.status.load(), SourceFile::Done);
    const std::string check = road.dir.folder() + "check/";
    extractArchive(road.archive(), check);
    std::vector<std::string> kinds;
    for (const std::string& name : filesBelow(check)) {
        const std::string bytes = readFile(check + name);
        kinds.push_back(!isWebp(check + name)                         ? "no webp"
                            : bytes.find("VP8L") != std::string::npos ? "lossless"
                                                                      : "lossy");
    }
    EXPECT_EQ(kinds, std::vector<std::string>(c.kinds.begin(), c.kinds.end()));
    EXPECT_EQ(pngs > 0, c.compactPngs);
    if (!c.photoPage) {
        EXPECT_LT(readFile(road.archive()).size(), road.record.fileSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, RenderedPdfRoad,
    testing::Values(RenderedCase{"TextPdf", false, "-quality 75", {"lossless", "lossless", "lossless"}, false},
                    RenderedCase{"TextPdfWithAnOptionOfTheirOwn",
                                 false,
                                 "-quality 75 -sharpen 0x1",
                                 {"lossless", "lossless", "lossless"},
                                 true},
                    RenderedCase{
                        "PhotoAndText", true, "-quality 75", {"lossy", "lossless", "lossless", "lossless"}, true}),
    [](const auto& row) { return std::string(row.param.name); });

class LongPdfRoad : public testing::TestWithParam<int> {};

// However long the document, the temporary disk holds a few uncompressed pages per process at
// once: each is made compact as soon as its range is rendered. The book still has every page.
TEST_P(LongPdfRoad, HoldsAFewUncompressedPagesAtOnce)
{
    const int processes = GetParam();
    constexpr int pageCount = 40;
    Road road("Long.pdf");
    testsupport::testContext().setGsParams("-sDEVICE=ppmraw -r100x100");
    testsupport::testContext().setGsFilePattern("%03d.ppm");
    const std::string src = road.dir.folder() + "src/";
    writeFile(src + "long.ps",
              "%!PS\n/Bookman-Light findfont 14 scalefont setfont\n"
              "1 1 40 { /p exch def 72 720 moveto 1 1 p { /l exch def gsave (Page ) show\n"
              "p 3 string cvs show (, line ) show l 3 string cvs show grestore\n"
              "0 -16 rmoveto } for showpage } for\n");
    ASSERT_EQ(runTool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                       "-sOutputFile=" + road.record.path, src + "long.ps"}),
              0);
    const std::string tmp = road.dir.folder() + "tmp/";
    makeDirectories(tmp);
    std::atomic<bool> done{false};
    std::size_t peak = 0;
    std::thread watcher([&] { watchFiles(tmp, done, isIntermediatePage, peak); });
    ConversionOptions options;
    options.toolProcesses = processes;
    runOnWorker(road.record, {RenderPdf, Convert, Pack}, options);
    done.store(true);
    watcher.join();

    EXPECT_GT(peak, 0U) << "the render was watched";
    EXPECT_LE(peak, static_cast<std::size_t>(4 * processes));
    ASSERT_EQ(road.record.status.load(), SourceFile::Done);
    const std::string check = road.dir.folder() + "check/";
    extractArchive(road.archive(), check);
    std::vector<std::string> expected;
    for (int page = 1; page <= pageCount; ++page) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.webp", page);
        expected.push_back(name);
    }
    EXPECT_EQ(filesBelow(check), expected);
    // The pages differ by their number of lines: one put in another's place shows.
    EXPECT_LT(readFile(check + "001.webp").size(), readFile(check + "040.webp").size());
}

INSTANTIATE_TEST_SUITE_P(Processes, LongPdfRoad, testing::Values(1, 4),
                         [](const auto& row) { return std::to_string(row.param) + "Processes"; });

}  // namespace
