// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The screen that most tests pass to Read. The limits for the window follow from it: with the
// default size of 800x300 the largest position that still fits is X 1920 - 800 = 1120 and Y 1080 -
// 300 = 780.
constexpr ScreenSize fullHd{1920, 1080};

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Lists the bare names directly in dir, dot files included, so a leftover temporary file shows
// whatever it is called. The iterator gives no fixed order, so compare the result with a list of
// at most one name, as the tests here do, or sort it first.
std::vector<std::string> entriesOf(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// The file a first start writes: every key in the order of a new file, with its default.
const std::string newFileText = "[frmMain]\n"
                                "AppWidth=800\n"
                                "AppHeight=300\n"
                                "AppPositionX=30\n"
                                "AppPositionY=30\n"
                                "Maximized=0\n"
                                "AlwaysOnTop=0\n"
                                "ColumnWidths=\n"
                                "ColumnOrder=\n"
                                "\n"
                                "[Logging]\n"
                                "LogToFile=0\n"
                                "MaxUiLogLines=1000\n"
                                "\n"
                                "[Worker]\n"
                                "Priority=16384\n"
                                "PlaySoundWhenDone=1\n"
                                "ToolProcesses=0\n"
                                "ToolCpuLimit=600\n"
                                "ToolMemoryLimit=8192\n"
                                "PdfPixelLimit=15000\n"
                                "\n"
                                "[Conversion]\n"
                                "DefaultResizeWidth0=0\n"
                                "DefaultResizePct0=100\n"
                                "DefaultResizeWidth1=0\n"
                                "DefaultResizePct1=100\n"
                                "DefaultResizeWidth2=0\n"
                                "DefaultResizePct2=100\n"
                                "DefaultResizeWidth3=0\n"
                                "DefaultResizePct3=100\n"
                                "DefaultResizeWidth4=0\n"
                                "DefaultResizePct4=100\n"
                                "DefaultResizeWidth5=0\n"
                                "DefaultResizePct5=100\n"
                                "DefaultResizeWidth6=0\n"
                                "DefaultResizePct6=100\n"
                                "DefaultResizeWidth7=0\n"
                                "DefaultResizePct7=100\n"
                                "DefaultResizeWidth8=0\n"
                                "DefaultResizePct8=100\n"
                                "DefaultResizeWidth9=0\n"
                                "DefaultResizePct9=100\n"
                                "ImExtraParams=-quality 75\n"
                                "ImExtraParamsBeforeResize=\n"
                                "OutputExtension=webp\n"
                                "KeepSmallerOriginal=1\n"
                                "RemoveJunkFiles=1\n"
                                "PadPageNumbers=1\n"
                                "StripMetadata=1\n"
                                "Encoder=auto\n"
                                "\n"
                                "[PdfImport]\n"
                                "GsLocation=\n"
                                "GsParams=-sDEVICE=ppmraw -r300x300\n"
                                "GsFilePattern=%03d.ppm\n"
                                "ExtractPictures=1\n"
                                "\n"
                                "[Directories]\n"
                                "TmpDirectoryType=0\n"
                                "CustomTmpDirectory=\n"
                                "OutDirectoryType=0\n"
                                "CustomOutDirectory=\n"
                                "UseSourceDirectoryForOutput=0\n"
                                "UseNumericTmpFileDirectory=0\n"
                                "KeepUnfinishedTmp=0\n"
                                "TmpBudgetMB=1024\n";

// A missing file is a normal first start, so Read reports success. The written text is compared
// whole, which pins the order of sections and keys, the blank line between sections and the final
// line break. A new key therefore has to be added to newFileText as well.
TEST(SettingsFile, MissingFileGivesDefaultsAndWritingCreatesEveryKeyInOrder)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    ASSERT_TRUE(s.Write(ini));
    EXPECT_EQ(readFile(ini), newFileText);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"inkfold.ini"});
}

// Reads twice into the same record to tell two rules apart: a key missing from the file puts most
// fields back to their default, while a missing GsLocation leaves the path the record already
// holds.
TEST(SettingsFile, ReadResetsDirectoriesAndGhostscriptOptionsButKeepsGsLocation)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    writeFile(ini, "[Conversion]\nOutputExtension=jpg\n");
    Settings s;
    // Filled by position as gsLocation, gsParams, gsFilePattern. None of these equals its default,
    // so a field that Read fails to reset is noticed.
    s.pdfImport = {"/usr/bin/gs", "-r72", "p%d.png"};
    // Also filled by position: temporary type and path, output type and path, then the two flags
    // for the source directory and numeric names. Reordering the members of the struct would
    // silently change what this line sets.
    s.directories = {1, "/t", 1, "/o", true, true};
    ASSERT_TRUE(s.Read(ini, fullHd));
    EXPECT_EQ(s.pdfImport.gsLocation, "/usr/bin/gs");
    EXPECT_EQ(s.pdfImport.gsParams, "-sDEVICE=ppmraw -r300x300");
    EXPECT_EQ(s.pdfImport.gsFilePattern, "%03d.ppm");
    EXPECT_EQ(s.directories.tmpDirectoryType, 0);
    EXPECT_EQ(s.directories.customTmpDirectory, "");
    EXPECT_EQ(s.directories.outDirectoryType, 0);
    EXPECT_EQ(s.directories.customOutDirectory, "");
    EXPECT_FALSE(s.directories.useSourceDirectoryForOutput);
    EXPECT_FALSE(s.directories.useNumericTmpFileDirectory);
    EXPECT_EQ(s.conversion.outputExtension, "jpg");

    // The second file does hold GsLocation, so now it replaces the kept path. The section and one
    // key are in another case, and both must still be found.
    writeFile(ini, "[pdfimport]\nGsLocation=/opt/gs\nGSPARAMS=-r150\n[Directories]\nCustomOutDirectory=/out\n");
    ASSERT_TRUE(s.Read(ini, fullHd));
    EXPECT_EQ(s.pdfImport.gsLocation, "/opt/gs");
    EXPECT_EQ(s.pdfImport.gsParams, "-r150");
    EXPECT_EQ(s.directories.customOutDirectory, "/out");
}

