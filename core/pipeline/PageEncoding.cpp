// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageEncoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "OutputFormats.h"

namespace {

// Integer part of `value`, or nothing when it does not fit an int.
std::optional<int> integerPart(double value)
{
    const double whole = std::trunc(value);
    if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(whole);
}

bool scales(const ResizeStep& resize, int width, int height)
{
    switch (resize.kind) {
    case ResizeStep::None: return false;
    case ResizeStep::Percent: return resize.percent != 100;
    case ResizeStep::Box: return resize.width != width || resize.height != height;
    }
    return true;
}

// Grey and palette pages of few levels are line art; 8-bit ones may be screentone or a scan.
LosslessChoice losslessByColours(const PictureFacts& page)
{
    switch (page.colour) {
    case ColourModel::Grey:
    case ColourModel::GreyAlpha:
    case ColourModel::Palette: return page.bitDepth <= 4 ? LosslessChoice::Lossless : LosslessChoice::Smaller;
    default: return LosslessChoice::Lossy;
    }
}

}  // namespace

ResizeStep chooseResize(const ResizeCfg& resize, int width, int height)
{
    ResizeStep step;
    if (resize.resizeMode == ResizeCfg::Regular) {
        step.kind = ResizeStep::Percent;
        step.percent = resize.resizePct;
        return step;
    }
    if (resize.resizeMode != ResizeCfg::IfOversized)
        return step;

    const ResizeStep unchanged{ResizeStep::Percent, 100, 0, 0};
    if (width <= 0 || height <= 0)
        return unchanged;
    int measure = 0;
    if (resize.conditionalResizeMode == ResizeCfg::WiderOrHigher)
        measure = std::max(width, height);
    else if (resize.conditionalResizeMode == ResizeCfg::Wider)
        measure = width;
    else if (resize.conditionalResizeMode == ResizeCfg::Higher)
        measure = height;
    // An unknown mode measures 0, which must not become a division by zero.
    if (measure <= 0 || measure < resize.resizeThreshold)
        return unchanged;

    const float scale = static_cast<float>(static_cast<double>(resize.resizeTarget) / measure);
    const auto newWidth = integerPart(width * static_cast<double>(scale) + 0.5);
    const auto newHeight = integerPart(height * static_cast<double>(scale) + 0.5);
    if (!newWidth || !newHeight)
        return unchanged;
    return {ResizeStep::Box, 100, *newWidth, *newHeight};
}

PageEncoding choosePageEncoding(const PictureFacts& page, const EncodingRules& rules)
{
    PageEncoding encoding;
    // A page turned by its orientation is measured as it is shown.
    const bool turns = page.orientation >= 2;
    const bool sideways = page.orientation >= 5;
    const int width = sideways ? page.height : page.width;
    const int height = sideways ? page.width : page.height;
    encoding.resize = chooseResize(rules.resize, width, height);
    encoding.toSrgb = page.cmyk && rules.srgbProfileReadable && (page.iccProfile || rules.cmykProfileReadable);
    encoding.assignCmykProfile = encoding.toSrgb && !page.iccProfile;
    encoding.flattenOnWhite = rules.output != nullptr && !rules.output->alpha;
    encoding.stripMetadata = rules.stripMetadata;
    encoding.toGrey = page.intermediate && page.colour == ColourModel::Grey &&
        (rules.output == nullptr || rules.output->grey);
    const bool measured = page.width > 0;
    // A page whose metadata is to go is never kept as it came.
    encoding.originalMayStay = measured && !turns && !encoding.toSrgb && !scales(encoding.resize, width, height) &&
        !page.intermediate && !(rules.stripMetadata && page.metadata);
    if (encoding.originalMayStay && rules.output != nullptr && rules.output->alreadyFinal(page)) {
        encoding.keep = true;
        return encoding;
    }
    if (measured && rules.output != nullptr && rules.output->magickLosslessDefine != nullptr)
        encoding.lossless = losslessByColours(page);
    return encoding;
}
