// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-batch/Options.h"

#include <string_view>
#include <utility>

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
                return usageError("option '--settings' needs a file name");
            options.settingsFile = argv[++i];
            if (options.settingsFile.empty())
                return usageError("option '--settings' needs a file name");
        } else if (arg.substr(0, settingsOption.size() + 1) == "--settings=") {
            options.settingsFile = std::string(arg.substr(settingsOption.size() + 1));
            if (options.settingsFile.empty())
                return usageError("option '--settings' needs a file name");
        } else if (arg == progressOption || arg.substr(0, progressOption.size() + 1) == "--progress=") {
            std::string_view value;
            if (arg == progressOption) {
                if (i + 1 >= argc)
                    return usageError("option '--progress' needs a number of seconds");
                value = argv[++i];
            } else {
                value = arg.substr(progressOption.size() + 1);
            }
            if (!parseSeconds(value, options.progressSeconds))
                return usageError("option '--progress' needs a number of seconds from 0 to 86400, not '" +
                                  std::string(value) + "'");
        } else {
            return usageError("unknown option '" + std::string(arg) + "'");
        }
    }
    if (options.inputs.empty())
        return usageError("no file or folder given");
    return options;
}

std::string usageText()
{
    // {kinds}: the extensions of the table of input kinds, so that a new kind is named here too.
    const std::string text =
        "Usage: inkfold-batch [OPTION]... FILE|FOLDER|-...\n"
        "Converts comic book files ({kinds}) into smaller .cbz archives, as the\n"
        "Inkfold window does. A folder adds the files below it with those extensions, in any letter\n"
        "case; - reads the names of files and folders from standard input, one per line. A file\n"
        "named here or read so is tried whatever its name. The settings come from inkfold.ini\n"
        "beside the executable in a portable copy, from ~/.config/inkfold/inkfold.ini when\n"
        "installed; they are never written. A file whose archive an earlier run wrote from it as it\n"
        "is now is not converted again (\"Already converted\"); archives Inkfold wrote are never\n"
        "taken from a folder.\n"
        "\n"
        "Options:\n"
        "  --again               convert every file, also those converted already\n"
        "  --settings FILE       read the settings from FILE instead\n"
        "  -0, --null            the names on standard input end with a NUL byte (find -print0)\n"
        "  --progress=SECONDS    when standard error is no terminal, a progress line every\n"
        "                        SECONDS (default 30; 0: none)\n"
        "  -h, --help            show this text and exit\n"
        "  --version             show the version and exit\n"
        "  --                    end of options: every later argument is a file or folder (or -)\n"
        "\n"
        "The log goes to standard error, with a progress line (books, pages, time elapsed and\n"
        "left) kept below it on a terminal; at the end standard output gets one tab-separated row\n"
        "per file, after a header line with the column names. The column after Status holds the\n"
        "path of the archive written, or - when there is none.\n"
        "\n"
        "Exit status: 0 when every file was converted, 1 when a file was not or was refused (or\n"
        "none was added), 2 for a usage error, 130 or 143 when stopped by SIGINT or SIGTERM.\n";
    return withInputExtensions(text);
}