// The former default rendering moves to the uncompressed one; a text the user wrote stays, and
// a missing half of a pair the user changed is the former default it was written against.
TEST(SettingsFile, FormerGhostscriptDefaultsMoveToTheNewOnes)
{
    // The lines below [PdfImport], and the parameters and pattern expected after Read.
    struct Case {
        const char* ini;
        const char* params;
        const char* pattern;
    };
    // The two keys are judged as a pair. If each is missing or equal to the former default, both
    // become the ppm ones. If one differs, neither moves: GsFilePattern=p%04d.png alone yields the
    // png16m parameters, because ppm data under a png name would not match. Quotes come off before
    // the comparison, and a key present with an empty value counts as the user's own text, so its
    // partner stays at %03d.png.
    const Case cases[] = {
        {"GsParams=-sDEVICE=png16m -r300x300\nGsFilePattern=%03d.png\n", "-sDEVICE=ppmraw -r300x300", "%03d.ppm"},
        {"GsParams=\"-sDEVICE=png16m -r300x300\"\n", "-sDEVICE=ppmraw -r300x300", "%03d.ppm"},
        {"GsFilePattern=%03d.png\n", "-sDEVICE=ppmraw -r300x300", "%03d.ppm"},
        {"GsLocation=/usr/bin/gs\n", "-sDEVICE=ppmraw -r300x300", "%03d.ppm"},
        {"GsParams=-sDEVICE=png16m -r150\n", "-sDEVICE=png16m -r150", "%03d.png"},
        {"GsParams=-sDEVICE=png16m -r300x300\nGsFilePattern=page%d.png\n", "-sDEVICE=png16m -r300x300", "page%d.png"},
        {"GsFilePattern=p%04d.png\n", "-sDEVICE=png16m -r300x300", "p%04d.png"},
        {"GsParams=-sDEVICE=jpeg -r200\nGsFilePattern=%03d.jpg\n", "-sDEVICE=jpeg -r200", "%03d.jpg"},
        {"GsParams=\nGsFilePattern=%03d.png\n", "", "%03d.png"},
    };
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    for (const Case& c : cases) {
        // Adds the text of the row to a failure message, since all rows share the same lines of
        // checks.
        SCOPED_TRACE(c.ini);
        writeFile(ini, std::string("[PdfImport]\n") + c.ini);
        // A new record for each row, so nothing read for one row can reach the next.
        Settings s;
        ASSERT_TRUE(s.Read(ini, fullHd));
        EXPECT_EQ(s.pdfImport.gsParams, c.params);
        EXPECT_EQ(s.pdfImport.gsFilePattern, c.pattern);
    }
}

// One key of a file, read on its own: the corrections, the number forms, the quotes, the case.
struct ValueCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // in the table and made of letters and digits; GoogleTest rejects spaces and dashes.
    const char* name;
    const char* ini;
    // Picks the field to check and renders it as text. That lets numbers, flags, enums and strings
    // share one table and one comparison.
    std::string (*field)(const Settings&);
    const char* want;
    // Stands last and has a default, so a row names a screen just when the outcome depends on a
    // different one.
    ScreenSize screen = fullHd;
};

std::string n(int v) { return std::to_string(v); }
std::string b(bool v) { return v ? "true" : "false"; }
std::string appWidth(const Settings& s) { return n(s.appWidth); }
std::string appHeight(const Settings& s) { return n(s.appHeight); }
std::string appX(const Settings& s) { return n(s.appPositionX); }
std::string appY(const Settings& s) { return n(s.appPositionY); }
std::string window(const Settings& s)
{
    return n(s.appPositionX) + "," + n(s.appPositionY) + " " + n(s.appWidth) + "x" + n(s.appHeight);
}
std::string maximized(const Settings& s) { return b(s.maximized); }
std::string columnWidths(const Settings& s) { return s.columnWidths; }
std::string columnOrder(const Settings& s) { return s.columnOrder; }
std::string sound(const Settings& s) { return b(s.playSoundWhenDone); }
std::string logLines(const Settings& s) { return n(s.maxUiLogLines); }
std::string priority(const Settings& s)
{
    switch (s.priority) {
    case Priority::Idle: return "Idle";
    case Priority::BelowNormal: return "BelowNormal";
    case Priority::Normal: return "Normal";
    case Priority::AboveNormal: return "AboveNormal";
    }
    return "?";
}
std::string toolProcesses(const Settings& s) { return n(s.toolProcesses); }
std::string row3(const Settings& s)
{
    return n(s.conversion.defaultResize[3].width) + "/" + n(s.conversion.defaultResize[3].pct);
}
std::string tmpType(const Settings& s) { return n(s.directories.tmpDirectoryType); }
std::string outType(const Settings& s) { return n(s.directories.outDirectoryType); }
std::string tmpBudget(const Settings& s) { return n(s.directories.tmpBudgetMB); }
std::string imExtra(const Settings& s) { return s.conversion.imExtraParams; }
std::string imBefore(const Settings& s) { return s.conversion.imExtraParamsBeforeResize; }
std::string outExt(const Settings& s) { return s.conversion.outputExtension; }

