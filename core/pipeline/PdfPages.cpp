// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfPages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "Extractor.h"
#include "OutputFormats.h"
#include "OutputNames.h"
#include "PageEncoder.h"
#include "Parallel.h"
#include "PageEncoding.h"
#include "PictureHeader.h"
#include "PnmColours.h"
#include "Process.h"
#include "Stages.h"
#include "WorkingName.h"
#include "log/Log.h"
#include "support/TemporaryPath.h"
#include "support/Utils.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A range of pages Ghostscript writes uncompressed holds at most this many of them (26 MB
// each at 300 dpi) on the temporary disk before they are made compact.
constexpr int mostPagesPerRange = 2;

using PageEncoders = std::vector<std::unique_ptr<PageEncoder>>;

// The settings' ImageMagick options when they ask for nothing but a quality, else nothing: a
// rendered page may then be encoded in its final form before the conversion, which would
// apply the very same options to the very same pixels.
std::optional<std::string> qualityOnly(const Job& job)
{
    if (!splitWords(job.imExtraParamsBeforeResize).empty())
        return std::nullopt;
    const std::vector<std::string> words = splitWords(job.imExtraParams);
    if (words.empty())
        return std::string();
    if (words.size() == 2 && words[0] == "-quality" && !words[1].empty() &&
        words[1].find_first_not_of("0123456789") == std::string::npos)
        return words[0] + " " + words[1];
    return std::nullopt;
}

// How rendered pages are made compact: as lossless PNGs that the conversion reads again, or,
// for pages whose own pixels make them lossless in the output format (text, line art), in
// that final form at once, which the conversion then keeps as a page already converted.
struct Compacting {
    // None of the settings' ImageMagick options (they belong to the conversion, which reads
    // the page again), and the fastest deflate, since the page is only kept until it is converted.
    PageEncoders toPng;
    // The output format with its lossless mode and the settings' quality; none when the
    // output format or the settings' options do not allow it.
    PageEncoders toFinal;
    const OutputFormat* finalFormat = nullptr;
    std::string finalExtension;
    NameCalls calls;
};

Compacting compactingFor(const Job& job, unsigned processes)
{
    Compacting compacting;
    compacting.calls = job.paths().nameCalls;
    EncoderSetup setup;
    setup.magickPath = job.paths().magickPath;
    setup.magickEnvironment = imageMagickEnvironment(job.paths(), processes);
    setup.imExtraParams = "-define png:compression-level=1";
    setup.priority = job.priority;
    compacting.toPng = pageEncoders(setup);
    const std::string extension = dottedExtension(job.outputExtension);
    const OutputFormat* format = extension.empty() ? nullptr : outputFormatOf(extension);
    if (const std::optional<std::string> quality = qualityOnly(job);
        quality && format != nullptr && format->magickLosslessDefine != nullptr) {
        // The conversion's own encoders, so that the page is what the conversion would make.
        compacting.toFinal = pageEncoders(encoderSetup(job));
        compacting.finalFormat = format;
        compacting.finalExtension = extension;
    }
    return compacting;
}

// Turns the uncompressed page `rendered` (a name of ours in `rangeDir`) into its compact form
// at `target` with the extension that form takes, and removes it; false, with `rendered` left
// as it was, when that fails. `measured` gets the page's path and size where its pixels were read.
bool compactPage(const Compacting& compacting, const std::string& rangeDir, const std::string& rendered,
                 const std::string& target, std::optional<std::pair<std::string, PictureProperties>>& measured)
{
    EncodeRequest request;
    request.directory = rangeDir;
    request.input = rendered;
    const PictureHeader header = readPictureHeader(rangeDir + rendered);
    request.page.format = header.format;
    request.page.colour = header.colour;
    request.page.bitDepth = header.bitDepth;
    request.page.intermediate = true;
    request.encoding.lossless = LosslessChoice::Lossless;
    bool final = false;
    if (compacting.finalFormat != nullptr) {
        const PnmColours colours = readPnmColours(rangeDir + rendered);
        describeColours(colours, request.page.colour, request.page.bitDepth);
        if (colours.read && colours.width <= INT_MAX && colours.height <= INT_MAX) {
            request.page.width = static_cast<int>(colours.width);
            request.page.height = static_cast<int>(colours.height);
        }
        // The page as the conversion would encode it, but never resized: a resize chosen
        // later reads the same pixels from it.
        const EncodingRules rules{ResizeCfg{}, compacting.finalFormat, false};
        if (const PageEncoding encoding = choosePageEncoding(request.page, rules);
            encoding.lossless == LosslessChoice::Lossless) {
            request.encoding = encoding;
            final = true;
        }
    }
    const std::string extension = final ? compacting.finalExtension : ".png";
    request.output = replaceExtension(rendered, extension);
    request.format = final ? compacting.finalFormat : outputFormatOf(".png");
    request.encoding.autoOrient = false;
    const std::string output = rangeDir + request.output;
    if (TemporaryPath reserved = TemporaryPath::makeFile(output); reserved)
        reserved.commit();
    else
        return false;
    const PageEncoder* encoder = encoderFor(final ? compacting.toFinal : compacting.toPng, request);
    const RunResult result = encoder != nullptr ? encoder->encode(request) : RunResult{};
    struct stat status {};
    const bool written = encoder != nullptr && result.outcome == RunResult::ExitCode && result.exitCode == 0 &&
        ::stat(output.c_str(), &status) == 0 && status.st_size > 0;
    const std::string compactPath = replaceExtension(target, extension);
    if (!written || renameNoReplace(output, compactPath, compacting.calls) != 0) {
        std::remove(output.c_str());
        return false;
    }
    std::remove((rangeDir + rendered).c_str());
    // Lossless and never resized: the page keeps the size of its pixels.
    if (request.page.width > 0 && request.page.height > 0) {
        PictureProperties size;
        size.width = request.page.width;
        size.height = request.page.height;
        measured.emplace(compactPath, size);
    }
    return true;
}

}  // namespace

