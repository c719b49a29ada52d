#include "platform/pc/midi_device.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/shown.h"
#include "platform/midi/midi_interface.h"
#include "platform/midi/midi_machine.h"

namespace platform {

namespace {

// Freed by the PC's stop; at a way out only its threads end (platform/pc/pc.h).
MidiInterface* installed = nullptr;
// More than the 19 ms of the longest message either way; input that goes on
// without end is not waited for beyond it.
constexpr auto drain_limit = std::chrono::milliseconds(100);

bool check_midi(MachineSettings& settings, std::string& error, std::string& warning) {
    return open_midi_files(settings, error, warning);
}

bool start_midi(const PcDescription& pc, std::string& error) {
    std::unique_ptr<MidiBackend> backend;
    if (pc.far_end) {
        backend = pc.far_end();
    } else {
        const std::optional<MidiBackendSetting> midi = read_midi_setting(pc.settings.midi, error);
        if (!midi) return false;
        if (midi->kind == MidiBackendKind::none) return true;  // nothing at 0x330: its ports read 0xFF
        backend = open_midi_backend(*midi, pc.settings.module_state_path, error);
        if (!backend) return false;
    }
    installed = new MidiInterface(pc.settings.mpu_irq);
    installed->on_receive = pc.midi_received;
    if (midi_log().is_open()) installed->cable().set_log(midi_log());
    installed->connect(std::move(backend));
    return true;
}

// The bytes still on their way out cross the cable; a flood on MIDI IN (a
// loop through a thru port, a device that is no MIDI port) loses bytes as a
// real interface would, said once, at the end.
void flush_midi() {
    if (!installed) return;
    installed->cable().drain(drain_limit);
    static bool told = false;
    const std::size_t lost = installed->cable().dropped_bytes() + installed->mpu().dropped_bytes();
    if (lost > 0 && !told) {
        told = true;
        std::fprintf(stderr, "QDL55_MIDI=%s: %zu bytes of MIDI IN lost: more came in than the interface could hold\n",
                     shown(machine_settings().midi).c_str(), lost);
    }
}

// The cable's thread ends, and with it the only way from the backends'
// threads (device reader, sequencer, module answers) to the interface.
void stop_midi() {
    if (installed) installed->cable().stop();
}

void close_midi() {
    delete installed;
    installed = nullptr;
}

}  // namespace

const PcDevice midi_device{"MIDI interface", check_midi, start_midi, flush_midi, stop_midi, close_midi};

MidiInterface* pc_midi_interface() { return installed; }

}  // namespace platform
