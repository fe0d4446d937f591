// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "support/UniqueFd.h"

namespace {

bool startsWith(const unsigned char* bytes, std::size_t size, const char* signature, std::size_t length,
                std::size_t offset = 0)
{
    return size >= offset + length && std::memcmp(bytes + offset, signature, length) == 0;
}

// The bit depth and colour type of a PNG's IHDR chunk: 0 grey, 2 colour, 3 palette, 4 grey
// with alpha, 6 colour with alpha.
void readPngColours(const unsigned char* bytes, std::size_t size, PictureHeader& header)
{
    if (!startsWith(bytes, size, "IHDR", 4, 12) || size < 26)
        return;
    static const ColourModel models[] = {ColourModel::Grey,       ColourModel::Unknown,   ColourModel::Colour,
                                         ColourModel::Palette,    ColourModel::GreyAlpha, ColourModel::Unknown,
                                         ColourModel::ColourAlpha};
    const unsigned colourType = bytes[25];
    if (colourType >= std::size(models) || models[colourType] == ColourModel::Unknown)
        return;
    header.colour = models[colourType];
    header.bitDepth = bytes[24];
    header.width = static_cast<unsigned>(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
    header.height = static_cast<unsigned>(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
    header.alpha = header.colour == ColourModel::GreyAlpha || header.colour == ColourModel::ColourAlpha;
}

// "BM" alone would take any text that starts so: the size of the header that follows (at
// byte 14) must be one of the sizes BMP headers have.
bool isBmp(const unsigned char* bytes, std::size_t size)
{
    if (!startsWith(bytes, size, "BM", 2) || size < 18)
        return false;
    const unsigned headerSize = bytes[14] | bytes[15] << 8 | bytes[16] << 16 | static_cast<unsigned>(bytes[17]) << 24;
    switch (headerSize) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: return true;
    default: return false;
    }
}

// An ISO media file ("ftyp" box): its brand tells a picture from a video.
PictureFormat isoBrandFormat(const unsigned char* bytes, std::size_t size)
{
    if (size < 12)
        return PictureFormat::Unknown;
    const std::string brand(reinterpret_cast<const char*>(bytes) + 8, 4);
    if (brand == "avif" || brand == "avis")
        return PictureFormat::Avif;
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
        brand == "hevx" || brand == "mif1" || brand == "msf1")
        return PictureFormat::Heic;
    return PictureFormat::Unknown;
}

}  // namespace

PictureHeader readPictureHeader(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return {};
    unsigned char bytes[32];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t got = ::read(fd.get(), bytes + size, sizeof bytes - size);
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    return pictureHeaderOf(bytes, size);
}

PictureHeader pictureHeaderOf(const unsigned char* bytes, std::size_t size)
{
    PictureHeader header;
    if (startsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
        header.format = PictureFormat::Jpeg;
        // EXIF and XMP live in APP1, first or right after a plain 18-byte JFIF segment.
        header.metadata = startsWith(bytes, size, "\xFF\xE1", 2, 2) ||
            (startsWith(bytes, size, "\xFF\xE0\x00\x10", 4, 2) && startsWith(bytes, size, "\xFF\xE1", 2, 20));
    } else if (startsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) {
        header.format = PictureFormat::Png;
        readPngColours(bytes, size, header);
    } else if (startsWith(bytes, size, "GIF87a", 6) || startsWith(bytes, size, "GIF89a", 6)) {
        // A palette of at most 256 colours, but it may hold a dithered photo.
        header.format = PictureFormat::Gif;
        header.colour = ColourModel::Palette;
        header.bitDepth = 8;
        if (size >= 10) {
            header.width = bytes[6] | bytes[7] << 8;
            header.height = bytes[8] | bytes[9] << 8;
        }
    } else if (startsWith(bytes, size, "RIFF", 4) && startsWith(bytes, size, "WEBP", 4, 8)) {
        header.format = PictureFormat::Webp;
        // The extended header's flags: 0x08 EXIF, 0x04 XMP.
        header.metadata = startsWith(bytes, size, "VP8X", 4, 12) && size > 20 && (bytes[20] & 0x0C) != 0;
        if (startsWith(bytes, size, "VP8X", 4, 12) && size >= 30) {
            header.width = (bytes[24] | bytes[25] << 8 | bytes[26] << 16) + 1u;
            header.height = (bytes[27] | bytes[28] << 8 | bytes[29] << 16) + 1u;
        }
    } else if (isBmp(bytes, size)) {
        header.format = PictureFormat::Bmp;
    } else if (startsWith(bytes, size, "II*\0", 4) || startsWith(bytes, size, "MM\0*", 4) ||
               startsWith(bytes, size, "II+\0", 4) || startsWith(bytes, size, "MM\0+", 4)) {
        header.format = PictureFormat::Tiff;
    } else if (startsWith(bytes, size, "ftyp", 4, 4)) {
        header.format = isoBrandFormat(bytes, size);
    } else if (startsWith(bytes, size, "\xFF\x0A", 2) || startsWith(bytes, size, "\0\0\0\x0CJXL \r\n\x87\n", 12)) {
        header.format = PictureFormat::JpegXl;
    } else if (startsWith(bytes, size, "\0\0\0\x0CjP  \r\n\x87\n", 12) ||
               startsWith(bytes, size, "\xFF\x4F\xFF\x51", 4)) {
        header.format = PictureFormat::Jpeg2000;
    } else if (startsWith(bytes, size, "II\xBC", 3)) {
        header.format = PictureFormat::JpegXr;
    } else if (startsWith(bytes, size, "8BPS", 4)) {
        header.format = PictureFormat::Psd;
    } else if (startsWith(bytes, size, "\x76\x2F\x31\x01", 4)) {
        header.format = PictureFormat::OpenExr;
    } else if (startsWith(bytes, size, "qoif", 4)) {
        header.format = PictureFormat::Qoi;
    } else if (size >= 3 && bytes[0] == 'P' && bytes[1] >= '4' && bytes[1] <= '6' &&
               (bytes[2] == '\n' || bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\r')) {
        // Binary PBM, PGM and PPM, as a PDF's uncompressed intermediate pages are written.
        header.format = PictureFormat::Pnm;
    } else if (startsWith(bytes, size, "DDS ", 4)) {
        header.format = PictureFormat::Dds;
    }
    return header;
}

bool isConvertible(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Gif:
    case PictureFormat::Webp:
    case PictureFormat::Bmp:
    case PictureFormat::Tiff:
    case PictureFormat::Avif:
    case PictureFormat::Heic:
    case PictureFormat::Pnm: return true;
    default: return false;
    }
}

const char* formatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Unknown: return "no picture";
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Webp: return "WebP";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Tiff: return "TIFF";
    case PictureFormat::Avif: return "AVIF";
    case PictureFormat::Heic: return "HEIC";
    case PictureFormat::Pnm: return "PNM";
    case PictureFormat::JpegXl: return "JPEG XL";
    case PictureFormat::Jpeg2000: return "JPEG 2000";
    case PictureFormat::JpegXr: return "JPEG XR";
    case PictureFormat::Psd: return "PSD";
    case PictureFormat::OpenExr: return "OpenEXR";
    case PictureFormat::Qoi: return "QOI";
    case PictureFormat::Dds: return "DDS";
    }
    return "no picture";
}
