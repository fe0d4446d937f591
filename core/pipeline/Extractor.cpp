// SPDX-License-Identifier: GPL-3.0-or-later
#include "Extractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "Subprocess.h"

namespace {

constexpr std::size_t probeOutputLimit = 1024 * 1024;

// Everything the program prints on standard output; empty when it cannot be started.
std::string captureOutput(const std::vector<std::string>& args)
{
    Command command;
    command.args = args;
    command.outputLimit = probeOutputLimit;
    command.whenFull = Command::WhenFull::Drain;
    command.quietStart = true;
    return run(command).output;
}

// "7z i" prints its formats, then "Codecs:" with one codec per line up to an empty line.
// The RAR format is listed even where the RAR codecs (Rar1 .. Rar5) are missing.
bool listsRarCodec(const std::string& info)
{
    std::istringstream lines(info);
    std::string line;
    bool inCodecs = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!inCodecs) {
            inCodecs = line == "Codecs:";
            continue;
        }
        if (line.find_first_not_of(' ') == std::string::npos)
            return false;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word.rfind("Rar", 0) == 0)
                return true;
        }
    }
    return false;
}

Command sevenZipExtract(const std::string& sevenZip, const std::string& source, const std::string& dir)
{
    Command command;
    // Exit code 1 is 7-Zip's warning (for example a file it could not set the time of).
    command.highestWarningCode = 1;
    // -spd: the source name is a name, never a pattern that could pick up other archives.
    // -aou: a second entry of a name that is already out is written beside it as "name_1.ext",
    // which sorts right after it, instead of over it: an archive may hold one name twice.
    command.quotedWord(sevenZip).word("x").word("-spd").quotedWord(source).word("-y").word("-aou");
    // 7-Zip puts the archive's name in place of a '*' in the -o directory: such a directory is
    // given as the one the program starts in.
    if (dir.find('*') != std::string::npos) {
        command.word("-o.");
        command.workingDirectory = dir;
    } else {
        command.quotedWord(dir, "-o");
    }
    return command.endWithSpace();
}

Command bsdtarExtract(const std::string& bsdtar, const std::string& source, const std::string& dir)
{
    Command command;
    command.quotedWord(bsdtar).word("-x").word("-f").quotedWord(source).word("-C").quotedWord(dir);
    // Without -P bsdtar refuses absolute names, ".." and writing through links. Owner, modes,
    // ACLs, file flags and extended attributes are not taken from the archive: as root they
    // could make the tree unreadable or undeletable.
    for (const char* option : {"--no-same-owner", "--no-same-permissions", "--no-acls", "--no-fflags", "--no-xattrs"})
        command.word(option);
    return command.endWithSpace();
}

// Ghostscript reads '%' in the output name as a page number placeholder: only the file
// pattern may carry one.
std::string escapePercent(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

}  // namespace

bool sevenZipDecodesRar(const JobPaths& paths)
{
    const std::string& sevenZip = paths.sevenZipPath;
    const auto ask = [&sevenZip] { return listsRarCodec(captureOutput({sevenZip, "i"})); };
    return paths.facts ? paths.facts->sevenZipDecodesRar(sevenZip, ask) : ask();
}

Command extractCommand(const JobPaths& paths, const std::string& source, const std::string& dir)
{
    switch (sniffSourceFormat(source)) {
    case SourceFormat::Rar:
        if (sevenZipDecodesRar(paths))
            break;
        return bsdtarExtract(paths.bsdtarPath, source, dir);
    case SourceFormat::CompressedStream:
        // 7-Zip would only unwrap the stream into one inner .tar file.
        return bsdtarExtract(paths.bsdtarPath, source, dir);
    case SourceFormat::Other:
    case SourceFormat::Pdf: break;
    }
    return sevenZipExtract(paths.sevenZipPath, source, dir);
}

Command ghostscriptCommand(const JobPaths& paths, const std::string& pdf, const std::string& dir,
                           const std::vector<std::string>& pageOptions)
{
    Command command;
    command.quotedWord(paths.gsPath).word("-q").word("-dBATCH").word("-dNOPAUSE").word("-dSAFER");
    command.options(paths.gsParams);
    for (const std::string& option : pageOptions)
        command.word(option);
    command.quotedWord(escapePercent(dir) + paths.gsFilePattern, "-sOutputFile=").quotedWord(pdf);
    return command.endWithSpace();
}