// Empty on purpose: it ties the table's row type to the TEST_P below, and each row makes its own
// directory and record there.
class SettingsValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValue, ReadsAsExpected)
{
    const ValueCase& c = GetParam();
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    writeFile(ini, c.ini);
    Settings s;
    ASSERT_TRUE(s.Read(ini, c.screen));
    EXPECT_EQ(c.field(s), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    All, SettingsValue,
    testing::Values(
        ValueCase{"WidthBelowMinimum", "[frmMain]\nAppWidth=100\n", appWidth, "250"},
        ValueCase{"WidthOfTheScreenStays", "[frmMain]\nAppWidth=1920\n", appWidth, "1920"},
        // A window larger than the screen is fitted to it, never shrunk to the least size.
        ValueCase{"WidthBeyondTheScreenIsFitted", "[frmMain]\nAppWidth=1921\n", appWidth, "1920"},
        ValueCase{"HugeWidthIsFitted", "[frmMain]\nAppWidth=2147483647\n", appWidth, "1920"},
        ValueCase{"HeightBelowMinimum", "[frmMain]\nAppHeight=199\n", appHeight, "200"},
        ValueCase{"HeightOfTheScreenStays", "[frmMain]\nAppHeight=1080\n", appHeight, "1080"},
        ValueCase{"HeightBeyondTheScreenIsFitted", "[frmMain]\nAppHeight=1101\n", appHeight, "1080"},
        ValueCase{"XPulledOntoScreen", "[frmMain]\nAppPositionX=1800\nAppWidth=800\n", appX, "1120"},
        ValueCase{"NegativeXBecomesZero", "[frmMain]\nAppPositionX=-50\n", appX, "0"},
        ValueCase{"YPulledOntoScreen", "[frmMain]\nAppPositionY=1000\nAppHeight=300\n", appY, "780"},
        ValueCase{"OversizedWindowIsFittedAtTheLeftEdge", "[frmMain]\nAppWidth=1940\nAppPositionX=300\n", appX, "0"},
        ValueCase{"OversizedWindowOnASmallScreen",
                  "[frmMain]\nAppWidth=3000\nAppHeight=2000\n",
                  window,
                  "0,0 1366x768",
                  {1366, 768}},
        ValueCase{"HugePositionDoesNotOverflow", "[frmMain]\nAppPositionX=2147483647\n", appX, "1120"},
        ValueCase{"DefaultWindowMovedOnSmallScreen", "", window, "0,20 800x300", {800, 320}},
        ValueCase{"DefaultWindowOnFullHd", "", window, "30,30 800x300"},
        ValueCase{"SectionAndKeyIgnoreCase", "[FRMMAIN]\nappwidth=900\n", appWidth, "900"},
        ValueCase{"SpacesAroundKeyAndValue", "[ frmMain ]\n  AppWidth  =   900  \n", appWidth, "900"},
        ValueCase{"CrLfLines", "[frmMain]\r\nAppWidth=900\r\nAppHeight=400\r\n", window, "30,30 900x400"},
        ValueCase{"DoubleQuotedNumber", "[frmMain]\nAppWidth=\"900\"\n", appWidth, "900"},
        ValueCase{"SingleQuotedNumber", "[frmMain]\nAppWidth='900'\n", appWidth, "900"},
        ValueCase{"PlusSign", "[frmMain]\nAppWidth=+900\n", appWidth, "900"},
        ValueCase{"TrailingTextIsNotANumber", "[frmMain]\nAppWidth=900px\n", appWidth, "800"},
        ValueCase{"InnerSpaceIsNotANumber", "[frmMain]\nAppWidth=9 00\n", appWidth, "800"},
        ValueCase{"HexIsNotANumber", "[frmMain]\nAppWidth=0x384\n", appWidth, "800"},
        ValueCase{"TwoSignsAreNotANumber", "[frmMain]\nAppPositionX=+-5\n", appX, "30"},
        ValueCase{"SignAloneIsNotANumber", "[frmMain]\nAppPositionX=-\n", appX, "30"},
        ValueCase{"BeyondIntIsNotANumber", "[frmMain]\nAppWidth=99999999999\n", appWidth, "800"},
        ValueCase{"EmptyNumberGivesDefault", "[frmMain]\nAppWidth=\n", appWidth, "800"},
        ValueCase{"KeyInOtherSectionIsNotRead", "[Logging]\nAppWidth=900\n", appWidth, "800"},
        ValueCase{"FirstOfDuplicateKeysWins", "[frmMain]\nAppWidth=900\nAppWidth=1000\n", appWidth, "900"},
        ValueCase{"ColumnWidthsMissing", "", columnWidths, ""},
        ValueCase{"ColumnWidthsStay", "[frmMain]\nColumnWidths=320, 70,0,+75\n", columnWidths, "320,70,0,75"},
        // One column no wider than the screen; a negative width is the window's own.
        ValueCase{"ColumnWiderThanTheScreenIsFitted", "[frmMain]\nColumnWidths=5000,-4,2147483647\n", columnWidths,
                  "1920,0,1920"},
        ValueCase{"ColumnWidthsWithAWordAreDropped", "[frmMain]\nColumnWidths=320,wide,75\n", columnWidths, ""},
        ValueCase{"ColumnWidthsWithAnEmptyEntryAreDropped", "[frmMain]\nColumnWidths=320,,75\n", columnWidths, ""},
        ValueCase{"ColumnWidthsEndingInACommaAreDropped", "[frmMain]\nColumnWidths=320,75,\n", columnWidths, ""},
        ValueCase{"ColumnOrderStays", "[frmMain]\nColumnOrder=2,0,1\n", columnOrder, "2,0,1"},
        ValueCase{"ColumnOrderWithATwiceIsDropped", "[frmMain]\nColumnOrder=0,0,1\n", columnOrder, ""},
        ValueCase{"ColumnOrderWithAGapIsDropped", "[frmMain]\nColumnOrder=0,1,3\n", columnOrder, ""},
        ValueCase{"ColumnOrderNegativeIsDropped", "[frmMain]\nColumnOrder=-1,0\n", columnOrder, ""},
        ValueCase{"BoolAnyNonZeroIsTrue", "[frmMain]\nMaximized=2\n", maximized, "true"},
        ValueCase{"BoolNegativeIsTrue", "[frmMain]\nMaximized=-1\n", maximized, "true"},
        ValueCase{"BoolWordGivesDefault", "[frmMain]\nMaximized=yes\n", maximized, "false"},
        ValueCase{"BoolZeroIsFalse", "[Worker]\nPlaySoundWhenDone=0\n", sound, "false"},
        ValueCase{"EmptyBoolGivesDefault", "[Worker]\nPlaySoundWhenDone=\n", sound, "true"},
        ValueCase{"LogLinesZeroStays", "[Logging]\nMaxUiLogLines=0\n", logLines, "0"},
        ValueCase{"LogLinesLargeStays", "[Logging]\nMaxUiLogLines=50000\n", logLines, "50000"},
        ValueCase{"PriorityUnknownValue", "[Worker]\nPriority=128\n", priority, "BelowNormal"},
        ValueCase{"PriorityNotANumber", "[Worker]\nPriority=abc\n", priority, "BelowNormal"},
        ValueCase{"PriorityAboveNormalStays", "[Worker]\nPriority=32768\n", priority, "AboveNormal"},
        ValueCase{"PriorityIdleStays", "[Worker]\nPriority=64\n", priority, "Idle"},
        ValueCase{"PriorityNormalStays", "[Worker]\nPriority=32\n", priority, "Normal"},
        ValueCase{"PriorityBelowNormalStays", "[Worker]\nPriority=16384\n", priority, "BelowNormal"},
        ValueCase{"ToolProcessesMissing", "", toolProcesses, "0"},
        ValueCase{"ToolProcessesStays", "[worker]\ntoolprocesses=4\n", toolProcesses, "4"},
        ValueCase{"ToolProcessesNegative", "[Worker]\nToolProcesses=-3\n", toolProcesses, "0"},
        ValueCase{"ToolProcessesNotANumber", "[Worker]\nToolProcesses=all\n", toolProcesses, "0"},
        ValueCase{"PctZero", "[Conversion]\nDefaultResizePct3=0\n", row3, "0/0"},
        ValueCase{"PctAbove999", "[Conversion]\nDefaultResizePct3=1000\n", row3, "0/0"},
        ValueCase{"PctNegative", "[Conversion]\nDefaultResizePct3=-5\n", row3, "0/0"},
        ValueCase{"Pct999Stays", "[Conversion]\nDefaultResizePct3=999\n", row3, "0/999"},
        ValueCase{"Pct1Stays", "[Conversion]\nDefaultResizePct3=1\n", row3, "0/1"},
        ValueCase{"PctNotANumber", "[Conversion]\nDefaultResizePct3=half\n", row3, "0/100"},
        ValueCase{"RowMissing", "[Conversion]\nDefaultResizeWidth2=1200\n", row3, "0/100"},
        ValueCase{"RowRead", "[Conversion]\ndefaultresizewidth3=1200\nDefaultResizePct3=50\n", row3, "1200/50"},
        ValueCase{"TmpTypeTwo", "[Directories]\nTmpDirectoryType=2\n", tmpType, "0"},
        ValueCase{"TmpTypeNegative", "[Directories]\nTmpDirectoryType=-1\n", tmpType, "0"},
        ValueCase{"TmpTypeCustom", "[Directories]\nTmpDirectoryType=1\n", tmpType, "1"},
        ValueCase{"OutTypeFive", "[Directories]\nOutDirectoryType=5\n", outType, "0"},
        ValueCase{"OutTypeCustom", "[Directories]\nOutDirectoryType=1\n", outType, "1"},
        ValueCase{"TmpBudgetMissing", "", tmpBudget, "1024"},
        ValueCase{"TmpBudgetStays", "[Directories]\nTmpBudgetMB=50\n", tmpBudget, "50"},
        ValueCase{"TmpBudgetZeroIsNoBound", "[Directories]\nTmpBudgetMB=0\n", tmpBudget, "0"},
        ValueCase{"TmpBudgetNegative", "[Directories]\nTmpBudgetMB=-1\n", tmpBudget, "0"},
        ValueCase{"EmptyTextStaysEmpty", "[Conversion]\nImExtraParams=\n", imExtra, ""},
        ValueCase{"MissingTextGivesDefault", "[Conversion]\nOutputExtension=png\n", imExtra, "-quality 75"},
        ValueCase{"MissingExtensionGivesWebp", "[Conversion]\nImExtraParams=-quality 90\n", outExt, "webp"},
        ValueCase{"MissingBeforeResizeIsEmpty", "", imBefore, ""},
        ValueCase{"TextTrimmed", "[Conversion]\nImExtraParams=  -quality 80 \t\n", imExtra, "-quality 80"},
        ValueCase{"TextDoubleQuotesRemoved", "[Conversion]\nImExtraParams=\" -strip \"\n", imExtra, " -strip "},
        ValueCase{"TextSingleQuotesRemoved", "[Conversion]\nImExtraParams='-strip'\n", imExtra, "-strip"},
        ValueCase{"OnlyOnePairOfQuotesRemoved", "[Conversion]\nImExtraParams=\"\"x\"\"\n", imExtra, "\"x\""},
        ValueCase{"MismatchedQuotesStay", "[Conversion]\nImExtraParams=\"x'\n", imExtra, "\"x'"},
        ValueCase{"LoneQuoteStays", "[Conversion]\nImExtraParams=\"\n", imExtra, "\""},
        ValueCase{"SemicolonAndEqualsAreValue", "[Conversion]\nImExtraParams=-define webp:lossless=true ; x\n", imExtra,
                  "-define webp:lossless=true ; x"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SettingsFile, RewriteKeepsUnknownContentAndWritesCorrectedValues)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    writeFile(ini,
              "; Inkfold settings, edited by hand\n"
              "\n"
              "Loose=before any section\n"
              "[FRMMAIN]\n"
              "appwidth = 1000\n"
              "Unknown=kept\n"
              "AppWidth=1200\n"
              "[Plugins]\n"
              "; a comment about the plugin\n"
              "Name=\"quoted stays\"\n"
              "Empty=\n"
              "[Worker]\n"
              "Priority=128\n"
              "[Conversion]\n"
              "DefaultResizeWidth3=1600\n"
              "DefaultResizePct3=1000\n"
              "[Directories]\n"
              "TmpDirectoryType=2\n"
              "CustomTmpDirectory='/var/tmp/ink'\n"
              "\n"
              "; closing note\n"
              "; second line\n");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    ASSERT_TRUE(s.Write(ini));
    EXPECT_EQ(readFile(ini),
              "; Inkfold settings, edited by hand\n"
              "\n"
              "Loose=before any section\n"
              "\n"
              "[FRMMAIN]\n"
              "AppWidth=1000\n"
              "Unknown=kept\n"
              "AppHeight=300\n"
              "AppPositionX=30\n"
              "AppPositionY=30\n"
              "Maximized=0\n"
              "AlwaysOnTop=0\n"
              "ColumnWidths=\n"
              "ColumnOrder=\n"
              "\n"
              "[Plugins]\n"
              "\n"
              "; a comment about the plugin\n"
              "Name=\"quoted stays\"\n"
              "Empty=\n"
              "\n"
              "[Worker]\n"
              "Priority=16384\n"
              "PlaySoundWhenDone=1\n"
              "ToolProcesses=0\n"
              "ToolCpuLimit=600\n"
              "ToolMemoryLimit=8192\n"
              "PdfPixelLimit=15000\n"
              "\n"
              "[Conversion]\n"
              "DefaultResizeWidth3=1600\n"
              "DefaultResizePct3=0\n"
              "DefaultResizeWidth0=0\n"
              "DefaultResizePct0=100\n"
              "DefaultResizeWidth1=0\n"
              "DefaultResizePct1=100\n"
              "DefaultResizeWidth2=0\n"
              "DefaultResizePct2=100\n"
              "DefaultResizeWidth4=0\n"
              "DefaultResizePct4=100\n"
              "DefaultResizeWidth5=0\n"
              "DefaultResizePct5=100\n"
              "DefaultResizeWidth6=0\n"
              "DefaultResizePct6=100\n"
              "DefaultResizeWidth7=0\n"
              "DefaultResizePct7=100\n"
              "DefaultResizeWidth8=0\n"
              "DefaultResizePct8=100\n"
              "DefaultResizeWidth9=0\n"
              "DefaultResizePct9=100\n"
              "ImExtraParams=-quality 75\n"
              "ImExtraParamsBeforeResize=\n"
              "OutputExtension=webp\n"
              "KeepSmallerOriginal=1\n"
              "RemoveJunkFiles=1\n"
              "PadPageNumbers=1\n"
              "StripMetadata=1\n"
              "Encoder=auto\n"
              "\n"
              "[Directories]\n"
              "TmpDirectoryType=0\n"
              "CustomTmpDirectory=/var/tmp/ink\n"
              "OutDirectoryType=0\n"
              "CustomOutDirectory=\n"
              "UseSourceDirectoryForOutput=0\n"
              "UseNumericTmpFileDirectory=0\n"
              "KeepUnfinishedTmp=0\n"
              "TmpBudgetMB=1024\n"
              "\n"
              "[Logging]\n"
              "LogToFile=0\n"
              "MaxUiLogLines=1000\n"
              "\n"
              "[PdfImport]\n"
              "GsLocation=\n"
              "GsParams=-sDEVICE=ppmraw -r300x300\n"
              "GsFilePattern=%03d.ppm\n"
              "ExtractPictures=1\n"
              "\n"
              "; closing note\n"
              "; second line\n");
}

// With no section to attach to, comments could be taken either for a header or for closing notes.
// They have to end up on top, parted by one blank line from the sections that Write adds.
TEST(SettingsFile, CommentOnlyFileKeepsItsCommentsOnTop)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    writeFile(ini, "; first\n\n; second\n");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    ASSERT_TRUE(s.Write(ini));
    EXPECT_EQ(readFile(ini), "; first\n\n; second\n\n" + newFileText);
}

// Read brings many values into range, but Write does so for the resize percentages alone and
// stores the rest as the record holds them. The corrected percentage also goes back into the
// record, so memory and file agree after a save.
TEST(SettingsFile, WriteCorrectsOnlyPercentagesAndInTheRecordToo)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    // Each pair is width and percentage. 1000 lies just above the range and -5 below it, so both
    // turn into 0, while 999 is the largest value that stays. The widths are written unchanged in
    // all three rows.
    s.conversion.defaultResize[2] = {1400, 1000};
    s.conversion.defaultResize[5] = {900, -5};
    s.conversion.defaultResize[6] = {700, 999};
    s.priority = Priority::Idle;
    // Read would turn this 7 into 0, the width 10 into 250 and the position -400 into 0. They are
    // set here to show that Write passes them through.
    s.directories.tmpDirectoryType = 7;
    s.appWidth = 10;
    s.appPositionX = -400;
    s.toolProcesses = 6;
    ASSERT_TRUE(s.Write(ini));
    EXPECT_EQ(s.conversion.defaultResize[2].pct, 0);
    EXPECT_EQ(s.conversion.defaultResize[5].pct, 0);
    EXPECT_EQ(s.conversion.defaultResize[6].pct, 999);

