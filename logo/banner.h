#pragma once

#include <array>
#include <cstdint>

namespace logo {

// The 128 bytes at the start of the program file that DOS's TYPE shows.
extern const std::array<uint8_t, 128> banner;

}  // namespace logo
