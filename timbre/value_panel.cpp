// The value panel beside the main screen's labels, and the envelope graph.
#include "timbre/value_panel.h"

#include "platform/video/graphics.h"
#include "shell/drawing.h"
#include "timbre/timbre_data.h"
#include "tones/tone_format.h"

namespace timbre {

namespace {

using shell::screen_x;
using shell::screen_y;

void print_field(const Field& f) {
    shell::field_print(value_cells(f), screen_x(f.x), screen_y(f.y), "%s",
                       field_text(f, current_timbre, Layout::panel).c_str());
}

}  // namespace

void draw_timbre_values(ToneFileMissing tone_file_missing) {
    platform::setcolor(value_colour());
    const Field& name = field_at(pos::name);
    const Field& card = field_at(pos::tone_card);
    print_field(name);
    shell::field_erase(screen_x(card.x), screen_y(card.y), 2);
    platform::outtextxy(screen_x(card.x), screen_y(card.y), field_text(card, current_timbre).c_str());
    print_field(field_at(pos::tone_number));

    tones::ToneText tone_name, tone_type;
    const uint8_t card_byte = current_timbre[pos::tone_card];
    if (!tones::read_tone_entry(card_byte, current_timbre[pos::tone_number], tone_name, tone_type))
        if (tone_file_missing) tone_file_missing(tones::card_tone_file(card_byte).data());
    shell::field_print(12, screen_x(120), screen_y(55), "%s", tone_name.data());
    shell::field_print(12, screen_x(280), screen_y(55), "%s", tone_type.data());

    for (const Field& f : fields) {
        if (f.box == Box::name_tone || f.box == Box::envelope) continue;
        print_field(f);
    }
}

void draw_envelope_graph() {
    using namespace platform;
    const bool colour = shell::colour_mode();
    setcolor(colour ? 3 : 1);
    setviewport(screen_x(401), screen_y(70), screen_x(634), screen_y(224), 1);
    clearviewport();
    if (colour) {
        setfillstyle(fill::solid, 7);
        bar(0, 0, 231, 160);
    }
    rectangle(screen_x(20), screen_y(20), screen_x(210), screen_y(140));
    line(screen_x(20), screen_y(80), screen_x(210), screen_y(80));

    setcolor(colour ? 2 : 1);
    for (int i = 1; i <= 4; ++i) line(screen_x(20 + 38 * i), screen_y(21), screen_x(20 + 38 * i), screen_y(139));
    for (int i = 1; i <= 7; ++i) line(screen_x(22), screen_y(80 + 7 * i), screen_x(208), screen_y(80 + 7 * i));
    for (int i = 1; i <= 7; ++i) line(screen_x(22), screen_y(80 - 7 * i), screen_x(208), screen_y(80 - 7 * i));

    setviewport(screen_x(421), screen_y(90), screen_x(613), screen_y(204), 1);
    setcolor(colour ? 4 : 1);
    moveto(screen_x(0), screen_y(60));
    const int points[4] = {pos::env_attack, pos::env_decay, pos::env_sustain, pos::env_release};
    for (int i = 0; i < 4; ++i)
        lineto(screen_x(38 * (i + 1)), screen_y(116 - 7 * current_timbre[static_cast<std::size_t>(points[i])]));

    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

}  // namespace timbre
