#include "platform/frontend/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::WindowKey;
using Kind = WindowKey::Kind;

struct KeyCase {
    SDL_Scancode scancode;
    uint16_t modifiers;
    Kind kind;
    uint16_t key;  // scan code * 256 + character
};

std::string describe(const KeyCase& c) {
    char text[96];
    std::snprintf(text, sizeof text, "%s with modifiers %04X", SDL_GetScancodeName(c.scancode), c.modifiers);
    return text;
}

constexpr uint16_t none = KMOD_NONE;

constexpr KeyCase cases[] = {
    // Letters: Shift and CapsLock each give upper case, together lower case.
    {SDL_SCANCODE_A, none, Kind::bios_key, 0x1E61},
    {SDL_SCANCODE_A, KMOD_LSHIFT, Kind::bios_key, 0x1E41},
    {SDL_SCANCODE_A, KMOD_CAPS, Kind::bios_key, 0x1E41},
    {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, Kind::bios_key, 0x1E61},
    {SDL_SCANCODE_Q, none, Kind::bios_key, 0x1071},
    {SDL_SCANCODE_M, KMOD_LSHIFT, Kind::bios_key, 0x324D},
    // Ctrl-letter: control character; Alt-letter: character 0.
    {SDL_SCANCODE_C, KMOD_LCTRL, Kind::bios_key, 0x2E03},
    {SDL_SCANCODE_Z, KMOD_RCTRL, Kind::bios_key, 0x2C1A},
    {SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LSHIFT, Kind::bios_key, 0x1E01},
    {SDL_SCANCODE_X, KMOD_LALT, Kind::bios_key, 0x2D00},
    {SDL_SCANCODE_F, KMOD_RALT | KMOD_CAPS, Kind::bios_key, 0x2100},
    // Digits and punctuation, with their US Shift characters; CapsLock leaves them alone.
    {SDL_SCANCODE_1, none, Kind::bios_key, 0x0231},
    {SDL_SCANCODE_1, KMOD_LSHIFT, Kind::bios_key, 0x0221},
    {SDL_SCANCODE_1, KMOD_CAPS, Kind::bios_key, 0x0231},
    {SDL_SCANCODE_2, KMOD_LSHIFT, Kind::bios_key, 0x0340},
    {SDL_SCANCODE_0, none, Kind::bios_key, 0x0B30},
    {SDL_SCANCODE_0, KMOD_LSHIFT, Kind::bios_key, 0x0B29},
    {SDL_SCANCODE_MINUS, none, Kind::bios_key, 0x0C2D},
    {SDL_SCANCODE_MINUS, KMOD_LSHIFT, Kind::bios_key, 0x0C5F},
    {SDL_SCANCODE_EQUALS, KMOD_LSHIFT, Kind::bios_key, 0x0D2B},
    {SDL_SCANCODE_SLASH, KMOD_LSHIFT, Kind::bios_key, 0x353F},
    {SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, Kind::bios_key, 0x2822},
    {SDL_SCANCODE_GRAVE, KMOD_LSHIFT, Kind::bios_key, 0x297E},
    {SDL_SCANCODE_BACKSLASH, none, Kind::bios_key, 0x2B5C},
    {SDL_SCANCODE_PERIOD, none, Kind::bios_key, 0x342E},
    {SDL_SCANCODE_1, KMOD_LCTRL, Kind::none, 0},
    // Keys with fixed codes.
    {SDL_SCANCODE_RETURN, none, Kind::bios_key, 0x1C0D},
    {SDL_SCANCODE_KP_ENTER, none, Kind::bios_key, 0x1C0D},
    {SDL_SCANCODE_ESCAPE, none, Kind::bios_key, 0x011B},
    {SDL_SCANCODE_BACKSPACE, none, Kind::bios_key, 0x0E08},
    {SDL_SCANCODE_TAB, none, Kind::bios_key, 0x0F09},
    {SDL_SCANCODE_SPACE, KMOD_LSHIFT, Kind::bios_key, 0x3920},
    {SDL_SCANCODE_F1, none, Kind::bios_key, 0x3B00},
    {SDL_SCANCODE_F10, none, Kind::bios_key, 0x4400},
    {SDL_SCANCODE_F1, KMOD_LSHIFT, Kind::bios_key, 0x5400},
    {SDL_SCANCODE_F2, KMOD_LALT, Kind::bios_key, 0x6900},
    {SDL_SCANCODE_F11, none, Kind::none, 0},
    {SDL_SCANCODE_UP, none, Kind::bios_key, 0x4800},
    {SDL_SCANCODE_DOWN, none, Kind::bios_key, 0x5000},
    {SDL_SCANCODE_LEFT, none, Kind::bios_key, 0x4B00},
    {SDL_SCANCODE_RIGHT, KMOD_NUM, Kind::bios_key, 0x4D00},
    {SDL_SCANCODE_PAGEUP, none, Kind::bios_key, 0x4900},
    {SDL_SCANCODE_PAGEDOWN, none, Kind::bios_key, 0x5100},
    {SDL_SCANCODE_HOME, none, Kind::bios_key, 0x4700},
    {SDL_SCANCODE_END, none, Kind::bios_key, 0x4F00},
    {SDL_SCANCODE_INSERT, none, Kind::bios_key, 0x5200},
    {SDL_SCANCODE_DELETE, none, Kind::bios_key, 0x5300},
    // The keypad: digits with NumLock (Shift reverses it), else the navigation keys.
    {SDL_SCANCODE_KP_PLUS, none, Kind::bios_key, 0x4E2B},
    {SDL_SCANCODE_KP_MINUS, none, Kind::bios_key, 0x4A2D},
    {SDL_SCANCODE_KP_MULTIPLY, none, Kind::bios_key, 0x372A},
    {SDL_SCANCODE_KP_7, KMOD_NUM, Kind::bios_key, 0x4737},
    {SDL_SCANCODE_KP_7, none, Kind::bios_key, 0x4700},
    {SDL_SCANCODE_KP_5, KMOD_NUM, Kind::bios_key, 0x4C35},
    {SDL_SCANCODE_KP_5, none, Kind::none, 0},
    {SDL_SCANCODE_KP_0, KMOD_NUM, Kind::bios_key, 0x5230},
    {SDL_SCANCODE_KP_PERIOD, KMOD_NUM, Kind::bios_key, 0x532E},
    {SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, Kind::bios_key, 0x4800},
    {SDL_SCANCODE_KP_2, KMOD_LSHIFT, Kind::bios_key, 0x5032},
    // What the window keeps for itself.
    {SDL_SCANCODE_RETURN, KMOD_LALT, Kind::toggle_full_screen, 0},
    {SDL_SCANCODE_KP_ENTER, KMOD_RALT, Kind::toggle_full_screen, 0},
    {SDL_SCANCODE_PAUSE, KMOD_LCTRL, Kind::ctrl_break, 0},
    {SDL_SCANCODE_PAUSE, none, Kind::none, 0},
    {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, Kind::none, 0},
};

TEST(SdlKeys, MapsPhysicalKeysToBiosKeys) {
    for (const KeyCase& c : cases) {
        const WindowKey k = platform::translate_key(c.scancode, c.modifiers);
        EXPECT_EQ(static_cast<int>(k.kind), static_cast<int>(c.kind)) << describe(c);
        if (c.kind == Kind::bios_key) {
            EXPECT_EQ(k.key, c.key) << describe(c) << std::hex << ": got " << k.key;
        }
    }
}

}  // namespace
