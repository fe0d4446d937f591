// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <vector>

#include "support/Priority.h"

enum DirectoryType { DirectoryTypeDefault = 0, DirectoryTypeCustom = 1 };

// The display text of a DirectoryType: "default (relative subdirectory)", "custom" or "???".
std::string DirectoryTypeName(int value);

// The folder a directory choice (TmpDirectoryType with CustomTmpDirectory, or OutDirectoryType
// with CustomOutDirectory) stands for, ending with '/': `defaultDir` or the custom folder as
// entered. Empty for a custom choice with no folder and for a type that is neither; the
// caller says what happens then. The program applies it and the settings dialog shows it.
std::string resolvedDirectory(int type, const std::string& custom, const std::string& defaultDir);

// The size of the primary screen, used by the window corrections on loading.
// The core never asks a display: the caller hands it in.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct Settings {
    int appPositionX = 0;
    int appPositionY = 0;
    int appHeight = 0;
    int appWidth = 0;
    bool maximized = false;
    bool alwaysOnTop = false;
    // The list's columns as the user left them, each a comma-separated list: the widths in
    // pixels by column (0: the window's own width), and the column shown at each place from
    // the left. Empty: the window's defaults.
    std::string columnWidths;
    std::string columnOrder;
    bool logToFile = false;
    int maxUiLogLines = 0;
    Priority priority = Priority::BelowNormal;
    bool playSoundWhenDone = false;
    // How many ImageMagick processes one stage may run at once; 0 means one per core.
    int toolProcesses = 0;
    // CPU seconds and megabytes of address space each tool run may use; 0 means no bound.
    int toolCpuLimit = 0;
    int toolMemoryLimit = 0;
    // The widest or tallest PDF page Ghostscript may render, in pixels; 0 means no bound.
    int pdfPixelLimit = 0;

    struct DefaultResizeEntry {
        int width = 0;
        int pct = 0;
    };

    struct _Conversion {
        std::array<DefaultResizeEntry, 10> defaultResize{};
        std::string imExtraParamsBeforeResize;
        std::string imExtraParams;
        std::string outputExtension;
        // Keeps a picture's original when its conversion (without resizing) is not smaller.
        bool keepSmallerOriginal = true;
        // Removes __MACOSX trees, AppleDouble files and desktop thumbnail files after unpacking.
        bool removeJunkFiles = true;
        // Zero-pads page numbers where the byte order of a folder's names is not their natural order.
        bool padPageNumbers = true;
        // Drops what a page says of people and places (EXIF, XMP, IPTC, comments); a colour
        // profile the page still needs stays.
        bool stripMetadata = true;
        // Which encoder converts the pages: "auto", "builtin" or "imagemagick".
        std::string encoder = "auto";
    } conversion;

    struct _PdfImport {
        std::string gsLocation;
        std::string gsParams;
        std::string gsFilePattern;
        bool extractPictures = true;
    } pdfImport;

    struct _Directories {
        int tmpDirectoryType = DirectoryTypeDefault;
        std::string customTmpDirectory;
        int outDirectoryType = DirectoryTypeDefault;
        std::string customOutDirectory;
        bool useSourceDirectoryForOutput = false;
        bool useNumericTmpFileDirectory = false;
        // The unpacked pages of files not finished stay in the temporary root when the process
        // ends, for a look, instead of going with it.
        bool keepUnfinishedTmp = false;
        // What the unpacked books may take in the temporary root at once, in MiB; 0: no bound.
        int tmpBudgetMB = 0;
    } directories;

    // Loads every field from the INI file; a missing file or key gives the key's default, and
    // the window geometry is corrected against `screen`. A number or boolean counts only as an
    // optional sign followed by decimal digits (after trimming and removing one pair of quotes);
    // anything else reads as the key's default. True also when the file does not exist; false
    // when it exists but could not be read (a directory, no permission, an I/O error), in which
    // case every field still gets its default.
    bool Read(const std::string& path, ScreenSize screen);
    // Replaces the INI file atomically (a temporary file beside it, synced, then renamed);
    // unknown sections, keys and comments stay. False when the file could not be written, or
    // when it exists but could not be read: the old file is then left whole.
    bool Write(const std::string& path);
};

// The numbers of a comma-separated list ("320,0,75"): each an optional sign and decimal digits,
// spaces around it allowed. Empty when the text is empty or any entry is not such a number.
std::vector<int> numberList(const std::string& text);

// The percentage the table gives a book of dominant width `width`: the row of that width, else 100.
int defaultResizePct(const std::array<Settings::DefaultResizeEntry, 10>& table, int width);
