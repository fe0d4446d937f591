// SPDX-License-Identifier: GPL-3.0-or-later
// Which file each converted picture becomes, and what a failed picture leaves behind.

#include <filesystem>
#include <optional>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "pipeline/Pack.h"
#include "pipeline/Stages.h"
#include "pipeline/WorkingName.h"

using namespace convert_test;

namespace {

// A record whose temporary directory is `dir`, listing `files` (relative names) with their sizes.
struct Book {
    // Paths are joined by plain concatenation, so `dir` must end with a slash: "/t/tmp/" gives the
    // record path "/t/tmp/Book.cbz". The constructor creates no file at that path.
    explicit Book(const std::string& dir)
    {
        record.path = dir + "Book.cbz";
        record.tmpDirectory = dir;
    }
    // The size is only written into the record, not measured, so it has to be given to match the
    // picture made on disk.
    void add(const std::string& path, Size size)
    {
        record.files.push_back({record.tmpDirectory + path, size.width, size.height});
    }
    // The failure the conversion ended with, if any.
    std::optional<std::string> convert(const ConversionOptions& options = {})
    {
        // The conversion is called directly here, not through the worker, so its failure is read
        // from the local job before that job goes out of scope. Tests that use runOnWorker read
        // the record's status and failure reason instead.
        Job job = makeJob(record, Convert, options);
        convertPictures(job);
        return job.failure;
    }
    SourceFile record;
};

// The parameter is the output extension as set in the options, with or without its leading dot;
// both forms must give the same names.
class OutputExtensionTest : public testing::TestWithParam<const char*> {};

TEST_P(OutputExtensionTest, ReplacesTheExtensionOfTheFileName)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp + "vol.2/");
    makePicture(tmp + "a.png", 30, 40);
    makePicture("png:" + tmp + "noext", 31, 41);
    makePicture(tmp + "vol.2/b.jpg", 32, 42);
    Book book(tmp);
    book.add("a.png", {30, 40});
    book.add("noext", {31, 41});
    book.add("vol.2/b.jpg", {32, 42});
    ConversionOptions options;
    options.outputExtension = GetParam();
    LogCapture log;
    book.convert(options);

    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"a.webp", "noext.webp", "vol.2/b.webp"}));
    EXPECT_EQ(pictureSize(tmp + "a.webp"), (Size{30, 40}));
    EXPECT_EQ(pictureSize(tmp + "noext.webp"), (Size{31, 41}));
    EXPECT_TRUE(isWebp(tmp + "vol.2/b.webp"));
    EXPECT_TRUE(withoutEncoderRoad(log.lines()).empty());
}

// Test names may hold only letters, digits and underscores, so ".webp" cannot name its own row;
// the row index picks the label instead.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutDot, OutputExtensionTest, testing::Values("webp", ".webp"),
                         [](const auto& row) { return row.index == 0 ? "Plain" : "Dotted"; });

TEST(ConvertNamesTest, NeverOverwritesAnotherFileOfTheSource)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + "001.jpg", 40, 40);
    makePicture(tmp + "001.png", 50, 50);
    makePicture(tmp + "001.webp", 60, 60);
    Book book(tmp);
    book.add("001.jpg", {40, 40});
    book.add("001.png", {50, 50});
    book.add("001.webp", {60, 60});
    LogCapture log;
    book.convert();

    // 001.webp is converted onto itself; the others keep their pictures under new names.
    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"001 (2).webp", "001 (3).webp", "001.webp"}));
    EXPECT_EQ(pictureSize(tmp + "001 (2).webp"), (Size{40, 40}));
    EXPECT_EQ(pictureSize(tmp + "001 (3).webp"), (Size{50, 50}));
    EXPECT_EQ(pictureSize(tmp + "001.webp"), (Size{60, 60}));
    EXPECT_TRUE(isWebp(tmp + "001 (2).webp"));
    EXPECT_TRUE(withoutEncoderRoad(log.lines()).empty());
}

