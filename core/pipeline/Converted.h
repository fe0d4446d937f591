// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run over books converted before leaves alone: a book whose archive is there already,
// and the files Inkfold itself wrote, which a folder walk never takes as books.

#include <string>

struct JobPaths;
class PackNames;

// The archive an earlier run wrote from the source at `sourcePath` as the source is now (same
// name, size and modification time), whole, at the name packing would give it with the output
// extension `outputExtension`, or a numbered one beside it. It becomes this source's for the
// rest of the run, so that packing another source never replaces it and converting this one
// again replaces it. Empty when there is none.
std::string convertedOutput(const JobPaths& paths, PackNames& names, const std::string& sourcePath,
                            const std::string& outputExtension);

enum class InkfoldFile { None, Archive, PackFile };

// What a file in the folder `dir` (ending with '/') is when it is no book but Inkfold's own: an
// archive it wrote, or a lock file or working archive of a pack. What packs that have ended
// left in `dir` is removed on the way.
InkfoldFile inkfoldFileKind(PackNames& names, const std::string& dir, const std::string& name);
