// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names a run context's packs write and the sources its list holds (RunContext::packNames()):
// a later source of the same file name must not replace an archive this list wrote, while
// converting the same source again replaces its own, and packing never writes over a listed
// source. Another list (another context, or another Inkfold process) is kept off the names
// through the names' lock files, not through this.

#include <sys/types.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "PackTarget.h"

class PackNames {
public:
    // Held while a pack picks its name, so two packs of the list never pick one name.
    std::unique_lock<std::mutex> lockNames() { return std::unique_lock<std::mutex>(namesLock); }
    // Under lockNames(): the source whose archive `key` (a canonical path) is, when the list has
    // written one there; and `key` recorded as `source`'s (true when it was not recorded yet).
    const std::string* holderLocked(const std::string& key) const;
    bool addLocked(const std::string& key, const std::string& source);
    // Records `key` as the archive of `source` (an earlier run's): false when another source of
    // the list has it.
    bool adopt(const std::string& key, const std::string& source);
    void release(const std::string& key);

    // The names this list has packed stay locked while it runs: another Inkfold never replaces an
    // archive that a running one wrote, it takes the next name, while this list may still replace
    // its own. Bounded, so that a long run keeps descriptors for its tools; the oldest names are
    // let go first. Their lock files go when they are let go.
    TargetLock takeKept(const std::string& key);
    void keep(const std::string& key, TargetLock lock);
    // Lets go of them all now: other Inkfold processes may replace those archives again.
    void releaseKept();

    // True the first time the list packs into (or looks for its archives in) `canonicalDir`.
    bool firstLookInto(const std::string& canonicalDir);

    // The files that listed rows convert, by device and inode. A path that cannot be read is not
    // recorded.
    void addListedSource(const std::string& path);
    void removeListedSource(const std::string& path);
    bool isListedSource(const std::string& path) const;

private:
    static constexpr std::size_t maxKeptNames = 256;

    std::mutex namesLock;
    std::map<std::string, std::string> targets;  // canonical archive path -> source
    std::mutex keptLock;
    std::deque<std::pair<std::string, TargetLock>> kept;  // by key, oldest first
    std::mutex sweptLock;
    std::set<std::string> swept;
    mutable std::mutex listedLock;
    std::multiset<std::pair<dev_t, ino_t>> listed;
};
