#pragma once

#include <string>

// A picture's format and colour model as its first bytes tell them.
enum class PictureFormat { Unknown, Jpeg, Png, Gif, Webp, Bmp, Tiff };

// How a page should be encoded when the output is WebP.
enum class LosslessChoice {
    Lossy,      // full colour: lossy at the chosen quality
    Lossless,   // a few grey levels or palette entries: lossless always wins
    Smaller,    // 8-bit grey or palette: screentone wins lossless, a grey scan lossy; try both
};

struct PictureHeader {
    PictureFormat format = PictureFormat::Unknown;
    LosslessChoice webp = LosslessChoice::Lossy;
};

// Reads the first bytes of `path`; an unreadable file is Unknown.
PictureHeader readPictureHeader(const std::string& path);

// The format an output extension ("webp", ".jpg", ...) is written in; Unknown for others.
PictureFormat formatOfExtension(const std::string& extension);
