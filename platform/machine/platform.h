// The virtual PC a DOS program runs on: its settings, monitor, keyboard,
// speaker and end.
#pragma once

#include <string>

namespace platform {

struct MachineSettings;

// What the PC has besides screen, keyboard, speaker and disk (the MIDI
// interface, platform/midi/midi_machine.h): the files its settings name,
// opened before the program starts, and its start, each false with a line
// in error when it cannot be done.
struct Expansion {
    bool (*open_files)(MachineSettings& settings, std::string& error, std::string& warning);
    bool (*start)(std::string& error);
};

// Sets up the PC the QDL55_* settings describe and runs dos_main on it; ends
// the process with dos_main's result. program names the program in messages.
// An installed program's disk has the installation's folders as its second
// folders (platform/dos/dos_file.h).
[[noreturn]] void run_on_virtual_pc(const char* program, int (*dos_main)(), const Expansion* expansion = nullptr);

// Ends the program (DOS's terminate): output flushed, the monitor closed.
[[noreturn]] void exit_process(int code);

}  // namespace platform
