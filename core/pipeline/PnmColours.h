// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "PictureHeader.h"

// What a rendered page's pixels say of its colours: the page rules decide a text or line-art
// page (few colours) from them, as they decide a PNG page from its header.
struct PnmColours {
    bool read = false;  // a binary PBM, PGM or PPM with 8 bits a sample, read to its end
    bool grey = false;  // every pixel has red, green and blue alike
    // Distinct colours, counted up to 257: more than 256 is "many".
    unsigned colours = 0;
    // The size its header gives (0 for no PNM); only `read` says the pixels were all there.
    long width = 0;
    long height = 0;
};

// Reads the binary PNM at `path` (P4, P5 or P6, maxval 255) and counts its colours.
PnmColours readPnmColours(const std::string& path);

// The colour model and bits a sample the page rules read from those counts: grey or a palette
// of 1, 4 or 8 bits where there are at most 256 colours, full colour otherwise.
void describeColours(const PnmColours& colours, ColourModel& model, int& bitDepth);
