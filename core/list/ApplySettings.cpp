// SPDX-License-Identifier: GPL-3.0-or-later
#include "list/ApplySettings.h"

#include <algorithm>
#include <filesystem>

#include "log/Log.h"
#include "model/SourceFile.h"
#include "pipeline/RunContext.h"
#include "pipeline/Subprocess.h"
#include "support/Utils.h"

namespace {

// `current` is kept for a directory type that is neither default nor custom.
std::string tmpRootDirectoryFor(const Settings& settings, const Places& where, const std::string& current)
{
    const Settings::_Directories& d = settings.directories;
    const std::string dir = resolvedDirectory(d.tmpDirectoryType, d.customTmpDirectory, where.tmpRoot);
    if (!dir.empty())
        return dir;
    // An empty custom root would put every temporary directory at the top of the file
    // system, where removing a row deletes folders there: the default root stands in.
    if (d.tmpDirectoryType == DirectoryTypeCustom) {
        CSingleton<CLog>::Instance()->Print("ERROR: Temporary directory is not set, using the default one!");
        return where.tmpRoot;
    }
    return current;
}

}  // namespace

void applyCoreSettings(const Settings& settings, RunContext& context, const Places& where)
{
    if (settings.logToFile) {
        // An installed copy logs into the user's state directory, which may not exist yet.
        makeDirectoryTree(std::filesystem::path(where.logFile).parent_path().string());
        CSingleton<CLog>::Instance()->SetLogFile(where.logFile);
    } else {
        CSingleton<CLog>::Instance()->SetLogFile(std::string());
    }
    // The files added from now on get their directories in this process's own directory under
    // the root, made when the first of them needs it; files already listed keep theirs.
    context.directories().useRoot(tmpRootDirectoryFor(settings, where, context.directories().root()));
    context.directories().keepUnfinished(settings.directories.keepUnfinishedTmp);
    // Empty for no folder; setOutputDirectory refuses that with its log line.
    const Settings::_Directories& d = settings.directories;
    context.setOutputDirectory(resolvedDirectory(d.outDirectoryType, d.customOutDirectory, where.outDir));
    context.setUseSourceDirectoryForOutput(settings.directories.useSourceDirectoryForOutput);
    context.tools().setLimits({static_cast<unsigned>(std::max(0, settings.toolCpuLimit)),
                               static_cast<unsigned>(std::max(0, settings.toolMemoryLimit))});
    context.setGsLocation(settings.pdfImport.gsLocation);
    context.setGsParams(settings.pdfImport.gsParams);
    context.setGsFilePattern(settings.pdfImport.gsFilePattern);
    context.setPdfPixelLimit(static_cast<unsigned>(std::max(0, settings.pdfPixelLimit)));
    context.setExtractPictures(settings.pdfImport.extractPictures);
}
