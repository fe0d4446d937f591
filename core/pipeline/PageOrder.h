// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "model/SourceFile.h"
#include "pipeline/WorkingName.h"

// After the conversion of a book: pages that differed only in their extension may no longer
// sort as they did (001.jpg and 001.png both became 001.webp and "001 (2).webp"; a.JPG and a.jpg;
// 001.jpg became 001.webp beside 001.png kept as it was). Each such page gets a name that sorts
// right after the page it followed, in byte order and in natural order alike: that page's whole
// name, "-<n>" and its own extension ("001.webp-2.webp"), which nothing else in the folder can
// sort between. Each rename is logged; `files` follows the new names.
void keepPageOrder(std::vector<SourceFile::FileDesc>& files, const NameCalls& calls = {});
