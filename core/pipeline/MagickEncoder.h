// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "PageEncoder.h"

// The resize as ImageMagick's option: "-resize <pct>%", "-resize <w>x<h>", or empty for None.
std::string magickResizeOption(const ResizeStep& resize);

// The resize option for a picture of `width` x `height` (-1 when unknown): chooseResize()
// written as magickResizeOption() writes it.
std::string resizeOption(const ResizeCfg& resize, int width, int height);

// The ImageMagick command for one picture: "<magick>" "<input>" <before> <resize> <extra> "<output>"
// with a trailing space. The option texts become separate words, split as a shell would.
Command convertCommand(const std::string& magick, const std::string& input, const std::string& before,
                       const std::string& resize, const std::string& extra, const std::string& output);

// Encodes with ImageMagick's command line (magick, or ImageMagick 6's convert), under the
// project's policy; it accepts every request, and the settings' ImExtraParams go into its
// command as they are written.
class MagickEncoder : public PageEncoder {
public:
    explicit MagickEncoder(EncoderSetup encoderSetup) : setup(std::move(encoderSetup)) {}

    bool accepts(const EncodeRequest&) const override { return true; }
    RunResult encode(const EncodeRequest& request) const override;

    // The command encode() runs for `request`, as the log would show it.
    Command command(const EncodeRequest& request) const;

private:
    EncoderSetup setup;
};
