// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/CommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "pipeline/InputKinds.h"

WindowOptions parseWindowOptions(int argc, const char* const* argv, bool otherOptionsAllowed)
{
    WindowOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
            options.inputs.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = WindowOptions::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = WindowOptions::Action::Version;
            return options;
        } else if (arg == "--new-window") {
            options.newWindow = true;
        } else if (!otherOptionsAllowed) {
            options.action = WindowOptions::Action::UsageError;
            options.error = "unknown option '" + std::string(arg) + "'";
            return options;
        }
    }
    return options;
}

std::string windowUsageText()
{
    // {kinds}: the extensions of the table of input kinds, so that a new kind is named here too.
    const std::string text =
        "Usage: inkfold [FILE|FOLDER...]\n"
        "Opens the Inkfold window, which turns comic book files ({kinds}) into\n"
        "smaller .cbz archives. Every FILE or FOLDER given is added to the list, in order, as if it\n"
        "were dropped on the window. While an Inkfold window runs already, the files go to that\n"
        "window instead, which comes to the front.\n"
        "\n"
        "Options:\n"
        "  -h, --help       show this text and exit\n"
        "  --version        show the version and exit\n"
        "  --new-window     open a window of its own even while another one runs\n"
        "  --               end of options: every later argument is a file or folder\n"
        "\n"
        "Qt's own options (for example -platform offscreen) are accepted as well.\n";
    return withInputExtensions(text);
}

std::string absoluteInputPath(const std::string& input)
{
    // An empty argument names nothing; it must not become the current directory.
    if (input.empty() || input.front() == '/')
        return input;
    std::string relative = input;
    while (relative.size() > 2 && relative.compare(0, 2, "./") == 0)
        relative.erase(0, 2);
    if (relative == ".")
        relative.clear();
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return input;  // no current directory left: the path stays as given
        buffer.resize(buffer.size() * 2);
    }
    std::string dir = buffer.data();
    if (dir.back() != '/')
        dir += '/';
    return dir + relative;
}
