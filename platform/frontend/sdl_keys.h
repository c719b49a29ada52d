// What a key pressed in the window means to the PC: a BIOS key for the
// type-ahead buffer, or one of the few keys the window keeps for itself.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

namespace platform {

struct WindowKey {
    enum class Kind { none, bios_key, toggle_full_screen, ctrl_break };
    Kind kind = Kind::none;
    uint16_t key = 0;  // scan code * 256 + character, for bios_key
};

// The physical key (so the US layout holds whatever the X keymap) with the
// modifier and lock state SDL reports for it.
WindowKey translate_key(SDL_Scancode scancode, uint16_t modifiers);

}  // namespace platform
