// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of inkfold-batch.

#include <string>
#include <vector>

struct BatchOptions {
    enum class Action { Run, Help, Version, UsageError };

    Action action = Action::Run;
    std::string settingsFile;         // empty: the settings file of the places in use
    std::vector<std::string> inputs;  // files and folders, in the order given; "-": standard input
    bool nullSeparated = false;       // the names on standard input end with NUL, not line feed
    // Off a terminal, a plain progress line every so many seconds; 0: none.
    int progressSeconds = 30;
    bool again = false;  // convert books whose archive is there already as well
    std::string error;   // what was wrong, for Action::UsageError
};

// argv[0] is skipped. "--" ends the options; "-" alone is an input, not an option: the list of
// names read from standard input.
BatchOptions parseOptions(int argc, const char* const* argv);

// The usage text, ending with a line feed.
std::string usageText();