    std::string want = newFileText;
    // Changes the first match in the expected text. The check that the old text exists matters:
    // without it, a default changed in newFileText would surface as an obscure mismatch or an
    // exception. ASSERT_NE leaves just the lambda, not the test, and needs the lambda to return
    // void.
    const auto replace = [&want](const std::string& from, const std::string& to) {
        const auto at = want.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        want.replace(at, from.size(), to);
    };
    replace("AppWidth=800\n", "AppWidth=10\n");
    replace("AppPositionX=30\n", "AppPositionX=-400\n");
    replace("Priority=16384\n", "Priority=64\n");
    replace("ToolProcesses=0\n", "ToolProcesses=6\n");
    replace("DefaultResizeWidth2=0\nDefaultResizePct2=100\n", "DefaultResizeWidth2=1400\nDefaultResizePct2=0\n");
    replace("DefaultResizeWidth5=0\nDefaultResizePct5=100\n", "DefaultResizeWidth5=900\nDefaultResizePct5=0\n");
    replace("DefaultResizeWidth6=0\nDefaultResizePct6=100\n", "DefaultResizeWidth6=700\nDefaultResizePct6=999\n");
    replace("TmpDirectoryType=0\n", "TmpDirectoryType=7\n");
    // Comparing the whole file also proves that no key other than those replaced above has
    // changed.
    EXPECT_EQ(readFile(ini), want);
}

