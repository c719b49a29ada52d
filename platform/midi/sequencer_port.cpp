#include "platform/machine/host_module.h"
#include "platform/midi/sequencer_port.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

std::unique_ptr<MidiBackend> open_sequencer_port(const std::string& system, const std::string& port_name,
                                                 std::string& error) {
    const ModuleTable* table =
        load_module(sequencer_module_file, sequencer_module_entry, sequencer_module_version, error);
    if (!table) {
        error = sequencer_setting(system, port_name) + ": " + error;
        return nullptr;
    }
    return static_cast<const SequencerModule*>(table)->open(system, port_name, error);
}

bool list_sequencer_ports(const std::string& system, std::vector<SequencerPort>& ports, std::string& why) {
    const ModuleTable* table =
        load_module(sequencer_module_file, sequencer_module_entry, sequencer_module_version, why);
    return table && static_cast<const SequencerModule*>(table)->list(system, ports, why);
}

}  // namespace platform
