// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The desktop entry (for example "org.gnome.Nautilus.desktop") that the freedesktop MIME
// associations name as the default program for `mimeType`, or "" when none is set up or its
// entry is not installed. Reads mimeapps.list and mimeinfo.cache in the XDG places.
std::string defaultApplicationFor(const std::string& mimeType);
