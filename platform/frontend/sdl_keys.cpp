#include "platform/frontend/sdl_keys.h"

#include <array>
#include <optional>

#include "platform/input/key_layout.h"

namespace platform {

namespace {

WindowKey bios(uint8_t scan_code, uint8_t character) {
    return {WindowKey::Kind::bios_key, make_key(scan_code, character)};
}
WindowKey bios(uint16_t key) { return {WindowKey::Kind::bios_key, key}; }
constexpr WindowKey nothing{};

// The character a key of the main block gives on a US keyboard without Shift.
struct CharKey {
    SDL_Scancode scancode;
    char plain;
};

constexpr std::array<CharKey, 11> punctuation = {{
    {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},
    {SDL_SCANCODE_LEFTBRACKET, '['},
    {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_SEMICOLON, ';'},
    {SDL_SCANCODE_APOSTROPHE, '\''},
    {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_COMMA, ','},
    {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, '/'},
}};

std::optional<char> plain_char(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<char>('1' + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return '0';
    for (const CharKey& k : punctuation)
        if (k.scancode == sc) return k.plain;
    return std::nullopt;
}

// The character the same key gives with Shift: the other character the US
// layout puts on that key.
char shifted_char(char plain) {
    const auto plain_key = key_for_char(plain);
    for (int c = '!'; c <= '~'; ++c) {
        const auto key = key_for_char(static_cast<char>(c));
        if (c != plain && key && key_scan(*key) == key_scan(*plain_key)) return static_cast<char>(c);
    }
    return plain;
}

// The navigation keys, alone, with Ctrl (0 where the BIOS has no code), and
// the keypad key that doubles as it when NumLock is off.
struct NavKey {
    SDL_Scancode scancode;
    SDL_Scancode keypad;
    char digit;
    uint8_t scan_code;
    uint8_t ctrl_scan_code;
};

constexpr std::array<NavKey, 11> navigation = {{
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, '7', scan::home, 0x77},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, '8', scan::up, 0},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, '9', scan::pgup, 0x84},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, '4', scan::left, 0x73},
    {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_KP_5, '5', 0x4C, 0},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, '6', scan::right, 0x74},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, '1', scan::end, 0x75},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, '2', scan::down, 0},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, '3', scan::pgdn, 0x76},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, '0', scan::ins, 0},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, '.', scan::del, 0},
}};

WindowKey navigation_key(const NavKey& k, bool ctrl) {
    if (!ctrl) return k.scancode == SDL_SCANCODE_UNKNOWN ? nothing : bios(k.scan_code, 0);
    return k.ctrl_scan_code ? bios(k.ctrl_scan_code, 0) : nothing;
}

}  // namespace

WindowKey translate_key(SDL_Scancode sc, uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool caps = (modifiers & KMOD_CAPS) != 0;
    const bool num = (modifiers & KMOD_NUM) != 0;

    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        if (alt) return {WindowKey::Kind::toggle_full_screen, 0};
        return bios(scan::enter, ctrl ? 10 : 13);
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:  // the Break key of the first PC keyboards
        return ctrl ? WindowKey{WindowKey::Kind::ctrl_break, 0} : nothing;
    default: break;
    }

    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        const int n = sc - SDL_SCANCODE_F1;
        const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : scan::f1;
        return bios(static_cast<uint8_t>(base + n), 0);
    }
    if (alt) {
        if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return bios(alt_letter_key(*plain_char(sc)));
        return nothing;
    }

    if (const auto plain = plain_char(sc)) {
        const bool letter = sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z;
        if (ctrl) {
            if (!letter) return nothing;
            return bios(key_scan(*key_for_char(*plain)), static_cast<uint8_t>(*plain - 'a' + 1));
        }
        const bool upper = letter ? shift != caps : shift;
        return bios(*key_for_char(upper ? shifted_char(*plain) : *plain));
    }

    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return bios(scan::esc, 27);
    case SDL_SCANCODE_BACKSPACE: return bios(scan::backspace, ctrl ? 127 : 8);
    case SDL_SCANCODE_TAB: return bios(scan::tab, shift ? 0 : 9);
    case SDL_SCANCODE_SPACE: return bios(scan::space, ' ');
    case SDL_SCANCODE_KP_PLUS: return bios(scan::keypad_plus, '+');
    case SDL_SCANCODE_KP_MINUS: return bios(scan::keypad_minus, '-');
    case SDL_SCANCODE_KP_MULTIPLY: return bios(0x37, '*');
    case SDL_SCANCODE_KP_DIVIDE: return bios(0x35, '/');
    default: break;
    }

    for (const NavKey& k : navigation) {
        if (sc == k.scancode) return navigation_key(k, ctrl);
        if (sc == k.keypad) {
            // Shift reverses NumLock for the keypad, as on the PC.
            if (num != shift && !ctrl) return bios(k.scan_code, static_cast<uint8_t>(k.digit));
            return navigation_key(k, ctrl);
        }
    }
    return nothing;
}

}  // namespace platform
