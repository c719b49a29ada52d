// The MIDI menu's commands and the transfers auto-send makes: the link opened
// around each, the part asked for on the screen.
#include "midi/midi_commands.h"

#include <cstdlib>

#include "library/library_state.h"
#include "midi/exclusive.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace midi {

void start_midi_link() {
    if (!open_midi_link()) {
        shell::message_box(shell::message::midi_interface_error);
        shell::fatal_exit();
    }
}

bool read_timbre_from_part(int part) {
    start_midi_link();
    const bool answered = read_part_timbre(part, timbre::current_timbre);
    if (answered) library::timbre_name[0] = '\0';
    close_midi_link();
    return answered;
}

void send_timbre_to_part(int part) {
    start_midi_link();
    send_part_timbre(part, timbre::current_timbre);
    close_midi_link();
}

int send_parameter(int part, int offset) {
    mpu_clear_buffer();
    int result = 0;
    for (uint8_t b : parameter_data_set(part, offset, timbre::current_timbre[static_cast<std::size_t>(offset)]))
        result = mpu_put_byte(b);
    return result;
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
    send_timbre_to_part(midi_part);
}

}  // namespace midi
