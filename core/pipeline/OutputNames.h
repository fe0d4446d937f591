// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Names of the files the Convert and Pack stages write.

// The output extension with its leading dot ("webp" and ".webp" both give ".webp"); empty
// when the setting names no extension at all ("" or ".").
std::string dottedExtension(const std::string& outputExtension);

// Position of the dot that starts the extension of the file-name part of `path`, or npos
// when the file name has no dot. A dot in a directory name never counts.
std::string::size_type extensionDot(const std::string& path);

// `path` with the extension of its file name replaced by `extension` (appended when the
// file name has none).
std::string replaceExtension(const std::string& path, const std::string& extension);

// The name that keeps both when `stem` + `tail` is taken: "<stem> (<number>)<tail>",
// e.g. "001 (2).webp".
std::string numberedName(const std::string& stem, unsigned number, const std::string& tail);

// True when both paths name the same file: the same path, or the same device and inode.
bool sameFile(const std::string& a, const std::string& b);

// True for a name with an extension of the uncompressed formats PDF pages are rendered to
// (.ppm, .pnm, any case): such a page is only ever a step towards the output format.
bool isIntermediatePage(const std::string& path);
