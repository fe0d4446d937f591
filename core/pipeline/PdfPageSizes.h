// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Job.h"

// One page as Ghostscript lays it out, in points: the box the GsParams make it render (the
// media box, or the crop, trim, bleed or art box within it), its /UserUnit and /Rotate applied.
struct PdfPageSize {
    int page = 0;
    double width = 0;
    double height = 0;
};

// What one Ghostscript run tells of a document: its page count and the size of every page it
// could read. A page whose dictionary Ghostscript could not read has no size.
struct PdfPageList {
    int count = 0;
    std::vector<PdfPageSize> sizes;
    // Ghostscript could not open the document without its user password (it then lists no page
    // and ends with 0).
    bool passwordProtected = false;
};

// True when Ghostscript's standard error says the document needs a password to be opened.
bool needsPassword(const std::string& errorOutput);

// Asks Ghostscript for the page count and the page sizes of `pdf` in one run, or nothing.
// `gsTmp` is the run's private TMPDIR; the document is read through a link inside it, so its
// own name never has to pass Ghostscript's list of readable paths.
std::optional<PdfPageList> ghostscriptPages(const JobPaths& paths, const std::string& pdf, const std::string& gsTmp,
                                            Priority priority, const std::vector<std::string>& environment);

// The resolution the GsParams render at: the last -r<N> or -r<X>x<Y> (or the device
// resolution options), and Ghostscript's own 72 dpi where they give none.
struct GsResolution {
    double x = 72;
    double y = 72;
};
GsResolution gsResolution(const std::string& gsParams);

struct PixelSize {
    uint64_t width = 0;
    uint64_t height = 0;
};
PixelSize pagePixels(const PdfPageSize& page, const GsResolution& resolution);

// The log line that refuses the first page of `pages` wider or taller than `bound` pixels at
// the GsParams' resolution, or nothing when every measured page fits or `bound` is 0.
std::optional<std::string> oversizePage(const PdfPageList& pages, const std::string& gsParams, uint64_t bound,
                                        const std::string& source);
