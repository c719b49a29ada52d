// The five edit boxes of the main screen: each walks its fields in order.
#include <cstdlib>
#include <cstring>

#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace timbre {

namespace {

using shell::screen_x;
using shell::screen_y;

void enter_box(const char* help_tag) {
    shell::modified_mark = '*';
    std::strcpy(shell::help_context, help_tag);
}

// The Level, Pitch and Vibrato boxes: every field of the box, in table order.
void walk_fields(Box box) {
    for (const Field& f : fields)
        if (f.box == box) edit_field(f);
}

// A line input with the mono-mode edit marker beside it.
void marked_input(int design_x, int design_y, char* entry, int max_len) {
    const int x = screen_x(design_x), y = screen_y(design_y);
    platform::setcolor(editing_colour());
    if (!shell::colour_mode()) platform::outtextxy(x - 8, y, "\xAF");
    shell::line_input(design_x, design_y, entry, max_len);
    platform::setcolor(value_colour());
    if (!shell::colour_mode()) shell::field_erase(x - 8, y, 1);
}

}  // namespace

void level_box() {
    enter_box(shell::help_tag::level_box);
    walk_fields(Box::level);
}

void pitch_box() {
    enter_box(shell::help_tag::pitch_box);
    walk_fields(Box::pitch);
}

void vibrato_box() {
    enter_box(shell::help_tag::vibrato_box);
    walk_fields(Box::vibrato);
}

void envelope_box() {
    enter_box(shell::help_tag::envelope_box);
    for (const Field& f : fields) {
        if (f.box != Box::envelope) continue;
        const int x = screen_x(f.x), y = screen_y(f.y);
        int c = 0;
        do {
            platform::setcolor(editing_colour());
            platform::outtextxy(x, y, "\x19");
            c = read_edit_key(f.position, f.min, f.max);
            if (c == '+' || c == '-' || c == 13) draw_envelope_graph();
        } while (c != 13);
        shell::field_erase(x, y, 1);
    }
}

void name_tone_box() {
    enter_box(shell::help_tag::name_tone_box);

    char entry[13];
    marked_input(120, 40, entry, 12);
    encode_timbre_name(current_timbre, entry);
    shell::field_print(12, screen_x(120), screen_y(40), "%s", entry);
    auto_send_timbre();

    char card[2];
    marked_input(53, 55, card, 1);
    current_timbre[pos::tone_card] = card[0] == 'I' ? 0 : static_cast<uint8_t>(std::atoi(card));
    shell::field_print(1, screen_x(53), screen_y(55), "%s",
                       field_text(field_at(pos::tone_card), current_timbre).c_str());

    platform::setcolor(editing_colour());
    edit_field(field_at(pos::tone_number));

    draw_timbre_values();
}

}  // namespace timbre
