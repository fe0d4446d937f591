// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Notice.h"

#ifndef INKFOLD_VERSION
#error "INKFOLD_VERSION must be defined by the build"
#endif

std::string_view buildVersion() { return INKFOLD_VERSION; }

std::string_view copyrightLine() { return "Copyright (C) 2026 The Inkfold developers"; }

std::string_view licenceLines()
{
    return "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string versionText(std::string_view program)
{
    std::string text(program);
    text += ' ';
    text += buildVersion();
    text += '\n';
    text += copyrightLine();
    text += '\n';
    text += licenceLines();
    return text;
}
