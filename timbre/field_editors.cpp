// The keys that change a value, and the editors that wrap them around a field.
#include "midi/midi_commands.h"
#include "midi/midi_state.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace timbre {

namespace {


// The edit cycle every field editor shares; cells and the field's text differ.
template <typename Text>
void edit_cycle(int x, int y, int position, int max, int min, int cells, Text text) {
    platform::setcolor(editing_colour());
    if (!shell::colour_mode()) platform::outtextxy(x - 8, y, "\xAF");
    do {
        shell::field_print(cells, x, y, "%s", text().c_str());
    } while (read_edit_key(position, max, min) != 13);
    if (!shell::colour_mode()) shell::field_erase(x - 8, y, 1);
    platform::setcolor(value_colour());
    shell::field_print(cells, x, y, "%s", text().c_str());
}

}  // namespace

void auto_send_parameter(int position) {
    if (midi::auto_send == '1') midi::send_parameter(midi::midi_part, position);
}

void auto_send_timbre() {
    if (midi::auto_send == '1') midi::send_timbre_to_part(midi::midi_part);
}

int read_edit_key(int position, int max, int min) {
    platform::flush_keyboard();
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

void edit_number_field(int x, int y, int position, int bias, int max, int min) {
    Field f = field_at(position);
    f.shown = Shown::number;
    f.bias = bias;
    edit_cycle(x, y, position, max, min, 3, [&] { return field_text(f, current_timbre); });
}

void edit_table_field(int x, int y, int position, int max, int min) {
    const Field& f = field_at(position);
    edit_cycle(x, y, position, max, min, 3, [&] { return field_text(f, current_timbre); });
}

void edit_waveform_field(int x, int y, int position, int max, int min) {
    const Field& f = field_at(position);
    edit_cycle(x, y, position, max, min, 11, [&] { return field_text(f, current_timbre); });
}

void edit_bar_field(int x, int y, int position, int divisor, int max, int min) {
    Field f = field_at(position);
    f.bias = divisor;
    edit_cycle(x, y, position, max, min, 16, [&] { return field_text(f, current_timbre); });
}

}  // namespace timbre
