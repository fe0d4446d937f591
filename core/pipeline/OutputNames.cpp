// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputNames.h"

#include <sys/stat.h>

#include <strings.h>

#include <mutex>
#include <optional>
#include <set>
#include <utility>

std::string dottedExtension(const std::string& outputExtension)
{
    if (outputExtension.empty() || outputExtension == ".")
        return {};
    if (outputExtension.front() == '.')
        return outputExtension;
    return "." + outputExtension;
}

std::string::size_type extensionDot(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return std::string::npos;
    return dot;
}

std::string replaceExtension(const std::string& path, const std::string& extension)
{
    const auto dot = extensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string numberedName(const std::string& stem, unsigned number, const std::string& tail)
{
    return stem + " (" + std::to_string(number) + ")" + tail;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isIntermediatePage(const std::string& path)
{
    const auto dot = extensionDot(path);
    if (dot == std::string::npos)
        return false;
    const char* extension = path.c_str() + dot + 1;
    return ::strcasecmp(extension, "ppm") == 0 || ::strcasecmp(extension, "pnm") == 0;
}
