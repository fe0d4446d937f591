// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfPictures.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "Image.h"
#include "Parallel.h"
#include "Process.h"
#include "log/Log.h"
#include "support/Utils.h"

namespace {

// A picture page traces to three or four short lines; far more means text or drawing.
constexpr std::size_t traceBytesPerPage = 4096;
constexpr std::size_t listBytesPerPage = 256;
constexpr std::size_t outputReserve = 64 * 1024;

std::string attribute(const std::string& line, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const auto start = line.find(key);
    if (start == std::string::npos)
        return {};
    const auto valueStart = start + key.size();
    const auto end = line.find('"', valueStart);
    return end == std::string::npos ? std::string() : line.substr(valueStart, end - valueStart);
}

std::vector<double> numbers(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    double value = 0;
    while (in >> value)
        values.push_back(value);
    if (!in.eof())
        values.clear();
    return values;
}

bool positiveInteger(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return value > 0;
}

bool near(double value, double want) { return std::fabs(value - want) <= 0.01 + 1e-5 * std::fabs(want); }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The top-level entries of a dictionary as mutool prints it ("<</Key value/Key value>>"):
// key to value, a nested dictionary, array or string kept whole, "N G R" kept together.
bool dictionaryEntries(const std::string& text, std::map<std::string, std::string>& entries)
{
    const auto begin = text.find("<<");
    if (begin == std::string::npos)
        return false;
    std::vector<std::string> tokens;
    std::size_t pos = begin + 2;
    auto delimiter = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '[' || c == ']' || c == '<' ||
            c == '>' || c == '(' || c == ')';
    };
    for (;;) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        if (pos >= text.size())
            return false;
        if (text.compare(pos, 2, ">>") == 0)
            break;
        const std::size_t start = pos;
        const char c = text[pos];
        if (c == '/') {
            ++pos;
            while (pos < text.size() && !delimiter(text[pos]))
                ++pos;
        } else if (c == '[' || text.compare(pos, 2, "<<") == 0 || c == '(' || c == '<') {
            // Kept whole; brackets are counted, and strings do not occur in picture dictionaries
            // that pass, so one in a nested value only makes the check stricter.
            int depth = 0;
            do {
                if (text[pos] == '[' || text[pos] == '<' || text[pos] == '(')
                    ++depth;
                else if (text[pos] == ']' || text[pos] == '>' || text[pos] == ')')
                    --depth;
                ++pos;
            } while (pos < text.size() && depth > 0);
            if (depth != 0)
                return false;
        } else {
            while (pos < text.size() && !delimiter(text[pos]))
                ++pos;
            if (pos == start)
                return false;
        }
        tokens.push_back(text.substr(start, pos - start));
    }
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        if (i + 1 >= tokens.size() || tokens[i][0] != '/')
            return false;
        std::string value = tokens[i + 1];
        if (i + 3 < tokens.size() && tokens[i + 3] == "R") {
            value += " " + tokens[i + 2] + " R";
            i += 2;
        }
        entries[tokens[i]] = value;
    }
    return true;
}

std::string withoutSlash(const std::string& dir)
{
    return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

// Leaves `dir` empty again.
void emptyDirectory(const std::string& dir)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        DeleteFolder(entry.path().string(), true);
}

CommandLine commandOf(std::vector<std::string> args)
{
    CommandLine command;
    for (const std::string& arg : args)
        command.text += (command.text.empty() ? "\"" : " \"") + arg + "\"";
    command.args = std::move(args);
    return command;
}

}  // namespace

