// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "Image.h"
#include "MagickEncoder.h"
#include "PageEncoder.h"
#include "support/Frames.h"

// Which encoder converts a run's pages. The setting Encoder is "auto" (the default), "builtin"
// or "imagemagick". `auto` takes the built-in encoder (inkfold-encode) when the ImageMagick
// options are ones it honours exactly: ImExtraParams empty of anything but "-quality N", and no
// ImExtraParamsBeforeResize (the resize options the window writes are Inkfold's own and always
// honoured); otherwise ImageMagick, and `reason` names the option that made it so. `builtin`
// takes it whatever the options say (those it cannot honour are named in `reason`).
struct EncoderRoad {
    bool builtin = false;
    // The quality the built-in encoder encodes at ("-quality N"; 75 without one, as ImageMagick
    // writes WebP).
    int quality = 75;
    // Why ImageMagick converts, or what the built-in encoder leaves out; empty when nothing.
    std::string reason;
};
EncoderRoad chooseEncoderRoad(const std::string& setting, const std::string& imExtraParamsBeforeResize,
                              const std::string& imExtraParams, bool helperFound);

// The size ImageMagick gives a page of `width` x `height` for `resize` (a box is fitted inside,
// keeping the aspect ratio): the built-in encoder makes pages of exactly this size.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize resizedSize(const ResizeStep& resize, int width, int height);

// The pixel bound of a page for the built-in encoder, the same as ImageMagick's policy area:
// a page over it is refused from its header, before it is decoded.
constexpr uint64_t builtinPixelBound = 256ULL * 1000 * 1000;

// Encodes with inkfold-encode, one helper per tool slot in use (EncoderHelpers). It accepts the
// pages of the formats the helper reads, for WebP and JPEG output (and AVIF when the setting
// asks for the built-in encoder), and hands a page the helper answers "unsupported" to
// ImageMagick. A helper that ends mid-page is started again and the page tried once more; the
// second end leaves the page as it was.
class BuiltinEncoder : public PageEncoder {
public:
    BuiltinEncoder(EncoderSetup encoderSetup, EncoderRoad encoderRoad);

    bool accepts(const EncodeRequest& request) const override;
    RunResult encode(const EncodeRequest& request) const override;

    // The helper's request for `request`.
    Message message(const EncodeRequest& request) const;

private:
    EncoderSetup setup;
    EncoderRoad road;
    MagickEncoder fallback;
};

// The analysis' facts of a picture read by a helper of `helpers`; false when the helper could not
// answer (the caller asks identify then).
bool helperPictureProperties(EncoderHelpers& helpers, const std::string& program, const std::string& path,
                             PictureProperties& properties);

// Logs which encoder converts, once per run (again only when that changes, or after the worker
// was idle).
void logEncoderRoad(const EncoderRoad& road);
void forgetEncoderRoadLog();
