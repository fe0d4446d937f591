// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfPageSizes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "Process.h"
#include "support/TemporaryPath.h"

namespace {

// A page line is some 60 bytes; warnings about a damaged file come first.
constexpr std::size_t pagesOutputLimit = 8 * 1024 * 1024;

// Every value of a page is looked up before its line is printed, so a warning Ghostscript prints
// while it reads the page never lands inside the line; a page it cannot read gets no line.
// BOX is the name of the box the GsParams choose, or null for the media box alone.
constexpr const char* pagesProgram = R"(
/InkfoldBox {
  dup type dup /arraytype eq exch /packedarraytype eq or { { ( ) print =only } forall } { pop ( none) print } ifelse
} def
InkfoldPdf (r) file runpdfbegin
(InkfoldPages ) print pdfpagecount =
1 1 pdfpagecount {
  mark exch {
    dup pdfgetpage
    dup /MediaBox pget not { null } if
    BOX dup null eq { pop null } { 2 index exch pget not { null } if } ifelse
    2 index /UserUnit pget not { 1 } if
    3 index /Rotate pget not { 0 } if
    (InkfoldPage ) print 5 index =only
    ( rotate ) print =only ( unit ) print =only
    exch ( media) print InkfoldBox ( box) print InkfoldBox
    ( end) = pop pop
  } stopped pop
  cleartomark
} for
quit
)";

bool wordIsOn(const std::string& word, const std::string& option) { return word == option || word == option + "=true"; }

// The box the GsParams make Ghostscript render instead of the media box; with more than one
// asked for, the media box (the largest of them) is measured.
const char* chosenBox(const std::vector<std::string>& words)
{
    static const std::pair<const char*, const char*> boxes[] = {{"-dUseCropBox", "/CropBox"},
                                                                {"-dUseTrimBox", "/TrimBox"},
                                                                {"-dUseBleedBox", "/BleedBox"},
                                                                {"-dUseArtBox", "/ArtBox"}};
    const char* chosen = nullptr;
    for (const auto& [option, box] : boxes)
        if (std::any_of(words.begin(), words.end(), [on = option](const std::string& w) { return wordIsOn(w, on); })) {
            if (chosen)
                return nullptr;
            chosen = box;
        }
    return chosen;
}

// A number as Ghostscript prints it ("612", "14400.5", "1e+30"), whatever the locale.
std::optional<double> number(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Box {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

// Four numbers from `first` on; a box given in any corner order is the same box.
std::optional<Box> readBox(const std::vector<std::string>& words, std::size_t first)
{
    double corners[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<double> value = number(words[first + i]);
        if (!value)
            return std::nullopt;
        corners[i] = *value;
    }
    return Box{std::min(corners[0], corners[2]), std::min(corners[1], corners[3]), std::max(corners[0], corners[2]),
               std::max(corners[1], corners[3])};
}

// "InkfoldPage 3 rotate 90 unit 1 media 0 0 612 792 box none end", or the chosen box's four
// numbers in place of "none".
std::optional<PdfPageSize> readPage(const std::string& line, bool userUnit)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;)
        words.push_back(word);
    const bool chosen = words.size() == 17;
    if ((words.size() != 14 && !chosen) || words[2] != "rotate" || words[4] != "unit" || words[6] != "media" ||
        words[11] != "box" || words.back() != "end" || (!chosen && words[12] != "none"))
        return std::nullopt;
    const std::optional<double> page = number(words[1]);
    const std::optional<double> rotate = number(words[3]);
    const std::optional<double> unit = number(words[5]);
    const std::optional<Box> media = readBox(words, 7);
    const std::optional<Box> inside = chosen ? readBox(words, 12) : media;
    if (!page || !rotate || !unit || !media || !inside || *page < 1 || *page > 1e9)
        return std::nullopt;

    // Ghostscript clips the chosen box to the media box, and measures what is left from edge to
    // edge even when the two do not meet: a box far outside the media is a large page.
    Box box{std::max(media->left, inside->left), std::max(media->bottom, inside->bottom),
            std::min(media->right, inside->right), std::min(media->top, inside->top)};
    if (box.left == box.right || box.bottom == box.top)
        box = *media;
    const double scale = userUnit && *unit > 0 ? *unit : 1;
    PdfPageSize size{static_cast<int>(*page), std::abs(box.right - box.left) * scale,
                     std::abs(box.top - box.bottom) * scale};
    // Ghostscript counts the whole quarter turns, towards zero: 135 and -91 turn the page, 45 not.
    if (std::fmod(std::trunc(*rotate / 90), 2.0) != 0)
        std::swap(size.width, size.height);
    return size;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// 300 -> "300", 72.5 -> "72.5".
std::string dpiText(double dpi)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", dpi);
    return text;
}

}  // namespace

