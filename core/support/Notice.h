// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who holds the copyright and under which licence, as --version and the About box tell it.

#include <string>
#include <string_view>

// The build's version, "1.0.0.0".
std::string_view buildVersion();

// "Copyright (C) 2026 The Inkfold developers"
std::string_view copyrightLine();

// The licence and the free-software lines that follow the copyright, the GNU way: three lines,
// each ending with a line feed.
std::string_view licenceLines();

// What `PROGRAM --version` prints: "PROGRAM 1.0.0.0", the copyright line and the licence lines.
std::string versionText(std::string_view program);
