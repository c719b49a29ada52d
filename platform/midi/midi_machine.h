// The MIDI side of the PC: the interrupt controller, the MPU-401 at 0x330 and
// the cable to whatever QDL55_MIDI names.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/platform.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

// The interface as an expansion of the PC, for run_on_virtual_pc: its files
// opened by open_midi_files, its start by start_midi_hardware.
extern const Expansion midi_interface;

// The MIDI log and the built-in module's state file, opened or looked at
// before the program starts as far as its cable uses them, so that a path
// that cannot be used is a bad setting like an unknown value, with the reason
// in error: a log must take lines at
// once, the state file must be a regular file the module can read and
// replace (or be missing from a folder that takes new files). The standard
// state file is not the user's choice: when it cannot be used the module
// keeps its memory for this run only, settings say so, and warning tells why.
bool open_midi_files(MachineSettings& settings, std::string& error, std::string& warning);

// Puts the interface on the bus and connects its cable. On failure (a device
// that cannot be opened) returns false with a line naming it and the reason.
bool start_midi_hardware(std::string& error);

// Lets the bytes still on their way out cross the cable before the PC stops,
// and tells on standard error how many received bytes a flood made it lose.
void drain_midi_output();

// The PC stops: the cable's thread ends, and with it the only way from the
// backends' threads (device reader, sequencer, module answers) to the
// interface; what they still deliver stays on the cable. Then interrupts end
// (cpu::end_interrupts). Runs at the latest when the process exits.
void stop_midi_hardware();

// The far ends QDL55_MIDI can name (each opens what it needs or fails).
std::unique_ptr<MidiBackend> make_sound_module(const std::string& state_path, std::string& error);
std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error);
// A device that goes away (a hang-up, a read error) is opened again by its
// path, at most every 250 ms, until it opens; these count, for the whole
// process, the tries and the successes.
struct MidiDeviceReopens {
    unsigned attempts = 0;
    unsigned opened = 0;
};
MidiDeviceReopens midi_device_reopens();
// A sequencer's port (system "alsa" or "jack"), through the sequencer module, loaded
// here: a program that opens none never loads RtMidi.
std::unique_ptr<MidiBackend> open_sequencer_port(const std::string& system, const std::string& port_name,
                                                 std::string& error);
// The ports of a sequencer system, through the same module; false, with the
// reason in why, when the system is not there or the module cannot be loaded.
bool list_sequencer_ports(const std::string& system, std::vector<SequencerPort>& ports, std::string& why);

}  // namespace platform
