// The timbre parameter block: 50 bytes in the sound module's own order and
// coding, and the tables that show them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace timbre {

struct TimbreData {
    std::array<uint8_t, 50> bytes{};
    uint8_t& operator[](std::size_t position) { return bytes[position]; }
    uint8_t operator[](std::size_t position) const { return bytes[position]; }
};
static_assert(sizeof(TimbreData) == 50);

extern TimbreData current_timbre;

// Byte positions, which are also the module's parameter numbers.
namespace pos {
constexpr int name = 0;  // 24 nibbles
constexpr int tone_card = 24, tone_number = 25, level = 26, velocity_sens = 27, level_after_sens = 28;
constexpr int env_attack = 29, env_decay = 30, env_sustain = 31, env_release = 32;
constexpr int pitch_coarse = 33, pitch_fine = 34, bender_lower = 35, bender_upper = 36;
constexpr int pitch_channel_after = 37, pitch_poly_after = 38, auto_bend_depth = 39, auto_bend_rate = 40;
constexpr int detune_depth = 41, vibrato_rate = 42, vibrato_waveform = 43, vibrato_depth = 44;
constexpr int vibrato_delay = 45, vibrato_rise = 46, vibrato_mod_depth = 47, vibrato_channel_after = 48;
constexpr int vibrato_poly_after = 49;
}  // namespace pos

constexpr std::array<int8_t, 16> bender_lower_values = {-36, -24, -12, -11, -10, -9, -8, -7,
                                                        -6,  -5,  -4,  -3,  -2,  -1, 0,  0};

constexpr std::array<int8_t, 28> pitch_sens_values = {-36, -24, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1,
                                                      0,   1,   2,   3,   4,   5,  6,  7,  8,  9,  10, 11, 12, 12};

constexpr std::array<const char*, 11> waveform_names = {"Triangular", "Sine",    "Square",  "Saw Up",
                                                        "Saw Down",   "Trill 1", "Trill 2", "Random1",
                                                        "Random2",    "Random3", "Random4"};

// Shown for a stored value that none of the tables has an entry for.
constexpr const char* unknown_value = "???";

// How a field shows its byte.
enum class Shown {
    name,          // 24 nibbles, 12 characters
    card,          // "I" or one digit
    number,        // byte minus the bias
    bender_table,  // bender_lower_values[byte]
    pitch_table,   // pitch_sens_values[byte]
    waveform,      // waveform_names[byte]
    bar,           // (byte + 1) / divisor cells of shade
    envelope,      // a point of the envelope graph
};

enum class Box { name_tone, level, envelope, pitch, vibrato };

// One field of the block: the module's parameter map, the screen's labels and
// the editor's limits in one place.
struct Field {
    int position;
    const char* name;
    const char* label;  // the main screen's label for it
    Box box;
    int min;
    int max;
    Shown shown;
    int bias;     // numbers: shown as the byte minus this
    int divisor;  // bars: values per cell of shade; 1 elsewhere
    int x, y;     // design position of its value (the marker for envelope points)
};

