// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

// Natural order: runs of digits compare by their number (p2 before p10), everything else
// byte by byte; names that differ only in leading zeros fall back to byte order.
bool naturalLess(const std::string& a, const std::string& b);

// `names` with each run of digits zero-padded to the longest run at the same place among
// them (p1, p2, p10 -> p01, p02, p10).
std::vector<std::string> paddedNames(const std::vector<std::string>& names);

// Every picture (told by its first bytes) below `dir`, as paths relative to it, in natural
// order of the whole path: the order a ComicInfo page index counts in.
std::vector<std::string> picturesInReadingOrder(const std::string& dir);

// In every folder below `dir` whose picture names in byte order are not in natural order,
// renames the pictures to their padded names. A folder where a padded name is taken keeps
// its names, with a log line. Hands back every rename as (old path, new path).
std::vector<std::pair<std::string, std::string>> padPageNumbers(const std::string& dir);

// The same for folders: at every level below `dir` whose folder names in byte order are not in
// natural order (ch1 ch10 ch2), renames the folders to their padded names (ch01 ch02 ch10). A
// level where a padded name is taken keeps its names, with a log line. Hands back every rename
// as (old path, new path), both ending with '/', outer folders first.
std::vector<std::pair<std::string, std::string>> padFolderNumbers(const std::string& dir);
