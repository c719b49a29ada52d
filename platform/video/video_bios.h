// The video BIOS (interrupt 0x10) of the machine's EGA/VGA, and the words of
// the BIOS data area that describe the display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

struct CpuRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
};

constexpr uint8_t high_byte(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
constexpr uint8_t low_byte(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
constexpr uint16_t make_word(uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); }

namespace bios_data {
constexpr uint16_t video_mode = 0x49;        // byte
constexpr uint16_t columns = 0x4A;           // word
constexpr uint16_t cursor_shape = 0x60;      // word
constexpr uint16_t crtc_port = 0x63;         // word: 0x3D4 colour, 0x3B4 monochrome
constexpr uint16_t rows_minus_one = 0x84;    // byte
constexpr uint16_t character_height = 0x85;  // word
constexpr uint16_t ega_info = 0x87;          // byte
constexpr uint16_t vga_control = 0x89;       // byte
}  // namespace bios_data

namespace ega_info {
constexpr uint8_t mono_monitor = 0x02;
constexpr uint8_t not_active = 0x08;  // the EGA is not the active display
constexpr uint8_t memory_256k = 0x60;
constexpr uint8_t keep_memory = 0x80;  // the last mode set did not clear memory
}  // namespace ega_info

namespace vga_control {
constexpr uint8_t no_default_palette = 0x08;
}

namespace video_bios_function {
constexpr uint8_t set_mode = 0x00, set_cursor_shape = 0x01, set_cursor_position = 0x02;
constexpr uint8_t get_cursor = 0x03, scroll_up = 0x06, read_character = 0x08, get_mode = 0x0F;
constexpr uint8_t palette = 0x10, character_generator = 0x11, alternate_select = 0x12;
constexpr uint8_t state_information = 0x1B;
constexpr uint8_t palette_set_register = 0x00, palette_set_all = 0x02, palette_set_dac_block = 0x12;
constexpr uint8_t font_information = 0x30;
constexpr uint8_t select_default_palette_loading = 0x31, select_video_refresh = 0x36;
constexpr uint8_t supported = 0x12;  // AL returned by the alternate select functions
constexpr uint8_t no_clear = 0x80;   // AL bit of set_mode
}  // namespace video_bios_function

constexpr std::size_t state_information_size = 64;
constexpr std::size_t state_colour_count = 0x27;  // word in the state information

// Interrupt 0x10. buffer stands for the memory ES:DI or ES:DX points at.
void video_bios(CpuRegisters& r, std::span<uint8_t> buffer = {});

uint8_t bios_data_byte(uint16_t offset);
uint16_t bios_data_word(uint16_t offset);

// The BIOS's start with the PC: the adapter set to start_mode (the mode the
// monitor is in, for a program started by one on this PC), or else to the
// text mode of the adapter. Stopped, it knows no mode.
void start_video_bios(std::optional<uint8_t> start_mode);
void stop_video_bios();

}  // namespace platform
