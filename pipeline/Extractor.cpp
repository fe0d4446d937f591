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

constexpr std::size_t headSize = 6;
constexpr std::size_t probeOutputLimit = 1024 * 1024;

std::string readHead(const std::string& path)
{
    // O_NONBLOCK: a pipe named like a comic must not stall the worker on open.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return {};
    std::array<char, headSize> head{};
    ssize_t got;
    do
        got = read(file.get(), head.data(), head.size());
    while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(head.data(), static_cast<std::size_t>(got)) : std::string();
}

bool startsWith(const std::string& text, const char* prefix, std::size_t length)
{
    return text.size() >= length && std::memcmp(text.data(), prefix, length) == 0;
}

// Everything the program prints on standard output; empty when it cannot be started.
std::string captureOutput(const std::vector<std::string>& args)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    SpawnOptions options;
    options.standardOutput = writeEnd.get();
    SpawnResult started = spawnProcess(args, options);
    writeEnd.reset();
    if (started.error != 0)
        return {};

    std::string output;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(readEnd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (output.size() < probeOutputLimit)
            output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    started.child.wait();
    return output;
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

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

CommandLine sevenZipExtract(const std::string& sevenZip, const std::string& source, const std::string& dir)
{
    // -spd: the source name is a name, never a pattern that could pick up other archives.
    // Exit code 1 is 7-Zip's warning (for example a file it could not set the time of).
    CommandLine command{quoted(sevenZip) + " x -spd " + quoted(source) + " -y -o" + quoted(dir) + " ",
                        {sevenZip, "x", "-spd", source, "-y", "-o" + dir},
                        1};
    // 7-Zip puts the archive's name in place of a '*' in the -o directory: such a directory is
    // given as the one the program starts in.
    if (dir.find('*') != std::string::npos) {
        command.text = quoted(sevenZip) + " x -spd " + quoted(source) + " -y -o. ";
        command.args.back() = "-o.";
        command.workingDirectory = dir;
    }
    return command;
}

CommandLine bsdtarExtract(const std::string& bsdtar, const std::string& source, const std::string& dir)
{
    // Without -P bsdtar refuses absolute names, ".." and writing through links. Owner, modes,
    // ACLs, file flags and extended attributes are not taken from the archive: as root they
    // could make the tree unreadable or undeletable.
    static const std::vector<std::string> restoreNothing = {"--no-same-owner", "--no-same-permissions", "--no-acls",
                                                            "--no-fflags", "--no-xattrs"};
    CommandLine command;
    command.text = quoted(bsdtar) + " -x -f " + quoted(source) + " -C " + quoted(dir);
    command.args = {bsdtar, "-x", "-f", source, "-C", dir};
    for (const std::string& option : restoreNothing) {
        command.text += " " + option;
        command.args.push_back(option);
    }
    command.text += " ";
    return command;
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

SourceFormat sniffSourceFormat(const std::string& path)
{
    const std::string head = readHead(path);
    if (startsWith(head, "Rar!\x1a\x07", 6))
        return SourceFormat::Rar;
    if (startsWith(head,
                   "\xfd"
                   "7zXZ\x00",
                   6) ||
        startsWith(head, "\x1f\x8b", 2) || startsWith(head, "BZh", 3) || startsWith(head, "\x28\xb5\x2f\xfd", 4))
        return SourceFormat::CompressedStream;
    if (startsWith(head, "%PDF-", 5))
        return SourceFormat::Pdf;
    return SourceFormat::Other;
}

bool sevenZipDecodesRar(const std::string& sevenZipPath)
{
    static std::mutex cacheLock;
    static std::map<std::string, bool> decodesRar;

    std::lock_guard<std::mutex> guard(cacheLock);
    auto known = decodesRar.find(sevenZipPath);
    if (known != decodesRar.end())
        return known->second;
    const bool answer = listsRarCodec(captureOutput({sevenZipPath, "i"}));
    decodesRar.emplace(sevenZipPath, answer);
    return answer;
}

CommandLine extractCommand(const JobPaths& paths, const std::string& source, const std::string& dir)
{
    switch (sniffSourceFormat(source)) {
    case SourceFormat::Rar:
        if (sevenZipDecodesRar(paths.sevenZipPath))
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

CommandLine ghostscriptCommand(const JobPaths& paths, const std::string& pdf, const std::string& dir,
                               const std::vector<std::string>& pageOptions)
{
    const std::string outputFile = "-sOutputFile=" + escapePercent(dir) + paths.gsFilePattern;
    CommandLine command;
    command.text = quoted(paths.gsPath) + " -q -dBATCH -dNOPAUSE -dSAFER " + paths.gsParams;
    command.args = {paths.gsPath, "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER"};
    for (std::string& word : splitWords(paths.gsParams))
        command.args.push_back(std::move(word));
    for (const std::string& option : pageOptions) {
        command.text += " " + option;
        command.args.push_back(option);
    }
    command.text += " -sOutputFile=" + quoted(escapePercent(dir) + paths.gsFilePattern) + " " + quoted(pdf) + " ";
    command.args.push_back(outputFile);
    command.args.push_back(pdf);
    return command;
}
