// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>
#include <string>

#include "PictureHeader.h"

struct PictureFacts;

// One format pages may be converted to (the setting OutputExtension). Adding an output format
// is one row of outputFormats() in OutputFormats.cpp, plus its tests; see docs/DEVELOPING.md.
struct OutputFormat {
    // The names OutputExtension may give it, without the dot, compared without regard to case.
    std::array<const char*, 3> extensions;
    // The format written; encoders choose their coder by it (ImageMagick by the output
    // name's extension, which is one of `extensions`).
    PictureFormat coder;
    // The format has a lossless mode worth choosing for some pages (see choosePageEncoding):
    // the ImageMagick define that switches it on ("webp:lossless"), nullptr for none.
    const char* magickLosslessDefine;
    // The format holds transparency; pages written to one that does not are flattened on white.
    bool alpha;
    // The format keeps a grey page in one sample a pixel, smaller than three: a rendered grey
    // page is made grey before it is encoded. WebP keeps three whatever the pixels.
    bool grey;
    // A page the conversion leaves as it is, when nothing but its encoding would change.
    bool (*alreadyFinal)(const PictureFacts& page);
};

// Every output format, one row each.
std::span<const OutputFormat> outputFormats();

// The row whose extensions hold `extension` ("webp", ".jpg", "TIFF", ...); nullptr for an
// extension no row names: such pages are converted, never kept as they are.
const OutputFormat* outputFormatOf(const std::string& extension);
