#include "platform/midi/midi_machine.h"

#include <cstdio>
#include <cstdlib>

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
    if (s.midi == "none") return true;  // nothing at 0x330: its ports read 0xFF

    std::unique_ptr<MidiBackend> backend;
    if (s.midi == "module") backend = make_sound_module(s.module_state_path, error);
    else if (s.midi.rfind("device:", 0) == 0) backend = open_midi_device(s.midi.substr(7), error);
    else {
        // SYSTEM or SYSTEM:NAME, of the systems the settings let through.
        const std::size_t colon = s.midi.find(':');
        backend = open_sequencer_port(s.midi.substr(0, colon),
                                      colon == std::string::npos ? std::string() : s.midi.substr(colon + 1), error);
    }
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
