// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The calls that make a hard link (::link) and rename without replacing (renameat2 with
// RENAME_NOREPLACE), as working names and packing use them: a run's are its context's
// (JobPaths::nameCalls). A test's context puts in ones that fail as a file system without hard
// links or without that rename does.
struct NameCalls {
    static int renameWithoutReplacing(const char* from, const char* to);
    int (*link)(const char* from, const char* to) = ::link;
    int (*noReplaceRename)(const char* from, const char* to) = renameWithoutReplacing;
};

// The pictures that could not get their own names back when their owners let them go, for the
// stage that owns them to report: (the picture's name, where it was left).
class LostNames {
public:
    void add(std::string picture, std::string leftAt)
    {
        std::lock_guard<std::mutex> guard(lock);
        names.emplace_back(std::move(picture), std::move(leftAt));
    }
    std::vector<std::pair<std::string, std::string>> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(names, {});
    }

private:
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> names;
};

// A picture under a name Inkfold chose, beside it in its own directory, for a tool that must
// never see the picture's name (a name from an archive may hold characters ImageMagick
// expands): a second hard link, or, where the file system has none, the picture itself
// renamed. Unless committed, the link goes again or the picture gets its own name back, so a
// return on any path leaves the source as it was. Where its own name cannot be had back (another
// file took it meanwhile), the picture gets a numbered name beside it ("page (2).png") rather
// than stay hidden.
class WorkingName {
public:
    WorkingName() = default;
    // Claims ".inkfold-<pid>-<n>" beside `picture`, with the picture's extension when that is
    // plain letters and digits (ImageMagick takes it as a format hint); an empty owner when the
    // picture cannot be reached.
    explicit WorkingName(const std::string& picture, const NameCalls& calls = {});
    ~WorkingName() { restore(); }
    WorkingName(WorkingName&& other) noexcept;
    WorkingName& operator=(WorkingName&& other) noexcept;
    WorkingName(const WorkingName&) = delete;
    WorkingName& operator=(const WorkingName&) = delete;

    explicit operator bool() const { return state != None; }
    // The working name, and the same without its directory.
    const std::string& path() const { return working; }
    std::string name() const { return working.substr(working.rfind('/') + 1); }
    // The directory of both names, ending with '/' ("./" for a picture named without one).
    std::string directory() const
    {
        return working.rfind('/') == std::string::npos ? "./" : working.substr(0, working.rfind('/') + 1);
    }
    // The working name without its extension: names for a tool's outputs begin with it.
    const std::string& stem() const { return workingStem; }
    // The picture still has its own name beside the working one.
    bool linked() const { return state == Linked; }

    // The picture's old content is done with: the working name goes, and the picture's own name
    // with it while that still names the same file; a name that meanwhile got new content stays.
    void commit();
    // Gives the picture its own name back now: false when that failed, and the picture is
    // left where leftAt() says (the owner forgets it either way).
    bool putBack() { return restore(); }
    // Where the picture is after a failed put-back: a numbered name beside its own, or the
    // working name when not even that could be had.
    const std::string& leftAt() const { return left; }
    // A put-back that fails when the owner lets the picture go is added to `sink`.
    void reportLossTo(LostNames* sink) { lost = sink; }

private:
    bool restore();

    enum State { None, Linked, Renamed };
    State state = None;
    std::string original;
    std::string working;
    std::string workingStem;
    std::string left;
    LostNames* lost = nullptr;
    NameCalls calls;
};

// Renames without ever replacing an existing file: 0, or the errno of the failure (EEXIST when
// `to` is taken). Where the file system has no such rename, a new hard link stands in for it,
// and where it has no hard links either, the name is first made exclusively (O_EXCL) and the
// rename replaces only that.
int renameNoReplace(const std::string& from, const std::string& to, const NameCalls& calls = {});
