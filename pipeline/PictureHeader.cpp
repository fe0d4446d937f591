#include "PictureHeader.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "support/UniqueFd.h"

namespace {

// Tells a picture's format from its leading bytes and, for some formats, its colour model, bit
// depth, size and whether it carries metadata. readPictureHeader gathers up to 32 bytes of a file
// and hands them to pictureHeaderOf, which tries one signature after another and fills a single
// PictureHeader from the first that matches. Lengths are checked before bytes are read, so short
// or empty input fails to match or leaves fields at their defaults. isConvertible and formatName
// need only the resulting format.
bool startsWith(const unsigned char* bytes, std::size_t size, const char* signature, std::size_t length,
                std::size_t offset = 0)
{
    // The length comes from the caller because several signatures hold NUL bytes, where strlen
    // would stop short. The size test must stay first, as it keeps memcmp inside the buffer.
    return size >= offset + length && std::memcmp(bytes + offset, signature, length) == 0;
}

// PNG colour types: 0 grey, 3 palette, 4 grey with alpha; 2 and 6 are full colour.
LosslessChoice pngChoice(const unsigned char* bytes, std::size_t size)
{
    if (!startsWith(bytes, size, "IHDR", 4, 12) || size < 26)
        return LosslessChoice::Lossy;
    const unsigned depth = bytes[24];
    const unsigned colourType = bytes[25];
    if (colourType != 0 && colourType != 3 && colourType != 4)
        return LosslessChoice::Lossy;
    return depth <= 4 ? LosslessChoice::Lossless : LosslessChoice::Smaller;
}

}  // namespace

PictureHeader readPictureHeader(const std::string& path)
{
    PictureHeader header;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return header;
    unsigned char bytes[32];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const ssize_t got = ::read(fd.get(), bytes + size, sizeof bytes - size);
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }

    if (startsWith(bytes, size, "\xFF\xD8\xFF", 3)) {
        header.format = PictureFormat::Jpeg;
    } else if (startsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) {
        header.format = PictureFormat::Png;
        header.webp = pngChoice(bytes, size);
    } else if (startsWith(bytes, size, "GIF87a", 6) || startsWith(bytes, size, "GIF89a", 6)) {
        // A palette of at most 256 colours, but it may hold a dithered photo.
        header.format = PictureFormat::Gif;
        header.webp = LosslessChoice::Smaller;
    } else if (startsWith(bytes, size, "RIFF", 4) && startsWith(bytes, size, "WEBP", 4, 8)) {
        header.format = PictureFormat::Webp;
    } else if (startsWith(bytes, size, "BM", 2)) {
        header.format = PictureFormat::Bmp;
    } else if (startsWith(bytes, size, "II*\0", 4) || startsWith(bytes, size, "MM\0*", 4)) {
        header.format = PictureFormat::Tiff;
    }
    return header;
}

PictureFormat formatOfExtension(const std::string& extension)
{
    const char* ext = extension.c_str();
    if (*ext == '.')
        ++ext;
    struct Name {
        const char* name;
        PictureFormat format;
    };
    static const Name names[] = {{"webp", PictureFormat::Webp}, {"jpg", PictureFormat::Jpeg},
                                 {"jpeg", PictureFormat::Jpeg}, {"jpe", PictureFormat::Jpeg},
                                 {"png", PictureFormat::Png},   {"gif", PictureFormat::Gif},
                                 {"bmp", PictureFormat::Bmp},   {"tif", PictureFormat::Tiff},
                                 {"tiff", PictureFormat::Tiff}};
    for (const Name& name : names)
        if (::strcasecmp(ext, name.name) == 0)
            return name.format;
    return PictureFormat::Unknown;
}