// In the order the value panel draws them, which is also the order in which
// each box walks its fields.
// clang-format off
constexpr std::array<Field, 27> fields = {{
    {pos::name, "name_nibbles", "Timbre Name:", Box::name_tone, 0, 15, Shown::name, 0, 1, 120, 40},
    {pos::tone_card, "tone_card", "Tone   -                    Type:", Box::name_tone, 0, 9, Shown::card, 0, 1, 53, 55},
    {pos::tone_number, "tone_number", "Tone   -                    Type:", Box::name_tone, 0, 127, Shown::number, -1, 1, 80, 55},
    {pos::level, "level", "Timbre Level:", Box::level, 0, 127, Shown::number, 0, 1, 165, 93},
    {pos::velocity_sens, "velocity_sens", "Velocity Sensitiv.:", Box::level, 1, 15, Shown::number, 8, 1, 165, 108},
    {pos::level_after_sens, "level_after_sens", "Ch. After. Sens.:", Box::level, 1, 15, Shown::number, 8, 1, 340, 108},
    {pos::pitch_coarse, "pitch_coarse", "Pitch Shift Coarse:", Box::pitch, 8, 56, Shown::number, 32, 1, 165, 153},
    {pos::pitch_fine, "pitch_fine", "Pitch Shift Fine:", Box::pitch, 14, 114, Shown::number, 64, 1, 340, 165},
    {pos::bender_lower, "bender_lower", "Bender Range Lower:", Box::pitch, 0, 15, Shown::bender_table, 0, 1, 165, 165},
    {pos::bender_upper, "bender_upper", "Bender Range Upr:", Box::pitch, 0, 12, Shown::number, 0, 1, 340, 180},
    {pos::pitch_channel_after, "pitch_channel_after", "Chann. After Sens.:", Box::pitch, 0, 27, Shown::pitch_table, 0, 1, 165, 180},
    {pos::pitch_poly_after, "pitch_poly_after", "Poly After Sens.:", Box::pitch, 0, 27, Shown::pitch_table, 0, 1, 340, 195},
    {pos::auto_bend_depth, "auto_bend_depth", "Auto Bend Depth   :", Box::pitch, 0, 27, Shown::pitch_table, 0, 1, 165, 195},
    {pos::auto_bend_rate, "auto_bend_rate", "Auto Bend Rate  :", Box::pitch, 0, 15, Shown::number, 0, 1, 340, 210},
    {pos::detune_depth, "detune_depth", "Detune Depth      :", Box::pitch, 0, 15, Shown::number, 0, 1, 165, 210},
    {pos::vibrato_waveform, "vibrato_waveform", "Waveform  :", Box::vibrato, 0, 10, Shown::waveform, 0, 1, 105, 285},
    {pos::vibrato_rise, "vibrato_rise", "Rise Time     :", Box::vibrato, 0, 15, Shown::bar, 0, 1, 440, 285},
    {pos::vibrato_rate, "vibrato_rate", "Rate      :", Box::vibrato, 0, 63, Shown::bar, 0, 4, 105, 300},
    {pos::vibrato_mod_depth, "vibrato_mod_depth", "Modul. Depth  :", Box::vibrato, 0, 15, Shown::bar, 0, 1, 440, 300},
    {pos::vibrato_depth, "vibrato_depth", "Depth     :", Box::vibrato, 0, 15, Shown::bar, 0, 1, 105, 315},
    {pos::vibrato_channel_after, "vibrato_channel_after", "Ch. After Sens:", Box::vibrato, 0, 15, Shown::bar, 0, 1, 440, 315},
    {pos::vibrato_delay, "vibrato_delay", "Delay Time:", Box::vibrato, 0, 15, Shown::bar, 0, 1, 105, 330},
    {pos::vibrato_poly_after, "vibrato_poly_after", "Poly After Sens:", Box::vibrato, 0, 15, Shown::bar, 0, 1, 440, 330},
    {pos::env_attack, "env_attack", "A", Box::envelope, 1, 15, Shown::envelope, 0, 1, 460, 40},
    {pos::env_decay, "env_decay", "D", Box::envelope, 1, 15, Shown::envelope, 0, 1, 500, 40},
    {pos::env_sustain, "env_sustain", "S", Box::envelope, 1, 15, Shown::envelope, 0, 1, 540, 40},
    {pos::env_release, "env_release", "R", Box::envelope, 1, 15, Shown::envelope, 0, 1, 580, 40},
}};
// clang-format on

// The field a byte position belongs to (positions 0..23 all belong to the name).
const Field& field_at(int position);

// The character cells a field's value takes, in the panel and while it is edited.
constexpr int value_cells(const Field& field) {
    switch (field.shown) {
    case Shown::name: return 12;
    case Shown::waveform: return 11;
    case Shown::bar: return 16;
    default: return 3;
    }
}

// The 12 characters of the timbre name, NUL-terminated (13 bytes).
std::array<char, 13> decode_timbre_name(const TimbreData& block);
void encode_timbre_name(TimbreData& block, const char* text);  // all 12 characters coded
// A name as it is typed: its first 12 characters, blanks after a shorter one.
void set_timbre_name(TimbreData& block, std::string_view name);

int shown_number(uint8_t value, int bias);
// 16 cells of shade; an overlong bar (more than 16 cells) is 16 full blocks.
std::array<char, 17> bar_text(uint8_t value, int divisor);

// The panel writes the tone number from the left of its field, the editor
// right-aligned; everything else looks the same in both.
enum class Layout { panel, editor };
// The text of a field as the screen shows it.
std::string field_text(const Field& field, const TimbreData& block, Layout layout = Layout::editor);

}  // namespace timbre