// The file keeps the numbers it has always held for each priority.
struct PriorityCase {
    const char* name;
    Priority priority;
    // The complete line with its line break, because it takes the place of a complete line in the
    // expected text.
    const char* line;
};

class SettingsPriority : public testing::TestWithParam<PriorityCase> {};

// The writing half of the priority mapping; the Priority rows of SettingsValue check the reading
// half. The two tables must agree, or a saved priority would come back as another one.
TEST_P(SettingsPriority, IsWrittenAsItsNumber)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    s.priority = GetParam().priority;
    ASSERT_TRUE(s.Write(ini));
    std::string want = newFileText;
    // 15 is the length of "Priority=16384\n": 8 letters, the equals sign, 5 digits and the line
    // break. It has to change along with that text. Should the text not be found, replace throws
    // and the test fails.
    want.replace(want.find("Priority=16384\n"), 15, GetParam().line);
    EXPECT_EQ(readFile(ini), want);
}

// The numbers do not rise with the priority: Normal is 32 and Idle is 64. Code must therefore map
// them one by one and never compare them to rank two priorities.
INSTANTIATE_TEST_SUITE_P(All, SettingsPriority,
                         testing::Values(PriorityCase{"Idle", Priority::Idle, "Priority=64\n"},
                                         PriorityCase{"BelowNormal", Priority::BelowNormal, "Priority=16384\n"},
                                         PriorityCase{"Normal", Priority::Normal, "Priority=32\n"},
                                         PriorityCase{"AboveNormal", Priority::AboveNormal, "Priority=32768\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Reading trims a value and strips one pair of quotes, so Write has to protect any text that this
// would alter. Each value below would come back changed, or is at risk of it, if written as it is.
TEST(SettingsFile, TextsSurviveARoundTrip)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    // Unprotected, the leading space here and the trailing tab in the next value would be trimmed
    // on reading.
    s.conversion.imExtraParams = " -strip";
    s.conversion.imExtraParamsBeforeResize = "-colorspace Gray\t";
    // The quotes belong to the value. Written bare, they would be taken for the file's own quoting
    // and webp would come back without them.
    s.conversion.outputExtension = "\"webp\"";
    s.pdfImport.gsLocation = "'/opt/gs 10/bin/gs'";
    // Quotes inside a text that neither starts nor ends with one are plain characters and must
    // survive as such.
    s.pdfImport.gsParams = "-dFirstPage=\"1\" -r150";
    // An empty pattern beside changed parameters is a choice of its own; reading it back must not
    // fill in a default.
    s.pdfImport.gsFilePattern = "";
    // What follows the line break looks exactly like another setting. Written raw, it would start
    // a line of its own in the file, so the break is expected to become a space.
    s.directories.customTmpDirectory = "/tmp/a\nGsLocation=/bin/evil";
    s.directories.customOutDirectory = "/srv/comics/ü ñ";
    ASSERT_TRUE(s.Write(ini));

    // A second record, so that the values checked can have come from nowhere but the file.
    Settings back;
    ASSERT_TRUE(back.Read(ini, fullHd));
    EXPECT_EQ(back.conversion.imExtraParams, " -strip");
    EXPECT_EQ(back.conversion.imExtraParamsBeforeResize, "-colorspace Gray\t");
    EXPECT_EQ(back.conversion.outputExtension, "\"webp\"");
    EXPECT_EQ(back.pdfImport.gsLocation, "'/opt/gs 10/bin/gs'");
    EXPECT_EQ(back.pdfImport.gsParams, "-dFirstPage=\"1\" -r150");
    EXPECT_EQ(back.pdfImport.gsFilePattern, "");
    // A line break cannot be kept in a one-line value; it must not become a key of its own.
    EXPECT_EQ(back.directories.customTmpDirectory, "/tmp/a GsLocation=/bin/evil");
    EXPECT_EQ(back.directories.customOutDirectory, "/srv/comics/ü ñ");
}

TEST(SettingsFile, ReplaceKeepsTheFileModeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    writeFile(ini, "[Logging]\nLogToFile=1\n");
    // Sets the mode explicitly, so the test does not depend on the umask. If Write puts a new file
    // in place of the old one, that file has to be given this mode, or a private file could become
    // readable by others.
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    EXPECT_TRUE(s.logToFile);
    ASSERT_TRUE(s.Write(ini));
    // The word struct is required, because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // st_mode also holds the file type. The mask 07777 leaves the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"inkfold.ini"});
}

// Write does not create parent directories; it reports failure and leaves nothing behind. It is
// also called here without a Read before it.
TEST(SettingsFile, WriteIntoMissingDirectoryFails)
{
    TempDir dir;
    Settings s;
    EXPECT_FALSE(s.Write(dir.file("no-such-dir/inkfold.ini")));
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

TEST(SettingsFile, DirectoryAtThePathFailsBothWaysAndStaysWhole)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    ASSERT_TRUE(fs::create_directory(ini));
    // Gives the directory some content, so the checks at the end can tell an untouched directory
    // from one that was removed and made again.
    writeFile(dir.file("inkfold.ini/inside"), "x");
    Settings s;
    // Stale values show that a failed Read still resets the record: a caller that ignores the
    // result goes on with defaults, not with a mix of old and new.
    s.appWidth = 5;
    s.conversion.imExtraParams = "stale";
    EXPECT_FALSE(s.Read(ini, fullHd));
    EXPECT_EQ(s.appWidth, 800);
    EXPECT_EQ(s.conversion.imExtraParams, "-quality 75");
    EXPECT_FALSE(s.Write(ini));
    EXPECT_TRUE(fs::is_directory(ini));
    EXPECT_EQ(readFile(dir.file("inkfold.ini/inside")), "x");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"inkfold.ini"});
}

