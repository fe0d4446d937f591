// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Applying the settings to the running program, the part that needs no window: the window
// adds its own steps (stay-on-top, log window capacity) around this, and the headless front
// end calls it alone.

#include <string>

#include "settings/Settings.h"
#include "support/Places.h"

class RunContext;

// In this order: the log file (`where.logFile` while LogToFile is on, none otherwise), the
// temporary root (RunDirectories::useRoot; the context's directory inside it is made when a file first
// needs it), the output directory (created, with its log line on failure), the
// use-source-directory flag, the tool bounds (ToolCpuLimit, ToolMemoryLimit) and the
// Ghostscript settings with the PDF page bound (PdfPixelLimit). `where` holds the default
// temporary root and output directory.
void applyCoreSettings(const Settings& settings, RunContext& context, const Places& where = places());
