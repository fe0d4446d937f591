// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageOrder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "OutputNames.h"
#include "PageNames.h"
#include "WorkingName.h"
#include "log/Log.h"

namespace {

// The name a page has now.
const std::string& currentName(const SourceFile::FileDesc& fd)
{
    return fd.convertedPath.empty() ? fd.path : fd.convertedPath;
}

// Readers sort by bytes or naturally: a page must come after its predecessor in both.
bool followsInEveryOrder(const std::string& before, const std::string& after)
{
    return before < after && naturalLess(before, after);
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder and the name less its extension: pages that only an extension told apart.
std::string stemKey(const std::string& path)
{
    const std::size_t dot = extensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Renames the page at `current` to a free name that begins with `before` (its predecessor's
// whole path); the new path, or "" when none could be had.
std::string renameAfter(const std::string& current, const std::string& before, const NameCalls& calls)
{
    const std::size_t dot = extensionDot(current);
    const std::string extension = dot == std::string::npos ? std::string() : current.substr(dot);
    for (unsigned number = 2; number < 100; ++number) {
        const std::string candidate = before + "-" + std::to_string(number) + extension;
        const int error = renameNoReplace(current, candidate, calls);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            break;
    }
    return {};
}

}  // namespace

void keepPageOrder(std::vector<SourceFile::FileDesc>& files, const NameCalls& calls)
{
    // Pages by folder and stem, each group in the order of the names the source gave them.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].width > 0 && isRegularFile(currentName(files[i])))
            groups[stemKey(files[i].path)].push_back(i);

    for (auto& [stem, members] : groups) {
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end(),
                  [&files](std::size_t a, std::size_t b) { return files[a].path < files[b].path; });
        std::string before = currentName(files[members[0]]);
        for (std::size_t k = 1; k < members.size(); ++k) {
            SourceFile::FileDesc& page = files[members[k]];
            const std::string current = currentName(page);
            if (followsInEveryOrder(before, current)) {
                before = current;
                continue;
            }
            const std::string renamed = renameAfter(current, before, calls);
            if (renamed.empty()) {
                CSingleton<CLog>::Instance()->Print("Could not rename %s to keep it after %s", current.c_str(),
                                                    before.c_str());
                before = current;
                continue;
            }
            CSingleton<CLog>::Instance()->Print("Renamed %s to %s to keep it after %s", current.c_str(),
                                                renamed.c_str(), before.c_str());
            if (page.converted)
                page.convertedPath = renamed;
            else
                page.path = renamed;
            before = renamed;
        }
    }
}
