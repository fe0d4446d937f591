// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "TestSupport.h"

namespace fs = std::filesystem;
using testsupport::quoted;
using testsupport::readFile;
using testsupport::runTool;
using testsupport::sh;

namespace librarytest {

namespace {

    // Shared by all generated pages. Only the width varies, so a page's width is what identifies
    // it after conversion.
    constexpr int pageHeight = 30;

    // One flat colour is enough, because the checks read nothing from a picture but its width. A
    // new case should give each page a width no other page of the book has, or swapped pages would
    // go unnoticed.
    void page(const std::string& path, int width) { testsupport::makePicture(path, width, pageHeight, "xc:steelblue"); }

    // Returns void because ASSERT_TRUE needs that. A failed write ends this helper only, and the
    // calling case goes on building.
    void text(const std::string& path, const std::string& content)
    {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(testsupport::writeFile(path, content)) << path;
    }

    // A stored zip of everything in `content` (which is removed), made by 7-Zip.
    void zipOf(const std::string& archive, const std::string& content)
    {
        fs::create_directories(fs::path(archive).parent_path());
        // The cd makes entry names relative to `content`, so the archive holds "page.png" and not
        // the whole path. It also means `archive` must be an absolute path, since 7z resolves it
        // after the change of folder.
        sh("cd " + quoted(content) + " && 7z a -tzip -mx0 " + quoted(archive) + " .");
        // The content folder usually lies inside the library, where leftover pictures would be
        // found as extra files beside the book.
        fs::remove_all(content);
    }

    // A zip with exactly the entries given ("file:NAME=SOURCE" or "text:NAME=CONTENT"), one name
    // twice included, which 7-Zip would never write.
    void zipOfEntries(const std::string& archive, const std::vector<std::string>& entries)
    {
        fs::create_directories(fs::path(archive).parent_path());
        // Entries are passed on in the order given, and that is the only control a case has over
        // the order in the zip. Unlike zipOf, this leaves the source files in place, so the caller
        // removes them.
        std::vector<std::string> args{"python3", std::string(INKFOLD_SOURCE_DIR) + "/tests/unpack/make_archive.py",
                                      "zip", archive};
        args.insert(args.end(), entries.begin(), entries.end());
        ASSERT_EQ(runTool(args), 0) << archive;
    }

    // A book of one page of `width`, "page.png".
    void simpleBook(const std::string& archive, int width)
    {
        // Named after the archive, so several books built in one folder never share a work folder.
        // It adds 15 bytes with "page.png", which the longest path in BooksAtLongPaths must still
        // have room for below Linux's limit of 4096.
        const std::string work = archive + ".pages/";
        page(work + "page.png", width);
        zipOf(archive, work);
    }

    // Folders below `base` that bring the path `base` + folders + `tail` to `length` bytes.
    std::string padTo(const std::string& base, const std::string& tail, std::size_t length)
    {
        std::string path = base;
        // The condition also guards the subtraction below: `room` is at least 1 here and cannot
        // wrap around. `base` must not be empty, because its last character is read.
        while (path.size() + tail.size() + 1 < length) {
            const std::size_t room = length - path.size() - tail.size() - 1;
            // A folder name gets at most 200 bytes, below the 255 that common Linux file systems
            // allow for one name, so a long path becomes a chain of folders.
            path += (path.back() == '/' ? "" : "/") + std::string(std::min<std::size_t>(room, 200), 'd');
        }
        return path + (path.back() == '/' ? "" : "/");
    }

    // `index` counts pages from 0 in reading order. ImageWidth starts as 0, which is no page's
    // width, so a case that expects a real width there proves that the entry was rewritten for the
    // right page.
    const std::string comicInfo(int index, const std::string& type)
    {
        return "<?xml version=\"1.0\"?>\n<ComicInfo>\n  <Pages>\n    <Page Image=\"" + std::to_string(index) +
            "\" Type=\"" + type + "\" ImageWidth=\"0\" />\n  </Pages>\n</ComicInfo>\n";
    }

