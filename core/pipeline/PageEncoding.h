// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PictureHeader.h"
#include "model/Resizecfg.h"

struct OutputFormat;

// What is known of one page before it is converted: its header's facts and the analysis'
// measurements. Facts an encoding rule does not use yet are still recorded where they are
// cheap to know, so a rule can start to use them without a new reading of the page.
struct PictureFacts {
    PictureFormat format = PictureFormat::Unknown;  // by its first bytes
    // As stored, before any orientation; -1 when the analysis could not measure the page.
    int width = -1;
    int height = -1;
    // The EXIF orientation, 1 to 8; 0 when the page has none.
    int orientation = 0;
    // The colour model and bits per sample its header tells (Unknown and 0 where it tells none).
    ColourModel colour = ColourModel::Unknown;
    int bitDepth = 0;
    // The header says the page has an alpha channel.
    bool alpha = false;
    // CMYK, and a colour profile of its own. The analysis records them together today: a page
    // is marked CMYK only when it has a profile too.
    bool cmyk = false;
    bool iccProfile = false;
    // An uncompressed step of a rendered PDF (.ppm, .pnm): never left as it is.
    bool intermediate = false;
    // EXIF or XMP, as the header shows (PictureHeader::metadata).
    bool metadata = false;
};

// How the page's size changes: no option at all (an unknown resize mode), a percentage, or
// a box of exactly `width` x `height`.
struct ResizeStep {
    enum Kind { None, Percent, Box };
    Kind kind = None;
    int percent = 100;
    int width = 0;
    int height = 0;

    bool operator==(const ResizeStep&) const = default;
};

// The resize of a page shown `width` x `height` (-1 when unknown): the percentage in Regular
// mode; in IfOversized mode 100%, or the box scaled to the target once the measured side
// reaches the threshold; None for an unknown mode.
ResizeStep chooseResize(const ResizeCfg& resize, int width, int height);

// Lossless or lossy, for a format whose row names a lossless mode.
enum class LosslessChoice {
    Lossy,     // full colour: lossy at the chosen quality
    Lossless,  // a few grey levels or palette entries: lossless always wins
    Smaller,   // 8-bit grey or palette: screentone wins lossless, a grey scan lossy; try both
};

// What becomes of one page.
struct PageEncoding {
    // The page already is what the conversion would make of it: it stays as it is.
    bool keep = false;
    LosslessChoice lossless = LosslessChoice::Lossy;
    ResizeStep resize;
    // Turned upright by its orientation (every encoded page is).
    bool autoOrient = true;
    // Colour-managed from its own profile into sRGB.
    bool toSrgb = false;
    // A CMYK page without a profile of its own is read through the standard CMYK profile
    // (standardCmykProfile) first, instead of by the plain formula, which is far off.
    bool assignCmykProfile = false;
    // The output format has no alpha: transparent parts become white, never black.
    bool flattenOnWhite = false;
    // EXIF, XMP, IPTC and comments are dropped; a colour profile the page keeps stays.
    bool stripMetadata = false;
    // A rendered page whose pixels are all grey is written in grey.
    bool toGrey = false;
    // Nothing but the encoding changes, so the original may stay when it is smaller.
    bool originalMayStay = false;

    bool operator==(const PageEncoding&) const = default;
};

// What the run decides for every page alike.
struct EncodingRules {
    ResizeCfg resize;
    // The row of the output extension; nullptr for an extension no row names.
    const OutputFormat* output = nullptr;
    // The sRGB profile CMYK pages are converted to can be read.
    bool srgbProfileReadable = false;
    // The standard CMYK profile can be read.
    bool cmykProfileReadable = false;
    // The setting StripMetadata.
    bool stripMetadata = false;
};

// The sRGB profile CMYK pages are converted to (icc-profiles-free), and the CMYK profile a
// CMYK page without one is read through (Ghostscript's default, from libgs-common).
constexpr const char* srgbProfilePath = "/usr/share/color/icc/sRGB.icc";
constexpr const char* standardCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The encoding of one page. Pure: everything it looks at is in its arguments.
PageEncoding choosePageEncoding(const PictureFacts& page, const EncodingRules& rules);
