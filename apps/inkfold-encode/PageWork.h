// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The work of the encoder helper on one page, done with libvips. Pages come from untrusted
// archives: only the raster formats Inkfold converts are read, each by its own loader, and no
// file name is ever parsed by the library (pages are read from and written to descriptors).

// Sets the library up once: one thread per page (the pages of a book run in helpers side by
// side), no operation cache, and every loader and saver blocked but those named here.
bool startPageWork(const char* programName);

enum class WorkStatus {
    Ok,
    Error,        // the page could not be read or written: the message says why
    Refused,      // over the pixel bound; nothing was decoded
    Unsupported,  // a picture this encoder does not read (BMP, a multi-page TIFF): another road may
};

struct PageFacts {
    int width = 0;        // as stored (before orientation)
    int height = 0;       // of the first frame
    int orientation = 0;  // EXIF orientation 1-8, 0 when there is none
    bool cmyk = false;
    bool iccProfile = false;
    bool alpha = false;
    bool grey = false;
    int bands = 0;
    int bitsPerSample = 8;
    int frames = 1;
};

struct PageFactsResult {
    WorkStatus status = WorkStatus::Error;
    std::string message;
    PageFacts facts;
};

// The header of the picture at `path`; refused when width x height x frames is over `maxPixels`
// (0: no bound).
PageFactsResult readPageFacts(const std::string& path, uint64_t maxPixels);

enum class OutputFormat { Webp, Jpeg, Avif };

enum class LosslessMode {
    Lossy,
    Lossless,
    // The smaller of the two: an 8-bit grey page is judged from its histogram, and only where
    // that does not tell are both encoded.
    Smaller,
};

struct EncodeRequest {
    std::string input;
    std::string output;  // an existing file of Inkfold's, replaced by the encoded page
    OutputFormat format = OutputFormat::Webp;
    int quality = 75;
    LosslessMode lossless = LosslessMode::Lossy;
    // The size the page is resized to after orientation; 0 keeps it.
    int width = 0;
    int height = 0;
    std::string srgbProfile;  // what a CMYK page is converted to
    std::string cmykProfile;  // the profile of a CMYK page that has none of its own
    uint64_t maxPixels = 0;
    // Transparent parts become white, for a format without alpha.
    bool flatten = false;
    // EXIF, XMP, IPTC and comments are dropped; a colour profile the page keeps stays.
    bool strip = false;
};

struct EncodeResult {
    WorkStatus status = WorkStatus::Error;
    std::string message;
    bool losslessChosen = false;
    bool bothEncoded = false;  // the smaller choice could not be told from the page's facts
    uint64_t bytes = 0;
    int width = 0;
    int height = 0;
};

EncodeResult encodePage(const EncodeRequest& request);

// What the histogram of an 8-bit grey page tells of its smaller WebP encoding: 1 lossless,
// 0 lossy, -1 it does not tell. `counts` holds 256 pixel counts.
int predictGreyLossless(const uint64_t* counts);
