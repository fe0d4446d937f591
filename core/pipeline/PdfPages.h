// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Job.h"

// A GsFilePattern whose names Inkfold can give itself, exactly as Ghostscript's single run
// would: one "%d" or "%0<width>d" page number, "%%" for a percent sign, no directory part.
// Any other pattern is left to one Ghostscript run that numbers its own pages.
class PagePattern {
public:
    static std::optional<PagePattern> parse(const std::string& pattern);

    // The name of page `page` (counted from 1).
    std::string name(int page) const;
    // The same name with its extension replaced by `extension` (with its dot).
    std::string name(int page, const std::string& extension) const;

private:
    std::string prefix;
    std::string suffix;
    int width = 0;
    bool zeroPadded = false;
};

// True when the GsParams choose pages or an output file themselves: splitting the document
// into ranges would then change what they mean.
bool gsParamsChoosePages(const std::string& gsParams);

struct PageRange {
    int first = 1;
    int last = 1;
};

// Consecutive ranges over `pageCount` pages for `processes` Ghostscript processes: several
// ranges per process, so that one slow range does not leave the others idle at the end.
std::vector<PageRange> pageRanges(int pageCount, unsigned processes);

// Renders the document's ranges side by side, each into a directory of its own below `dir`,
// and moves every page to the name one run would have given it. An uncompressed page (.ppm,
// .pnm) becomes a lossless PNG of that name with ".png" as soon as its range is rendered, so that
// the temporary disk holds a few of them per process. Failures are logged as one run's would
// be; the pages that were written stay.
void renderPageRanges(Job& job, const JobPaths& paths, const std::string& dir, const PagePattern& pattern,
                      int pageCount, unsigned processes, const std::vector<std::string>& environment);
