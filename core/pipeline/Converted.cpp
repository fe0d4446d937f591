// SPDX-License-Identifier: GPL-3.0-or-later
#include "Converted.h"

#include <sys/stat.h>
#include <strings.h>

#include "Job.h"
#include "OutputNames.h"
#include "Pack.h"
#include "PackTarget.h"
#include "SourceRecord.h"

std::string convertedOutput(const JobPaths& paths, PackNames& names, const std::string& sourcePath,
                            const std::string& outputExtension)
{
    const std::optional<SourceStamp> stamp = stampOf(sourcePath);
    const std::string outExt = dottedExtension(outputExtension);
    if (!stamp || outExt.empty())
        return {};
    const OutputPlace place = outputPlace(sourcePath, paths, outExt);
    sweepOutputDirectory(names, place.dir);
    // Packing takes the names in turn, so the archives of one name end at the first gap.
    for (unsigned number = 1;; ++number) {
        const std::string name = place.nameFor(number);
        const std::string path = place.dir + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return {};
        if (!S_ISREG(st.st_mode) || sameFile(path, sourcePath))
            continue;
        const std::optional<SourceRecord> record = readSourceRecord(path, true);
        if (record && record->source == *stamp && adoptEarlierOutput(names, place.dir, name, sourcePath))
            return path;
    }
}

InkfoldFile inkfoldFileKind(PackNames& names, const std::string& dir, const std::string& name)
{
    if (isPackFileName(name)) {
        sweepOutputDirectory(names, dir);
        return InkfoldFile::PackFile;
    }
    // Only a zip can carry the record, and Inkfold names every archive it writes ".cbz".
    constexpr std::size_t extension = 4;
    const bool archive = name.size() > extension && ::strcasecmp(name.c_str() + name.size() - extension, ".cbz") == 0 &&
        readSourceRecord(dir + name, false).has_value();
    return archive ? InkfoldFile::Archive : InkfoldFile::None;
}