    // Natural order as readers sort: runs of digits by their number, everything else by bytes.
    bool readerLess(const std::string& a, const std::string& b)
    {
        // Each string has its own position because equal numbers can differ in length: after "01"
        // and "1" the positions are 2 and 1. With "ch2" and "ch10" the letters match, then 2 < 10
        // puts "ch2" first, where byte order would put "ch10" first.
        std::size_t i = 0;
        std::size_t j = 0;
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        while (i < a.size() && j < b.size()) {
            if (digit(a[i]) && digit(b[j])) {
                // 64 bits hold a run of up to 19 digits.
                unsigned long long x = 0;
                unsigned long long y = 0;
                for (; i < a.size() && digit(a[i]); ++i)
                    x = x * 10 + static_cast<unsigned>(a[i] - '0');
                for (; j < b.size() && digit(b[j]); ++j)
                    y = y * 10 + static_cast<unsigned>(b[j] - '0');
                if (x != y)
                    return x < y;
                continue;
            }
            // Compared as unsigned, as std::string does it, so bytes above 127 in UTF-8 names sort
            // after ASCII even where char is signed.
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
        // At least one string is used up here, so this is true only if `a` ended first: "001.webp"
        // comes before "001.webp-2.webp". Names that match to the end give false both ways, which
        // std::sort requires.
        return a.size() - i < b.size() - j;
    }

    // Gives -1 when identify fails. That can never pass for a match, since expectOutcome asks only
    // about widths above 0.
    int widthOf(const std::string& path)
    {
        std::string out;
        if (runTool({"identify", "-format", "%w", path}, &out) != 0)
            return -1;
        return std::atoi(out.c_str());
    }

    std::string withLibrary(std::string line, const std::string& library)
    {
        // `library` ends in a slash, and the placeholder stands for the path without it: with
        // "/tmp/x/", "{lib}/Gone.cbz" becomes "/tmp/x/Gone.cbz".
        const std::string lib = library.substr(0, library.size() - 1);
        // The search resumes behind the inserted path, so the loop ends even if that path contains
        // "{lib}" itself. The 5 below is the length of the placeholder.
        for (std::size_t at = line.find("{lib}"); at != std::string::npos; at = line.find("{lib}", at + lib.size()))
            line.replace(at, 5, lib);
        return line;
    }

    // Each case holds its name, a function that fills the library and returns the paths to start
    // from, the expected rows, log parts that must occur once, the expected archives with their
    // entries, and texts that entries must contain. The last number is 1 in the cases with a
    // Failed row and 0 in the others. Entries must be listed in reading order, because
    // expectOutcome compares them as they stand; a width of 0 marks an entry that is not a
    // picture.
    std::vector<LibraryCase> makeCases()
    {
        std::vector<LibraryCase> cases;

        // The five are cover.jpg and the four text files: a loose picture beside the books counts
        // as an extra too. The row keeps the name "Book 2.CBZ", while the archive written for it
        // ends in lower case.
        cases.push_back({"ExtrasAreSkippedAndLoggedOnce",
                         [](const std::string& lib) {
                             const std::string series = lib + "Series A/";
                             simpleBook(series + "Book 1.cbz", 41);
                             simpleBook(series + "Book 2.CBZ", 42);
                             page(series + "cover.jpg", 20);
                             for (const char* extra : {"readme.txt", "release.nfo", "check.sfv", "Thumbs.db"})
                                 text(series + extra, "extra");
                             return std::vector<std::string>{lib};
                         },
                         {{"Book 1.cbz", "1", "Done"}, {"Book 2.CBZ", "1", "Done"}},
                         {"Skipped 5 files that are not comic books in {lib}/Series A"},
                         {{"Book 1.cbz", {{"page.webp", 41}}}, {"Book 2.cbz", {{"page.webp", 42}}}},
                         {},
                         0});

        cases.push_back({"BooksAtLongPaths",
                         [](const std::string& lib) {
                             // One path of 300 characters, one 4000 bytes long: far past the old
                             // platform's 259, still within what Linux takes.
                             simpleBook(padTo(lib + "long", "Long.cbz", 300) + "Long.cbz", 43);
                             // The finished path has to stay below 4096 bytes, the work folder
                             // beside the book included, so 4000 leaves little to spare.
                             simpleBook(padTo(lib + "very", "Deep.cbz", 4000) + "Deep.cbz", 44);
                             return std::vector<std::string>{lib};
                         },
                         {{"Long.cbz", "1", "Done"}, {"Deep.cbz", "1", "Done"}},
                         {},
                         {{"Long.cbz", {{"page.webp", 43}}}, {"Deep.cbz", {{"page.webp", 44}}}},
                         {},
                         0});

        // Three names of 200 bytes and two slashes make 602 bytes inside the archive, though each
        // name alone is short enough for the file system.
        const std::string deepInside = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
            std::string(200, 'c');
        cases.push_back({"PagesDeepInsideTheArchive",
                         [deepInside](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + deepInside + "/p1.png", 45);
                             page(work + deepInside + "/p2.png", 46);
                             zipOf(lib + "Deep pages.cbz", work);
                             return std::vector<std::string>{lib};
                         },
                         {{"Deep pages.cbz", "2", "Done"}},
                         {},
                         {{"Deep pages.cbz", {{deepInside + "/p1.webp", 45}, {deepInside + "/p2.webp", 46}}}},
                         {},
                         0});

        // The name is used for the book and for the folder in it, so a path that joins the two
        // spends 221 bytes on them alone.
        const std::string longName(110, 'L');
        cases.push_back({"LongBookNameWithPagesInAFolderOfTheSameName",
                         [longName](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + longName + "/p1.png", 47);
                             zipOf(lib + longName + ".cbz", work);
                             return std::vector<std::string>{lib};
                         },
                         {{longName + ".cbz", "1", "Done"}},
                         {},
                         {{longName + ".cbz", {{longName + "/p1.webp", 47}}}},
                         {},
                         0});

