// SPDX-License-Identifier: GPL-3.0-or-later
#include "MagickQuality.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <vector>

#include "Process.h"

namespace {

bool namesQuality(std::string word)
{
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "-quality" || word == "+quality";
}

// 1 to 100 written in decimal digits only; 0 for anything else.
int qualityNumber(const std::string& word)
{
    if (word.empty() || word.size() > 3 ||
        !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return 0;
    const int value = std::stoi(word);
    return value <= 100 ? value : 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

QualityOption qualityOption(const std::string& optionText)
{
    const std::vector<std::string> words = splitWords(optionText);
    const auto first = std::find_if(words.begin(), words.end(), namesQuality);
    if (first == words.end())
        return {};
    const bool alone = std::find_if(first + 1, words.end(), namesQuality) == words.end();
    const int value = first + 1 != words.end() ? qualityNumber(*(first + 1)) : 0;
    if (!alone || *first != "-quality" || value == 0)
        return {QualityOption::Kind::Other, 0};
    return {QualityOption::Kind::Number, value};
}

std::optional<std::string> withQuality(const std::string& optionText, int quality)
{
    const QualityOption now = qualityOption(optionText);
    if (now.kind == QualityOption::Kind::Other || quality < 0 || quality > 100)
        return std::nullopt;

    std::vector<std::string> want = splitWords(optionText);
    std::string changed;
    if (now.kind == QualityOption::Kind::Unset) {
        if (quality == 0)
            return optionText;
        const bool separated = optionText.empty() || isBlank(optionText.back());
        changed = optionText + (separated ? "" : " ") + "-quality " + std::to_string(quality);
        want.insert(want.end(), {"-quality", std::to_string(quality)});
    } else {
        // The pair as plain words; written otherwise (quoted, escaped) it is left to the user.
        static const std::regex pair(R"((^|[ \t\n])-quality([ \t\n]+)([0-9]+)(?=[ \t\n]|$))");
        std::smatch found;
        if (!std::regex_search(optionText, found, pair))
            return std::nullopt;
        const auto at = static_cast<std::size_t>(found.position(0) + found.length(1));
        const auto length = static_cast<std::size_t>(found.length(0) - found.length(1));
        const auto word = std::find(want.begin(), want.end(), "-quality");
        if (quality > 0) {
            changed = optionText;
            changed.replace(at + 8 + static_cast<std::size_t>(found.length(2)),
                            static_cast<std::size_t>(found.length(3)), std::to_string(quality));
            *(word + 1) = std::to_string(quality);
        } else {
            // One blank beside the pair goes with it: the one before, or else the one after.
            std::size_t from = at;
            std::size_t to = at + length;
            if (from > 0)
                --from;
            else if (to < optionText.size())
                ++to;
            changed = optionText.substr(0, from) + optionText.substr(to);
            want.erase(word, word + 2);
        }
    }
    // The words must be the ones intended, or the edit would change more than the quality.
    if (splitWords(changed) != want)
        return std::nullopt;
    return changed;
}
