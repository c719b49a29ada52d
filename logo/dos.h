// The DOS services the logo program uses, on the virtual PC.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace logo::dos {

// Function 0x40 on handle 2.
void write_error(std::string_view text);
// Function 0x06 with DL = 0xFF: a waiting character without waiting (0 and
// then the second code for an extended key); nothing when none is waiting.
std::optional<uint8_t> direct_input();
// Function 0x0C with AL = 0x08: empties the type-ahead buffer, then reads a
// character without echo. Ctrl-C, and Ctrl-Break meanwhile, go to vector 0x23.
uint8_t flush_and_read();
// Function 0x07: reads a character without echo and without Ctrl-C checking.
uint8_t read_char();

// Connects Ctrl-Break on the keyboard to the console reads.
void start();

}  // namespace logo::dos
