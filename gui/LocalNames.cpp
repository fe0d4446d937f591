// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/LocalNames.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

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
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!stream)
        return {};
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(stream.get())) {
        if (QFile::decodeName(entry->d_name) == wanted && ++matches == 1)
            found = entry->d_name;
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
