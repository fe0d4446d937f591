// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where Inkfold finds its data and keeps its files. A portable copy (a build tree, an unpacked
// folder, or any copy with inkfold.ini beside the executable) keeps everything beside the
// executable; an installed copy reads its data from ../share/inkfold/ and writes only to the
// user's freedesktop places and a folder in the home directory.

#include <functional>
#include <string>

struct Places {
    bool portable = true;
    std::string exeDir;        // the executable's directory, ending with '/'
    std::string dataDir;       // read-only data (the ImageMagick policy folder), ending with '/'
    std::string policyDir;     // the folder holding policy.xml, ending with '/'
    std::string readmeFile;    // README.md, the documentation the About box opens
    std::string settingsFile;  // inkfold.ini
    std::string logFile;       // inkfold.log
    std::string tmpRoot;       // the default temporary root, ending with '/'
    std::string outDir;        // the default output directory, ending with '/'
};

// Reads an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The places for an executable in `exeDir` (ending with '/'), with the environment read through
// `environment`. Looks at the file system (inkfold.ini and ../share/inkfold/ beside the
// executable) but creates nothing.
Places findPlaces(const std::string& exeDir, const EnvironmentLookup& environment);

// Everything beside the executable in `exeDir` (ending with '/').
Places portablePlaces(const std::string& exeDir);

// The places of this process, found once from the running executable and the environment.
const Places& places();

// Creates `dir` with its missing parents; true when it is a directory afterwards.
bool makeDirectoryTree(const std::string& dir);
