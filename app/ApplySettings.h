#pragma once
// Applying the settings to the running program, the part that needs no window: the window
// adds its own steps (stay-on-top, log window capacity) around this, and the headless front
// end calls it alone.

#include "settings/Settings.h"

// In this order: the log file ("inkfold.log" beside the executable while LogToFile is on, none
// otherwise), the temporary root, the output directory (created, with its log line on failure),
// the use-source-directory flag and the three Ghostscript settings.
void applyCoreSettings(const Settings& settings);
