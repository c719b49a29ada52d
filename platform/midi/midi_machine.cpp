#include "platform/midi/midi_machine.h"

namespace platform {

std::unique_ptr<MidiBackend> open_midi_backend(const MidiBackendSetting& midi, const std::string& state_path,
                                               std::string& error) {
    switch (midi.kind) {
    case MidiBackendKind::module: return make_sound_module(state_path, error);
    case MidiBackendKind::device: return open_midi_device(midi.argument, error);
    case MidiBackendKind::alsa:
    case MidiBackendKind::jack: return open_sequencer_port(midi_backend_name(midi.kind), midi.argument, error);
    case MidiBackendKind::automatic: error = "QDL55_MIDI=auto: no port was probed for"; break;
    case MidiBackendKind::none: break;
    }
    return nullptr;
}

}  // namespace platform
