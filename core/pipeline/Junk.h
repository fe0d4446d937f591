// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Whether a file or folder of this name is left behind by a desktop and is never a page:
// "__MACOSX", AppleDouble "._*", ".DS_Store", "Thumbs.db" and "desktop.ini".
bool isJunkName(const std::string& name);

// Removes every junk entry below `dir` (a plain tree: no links are followed) and returns how
// many files went: a removed folder counts the files it held, or one when it held none.
unsigned removeJunkFiles(const std::string& dir);
