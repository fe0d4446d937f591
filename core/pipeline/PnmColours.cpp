// SPDX-License-Identifier: GPL-3.0-or-later
#include "PnmColours.h"

#include <fcntl.h>
#include <unistd.h>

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
    const long pixels = width * height;
    for (long i = 0; i < pixels; ++i) {
        int rgb[3];
        for (int s = 0; s < samples; ++s)
            if ((rgb[s] = in.get()) < 0)
                return {};
        if (samples == 1)
            rgb[1] = rgb[2] = rgb[0];
        result.grey = result.grey && rgb[0] == rgb[1] && rgb[1] == rgb[2];
        const unsigned colour = static_cast<unsigned>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        if (result.colours < manyColours && !seen->test(colour)) {
            seen->set(colour);
            ++result.colours;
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
