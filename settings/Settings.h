#pragma once

#include <array>
#include <string>

enum DirectoryType { DirectoryTypeDefault = 0, DirectoryTypeCustom = 1 };

// The display text of a DirectoryType: "default (relative subdirectory)", "custom" or "???".
std::string DirectoryTypeName(int value);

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
    bool logToFile = false;
    int maxUiLogLines = 0;
    int priority = 0;
    bool playSoundWhenDone = false;
    // How many ImageMagick processes one stage may run at once; 0 means one per core.
    int toolProcesses = 0;

    struct DefaultResizeEntry {
        int width = 0;
        int pct = 0;
    };

    struct _Conversion {
        std::array<DefaultResizeEntry, 10> defaultResize{};
        std::string imExtraParamsBeforeResize;
        std::string imExtraParams;
        std::string outputExtension;
    } conversion;

    struct _PdfImport {
        std::string gsLocation;
        std::string gsParams;
        std::string gsFilePattern;
    } pdfImport;

    struct _Directories {
        int tmpDirectoryType = DirectoryTypeDefault;
        std::string customTmpDirectory;
        int outDirectoryType = DirectoryTypeDefault;
        std::string customOutDirectory;
        bool useSourceDirectoryForOutput = false;
        bool useNumericTmpFileDirectory = false;
    } directories;

    // Loads every field from the INI file; a missing file or key gives the key's default.
    // False when reading failed part-way.
    bool Read(const std::string& path, ScreenSize screen);
    // Replaces the INI file atomically; unknown sections, keys and comments stay.
    // False when the file could not be written (the old file is then left whole).
    bool Write(const std::string& path);
};

extern Settings appSettings;
