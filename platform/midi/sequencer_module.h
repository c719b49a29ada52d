// Between a program and the sequencer module (qdl55-sequencer.so: ports of the
// host's MIDI sequencers, ALSA's through RtMidi and JACK's through libjack),
// which the program loads only when QDL55_MIDI names a sequencer. The module
// is linked with those and with nothing of the PC but the message assembler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/host_module.h"
#include "platform/machine/shown.h"
#include "platform/midi/midi_wire.h"

namespace platform {

constexpr const char* sequencer_module_file = "qdl55-sequencer.so";
constexpr const char* sequencer_module_entry = "qdl55_sequencer_module";
// Raised whenever the record below or MidiBackend changes: a module of another
// build is refused rather than misread.
constexpr uint32_t sequencer_module_version = 3;

// The QDL55_MIDI value that names system and port_name, for messages.
inline std::string sequencer_setting(const std::string& system, const std::string& port_name) {
    return "QDL55_MIDI=" + shown(system) + (port_name.empty() ? std::string() : ":" + shown(port_name));
}

// One port of a sequencer system as QDL55_MIDI=SYSTEM:NAME reaches it.
struct SequencerPort {
    std::string name;
    bool takes = false;  // an input: what the program sends arrives there
    bool gives = false;  // an output: what it sends comes to the program
};

struct SequencerModule : ModuleTable {
    // A client "qdl55" of the sequencer system (QDL55_MIDI's word before the
    // colon: "alsa" or "jack") with an input and an output port, connected
    // both ways to the first port whose name contains port_name, or left for
    // the user to connect when port_name is empty. A named port that goes
    // away is connected again when a port of that name comes back. On
    // failure nullptr with a line in error naming the setting and the reason.
    std::unique_ptr<MidiBackend> (*open)(const std::string& system, const std::string& port_name, std::string& error);
    // The MIDI ports of the system now, other programs' and the module's
    // own alike; false, with the reason in why, when the system is not there
    // (no sequencer, no server).
    bool (*list)(const std::string& system, std::vector<SequencerPort>& ports, std::string& why);
};

}  // namespace platform
