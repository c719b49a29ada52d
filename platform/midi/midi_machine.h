// The MIDI side of the PC: the interrupt controller, the MPU-401 at 0x330 and
// the cable to whatever QDL55_MIDI names.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/platform.h"
#include "platform/midi/midi_wire.h"

namespace platform {

// The interface as an expansion of the PC, for run_on_virtual_pc: its files
// opened by open_midi_files, its start by start_midi_hardware.
extern const Expansion midi_interface;

// Puts the interface on the bus and connects its cable. On failure (a device
// that cannot be opened) returns false with a line naming it and the reason.
bool start_midi_hardware(std::string& error);

// Lets the bytes still on their way out cross the cable before the PC stops,
// and tells on standard error how many received bytes a flood made it lose.
void drain_midi_output();

// The far ends QDL55_MIDI can name (each opens what it needs or fails).
std::unique_ptr<MidiBackend> make_sound_module(const std::string& state_path, std::string& error);
std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error);
std::unique_ptr<MidiBackend> open_alsa_sequencer(const std::string& port_name, std::string& error);

}  // namespace platform
