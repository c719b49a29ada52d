#pragma once

#include <array>
#include <cstdint>

namespace platform {

// 8 x 8 glyphs of code page 437; row 0 is the top, bit 7 the leftmost pixel.
extern const std::array<std::array<uint8_t, 8>, 256> cp437_font;

}  // namespace platform
