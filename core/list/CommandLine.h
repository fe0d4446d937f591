// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's command line, and the path rule it shares with inkfold-batch.

#include <string>
#include <vector>

struct WindowOptions {
    enum class Action { Run, Help, Version, UsageError };

    Action action = Action::Run;
    std::vector<std::string> inputs;  // files and folders, in the order given
    std::string error;                // what was wrong, for Action::UsageError
    // --new-window: a window of its own even while another one runs.
    bool newWindow = false;
};

// argv[0] is skipped. "--" ends the options; "-" alone is a name, not an option. With
// `otherOptionsAllowed` an unknown option is passed over instead of being an error: the window
// asks for --help and --version before Qt has taken its own options off the line.
WindowOptions parseWindowOptions(int argc, const char* const* argv, bool otherOptionsAllowed = false);

// The window's usage text, ending with a line feed.
std::string windowUsageText();

// "/abs/path" stays; a relative path is taken from the current directory, as a drop would give it.
std::string absoluteInputPath(const std::string& input);
