// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfPictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iterator>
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
        DeleteFolder(entry.path().string());
}

// Every word quoted; what it prints is read up to `outputLimit` bytes (0: nothing).
Command commandOf(const std::vector<std::string>& args, const Job& job, const std::vector<std::string>& environment,
                  std::size_t outputLimit = 0)
{
    Command command;
    for (const std::string& arg : args)
        command.quotedWord(arg);
    command.environment = environment;
    command.priority = job.priority;
    command.outputLimit = outputLimit;
    command.quietStart = outputLimit > 0;
    return command;
}

// The turn of a picture's drawing matrix [a b c d e f] as an EXIF orientation, in MuPDF's device
// space (y downwards; the picture's first row at v = 0); 0 for a mirror, a skew or a shear.
int turnOf(const std::vector<double>& m)
{
    const bool straight = near(m[1], 0) && near(m[2], 0);
    const bool across = near(m[0], 0) && near(m[3], 0);
    if (straight && m[0] > 0 && m[3] > 0)
        return 1;
    if (straight && m[0] < 0 && m[3] < 0)
        return 3;
    // The picture's rows run down the page's right-to-left: a quarter turn clockwise.
    if (across && m[1] > 0 && m[2] < 0)
        return 6;
    if (across && m[1] < 0 && m[2] > 0)
        return 8;
    return 0;
}

// True when the picture's corners span the page's box exactly.
bool coversPage(const std::vector<double>& m, double pageWidth, double pageHeight)
{
    const double xs[] = {m[4], m[4] + m[0], m[4] + m[2], m[4] + m[0] + m[2]};
    const double ys[] = {m[5], m[5] + m[1], m[5] + m[3], m[5] + m[1] + m[3]};
    return near(*std::min_element(std::begin(xs), std::end(xs)), 0) &&
        near(*std::max_element(std::begin(xs), std::end(xs)), pageWidth) &&
        near(*std::min_element(std::begin(ys), std::end(ys)), 0) &&
        near(*std::max_element(std::begin(ys), std::end(ys)), pageHeight);
}

// Turns the PNG `name` in `dir` as `orientation` says, through a working name of its own.
bool turnPng(const Job& job, const JobPaths& paths, const std::string& dir, const std::string& name, int orientation)
{
    const char* degrees = orientation == 3 ? "180" : orientation == 6 ? "90" : "270";
    const std::string turned = name + ".turned.png";
    Command command = commandOf({paths.magickPath, name, "-rotate", degrees, turned}, job,
                                imageMagickEnvironment(paths));
    command.workingDirectory = dir;
    const RunResult turning = run(command);
    const bool done = turning.outcome == RunResult::ExitCode && turning.exitCode == 0 &&
        std::rename((dir + turned).c_str(), (dir + name).c_str()) == 0;
    if (!done)
        std::remove((dir + turned).c_str());
    return done;
}

// Reads the whole of `path`; false when it cannot.
bool readAll(const std::string& path, std::string& data)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool writeAll(const std::string& path, const std::string& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

// Gives a taken picture the turn its page shows it in.
bool turnPicture(const Job& job, const JobPaths& paths, const std::string& dir, const std::string& name,
                 const PagePicture& picture)
{
    if (picture.extension == ".png")
        return picture.orientation == 1 || turnPng(job, paths, dir, name, picture.orientation);
    std::string jpeg;
    if (!readAll(dir + name, jpeg))
        return false;
    const std::string before = jpeg;
    return setJpegOrientation(jpeg, picture.orientation) && (jpeg == before || writeAll(dir + name, jpeg));
}

}  // namespace

