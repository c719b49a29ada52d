// The keys of the US layout, apart from the keyboard itself: the window
// module translates its keys with them too, and links nothing else of the PC.
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/input/key_layout.h"

namespace platform {

namespace {

struct CharKey {
    char plain;
    char shifted;
    uint8_t scan;
};

// The US layout: the character each key gives, without and with Shift.
constexpr std::array<CharKey, 47> us_layout = {{
    {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},  {'6', '^', 0x07},
    {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C},  {'=', '+', 0x0D},
    {'q', 'Q', 0x10},  {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15},
    {'u', 'U', 0x16},  {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},  {'h', 'H', 0x23},
    {'j', 'J', 0x24},  {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F},  {'b', 'B', 0x30},
    {'n', 'N', 0x31},  {'m', 'M', 0x32}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},
}};

}  // namespace

std::optional<uint16_t> key_for_char(char c) {
    switch (c) {
    case ' ': return make_key(scan::space, ' ');
    case '\r': return make_key(scan::enter, 13);
    case '\t': return make_key(scan::tab, 9);
    case '\b': return make_key(scan::backspace, 8);
    case 27: return make_key(scan::esc, 27);
    default: break;
    }
    for (const CharKey& k : us_layout) {
        if (k.plain == c || k.shifted == c) return make_key(k.scan, static_cast<uint8_t>(c));
    }
    return std::nullopt;
}

uint16_t alt_letter_key(char letter) {
    const auto key = key_for_char(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    return make_key(key ? key_scan(*key) : 0, 0);
}

}  // namespace platform
