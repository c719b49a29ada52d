// The EGA's colours: what a 6-bit colour value shows, and its power-on palette.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The RGB colour the EGA shows for a 6-bit colour value (bits rgbRGB: the
// upper three give 2/3 intensity, the lower three 1/3).
constexpr uint32_t ega_rgb(unsigned value) {
    auto level = [value](unsigned primary_bit, unsigned secondary_bit) -> uint32_t {
        return ((value >> primary_bit) & 1u ? 0xAAu : 0u) + ((value >> secondary_bit) & 1u ? 0x55u : 0u);
    };
    return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

// The EGA's power-on palette: entry n shows these 6-bit values.
constexpr std::array<uint8_t, 16> ega_default_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace platform