TEST(SettingsFile, BinaryContentReadsAsDefaultsAndIsNeverReplaced)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    // An array instead of a pointer, because its size is known even though the text contains zero
    // bytes. Building the string from a plain pointer would stop at the first of them.
    static const char raw[] = "[Main]\nAppWidth=1234\n\0\xff\x01junk\0";
    // Takes off just the terminator that the compiler appends; the zero byte written at the end of
    // the literal stays part of the content.
    const std::string garbage(raw, sizeof raw - 1);
    writeFile(ini, garbage);
    Settings s;
    s.appWidth = 5;
    EXPECT_FALSE(s.Read(ini, fullHd));
    EXPECT_EQ(s.appWidth, 800);
    EXPECT_EQ(s.conversion.imExtraParams, "-quality 75");
    // The refusal protects a file that is perhaps no settings file at all. Defaults were loaded in
    // place of its content, so saving would destroy what could not be read.
    EXPECT_FALSE(s.Write(ini));
    EXPECT_EQ(readFile(ini), garbage);
}

// Lowers the largest file this process may write, so that a write fails part-way (EFBIG)
// even for root; the signal that would end the process is ignored meanwhile.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, so there is no moment in which an oversized
    // write would end the process. The limit covers every file the process writes, the test's own
    // log included, so keep the object's scope as small as possible.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        // Lowers the soft limit and keeps the hard one. A process without privileges may raise its
        // soft limit back up to the hard limit, but could not undo a lowered hard limit.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Undoes the steps in reverse: the limit goes back first, while the signal is still ignored,
    // and then the former handler returns.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Simulates a full disk. A Write that emptied the old file and wrote over it would lose the user's
