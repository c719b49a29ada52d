// A sequencer's port as the far end of the cable (QDL55_MIDI=alsa or jack).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_wire.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

// A sequencer's port (system "alsa" or "jack"), through the sequencer module, loaded
// here: a program that opens none never loads RtMidi.
std::unique_ptr<MidiBackend> open_sequencer_port(const std::string& system, const std::string& port_name,
                                                 std::string& error);
// The ports of a sequencer system, through the same module; false, with the
// reason in why, when the system is not there or the module cannot be loaded.
bool list_sequencer_ports(const std::string& system, std::vector<SequencerPort>& ports, std::string& why);

}  // namespace platform
