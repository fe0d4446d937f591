// SPDX-License-Identifier: GPL-3.0-or-later
#include "PnmColours.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <memory>
#include <vector>

#include "support/UniqueFd.h"

namespace {

constexpr unsigned manyColours = 257;

class Reader {
public:
    explicit Reader(int fd) : file(fd) {}

    // The next byte, or -1 at the end.
    int get()
    {
        if (at == filled) {
            const ssize_t got = ::read(file, buffer.data(), buffer.size());
            if (got <= 0)
                return -1;
            filled = static_cast<std::size_t>(got);
            at = 0;
        }
        return buffer[at++];
    }

    // A decimal header field after blanks and comments; -1 when there is none.
    long number()
    {
        int c = get();
        while (c == '#' || (c >= 0 && std::isspace(c))) {
            if (c == '#')
                while (c >= 0 && c != '\n')
                    c = get();
            c = get();
        }
        long value = -1;
        for (; c >= '0' && c <= '9'; c = get()) {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000000L)
                return -1;
        }
        // One blank ends the field (after maxval it is the last byte of the header).
        return c >= 0 && std::isspace(c) ? value : -1;
    }

    // Fills `out` with the next `size` bytes; false at an end before that.
    bool take(unsigned char* out, std::size_t size)
    {
        const std::size_t buffered = std::min(size, filled - at);
        std::copy_n(buffer.data() + at, buffered, out);
        at += buffered;
        for (std::size_t done = buffered; done < size;) {
            const ssize_t got = ::read(file, out + done, size - done);
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int file;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 16);
    std::size_t at = 0;
    std::size_t filled = 0;
};

}  // namespace

PnmColours readPnmColours(const std::string& path)
{
    PnmColours result;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return result;
    Reader in(fd.get());
    if (in.get() != 'P')
        return result;
    const int kind = in.get();
    if (kind != '4' && kind != '5' && kind != '6')
        return result;
    const long width = in.number();
    const long height = in.number();
    const long maxval = kind == '4' ? 1 : in.number();
    if (width <= 0 || height <= 0 || maxval != (kind == '4' ? 1 : 255))
        return result;
    result.width = width;
    result.height = height;

    if (kind == '4') {
        // Black and white: two colours at most, both grey.
        result.grey = true;
        bool seen[2] = {false, false};
        const long bytes = (width + 7) / 8 * height;
        for (long i = 0; i < bytes; ++i) {
            const int c = in.get();
            if (c < 0)
                return {};
            seen[0] = seen[0] || c != 0xFF;
            seen[1] = seen[1] || c != 0x00;
        }
        result.colours = static_cast<unsigned>(seen[0]) + static_cast<unsigned>(seen[1]);
        result.read = true;
        return result;
    }

    const int samples = kind == '5' ? 1 : 3;
    // One bit for each of the 2^24 colours: 2 MB, once a page.
    auto seen = std::make_unique<std::bitset<1u << 24>>();
    result.grey = true;
    // Read a block of whole pixels at a time; most pixels are the colour of the one before
    // (paper, ink), and need no look into the colours seen.
    constexpr long blockPixels = 1 << 16;
    std::vector<unsigned char> block(static_cast<std::size_t>(blockPixels * samples));
    unsigned previous = ~0U;
    for (long left = width * height; left > 0;) {
        const long count = std::min(left, blockPixels);
        if (!in.take(block.data(), static_cast<std::size_t>(count * samples)))
            return {};
        left -= count;
        for (const unsigned char *p = block.data(), *end = p + count * samples; p != end; p += samples) {
            const unsigned colour = samples == 1 ? p[0] * 0x010101U : (p[0] << 16 | p[1] << 8 | p[2]);
            if (colour == previous)
                continue;
            previous = colour;
            result.grey = result.grey && (samples == 1 || (p[0] == p[1] && p[1] == p[2]));
            if (result.colours < manyColours && !seen->test(colour)) {
                seen->set(colour);
                ++result.colours;
            }
        }
    }
    result.read = true;
    return result;
}

void describeColours(const PnmColours& colours, ColourModel& model, int& bitDepth)
{
    if (!colours.read)
        return;
    if (colours.colours >= manyColours) {
        model = colours.grey ? ColourModel::Grey : ColourModel::Colour;
        bitDepth = 8;
        return;
    }
    model = colours.grey ? ColourModel::Grey : ColourModel::Palette;
    bitDepth = colours.colours <= 2 ? 1 : colours.colours <= 16 ? 4 : 8;
}
