// Any byte stream through the MIDI message assembler: every message it gives
// starts with a status byte and is as long as that status says.
#include "platform/midi/midi_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::MidiAssembler assembler([](const std::vector<uint8_t>& m) {
        if (m.empty() || m[0] < 0x80) __builtin_trap();
        if (m[0] == 0xF0) {
            for (std::size_t i = 1; i + 1 < m.size(); ++i)
                if (m[i] >= 0x80) __builtin_trap();  // an exclusive holds data bytes only
            if (m.size() > 1 && m.back() >= 0x80 && m.back() != 0xF7) __builtin_trap();
            return;
        }
        if (m.size() != 1 + platform::midi_data_length(m[0])) __builtin_trap();
        for (std::size_t i = 1; i < m.size(); ++i)
            if (m[i] >= 0x80) __builtin_trap();
    });
    for (std::size_t i = 0; i < size; ++i) assembler.feed(data[i]);
    return 0;
}
