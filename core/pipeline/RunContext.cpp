// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunContext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "log/Log.h"

namespace {

void logLine(const char* text) { CSingleton<CLog>::Instance()->Print("%s", text); }

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The full path of `name` in the first PATH directory that holds it, or "". Relative PATH
// entries are passed over: a tool is never picked up from whatever the current directory is.
std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    std::string list(path);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            if (dir.back() != '/')
                dir += '/';
            if (isExecutableFile(dir + name))
                return dir + name;
        }
        start = end + 1;
    }
    return {};
}

// Next to the executable first, then on PATH; when neither has it the path next to the
// executable is kept, so that a missing tool shows up as a failure to start it.
std::string locateTool(const std::string& exeDir, const std::string& name, bool* found = nullptr)
{
    std::string path = exeDir + name;
    bool here = isExecutableFile(path);
    if (!here) {
        std::string onPath = findOnPath(name);
        if (!onPath.empty()) {
            path = onPath;
            here = true;
        }
    }
    if (found != nullptr)
        *found = here;
    return here ? path : exeDir + name;
}

JobPaths locatedTools(const Places& where)
{
    const std::string& exeDir = where.exeDir;

    bool haveMagick = false;
    const std::string magick = locateTool(exeDir, "magick", &haveMagick);
    std::string convert = magick;
    std::string identify = magick;
    bool imageMagick7 = true;
    if (!haveMagick) {
        // ImageMagick 6 has no "magick": its convert and identify take the same arguments.
        // With neither version, "magick" next to the executable stays and fails to start.
        std::string convert6 = findOnPath("convert");
        std::string identify6 = findOnPath("identify");
        if (!convert6.empty() && !identify6.empty()) {
            convert = convert6;
            identify = identify6;
            imageMagick7 = false;
        }
    }

    // Nothing is created here: the directories in effect are made when the settings are
    // applied, so a run that names other directories leaves the executable's folder alone.
    JobPaths paths;
    paths.exeDir = exeDir;
    paths.outDir = where.outDir;
    paths.sevenZipPath = locateTool(exeDir, "7z");
    paths.magickPath = convert;
    paths.identifyPath = identify;
    paths.magickIsImageMagick7 = imageMagick7;
    paths.bsdtarPath = locateTool(exeDir, "bsdtar");
    paths.policyDir = where.policyDir;
    paths.encoderPath = exeDir + "inkfold-encode";
    // Optional: without them every PDF is rendered.
    bool found = false;
    paths.mutoolPath = locateTool(exeDir, "mutool", &found);
    if (!found)
        paths.mutoolPath.clear();
    paths.pdfimagesPath = locateTool(exeDir, "pdfimages", &found);
    if (!found)
        paths.pdfimagesPath.clear();
    return paths;
}

}  // namespace

std::string ghostscriptProgram(const std::string& gsLocation)
{
    return gsLocation.empty() ? findOnPath("gs") : gsLocation;
}

RunContext::RunContext(const Places& where, RunSeams seams) : testSeams(std::move(seams)), paths(locatedTools(where))
{
    paths.facts = std::make_shared<ToolFacts>();
    paths.nameCalls = testSeams.nameCalls;
}

RunContext::~RunContext() = default;

JobPaths RunContext::options() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return paths;
}

std::shared_ptr<const JobPaths> RunContext::snapshot() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return std::make_shared<const JobPaths>(paths);
}

void RunContext::changeOptions(const std::function<void(JobPaths&)>& change)
{
    const std::lock_guard<std::mutex> guard(lock);
    change(paths);
}

void RunContext::setOutputDirectory(const std::string& path)
{
    // An empty setting would otherwise become "/", the root of the file system.
    if (path.empty()) {
        logLine("ERROR: Output directory is not set!");
        return;
    }
    std::string dir = path;
    if (dir.back() != '/')
        dir += '/';
    changeOptions([&](JobPaths& options) { options.outDir = dir; });
    if (!makeDirectoryTree(dir))
        logLine("ERROR: Failed to create output directory!");
}

void RunContext::setUseSourceDirectoryForOutput(bool flag)
{
    changeOptions([&](JobPaths& options) { options.useSourceDirectoryForOutput = flag; });
}

void RunContext::setGsLocation(const std::string& path)
{
    const std::string program = ghostscriptProgram(path);
    changeOptions([&](JobPaths& options) { options.gsPath = program; });
}

void RunContext::setGsParams(const std::string& text)
{
    changeOptions([&](JobPaths& options) { options.gsParams = text; });
}

void RunContext::setGsFilePattern(const std::string& text)
{
    changeOptions([&](JobPaths& options) { options.gsFilePattern = text; });
}

void RunContext::setPdfPixelLimit(unsigned pixels)
{
    changeOptions([&](JobPaths& options) { options.pdfPixelLimit = pixels; });
}

void RunContext::setExtractPictures(bool flag)
{
    changeOptions([&](JobPaths& options) { options.extractPictures = flag; });
}
