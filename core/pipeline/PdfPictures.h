// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "Job.h"
#include "PdfPages.h"

// What one page of a picture PDF holds: its one picture, as the tools describe it.
struct PagePicture {
    int width = 0;
    int height = 0;
    std::string object;     // the picture's object number
    std::string extension;  // what pdfimages -all writes it as, with its dot
    // How the page shows the picture, as an EXIF orientation: 1 upright, 3 upside down, 6 turned a
    // quarter clockwise, 8 a quarter anticlockwise (a page's /Rotate or a turned drawing).
    int orientation = 1;
};

// The page pictures from `mutool trace` output when every page draws exactly one picture
// that covers it in one of the four turns, unmirrored and scaled alike in both directions, with
// nothing else drawn (no text, no path, no clip, no mask, no shading, no group); empty otherwise.
std::vector<PagePicture> pagesOfOnePicture(const std::string& trace);

// True when `pdfimages -list` agrees with the trace: one picture per page, in page order, of
// the same size, not a mask, grey or RGB, stored as JPEG or losslessly; fills in each
// picture's object and extension.
bool listAgrees(const std::string& list, std::vector<PagePicture>& pages);

// True when every dictionary that `mutool show -g` printed for the pictures holds nothing that
// changes how its data is drawn (Decode, SMask, Mask, ImageMask, optional content, an
// indirect or unusual colour space, a chain of filters) and matches its page's picture.
bool dictionariesArePlain(const std::string& shown, const std::vector<PagePicture>& pages);

// Gives a JPEG the EXIF orientation `orientation` in place of any EXIF it had (a PDF ignores a
// picture's own EXIF, so only the page's turn may count); an upright JPEG without EXIF stays as
// it is. False when it is no JPEG it can read.
bool setJpegOrientation(std::string& jpeg, int orientation);

// Takes the pictures of a PDF whose every page is exactly one picture out of it unchanged, in
// page order, named as the rendered pages would be but with the pictures' own extensions. A
// turned page keeps its pixels: a JPEG gets the turn as its EXIF orientation, a PNG is turned
// (which loses nothing).
// False, with nothing left in `dir`, whenever there is any doubt: the PDF is then rendered.
bool extractPictures(Job& job, const JobPaths& paths, const std::string& dir, const PagePattern& pattern, int pageCount,
                     const std::vector<std::string>& environment);
