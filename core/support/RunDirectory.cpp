// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "log/Log.h"
#include "support/DirStream.h"
#include "support/MarkedDirectory.h"
#include "support/TemporaryPath.h"
#include "support/UniqueFd.h"
#include "support/Utils.h"

namespace {

constexpr const char* runPrefix = "inkfold-";
constexpr const char* markerName = ".inkfold-run";

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

void removeLeftovers(const std::string& root)
{
    for (const std::string& dir : removeEndedDirectories(root, runPrefix))
        CSingleton<CLog>::Instance()->Print("Removed the temporary directory of an ended run: %s", dir.c_str());
}

// Makes the run directory inside `root` and locks its marker; an empty owner on failure.
UniqueFd makeRunDirectory(const std::string& root, std::string& path)
{
    std::string made;
    UniqueFd marker = makeMarkedDirectory(root + runPrefix, made);
    if (marker.valid())
        path = withTrailingSlash(made);
    return marker;
}

}  // namespace

RunDirectories::~RunDirectories()
{
    // No log here: the log may be gone by now.
    if (!keepUnfinishedFiles) {
        for (auto& [root, run] : runs) {
            // Still the directory mkdtemp made (not a link or a directory put in its place);
            // remove_all never follows a link inside it. The marker goes last, still locked, so no
            // other run takes the directory for an ended one meanwhile.
            const std::string dir = withoutTrailingSlash(run.path);
            struct stat info {};
            if (::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == run.identity.device &&
                info.st_ino == run.identity.inode) {
                std::error_code ignored;
                for (const std::string& name : sortedEntryNames(run.path))
                    if (name != markerName)
                        std::filesystem::remove_all(run.path + name, ignored);
            }
        }
    }
    // A file's directory that is empty (a book without
    // pictures) has nothing to show and goes; rmdir never removes one with content. A directory
    // with more than its marker stays for inspection; its lock goes with the process, and a later
    // run removes it. Inner directories come later in the map: backwards, they go first.
    for (auto entry = made.rbegin(); entry != made.rend(); ++entry) {
        const auto& [key, identity] = *entry;
        struct stat info {};
        if (::lstat(key.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == identity.device &&
            info.st_ino == identity.inode)
            ::rmdir(key.c_str());
    }
    for (auto& [root, run] : runs) {
        const std::vector<std::string> names = sortedEntryNames(run.path);
        if (names.size() == 1 && names.front() == markerName) {
            ::unlink((run.path + markerName).c_str());
            ::rmdir(run.path.c_str());
        }
        run.lockFd.reset();
    }
}

std::string RunDirectories::directoryFor(const std::string& rootDir)
{
    const std::string root = withTrailingSlash(rootDir);
    std::lock_guard<std::mutex> guard(lock);
    if (auto known = runs.find(root); known != runs.end())
        return known->second.path;

    std::error_code error;
    std::filesystem::create_directories(root, error);
    removeLeftovers(root);
    RunDirectory run;
    run.lockFd = makeRunDirectory(root, run.path);
    if (!run.lockFd.valid()) {
        CSingleton<CLog>::Instance()->Print("ERROR: Failed to create temporary directory!");
        return {};
    }
    struct stat info {};
    if (::lstat(withoutTrailingSlash(run.path).c_str(), &info) == 0)
        run.identity = Identity{info.st_dev, info.st_ino};
    const std::string path = run.path;
    runs.emplace(root, std::move(run));
    return path;
}

std::string RunDirectories::existingDirectoryFor(const std::string& root) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto known = runs.find(withTrailingSlash(root));
    return known == runs.end() ? std::string() : known->second.path;
}

void RunDirectories::keepUnfinished(bool keep)
{
    std::lock_guard<std::mutex> guard(lock);
    keepUnfinishedFiles = keep;
}

bool RunDirectories::ownsLocked(const std::string& key) const
{
    const auto known = made.find(key);
    if (known == made.end())
        return false;
    struct stat info {};
    return ::lstat(key.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == known->second.device &&
        info.st_ino == known->second.inode;
}

bool RunDirectories::owns(const std::string& dir) const
{
    std::lock_guard<std::mutex> guard(lock);
    return ownsLocked(withoutTrailingSlash(dir));
}

RunDirectories::MakeResult RunDirectories::makeOwnDirectory(const std::string& dir)
{
    const std::string key = withoutTrailingSlash(dir);
    if (key.empty() || key.front() != '/')
        return MakeResult::Failed;
    std::lock_guard<std::mutex> guard(lock);

    struct stat info {};
    if (::lstat(key.c_str(), &info) == 0) {
        if (!ownsLocked(key))
            return MakeResult::NotOwn;
        DeleteFolder(key);
        made.erase(key);
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(key).parent_path(), error);
    if (::mkdir(key.c_str(), 0777) != 0)
        return errno == EEXIST ? MakeResult::NotOwn : MakeResult::Failed;
    if (::lstat(key.c_str(), &info) != 0)
        return MakeResult::Failed;
    made[key] = Identity{info.st_dev, info.st_ino};
    return MakeResult::Made;
}

void RunDirectories::removeOwnDirectory(const std::string& dir)
{
    const std::string key = withoutTrailingSlash(dir);
    std::lock_guard<std::mutex> guard(lock);
    if (!ownsLocked(key))
        return;
    DeleteFolder(key);
    made.erase(key);
}

void RunDirectories::useRoot(const std::string& root)
{
    const std::lock_guard<std::mutex> guard(lock);
    rootInEffect = root.empty() ? root : withTrailingSlash(root);
}

std::string RunDirectories::root() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return rootInEffect;
}

std::string RunDirectories::directoryInEffect()
{
    const std::string current = root();
    return current.empty() ? std::string() : directoryFor(current);
}

std::string RunDirectories::existingDirectoryInEffect() const
{
    const std::string current = root();
    return current.empty() ? std::string() : existingDirectoryFor(current);
}

std::string RunDirectories::nextNumericName()
{
    char number[16];
    std::snprintf(number, sizeof number, "%04u", numericNames.fetch_add(1));
    return number;
}
