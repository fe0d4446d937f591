// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/LocalNames.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/DirStream.h"

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The one entry of `dir` whose name reads as `name` when both are taken as text; empty when
// none or more than one does.
std::string entryReadingAs(const std::string& dir, const std::string& name)
{
    DirStream stream(dir);
    std::vector<std::string> names;
    if (!stream)
        return {};
    stream.readNames(names);
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    std::string found;
    int matches = 0;
    for (const std::string& entry : names) {
        if (QFile::decodeName(QByteArray::fromStdString(entry)) == wanted && ++matches == 1)
            found = entry;
    }
    return matches == 1 ? found : std::string();
}

}  // namespace

std::string localPathOfUrl(const QUrl& url)
{
    // The encoded form keeps the bytes that are not UTF-8 as "%XX"; the decoded one replaces them.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A NUL would cut the name short, to one of another file.
    return path.contains('\0') ? std::string() : path.toStdString();
}

std::string resolveLocalPath(const std::string& path)
{
    if (path.empty() || exists(path))
        return path;
    std::size_t start = path.front() == '/' ? 1 : 0;
    std::string resolved = path.substr(0, start);
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != "." && part != ".." && !exists(resolved + part)) {
            const std::string entry = entryReadingAs(resolved, part);
            if (entry.empty())
                return path;
            part = entry;
        }
        resolved += part;
        if (slash < path.size())
            resolved += '/';
        start = slash + 1;
    }
    return resolved;
}
