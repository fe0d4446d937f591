// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackCheck.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <set>
#include <vector>

#include "Process.h"
#include "ZipRecords.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> filesBelow(const std::string& dir)
{
    std::set<std::string> files;
    std::error_code error;
    const fs::path root(dir);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::regular)
            files.insert(it->path().lexically_relative(root).string());
    }
    return files;
}

}  // namespace

std::string checkPackedArchive(const std::string& sevenZip, const std::string& archive, const std::string& dir,
                               Priority priority)
{
    Command test;
    test.quotedWord(sevenZip).word("t").word("-spd").quotedWord(archive);
    test.priority = priority;
    const RunResult tested = run(test);
    if (tested.outcome != RunResult::ExitCode || tested.exitCode != 0) {
        logFailedCommand(test, tested);
        return tested.outcome == RunResult::ExitCode
            ? "7-Zip's test ended with exit code " + std::to_string(tested.exitCode)
            : "7-Zip's test gave no exit code";
    }

    // The archive's own central directory, not a listing: a name may hold a line feed or anything
    // else a listing would have to be parsed around.
    const std::optional<std::vector<std::string>> entries = zipEntryNames(archive);
    if (!entries)
        return "its central directory cannot be read";
    std::set<std::string> packed;
    for (const std::string& name : *entries) {
        if (!name.empty() && name.back() == '/')
            continue;
        if (!packed.insert(name).second)
            return "it holds " + name + " twice";
    }
    const std::set<std::string> wanted = filesBelow(dir);
    for (const std::string& file : wanted)
        if (packed.count(file) == 0)
            return "it lacks " + file;
    for (const std::string& file : packed)
        if (wanted.count(file) == 0)
            return "it holds " + file + ", which is not in " + dir;
    return {};
}

uint64_t treeBytes(const std::string& dir)
{
    uint64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::regular) {
            const uintmax_t size = it->file_size(error);
            if (!error)
                bytes += size;
        }
    }
    return bytes;
}

std::optional<uint64_t> availableBytes(const std::string& dir)
{
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}
