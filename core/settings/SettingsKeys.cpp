// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

namespace {

// Fields named by member pointers: field(&Settings::appWidth) or, inside a group,
// field(&Settings::conversion, &Settings::_Conversion::imExtraParams).
template <typename T>
std::function<T&(Settings&)> field(T Settings::*member)
{
    return [member](Settings& s) -> T& { return s.*member; };
}
template <typename Group, typename T>
std::function<T&(Settings&)> field(Group Settings::*group, T Group::*member)
{
    return [group, member](Settings& s) -> T& { return (s.*group).*member; };
}

using Correction = int (*)(int value, const Settings& read, ScreenSize screen);

SettingsKey integer(const char* section, std::string name, int def, std::function<int&(Settings&)> f,
                    Correction correct = nullptr, bool correctOnWrite = false)
{
    return {section, std::move(name), SettingsKeyOf<int>{def, std::move(f), correct, correctOnWrite}};
}
SettingsKey priority(const char* section, std::string name, Priority def, std::function<Priority&(Settings&)> f)
{
    return {section, std::move(name), SettingsKeyOf<Priority>{def, std::move(f)}};
}
SettingsKey boolean(const char* section, std::string name, bool def, std::function<bool&(Settings&)> f)
{
    return {section, std::move(name), SettingsKeyOf<bool>{def, std::move(f)}};
}
SettingsKey text(const char* section, std::string name, std::string def, std::function<std::string&(Settings&)> f,
                 bool missingKeepsField = false)
{
    return {section, std::move(name),
            SettingsKeyOf<std::string>{std::move(def), std::move(f), nullptr, false, missingKeepsField}};
}
SettingsKey correctedText(const char* section, std::string name, std::function<std::string&(Settings&)> f,
                          std::string (*correct)(std::string value, const Settings& read, ScreenSize screen))
{
    return {section, std::move(name), SettingsKeyOf<std::string>{std::string(), std::move(f), correct}};
}

// Sizes and positions are compared in 64 bits: a stored value near the int limits must not overflow.
int correctAppWidth(int width, const Settings&, ScreenSize screen)
{
    // Larger than the screen it is fitted to the screen, never shrunk to the least size.
    if (screen.width > 0 && width > screen.width)
        return std::max(250, screen.width);
    return width < 250 ? 250 : width;
}
int correctAppHeight(int height, const Settings&, ScreenSize screen)
{
    if (screen.height > 0 && height > screen.height)
        return std::max(200, screen.height);
    return height < 200 ? 200 : height;
}
// With the corrected size, which the screen holds: the window lies wholly on the screen.
int correctAppPositionX(int x, const Settings& read, ScreenSize screen)
{
    if (x < 0)
        x = 0;
    return std::int64_t{x} + read.appWidth > screen.width ? screen.width - read.appWidth : x;
}
int correctAppPositionY(int y, const Settings& read, ScreenSize screen)
{
    if (y < 0)
        y = 0;
    return std::int64_t{y} + read.appHeight > screen.height ? screen.height - read.appHeight : y;
}
std::string numberText(const std::vector<int>& numbers)
{
    std::string text;
    for (int number : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(number);
    return text;
}
// A width below zero is the window's own, one wider than the screen is fitted to it; a list
// with anything but numbers is no list at all (the window's widths).
std::string correctColumnWidths(std::string widths, const Settings&, ScreenSize screen)
{
    std::vector<int> numbers = numberList(widths);
    for (int& width : numbers)
        width = width < 0 ? 0 : (screen.width > 0 ? std::min(width, screen.width) : width);
    return numberText(numbers);
}
// Each column once, else the window's order.
std::string correctColumnOrder(std::string order, const Settings&, ScreenSize)
{
    const std::vector<int> numbers = numberList(order);
    std::vector<bool> seen(numbers.size(), false);
    for (int column : numbers) {
        if (column < 0 || static_cast<std::size_t>(column) >= numbers.size() || seen[static_cast<std::size_t>(column)])
            return {};
        seen[static_cast<std::size_t>(column)] = true;
    }
    return numberText(numbers);
}
int correctToolProcesses(int processes, const Settings&, ScreenSize) { return processes < 0 ? 0 : processes; }
int correctToolLimit(int limit, const Settings&, ScreenSize) { return limit < 0 ? 0 : limit; }
int correctPct(int pct, const Settings&, ScreenSize) { return (pct < 1 || pct > 999) ? 0 : pct; }
int correctDirectoryType(int type, const Settings&, ScreenSize)
{
    return (type < DirectoryTypeDefault || type > DirectoryTypeCustom) ? DirectoryTypeDefault : type;
}

std::vector<SettingsKey> makeKeys()
{
    using C = Settings::_Conversion;
    using P = Settings::_PdfImport;
    using D = Settings::_Directories;
    constexpr auto conversion = &Settings::conversion;
    constexpr auto pdfImport = &Settings::pdfImport;
    constexpr auto directories = &Settings::directories;

    std::vector<SettingsKey> keys;
    const auto add = [&keys](SettingsKey key) { keys.push_back(std::move(key)); };

    // The size comes before the position: the position's correction uses the corrected size.
    add(integer("frmMain", "AppWidth", 800, field(&Settings::appWidth), correctAppWidth));
    add(integer("frmMain", "AppHeight", 300, field(&Settings::appHeight), correctAppHeight));
    add(integer("frmMain", "AppPositionX", 30, field(&Settings::appPositionX), correctAppPositionX));
    add(integer("frmMain", "AppPositionY", 30, field(&Settings::appPositionY), correctAppPositionY));
    add(boolean("frmMain", "Maximized", false, field(&Settings::maximized)));
    add(boolean("frmMain", "AlwaysOnTop", false, field(&Settings::alwaysOnTop)));
    add(correctedText("frmMain", "ColumnWidths", field(&Settings::columnWidths), correctColumnWidths));
    add(correctedText("frmMain", "ColumnOrder", field(&Settings::columnOrder), correctColumnOrder));

    add(boolean("Logging", "LogToFile", false, field(&Settings::logToFile)));
    add(integer("Logging", "MaxUiLogLines", 1000, field(&Settings::maxUiLogLines)));

    add(priority("Worker", "Priority", Priority::BelowNormal, field(&Settings::priority)));
    add(boolean("Worker", "PlaySoundWhenDone", true, field(&Settings::playSoundWhenDone)));
    add(integer("Worker", "ToolProcesses", 0, field(&Settings::toolProcesses), correctToolProcesses));
    // Bounds of every tool run, far above what the largest real pages need (a 54-megapixel page:
    // 5 s of CPU time, under 1 GB of address space); 0 means no bound.
    add(integer("Worker", "ToolCpuLimit", 600, field(&Settings::toolCpuLimit), correctToolLimit));
    add(integer("Worker", "ToolMemoryLimit", 8192, field(&Settings::toolMemoryLimit), correctToolLimit));
    // A page of 14400 points renders for minutes, into gigabytes, at 300 dpi: 60000 pixels.
    add(integer("Worker", "PdfPixelLimit", 15000, field(&Settings::pdfPixelLimit), correctToolLimit));

    for (size_t row = 0; row < std::tuple_size_v<decltype(C::defaultResize)>; ++row) {
        const std::string n = std::to_string(row);
        add(integer("Conversion", "DefaultResizeWidth" + n, 0,
                    [row](Settings& s) -> int& { return s.conversion.defaultResize[row].width; }));
        add(integer(
            "Conversion", "DefaultResizePct" + n, 100,
            [row](Settings& s) -> int& { return s.conversion.defaultResize[row].pct; }, correctPct, true));
    }
    add(text("Conversion", "ImExtraParams", "-quality 75", field(conversion, &C::imExtraParams)));
    add(text("Conversion", "ImExtraParamsBeforeResize", "", field(conversion, &C::imExtraParamsBeforeResize)));
    add(text("Conversion", "OutputExtension", "webp", field(conversion, &C::outputExtension)));
    add(boolean("Conversion", "KeepSmallerOriginal", true, field(conversion, &C::keepSmallerOriginal)));
    add(boolean("Conversion", "RemoveJunkFiles", true, field(conversion, &C::removeJunkFiles)));
    add(boolean("Conversion", "PadPageNumbers", true, field(conversion, &C::padPageNumbers)));
    add(boolean("Conversion", "StripMetadata", true, field(conversion, &C::stripMetadata)));
    add(text("Conversion", "Encoder", "auto", field(conversion, &C::encoder)));

    // The Ghostscript program may have been set before the file is read; a file without the key
    // leaves it.
    add(text("PdfImport", "GsLocation", "", field(pdfImport, &P::gsLocation), true));
    // Pages are re-encoded at once: rendering them without compression saves work that would
    // only be undone. Reading moves the former defaults to these.
    add(text("PdfImport", "GsParams", "-sDEVICE=ppmraw -r300x300", field(pdfImport, &P::gsParams)));
    add(text("PdfImport", "GsFilePattern", "%03d.ppm", field(pdfImport, &P::gsFilePattern)));
    add(boolean("PdfImport", "ExtractPictures", true, field(pdfImport, &P::extractPictures)));

    add(integer("Directories", "TmpDirectoryType", DirectoryTypeDefault, field(directories, &D::tmpDirectoryType),
                correctDirectoryType));
    add(text("Directories", "CustomTmpDirectory", "", field(directories, &D::customTmpDirectory)));
    add(integer("Directories", "OutDirectoryType", DirectoryTypeDefault, field(directories, &D::outDirectoryType),
                correctDirectoryType));
    add(text("Directories", "CustomOutDirectory", "", field(directories, &D::customOutDirectory)));
    add(boolean("Directories", "UseSourceDirectoryForOutput", false,
                field(directories, &D::useSourceDirectoryForOutput)));
    add(boolean("Directories", "UseNumericTmpFileDirectory", false,
                field(directories, &D::useNumericTmpFileDirectory)));
    add(boolean("Directories", "KeepUnfinishedTmp", false, field(directories, &D::keepUnfinishedTmp)));
    // Books are unpacked ahead of their conversion only as far as this allows: a library of any
    // size converts in a temporary root of a few books.
    add(integer("Directories", "TmpBudgetMB", 1024, field(directories, &D::tmpBudgetMB), correctToolLimit));
    return keys;
}

}  // namespace

const std::vector<SettingsKey>& settingsKeys()
{
    static const std::vector<SettingsKey> keys = makeKeys();
    return keys;
}

const Settings& settingsDefaults()
{
    static const Settings defaults = [] {
        Settings s;
        for (const SettingsKey& key : settingsKeys()) {
            std::visit([&s](const auto& k) { k.field(s) = k.defaultValue; }, key.value);
        }
        return s;
    }();
    return defaults;
}
