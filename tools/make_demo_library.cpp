// Writes the demo library the work folder starts with: a few named timbres of
// the internal tones, every value inside its field's limits.
// Usage: make_demo_library OUTPUT
#include <cstdio>
#include <cstring>

#include "library/library_file.h"
#include "timbre/timbre_data.h"

namespace {

namespace pos = timbre::pos;

struct DemoTimbre {
    const char* name;  // as the "Timbre name:" prompt leaves it: 12 characters or fewer
    int tone_number;
    int level;
    int attack, decay, sustain, release;
    int waveform, vibrato_rate, vibrato_depth;
};

// Not in name order, so that Library sort has something to do.
constexpr DemoTimbre demo_timbres[] = {
    {"PIANO", 0, 110, 1, 9, 6, 8, 1, 20, 0},   {"STRINGS", 48, 96, 9, 4, 13, 11, 1, 24, 4},
    {"BRASS", 61, 100, 4, 6, 12, 5, 0, 28, 3}, {"ORGAN", 16, 90, 1, 1, 15, 2, 1, 32, 6},
    {"BASS", 32, 120, 1, 7, 9, 3, 0, 0, 0},    {"FLUTE SOLO 1", 73, 85, 6, 5, 12, 7, 1, 22, 5},
};

timbre::TimbreData make_block(const DemoTimbre& t) {
    timbre::TimbreData block;
    // Every field at its neutral setting: zero where the value is biased.
    for (const timbre::Field& f : timbre::fields) {
        int value = f.min;
        if (f.shown == timbre::Shown::number) value = f.bias > f.min ? f.bias : f.min;
        if (f.shown == timbre::Shown::bender_table) value = 12;  // -2
        if (f.shown == timbre::Shown::pitch_table) value = 14;   // 0
        block[static_cast<std::size_t>(f.position)] = static_cast<uint8_t>(value);
    }
    block[pos::bender_upper] = 2;
    block[pos::tone_card] = 0;
    block[pos::tone_number] = static_cast<uint8_t>(t.tone_number);
    block[pos::level] = static_cast<uint8_t>(t.level);
    block[pos::env_attack] = static_cast<uint8_t>(t.attack);
    block[pos::env_decay] = static_cast<uint8_t>(t.decay);
    block[pos::env_sustain] = static_cast<uint8_t>(t.sustain);
    block[pos::env_release] = static_cast<uint8_t>(t.release);
    block[pos::vibrato_waveform] = static_cast<uint8_t>(t.waveform);
    block[pos::vibrato_rate] = static_cast<uint8_t>(t.vibrato_rate);
    block[pos::vibrato_depth] = static_cast<uint8_t>(t.vibrato_depth);

    char coded[13];
    std::snprintf(coded, sizeof coded, "%-12s", t.name);
    timbre::encode_timbre_name(block, coded);
    return block;
}

// The entry name as the line input hands it over: blanks up to the 10th byte,
// then zero bytes.
void entry_name(const char* name, char (&entry)[13]) {
    std::memset(entry, 0, sizeof entry);
    std::memset(entry, ' ', 10);
    std::memcpy(entry, name, std::strlen(name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo_library OUTPUT\n", stderr);
        return 2;
    }
    platform::DosFile file = platform::dos_create(argv[1]);
    if (!file) {
        std::fprintf(stderr, "make_demo_library: cannot create %s\n", argv[1]);
        return 1;
    }
    long k = 0;
    for (const DemoTimbre& t : demo_timbres) {
        char name[13];
        entry_name(t.name, name);
        if (!library::write_record_at(file, k++, library::make_record(name, make_block(t)))) {
            std::fprintf(stderr, "make_demo_library: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    return file.close() ? 0 : 1;
}
