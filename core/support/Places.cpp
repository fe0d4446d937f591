// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Places.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Utils.h"

namespace {

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// An unset, empty or relative value does not count: the freedesktop rules ignore it.
std::string absoluteValue(const EnvironmentLookup& environment, const char* name)
{
    const char* value = environment(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::string homeDirectory(const EnvironmentLookup& environment)
{
    std::string home = absoluteValue(environment, "HOME");
    if (!home.empty())
        return withSlash(home);
    // Started without HOME (from a service, for instance): the account's home directory.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return withSlash(found->pw_dir);
    return "/";
}

// $NAME when it is an absolute path, else the home directory + `fallback`; then "inkfold/".
std::string userPlace(const EnvironmentLookup& environment, const char* name, const std::string& home,
                      const char* fallback)
{
    std::string base = absoluteValue(environment, name);
    if (base.empty())
        base = home + fallback;
    return withSlash(base) + "inkfold/";
}

// Not "magick/": beside the executable, a folder of that name would stand in for the program.
std::string policyFolder(const std::string& dataDir) { return dataDir + "policy/"; }

}  // namespace

Places findPlaces(const std::string& exeDir, const EnvironmentLookup& environment)
{
    const std::string dir = withSlash(exeDir);
    const std::string prefix = withSlash(std::filesystem::path(dir + "..").lexically_normal().string());
    const std::string installedData = prefix + "share/inkfold/";
    if (exists(dir + "inkfold.ini") || !isDirectory(installedData))
        return portablePlaces(dir);

    const std::string home = homeDirectory(environment);
    Places result;
    result.portable = false;
    result.exeDir = dir;
    result.dataDir = installedData;
    result.policyDir = policyFolder(installedData);
    result.readmeFile = prefix + "share/doc/inkfold/README.md";
    result.settingsFile = userPlace(environment, "XDG_CONFIG_HOME", home, ".config") + "inkfold.ini";
    result.logFile = userPlace(environment, "XDG_STATE_HOME", home, ".local/state") + "inkfold.log";
    result.tmpRoot = userPlace(environment, "XDG_CACHE_HOME", home, ".cache") + "tmp/";
    result.outDir = home + "Inkfold/";
    return result;
}

Places portablePlaces(const std::string& exeDir)
{
    Places result;
    result.portable = true;
    result.exeDir = withSlash(exeDir);
    result.dataDir = result.exeDir;
    result.policyDir = policyFolder(result.dataDir);
    result.readmeFile = result.exeDir + "README.md";
    result.settingsFile = result.exeDir + "inkfold.ini";
    result.logFile = result.exeDir + "inkfold.log";
    result.tmpRoot = result.exeDir + "tmp/";
    result.outDir = result.exeDir + "out/";
    return result;
}

const Places& places()
{
    static const Places found = findPlaces(executableDirectory(), [](const char* name) { return std::getenv(name); });
    return found;
}

bool makeDirectoryTree(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return std::filesystem::is_directory(dir, error);
}
