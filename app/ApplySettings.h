#pragma once
// Applying the settings to the running program, the part that needs no window: the window
// adds its own steps (stay-on-top, log window capacity) around this, and the headless front
// end calls it alone.

#include <string>

#include "settings/Settings.h"
#include "support/Utils.h"

// In this order: the log file ("inkfold.log" beside the executable while LogToFile is on, none
// otherwise), the temporary root, the output directory (created, with its log line on failure),
// the use-source-directory flag and the three Ghostscript settings. `exeDir` (ending in '/')
// holds the default "tmp/" and "out/" directories and the log file.
void applyCoreSettings(const Settings& settings, const std::string& exeDir = executableDirectory());
