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
};

// The page pictures from `mutool trace` output when every page draws exactly one picture
// that covers it upright and unscaled in neither direction, with nothing else drawn (no text,
// no path, no clip, no mask, no shading, no group); empty otherwise.
std::vector<PagePicture> pagesOfOnePicture(const std::string& trace);

// True when `pdfimages -list` agrees with the trace: one picture per page, in page order, of
// the same size, not a mask, grey or RGB, stored as JPEG or losslessly; fills in each
// picture's object and extension.
bool listAgrees(const std::string& list, std::vector<PagePicture>& pages);

// True when every dictionary that `mutool show -g` printed for the pictures holds nothing that
// changes how its data is drawn (Decode, SMask, Mask, ImageMask, optional content, an
// indirect or unusual colour space, a chain of filters) and matches its page's picture.
bool dictionariesArePlain(const std::string& shown, const std::vector<PagePicture>& pages);

// Takes the pictures of a PDF whose every page is exactly one picture out of it unchanged, in
// page order, named as the rendered pages would be but with the pictures' own extensions.
// False, with nothing left in `dir`, whenever there is any doubt: the PDF is then rendered.
bool extractPictures(Job& job, const JobPaths& paths, const std::string& dir, const PagePattern& pattern, int pageCount,
                     const std::vector<std::string>& environment);
