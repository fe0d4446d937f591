// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering PDFs with Ghostscript into the temporary directory.

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "UnpackSupport.h"
#include "support/RunDirectory.h"
#include "pipeline/Stages.h"

namespace fs = std::filesystem;

namespace {

// Two pages, 1 x 2 inches and 2 x 1 inches. With a marker it also writes that file, which
// SAFER allows wherever $TMPDIR is (the tests' directories are below it).
std::string twoPagesPostScript(const std::string& marker = {})
{
    std::string program = "%!PS\n"
                          "<< /PageSize [72 144] >> setpagedevice\n"
                          "newpath 10 10 moveto 60 130 lineto stroke showpage\n"
                          "<< /PageSize [144 72] >> setpagedevice\n"
                          "newpath 10 10 moveto 130 60 lineto stroke showpage\n";
    if (!marker.empty())
        program += "{ (" + marker + ") (w) file closefile } stopped pop\n";
    return program;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        result.push_back(line);
    return result;
}

class PdfRendering : public UnpackTest {
protected:
    void SetUp() override
    {
        UnpackTest::SetUp();
        gs = findProgram("gs");
        ASSERT_FALSE(gs.empty());
        useGhostscript(gs);
    }
    std::string gs;
};

TEST_F(PdfRendering, PagesLandInADirectoryWhoseNameHoldsAPercent)
{
    const std::string postScript = root + "src/pages.ps";
    writeFile(postScript, twoPagesPostScript());
    const std::string source = root + "src/book.pdf";
    ASSERT_EQ(runTool({gs, "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + source, postScript}),
              0);
    tmpRoot = root + "100%d/";
    Job job = makeJob(RenderPdf, source);

    renderPdf(job);

    expectAnalysis({{"001.png", 20, 40}, {"002.png", 40, 20}}, 2, "20px (1), 40px (1)", 20);
    EXPECT_EQ(messages().back(), "Archive content: 2 files");
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(root))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"100%d", "outside", "src"}));
}

TEST_F(PdfRendering, PostScriptNamedPdfIsNotRendered)
{
    const std::string source = root + "src/book.pdf";
    writeFile(source, twoPagesPostScript(outside + "ran.txt"));
    Job job = makeJob(RenderPdf, source);
    ASSERT_EQ(job.context->directories().makeOwnDirectory(jobDir), RunDirectories::MakeResult::Made);
    makePicture(jobDir + "stale.png", 9, 9);

    renderPdf(job);

    EXPECT_EQ(messages(), std::vector<std::string>{"Not a PDF file: " + source});
    EXPECT_EQ(job.failure, "Not a PDF file: " + source);
    EXPECT_TRUE(fs::is_directory(jobDir));
    EXPECT_TRUE(fs::is_empty(jobDir));
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_FALSE(record->widthsChecked.load());
}

TEST_F(PdfRendering, EmptyGhostscriptLocationUsesGsOnPath)
{
    testsupport::TempDir noGs;
    {
        testsupport::ScopedEnvironment path("PATH", noGs.path().c_str());
        useGhostscript("");
    }
    Job missing = makeJob(RenderPdf, std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf");
    renderPdf(missing);
    const std::string failure = "Error rendering " + missing.sourcePath + ": could not start \"\"";
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Checking the pages of " + missing.sourcePath,
                                        "Rendering " + missing.sourcePath, "CreateProcess failed (2)", failure}));
    EXPECT_EQ(missing.failure, failure);
    EXPECT_FALSE(record->contentChecked.load());
    EXPECT_TRUE(record->files.empty());

    const std::string gsDir = fs::path(gs).parent_path().string();
    {
        testsupport::ScopedEnvironment path("PATH", gsDir.c_str());
        useGhostscript("");
    }
    EXPECT_EQ(testsupport::testContext().options().gsPath, gs);
    Job found = makeJob(RenderPdf, std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf");
    renderPdf(found);
    EXPECT_TRUE(record->contentChecked.load());
    EXPECT_EQ(record->imageCount, 1u);
}

