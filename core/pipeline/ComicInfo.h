// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

struct JobPaths;

// A page of the book as it is now: its size in pixels (-1 when unknown) and in bytes.
struct PageFacts {
    int width = -1;
    int height = -1;
    long long bytes = -1;
};

// The ComicInfo.xml text with the ImageWidth, ImageHeight and ImageSize of every <Page> in its
// <Pages> list set from `page` (asked with the page's Image index; false: no such page);
// every other byte stays. An attribute the element does not have is not added: a reader
// measures such a page itself. A text without <Pages> comes back unchanged.
std::string updatedComicInfo(const std::string& xml, const std::function<bool(int index, PageFacts& page)>& page);

// Updates every ComicInfo.xml below `dir` (any case) to the pictures there, counted in natural
// order as a reader counts them.
void updateComicInfoPages(const JobPaths& paths, const std::string& dir);
