// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in encoder's helper, inkfold-encode, driven over its pipe as the conversion drives
// it: the facts it reads agree with ImageMagick's identify, pictures it must not or cannot
// convert are answered as such, and a helper that ends mid-page takes nothing else with it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "ConvertSupport.h"
#include "pipeline/EncoderHelper.h"
#include "pipeline/Image.h"
#include "pipeline/RunningTools.h"

using namespace convert_test;

namespace {

std::string helperProgram()
{
    useTools(testing::TempDir());
    return testsupport::testContext().options().encoderPath;
}

std::string field(const Message& answer, const std::string& key)
{
    for (std::size_t i = 1; i < answer.size(); ++i)
        if (answer[i].rfind(key + "=", 0) == 0)
            return answer[i].substr(key.size() + 1);
    return "<none>";
}

Message answerOf(EncoderHelper& helper, const Message& request)
{
    EncoderHelper::Reply reply = helper.ask(request);
    EXPECT_EQ(reply.kind, EncoderHelper::Reply::Answered) << "the helper did not answer " << request[0];
    // A first field to look at, also when there was no answer.
    if (reply.message.empty())
        return {""};
    return reply.message;
}

// A picture and what the helper should make of its header.
struct FactsCase {
    const char* name;
    std::vector<std::string> make;  // convert's arguments before the output name
    const char* file;
    bool alpha;
    bool grey;
    int frames;
    int orientation = 0;  // an EXIF orientation put in afterwards; 0 none
};

// GoogleTest prints a test parameter through this operator, so a failing case shows its name
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FactsCase& c) { return out << c.name; }

const FactsCase factsCases[] = {
    {"photo", {"-size", "120x80", "plasma:fractal", "-seed", "3"}, "p.jpg", false, false, 1},
    {"turned", {"-size", "120x80", "gradient:red-blue"}, "t.jpg", false, false, 1, 6},
    {"cmyk_profile",
     {"-size", "90x60", "gradient:red-blue", "-profile", "/usr/share/color/icc/sRGB.icc", "-profile",
      "/usr/share/color/icc/ghostscript/default_cmyk.icc"},
     "c.jpg",
     false,
     false,
     1},
    {"cmyk_bare", {"-size", "90x60", "gradient:red-blue", "-colorspace", "CMYK"}, "b.jpg", false, false, 1},
    {"grey", {"-size", "64x200", "gradient:", "-colorspace", "Gray"}, "g.png", false, true, 1},
    {"sixteen_bit", {"-size", "70x50", "gradient:red-green", "-depth", "16"}, "s.png", false, false, 1},
    {"alpha", {"-size", "50x40", "xc:none", "-fill", "red", "-draw", "circle 25,20 25,5"}, "a.png", true, false, 1},
    {"animated", {"-size", "40x30", "xc:red", "xc:blue", "xc:green"}, "m.gif", false, false, 3},
    {"webp", {"-size", "77x33", "gradient:"}, "w.webp", false, false, 1},
    {"tiff", {"-size", "61x41", "gradient:"}, "f.tif", false, true, 1},
};

class HelperFacts : public testing::TestWithParam<FactsCase> {};