// settings here, so the new text has to be complete before it takes the old file's place.
TEST(SettingsFile, AWriteFailingPartWayLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    const std::string old = "; mine\n[Logging]\nLogToFile=1\n";
    writeFile(ini, old);
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));
    {
        // The old file has 29 bytes and the new one, with every key added, far more than 200, so
        // the write starts and then fails. The inner block lifts the limit before the checks run.
        FileSizeLimit limit(200);
        EXPECT_FALSE(s.Write(ini));
    }
    EXPECT_EQ(readFile(ini), old);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"inkfold.ini"});
}

TEST(SettingsFile, PermissionDeniedLeavesTheOldFileWhole)
{
    // Root passes permission checks regardless of the mode bits, so the calls below would succeed
    // and the expectations would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    TempDir dir;
    const std::string ini = dir.file("inkfold.ini");
    const std::string old = "; mine\n[Logging]\nLogToFile=1\n";
    writeFile(ini, old);
    Settings s;
    ASSERT_TRUE(s.Read(ini, fullHd));

    // Without write permission on the directory no entry can be created, renamed or removed,
    // though the file itself can still be read and written. Write has to fail rather than fall
    // back to overwriting the file in place.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(s.Write(ini));
    // Given back before the checks, so that files in the directory can be removed again even if
    // one of them fails.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(readFile(ini), old);
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"inkfold.ini"});

    // Now the file can be written but not read, and the directory allows replacing it. Write must
    // refuse all the same, because it could not carry over the comment and keys it cannot see.
    ASSERT_EQ(::chmod(ini.c_str(), 0200), 0);
    EXPECT_FALSE(s.Read(ini, fullHd));
    // The first Read had set this to true from the file, so false proves that the failed Read went
    // back to the default.
    EXPECT_FALSE(s.logToFile);
    EXPECT_FALSE(s.Write(ini));
    ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
    EXPECT_EQ(readFile(ini), old);
}