        // 001.jpg and 001.png would both become 001.webp. The second gets "001.webp-2.webp", which
        // sorts behind "001.webp" because it begins with that whole name, and before "002.webp". A
        // plain "001-2.webp" would come first, as '-' is a smaller byte than '.'.
        cases.push_back(
            {"ExtensionsThatWouldCollideKeepTheirOrder",
             [](const std::string& lib) {
                 const std::string work = lib + "work/";
                 page(work + "001.jpg", 48);
                 page(work + "001.png", 49);
                 page(work + "002.png", 50);
                 // The front cover is the second page: its facts must be the 001.png page's.
                 text(work + "ComicInfo.xml", comicInfo(1, "FrontCover"));
                 zipOf(lib + "Collide.cbz", work);
                 return std::vector<std::string>{lib};
             },
             {{"Collide.cbz", "3", "Done"}},
             {"/001.webp-2.webp to keep it after "},
             {{"Collide.cbz", {{"001.webp", 48}, {"001.webp-2.webp", 49}, {"002.webp", 50}, {"ComicInfo.xml", 0}}}},
             {{"ComicInfo.xml", "<Page Image=\"1\" Type=\"FrontCover\" ImageWidth=\"49\" />"}},
             0});

        // 'J' is a smaller byte than 'j', so a.JPG is the first page and keeps the plain name.
        // Building this needs a file system that tells case apart; elsewhere the second picture
        // would overwrite the first.
        cases.push_back({"NamesThatDifferInCaseKeepTheirOrder",
                         [](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + "a.JPG", 51);
                             page(work + "a.jpg", 52);
                             page(work + "b.jpg", 53);
                             zipOf(lib + "Case.cbz", work);
                             return std::vector<std::string>{lib};
                         },
                         {{"Case.cbz", "3", "Done"}},
                         {"/a.webp-2.webp to keep it after "},
                         {{"Case.cbz", {{"a.webp", 51}, {"a.webp-2.webp", 52}, {"b.webp", 53}}}},
                         {},
                         0});

        // A folder cannot hold two files of one name, so the pictures get names of their own and
        // zipOfEntries names the entries. "001_1.webp" sorts after "001.webp" because '_' is a
        // larger byte than '.', which keeps width 55 in second place.
        cases.push_back({"TwoEntriesOfOneNameAreBothKept",
                         [](const std::string& lib) {
                             const std::string pictures = lib + "pictures/";
                             page(pictures + "first.png", 54);
                             page(pictures + "second.png", 55);
                             page(pictures + "third.png", 56);
                             zipOfEntries(lib + "Twice.cbz",
                                          {"file:001.png=" + pictures + "first.png",
                                           "file:001.png=" + pictures + "second.png",
                                           "file:002.png=" + pictures + "third.png"});
                             fs::remove_all(pictures);
                             return std::vector<std::string>{lib};
                         },
                         {{"Twice.cbz", "3", "Done"}},
                         {},
                         {{"Twice.cbz", {{"001.webp", 54}, {"001_1.webp", 55}, {"002.webp", 56}}}},
                         {},
                         0});