std::vector<PagePicture> pagesOfOnePicture(const std::string& trace)
{
    std::vector<PagePicture> pages;
    std::istringstream lines(trace);
    std::string line;
    bool inPage = false;
    bool hasPicture = false;
    double pageWidth = 0;
    double pageHeight = 0;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line.erase(0, first);
        if (startsWith(line, "<document ") || line == "</document>" || startsWith(line, "<set_default_colorspaces "))
            continue;
        if (startsWith(line, "<page ")) {
            const std::vector<double> box = numbers(attribute(line, "mediabox"));
            if (inPage || box.size() != 4)
                return {};
            inPage = true;
            hasPicture = false;
            pageWidth = box[2] - box[0];
            pageHeight = box[3] - box[1];
            continue;
        }
        if (line == "</page>") {
            if (!inPage || !hasPicture)
                return {};
            inPage = false;
            continue;
        }
        if (!startsWith(line, "<fill_image ") || !inPage || hasPicture)
            return {};
        // Upright, unmirrored and covering the page exactly: the picture is the page.
        const std::vector<double> m = numbers(attribute(line, "transform"));
        PagePicture picture;
        if (attribute(line, "alpha") != "1" || m.size() != 6 || !near(m[0], pageWidth) || !near(m[1], 0) ||
            !near(m[2], 0) || !near(m[3], pageHeight) || !near(m[4], 0) || !near(m[5], 0) || pageWidth <= 0 ||
            pageHeight <= 0 || !positiveInteger(attribute(line, "width"), picture.width) ||
            !positiveInteger(attribute(line, "height"), picture.height))
            return {};
        hasPicture = true;
        pages.push_back(picture);
    }
    if (inPage)
        return {};
    return pages;
}

bool listAgrees(const std::string& list, std::vector<PagePicture>& pages)
{
    std::istringstream lines(list);
    std::string line;
    bool inRows = false;
    std::size_t row = 0;
    while (std::getline(lines, line)) {
        if (!inRows) {
            inRows = startsWith(line, "-----");
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        // page num type width height color comp bpc enc interp object generation x-ppi y-ppi size ratio
        if (w.size() != 16 || row >= pages.size())
            return false;
        PagePicture& page = pages[row];
        int width = 0;
        int height = 0;
        if (w[0] != std::to_string(row + 1) || w[2] != "image" || !positiveInteger(w[3], width) ||
            !positiveInteger(w[4], height) || width != page.width || height != page.height)
            return false;
        const bool grey = w[5] == "gray" && w[6] == "1";
        const bool rgb = w[5] == "rgb" && w[6] == "3";
        if (!grey && !rgb)
            return false;
        if (w[8] == "jpeg" && w[7] == "8")
            page.extension = ".jpg";
        else if (w[8] == "image" && (w[7] == "1" || w[7] == "8"))  // pdfimages writes 16 bits as 8
            page.extension = ".png";
        else
            return false;
        page.object = w[10];
        ++row;
    }
    return inRows && row == pages.size();
}

bool dictionariesArePlain(const std::string& shown, const std::vector<PagePicture>& pages)
{
    std::map<std::string, std::map<std::string, std::string>> dictionaries;
    std::istringstream lines(shown);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream head(line);
        std::string number;
        std::string generation;
        std::string obj;
        head >> number >> generation >> obj;
        std::map<std::string, std::string> entries;
        if (obj != "obj" || !dictionaryEntries(line, entries))
            return false;
        dictionaries[number] = entries;
    }
    static const std::set<std::string> harmless = {
        "/Type",   "/Subtype",     "/Width", "/Height", "/ColorSpace", "/BitsPerComponent", "/Filter", "/DecodeParms",
        "/Length", "/Interpolate", "/Name",  "/Intent", "/Metadata",   "/StructParent",     "/ID"};
    for (const PagePicture& page : pages) {
        const auto found = dictionaries.find(page.object);
        if (found == dictionaries.end())
            return false;
        const std::map<std::string, std::string>& d = found->second;
        for (const auto& entry : d)
            if (harmless.count(entry.first) == 0)
                return false;
        auto value = [&d](const char* key) {
            const auto it = d.find(key);
            return it == d.end() ? std::string() : it->second;
        };
        const std::string filter = value("/Filter");
        const bool jpeg = page.extension == ".jpg";
        if (value("/Subtype") != "/Image" || value("/Width") != std::to_string(page.width) ||
            value("/Height") != std::to_string(page.height) ||
            (value("/ColorSpace") != "/DeviceRGB" && value("/ColorSpace") != "/DeviceGray"))
            return false;
        // Decode parameters of a JPEG (a colour transform) change its colours; a Flate
        // predictor does not change the pixels.
        if (jpeg ? (filter != "/DCTDecode" || d.count("/DecodeParms") != 0)
                 : (filter != "/FlateDecode" && !filter.empty()))
            return false;
    }
    return true;
}

