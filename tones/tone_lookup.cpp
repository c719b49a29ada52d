// One tone's name and type, read straight from its tone file for the value panel.
#include <cstring>

#include "platform/dos/dos_file.h"
#include "tones/tone_format.h"

namespace tones {

namespace {

// From the end of a name to its type.
constexpr long names_to_types_gap = types_offset - names_offset - static_cast<long>(text_bytes);

}  // namespace

std::array<char, 10> card_tone_file(uint8_t card) {
    // A card byte from a file or the module can wrap to no character at all:
    // that names no file, where an empty typed card names tone.dat.
    const char character = static_cast<char>(48 + card);
    if (character == '\0') return {};
    const std::array<char, 10> file_name = tone_file_name(character);
    if (!platform::in_current_directory(file_name.data())) return {};
    return file_name;
}

bool read_tone_entry(uint8_t card, uint8_t tone, ToneText& name, ToneText& type) {
    std::memset(name.data(), ' ', text_bytes);
    std::memset(type.data(), ' ', text_bytes);
    name[text_bytes] = type[text_bytes] = '\0';
    const std::array<char, 10> file_name = card_tone_file(card);
    if (file_name[0] == '\0') return false;
    platform::DosFile file = platform::dos_open(file_name.data(), platform::OpenMode::read);
    if (!file) return false;
    if (file.seek(names_offset + static_cast<long>(text_bytes) * tone, platform::SeekFrom::start) >= 0) {
        file.read(name.data(), text_bytes);
        if (file.seek(names_to_types_gap, platform::SeekFrom::current) >= 0) file.read(type.data(), text_bytes);
    }
    return true;
}

}  // namespace tones
