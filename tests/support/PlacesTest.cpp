// SPDX-License-Identifier: GPL-3.0-or-later
// Where a portable and an installed copy find their data and keep their files.

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/Places.h"

namespace {

using testsupport::TempDir;

// Checks findPlaces against a table of layouts. A row says what lies on disk and which environment
// variables are set, and lists the paths that should come back. The test builds that layout in a
// fresh temporary directory, hands findPlaces a lookup into the row's variables instead of the
// real environment, and compares the result field by field. The root is known only at run time, so
// rows hold placeholders that expand fills in for both the input and the expectation.
struct PlacesCase {
    const char* name;
    // Becomes the last part of the gtest name, so it must be unique in the table and hold letters
    // and digits only.
    bool installedData;                              // {root}share/inkfold/ exists
    bool iniBeside;                                  // {root}bin/inkfold.ini exists
    std::map<std::string, std::string> environment;  // "{root}" is replaced
    bool portable;
    // Expected, "{root}" replaced; "{account}" is the account's home directory with '/'.
    const char* dataDir;
    const char* readme;
    const char* settings;
    const char* log;
    const char* tmpRoot;
    const char* outDir;
};

// Fills in the placeholders one key after the other. The search resumes behind the inserted value,
// so a value that held its own key could not loop forever. No slash follows a placeholder in the
// rows, so both values must end in one: with root /tmp/x/ the text {root}bin/out/ becomes
// /tmp/x/bin/out/.
std::string expand(std::string text, const std::string& root)
{
    // Stays empty when the user has no passwd entry; {account} then just disappears from the text.
    std::string account;
    if (const passwd* entry = ::getpwuid(::getuid()))
        account = std::string(entry->pw_dir) + "/";
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{root}", root}, {"{account}", account}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

class PlacesFound : public testing::TestWithParam<PlacesCase> {};

TEST_P(PlacesFound, FollowTheLayout)
{
    const PlacesCase& c = GetParam();
    TempDir dir;
    const std::string root = dir.folder();
    std::filesystem::create_directories(root + "bin");
    if (c.installedData)
        std::filesystem::create_directories(root + "share/inkfold/policy");
    if (c.iniBeside) {
        ASSERT_TRUE(testsupport::writeFile(root + "bin/inkfold.ini", ""));
    }
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : c.environment)
        environment[name] = expand(value, root);

    // Stands in for getenv: null means unset, while a variable set to an empty text comes back as
    // an empty string. The pointers lead into the environment map, which outlives the call and is
    // not changed during it.
    const Places found = findPlaces(root + "bin/", [&environment](const char* name) -> const char* {
        const auto at = environment.find(name);
        return at == environment.end() ? nullptr : at->second.c_str();
    });

    EXPECT_EQ(found.portable, c.portable);
    EXPECT_EQ(found.exeDir, root + "bin/");
    EXPECT_EQ(found.dataDir, expand(c.dataDir, root));
    EXPECT_EQ(found.policyDir, expand(c.dataDir, root) + "policy/");
    EXPECT_EQ(found.readmeFile, expand(c.readme, root));
    EXPECT_EQ(found.settingsFile, expand(c.settings, root));
    EXPECT_EQ(found.logFile, expand(c.log, root));
    EXPECT_EQ(found.tmpRoot, expand(c.tmpRoot, root));
    EXPECT_EQ(found.outDir, expand(c.outDir, root));
    // Finding the places never creates one.
    EXPECT_TRUE(std::filesystem::is_empty(root + "bin") || c.iniBeside);
    // The rows that set HOME point it here and the test never makes the directory, so its presence
    // would mean findPlaces had.
    EXPECT_FALSE(std::filesystem::exists(root + "home"));
}

// Only the state directory ends in a slash; the expected paths still hold a single slash where the
// parts meet.
const std::map<std::string, std::string> xdg{{"HOME", "{root}home"},
                                             {"XDG_CONFIG_HOME", "{root}conf"},
                                             {"XDG_STATE_HOME", "{root}state/"},
                                             {"XDG_CACHE_HOME", "{root}cache"}};

// A relative XDG value and an empty one both fall back to the default below HOME, so
// XDG_CONFIG_HOME=conf gives {root}home/.config/inkfold/inkfold.ini. HOME itself comes with and
// without a final slash and gives the same paths. With no variables at all the passwd entry
// supplies the home directory.
INSTANTIATE_TEST_SUITE_P(
    All, PlacesFound,
    testing::Values(
        // A build tree or an unpacked copy: everything beside the executable.
        PlacesCase{"NoInstalledDataIsPortable", false, false, xdg, true, "{root}bin/", "{root}bin/README.md",
                   "{root}bin/inkfold.ini", "{root}bin/inkfold.log", "{root}bin/tmp/", "{root}bin/out/"},
        PlacesCase{"InstalledUsesTheFreedesktopPlaces", true, false, xdg, false, "{root}share/inkfold/",
                   "{root}share/doc/inkfold/README.md", "{root}conf/inkfold/inkfold.ini",
                   "{root}state/inkfold/inkfold.log", "{root}cache/inkfold/tmp/", "{root}home/Inkfold/"},
        PlacesCase{"InstalledWithoutXdgVariablesUsesTheirDefaults",
                   true,
                   false,
                   {{"HOME", "{root}home/"}},
                   false,
                   "{root}share/inkfold/",
                   "{root}share/doc/inkfold/README.md",
                   "{root}home/.config/inkfold/inkfold.ini",
                   "{root}home/.local/state/inkfold/inkfold.log",
                   "{root}home/.cache/inkfold/tmp/",
                   "{root}home/Inkfold/"},
        PlacesCase{"RelativeXdgValuesAreIgnored",
                   true,
                   false,
                   {{"HOME", "{root}home"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_CACHE_HOME", ""}},
                   false,
                   "{root}share/inkfold/",
                   "{root}share/doc/inkfold/README.md",
                   "{root}home/.config/inkfold/inkfold.ini",
                   "{root}home/.local/state/inkfold/inkfold.log",
                   "{root}home/.cache/inkfold/tmp/",
                   "{root}home/Inkfold/"},
        PlacesCase{"WithoutHomeTheAccountsHomeDirectory",
                   true,
                   false,
                   {},
                   false,
                   "{root}share/inkfold/",
                   "{root}share/doc/inkfold/README.md",
                   "{account}.config/inkfold/inkfold.ini",
                   "{account}.local/state/inkfold/inkfold.log",
                   "{account}.cache/inkfold/tmp/",
                   "{account}Inkfold/"},
        // An inkfold.ini beside an installed executable makes it portable again.
        PlacesCase{"IniBesideTheExecutableIsPortable", true, true, xdg, true, "{root}bin/", "{root}bin/README.md",
                   "{root}bin/inkfold.ini", "{root}bin/inkfold.log", "{root}bin/tmp/", "{root}bin/out/"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
