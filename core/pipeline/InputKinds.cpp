// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputKinds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/UniqueFd.h"

namespace {

using namespace std::string_view_literals;

// 7-Zip reads zip and 7z by their content itself. It would only unwrap a compressed tar into
// one inner .tar file, and Debian's 7-Zip has no RAR decoder: those are told by their bytes.
constexpr InputKind kinds[] = {
    {".cbz", {}, SourceFormat::Other, Unpack, "application/vnd.comicbook+zip"},
    {".cbr", {"Rar!\x1a\x07"sv}, SourceFormat::Rar, Unpack, "application/vnd.comicbook-rar"},
    {".cb7", {}, SourceFormat::Other, Unpack, "application/x-cb7"},
    {".cbt",
     {"\xfd"
      "7zXZ\0"sv,
      "\x1f\x8b"sv, "BZh"sv, "\x28\xb5\x2f\xfd"sv},
     SourceFormat::CompressedStream,
     Unpack,
     "application/x-cbt"},
    {".pdf", {"%PDF-"sv}, SourceFormat::Pdf, RenderPdf, "application/pdf"},
};

constexpr std::size_t headSize = 6;

}  // namespace

std::span<const InputKind> inputKinds() { return kinds; }

SourceFormat sourceFormatOfHead(std::string_view head)
{
    for (const InputKind& kind : kinds)
        for (const std::string_view signature : kind.signatures)
            if (!signature.empty() && head.substr(0, signature.size()) == signature)
                return kind.content;
    return SourceFormat::Other;
}

SourceFormat sniffSourceFormat(const std::string& path)
{
    // O_NONBLOCK: a pipe named like a comic must not stall the worker on open.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        return SourceFormat::Other;
    char head[headSize];
    ssize_t got;
    do
        got = ::read(file.get(), head, sizeof head);
    while (got < 0 && errno == EINTR);
    return got > 0 ? sourceFormatOfHead(std::string_view(head, static_cast<std::size_t>(got))) : SourceFormat::Other;
}

JobKind firstStageOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        for (const InputKind& kind : kinds)
            if (name.substr(dot) == kind.extension)
                return kind.firstStage;
    return Unpack;
}

std::string inputDialogFilter()
{
    std::string listed;
    std::string patterns;
    for (const InputKind& kind : kinds) {
        listed += (listed.empty() ? "*" : ", *") + std::string(kind.extension);
        // A dialog may compare names case-sensitively; a folder walk takes every case.
        patterns += patterns.empty() ? "*" : " *";
        for (const char* c = kind.extension; *c != '\0'; ++c) {
            const char lower = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
            const char upper = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
            patterns += lower == upper ? std::string(1, *c) : std::string{'[', lower, upper, ']'};
        }
    }
    return "Comic book files (" + listed + ") (" + patterns + ")";
}

std::string inputExtensionList()
{
    std::string listed;
    for (const InputKind& kind : kinds)
        listed += (listed.empty() ? "" : ", ") + std::string(kind.extension);
    return listed;
}

std::string withInputExtensions(std::string text)
{
    static constexpr std::string_view marker = "{kinds}";
    const std::string listed = inputExtensionList();
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + listed.size()))
        text.replace(at, marker.size(), listed);
    return text;
}

std::vector<std::string> inputMimeTypes()
{
    std::vector<std::string> types;
    for (const InputKind& kind : kinds)
        types.emplace_back(kind.mimeType);
    return types;
}
