// The MIDI menu's commands: the link opened around each, the part asked for
// on the screen, the timbre read drawn.
#include "midi/midi_commands.h"

#include <cstdlib>

#include "library/library_state.h"
#include "midi/midi_link.h"
#include "midi/midi_state.h"
#include "midi/timbre_transfer.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace midi {

namespace {

// A link that did not open: the interface's message, then the end.
[[noreturn]] void midi_interface_failed() {
    shell::message_box(shell::message::midi_interface_error);
    shell::fatal_exit();
}

}  // namespace

void start_midi_link() {
    if (!open_midi_link()) midi_interface_failed();
}

bool read_timbre_from_part(int part) {
    start_midi_link();
    const bool answered = read_part_timbre(part, timbre::current_timbre);
    if (answered) library::timbre_name[0] = '\0';
    close_midi_link();
    return answered;
}

int ask_part_number(const char* prompt) {
    using shell::screen_x;
    using shell::screen_y;
    char text[2];
    shell::prompt_line(prompt, 500, text, 1);
    shell::popup_close(screen_x(300), screen_y(50));
    const int part = std::atoi(text);
    if (part < 1 || part > 6) {
        shell::message_box(shell::message::part_out_of_range);
        return 0;
    }
    return part;
}

void read_timbre_command() {
    const int part = ask_part_number("Read timbre from part:");
    if (part == 0) return;
    midi_part = part;
    if (!read_timbre_from_part(midi_part)) {
        shell::message_box(shell::message::no_module_answer);
        return;
    }
    timbre::draw_timbre_values();
    timbre::draw_envelope_graph();
}

void send_timbre_command() {
    const int part = ask_part_number("Send timbre to part:");
    if (part == 0) return;
    midi_part = part;
    if (!send_timbre_to_part(midi_part)) midi_interface_failed();
}

}  // namespace midi