std::optional<PagePattern> PagePattern::parse(const std::string& pattern)
{
    if (pattern.empty() || pattern.find('/') != std::string::npos)
        return std::nullopt;
    PagePattern result;
    bool seen = false;
    std::string* part = &result.prefix;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        if (seen)
            return std::nullopt;
        std::size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0') {
            result.zeroPadded = true;
            ++j;
        }
        std::size_t digits = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 2) {
            result.width = result.width * 10 + (pattern[j] - '0');
            ++j;
            ++digits;
        }
        if (j >= pattern.size() || pattern[j] != 'd')
            return std::nullopt;
        seen = true;
        part = &result.suffix;
        i = j;
    }
    if (!seen || result.prefix + result.suffix == "")
        return std::nullopt;
    return result;
}

std::string PagePattern::name(int page) const
{
    char number[32];
    if (zeroPadded)
        std::snprintf(number, sizeof number, "%0*d", width, page);
    else
        std::snprintf(number, sizeof number, "%*d", width, page);
    return prefix + number + suffix;
}

std::string PagePattern::name(int page, const std::string& extension) const
{
    return replaceExtension(name(page), extension);
}

bool gsParamsChoosePages(const std::string& gsParams)
{
    static const char* const choosers[] = {"-dFirstPage",  "-dLastPage",   "-sPageList", "-dPageList",
                                           "-sOutputFile", "-dOutputFile", "-o"};
    for (const std::string& word : splitWords(gsParams))
        for (const char* chooser : choosers)
            if (startsWith(word, chooser))
                return true;
    return false;
}

std::vector<PageRange> pageRanges(int pageCount, unsigned processes)
{
    std::vector<PageRange> ranges;
    if (pageCount <= 0)
        return ranges;
    const int perRange = std::clamp(pageCount / static_cast<int>(4 * std::max(1u, processes)), 1, mostPagesPerRange);
    for (int first = 1; first <= pageCount; first += perRange)
        ranges.push_back({first, std::min(pageCount, first + perRange - 1)});
    return ranges;
}

void renderPageRanges(Job& job, const JobPaths& paths, const std::string& dir, const PagePattern& pattern,
                      int pageCount, unsigned processes, const std::vector<std::string>& environment)
{
    const std::vector<PageRange> ranges = pageRanges(pageCount, processes);
    // The row counts the pages of every range that has been rendered ("Rendering PDF 12/60").
    job.sourceFile->progressDone.store(0);
    job.sourceFile->progressTotal.store(static_cast<uint32_t>(pageCount));
    // Uncompressed pages are made compact as soon as their range is rendered, in the range's
    // own tool slot: the temporary disk holds a few of them per process, not the whole document.
    const bool compact = isIntermediatePage(pattern.name(1));
    const Compacting compacting = compact ? compactingFor(job, processes) : Compacting{};
    // What compacting learnt of each page, for the analysis, which then need not ask again.
    std::vector<std::optional<std::pair<std::string, PictureProperties>>> measured(
        static_cast<std::size_t>(std::max(0, pageCount)));
    forEachInParallel(ranges.size(), processes, job.abortFlag, &job.slotClaim, [&](std::size_t index) {
        const PageRange range = ranges[index];
        // Ghostscript numbers the pages of each run from 1: every range gets a directory of
        // its own, and its pages are renamed to their place in the document afterwards.
        const std::string rangeDir = dir + ".inkfold-pages-" + std::to_string(range.first) + "/";
        std::error_code error;
        std::filesystem::create_directory(rangeDir, error);
        if (error) {
            failExtraction(job, "Failed to create tmp dir " + rangeDir + " for " + job.sourcePath);
            return;
        }
        const TemporaryPath owned(rangeDir.substr(0, rangeDir.size() - 1));
        CSingleton<CLog>::Instance()->Print("Rendering pages %d-%d of %s", range.first, range.last,
                                            job.sourcePath.c_str());
        Command command = ghostscriptCommand(
            paths, job.sourcePath, rangeDir,
            {"-dFirstPage=" + std::to_string(range.first), "-dLastPage=" + std::to_string(range.last)});
        command.environment = environment;
        command.priority = job.priority;
        const bool ended = reportExtractorRun(job, command, run(command));
        for (int page = range.first; page <= range.last; ++page) {
            const std::string written = rangeDir + pattern.name(page - range.first + 1);
            // The encoder sees only a name of ours: the pattern is the settings', and ImageMagick
            // reads '%' and '[' in a name as syntax.
            const std::string ours = "page-" + std::to_string(page) + ".ppm";
            if (compact && ended && !job.stopRequested() &&
                std::rename(written.c_str(), (rangeDir + ours).c_str()) == 0) {
                if (compactPage(compacting, rangeDir, ours, dir + pattern.name(page), measured[page - 1]))
                    continue;
                if (std::rename((rangeDir + ours).c_str(), (dir + pattern.name(page)).c_str()) != 0)
                    break;
                continue;
            }
            if (std::rename(written.c_str(), (dir + pattern.name(page)).c_str()) != 0)
                break;
        }
        job.sourceFile->progressDone.fetch_add(static_cast<uint32_t>(range.last - range.first + 1));
    });
    for (auto& page : measured)
        if (page)
            job.measured.insert(std::move(*page));
}
