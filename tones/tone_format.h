// The tone file: its layout as bytes, its name, and reading one tone from it.
// Needs neither the screen nor the Tones menu, so that the value panel can
// name the current tone without them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tones {

constexpr int tone_count = 128;
constexpr std::size_t text_bytes = 12;
// The header is left alone when a file is rewritten; files we create get this one.
constexpr std::array<uint8_t, 7> created_header{};
constexpr long names_offset = 7;
constexpr long types_offset = names_offset + tone_count * static_cast<long>(text_bytes);  // 1543
constexpr long file_bytes = types_offset + tone_count * static_cast<long>(text_bytes);    // 3079
constexpr std::size_t body_bytes = static_cast<std::size_t>(file_bytes - names_offset);   // 3072

// One name or type: 12 bytes of text and a NUL that is always there.
using ToneText = std::array<char, text_bytes + 1>;
using ToneTable = std::array<ToneText, tone_count>;

// Everything from offset 7 on: names of tones 1..128, then their types.
std::array<uint8_t, body_bytes> encode_body(const ToneTable& names, const ToneTable& types);
// Fills both tables from the bytes after the header. A short file leaves the
// entries it does not reach empty, never with another card's names.
void decode_body(std::span<const uint8_t> body, ToneTable& names, ToneTable& types);
// Placeholder tables for the internal tones, "TONE 1" ... "TONE 128" of type
// "INTERNAL", in the form the line input gives them.
void neutral_tables(ToneTable& names, ToneTable& types);

// "tone" + card + ".dat": '0' for the internal tones, '1' ... '9' for the
// cards, or any other character a user types or a card byte gives; a zero
// character (nothing typed) gives "tone.dat".
std::array<char, 10> tone_file_name(char card);

// The tone file of a timbre's card byte, whose card character is 48 + card;
// empty when the byte names no file in the current directory.
std::array<char, 10> card_tone_file(uint8_t card);

// The name and type of one tone straight from the tone file of a timbre's
// card byte, without the tables: 12 blanks each where the file does not
// reach. False when that file cannot be opened or the byte names no file.
bool read_tone_entry(uint8_t card, uint8_t tone, ToneText& name, ToneText& type);

}  // namespace tones
