// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFormats.h"

#include <strings.h>

#include "PageEncoding.h"

namespace {

template <PictureFormat format>
bool isAlready(const PictureFacts& page)
{
    return page.format == format;
}

// Encoding a page into its own format again only loses quality.
constexpr OutputFormat formats[] = {
    {{"webp", nullptr, nullptr}, PictureFormat::Webp, "webp:lossless", true, false, isAlready<PictureFormat::Webp>},
    {{"jpg", "jpeg", "jpe"}, PictureFormat::Jpeg, nullptr, false, true, isAlready<PictureFormat::Jpeg>},
    {{"png", nullptr, nullptr}, PictureFormat::Png, nullptr, true, true, isAlready<PictureFormat::Png>},
    {{"gif", nullptr, nullptr}, PictureFormat::Gif, nullptr, true, true, isAlready<PictureFormat::Gif>},
    {{"bmp", nullptr, nullptr}, PictureFormat::Bmp, nullptr, true, true, isAlready<PictureFormat::Bmp>},
    {{"tif", "tiff", nullptr}, PictureFormat::Tiff, nullptr, true, true, isAlready<PictureFormat::Tiff>},
    {{"avif", nullptr, nullptr}, PictureFormat::Avif, nullptr, true, true, isAlready<PictureFormat::Avif>},
};

}  // namespace

std::span<const OutputFormat> outputFormats() { return formats; }

const OutputFormat* outputFormatOf(const std::string& extension)
{
    const char* name = extension.c_str();
    if (*name == '.')
        ++name;
    for (const OutputFormat& format : formats)
        for (const char* candidate : format.extensions)
            if (candidate != nullptr && ::strcasecmp(name, candidate) == 0)
                return &format;
    return nullptr;
}
