// SPDX-License-Identifier: GPL-3.0-or-later
#include "Junk.h"

#include <strings.h>

#include <filesystem>
#include <system_error>
#include <vector>

bool isJunkName(const std::string& name)
{
    // Windows and macOS write these names in any case.
    return name.starts_with("._") || ::strcasecmp(name.c_str(), "__MACOSX") == 0 ||
        ::strcasecmp(name.c_str(), ".DS_Store") == 0 || ::strcasecmp(name.c_str(), "Thumbs.db") == 0 ||
        ::strcasecmp(name.c_str(), "desktop.ini") == 0;
}

unsigned removeJunkFiles(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> junk;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (!isJunkName(it->path().filename().string()))
            continue;
        junk.push_back(it->path());
        if (it->is_directory(error))
            it.disable_recursion_pending();
    }

    unsigned removed = 0;
    for (const fs::path& path : junk) {
        if (fs::is_directory(fs::symlink_status(path, error))) {
            unsigned inside = 0;
            for (fs::recursive_directory_iterator it(path, fs::directory_options::none, error), end;
                 !error && it != end; it.increment(error))
                if (!it->is_directory(error))
                    ++inside;
            // An empty junk folder still counts once: something was removed.
            if (fs::remove_all(path, error) > 0)
                removed += inside > 0 ? inside : 1;
        } else if (fs::remove(path, error)) {
            ++removed;
        }
    }
    return removed;
}
