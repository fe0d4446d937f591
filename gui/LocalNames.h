// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names as the file system holds them, from what the toolkit hands over. Qt keeps a name
// as text: a name that is not valid UTF-8 comes out of a QString with replacement characters
// in place of its bytes, naming no file.

#include <QString>
#include <QUrl>

#include <string>

// The path of a local file URL, percent-decoded to its bytes: a file manager's drop names a
// file whose name is not valid UTF-8 with its bytes percent-encoded. Empty for a path that would
// hold a NUL byte.
std::string localPathOfUrl(const QUrl& url);

// `path` (bytes, as localPathOfUrl gives them) where it names an entry; otherwise each part
// that names nothing is matched against the raw names of its directory, and a single entry
// that reads the same as text takes its place. A name that matches nothing or several stays.
std::string resolveLocalPath(const std::string& path);