        // The book brings an entry called ComicInfo.xml.inkfold-new next to a ComicInfo.xml that
        // must be rewritten with width 57. The first has to come out with its own text, so the
        // rewrite may neither overwrite nor drop it.
        cases.push_back({"AnEntryNamedLikeAWorkingFileStaysAsItWas",
                         [](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + "p1.png", 57);
                             text(work + "ComicInfo.xml", comicInfo(0, "FrontCover"));
                             text(work + "ComicInfo.xml.inkfold-new", "the book's own entry\n");
                             zipOf(lib + "Own names.cbz", work);
                             return std::vector<std::string>{lib};
                         },
                         {{"Own names.cbz", "1", "Done"}},
                         {},
                         {{"Own names.cbz", {{"ComicInfo.xml", 0}, {"ComicInfo.xml.inkfold-new", 0}, {"p1.webp", 57}}}},
                         {{"ComicInfo.xml.inkfold-new", "the book's own entry\n"},
                          {"ComicInfo.xml", "<Page Image=\"0\" Type=\"FrontCover\" ImageWidth=\"57\" />"}},
                         0});

        // By bytes the folders would sort ch1, ch10, ch2. With ch01 and ch02, byte order and
        // natural order agree, and expectOutcome checks both.
        cases.push_back({"ChapterFoldersArePadded",
                         [](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + "ch1/p.png", 58);
                             page(work + "ch2/p.png", 59);
                             page(work + "ch10/p.png", 60);
                             zipOf(lib + "Chapters.cbz", work);
                             return std::vector<std::string>{lib};
                         },
                         {{"Chapters.cbz", "3", "Done"}},
                         {},
                         {{"Chapters.cbz", {{"ch01/p.webp", 58}, {"ch02/p.webp", 59}, {"ch10/p.webp", 60}}}},
                         {},
                         0});

        // Refusal goes by content here: the name says .cbz, but the mimetype entry decides. The
        // row shows "?" for its images, and the empty archive list means that the output folder
        // must stay empty.
        cases.push_back({"AnEpubIsRefused",
                         [](const std::string& lib) {
                             const std::string work = lib + "work/";
                             page(work + "OEBPS/cover.png", 61);
                             zipOfEntries(lib + "Novel.cbz",
                                          {"text:mimetype=application/epub+zip",
                                           "text:META-INF/container.xml=<container/>",
                                           "file:OEBPS/cover.png=" + work + "OEBPS/cover.png"});
                             // Left in place, the cover would be one more file in the library that
                             // is no comic book.
                             fs::remove_all(work);
                             // The same book under its own name is no comic book by name.
                             fs::copy_file(lib + "Novel.cbz", lib + "Novel.epub");
                             return std::vector<std::string>{lib};
                         },
                         {{"Novel.cbz", "?", "Failed"}},
                         {"Not a comic book: {lib}/Novel.cbz is an EPUB (its mimetype entry says application/epub+zip)",
                          "Skipped 1 file that is not a comic book in {lib}"},
                         {},
                         {},
                         1});

        // The paths name files and not the library folder, and Gone.cbz is never created. The
        // missing book must not keep Here.cbz from being converted.
        cases.push_back({"AMissingNameIsAFailedRow",
                         [](const std::string& lib) {
                             simpleBook(lib + "Here.cbz", 62);
                             return std::vector<std::string>{lib + "Here.cbz", lib + "Gone.cbz"};
                         },
                         {{"Here.cbz", "1", "Done"}, {"Gone.cbz", "?", "Failed"}},
                         {"No such file: {lib}/Gone.cbz"},
                         {{"Here.cbz", {{"page.webp", 62}}}},
                         {},
                         1});

        // The book is reached three times: by its own path, then in the folder through the link
        // and once more directly. The first one makes the row, and the other two are logged with
        // the path they repeat.
        cases.push_back({"TheSameFileTwiceIsOneRow",
                         [](const std::string& lib) {
                             simpleBook(lib + "Once.cbz", 63);
                             fs::create_symlink(lib + "Once.cbz", lib + "Alias.cbz");
                             return std::vector<std::string>{lib + "Once.cbz", lib};
                         },
                         {{"Once.cbz", "1", "Done"}},
                         {"Already listed: {lib}/Alias.cbz (as {lib}/Once.cbz)",
                          "Already listed: {lib}/Once.cbz (as {lib}/Once.cbz)"},
                         {{"Once.cbz", {{"page.webp", 63}}}},
                         {},
                         0});

        cases.push_back({"ABookOverTwoGigabytesIsConverted",
                         [](const std::string& lib) {
                             // A tar ends at its end blocks: the zeros after them make the book larger
                             // than 2 GiB without taking room on disk, and the tools still read it whole.
                             const std::string work = lib + "work/";
                             page(work + "page.png", 64);
                             sh("cd " + quoted(work) + " && tar cf " + quoted(lib + "Big.cbt") + " page.png");
                             fs::remove_all(work);
                             // This is 2147487744 bytes, past the 2147483647 that a signed 32-bit
                             // size can hold. The ULL matters, as 2 << 30 does not fit in an int.
                             fs::resize_file(lib + "Big.cbt", (2ULL << 30) + 4096);
                             return std::vector<std::string>{lib};
                         },
                         {{"Big.cbt", "1", "Done"}},
                         {},
                         {{"Big.cbz", {{"page.webp", 64}}}},
                         {},
                         0});

        // The fixture is copied, so the original stays untouched, and the copy's capital extension
        // is what the case is about. The one page is expected under the name 001.webp.
        cases.push_back({"APdfNamedInCapitalsIsRendered",
                         [](const std::string& lib) {
                             fs::copy_file(INKFOLD_REAL_FIXTURES "/one-page.pdf", lib + "Scan.PDF");
                             return std::vector<std::string>{lib};
                         },
                         {{"Scan.PDF", "1", "Done"}},
                         {},
                         {{"Scan.cbz", {{"001.webp", 2550}}}},
                         {},
                         0});
        return cases;
    }

}  // namespace

