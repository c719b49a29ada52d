#include "midi/timbre_transfer.h"
#include "platform/machine/platform.h"
#include "platform/machine/termination.h"
#include "platform/midi/midi_machine.h"
#include "shell/main_program.h"
#include "shell/shell.h"

int main() {
    // Before any thread starts, so that all of them leave the signals to one.
    platform::hold_termination_signals(platform::SignalEnding::at_safe_point, shell::end_on_signal);
    shell::release_midi = midi::release_midi;
    platform::run_on_virtual_pc("qdl55", shell::editor_main, &platform::midi_interface);
}
