// A value the user set (a setting's path, a port's name, a word of a key
// script) as a message shows it. Inline, so that the modules the programs load
// show values the same way without linking the PC.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// On one line, and with no byte a terminal would obey: printable ASCII and
// whole UTF-8 characters stay as they are; control characters (C0, DEL, and
// the C1 ones, which some terminals obey as well) and bytes that are no UTF-8
// become \xHH, each byte.
inline std::string shown(std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    std::size_t i = 0;
    // The length of the UTF-8 character at i, or 0 where none begins.
    auto character_at = [&]() -> std::size_t {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(value[i + k]); };
        const unsigned char lead = byte(0);
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > value.size()) return 0;
        for (std::size_t k = 1; k < length; ++k)
            if ((byte(k) & 0xC0) != 0x80) return 0;
        const unsigned char second = byte(1);
        if (lead == 0xC2 && second < 0xA0) return 0;   // U+0080..U+009F: the C1 controls
        if (lead == 0xE0 && second < 0xA0) return 0;   // too long a form
        if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate half
        if (lead == 0xF0 && second < 0x90) return 0;   // too long a form
        if (lead == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
        return length;
    };
    while (i < value.size()) {
        const auto b = static_cast<unsigned char>(value[i]);
        if (b >= 0x20 && b < 0x7F) {
            text += value[i++];
        } else if (const std::size_t length = b >= 0x80 ? character_at() : 0; length > 0) {
            text.append(value.substr(i, length));
            i += length;
        } else {
            text += "\\x";
            text += digits[b >> 4];
            text += digits[b & 15];
            ++i;
        }
    }
    return text;
}

}  // namespace platform
