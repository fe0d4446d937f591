// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackNames.h"

#include <sys/stat.h>

#include <algorithm>

#include "OutputNames.h"

namespace {

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

const std::string* PackNames::holderLocked(const std::string& key) const
{
    const auto held = targets.find(key);
    return held == targets.end() ? nullptr : &held->second;
}

bool PackNames::addLocked(const std::string& key, const std::string& source)
{
    return targets.emplace(key, source).second;
}

bool PackNames::adopt(const std::string& key, const std::string& source)
{
    const std::lock_guard<std::mutex> guard(namesLock);
    const auto [held, added] = targets.emplace(key, source);
    return added || sameFile(held->second, source);
}

void PackNames::release(const std::string& key)
{
    const std::lock_guard<std::mutex> guard(namesLock);
    targets.erase(key);
}

TargetLock PackNames::takeKept(const std::string& key)
{
    const std::lock_guard<std::mutex> guard(keptLock);
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == kept.end())
        return {};
    TargetLock lock = std::move(found->second);
    kept.erase(found);
    return lock;
}

void PackNames::keep(const std::string& key, TargetLock lock)
{
    const std::lock_guard<std::mutex> guard(keptLock);
    kept.emplace_back(key, std::move(lock));
    while (kept.size() > maxKeptNames)
        kept.pop_front();
}

void PackNames::releaseKept()
{
    const std::lock_guard<std::mutex> guard(keptLock);
    kept.clear();
}

bool PackNames::firstLookInto(const std::string& canonicalDir)
{
    const std::lock_guard<std::mutex> guard(sweptLock);
    return swept.insert(canonicalDir).second;
}

void PackNames::addListedSource(const std::string& path)
{
    if (const auto id = fileIdentity(path)) {
        const std::lock_guard<std::mutex> guard(listedLock);
        listed.insert(*id);
    }
}

void PackNames::removeListedSource(const std::string& path)
{
    if (const auto id = fileIdentity(path)) {
        const std::lock_guard<std::mutex> guard(listedLock);
        if (const auto it = listed.find(*id); it != listed.end())
            listed.erase(it);
    }
}

bool PackNames::isListedSource(const std::string& path) const
{
    const auto id = fileIdentity(path);
    if (!id)
        return false;
    const std::lock_guard<std::mutex> guard(listedLock);
    return listed.count(*id) != 0;
}
