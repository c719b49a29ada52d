#include "midi/exclusive.h"
#include "platform/platform.h"
#include "shell/main_program.h"
#include "shell/shell.h"

int main() {
    shell::release_midi = midi::release_midi;
    platform::run_on_virtual_pc("qdl55", shell::editor_main, platform::Expansion::midi_interface);
}
