// SPDX-License-Identifier: GPL-3.0-or-later
#include "Image.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Job.h"
#include "Process.h"
#include "WorkingName.h"
#include "log/Log.h"

namespace {

constexpr std::size_t keptOutput = 3999;

// One "%d" conversion: white space skipped, an optional sign, decimal digits.
bool readInt(const char*& cursor, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(cursor, &end, 10);
    if (end == cursor)
        return false;
    cursor = end;
    value = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return true;
}

}  // namespace

int RunAndReadOutput(const std::string& tool, const std::vector<std::string>& args, std::string& output,
                     const std::vector<std::string>& environment, const std::string& workingDirectory)
{
    CLog* log = CSingleton<CLog>::Instance();

    Command command;
    command.args.reserve(args.size() + 1);
    command.args.push_back(tool);
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.environment = environment;
    command.workingDirectory = workingDirectory;
    // What passes the kept part is read and dropped, so a full pipe never stalls the tool.
    command.outputLimit = keptOutput;
    command.whenFull = Command::WhenFull::Drain;
    command.quietStart = true;
    RunResult result = run(command);
    if (result.outcome == RunResult::NotStarted) {
        log->Print("Could not identify image: could not create ImageMagick process");
        return -2;
    }
    if (result.outcome == RunResult::NoExitCode)
        log->Print("Could not get status code from %s", tool.c_str());
    else if (result.exitCode != 0)
        log->Print("Error running %s, exitCode = %d", tool.c_str(), static_cast<int>(result.exitCode));

    if (result.output.empty()) {
        log->Print("Could not identify Image: could not read ImageMagick output");
        return -3;
    }
    output = std::move(result.output);
    return 0;
}

int GetPictureProperties(const JobPaths& paths, const std::string& path, PictureProperties& properties)
{

    WorkingName working(path, paths.nameCalls);
    if (!working) {
        // Without a name of its own the picture is not handed to ImageMagick at all.
        CSingleton<CLog>::Instance()->Print("Could not identify Image: could not read ImageMagick output");
        return -3;
    }

    // -ping reads only the header; one line per frame, so the first line is the first frame.
    // The profile's description comes last: it is free text.
    std::vector<std::string> args;
    if (paths.magickIsImageMagick7)
        args.emplace_back("identify");
    args.insert(args.end(),
                {"-ping", "-format", "%[w] %[h] %[orientation] %[colorspace] %[icc:description]\n", working.name()});

    std::string output;
    // The working name is handed over on its own, in its directory: the directory comes from
    // the settings and the archive, and ImageMagick would read '[', '*' or '%' in it as syntax.
    const int result = RunAndReadOutput(paths.identifyPath, args, output, imageMagickEnvironment(paths),
                                        working.directory());
    if (!working.putBack()) {
        CSingleton<CLog>::Instance()->Print("Could not restore the name of %s, it is left as %s", path.c_str(),
                                            working.leftAt().c_str());
        return pictureNameNotRestored;
    }
    if (result != 0)
        return result;

    const char* cursor = output.c_str();
    int width = 0;
    int height = 0;
    if (!readInt(cursor, width) || !readInt(cursor, height)) {
        CSingleton<CLog>::Instance()->Print("Could not parse magick identify output: %s\n", output.c_str());
        return -1;
    }
    properties = PictureProperties{};
    properties.width = width;
    properties.height = height;

    const std::string line(cursor, std::strcspn(cursor, "\n"));
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < 3) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    static const char* const orientations[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                               "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    for (int i = 0; i < 8 && !words.empty(); ++i)
        if (words[0] == orientations[i])
            properties.orientation = i + 1;
    properties.cmyk = words.size() > 1 && words[1] == "CMYK";
    properties.iccProfile = words.size() > 2;
    return 0;
}

int GetImageDimensions(const JobPaths& paths, const std::string& path, int& width, int& height)
{
    PictureProperties properties;
    const int result = GetPictureProperties(paths, path, properties);
    if (result == 0) {
        width = properties.width;
        height = properties.height;
    }
    return result;
}