// A row copied without changing its name or field would read one key into two fields, or two
// keys into one field.
TEST(SettingsKeys, EveryKeyAndFieldAppearsOnce)
{
    Settings s;
    std::set<std::string> names;
    std::set<const void*> fields;
    for (const SettingsKey& key : settingsKeys()) {
        // The section is part of the name, so two sections may use the same key. Everything is
        // lowered because the file is matched without regard to case, and names differing just in
        // case would collide there.
        std::string name = key.section + "/" + key.name;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // insert reports false in second when the name is already in the set, which marks the
        // duplicate.
        EXPECT_TRUE(names.insert(name).second) << name;
        // Identifies a field by its address within the one record s, which works for fields of
        // different types. The return type is spelled out because std::visit needs the same type
        // from every alternative, and the plain addresses would be int*, bool* and so on.
        const void* field = std::visit([&s](const auto& k) -> const void* { return &k.field(s); }, key.value);
        EXPECT_TRUE(fields.insert(field).second) << name;
    }
}

TEST(DirectoryTypeName, NamesEachType)
{
    EXPECT_EQ(DirectoryTypeName(DirectoryTypeDefault), "default (relative subdirectory)");
    EXPECT_EQ(DirectoryTypeName(DirectoryTypeCustom), "custom");
    EXPECT_EQ(DirectoryTypeName(2), "???");
    EXPECT_EQ(DirectoryTypeName(-1), "???");
}

// What the program applies and what the settings dialog shows come from this one function.
TEST(ResolvedDirectory, DefaultCustomOrNone)
{
    const std::string def = "/home/u/Inkfold/";
    EXPECT_EQ(resolvedDirectory(DirectoryTypeDefault, "/srv/out", def), def);
    EXPECT_EQ(resolvedDirectory(DirectoryTypeCustom, "/srv/out", def), "/srv/out/");
    EXPECT_EQ(resolvedDirectory(DirectoryTypeCustom, "/srv/out/", def), "/srv/out/");
    EXPECT_EQ(resolvedDirectory(DirectoryTypeCustom, "", def), "");
    EXPECT_EQ(resolvedDirectory(2, "/srv/out", def), "");
}

}  // namespace