// What a real Ghostscript cannot show: the exact arguments and the environment it is given.
TEST_F(PdfRendering, GhostscriptGetsItsArgumentsAndAPrivateEmptyTmpDirectory)
{
    const std::string fake = root + "fake-gs";
    writeFile(fake,
              "#!/bin/sh\n"
              "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
              "[ -n \"$out\" ] || exit 1\n"
              "dir=\"${out%/*}\"\n"
              "printf '%s\\n' \"$@\" > \"$dir/args.txt\"\n"
              "{ printf '%s\\n' \"$TMPDIR\" \"$TEMP\" \"$TMP\"; ls -A \"$TMPDIR\" | wc -l; } > \"$dir/env.txt\"\n"
              "printf 'first complaint\\n\\nlast complaint\\n' >&2\n"
              "exit 3\n");
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    useGhostscript(fake, "-sDEVICE=png16m  '-sPAPERSIZE=a4 x'");
    const std::string source = std::string(INKFOLD_REAL_FIXTURES) + "/one-page.pdf";
    Job job = makeJob(RenderPdf, source);

    renderPdf(job);

    EXPECT_EQ(lines(readFile(jobDir + "args.txt")),
              (std::vector<std::string>{"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=png16m", "-sPAPERSIZE=a4 x",
                                        "-sOutputFile=" + jobDir + "%03d.png", source}));
    const std::vector<std::string> env = lines(readFile(jobDir + "env.txt"));
    ASSERT_EQ(env.size(), 4u);
    EXPECT_FALSE(env[0].empty());
    EXPECT_EQ(env[1], env[0]);
    EXPECT_EQ(env[2], env[0]);
    EXPECT_EQ(env[3], "0");
    EXPECT_FALSE(fs::exists(env[0])) << "removed after the run";

    const std::string command = "\"" + fake +
        "\" -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=png16m  '-sPAPERSIZE=a4 x'"
        " -sOutputFile=\"" +
        jobDir + "%03d.png\" \"" + source + "\" ";
    const std::vector<std::string> logged = messages();
    EXPECT_EQ(logged,
              (std::vector<std::string>{"Checking the pages of " + source, "Rendering " + source,
                                        "Error rendering " + source + ", exit code 3", "Command = " + command,
                                        "first complaint", "last complaint"}));
    EXPECT_EQ(job.failure, "Error rendering " + source + ", exit code 3\nlast complaint");
    EXPECT_FALSE(record->contentChecked.load());
}

// Ghostscript opens a document with only an owner password, and renders nothing (ending with
// 0) for one that needs a user password: the reason must be the password, not a missing page.
struct PasswordCase {
    const char* name;
    const char* userPassword;
    bool refused;
};

class PdfPassword : public PdfRendering, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PdfPassword, NeedsAUserPasswordToBeRefused)
{
    const PasswordCase& row = GetParam();
    const std::string postScript = root + "src/pages.ps";
    writeFile(postScript, twoPagesPostScript());
    const std::string source = root + "src/book.pdf";
    std::vector<std::string> make{gs, "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner"};
    if (*row.userPassword != '\0')
        make.push_back(std::string("-sUserPassword=") + row.userPassword);
    make.insert(make.end(), {"-sOutputFile=" + source, postScript});
    ASSERT_EQ(runTool(make), 0);
    Job job = makeJob(RenderPdf, source);

    renderPdf(job);

    if (row.refused) {
        EXPECT_EQ(job.failure, "PDF is password-protected: " + source);
        EXPECT_EQ(messages().back(), "PDF is password-protected: " + source);
        EXPECT_FALSE(fs::exists(jobDir));
    } else {
        EXPECT_FALSE(job.failure);
        EXPECT_EQ(record->imageCount, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, PdfPassword,
                         testing::Values(PasswordCase{"UserPassword", "reader", true},
                                         PasswordCase{"OwnerPasswordOnly", "", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
