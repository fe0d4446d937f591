// SPDX-License-Identifier: GPL-3.0-or-later
// What desktops leave in archives is removed after unpacking, and nothing that only looks alike.

#include "UnpackSupport.h"
#include "pipeline/Stages.h"

namespace {

struct JunkCase {
    const char* name;
    bool removeJunk;
    std::vector<Entry> files;
    const char* removedLine;  // nullptr: no such line
    const char* contentLine;
};

void PrintTo(const JunkCase& row, std::ostream* os) { *os << row.name; }

class JunkRemoval : public UnpackTest, public testing::WithParamInterface<JunkCase> {};

TEST_P(JunkRemoval, DesktopFilesGoAndLookalikesStay)
{
    const JunkCase& c = GetParam();
    const std::string pages = root + "pages/";
    makePicture(pages + "p1.jpg", 40, 60);
    makePicture(pages + "sub/p2.png", 40, 60);
    writeFile(pages + "__MACOSX/._p1.jpg", "");
    writeFile(pages + "__MACOSX/sub/._p2.png", "apple double");
    writeFile(pages + "sub/._p2.png", "apple double");
    writeFile(pages + ".DS_Store", "finder");
    writeFile(pages + "sub/THUMBS.DB", "explorer");
    writeFile(pages + "Desktop.ini", "[.ShellClassInfo]");
    writeFile(pages + "_MACOSX.txt", "kept");
    writeFile(pages + "thumbs.db.txt", "kept");
    writeFile(pages + "a._b", "kept");
    const std::string archive = root + "book.cbz";
    ASSERT_EQ(runTool({"7z", "a", "-tzip", archive, pages + "."}), 0);

    Job job = makeJob(Unpack, archive);
    job.removeJunkFiles = c.removeJunk;
    unpackArchive(job);

    EXPECT_EQ(recordedFiles(), c.files);
    const std::vector<std::string> lines = messages();
    std::size_t removedLines = 0;
    for (const std::string& line : lines)
        removedLines += line.rfind("Removed ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(removedLines, c.removedLine != nullptr ? 1u : 0u);
    if (c.removedLine != nullptr) {
        EXPECT_EQ(countLine(lines, c.removedLine), 1u);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.contentLine);
}

const std::vector<Entry> keptFiles = {
    {"_MACOSX.txt", -1, -1}, {"a._b", -1, -1}, {"p1.jpg", 40, 60}, {"sub/p2.png", 40, 60}, {"thumbs.db.txt", -1, -1}};

INSTANTIATE_TEST_SUITE_P(All, JunkRemoval,
                         testing::Values(JunkCase{"Removed", true, keptFiles, "Removed 6 junk files",
                                                  "Archive content: 5 files"},
                                         JunkCase{"KeptWhenSwitchedOff",
                                                  false,
                                                  {{".DS_Store", -1, -1},
                                                   {"Desktop.ini", -1, -1},
                                                   {"_MACOSX.txt", -1, -1},
                                                   {"__MACOSX/._p1.jpg", -1, -1},
                                                   {"__MACOSX/sub/._p2.png", -1, -1},
                                                   {"a._b", -1, -1},
                                                   {"p1.jpg", 40, 60},
                                                   {"sub/._p2.png", -1, -1},
                                                   {"sub/THUMBS.DB", -1, -1},
                                                   {"sub/p2.png", 40, 60},
                                                   {"thumbs.db.txt", -1, -1}},
                                                  nullptr,
                                                  "Archive content: 11 files"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
