// The value panel beside the main screen's labels, and the envelope graph.
#include <cstring>

#include "platform/dos/dos_file.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"
#include "tones/tones.h"

namespace timbre {

namespace {

using shell::screen_x;
using shell::screen_y;

constexpr long tone_record_bytes = static_cast<long>(tones::text_bytes);
// From the end of a name to its type.
constexpr long names_to_types_gap = tones::types_offset - tones::names_offset - tone_record_bytes;

// A name from a card byte the module or a file sent could hold a path
// separator or end early; such a name cannot be a tone file.
bool usable_file_name(const std::string& name) {
    return name.find('/') == std::string::npos && std::strlen(name.c_str()) == name.size();
}

// Name and type of the timbre's tone, 12 characters each; false when there is
// no tone file for its card.
bool look_up_tone(char (&name)[13], char (&type)[13]) {
    std::memset(name, ' ', 12);
    std::memset(type, ' ', 12);
    name[12] = type[12] = '\0';
    const std::string file_name = tone_file_name(current_timbre[pos::tone_card]);
    if (!usable_file_name(file_name)) return false;
    platform::DosFile file = platform::dos_open(file_name, platform::OpenMode::read);
    if (!file) return false;
    if (file.seek(tones::names_offset + tone_record_bytes * current_timbre[pos::tone_number], platform::SeekFrom::start) >= 0) {
        file.read(name, 12);
        if (file.seek(names_to_types_gap, platform::SeekFrom::current) >= 0) file.read(type, 12);
    }
    return true;
}

void print_field(const Field& f, int cells) {
    shell::field_print(cells, screen_x(f.x), screen_y(f.y), "%s", field_text(f, current_timbre, Layout::panel).c_str());
}

int panel_cells(const Field& f) {
    switch (f.shown) {
    case Shown::name: return 12;
    case Shown::waveform: return 11;
    case Shown::bar: return 16;
    default: return 3;
    }
}

}  // namespace

void draw_timbre_values() {
    platform::setcolor(value_colour());
    const Field& name = field_at(pos::name);
    const Field& card = field_at(pos::tone_card);
    print_field(name, 12);
    shell::field_erase(screen_x(card.x), screen_y(card.y), 2);
    platform::outtextxy(screen_x(card.x), screen_y(card.y), field_text(card, current_timbre).c_str());
    print_field(field_at(pos::tone_number), 3);

    char tone_name[13], tone_type[13];
    if (!look_up_tone(tone_name, tone_type)) shell::message_box(5);
    shell::field_print(12, screen_x(120), screen_y(55), "%s", tone_name);
    shell::field_print(12, screen_x(280), screen_y(55), "%s", tone_type);

    for (const Field& f : fields) {
        if (f.box == Box::name_tone || f.box == Box::envelope) continue;
        print_field(f, panel_cells(f));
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
    for (int i = 0; i < 4; ++i) lineto(screen_x(38 * (i + 1)), screen_y(116 - 7 * current_timbre[static_cast<std::size_t>(points[i])]));

    setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

}  // namespace timbre
