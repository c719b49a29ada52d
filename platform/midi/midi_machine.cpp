#include "platform/midi/midi_machine.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/bus/cpu.h"
#include "platform/machine/exit.h"
#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/midi/midi_interface.h"
#include "platform/bus/pic8259.h"

namespace platform {

namespace {
MidiWire* active_wire = nullptr;
Mpu401* active_mpu = nullptr;
// More than the 19 ms of the longest message either way; input that goes on
// without end is not waited for beyond it.
constexpr auto drain_limit = std::chrono::milliseconds(100);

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

}  // namespace

void drain_midi_output() {
    if (!active_wire) return;
    active_wire->drain(drain_limit);
    // A flood on MIDI IN (a loop through a thru port, a device that is no MIDI
    // port) loses bytes as a real interface would; said once, at the end.
    static bool told = false;
    const std::size_t lost = active_wire->dropped_bytes() + active_mpu->dropped_bytes();
    if (lost > 0 && !told) {
        told = true;
        std::fprintf(stderr, "QDL55_MIDI=%s: %zu bytes of MIDI IN lost: more came in than the interface could hold\n",
                     shown(machine_settings().midi).c_str(), lost);
    }
}

void stop_midi_hardware() {
    if (active_wire) active_wire->stop();
    cpu::end_interrupts();
}

const Expansion midi_interface{open_midi_files, start_midi_hardware};

bool start_midi_hardware(std::string& error) {
    // Every way out lets the bytes still on their way cross the cable first.
    at_exit_flush(drain_midi_output);
    at_exit_stop(stop_midi_hardware);
    install_pic();
    cpu::start_interrupt_thread();
    const MachineSettings& s = machine_settings();
    const std::optional<MidiBackendSetting> midi = read_midi_setting(s.midi, error);
    if (!midi) return false;
    if (midi->kind == MidiBackendKind::none) return true;  // nothing at 0x330: its ports read 0xFF

    std::unique_ptr<MidiBackend> backend = open_midi_backend(*midi, s.module_state_path, error);
    if (!backend) return false;

    // Never freed: a backend's thread may still deliver to the cable after it
    // stopped, until the process is gone.
    static MidiInterface& interface = *new MidiInterface(s.mpu_irq);
    if (midi_log().is_open()) interface.cable().set_log(midi_log());
    interface.connect(std::move(backend));
    active_wire = &interface.cable();
    active_mpu = &interface.mpu();
    // Before the exit destroys what the cable's thread uses (the controller,
    // the log, the settings), all made before this call.
    std::atexit(stop_midi_hardware);
    return true;
}

}  // namespace platform
