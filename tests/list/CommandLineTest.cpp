// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command line: what is asked for, and which names are files.

#include "list/CommandLine.h"
#include "pipeline/InputKinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct OptionsCase {
    const char* name;
    std::vector<const char*> args;  // after argv[0]
    bool otherOptionsAllowed;
    WindowOptions::Action action;
    std::vector<std::string> inputs;
    std::string error;
    bool newWindow = false;
};

class WindowCommandLine : public testing::TestWithParam<OptionsCase> {};

TEST_P(WindowCommandLine, IsParsed)
{
    const OptionsCase& c = GetParam();
    std::vector<const char*> argv{"inkfold"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const WindowOptions options = parseWindowOptions(static_cast<int>(argv.size()), argv.data(), c.otherOptionsAllowed);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.inputs, c.inputs);
    EXPECT_EQ(options.error, c.error);
    EXPECT_EQ(options.newWindow, c.newWindow);
}

using Action = WindowOptions::Action;

INSTANTIATE_TEST_SUITE_P(
    All, WindowCommandLine,
    testing::Values(
        OptionsCase{"NothingOpensAnEmptyWindow", {}, false, Action::Run, {}, ""},
        OptionsCase{
            "FilesAndFoldersInOrder", {"b.cbz", "dir/", "a.pdf"}, false, Action::Run, {"b.cbz", "dir/", "a.pdf"}, ""},
        OptionsCase{"DashAloneIsAName", {"-"}, false, Action::Run, {"-"}, ""},
        OptionsCase{"DoubleDashEndsTheOptions", {"--", "--version", "-x"}, false, Action::Run, {"--version", "-x"}, ""},
        OptionsCase{"HelpWinsOverFiles", {"a.cbz", "-h", "b.cbz"}, false, Action::Help, {"a.cbz"}, ""},
        OptionsCase{"Version", {"--version"}, false, Action::Version, {}, ""},
        OptionsCase{"UnknownOptionIsAnError",
                    {"a.cbz", "--frobnicate"},
                    false,
                    Action::UsageError,
                    {"a.cbz"},
                    "unknown option '--frobnicate'"},
        // Before Qt has taken its options off the line, they must not hide --version.
        OptionsCase{"QtOptionsPassBeforeQtStarts",
                    {"-platform", "offscreen", "--version"},
                    true,
                    Action::Version,
                    {"offscreen"},
                    ""},
        OptionsCase{"VersionAfterDoubleDashIsAName", {"--", "--version"}, true, Action::Run, {"--version"}, ""},
        OptionsCase{"NewWindowAmongFiles",
                    {"a.cbz", "--new-window", "b.cbz"},
                    false,
                    Action::Run,
                    {"a.cbz", "b.cbz"},
                    "",
                    true},
        OptionsCase{
            "NewWindowAfterDoubleDashIsAName", {"--", "--new-window"}, false, Action::Run, {"--new-window"}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// The help texts take the extensions from the table of input kinds; the manual pages are
// written by hand, so a new kind must not be left out of them.
TEST(ManualPages, NameEveryInputKind)
{
    for (const char* page : {"/data/inkfold.1.in", "/data/inkfold-batch.1.in"}) {
        std::ifstream in(std::string(INKFOLD_SOURCE_DIR) + page);
        ASSERT_TRUE(in) << page;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const InputKind& kind : inputKinds())
            EXPECT_NE(text.find(kind.extension), std::string::npos) << page << " does not name " << kind.extension;
    }
}

TEST(WindowUsage, NamesTheInputKindsOfTheTable)
{
    const std::string text = windowUsageText();
    EXPECT_NE(text.find("(.cbz, .cbr, .cb7, .cbt, .pdf)"), std::string::npos) << text;
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
}
