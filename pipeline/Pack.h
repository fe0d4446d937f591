// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "Process.h"

// The 7-Zip command that stores every entry of `dir` (ending with '/'), with names relative
// to it, into the ZIP archive `archive`: "<7z>" a -tzip "<archive>" "<dir>." -r -mx0 -spd.
// "<dir>." takes dot files and names without a dot alike; -spd keeps 7-Zip from reading any
// name as a pattern.
Command packCommand(const std::string& sevenZip, const std::string& archive, const std::string& dir);

// Lets go of the archive names this process has packed: their locks end and their lock files
// go, so other Inkfold processes may replace those archives again. The end of the process does
// the same.
void releasePackedNames();
