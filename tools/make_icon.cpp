// Draws the program's icon, the title picture's first letter on its
// background, as a PNG of SIZE x SIZE pixels: make_icon SIZE OUTPUT.png
// SIZE divides the letter's square (128); each icon pixel is the mean of the
// square's pixels it covers, so the picture's dithering blends at small sizes.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logo/title_art.h"
#include "platform/video/display.h"

namespace {

// RGB rows, 3 bytes a pixel, of the letter's square shrunk to size.
std::vector<png_byte> icon_pixels(int size) {
    const std::vector<uint8_t> art = logo::draw_title_initial();
    const int step = logo::initial_size / size;
    std::vector<png_byte> rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const int ax = logo::initial_left + x * step + dx;
                    const int ay = logo::initial_top + y * step + dy;
                    const uint8_t index = art[static_cast<std::size_t>(ay) * logo::title_width + static_cast<std::size_t>(ax)];
                    const uint32_t c = platform::ega_rgb(platform::ega_default_palette[index]);
                    sum[0] += c >> 16;
                    sum[1] += (c >> 8) & 0xFF;
                    sum[2] += c & 0xFF;
                }
            const unsigned count = static_cast<unsigned>(step * step);
            png_byte* px = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 3];
            for (int k = 0; k < 3; ++k) px[k] = static_cast<png_byte>((sum[k] + count / 2) / count);
        }
    return rgb;
}

bool write_png(std::FILE* file, int size, const std::vector<png_byte>& rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size <= 0 || size > logo::initial_size || logo::initial_size % size != 0) {
        std::fprintf(stderr, "usage: make_icon SIZE OUTPUT.png (SIZE a divisor of %d)\n", logo::initial_size);
        return 2;
    }
    const std::vector<png_byte> rgb = icon_pixels(size);
    const std::string output = argv[2];
    std::FILE* file = std::fopen(output.c_str(), "wb");
    bool written = file && write_png(file, size, rgb);
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
