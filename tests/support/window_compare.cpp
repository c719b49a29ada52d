// Checks a window dump (xwd) against a headless snapshot (PNG): the picture
// must fill the largest centred 4:3 rectangle of the window, each of its
// pixels showing the snapshot's colour, and the rest of the window be black.
//
//   window_compare WINDOW.xwd SNAPSHOT.png
//
// Exit code 0 when they agree, 1 when not (the first differences are listed),
// 2 when a file cannot be read or the window is smaller than the picture.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/png_image.h"

namespace {

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t big_endian32(const std::vector<unsigned char>& b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A colour channel of a pixel, scaled to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255u / max;
}

// The dump of a TrueColor window in ZPixmap format, 24 or 32 bits a pixel.
test::Image read_xwd(const std::string& path) {
    const std::vector<unsigned char> b = read_bytes(path);
    constexpr std::size_t header_fields = 25;
    if (b.size() < header_fields * 4) throw std::runtime_error(path + ": too short for an XWD header");
    auto field = [&b](std::size_t i) { return big_endian32(b, i * 4); };
    const uint32_t header_size = field(0), version = field(1), format = field(2);
    const uint32_t width = field(4), height = field(5), byte_order = field(7);
    const uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
    const uint32_t red_mask = field(14), green_mask = field(15), blue_mask = field(16);
    const uint32_t colours = field(19);
    if (version != 7) throw std::runtime_error(path + ": not an XWD version 7 file");
    if (format != 2) throw std::runtime_error(path + ": not a ZPixmap dump");
    if (bits_per_pixel != 24 && bits_per_pixel != 32)
        throw std::runtime_error(path + ": " + std::to_string(bits_per_pixel) + " bits a pixel is not handled");
    const std::size_t data = std::size_t{header_size} + std::size_t{colours} * 12;
    if (b.size() < data + std::size_t{bytes_per_line} * height || bytes_per_line < width * (bits_per_pixel / 8))
        throw std::runtime_error(path + ": shorter than its header says");

    test::Image image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(std::size_t{width} * height);
    const std::size_t bytes = bits_per_pixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &b[data + std::size_t{y} * bytes_per_line + x * bytes];
            uint32_t pixel = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                const std::size_t from = byte_order == 0 ? bytes - 1 - i : i;  // 0: least significant first
                pixel = (pixel << 8) | p[from];
            }
            image.rgb[std::size_t{y} * width + x] =
                (channel(pixel, red_mask) << 16) | (channel(pixel, green_mask) << 8) | channel(pixel, blue_mask);
        }
    }
    return image;
}

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where the front-end puts the picture: the largest 4:3 rectangle, centred.
Rect picture_rect(int out_w, int out_h) {
    Rect r{0, 0, 0, 0};
    if (out_w * 3 >= out_h * 4) {
        r.h = out_h;
        r.w = out_h * 4 / 3;
    } else {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

constexpr int reported = 10;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW.xwd SNAPSHOT.png\n", argv[0]);
        return 2;
    }
    test::Image window, picture;
    try {
        window = read_xwd(argv[1]);
        picture = test::read_png(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_compare: %s\n", e.what());
        return 2;
    }
    const Rect r = picture_rect(window.width, window.height);
    std::printf("window %dx%d, picture %dx%d shown at %d,%d size %dx%d\n", window.width, window.height, picture.width,
                picture.height, r.x, r.y, r.w, r.h);

    if (r.w < picture.width || r.h < picture.height) {
        std::fprintf(stderr, "window_compare: the window is too small to show every picture pixel\n");
        return 2;
    }

    long differences = 0;
    for (int py = 0; py < picture.height; ++py) {
        // The window pixel under the centre of the picture pixel.
        const int wy = r.y + static_cast<int>((2L * py + 1) * r.h / (2L * picture.height));
        for (int px = 0; px < picture.width; ++px) {
            const int wx = r.x + static_cast<int>((2L * px + 1) * r.w / (2L * picture.width));
            const uint32_t want = picture.at(px, py), got = window.at(wx, wy);
            if (want == got) continue;
            if (++differences <= reported)
                std::printf("picture %d,%d: snapshot %06X, window %d,%d shows %06X\n", px, py, want, wx, wy, got);
        }
    }
    long border = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            if (r.contains(x, y) || window.at(x, y) == 0) continue;
            if (++border <= reported) std::printf("outside the picture %d,%d shows %06X\n", x, y, window.at(x, y));
        }
    }
    if (differences || border) {
        std::printf("%ld picture pixels differ, %ld pixels around the picture are not black\n", differences, border);
        return 1;
    }
    std::printf("all %d picture pixels match\n", picture.width * picture.height);
    return 0;
}
