// The logo program: checks the adapter, shows the title picture, waits for a
// key or a time, puts the video mode it found back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace logo {

// The built-in title picture block.
std::span<const uint8_t> title_picture();

// Runs the program with its command line (DOS's command tail) and picture;
// returns the exit code. A Ctrl-Break during the key wait ends the process
// from the break handler.
int logo_main(std::string_view command_line, std::span<const uint8_t> picture_block);

}  // namespace logo