std::optional<PdfPageList> ghostscriptPages(const JobPaths& paths, const std::string& pdf, const std::string& gsTmp,
                                            Priority priority, const std::vector<std::string>& environment)
{
    std::error_code error;
    const std::string link = gsTmp + "/source.pdf";
    std::filesystem::create_symlink(std::filesystem::absolute(pdf, error), link, error);
    if (error)
        return std::nullopt;
    TemporaryPath linked(link);

    const std::vector<std::string> words = splitWords(paths.gsParams);
    const char* box = chosenBox(words);
    std::string program = pagesProgram;
    program.replace(program.find("BOX"), 3, box ? box : "null");

    Command command;
    for (const std::string& arg :
         {paths.gsPath, std::string("-q"), std::string("-dNODISPLAY"), std::string("-dSAFER"), std::string("-dBATCH"),
          std::string("-dNOPAUSE"), "-sInkfoldPdf=" + link, "--permit-file-read=" + link, std::string("-c"), program})
        command.word(arg);
    command.environment = environment;
    command.priority = priority;
    command.outputLimit = pagesOutputLimit;
    command.quietStart = true;
    const RunResult captured = run(command);
    linked.remove();
    if (captured.outcome != RunResult::ExitCode || captured.exitCode != 0 || captured.truncated)
        return std::nullopt;

    const bool userUnit = !std::any_of(words.begin(), words.end(),
                                       [](const std::string& w) { return wordIsOn(w, "-dNoUserUnit"); });
    std::optional<PdfPageList> pages;
    if (needsPassword(captured.errorOutput))
        return PdfPageList{0, {}, true};
    std::istringstream lines(captured.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The count is printed before any page is read: a later line like it is not the count.
        if (!pages && startsWith(line, "InkfoldPages ")) {
            const std::optional<double> count = number(line.substr(13));
            if (!count || *count < 0 || *count > 1e9 || *count != std::floor(*count))
                return std::nullopt;
            pages = PdfPageList{static_cast<int>(*count), {}};
        } else if (pages && startsWith(line, "InkfoldPage ")) {
            if (const std::optional<PdfPageSize> size = readPage(line, userUnit))
                pages->sizes.push_back(*size);
        }
    }
    return pages;
}

bool needsPassword(const std::string& errorOutput)
{
    return errorOutput.find("This file requires a password") != std::string::npos;
}

GsResolution gsResolution(const std::string& gsParams)
{
    GsResolution resolution;
    const auto positive = [](const std::string& text) {
        const std::optional<double> value = number(text);
        return value && *value > 0 ? value : std::nullopt;
    };
    for (const std::string& word : splitWords(gsParams)) {
        if (startsWith(word, "-r")) {
            const std::string value = word.substr(2);
            const std::string::size_type by = value.find('x');
            const std::optional<double> x = positive(value.substr(0, by));
            const std::optional<double> y = by == std::string::npos ? x : positive(value.substr(by + 1));
            if (x && y)
                resolution = {*x, *y};
        } else if (startsWith(word, "-dDEVICEXRESOLUTION=")) {
            if (const std::optional<double> x = positive(word.substr(20)))
                resolution.x = *x;
        } else if (startsWith(word, "-dDEVICEYRESOLUTION=")) {
            if (const std::optional<double> y = positive(word.substr(20)))
                resolution.y = *y;
        }
    }
    return resolution;
}

PixelSize pagePixels(const PdfPageSize& page, const GsResolution& resolution)
{
    // Far past any bound, and still a number that fits.
    constexpr double largest = 1e15;
    const auto pixels = [&](double points, double dpi) {
        const double value = std::floor(points * dpi / 72 + 0.5);
        return static_cast<uint64_t>(std::clamp(value, 0.0, largest));
    };
    return {pixels(page.width, resolution.x), pixels(page.height, resolution.y)};
}

std::optional<std::string> oversizePage(const PdfPageList& pages, const std::string& gsParams, uint64_t bound,
                                        const std::string& source)
{
    if (bound == 0)
        return std::nullopt;
    const GsResolution resolution = gsResolution(gsParams);
    for (const PdfPageSize& page : pages.sizes) {
        const PixelSize pixels = pagePixels(page, resolution);
        if (pixels.width <= bound && pixels.height <= bound)
            continue;
        const std::string dpi = resolution.x == resolution.y ? dpiText(resolution.x)
                                                             : dpiText(resolution.x) + "x" + dpiText(resolution.y);
        return "Page " + std::to_string(page.page) + " of " + source +
            " is too large to render: " + std::to_string(pixels.width) + " x " + std::to_string(pixels.height) +
            " pixels at " + dpi + " dpi (at most " + std::to_string(bound) + " x " + std::to_string(bound) + ")";
    }
    return std::nullopt;
}
