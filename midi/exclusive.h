// The exclusive messages that read and write a part's timbre.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/midi/midi_assembler.h"

namespace midi {

constexpr std::array<uint8_t, 11> request_template = {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x10, 0x00, 0x00, 0x00, 0x32};
constexpr std::array<uint8_t, 8> data_set_template = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x00};

// The module's checksum, as its hardware on the PC works it out too.
using platform::exclusive_checksum;

// The messages byte by byte, as they go on the wire.
std::vector<uint8_t> timbre_request(int part);
std::vector<uint8_t> timbre_data_set(int part, const uint8_t* timbre);
std::vector<uint8_t> parameter_data_set(int part, int offset, uint8_t value);

}  // namespace midi