TEST(ConvertNamesTest, NamesImageMagickWouldExpandAreConvertedAsTheyAre)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::vector<std::string> names{"evil*.png", "a[1].png", "%d.png", "x{y}.png", "?.png", "-page.png"};
    Book book(tmp);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int side = 20 + static_cast<int>(i);
        makePicture("png:" + tmp + "tmpname", side, side);
        ASSERT_EQ(std::rename((tmp + "tmpname").c_str(), (tmp + names[i]).c_str()), 0);
        book.add(names[i], {side, side});
    }
    // A page that really is text: if a pattern were expanded, its content would land somewhere.
    writeFile(tmp + "evil.png", "text:/etc/passwd\n");
    book.add("evil.png", {-1, -1});
    LogCapture log;
    book.convert();

    EXPECT_EQ(filesBelow(tmp),
              (std::vector<std::string>{"%d.webp", "-page.webp", "?.webp", "a[1].webp", "evil*.webp", "evil.png",
                                        "x{y}.webp"}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int side = 20 + static_cast<int>(i);
        const std::string output = tmp + names[i].substr(0, names[i].size() - 4) + ".webp";
        EXPECT_EQ(pictureSize(output), (Size{side, side})) << output;
    }
    EXPECT_EQ(readFile(tmp + "evil.png"), "text:/etc/passwd\n");
    // By its first bytes it is no picture: it is kept as it is and never shown to ImageMagick.
    EXPECT_EQ(withoutEncoderRoad(log.lines()),
              (std::vector<std::string>{"Kept 1 files that are not pictures unchanged"}));
}

// The first two values spoil the input and keep the configured converter; the other three keep a
// good input and put a faulty converter in its place.
enum class Failure { NotAPicture, MissingInput, ToolMissing, ToolKilled, ToolWritesNothing };

struct FailureCase {
    const char* name;
    Failure failure;
    const char* logLine;  // "%s" stands for the input path
};

class ConvertFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ConvertFailureTest, LogsAndLeavesTheInputAsItWas)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::string input = tmp + "page 1.png";
    if (c.failure == Failure::NotAPicture)
        writeFile(input, "not a picture\n");
    else if (c.failure != Failure::MissingInput)
        makePicture(input, 30, 30);
    const std::string before = readFile(input);

    std::string fakeTool = dir.folder() + "no-such-convert";
    if (c.failure == Failure::ToolKilled)
        makeExecutable(fakeTool, "#!/bin/sh\nkill -KILL $$\n");
    if (c.failure == Failure::ToolWritesNothing)
        makeExecutable(fakeTool, "#!/bin/sh\nexit 0\n");
    const bool fake = c.failure == Failure::ToolMissing || c.failure == Failure::ToolKilled ||
        c.failure == Failure::ToolWritesNothing;
    ToolPathOverride tool(&JobPaths::magickPath, fake ? fakeTool : testsupport::testContext().options().magickPath);

    Book book(tmp);
    book.add("page 1.png", {30, 30});
    LogCapture log;
    // The stand-ins stand for ImageMagick; the built-in encoder's failures are its own tests.
    ConversionOptions options;
    options.encoder = "imagemagick";
    const std::optional<std::string> failure = book.convert(options);

    std::string expected = c.logLine;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, input);
    // A book whose every picture failed is not packed as its originals: it fails.
    if (c.failure == Failure::NotAPicture) {
        EXPECT_EQ(withoutEncoderRoad(log.lines()), std::vector<std::string>{expected});
        EXPECT_FALSE(failure);
    } else {
        const std::string none = "No picture of " + book.record.path + " could be converted";
        EXPECT_EQ(withoutEncoderRoad(log.lines()), (std::vector<std::string>{expected, none}));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->substr(0, none.size() + 1), none + "\n");
    }
    EXPECT_EQ(readFile(input), before);
    EXPECT_EQ(filesBelow(tmp),
              c.failure == Failure::MissingInput ? std::vector<std::string>{} : std::vector<std::string>{"page 1.png"});
}

INSTANTIATE_TEST_SUITE_P(
    All, ConvertFailureTest,
    testing::Values(FailureCase{"NotAPicture", Failure::NotAPicture, "Kept 1 files that are not pictures unchanged"},
                    FailureCase{"MissingInput", Failure::MissingInput, "Error converting %s"},
                    FailureCase{"ToolMissing", Failure::ToolMissing, "CreateProcess failed (2)"},
                    FailureCase{"ToolKilled", Failure::ToolKilled, "Could not get status code from converter"},
                    FailureCase{"ToolWritesNothing", Failure::ToolWritesNothing, "Error converting %s"}),
    [](const auto& row) { return std::string(row.param.name); });

// The book fails only when none of its pictures converted, and then with what the converter said.
struct BookFailureCase {
    const char* name;
    const char* extra;   // the ImageMagick options
    bool secondDamaged;  // the second page is a cut-off PNG
    // The result expected for the whole book, not for a single page.
    bool fails;
};

class BookFailureTest : public testing::TestWithParam<BookFailureCase> {};

