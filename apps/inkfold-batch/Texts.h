// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What inkfold-batch says to the user on its own: the help, the usage errors, the progress line
// and the messages about its run, gathered so that they read together. The books' status texts
// and the table's column captions are the core's, shared with the window; the core's log lines
// stay where they are logged.

#include <cstdint>
#include <optional>
#include <string>

namespace batchtexts {

// The help, with "{kinds}" where the input kinds' extensions go.
std::string usageTemplate();
// A usage error on standard error, with the hint to the help.
std::string usageErrorLines(const std::string& error);
std::string settingsNeedsAFile();
std::string progressNeedsSeconds();
std::string progressOutOfRange(const std::string& value);
std::string unknownOption(const std::string& option);
std::string noInput();

// A settings file named on the command line that cannot be read (standard error), and the
// usual one (the log: the run goes on with the defaults).
std::string settingsFileUnreadable(const std::string& file);
std::string settingsUnreadableUsingDefaults(const std::string& file);

// The progress line's phases (as BatchRun::Phase counts them) and the line itself.
const char* phaseName(int phase);
std::string progress(const char* phase, int done, int books, int failed, uint64_t pagesDone, uint64_t pages,
                     const std::string& elapsed, const std::optional<std::string>& left);
// The book at work, after the progress line.
std::string bookAtWork(const std::string& name, const std::string& status);

// The caption of the table's column after "Status".
inline constexpr const char* outputColumnCaption = "Output file";

std::string interrupted(const char* signal);
std::string interruptedAgain(const char* signal);
std::string cannotReadNames(const char* error);
std::string cannotWriteTable(const char* error);

}  // namespace batchtexts
