// The virtual PC a DOS program runs on: its settings, monitor, keyboard,
// speaker and end.
#pragma once

namespace platform {

// What the PC has besides screen, keyboard, speaker and disk.
enum class Expansion { none, midi_interface };

// Sets up the PC the QDL55_* settings describe and runs dos_main on it; ends
// the process with dos_main's result. program names the program in messages.
[[noreturn]] void run_on_virtual_pc(const char* program, int (*dos_main)(), Expansion expansion = Expansion::none);

// Ends the program (DOS's terminate): output flushed, the monitor closed.
[[noreturn]] void exit_process(int code);

}  // namespace platform