TEST_P(BookFailureTest, FailsOnlyWhenNoPictureConverted)
{
    const BookFailureCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + "1.png", 30, 30);
    makePicture(tmp + "2.png", 30, 30);
    // Forty bytes hold the 8-byte PNG signature, the 25-byte header chunk and 7 bytes of what
    // follows. The file therefore still begins as a PNG of 30 x 30, but its pixel data is missing.
    if (c.secondDamaged)
        writeFile(tmp + "2.png", readFile(tmp + "2.png").substr(0, 40));
    Book book(tmp);
    book.add("1.png", {30, 30});
    book.add("2.png", {30, 30});
    ConversionOptions options;
    // makeJob copies this into the job's imExtraParams, which is how an option the converter
    // refuses reaches every page of the book.
    options.extra = c.extra;
    LogCapture log;
    const std::optional<std::string> failure = book.convert(options);

    if (!c.fails) {
        // The streamed text is evaluated only when the check fails, so `*failure` is not read
        // while the optional is empty.
        EXPECT_FALSE(failure) << *failure;
        EXPECT_TRUE(std::filesystem::exists(tmp + "1.webp"));
        return;
    }
    // This has to be an ASSERT: the checks below dereference `failure`, which must not happen when
    // it is empty.
    ASSERT_TRUE(failure);
    const std::string none = "No picture of " + book.record.path + " could be converted";
    EXPECT_EQ(log.lines().back(), none);
    // The reason ends with the converter's own complaint.
    EXPECT_EQ(failure->rfind(none + "\nconvert: unrecognized option `-no-such-option'", 0), 0u) << *failure;
    // Neither page converted, so both originals must still be there and no .webp beside them.
    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"1.png", "2.png"}));
}

INSTANTIATE_TEST_SUITE_P(All, BookFailureTest,
                         testing::Values(BookFailureCase{"OptionTheConverterRefuses", "-no-such-option", false, true},
                                         BookFailureCase{"OnePageOfTwoDamaged", "-quality 75", true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ImageMagick processes that run side by side keep to one thread each; one alone keeps its own.
class MagickThreads : public testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(MagickThreads, AreLimitedOnlyWhenProcessesRunSideBySide)
{
    const auto [processes, want] = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    // A stand-in that writes what it was given for the thread limit as the converted page.
    const std::string fake = dir.folder() + "fake-convert";
    makeExecutable(fake,
                   "#!/bin/sh\nfor a in \"$@\"; do out=$a; done\n"
                   "printf '%s' \"${MAGICK_THREAD_LIMIT-none}\" > \"$out\"\n");
    ToolPathOverride tool(&JobPaths::magickPath, fake);
    Book book(tmp);
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        makePicture(tmp + name, 40, 40);
        book.add(name, {40, 40});
    }
    ConversionOptions options;
    options.toolProcesses = processes;
    options.encoder = "imagemagick";
    EXPECT_FALSE(book.convert(options));

    for (const char* name : {"1.webp", "2.webp", "3.webp"})
        EXPECT_EQ(readFile(tmp + name), want) << name;
}

// The pair (1, "none") expects the variable to be absent, and (3, "1") expects a limit of one
// thread. The rows are named Processes1 and Processes3.
INSTANTIATE_TEST_SUITE_P(All, MagickThreads, testing::Values(std::make_pair(1, "none"), std::make_pair(3, "1")),
                         [](const auto& row) { return "Processes" + std::to_string(row.param.first); });

// A page that declares 60000 x 60000 pixels (its header says so; its data is a few bytes) is
// never handed to the converter, which would decode it for minutes: it stays as it came.
TEST(ConvertBoundTest, PageBeyondThePixelBoundStaysAsItCame)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    const std::string huge = tmp + "huge.png";
    ASSERT_EQ(runTool({"python3", "-c",
                       "import struct, sys, zlib\n"
                       "def chunk(kind, data):\n"
                       "    return struct.pack('>I', len(data)) + kind + data + "
                       "struct.pack('>I', zlib.crc32(kind + data))\n"
                       "ihdr = struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0)\n"
                       "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + "
                       "chunk(b'IDAT', zlib.compress(b'\\0' * 60001)) + chunk(b'IEND', b'')\n"
                       "open(sys.argv[1], 'wb').write(png)\n",
                       huge}),
              0);
    makePicture(tmp + "small.png", 60, 60);
    const std::string before = readFile(huge);
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = tmp;
    Job job = makeJob(record, Convert);
    analyseContent(job, tmp);
    LogCapture log;
    convertPictures(job);

    EXPECT_FALSE(job.failure);
    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"huge.png", "small.webp"}));
    EXPECT_EQ(readFile(huge), before);
    EXPECT_EQ(withoutEncoderRoad(log.lines()).front(),
              "Kept " + huge + " unchanged, 60000 x 60000 pixels is more than a page may have (at most 15000 x 15000)");
}

