// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/inkfold-encode/PageWork.h"

#include <fcntl.h>
#include <unistd.h>

#include <vips/vips.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "pipeline/PictureHeader.h"
#include "support/UniqueFd.h"

namespace {

// Owns one reference of a GObject (an image, a source).
template <typename T>
struct Unref {
    void operator()(T* object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
using Image = std::unique_ptr<VipsImage, Unref<VipsImage>>;
using Source = std::unique_ptr<VipsSource, Unref<VipsSource>>;

std::string libraryError(const char* what)
{
    std::string message = what;
    const char* detail = vips_error_buffer();
    if (detail != nullptr && *detail != '\0') {
        message += ": ";
        message += detail;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        for (char& c : message)
            if (c == '\n')
                c = ' ';
    }
    vips_error_clear();
    return message;
}

// One opened page: the descriptor stays open as long as the library reads from it.
struct Opened {
    WorkStatus status = WorkStatus::Error;
    std::string message;
    UniqueFd fd;
    Source source;
    Image image;
    PictureFormat format = PictureFormat::Unknown;
};

// Opens the page lazily: only its header is read here; the pixels are decoded when an
// operation asks for them.
Opened openPage(const std::string& path, bool allFrames)
{
    Opened page;
    page.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!page.fd) {
        page.message = std::string("cannot open: ") + std::strerror(errno);
        return page;
    }
    unsigned char bytes[32];
    const ssize_t got = ::pread(page.fd.get(), bytes, sizeof bytes, 0);
    page.format = pictureHeaderOf(bytes, got > 0 ? static_cast<std::size_t>(got) : 0).format;
    page.source.reset(vips_source_new_from_descriptor(page.fd.get()));
    if (!page.source) {
        page.message = libraryError("cannot read");
        return page;
    }
    VipsImage* image = nullptr;
    VipsSource* source = page.source.get();
    const int frames = allFrames ? -1 : 1;
    int failed = -1;
    switch (page.format) {
    case PictureFormat::Jpeg:
        failed = vips_jpegload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case PictureFormat::Png:
        failed = vips_pngload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case PictureFormat::Gif:
        failed = vips_gifload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, "n", frames, nullptr);
        break;
    case PictureFormat::Webp:
        failed = vips_webpload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, "n", frames, nullptr);
        break;
    case PictureFormat::Tiff:
        failed = vips_tiffload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case PictureFormat::Avif:
    case PictureFormat::Heic:
        failed = vips_heifload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    case PictureFormat::Pnm:
        failed = vips_ppmload_source(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        break;
    default:
        page.status = WorkStatus::Unsupported;
        page.message = std::string(formatName(page.format)) + " pictures are not read here";
        return page;
    }
    if (failed != 0 || image == nullptr) {
        page.message = libraryError("cannot read the picture");
        return page;
    }
    page.image.reset(image);
    page.status = WorkStatus::Ok;
    return page;
}

int intField(VipsImage* image, const char* name, int fallback)
{
    int value = fallback;
    if (vips_image_get_typeof(image, name) != 0 && vips_image_get_int(image, name, &value) != 0) {
        vips_error_clear();
        return fallback;
    }
    return value;
}

PageFacts factsOf(VipsImage* image, PictureFormat format)
{
    PageFacts facts;
    facts.frames = std::max(1, vips_image_get_n_pages(image));
    facts.width = vips_image_get_width(image);
    const int pageHeight = vips_image_get_page_height(image);
    facts.height = pageHeight > 0 ? pageHeight : vips_image_get_height(image);
    // The TIFF and JPEG loaders keep the EXIF orientation; 1 is the upright default.
    facts.orientation = vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0
        ? intField(image, VIPS_META_ORIENTATION, 0)
        : 0;
    if (facts.orientation < 1 || facts.orientation > 8)
        facts.orientation = 0;
    const VipsInterpretation interpretation = vips_image_get_interpretation(image);
    facts.cmyk = interpretation == VIPS_INTERPRETATION_CMYK;
    facts.iccProfile = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0;
    facts.alpha = vips_image_hasalpha(image) != 0;
    facts.bands = vips_image_get_bands(image);
    facts.grey = interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16;
    const VipsBandFormat band = vips_image_get_format(image);
    facts.bitsPerSample = band == VIPS_FORMAT_UCHAR || band == VIPS_FORMAT_CHAR ? 8 : 16;
    static_cast<void>(format);
    return facts;
}

bool overBound(const PageFacts& facts, uint64_t maxPixels)
{
    return maxPixels != 0 &&
        static_cast<uint64_t>(facts.width) * static_cast<uint64_t>(facts.height) * static_cast<uint64_t>(facts.frames) >
        maxPixels;
}

// Applies one operation that makes a new image; false (with the library's message) when it fails.
template <typename Operation>
bool step(Image& image, std::string& message, const char* what, Operation operation)
{
    VipsImage* out = nullptr;
    if (operation(image.get(), &out) != 0 || out == nullptr) {
        message = libraryError(what);
        return false;
    }
    image.reset(out);
    return true;
}

bool writeAll(const std::string& path, const void* data, std::size_t size, std::string& message)
{
    // The output is a file Inkfold made for this page; it is never followed through a link.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        message = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t put = ::write(fd.get(), bytes + written, size - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            message = std::string("cannot write: ") + std::strerror(errno);
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    if (!fd.close()) {
        message = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

struct Encoded {
    void* data = nullptr;
    std::size_t size = 0;
    Encoded() = default;
    Encoded(const Encoded&) = delete;
    Encoded& operator=(const Encoded&) = delete;
    ~Encoded() { g_free(data); }
};

// The library writes an EXIF block of its own making (resolution, version) into every WebP;
// a page that had none (or whose metadata is dropped) gets none, as ImageMagick writes it.
bool dropMetadataChunks(Encoded& encoded, std::string& message)
{
    const WebPData data{static_cast<const uint8_t*>(encoded.data), encoded.size};
    WebPMux* mux = WebPMuxCreate(&data, 0);
    if (mux == nullptr) {
        message = "cannot rewrite the WebP";
        return false;
    }
    WebPData assembled{nullptr, 0};
    WebPMuxDeleteChunk(mux, "EXIF");
    WebPMuxDeleteChunk(mux, "XMP ");
    const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) {
        message = "cannot rewrite the WebP";
        return false;
    }
    void* copy = g_malloc(assembled.size);
    std::memcpy(copy, assembled.bytes, assembled.size);
    g_free(encoded.data);
    encoded.data = copy;
    encoded.size = assembled.size;
    WebPDataClear(&assembled);
    return true;
}

bool encode(VipsImage* image, const EncodeRequest& request, bool lossless, bool hadExif, Encoded& out,
            std::string& message)
{
    int failed = -1;
    switch (request.format) {
    case OutputFormat::Webp:
        failed = vips_webpsave_buffer(image, &out.data, &out.size, "Q", request.quality, "lossless",
                                      lossless ? TRUE : FALSE, "effort", 4, nullptr);
        break;
    case OutputFormat::Jpeg:
        // Without EXIF, ICC or XMP to keep a page is written bare, as ImageMagick writes it.
        failed = vips_jpegsave_buffer(
            image, &out.data, &out.size, "Q", request.quality, "optimize_coding", TRUE, "strip",
            (hadExif && !request.strip) || vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0 ||
                    vips_image_get_typeof(image, VIPS_META_XMP_NAME) != 0
                ? FALSE
                : TRUE,
            nullptr);
        break;
    case OutputFormat::Avif:
        failed = vips_heifsave_buffer(image, &out.data, &out.size, "Q", request.quality, "compression",
                                      VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "lossless", lossless ? TRUE : FALSE, nullptr);
        break;
    }
    if (failed != 0) {
        message = libraryError("cannot encode");
        return false;
    }
    if (request.format == OutputFormat::Webp && (!hadExif || request.strip))
        return dropMetadataChunks(out, message);
    return true;
}

// Drops what a page says besides its pixels and colour profile: EXIF (the blob and the fields
// parsed from it, which the savers would write back), XMP, IPTC and comments.
void dropMetadata(Image& image)
{
    VipsImage* copy = nullptr;
    if (vips_copy(image.get(), &copy, nullptr) != 0) {
        vips_error_clear();
        return;
    }
    image.reset(copy);
    std::vector<std::string> names;
    vips_image_map(
        image.get(),
        [](VipsImage*, const char* name, GValue*, void* found) -> void* {
            const std::string field = name;
            if (field.rfind("exif-", 0) == 0 || field == VIPS_META_XMP_NAME || field == VIPS_META_IPTC_NAME ||
                field.find("comment") != std::string::npos)
                static_cast<std::vector<std::string>*>(found)->push_back(field);
            return nullptr;
        },
        &names);
    for (const std::string& name : names)
        vips_image_remove(image.get(), name.c_str());
}

// Brings the page to 8-bit sRGB or grey (with its alpha), colour-managing a CMYK page.
bool toDisplayColour(Image& image, const EncodeRequest& request, std::string& message)
{
    const VipsInterpretation interpretation = vips_image_get_interpretation(image.get());
    if (interpretation == VIPS_INTERPRETATION_CMYK) {
        const bool own = vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0;
        if (!own && request.cmykProfile.empty()) {
            if (!step(image, message, "cannot convert CMYK", [](VipsImage* in, VipsImage** out) {
                    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
                }))
                return false;
        } else if (!step(image, message, "cannot convert CMYK", [&](VipsImage* in, VipsImage** out) {
                       return vips_icc_transform(in, out, request.srgbProfile.c_str(), "input_profile",
                                                 request.cmykProfile.empty() ? nullptr : request.cmykProfile.c_str(),
                                                 "embedded", own ? TRUE : FALSE, "intent", VIPS_INTENT_PERCEPTUAL,
                                                 nullptr);
                   })) {
            return false;
        }
        // The pixels are sRGB now: no profile goes with them.
        VipsImage* copy = nullptr;
        if (vips_copy(image.get(), &copy, nullptr) != 0) {
            message = libraryError("cannot convert CMYK");
            return false;
        }
        image.reset(copy);
        vips_image_remove(image.get(), VIPS_META_ICC_NAME);
    } else if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        const VipsInterpretation target = interpretation == VIPS_INTERPRETATION_GREY16 ||
                interpretation == VIPS_INTERPRETATION_B_W
            ? VIPS_INTERPRETATION_B_W
            : VIPS_INTERPRETATION_sRGB;
        if (!step(image, message, "cannot convert to 8 bits",
                  [target](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, target, nullptr); }))
            return false;
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step(image, message, "cannot convert to 8 bits",
              [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
        return false;
    return true;
}

bool resize(Image& image, int width, int height, std::string& message)
{
    const int fromWidth = vips_image_get_width(image.get());
    const int fromHeight = vips_image_get_height(image.get());
    if (width <= 0 || height <= 0 || (width == fromWidth && height == fromHeight))
        return true;
    const double hscale = static_cast<double>(width) / fromWidth;
    const double vscale = static_cast<double>(height) / fromHeight;
    // Colour under transparent pixels must not bleed into the visible ones.
    const bool alpha = vips_image_hasalpha(image.get()) != 0;
    if (alpha && !step(image, message, "cannot resize", [](VipsImage* in, VipsImage** out) {
            return vips_premultiply(in, out, nullptr);
        }))
        return false;
    if (!step(image, message, "cannot resize", [&](VipsImage* in, VipsImage** out) {
            return vips_resize(in, out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        }))
        return false;
    if (alpha && !step(image, message, "cannot resize", [](VipsImage* in, VipsImage** out) {
            return vips_unpremultiply(in, out, nullptr);
        }))
        return false;
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step(image, message, "cannot resize",
              [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
        return false;
    return true;
}

// 1 lossless, 0 lossy, -1 unknown, for a one-band 8-bit page in memory.
int predictFromImage(VipsImage* image)
{
    if (vips_image_get_bands(image) != 1 || vips_image_get_format(image) != VIPS_FORMAT_UCHAR)
        return -1;
    VipsImage* histogram = nullptr;
    if (vips_hist_find(image, &histogram, nullptr) != 0) {
        vips_error_clear();
        return -1;
    }
    Image owned(histogram);
    std::size_t size = 0;
    auto* bins = static_cast<unsigned*>(vips_image_write_to_memory(histogram, &size));
    if (bins == nullptr || size < 256 * sizeof(unsigned)) {
        g_free(bins);
        vips_error_clear();
        return -1;
    }
    uint64_t counts[256];
    for (int i = 0; i < 256; ++i)
        counts[i] = bins[i];
    g_free(bins);
    return predictGreyLossless(counts);
}

}  // namespace

bool startPageWork(const char* programName)
{
    if (VIPS_INIT(programName) != 0)
        return false;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // Nothing that runs another program or reads documents (ImageMagick, PDF, SVG, ...).
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : {"VipsForeignLoadJpegSource", "VipsForeignLoadPngSource", "VipsForeignLoadNsgifSource",
                               "VipsForeignLoadWebpSource", "VipsForeignLoadTiffSource", "VipsForeignLoadHeifSource",
                               "VipsForeignLoadPpmSource"})
        vips_operation_block_set(loader, FALSE);
    return true;
}

PageFactsResult readPageFacts(const std::string& path, uint64_t maxPixels)
{
    PageFactsResult result;
    Opened page = openPage(path, true);
    result.status = page.status;
    result.message = page.message;
    if (page.status != WorkStatus::Ok)
        return result;
    result.facts = factsOf(page.image.get(), page.format);
    if (overBound(result.facts, maxPixels)) {
        result.status = WorkStatus::Refused;
        result.message = "the picture is over the pixel bound";
    }
    return result;
}

EncodeResult encodePage(const EncodeRequest& request)
{
    EncodeResult result;
    Opened page = openPage(request.input, true);
    result.status = page.status;
    result.message = page.message;
    if (page.status != WorkStatus::Ok)
        return result;
    result.status = WorkStatus::Error;
    Image image = std::move(page.image);
    const PageFacts facts = factsOf(image.get(), page.format);
    // Checked on the header alone, before a pixel is decoded.
    if (overBound(facts, request.maxPixels)) {
        result.status = WorkStatus::Refused;
        result.message = "the picture is over the pixel bound";
        return result;
    }
    if (page.format == PictureFormat::Tiff && facts.frames > 1) {
        result.status = WorkStatus::Unsupported;
        result.message = "a TIFF of several pages is not read here";
        return result;
    }
    const bool animated = facts.frames > 1;
    if (animated && request.width > 0 && (request.width != facts.width || request.height != facts.height)) {
        result.status = WorkStatus::Unsupported;
        result.message = "an animated picture is not resized here";
        return result;
    }
    if (!animated && facts.orientation > 1 &&
        !step(image, result.message, "cannot turn",
              [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); }))
        return result;
    if (!toDisplayColour(image, request, result.message))
        return result;
    if (!animated && !resize(image, request.width, request.height, result.message))
        return result;
    if (request.strip)
        dropMetadata(image);
    if (request.flatten && vips_image_hasalpha(image.get()) != 0) {
        // No transparency in the output: transparent parts become the white of the paper.
        if (!step(image, result.message, "cannot flatten", [](VipsImage* in, VipsImage** out) {
                VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
                const int failed = vips_flatten(in, out, "background", white, nullptr);
                vips_area_unref(VIPS_AREA(white));
                return failed;
            }))
            return result;
        if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
            !step(image, result.message, "cannot flatten",
                  [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }))
            return result;
    }
    // Decoded once: a page encoded both ways, or judged from its histogram first, is not read twice.
    const bool judge = request.lossless == LosslessMode::Smaller;
    if (judge && !step(image, result.message, "cannot read the picture", [](VipsImage* in, VipsImage** out) {
            *out = vips_image_copy_memory(in);
            return *out == nullptr ? -1 : 0;
        }))
        return result;
    result.width = vips_image_get_width(image.get());
    result.height = animated ? facts.height : vips_image_get_height(image.get());

    int lossless = request.lossless == LosslessMode::Lossless ? 1 : 0;
    if (judge)
        lossless = predictFromImage(image.get());
    const bool hadExif = !request.strip && vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) != 0;
    Encoded first;
    if (!encode(image.get(), request, lossless == 1, hadExif, first, result.message))
        return result;
    Encoded* kept = &first;
    Encoded second;
    if (lossless == -1) {
        result.bothEncoded = true;
        if (!encode(image.get(), request, true, hadExif, second, result.message))
            return result;
        if (second.size < first.size)
            kept = &second;
        lossless = kept == &second ? 1 : 0;
    }
    if (!writeAll(request.output, kept->data, kept->size, result.message))
        return result;
    result.losslessChosen = lossless == 1;
    result.bytes = kept->size;
    result.status = WorkStatus::Ok;
    return result;
}

int predictGreyLossless(const uint64_t* counts)
{
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i)
        total += counts[i];
    if (total == 0)
        return -1;
    // Ink and paper: line art and screentone put nearly every pixel at the two ends of the
    // scale (antialiasing makes the rest), a grey scan spreads them over the middle.
    uint64_t ends = 0;
    for (int i = 0; i < 256; ++i)
        if (i < 16 || i >= 240)
            ends += counts[i];
    const double share = static_cast<double>(ends) / static_cast<double>(total);
    if (share >= 0.90)
        return 1;
    if (share <= 0.30)
        return 0;
    return -1;
}