bool extractPictures(Job& job, const JobPaths& paths, const std::string& dir, const PagePattern& pattern, int pageCount,
                     const std::vector<std::string>& environment)
{
    if (paths.mutoolPath.empty() || paths.pdfimagesPath.empty() || pageCount <= 0)
        return false;
    const std::size_t pages = static_cast<std::size_t>(pageCount);

    const CapturedRun trace = runCapturing(commandOf({paths.mutoolPath, "trace", job.sourcePath}), job.priorityClass,
                                           traceBytesPerPage * pages + outputReserve, environment);
    if (trace.truncated || trace.run.outcome != RunResult::ExitCode || trace.run.exitCode != 0)
        return false;
    std::vector<PagePicture> pictures = pagesOfOnePicture(trace.output);
    if (pictures.size() != pages)
        return false;
    // Taking a picture decodes and writes it whole: one that declares more pixels than a page
    // may have would take minutes and gigabytes. The pages are rendered instead, under the
    // bound that rendering has.
    const unsigned bound = paths.pdfPixelLimit;
    for (std::size_t i = 0; bound > 0 && i < pages; ++i) {
        if (static_cast<unsigned>(pictures[i].width) > bound || static_cast<unsigned>(pictures[i].height) > bound) {
            CSingleton<CLog>::Instance()->Print(
                "Page %zu of %s holds a picture of %d x %d pixels (at most %u x %u): its pages are rendered instead",
                i + 1, job.sourcePath.c_str(), pictures[i].width, pictures[i].height, bound, bound);
            return false;
        }
    }

    const CapturedRun list = runCapturing(commandOf({paths.pdfimagesPath, "-list", job.sourcePath}), job.priorityClass,
                                          listBytesPerPage * pages + outputReserve, environment);
    if (list.truncated || list.run.outcome != RunResult::ExitCode || list.run.exitCode != 0 ||
        !listAgrees(list.output, pictures))
        return false;

    std::vector<std::string> show = {paths.mutoolPath, "show", "-g", job.sourcePath};
    std::set<std::string> objects;
    for (const PagePicture& picture : pictures)
        if (objects.insert(picture.object).second)
            show.push_back(picture.object);
    const CapturedRun shown = runCapturing(commandOf(show), job.priorityClass,
                                           traceBytesPerPage * pages + outputReserve, environment);
    if (shown.truncated || shown.run.outcome != RunResult::ExitCode || shown.run.exitCode != 0 ||
        !dictionariesArePlain(shown.output, pictures))
        return false;

    // pdfimages names the pictures in drawing order, which is page order here.
    const std::string root = dir + ".inkfold-picture";
    const CommandLine extract = commandOf({paths.pdfimagesPath, "-all", job.sourcePath, root});
    const RunResult run = runHidden(extract, job.priorityClass, true, environment);
    bool taken = run.outcome == RunResult::ExitCode && run.exitCode == 0;
    for (std::size_t i = 0; taken && i < pages; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "-%03zu", i);
        const std::string written = root + number + pictures[i].extension;
        struct stat info {};
        taken = ::lstat(written.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            std::rename(written.c_str(),
                        (dir + pattern.name(static_cast<int>(i) + 1, pictures[i].extension)).c_str()) == 0;
    }

    // Only pictures that ImageMagick reads at the size the PDF gives them count as taken.
    std::vector<char> readable(pages, 0);
    std::vector<PictureProperties> properties(pages);
    if (taken)
        forEachInParallel(pages, toolProcessCount(job.toolProcesses), nullptr, &job.slotClaim, [&](std::size_t i) {
            const std::string path = dir + pattern.name(static_cast<int>(i) + 1, pictures[i].extension);
            readable[i] = GetPictureProperties(path, properties[i]) == 0 && properties[i].width == pictures[i].width &&
                properties[i].height == pictures[i].height;
        });
    for (std::size_t i = 0; taken && i < pages; ++i)
        taken = readable[i] != 0;

    if (!taken) {
        emptyDirectory(withoutSlash(dir));
        return false;
    }
    // The analysis that follows would ask the same of every picture once more.
    for (std::size_t i = 0; i < pages; ++i)
        job.measured[dir + pattern.name(static_cast<int>(i) + 1, pictures[i].extension)] = properties[i];
    CSingleton<CLog>::Instance()->Print("Took %u pictures out of %s as they are", static_cast<unsigned>(pages),
                                        job.sourcePath.c_str());
    return true;
}
