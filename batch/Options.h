// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of inkfold-batch.

#include <string>
#include <vector>

struct BatchOptions {
    enum class Action { Run, Help, Version, UsageError };

    Action action = Action::Run;
    std::string settingsFile;         // empty: the settings file of the places in use
    std::vector<std::string> inputs;  // files and folders, in the order given
    std::string error;                // what was wrong, for Action::UsageError
};

// argv[0] is skipped. "--" ends the options; "-" alone is a name, not an option.
BatchOptions parseOptions(int argc, const char* const* argv);

// The usage text, ending with a line feed.
std::string usageText();