// On a file system without hard links the picture itself is renamed for ImageMagick. Here
// another program takes its name meanwhile: the picture is not left hidden, and the file fails,
// to be unpacked again.
TEST(ConvertNamesTest, APictureThatCannotGetItsNameBackFailsTheFile)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + "page 1.png", 30, 30);
    const std::string before = readFile(tmp + "page 1.png");
    const std::string fakeTool = dir.folder() + "convert";
    makeExecutable(fakeTool, "#!/bin/sh\necho taken > 'page 1.png'\nexit 1\n");
    ToolPathOverride tool(&JobPaths::magickPath, fakeTool);
    ConversionOptions noHardLinks;
    noHardLinks.nameCalls.emplace().link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    Book book(tmp);
    book.add("page 1.png", {30, 30});
    LogCapture log;
    noHardLinks.encoder = "imagemagick";
    runOnWorker(book.record, {Convert, Pack}, noHardLinks);

    EXPECT_EQ(withoutEncoderRoad(log.lines()),
              (std::vector<std::string>{"Converting " + book.record.path, "Error converting " + tmp + "page 1.png",
                                        "Could not restore the name of " + tmp + "page 1.png, it is left as " + tmp +
                                            "page 1 (2).png",
                                        "Skipped packing " + book.record.path + ": an earlier stage failed"}));
    EXPECT_EQ(filesBelow(tmp), (std::vector<std::string>{"page 1 (2).png", "page 1.png"}));
    EXPECT_EQ(readFile(tmp + "page 1 (2).png"), before);
    EXPECT_EQ(book.record.status.load(), SourceFile::Failed);
    EXPECT_EQ(book.record.failureReason(), "Could not restore the name of " + tmp + "page 1.png");
    EXPECT_TRUE(book.record.unpackNeeded.load());
}

// Both "" and "." leave nothing to use as an extension once a leading dot is set aside.
class EmptyExtensionTest : public testing::TestWithParam<const char*> {};

TEST_P(EmptyExtensionTest, IsRefusedBeforeAnyPictureAndTheWorkerGoesOn)
{
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string tmp = dir.folder() + "tmp/";
    makeDirectories(tmp);
    makePicture(tmp + "001.png", 30, 30);
    const std::string before = readFile(tmp + "001.png");
    Book book(tmp);
    book.add("001.png", {30, 30});
    ConversionOptions options;
    options.outputExtension = GetParam();
    LogCapture log;
    runOnWorker(book.record, {Convert, Pack}, options);

    EXPECT_EQ(withoutEncoderRoad(log.lines()),
              (std::vector<std::string>{"Converting " + book.record.path, "No output extension set, conversion skipped",
                                        "Skipped packing " + book.record.path + ": an earlier stage failed"}));
    EXPECT_EQ(readFile(tmp + "001.png"), before);
    EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{"001.png"});
    EXPECT_EQ(filesBelow(dir.folder() + "out/"), std::vector<std::string>{});
    EXPECT_EQ(book.record.status.load(), SourceFile::Failed);
    EXPECT_EQ(book.record.failureReason(), "No output extension set, " + book.record.path + " not converted");
    EXPECT_FALSE(book.record.outputSizeKnown.load());
}

INSTANTIATE_TEST_SUITE_P(All, EmptyExtensionTest, testing::Values("", "."),
                         [](const auto& row) { return row.index == 0 ? "Empty" : "DotOnly"; });

// File systems that lack what working names and packing use first (FAT has neither hard links
// nor RENAME_NOREPLACE): a book still converts whole, and nothing is replaced or left hidden.
struct MissingCallsCase {
    const char* name;
    // Makes workingNameLink fail with EPERM for this row.
    bool noLinks;
    // Makes noReplaceRename fail with EINVAL, the error Linux gives when a file system does not
    // support the no-replace flag.
    bool noNoReplace;
};

// GoogleTest finds this by argument type and prints the row's name; without it a struct like this
// is shown as raw bytes.
void PrintTo(const MissingCallsCase& row, std::ostream* os) { *os << row.name; }

class MissingFileSystemCalls : public testing::TestWithParam<MissingCallsCase> {};

