// The keys that change a value, and the editor that wraps them around a field.
#include "midi/midi_link.h"
#include "midi/midi_state.h"
#include "platform/dos/console.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace timbre {

void auto_send_parameter(int position) {
    if (midi::auto_send == midi::AutoSend::on) midi::send_parameter(midi::midi_part, position);
}

// As the MIDI menu's send: a link that did not open ends the program with
// the interface's message.
void auto_send_timbre() {
    if (midi::auto_send != midi::AutoSend::on || midi::send_timbre_to_part(midi::midi_part)) return;
    shell::message_box(shell::message::midi_interface_error);
    shell::fatal_exit();
}

int read_edit_key(int position, int min, int max) {
    platform::console::flush_keyboard();
    const uint16_t key = shell::read_key();
    const uint8_t c = platform::key_char(key);
    uint8_t& byte = current_timbre[static_cast<std::size_t>(position)];
    if (c == '+') {
        if (byte < max) ++byte;
    } else if (c == '-') {
        if (byte > min) --byte;
    } else if (c == 0 && platform::key_scan(key) == platform::scan::f1) {
        shell::show_help();
        platform::setcolor(editing_colour());
    }
    auto_send_parameter(position);
    return c;
}

void edit_field(const Field& field) {
    const int x = shell::screen_x(field.x), y = shell::screen_y(field.y);
    const int cells = value_cells(field);
    platform::setcolor(editing_colour());
    if (!shell::colour_mode()) platform::outtextxy(x - 8, y, "\xAF");
    do {
        shell::field_print(cells, x, y, "%s", field_text(field, current_timbre).c_str());
    } while (read_edit_key(field.position, field.min, field.max) != 13);
    if (!shell::colour_mode()) shell::field_erase(x - 8, y, 1);
    platform::setcolor(value_colour());
    shell::field_print(cells, x, y, "%s", field_text(field, current_timbre).c_str());
}

}  // namespace timbre