TEST_P(HelperFacts, AgreeWithIdentify)
{
    const FactsCase& c = GetParam();
    const std::string program = helperProgram();
    TempDir dir;
    const std::string picture = dir.file(c.file);
    std::vector<std::string> make{"convert"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.push_back(picture);
    ASSERT_EQ(runTool(make), 0);
    if (c.orientation != 0)
        testsupport::addExifOrientation(picture, c.orientation);

    PictureProperties identified;
    ASSERT_EQ(GetPictureProperties(testsupport::testContext().options(), picture, identified), 0);

    EncoderHelper helper(program);
    const Message answer = answerOf(helper, {"facts", "in=" + picture});
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(answer[0], "ok") << (answer.size() > 1 ? answer[1] : "");
    EXPECT_EQ(field(answer, "width"), std::to_string(identified.width));
    EXPECT_EQ(field(answer, "height"), std::to_string(identified.height));
    EXPECT_EQ(field(answer, "orientation"), std::to_string(identified.orientation));
    if (c.orientation != 0) {
        EXPECT_EQ(identified.orientation, c.orientation) << "the page was not turned";
    }
    EXPECT_EQ(field(answer, "cmyk"), identified.cmyk ? "1" : "0");
    EXPECT_EQ(field(answer, "icc"), identified.iccProfile ? "1" : "0");
    EXPECT_EQ(field(answer, "alpha"), c.alpha ? "1" : "0");
    EXPECT_EQ(field(answer, "grey"), c.grey ? "1" : "0");
    EXPECT_EQ(field(answer, "frames"), std::to_string(c.frames));
}

INSTANTIATE_TEST_SUITE_P(Pictures, HelperFacts, testing::ValuesIn(factsCases),
                         [](const testing::TestParamInfo<FactsCase>& row) { return std::string(row.param.name); });

// Pictures the helper answers with something other than a page.
struct RefusalCase {
    const char* name;
    const char* request;  // "facts" or "encode"
    const char* answer;
    // Creates the picture inside the given directory and returns its path; it runs within the
    // test, so the files go away with the test's TempDir.
    std::string (*make)(const TempDir& dir);
    // Sent as text in the request. With "0" no picture is turned down for its size: the 300x300
    // JPEG is still converted.
    const char* maxPixels;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

// Keeps just the first 400 bytes of a 300x300 JPEG, so the start of the file is intact and its end
// is missing.
std::string truncatedJpeg(const TempDir& dir)
{
    const std::string whole = dir.file("whole.jpg");
    EXPECT_EQ(runTool({"convert", "-size", "300x300", "plasma:fractal", whole}), 0);
    const std::string bytes = readFile(whole);
    writeFile(dir.file("cut.jpg"), bytes.substr(0, 400));
    return dir.file("cut.jpg");
}

// A PNG's signature takes 8 bytes and its IHDR chunk 25, so the first 33 bytes stay whole.
// Flipping starts at offset 40 and goes on at 47, 54 and so forth, which leaves a plausible header
// in front of damaged chunks.
std::string fuzzedPng(const TempDir& dir)
{
    const std::string whole = dir.file("whole.png");
    EXPECT_EQ(runTool({"convert", "-size", "200x200", "plasma:fractal", whole}), 0);
    std::string bytes = readFile(whole);
    // The signature and header stay; every later 7th byte is flipped.
    for (std::size_t i = 40; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(~bytes[i]);
    writeFile(dir.file("fuzz.png"), bytes);
    return dir.file("fuzz.png");
}

std::string bmp(const TempDir& dir)
{
    EXPECT_EQ(runTool({"convert", "-size", "30x20", "xc:red", dir.file("r.bmp")}), 0);
    return dir.file("r.bmp");
}

// 2000 x 1500 is exactly 3000000 pixels. A bound of 2999999 must therefore refuse the picture and
// a bound of 3000000 must still accept it, which pins the limit as inclusive.
std::string large(const TempDir& dir)
{
    EXPECT_EQ(runTool({"convert", "-size", "2000x1500", "xc:white", dir.file("big.png")}), 0);
    return dir.file("big.png");
}

// The name says PNG while the content is SVG text, so the expected "unsupported" shows that the
// content decides and not the extension.
std::string text(const TempDir& dir)
{
    writeFile(dir.file("page.png"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    return dir.file("page.png");
}

const RefusalCase refusalCases[] = {
    // ImageMagick converts what there is of a cut JPEG, and so does the helper.
    {"truncated_jpeg", "encode", "ok", truncatedJpeg, "0"},
    {"fuzzed_png", "encode", "error", fuzzedPng, "0"},
    {"bmp_is_for_imagemagick", "encode", "unsupported", bmp, "0"},
    {"svg_named_png", "facts", "unsupported", text, "0"},
    {"over_pixel_bound_facts", "facts", "refused", large, "2999999"},
    {"over_pixel_bound_encode", "encode", "refused", large, "2999999"},
    {"at_pixel_bound", "encode", "ok", large, "3000000"},
};

class HelperRefuses : public testing::TestWithParam<RefusalCase> {};

// Besides the expected status, this checks that a page that was turned down leaves the output file
// untouched and the helper usable for the next request.
TEST_P(HelperRefuses, AnswersAndGoesOn)
{
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string picture = c.make(dir);
    const std::string output = dir.file("out.webp");
    // The output exists and is empty before the request, so a single byte written for a page that
    // was not converted shows up in the comparison below.
    writeFile(output, "");
    EncoderHelper helper(helperProgram());
    const Message answer = answerOf(
        helper, {c.request, "in=" + picture, "out=" + output, std::string("max-pixels=") + c.maxPixels});
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], c.answer) << (answer.size() > 1 ? answer[1] : "");
    if (std::string(c.answer) != "ok") {
        EXPECT_EQ(readFile(output), "") << "a page that was not converted left output";
    }

    // The same helper takes the next page.
    const std::string next = dir.file("next.png");
    makePicture(next, 20, 10);
    EXPECT_EQ(answerOf(helper, {"facts", "in=" + next})[0], "ok");
    // One start over both requests proves that the second answer came from the same process and
    // not from a replacement started after the first page.
    EXPECT_EQ(helper.starts(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Pictures, HelperRefuses, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// A stand-in helper that crashes on every request: the crash reaches the caller as the end of
// the helper, with its signal, and the next request starts a helper again.
TEST(EncoderHelperEnds, CrashIsReportedAndTheHelperStartsAgain)
{
    TempDir dir;
    const std::string crashing = dir.file("inkfold-encode");
    // The shell sends the signal to its own process, so the caller sees a death by signal and not
    // an exit code.
    makeExecutable(crashing, "#!/bin/sh\nkill -SEGV $$\n");
    EncoderHelper helper(crashing);
    // The start count equals the attempt number, 1 and then 2: a single ask does not retry by
    // itself, and the start of a new helper waits for the next ask.
    for (unsigned attempt = 1; attempt <= 2; ++attempt) {
        const EncoderHelper::Reply reply = helper.ask({"facts", "in=/nowhere"});
        EXPECT_EQ(reply.kind, EncoderHelper::Reply::Ended);
        EXPECT_FALSE(reply.ended.exited);
        EXPECT_EQ(reply.ended.signal, SIGSEGV);
        EXPECT_FALSE(helper.running());
        EXPECT_EQ(helper.starts(), attempt);
    }
}

// A program that cannot be started is a separate outcome from one that started and ended: the
// reply is NotStarted and carries a nonzero error.
TEST(EncoderHelperEnds, MissingProgramDoesNotStart)
{
    TempDir dir;
    EncoderHelper helper(dir.file("no-such-helper"));
    const EncoderHelper::Reply reply = helper.ask({"facts", "in=/nowhere"});
    EXPECT_EQ(reply.kind, EncoderHelper::Reply::NotStarted);
    EXPECT_NE(reply.startError, 0);
}

// The CPU bound travels with each page: a page that takes longer ends its helper by SIGXCPU,
// reported as that bound, while the pages before it were done by the same helper.
TEST(EncoderHelperEnds, CpuBoundEndsTheHelperMidPage)
{
    TempDir dir;
    const std::string small = dir.file("small.png");
    makePicture(small, 40, 30);
    const std::string noise = dir.file("noise.png");
    ASSERT_EQ(runTool({"convert", "-size", "4000x4000", "xc:", "+noise", "Random", noise}), 0);
    const std::string output = dir.file("out.webp");
    writeFile(output, "");

    RunningTools tools;
    tools.setLimits({1, 0});
    const RunningTools::OwnerScope scope(&tools, nullptr);
    EncoderHelper helper(helperProgram());
    EXPECT_EQ(answerOf(helper, {"encode", "in=" + small, "out=" + output, "cpu-seconds=1"})[0], "ok");
    const EncoderHelper::Reply reply = helper.ask(
        {"encode", "in=" + noise, "out=" + output, "lossless=lossless", "cpu-seconds=1"});
    EXPECT_EQ(reply.kind, EncoderHelper::Reply::Ended);
    EXPECT_EQ(reply.ended.signal, SIGXCPU);
    EXPECT_EQ(reply.limit, LimitHit::CpuTime);
    EXPECT_EQ(helper.starts(), 1U);
}

// The memory bound holds for the helper as for every tool (a sanitized build sets it on top of
// its shadow memory): a small page is done under it, a page whose lossless encode needs more
// memory than the bound is not, and the helper that tried it is not left half-broken.
TEST(EncoderHelperEnds, MemoryBoundStopsAPageThatNeedsMore)
{
    TempDir dir;
    const std::string small = dir.file("small.png");
    makePicture(small, 40, 30);
    const std::string noise = dir.file("noise.png");
    ASSERT_EQ(runTool({"convert", "-size", "4000x4000", "xc:", "+noise", "Random", noise}), 0);
    const std::string output = dir.file("out.webp");
    writeFile(output, "");

    // Enough for the helper's libraries, threads and a small page (it maps about 150 MB idle);
    // the lossless encode of 16 million random pixels needs over 600 MB.
    constexpr unsigned boundMB = 400;
    RunningTools tools;
    tools.setLimits({0, boundMB});
    const RunningTools::OwnerScope scope(&tools, nullptr);
    EncoderHelper helper(helperProgram());
    EXPECT_EQ(answerOf(helper, {"encode", "in=" + small, "out=" + output})[0], "ok");
    const EncoderHelper::Reply reply = helper.ask({"encode", "in=" + noise, "out=" + output, "lossless=lossless"});
    if (reply.kind == EncoderHelper::Reply::Answered)
        EXPECT_EQ(reply.message.at(0), "error") << testing::PrintToString(reply.message);
    else
        EXPECT_EQ(reply.kind, EncoderHelper::Reply::Ended);
    const Message after = answerOf(helper, {"encode", "in=" + small, "out=" + output});
    EXPECT_EQ(after[0], "ok") << testing::PrintToString(after);
}

// The pool hands a given-back helper out again instead of starting another.
TEST(EncoderHelperPool, HelperIsReused)
{
    TempDir dir;
    const std::string page = dir.file("p.png");
    makePicture(page, 20, 10);
    const std::string program = helperProgram();
    testsupport::testContext().encoderHelpers().closeIdle();
    const unsigned before = testsupport::testContext().encoderHelpers().starts();
    for (int page_number = 0; page_number < 3; ++page_number) {
        BorrowedHelper helper(testsupport::testContext().encoderHelpers(), program);
        EXPECT_EQ(helper->ask({"facts", "in=" + page}).kind, EncoderHelper::Reply::Answered);
    }
    EXPECT_EQ(testsupport::testContext().encoderHelpers().starts() - before, 1U);
    testsupport::testContext().encoderHelpers().closeIdle();
}

// Helpers warmed up as a book is unpacked are the ones its pages take: as many start as were
// asked for, a page takes a started one, and a second warm-up while they live starts none.
TEST(EncoderHelperPool, WarmedUpHelpersAreTheOnesTaken)
{
    TempDir dir;
    const std::string page = dir.file("p.png");
    makePicture(page, 20, 10);
    const std::string program = helperProgram();
    EncoderHelpers pool;
    pool.warmUp(program, 3);
    {
        BorrowedHelper first(pool, program);
        BorrowedHelper second(pool, program);
        BorrowedHelper third(pool, program);
        for (BorrowedHelper* helper : {&first, &second, &third}) {
            EXPECT_TRUE((*helper)->running());
            EXPECT_EQ((*helper)->ask({"facts", "in=" + page}).kind, EncoderHelper::Reply::Answered);
        }
        pool.warmUp(program, 3);
    }
    EXPECT_EQ(pool.starts(), 3U);
    pool.warmUp(program, 3);
    pool.closeIdle();
    EXPECT_EQ(pool.starts(), 3U);
}

}  // namespace
