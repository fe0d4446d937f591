// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A comic library as it lies on disk, as a table of cases that both front ends run: the batch
// program over the folder, and the list the window drives. Each case lays out its part of a
// library with the real tools, names what a user would name, and says which rows, log lines and
// archives (page by page, in reading order, told apart by their widths) must come of it.

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace librarytest {

// A row as the list and the table show it: the "Source file", "Images" and "Status" texts.
struct Row {
    std::string name, images, status;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* os);

// One entry of an output archive: its path inside, and the width of the picture (0: no picture).
struct Entry {
    std::string path;
    int width = 0;
};

struct LibraryCase {
    const char* name;
    // Lays out the case below `library` (ending with '/') and gives the names to add.
    std::function<std::vector<std::string>(const std::string& library)> make;
    std::vector<Row> rows;
    // Each of these ("{lib}" stands for the library without its last '/') is part of exactly one
    // log line.
    std::vector<std::string> loggedOnce;
    // Output archive name -> its entries in reading order, which must be byte order and natural
    // order alike.
    std::map<std::string, std::vector<Entry>> archives;
    // Entry of an output archive -> a text its content must hold.
    std::vector<std::pair<std::string, std::string>> contents;
    int exitStatus;  // of inkfold-batch
};

void PrintTo(const LibraryCase& row, std::ostream* os);

const std::vector<LibraryCase>& libraryCases();

// The settings every case runs with, as INI lines: originals are never kept (so every page
// takes the output format and the names are known), Ghostscript from Debian.
std::vector<std::string> librarySettings();

// What a front end made of a case.
struct Outcome {
    std::vector<Row> rows;
    std::vector<std::string> log;  // messages without time stamps
};

// Checks `got` and the archives in `outDir` (ending with '/') against the case; `scratch` is a
// directory the archives may be unpacked into.
void expectOutcome(const LibraryCase& c, const std::string& library, const std::string& outDir,
                   const std::string& scratch, const Outcome& got);

}  // namespace librarytest
