// The sequencer module: QDL55_MIDI=alsa[:NAME] through RtMidi, jack[:NAME]
// through libjack, each as a client "qdl55" with an input and an output port.
#include "platform/midi/sequencer_module.h"

#include "platform/midi/sequencer_backend.h"

namespace platform {

namespace {

std::unique_ptr<MidiBackend> open_port(const std::string& system, const std::string& port_name, std::string& error) {
    const std::string setting = sequencer_setting(system, port_name);
    if (system == "alsa") return open_alsa_port(setting, port_name, error);
    if (system == "jack") return open_jack_port(setting, port_name, error);
    error = setting + ": no such sequencer system in " + sequencer_module_file;
    return nullptr;
}

bool list_ports(const std::string& system, std::vector<SequencerPort>& ports, std::string& why) {
    if (system == "alsa") return list_alsa_ports(ports, why);
    if (system == "jack") return list_jack_ports(ports, why);
    why = "no such sequencer system in " + std::string(sequencer_module_file);
    return false;
}

}  // namespace

}  // namespace platform

// The module's one exported name.
extern "C" __attribute__((visibility("default"))) const platform::SequencerModule qdl55_sequencer_module{
    {platform::sequencer_module_version},
    platform::open_port,
    platform::list_ports,
};
