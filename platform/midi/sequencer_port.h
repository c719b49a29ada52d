// A sequencer's port as the far end of the cable (QDL55_MIDI=alsa or jack).
#pragma once

#include <memory>
#include <string>

#include "platform/midi/midi_wire.h"

namespace platform {

// A sequencer's port (system "alsa" or "jack"), through the sequencer module, loaded
// here: a program that opens none never loads RtMidi.
std::unique_ptr<MidiBackend> open_sequencer_port(const std::string& system, const std::string& port_name,
                                                 std::string& error);

}  // namespace platform
