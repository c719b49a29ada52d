// Reading PNG snapshots back for pixel probes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row

    uint32_t at(int x, int y) const {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool operator==(const Image&) const = default;
};

// Throws std::runtime_error when the file cannot be read as a PNG.
Image read_png(const std::string& path);

// The EGA's colours for the default palette entries, as the snapshots show them.
namespace rgb {
constexpr uint32_t black = 0x000000, blue = 0x0000AA, green = 0x00AA00, cyan = 0x00AAAA;
constexpr uint32_t red = 0xAA0000, magenta = 0xAA00AA, brown = 0xAA5500, light_grey = 0xAAAAAA;
constexpr uint32_t dark_grey = 0x555555, light_blue = 0x5555FF, light_green = 0x55FF55;
constexpr uint32_t light_cyan = 0x55FFFF, light_red = 0xFF5555, light_magenta = 0xFF55FF;
constexpr uint32_t yellow = 0xFFFF55, white = 0xFFFFFF;
}  // namespace rgb

}  // namespace test
