// Keys as the BIOS stores them, the scan codes the programs look at, and the
// US layout's keys for typed characters: for the keyboard and for the window
// module, which links nothing else of the PC.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// A key as the BIOS stores it: scan code in the high byte, character in the low.
constexpr uint16_t make_key(uint8_t scan, uint8_t character) { return static_cast<uint16_t>((scan << 8) | character); }
constexpr uint8_t key_scan(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
constexpr uint8_t key_char(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }

// Scan codes of the PC keyboard (set 1) that the programs look at.
namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
constexpr uint8_t f1 = 0x3B, f10 = 0x44;
constexpr uint8_t home = 0x47, up = 0x48, pgup = 0x49, keypad_minus = 0x4A, left = 0x4B;
constexpr uint8_t right = 0x4D, keypad_plus = 0x4E, end = 0x4F, down = 0x50, pgdn = 0x51;
constexpr uint8_t ins = 0x52, del = 0x53;
}  // namespace scan

// The key a US keyboard gives for a typed character (with Shift where needed).
std::optional<uint16_t> key_for_char(char c);
// Alt with a letter a..z: character 0, the letter's scan code.
uint16_t alt_letter_key(char letter);

}  // namespace platform
