// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// A picture's format and colour model as its first bytes tell them: a file is a picture by its
// signature, never by its name. Unknown is no picture at all (ComicInfo.xml, a text, ...).
enum class PictureFormat {
    Unknown,
    // Formats the conversion reads (the ImageMagick policy admits them).
    Jpeg,
    Png,
    Gif,
    Webp,
    Bmp,
    Tiff,
    Avif,
    Heic,
    Pnm,
    // Pictures the policy refuses: they are kept as they are.
    JpegXl,
    Jpeg2000,
    JpegXr,
    Psd,
    OpenExr,
    Qoi,
    Dds
};

// The colour model a header tells; Unknown where the format's header does not say.
enum class ColourModel { Unknown, Grey, GreyAlpha, Palette, Colour, ColourAlpha };

struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    ColourModel colour = ColourModel::Unknown;
    // Bits per sample (per palette index for a palette); 0 where the header does not say.
    int bitDepth = 0;
    bool alpha = false;
    // The size the header declares (PNG, GIF, extended WebP); 0 where the first bytes do not
    // tell it. Nothing has been decoded: a hostile file may declare any size.
    unsigned width = 0;
    unsigned height = 0;
    // The first bytes show EXIF or XMP (a JPEG's APP1 segment among its first two, a WebP's
    // VP8X flags): metadata that may say who took the picture and where.
    bool metadata = false;
};

// Reads the first bytes of `path`; an unreadable file is Unknown.
PictureHeader readPictureHeader(const std::string& path);
// The same for bytes already read (the file's first bytes, 32 are enough).
PictureHeader pictureHeaderOf(const unsigned char* bytes, std::size_t size);

// A picture of a format the conversion reads.
bool isConvertible(PictureFormat format);
// Any picture, converted or kept.
inline bool isPicture(PictureFormat format) { return format != PictureFormat::Unknown; }
// The format's name for the log ("JPEG XL").
const char* formatName(PictureFormat format);
