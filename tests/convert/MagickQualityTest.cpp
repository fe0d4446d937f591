// SPDX-License-Identifier: GPL-3.0-or-later
// The quality in ImageMagick option text, as the settings dialog's Quality box reads and writes it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pipeline/MagickQuality.h"

namespace {

using Kind = QualityOption::Kind;
const std::optional<std::string> none;

struct QualityCase {
    const char* name;
    std::string text;
    Kind kind;
    int value;
    std::optional<std::string> set60;  // withQuality(text, 60)
    std::optional<std::string> unset;  // withQuality(text, 0)
};

class MagickQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(MagickQuality, ReadAndChangedInPlace)
{
    const QualityCase& c = GetParam();
    const QualityOption read = qualityOption(c.text);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(withQuality(c.text, 60), c.set60);
    EXPECT_EQ(withQuality(c.text, 0), c.unset);
}

INSTANTIATE_TEST_SUITE_P(
    All, MagickQuality,
    testing::Values(QualityCase{"TheDefault", "-quality 75", Kind::Number, 75, "-quality 60", ""},
                    QualityCase{"Empty", "", Kind::Unset, 0, "-quality 60", ""},
                    QualityCase{"AmongOthers", "-strip  -quality 90\t-sampling-factor 4:2:0", Kind::Number, 90,
                                "-strip  -quality 60\t-sampling-factor 4:2:0", "-strip \t-sampling-factor 4:2:0"},
                    QualityCase{"FirstOfSeveral", "-quality 9 -strip", Kind::Number, 9, "-quality 60 -strip", "-strip"},
                    QualityCase{"NoneAppended", "-strip", Kind::Unset, 0, "-strip -quality 60", "-strip"},
                    QualityCase{"TrailingBlankKept", "-strip ", Kind::Unset, 0, "-strip -quality 60", "-strip "},
                    QualityCase{"Hundred", "-quality 100", Kind::Number, 100, "-quality 60", ""},
                    // What the box cannot show is left to the text.
                    QualityCase{"Percent", "-quality 90%", Kind::Other, 0, none, none},
                    QualityCase{"Zero", "-quality 0", Kind::Other, 0, none, none},
                    QualityCase{"AboveHundred", "-quality 101", Kind::Other, 0, none, none},
                    QualityCase{"NoValue", "-strip -quality", Kind::Other, 0, none, none},
                    QualityCase{"Twice", "-quality 80 -quality 90", Kind::Other, 0, none, none},
                    QualityCase{"OtherSpelling", "-Quality 80", Kind::Other, 0, none, none},
                    QualityCase{"PlusForm", "+quality", Kind::Other, 0, none, none},
                    // Quoted words are the words the conversion sees; such a pair is not rewritten.
                    QualityCase{"QuotedPair", "'-quality' \"80\"", Kind::Number, 80, none, none},
                    QualityCase{"InsideAQuotedWord", "-comment \"-quality 80\"", Kind::Unset, 0,
                                "-comment \"-quality 80\" -quality 60", "-comment \"-quality 80\""},
                    // A trailing backslash would join the appended option to the last word.
                    QualityCase{"TrailingBackslash", "-strip\\", Kind::Unset, 0, none, "-strip\\"},
                    QualityCase{"UnclosedQuote", "-comment \"open", Kind::Unset, 0, none, "-comment \"open"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
