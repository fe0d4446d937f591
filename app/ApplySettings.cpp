#include "app/ApplySettings.h"

#include "app/SourceFile.h"
#include "log/Log.h"
#include "pipeline/Job.h"
#include "support/Utils.h"

namespace {

// `current` is kept for a directory type that is neither default nor custom.
std::string tmpRootDirectoryFor(const Settings& settings, const std::string& current)
{
    switch (settings.directories.tmpDirectoryType) {
    case DirectoryTypeDefault:
        return executableDirectory() + "tmp/";
    case DirectoryTypeCustom: {
        std::string dir = settings.directories.customTmpDirectory;
        if (dir.empty() || dir.back() != '/')
            dir += '/';
        return dir;
    }
    default:
        return current;
    }
}

// Empty for an unknown directory type; setOutputDirectory refuses that with its log line.
std::string outputDirectoryFor(const Settings& settings)
{
    switch (settings.directories.outDirectoryType) {
    case DirectoryTypeDefault:
        return executableDirectory() + "out/";
    case DirectoryTypeCustom:
        return settings.directories.customOutDirectory;
    default:
        return {};
    }
}

}  // namespace

void applyCoreSettings(const Settings& settings)
{
    CSingleton<CLog>::Instance()->SetLogFile(settings.logToFile ? executableDirectory() + "inkfold.log"
                                                                 : std::string());
    tmpRootDirectory = tmpRootDirectoryFor(settings, tmpRootDirectory);
    setOutputDirectory(outputDirectoryFor(settings));
    setUseSourceDirectoryForOutput(settings.directories.useSourceDirectoryForOutput);
    setGsLocation(settings.pdfImport.gsLocation);
    setGsParams(settings.pdfImport.gsParams);
    setGsFilePattern(settings.pdfImport.gsFilePattern);
}
