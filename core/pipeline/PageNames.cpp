// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageNames.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "PictureHeader.h"
#include "log/Log.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The runs of `name`: digits and non-digits alternating.
std::vector<std::string> runs(const std::string& name)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t j = i;
        while (j < name.size() && isDigit(name[j]) == isDigit(name[i]))
            ++j;
        parts.push_back(name.substr(i, j - i));
        i = j;
    }
    return parts;
}

// Picture file names by folder (relative, with a trailing slash; "" for `dir` itself).
std::map<std::string, std::vector<std::string>> picturesByFolder(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::vector<std::string>> folders;
    std::error_code error;
    const fs::path root(dir);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::regular)
            continue;
        if (readPictureHeader(it->path().string()).format == PictureFormat::Unknown)
            continue;
        const std::string relative = it->path().lexically_relative(root).string();
        const std::size_t slash = relative.rfind('/');
        folders[slash == std::string::npos ? std::string() : relative.substr(0, slash + 1)].push_back(
            slash == std::string::npos ? relative : relative.substr(slash + 1));
    }
    return folders;
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = a.compare(startA, lengthA, b, startB, lengthB);
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i >= a.size();
    return a < b;
}

std::vector<std::string> paddedNames(const std::vector<std::string>& names)
{
    std::vector<std::size_t> widths;
    std::vector<std::vector<std::string>> split;
    for (const std::string& name : names) {
        split.push_back(runs(name));
        std::size_t number = 0;
        for (const std::string& part : split.back()) {
            if (!isDigit(part[0]))
                continue;
            if (widths.size() <= number)
                widths.push_back(0);
            widths[number] = std::max(widths[number], part.size());
            ++number;
        }
    }
    std::vector<std::string> padded;
    for (const auto& parts : split) {
        std::string name;
        std::size_t number = 0;
        for (const std::string& part : parts) {
            if (isDigit(part[0]))
                name += std::string(widths[number++] - part.size(), '0');
            name += part;
        }
        padded.push_back(std::move(name));
    }
    return padded;
}

std::vector<std::string> picturesInReadingOrder(const std::string& dir)
{
    std::vector<std::string> pictures;
    for (const auto& [folder, names] : picturesByFolder(dir))
        for (const std::string& name : names)
            pictures.push_back(folder + name);
    std::sort(pictures.begin(), pictures.end(), naturalLess);
    return pictures;
}

std::vector<std::pair<std::string, std::string>> padPageNumbers(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> renamed;
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (auto& [folder, names] : picturesByFolder(base)) {
        std::sort(names.begin(), names.end());
        if (std::is_sorted(names.begin(), names.end(), naturalLess))
            continue;
        std::vector<std::string> natural = names;
        std::sort(natural.begin(), natural.end(), naturalLess);
        const std::vector<std::string> padded = paddedNames(natural);
        // Padding that would not put the names in order is not worth a rename.
        if (!std::is_sorted(padded.begin(), padded.end()))
            continue;

        // Padding never replaces a file: any name it would take must be free, or be the
        // picture's own.
        const std::string path = base + folder;
        std::string taken;
        std::error_code error;
        for (std::size_t i = 0; i < natural.size() && taken.empty(); ++i) {
            const bool twice = (i > 0 && padded[i - 1] == padded[i]) ||
                (i + 1 < padded.size() && padded[i + 1] == padded[i]);
            if (padded[i] != natural[i] && (twice || fs::exists(fs::symlink_status(path + padded[i], error))))
                taken = padded[i];
        }
        if (!taken.empty()) {
            CSingleton<CLog>::Instance()->Print("Page numbers in %s not padded: %s exists", path.c_str(),
                                                (path + taken).c_str());
            continue;
        }
        for (std::size_t i = 0; i < natural.size(); ++i) {
            if (padded[i] == natural[i])
                continue;
            if (::renameat2(AT_FDCWD, (path + natural[i]).c_str(), AT_FDCWD, (path + padded[i]).c_str(),
                            RENAME_NOREPLACE) == 0)
                renamed.emplace_back(path + natural[i], path + padded[i]);
            else
                CSingleton<CLog>::Instance()->Print("Could not rename %s", (path + natural[i]).c_str());
        }
    }
    return renamed;
}

namespace {

// The folders directly inside `dir` (ending with '/'), links not followed, sorted by their bytes.
std::vector<std::string> subfolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->symlink_status(error).type() == std::filesystem::file_type::directory)
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void padFolderLevel(const std::string& dir, std::vector<std::pair<std::string, std::string>>& renamed)
{
    std::vector<std::string> names = subfolderNames(dir);
    if (!std::is_sorted(names.begin(), names.end(), naturalLess)) {
        std::vector<std::string> natural = names;
        std::sort(natural.begin(), natural.end(), naturalLess);
        const std::vector<std::string> padded = paddedNames(natural);
        const bool ordered = std::is_sorted(padded.begin(), padded.end()) &&
            std::adjacent_find(padded.begin(), padded.end()) == padded.end();
        std::string taken;
        std::error_code error;
        for (std::size_t i = 0; ordered && i < natural.size() && taken.empty(); ++i)
            if (padded[i] != natural[i] &&
                std::filesystem::exists(std::filesystem::symlink_status(dir + padded[i], error)))
                taken = padded[i];
        if (!taken.empty())
            CSingleton<CLog>::Instance()->Print("Folder numbers in %s not padded: %s exists", dir.c_str(),
                                                (dir + taken).c_str());
        if (ordered && taken.empty()) {
            for (std::size_t i = 0; i < natural.size(); ++i) {
                if (padded[i] == natural[i])
                    continue;
                if (::renameat2(AT_FDCWD, (dir + natural[i]).c_str(), AT_FDCWD, (dir + padded[i]).c_str(),
                                RENAME_NOREPLACE) == 0)
                    renamed.emplace_back(dir + natural[i] + "/", dir + padded[i] + "/");
                else
                    CSingleton<CLog>::Instance()->Print("Could not rename %s", (dir + natural[i]).c_str());
            }
            names = subfolderNames(dir);
        }
    }
    for (const std::string& name : names)
        padFolderLevel(dir + name + "/", renamed);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> padFolderNumbers(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> renamed;
    padFolderLevel(dir.empty() || dir.back() == '/' ? dir : dir + "/", renamed);
    return renamed;
}
