// The DOS services the logo program uses, on the virtual PC.
#pragma once

#include <string_view>

#include "platform/dos/console.h"

namespace logo::dos {

// Function 0x40 on handle 2.
void write_error(std::string_view text);

// The console reads, as every program on the PC has them.
using platform::console::direct_input;
using platform::console::flush_and_read;
using platform::console::read_char;

// Connects Ctrl-Break on the keyboard to the console reads, and has the
// console present the picture before it waits or polls.
void start();

}  // namespace logo::dos
