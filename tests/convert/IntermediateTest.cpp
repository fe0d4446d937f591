// SPDX-License-Identifier: GPL-3.0-or-later
// Pages rendered from a PDF without compression: converted, written as PNG, or not packed, but
// never packed as they are.

#include <gtest/gtest.h>

#include "ConvertSupport.h"
#include "pipeline/Stages.h"

using namespace convert_test;

namespace {

enum class Page { Small, TooWideForWebp, Unreadable };

struct IntermediateCase {
    const char* name;
    const char* source;  // the source's file name: a PDF or an archive
    Page page;
    std::vector<std::string> archived;  // empty: not packed
    std::vector<std::string> log;       // "<page>" stands for the page's path
    std::string reason = {};            // how a failed row's reason begins
};

class IntermediatePage : public testing::TestWithParam<IntermediateCase> {};

TEST_P(IntermediatePage, IsConvertedOrNeverPacked)
{
    const IntermediateCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.folder() + "out/";
    useTools(out);
    const std::string tmp = dir.folder() + "tmp/book/";
    makeDirectories(tmp);
    makeDirectories(dir.folder() + "src/");
    const std::string source = dir.folder() + "src/" + c.source;
    writeFile(source, std::string(c.source).ends_with(".pdf") ? "%PDF-1.4\n" : "an archive\n");

    const std::string page = tmp + "001.ppm";
    Size size{20, 30};
    if (c.page == Page::Unreadable) {
        writeFile(page, "P6\n20 30\n255\nshort");
    } else if (c.page == Page::TooWideForWebp) {
        // Wider than WebP can hold; written by hand, since convert's own policy refuses it.
        size = {16500, 2};
        writeFile(page, "P6\n16500 2\n255\n" + std::string(16500 * 2 * 3, '\x80'));
    } else {
        makePicture(page, size.width, size.height);
    }
    SourceFile record;
    record.path = source;
    record.tmpDirectory = tmp;
    record.files.push_back({page, size.width, size.height});

    LogCapture log;
    runOnWorker(record, {Convert, Pack});

    const std::string stem = std::string(c.source).substr(0, std::string(c.source).rfind('.'));
    const auto filled = [&](std::string line) {
        for (auto at = line.find("<page>"); at != std::string::npos; at = line.find("<page>"))
            line.replace(at, 6, page);
        for (auto at = line.find("<source>"); at != std::string::npos; at = line.find("<source>"))
            line.replace(at, 8, source);
        return line;
    };
    std::vector<std::string> want{"Converting " + source};
    for (const std::string& line : c.log)
        want.push_back(filled(line));
    std::vector<std::string> lines = withoutEncoderRoad(log.lines());
    if (!c.archived.empty()) {
        // A packed book ends with the line that names its archive (its size and ratio vary).
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Packed " + source + " → " + out + stem + ".cbz (", 0), 0u) << lines.back();
        lines.pop_back();
    }
    EXPECT_EQ(lines, want);
    if (c.archived.empty()) {
        EXPECT_EQ(record.status.load(), SourceFile::Failed);
        const std::string reason = filled(c.reason);
        EXPECT_EQ(record.failureReason().substr(0, reason.size()), reason);
        EXPECT_EQ(filesBelow(out), std::vector<std::string>{});
        EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{"001.ppm"});
        return;
    }
    EXPECT_EQ(record.status.load(), SourceFile::Done);
    std::vector<std::string> archived;
    for (const ArchiveEntry& entry : listArchive(out + stem + ".cbz"))
        archived.push_back(entry.path);
    EXPECT_EQ(archived, c.archived);
}

INSTANTIATE_TEST_SUITE_P(
    All, IntermediatePage,
    testing::Values(IntermediateCase{"ConvertedToTheOutputFormat", "Book.pdf", Page::Small, {"001.webp"}, {}},
                    IntermediateCase{"WrittenAsPngWhereTheOutputFormatFails",
                                     "Book.pdf",
                                     Page::TooWideForWebp,
                                     {"001.png"},
                                     {"Error converting <page>", "Converted <page> as PNG instead"}},
                    IntermediateCase{"UnreadablePageKeepsTheBookFromBeingPacked",
                                     "Book.pdf",
                                     Page::Unreadable,
                                     {},
                                     {"Error converting <page>", "Error converting <page>",
                                      "No picture of <source> could be converted",
                                      "Skipped packing <source>: an earlier stage failed"},
                                     "No picture of <source> could be converted\n"},
                    // Not even a book's own page is packed as it came when no page of it converted.
                    IntermediateCase{"ArchiveBookWhoseOnlyPageFailsIsNotPacked",
                                     "Book.cbz",
                                     Page::Unreadable,
                                     {},
                                     {"Error converting <page>", "No picture of <source> could be converted",
                                      "Skipped packing <source>: an earlier stage failed"},
                                     "No picture of <source> could be converted\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
