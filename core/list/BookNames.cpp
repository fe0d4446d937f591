// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/BookNames.h"

#include <strings.h>

#include <cstring>

#include "pipeline/InputKinds.h"

bool hasComicBookExtension(const std::string& name)
{
    for (const InputKind& kind : inputKinds()) {
        const std::size_t length = std::strlen(kind.extension);
        if (name.size() >= length && ::strcasecmp(name.c_str() + name.size() - length, kind.extension) == 0)
            return true;
    }
    return false;
}

bool walkTakesAsBook(const std::string& name) { return hasComicBookExtension(name); }
