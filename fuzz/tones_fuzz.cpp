// A tone file of any bytes: the card choice reads it, the list shows it and
// the value panel looks the timbre's tone up in it. Bytes 0..2: the card
// typed at the prompt, the timbre's tone number, how many list keys follow.
#include <string>

#include "fuzz/fuzz_machine.h"
#include "platform/input/keyboard.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"
#include "tones/tones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    fuzz::open_screen();
    const uint8_t card = data[0] % 10;
    const std::size_t key_count = std::min<std::size_t>(data[2] % 8, size - 3);
    std::vector<uint16_t> keys = {*platform::key_for_char(static_cast<char>('0' + card)),
                                  platform::make_key(platform::scan::enter, 13)};
    for (std::size_t i = 0; i < key_count; ++i) keys.push_back(fuzz::key_for_byte(data[3 + i]));
    const std::string name = "tone" + std::to_string(card) + ".dat";
    fuzz::write_file(name, data + 3 + key_count, size - 3 - key_count);

    fuzz::feed_keys(keys);
    tones::tone_list_command();
    for (const auto* table : {&tones::tone_names, &tones::tone_types})
        for (const auto& text : *table)
            if (text[tones::text_bytes] != '\0') __builtin_trap();

    timbre::current_timbre[timbre::pos::tone_card] = card;
    timbre::current_timbre[timbre::pos::tone_number] = data[1];
    fuzz::feed_keys({});
    timbre::draw_timbre_values();
    return 0;
}