// GoogleTest finds PrintTo through the argument's namespace, so both overloads must stay in
// librarytest, outside the unnamed namespace. Without this one, a case would be printed as raw
// bytes or member by member.
void PrintTo(const LibraryCase& row, std::ostream* os) { *os << row.name; }

void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{" << row.name << " | " << row.images << " | " << row.status << "}";
}

const std::vector<LibraryCase>& libraryCases()
{
    // Built on the first call and kept until the program ends, so references to the cases stay
    // valid. Being local, it also works when called while other globals are still being set up. No
    // files are made here; that waits until a case's function is called.
    static const std::vector<LibraryCase> cases = makeCases();
    return cases;
}

// Lines of an INI file, so their order counts: each key belongs to the section header above it.
std::vector<std::string> librarySettings()
{
    return {"[Conversion]", "KeepSmallerOriginal=0", "[PdfImport]", "GsLocation=/usr/bin/gs"};
}

// `library`, `outDir` and `scratch` must end in a slash, since names are appended directly. Most
// checks are EXPECTs, so one run reports as many differences as possible.
void expectOutcome(const LibraryCase& c, const std::string& library, const std::string& outDir,
                   const std::string& scratch, const Outcome& got)
{
    EXPECT_EQ(got.rows, c.rows);
    for (const std::string& wanted : c.loggedOnce) {
        const std::string part = withLibrary(wanted, library);
        // Counts lines that contain the text, not occurrences, and wants exactly one: a missing
        // message fails as surely as a repeated one. Cases can therefore give just the stable part
        // of a line.
        const auto count = std::count_if(got.log.begin(), got.log.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
        EXPECT_EQ(count, 1) << part;
    }

    for (const auto& [name, entries] : c.archives) {
        const std::string check = scratch + name + ".check/";
        // Each archive is unpacked into its own folder, so entries of two books cannot mix. A
        // failure here ends the whole function, because the checks below would have nothing to
        // look at.
        ASSERT_EQ(runTool({"7z", "x", "-y", "-o" + check, outDir + name}), 0) << outDir + name;
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(check); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file())
                found.push_back(it->path().lexically_relative(check).string());
        // Deliberately not sorted: the order in the case is the reading order that both sorts
        // below must produce.
        std::vector<std::string> wanted;
        for (const Entry& entry : entries)
            wanted.push_back(entry.path);
        // Some readers sort by bytes and others by numbers, and the pages must come out alike in
        // both. Unpadded chapters would fail the first comparison, since ch10 would land before
        // ch2.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, wanted) << name << " in byte order";
        std::sort(found.begin(), found.end(), readerLess);
        EXPECT_EQ(found, wanted) << name << " in natural order";
        // Names alone cannot show that two pages were swapped. If 001.webp and 001.webp-2.webp
        // traded pictures, both sorts would still pass, and only the widths 48 and 49 would tell.
        for (const Entry& entry : entries) {
            if (entry.width > 0) {
                EXPECT_EQ(widthOf(check + entry.path), entry.width) << name << ": " << entry.path;
            }
        }
        // Looked up in every archive of the case, so a case with contents should have a single
        // archive or the same entry in each. The text may be any part of the entry.
        for (const auto& [entry, content] : c.contents) {
            EXPECT_NE(readFile(check + entry).find(content), std::string::npos) << name << ": " << entry << " holds\n"
                                                                                << readFile(check + entry);
        }
    }
    // Nothing else was written: a refused book leaves no archive.
    std::vector<std::string> written;
    // Looks at the top level only and passes over names that begin with a dot. Anything else,
    // folders included, counts as written.
    for (const auto& entry : fs::directory_iterator(outDir))
        if (entry.path().filename().string()[0] != '.')
            written.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(written.begin(), written.end());
    std::vector<std::string> archives;
    for (const auto& [name, entries] : c.archives)
        archives.push_back(name);
    EXPECT_EQ(written, archives);
}

}  // namespace librarytest
