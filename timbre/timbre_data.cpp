#include "timbre/timbre_data.h"

#include <cstdio>

namespace timbre {

TimbreData current_timbre;

const Field& field_at(int position) {
    if (position < 24) return fields[0];
    for (const Field& f : fields)
        if (f.position == position) return f;
    return fields[0];
}

std::array<char, 13> decode_timbre_name(const TimbreData& block) {
    std::array<char, 13> name{};
    for (std::size_t k = 0; k < 12; ++k) name[k] = static_cast<char>((16 * block[2 * k + 1] + block[2 * k]) % 256);
    name[12] = '\0';
    return name;
}

void encode_timbre_name(TimbreData& block, const char* text) {
    for (std::size_t k = 0; k < 12; ++k) {
        const auto c = static_cast<uint8_t>(text[k]);
        block[2 * k] = c & 0x0F;
        block[2 * k + 1] = c >> 4;
    }
}

void set_timbre_name(TimbreData& block, std::string_view name) {
    std::string padded(name.substr(0, 12));
    padded.resize(12, ' ');
    encode_timbre_name(block, padded.c_str());
}

int shown_number(uint8_t value, int bias) { return static_cast<int>(value) - bias; }

std::array<char, 17> bar_text(uint8_t value, int divisor) {
    std::array<char, 17> bar{};
    const int cells = (value + 1) / divisor;
    // More cells than the bar holds only comes from files or the module: full
    // blocks set such a value apart from the longest valid bar.
    const char fill = cells > 16 ? '\xDB' : '\xB2';
    for (int i = 0; i < 16; ++i) bar[static_cast<std::size_t>(i)] = i < cells ? fill : ' ';
    bar[16] = '\0';
    return bar;
}

std::string field_text(const Field& field, const TimbreData& block, Layout layout) {
    const uint8_t value = block[static_cast<std::size_t>(field.position)];
    char text[32];
    auto table_number = [&](auto table) -> std::string {
        if (value >= table.size()) return unknown_value;
        std::snprintf(text, sizeof text, "%3d", table[value]);
        return text;
    };
    switch (field.shown) {
    case Shown::name: return decode_timbre_name(block).data();
    case Shown::card: return value == 0 ? std::string("I") : std::string(1, static_cast<char>(48 + value));
    case Shown::number:
        std::snprintf(text, sizeof text, layout == Layout::panel && field.position == pos::tone_number ? "%d" : "%3d",
                      shown_number(value, field.bias));
        return text;
    case Shown::bender_table: return table_number(bender_lower_values);
    case Shown::pitch_table: return table_number(pitch_sens_values);
    case Shown::waveform: return value < waveform_names.size() ? waveform_names[value] : unknown_value;
    case Shown::bar: return bar_text(value, field.divisor).data();
    case Shown::envelope: std::snprintf(text, sizeof text, "%d", value); return text;
    }
    return {};
}

}  // namespace timbre
