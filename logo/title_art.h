// The title picture: drawn here in code, packed into a picture block at build time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "logo/picture_format.h"

namespace logo {

constexpr int title_width = 640;
constexpr int title_height = 350;
constexpr int title_bytes_per_line = title_width / 8;
constexpr uint16_t title_plane_size = title_bytes_per_line * title_height;  // 28000

struct TitleArt {
    std::vector<uint8_t> pixels;                 // title_width * title_height colour indices
    std::array<std::vector<uint8_t>, 4> planes;  // the same as four bit planes
    std::array<uint8_t, 16> palette{};           // attribute controller values
    uint8_t overscan = 0;
    std::array<uint8_t, dac_palette_size> dac{};  // six bits a component
    VgaRegisterBlock registers;
};

TitleArt draw_title_art();

// The title's first letter alone, where the title has it, on the picture's
// background (title_width * title_height colour indices): the program's icon
// is cut from it.
std::vector<uint8_t> draw_title_initial();
constexpr int initial_left = 16, initial_top = 20, initial_size = 128;  // the icon's square

// The whole picture block: mark, header, DAC palette, register block, packed planes.
std::vector<uint8_t> build_picture_block(const TitleArt& art);

}  // namespace logo
