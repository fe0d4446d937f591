// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the two ways of linking an encoder that bench/encoder.sh compares: libvips, or
// libjpeg-turbo / libpng with libwebp called directly. One process, a thread per core (or -j N),
// every page decoded and encoded once; a page's output goes to <out dir>/<name>.webp.
//
//   encoder_probe vips|direct lossy|lossless|half -j N <out dir> <page>...
//
// "half" is a 50 % resize before a lossy encoding (vips only: libwebp has no good resampler).
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <vips/vips.h>
#include <webp/encode.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Encodes pages as WebP at quality 75 by one of two roads: libvips from file to file, or a decoder
// that fills an RGB buffer which libwebp then encodes. The threads started by main draw page
// numbers from one atomic counter until the list is used up. A page that fails sets a shared flag,
// which becomes exit status 1, while the other pages go on.
struct Pixels {
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
};

bool decodeJpeg(const char* path, Pixels& out)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // The error handler has to be in place before the decompressor is created, since creating it
    // can already report an error.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set after the header is read, which picks a default, and before decompression starts, which
    // fixes the output. It makes every pixel three bytes, as the buffer size and the row offsets
    // below assume.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    // The output size is valid only after jpeg_start_decompress. A page of 1600 x 2400 takes
    // 11520000 bytes.
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so it moves both this row address and the
        // loop's end. At a width of 1600, row 2 starts at byte 9600.
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

bool decodePng(const char* path, Pixels& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    // The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer from it. As RGB
    // has no alpha and no background is passed, libpng blends transparent pixels onto what the
    // buffer holds: zeros after the resize, so black.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

bool direct(const std::string& page, const std::string& output, bool lossless)
{
    Pixels pixels;
    // The name alone picks the decoder: only a lower-case ".png" goes to libpng, everything else
    // to libjpeg. The size test keeps the subtraction from wrapping on short names.
    const bool png = page.size() > 4 && page.compare(page.size() - 4, 4, ".png") == 0;
    if (!(png ? decodePng(page.c_str(), pixels) : decodeJpeg(page.c_str(), pixels)))
        return false;
    WebPConfig config;
    WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75);
    config.method = 4;
    config.lossless = lossless ? 1 : 0;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = pixels.width;
    picture.height = pixels.height;
    // Lossless coding works on ARGB and lossy on YUV. This must be set before the import, which
    // converts the pixels to the one chosen.
    picture.use_argb = lossless ? 1 : 0;
    WebPPictureImportRGB(&picture, pixels.rgb.data(), pixels.width * 3);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // The output is gathered in memory, so the file is opened only after the encoding has
    // succeeded.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (ok) {
        FILE* file = std::fopen(output.c_str(), "wb");
        std::fwrite(writer.mem, 1, writer.size, file);
        std::fclose(file);
    }
    WebPMemoryWriterClear(&writer);
    return ok;
}

bool viaVips(const std::string& page, const std::string& output, const std::string& mode)
{
    // Sequential access lets libvips stream the page from top to bottom instead of holding it
    // decoded as a whole; that suits a pipeline that reads it once.
    VipsImage* in = vips_image_new_from_file(page.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!in)
        return false;
    VipsImage* image = in;
    VipsImage* resized = nullptr;
    if (mode == "half") {
        if (vips_resize(in, &resized, 0.5, nullptr) != 0) {
            g_object_unref(in);
            return false;
        }
        image = resized;
    }
    // Most of the work happens in this call, because libvips computes pixels only when the save
    // asks for them. Quality 75 and effort 4 match the settings in direct, so that the roads can
    // be compared.
    const int result = vips_webpsave(image, output.c_str(), "Q", 75, "effort", 4, "lossless",
                                     mode == "lossless" ? TRUE : FALSE, "strip", TRUE, nullptr);
    if (resized)
        g_object_unref(resized);
    g_object_unref(in);
    return result == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || std::strcmp(argv[3], "-j") != 0) {
        std::fprintf(stderr, "usage: %s vips|direct lossy|lossless|half -j N <out dir> <page>...\n", argv[0]);
        return 2;
    }
    const std::string road = argv[1];
    const std::string mode = argv[2];
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[4]));
    const std::string outDir = argv[5];
    std::vector<std::string> pages(argv + 6, argv + argc);
    if (road == "vips") {
        if (VIPS_INIT(argv[0]))
            return 1;
        // One thread per page, the pages side by side: the same shape as one helper per slot.
        vips_concurrency_set(1);
        // Without the operation cache, results of earlier pages are not kept in memory.
        vips_cache_set_max(0);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment gives each index to one thread only. Every thread leaves with
            // the first index past the end.
            for (std::size_t i; (i = next++) < pages.size();) {
                const std::string& page = pages[i];
                const std::size_t slash = page.rfind('/');
                std::string name = page.substr(slash == std::string::npos ? 0 : slash + 1);
                // With the folder "out", "/in/p01.jpg" becomes "out/p01.webp".
                name = outDir + "/" + name.substr(0, name.rfind('.')) + ".webp";
                const bool ok = road == "vips" ? viaVips(page, name, mode) : direct(page, name, mode == "lossless");
                if (!ok)
                    failed = true;
            }
            // libvips keeps data per thread, and a thread it did not create has to release its own
            // before ending.
            if (road == "vips")
                vips_thread_shutdown();
        });
    for (std::thread& thread : pool)
        thread.join();
    return failed ? 1 : 0;
}