bool setJpegOrientation(std::string& jpeg, int orientation)
{
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return false;
    // The segments before the picture data, without any EXIF segment.
    std::string kept;
    bool hadExif = false;
    std::size_t pos = 2;
    for (;;) {
        if (pos + 4 > jpeg.size() || static_cast<unsigned char>(jpeg[pos]) != 0xFF)
            return false;
        const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA)  // start of scan: the rest is picture data
            break;
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(jpeg[pos + 2])) << 8 |
            static_cast<unsigned char>(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            return false;
        const bool exif = marker == 0xE1 && length >= 8 && jpeg.compare(pos + 4, 6, std::string("Exif\0\0", 6)) == 0;
        if (!exif)
            kept += jpeg.substr(pos, 2 + length);
        hadExif = hadExif || exif;
        pos += 2 + length;
    }
    if (!hadExif && orientation == 1)
        return true;
    // A little-endian TIFF header with one entry: Orientation (0x0112), SHORT, one value.
    const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) +
        static_cast<char>(orientation) + std::string(7, '\0');
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = app1.size() + 2;
    const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
        static_cast<char>(length & 0xFF) + app1;
    jpeg = jpeg.substr(0, 2) + segment + kept + jpeg.substr(pos);
    return true;
}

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
        // In one of the four turns, unmirrored, scaled alike both ways and covering the page
        // exactly: the picture is the page.
        const std::vector<double> m = numbers(attribute(line, "transform"));
        PagePicture picture;
        if (attribute(line, "alpha") != "1" || m.size() != 6 || pageWidth <= 0 || pageHeight <= 0 ||
            !positiveInteger(attribute(line, "width"), picture.width) ||
            !positiveInteger(attribute(line, "height"), picture.height))
            return {};
        picture.orientation = turnOf(m);
        if (picture.orientation == 0 || !coversPage(m, pageWidth, pageHeight))
            return {};
        const bool sideways = picture.orientation >= 5;
        const double shownWidth = sideways ? picture.height : picture.width;
        const double shownHeight = sideways ? picture.width : picture.height;
        if (std::fabs(shownWidth * pageHeight - shownHeight * pageWidth) > 0.005 * shownWidth * pageHeight)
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

    const RunResult trace = run(commandOf({paths.mutoolPath, "trace", job.sourcePath}, job, environment,
                                          traceBytesPerPage * pages + outputReserve));
    if (trace.truncated || trace.outcome != RunResult::ExitCode || trace.exitCode != 0)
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

    const RunResult list = run(commandOf({paths.pdfimagesPath, "-list", job.sourcePath}, job, environment,
                                         listBytesPerPage * pages + outputReserve));
    if (list.truncated || list.outcome != RunResult::ExitCode || list.exitCode != 0 ||
        !listAgrees(list.output, pictures))
        return false;

    std::vector<std::string> show = {paths.mutoolPath, "show", "-g", job.sourcePath};
    std::set<std::string> objects;
    for (const PagePicture& picture : pictures)
        if (objects.insert(picture.object).second)
            show.push_back(picture.object);
    const RunResult shown = run(commandOf(show, job, environment, traceBytesPerPage * pages + outputReserve));
    if (shown.truncated || shown.outcome != RunResult::ExitCode || shown.exitCode != 0 ||
        !dictionariesArePlain(shown.output, pictures))
        return false;

    // pdfimages names the pictures in drawing order, which is page order here.
    const std::string root = dir + ".inkfold-picture";
    const Command extract = commandOf({paths.pdfimagesPath, "-all", job.sourcePath, root}, job, environment);
    const RunResult taking = run(extract);
    bool taken = taking.outcome == RunResult::ExitCode && taking.exitCode == 0;
    for (std::size_t i = 0; taken && i < pages; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "-%03zu", i);
        const std::string written = root + number + pictures[i].extension;
        struct stat info {};
        taken = ::lstat(written.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            turnPicture(job, paths, dir, written.substr(dir.size()), pictures[i]) &&
            std::rename(written.c_str(),
                        (dir + pattern.name(static_cast<int>(i) + 1, pictures[i].extension)).c_str()) == 0;
    }

    // Only pictures that ImageMagick reads at the size the PDF gives them count as taken.
    std::vector<char> readable(pages, 0);
    std::vector<PictureProperties> properties(pages);
    if (taken)
        forEachInParallel(pages, toolProcessCount(job.toolProcesses), nullptr, &job.slotClaim, [&](std::size_t i) {
            const std::string path = dir + pattern.name(static_cast<int>(i) + 1, pictures[i].extension);
            // A turned PNG is stored turned; a JPEG keeps its rows and says the turn.
            const bool stored = pictures[i].extension == ".png" && pictures[i].orientation >= 5;
            readable[i] = GetPictureProperties(paths, path, properties[i]) == 0 &&
                properties[i].width == (stored ? pictures[i].height : pictures[i].width) &&
                properties[i].height == (stored ? pictures[i].width : pictures[i].height);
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
