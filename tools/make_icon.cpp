// Draws the program's icon, the title picture's first letter on its
// background, as a PNG of SIZE x SIZE pixels: make_icon SIZE OUTPUT.png
// SIZE divides the letter's square (128); each icon pixel is the mean of the
// square's pixels it covers, so the picture's dithering blends at small sizes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logo/title_art.h"
#include "platform/png/snapshot.h"
#include "platform/video/display.h"

namespace {

// The letter's square shrunk to size, 0xRRGGBB a pixel, row after row.
std::vector<uint32_t> icon_pixels(int size) {
    const std::vector<uint8_t> art = logo::draw_title_initial();
    const int step = logo::initial_size / size;
    std::vector<uint32_t> rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const int ax = logo::initial_left + x * step + dx;
                    const int ay = logo::initial_top + y * step + dy;
                    const uint8_t index =
                        art[static_cast<std::size_t>(ay) * logo::title_width + static_cast<std::size_t>(ax)];
                    const uint32_t c = platform::ega_rgb(platform::ega_default_palette[index]);
                    sum[0] += c >> 16;
                    sum[1] += (c >> 8) & 0xFF;
                    sum[2] += c & 0xFF;
                }
            const unsigned count = static_cast<unsigned>(step * step);
            uint32_t pixel = 0;
            for (const unsigned component : sum) pixel = (pixel << 8) | ((component + count / 2) / count);
            rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] = pixel;
        }
    return rgb;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size <= 0 || size > logo::initial_size || logo::initial_size % size != 0) {
        std::fprintf(stderr, "usage: make_icon SIZE OUTPUT.png (SIZE a divisor of %d)\n", logo::initial_size);
        return 2;
    }
    const std::vector<uint32_t> rgb = icon_pixels(size);
    const std::vector<uint8_t> png = platform::png_file_bytes(size, size, [&](int y, std::span<uint32_t> row) {
        std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(y) * size, row.size(), row.begin());
    });
    const std::string output = argv[2];
    std::FILE* file = png.empty() ? nullptr : std::fopen(output.c_str(), "wb");
    bool written = file && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
