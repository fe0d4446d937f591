// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which files a folder walk takes as comic books: those named like one of the input kinds, in
// any letter case. Plain .zip, .rar, .7z and .tar are left out on purpose: a library's folders
// keep other archives beside the books (extras, fonts, programs), and such an archive is a book
// only when the user names it on its own.

#include <string>

// True when the file name (or path) ends in an input kind's extension, in any letter case.
bool hasComicBookExtension(const std::string& name);

// Whether a folder walk adds the entry named `name` (a file name, not a path) as a book. Every
// rule that keeps a file of a walked folder out of the list belongs here.
bool walkTakesAsBook(const std::string& name);