TEST_P(MissingFileSystemCalls, ABookStillConvertsWhole)
{
    const MissingCallsCase& c = GetParam();
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string content = dir.folder() + "content/";
    makeDirectories(content);
    makePicture(content + "p[1]*.png", 20, 30, "plasma:");
    makePicture(content + "p2.png", 24, 30, "plasma:");
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    zipDirectory(content, record.path);
    ConversionOptions options;
    NameCalls& calls = options.nameCalls.emplace();
    if (c.noLinks)
        calls.link = [](const char*, const char*) {
            errno = EPERM;
            return -1;
        };
    if (c.noNoReplace)
        calls.noReplaceRename = [](const char*, const char*) {
            errno = EINVAL;
            return -1;
        };
    runOnWorker(record, {Unpack, Convert, Pack}, options);

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    std::vector<std::string> entries;
    for (const auto& entry : listArchive(dir.folder() + "out/Book.cbz"))
        entries.push_back(entry.path);
    EXPECT_EQ(entries, (std::vector<std::string>{"p2.webp", "p[1]*.webp"}));
    testsupport::testContext().packNames().releaseKept();
    EXPECT_EQ(filesBelow(dir.folder() + "out/"), std::vector<std::string>{"Book.cbz"});
}

INSTANTIATE_TEST_SUITE_P(All, MissingFileSystemCalls,
                         testing::Values(MissingCallsCase{"NoHardLinks", true, false},
                                         MissingCallsCase{"NoRenameNoReplace", false, true},
                                         MissingCallsCase{"NeitherAsOnFat", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Page names holding what a tool's listing is made of (line feeds, its field names, its
// separator line, a carriage return): the book converts, and the archive holds each name whole.
struct AwkwardNameCase {
    // Used as the test's name, so it must stay free of the odd characters that `page` carries.
    const char* name;
    const char* page;  // without its extension
};

void PrintTo(const AwkwardNameCase& row, std::ostream* os) { *os << row.name; }

class AwkwardPageNames : public testing::TestWithParam<AwkwardNameCase> {};

// The names of a zip's entries, each ended by a NUL byte, as Python's zipfile reads them.
std::string entryNamesByPython(const std::string& archive)
{
    // NUL cannot occur in a file name, while a line feed can and does here, so only NUL marks the
    // end of a name reliably.
    std::string names;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string. The "surrogateescape" handler writes undecodable bytes back as they were
    // instead of raising an error.
    EXPECT_EQ(runTool({"python3", "-c",
                       "import sys, zipfile\n"
                       "for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()):\n"
                       "    sys.stdout.buffer.write(n.encode('utf-8', 'surrogateescape') + b'\\0')\n",
                       archive},
                      &names),
              0);
    return names;
}

TEST_P(AwkwardPageNames, ConvertAndKeepTheirNames)
{
    const std::string page = GetParam().page;
    TempDir dir;
    useTools(dir.folder() + "out/");
    const std::string content = dir.folder() + "content/";
    makeDirectories(content);
    makePicture(content + page + ".png", 20, 30, "plasma:");
    makePicture(content + "z.png", 24, 30, "plasma:");
    SourceFile record;
    record.path = dir.folder() + "Book.cbz";
    record.tmpDirectory = dir.folder() + "tmp/Book.cbz/";
    zipDirectory(content, record.path);
    runOnWorker(record, {Unpack, Convert, Pack});

    ASSERT_EQ(record.status.load(), SourceFile::Done) << record.failureReason();
    // The NULs are added as single characters, because a "\0" inside a C string literal would end
    // it there. For the page "a\nb" the expected text is "a\nb.webp", NUL, "z.webp", NUL; every
    // page name starts with "a", so it sorts first.
    EXPECT_EQ(entryNamesByPython(dir.folder() + "out/Book.cbz"), page + ".webp" + '\0' + "z.webp" + '\0');
}

// The rows imitate the "Path = " and "Folder = " lines that listArchive looks for, a separator
// line, and bare line ends.
INSTANTIATE_TEST_SUITE_P(All, AwkwardPageNames,
                         testing::Values(AwkwardNameCase{"LineFeed", "a\nb"},
                                         AwkwardNameCase{"ListingField", "a\nPath = c"},
                                         AwkwardNameCase{"ListingSeparator", "a\n----------\nPath = c"},
                                         AwkwardNameCase{"FolderField", "a\nFolder = +"},
                                         AwkwardNameCase{"CarriageReturnAndFeed", "a\r\nb"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
