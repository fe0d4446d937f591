// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PageEncoding.h"
#include "Process.h"

class EncoderHelpers;
struct OutputFormat;

// The seam between the conversion and the program that encodes a page.
//
// The conversion (Convert.cpp) decides everything about a page: choosePageEncoding() turns
// its facts into a PageEncoding, the page gets working names, and the first encoder of the
// run's list that accepts() the request encode()s it. What happens to the result (the
// smaller of two encodings, the original kept when it is smaller, the final name, the log
// lines) is the conversion's again, whichever encoder ran. An encoder only writes files.
//
// The contract of encode():
// - Every name in the request is a plain working name inside `directory`; start the program
//   there (Command::workingDirectory) and hand it those names only. Names from archives
//   never reach an encoder: a tool may read '[', '*', '%' or '{' in them as syntax.
// - `output` exists as an empty file reserved for the encoding: write over it. With
//   LosslessChoice::Smaller write the lossy encoding to `output` and the lossless one to
//   `alternative` (also reserved); the conversion keeps the smaller. With Lossless write the
//   format's lossless mode to `output`; with Lossy its lossy mode.
// - Apply the rest of `encoding`: autoOrient (turn upright by the EXIF orientation),
//   toSrgb (convert from the page's own profile to sRGB; with assignCmykProfile read a CMYK page
//   through standardCmykProfile first), flattenOnWhite (transparent parts onto white),
//   stripMetadata (drop EXIF, XMP, IPTC and comments, keep the colour profile), toGrey (write a
//   grey page in grey), resize (None: keep the size;
//   Percent; Box: exactly width x height). `encoding.keep` is never set in a request.
// - Every frame of an animated page is kept.
// - Run the program with run() (Process.h) at the setup's priority, so that it gets the tool
//   bounds, a stop, and the "CreateProcess failed" line; hand back its RunResult.
//   Success is exit code 0 and a non-empty `output`; anything else leaves the page as it was
//   and logs "Error converting <page>". Log nothing else: the conversion writes the lines.
// - encode() runs on several threads at once (one page each): keep no state that changes.
//
// Adding an encoder: a class derived from PageEncoder in a file of its own, placed in front
// of ImageMagick in pageEncoders() (PageEncoder.cpp) where its program exists; accepts() says
// no to what it cannot do (for example ImExtraParams it cannot read, or an output format it
// has no coder for), and ImageMagick takes those pages. See docs/DEVELOPING.md.

// One page to encode.
struct EncodeRequest {
    // The directory the encoder starts in, ending in '/'; the names below are inside it.
    std::string directory;
    std::string input;
    std::string output;
    // The lossless candidate's name, set only with LosslessChoice::Smaller.
    std::string alternative;
    // The output extension's row; nullptr for an extension no row names (ImageMagick then
    // writes by the output name's extension).
    const OutputFormat* format = nullptr;
    PictureFacts page;
    PageEncoding encoding;
};

class PageEncoder {
public:
    virtual ~PageEncoder() = default;
    // Whether this encoder does everything `request` asks.
    virtual bool accepts(const EncodeRequest& request) const = 0;
    // Writes the encoding, as the contract above says.
    virtual RunResult encode(const EncodeRequest& request) const = 0;
};

// What every encoder of one run is given: the programs, the settings' ImageMagick options and
// the priority tools run at.
struct EncoderSetup {
    std::string magickPath;
    std::vector<std::string> magickEnvironment;
    std::string imExtraParamsBeforeResize;
    std::string imExtraParams;
    Priority priority = Priority::BelowNormal;
    // The setting Encoder ("auto", "builtin", "imagemagick"), the built-in encoder's program and
    // the run's helpers of it. Without a program only ImageMagick encodes, and no road is logged.
    std::string encoderSetting = "auto";
    std::string encoderPath;
    EncoderHelpers* helpers = nullptr;
};

// The encoders of one run, in the order they are asked; the last one accepts every request.
std::vector<std::unique_ptr<PageEncoder>> pageEncoders(const EncoderSetup& setup);

// The first encoder of `encoders` that accepts `request`; nullptr when none does.
const PageEncoder* encoderFor(const std::vector<std::unique_ptr<PageEncoder>>& encoders, const EncodeRequest& request);
