// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "Process.h"

struct JobPaths;
class PackNames;

// The 7-Zip command that stores every entry of `dir` (ending with '/'), with names relative
// to it, into the ZIP archive `archive`: "<7z>" a -tzip "<archive>" "<dir>." -r -mx0 -spd.
// "<dir>." takes dot files and names without a dot alike; -spd keeps 7-Zip from reading any
// name as a pattern.
Command packCommand(const std::string& sevenZip, const std::string& archive, const std::string& dir);

// Where the archive of a source goes: the directory (ending with '/') and the parts of the name
// that a number goes between when the name is taken ("Book" ".cbz", "Book (2).cbz").
struct OutputPlace {
    std::string dir;
    std::string stem;
    std::string tail;
    // The name with `number` (1: the plain name).
    std::string nameFor(unsigned number) const;
};

// The place for `sourcePath` under `paths`, with the output extension `outExt` (with its dot).
OutputPlace outputPlace(const std::string& sourcePath, const JobPaths& paths, const std::string& outExt);

// Removes what killed packs left in the output directory `dir`, the first time the list looks
// there.
void sweepOutputDirectory(PackNames& names, const std::string& dir);

// Claims the archive `dir` + `name` that an earlier run wrote from `sourcePath` for that source:
// no other source of the list replaces it. False when another source of the list has it.
bool adoptEarlierOutput(PackNames& names, const std::string& dir, const std::string& name,
                        const std::string& sourcePath);
