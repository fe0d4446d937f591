// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DirectoryHandler.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

std::string environment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}

std::vector<std::string> splitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The desktop entries a file lists for `mimeType` in `section`, in order.
std::vector<std::string> listedEntries(const std::string& file, const std::string& section, const std::string& mimeType)
{
    std::ifstream in(file);
    std::vector<std::string> entries;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (key != mimeType)
            continue;
        for (std::string& entry : splitList(line.substr(equals + 1), ';')) {
            while (!entry.empty() && entry.front() == ' ')
                entry.erase(entry.begin());
            if (!entry.empty())
                entries.push_back(entry);
        }
    }
    return entries;
}

}  // namespace

std::string defaultApplicationFor(const std::string& mimeType)
{
    const std::string home = environment("HOME", "");
    const std::string configHome = environment("XDG_CONFIG_HOME", home + "/.config");
    const std::string dataHome = environment("XDG_DATA_HOME", home + "/.local/share");
    std::vector<std::string> configDirs{configHome};
    for (const std::string& dir : splitList(environment("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        configDirs.push_back(dir);
    std::vector<std::string> applicationDirs{dataHome + "/applications"};
    for (const std::string& dir : splitList(environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        applicationDirs.push_back(dir + "/applications");

    // An entry counts only when it is installed: a stale association would start nothing.
    const auto installed = [&applicationDirs](const std::string& entry) {
        for (const std::string& dir : applicationDirs) {
            std::string relative = entry;
            if (isFile(dir + "/" + relative))
                return true;
            // "kde-dolphin.desktop" may live as kde/dolphin.desktop.
            for (char& c : relative)
                if (c == '-')
                    c = '/';
            if (isFile(dir + "/" + relative))
                return true;
        }
        return false;
    };

    std::vector<std::string> lists;
    const std::vector<std::string> desktops = splitList(environment("XDG_CURRENT_DESKTOP", ""), ':');
    for (const std::vector<std::string>* dirs : {&configDirs, &applicationDirs}) {
        for (const std::string& dir : *dirs) {
            for (const std::string& desktop : desktops)
                lists.push_back(dir + "/" + lower(desktop) + "-mimeapps.list");
            lists.push_back(dir + "/mimeapps.list");
        }
    }
    for (const char* section : {"Default Applications", "Added Associations"})
        for (const std::string& list : lists)
            for (const std::string& entry : listedEntries(list, section, mimeType))
                if (installed(entry))
                    return entry;
    for (const std::string& dir : applicationDirs)
        for (const std::string& entry : listedEntries(dir + "/mimeinfo.cache", "MIME Cache", mimeType))
            if (installed(entry))
                return entry;
    return {};
}
