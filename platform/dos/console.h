// DOS's console input on the virtual PC: the reads both programs use, with the
// one second-code state they share (0 first, then the scan code of a key
// without a character).
#pragma once

#include <cstdint>
#include <optional>

namespace platform::console {

// What a program's video must do before the console waits or polls (the logo
// presents its register-level picture); nothing when unset.
using WaitHook = void (*)();
void set_wait_hook(WaitHook hook);

// Function 0x06 with DL = 0xFF: a waiting character without waiting; nothing
// when none is waiting.
std::optional<uint8_t> direct_input();
// Function 0x07: reads a character without echo and without Ctrl-C checking.
uint8_t read_char();
// Function 0x0C with AL = 0x08: empties the type-ahead buffer, then reads a
// character without echo. Ctrl-C, and Ctrl-Break meanwhile, go to vector 0x23.
uint8_t flush_and_read();
// Function 0x0C with AL = 0x06, DL = 0xFF: empties the type-ahead buffer; the
// direct read after it finds nothing, since the buffer was just emptied. A
// second code still owed is kept.
void flush_keyboard();

}  // namespace platform::console
