// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Options.h"

#include <string_view>
#include <utility>

#include "apps/inkfold-batch/Texts.h"
#include "pipeline/InputKinds.h"

namespace {

constexpr std::string_view settingsOption = "--settings";
constexpr std::string_view progressOption = "--progress";
// A day: beyond it a progress line tells nobody anything.
constexpr int maxProgressSeconds = 86400;

BatchOptions usageError(std::string message)
{
    BatchOptions options;
    options.action = BatchOptions::Action::UsageError;
    options.error = std::move(message);
    return options;
}

// Whole seconds, digits only.
bool parseSeconds(std::string_view text, int& seconds)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > maxProgressSeconds)
        return false;
    seconds = value;
    return true;
}

}  // namespace

BatchOptions parseOptions(int argc, const char* const* argv)
{
    BatchOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            options.inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Asking for help wins over everything else on the line, as users expect.
            options.action = BatchOptions::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = BatchOptions::Action::Version;
            return options;
        } else if (arg == "--again") {
            options.again = true;
        } else if (arg == "--null" || arg == "-0") {
            options.nullSeparated = true;
        } else if (arg == settingsOption) {
            if (i + 1 >= argc)
                return usageError(batchtexts::settingsNeedsAFile());
            options.settingsFile = argv[++i];
            if (options.settingsFile.empty())
                return usageError(batchtexts::settingsNeedsAFile());
        } else if (arg.substr(0, settingsOption.size() + 1) == "--settings=") {
            options.settingsFile = std::string(arg.substr(settingsOption.size() + 1));
            if (options.settingsFile.empty())
                return usageError(batchtexts::settingsNeedsAFile());
        } else if (arg == progressOption || arg.substr(0, progressOption.size() + 1) == "--progress=") {
            std::string_view value;
            if (arg == progressOption) {
                if (i + 1 >= argc)
                    return usageError(batchtexts::progressNeedsSeconds());
                value = argv[++i];
            } else {
                value = arg.substr(progressOption.size() + 1);
            }
            if (!parseSeconds(value, options.progressSeconds))
                return usageError(batchtexts::progressOutOfRange(std::string(value)));
        } else {
            return usageError(batchtexts::unknownOption(std::string(arg)));
        }
    }
    if (options.inputs.empty())
        return usageError(batchtexts::noInput());
    return options;
}

std::string usageText()
{
    // {kinds}: the extensions of the table of input kinds, so that a new kind is named here too.
    return withInputExtensions(batchtexts::usageTemplate());
}
