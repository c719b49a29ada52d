#include <cstdio>
#include <string_view>

#include "midi/timbre_transfer.h"
#include "platform/frontend/start_up.h"
#include "platform/machine/host_file.h"
#include "platform/machine/termination.h"
#include "platform/pc/midi_device.h"
#include "platform/pc/video_device.h"
#include "editor/main_program.h"
#include "shell/shell.h"

namespace {

// The editor itself takes no arguments; these answer and end before it starts.
int answer_arguments(int argc, char** argv) {
    const std::string_view first = argv[1];
    const bool help = first == "-h" || first == "--help";
    const bool known = help || first == "--version";
    if (argc == 2 && first == "--version") {
        std::printf("qdl55 %s\n", QDL55_VERSION);
        return 0;
    }
    if (argc == 2 && help) {
        std::printf(
            "Usage: qdl55 [-h | --help | --version]\n"
            "The full-screen timbre editor and librarian. It works in the current folder\n"
            "and takes no other arguments; the QDL55_* machine settings choose the screen,\n"
            "the video adapter and the MIDI connection (see qdl55(1)). qdl55-start runs it\n"
            "in a work folder of its own.\n");
        return 0;
    }
    std::fprintf(stderr, "qdl55: unknown argument \"%s\" (see qdl55 --help)\n", known ? argv[2] : argv[1]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream must not become
    // the signal descriptor, a library or the MIDI device.
    platform::make_standard_streams_valid();
    if (argc > 1) return answer_arguments(argc, argv);
    // Before any thread starts, so that all of them leave the signals to one.
    platform::hold_termination_signals(platform::SignalEnding::at_safe_point, shell::end_on_signal);
    shell::release_midi = midi::release_midi;
    platform::run_on_virtual_pc({.program = "qdl55", .video = &platform::video_device, .midi = &platform::midi_device},
                                editor::editor_main);
}
