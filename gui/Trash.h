// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Moves a file to the desktop's trash (QFile::moveToTrash); false when it is not in a trash
// afterwards. Qt 6.4 moves a file into "files/" of the current directory, and reports success,
// when it cannot set up the home trash: such a move is undone and counts as a failure.
bool moveToDesktopTrash(const QString& path);
