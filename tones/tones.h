// Tone name files: a 12-character name and type for each of the 128 tones of
// the internal memory (tone0.dat) or of a tone card (tone1.dat ... tone9.dat).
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
constexpr long types_offset = names_offset + tone_count * static_cast<long>(text_bytes);   // 1543
constexpr long file_bytes = types_offset + tone_count * static_cast<long>(text_bytes);     // 3079
constexpr std::size_t body_bytes = static_cast<std::size_t>(file_bytes - names_offset);    // 3072

// One name or type: 12 bytes of text and a NUL that is always there.
using ToneText = std::array<char, text_bytes + 1>;
using ToneTable = std::array<ToneText, tone_count>;

// The tables of the tone file last chosen or created, with the editor's edits.
extern ToneTable tone_names;
extern ToneTable tone_types;
// "toneX.dat" as last chosen or created; empty at start.
extern std::array<char, 10> chosen_tone_file;

// --- the file layout, without any screen or file access ---

// Everything from offset 7 on: names of tones 1..128, then their types.
std::array<uint8_t, body_bytes> encode_body(const ToneTable& names, const ToneTable& types);
// Fills both tables from the bytes after the header. A short file leaves the
// entries it does not reach empty, never with another card's names.
void decode_body(std::span<const uint8_t> body, ToneTable& names, ToneTable& types);
// Placeholder tables for the internal tones, "TONE 1" ... "TONE 128" of type
// "INTERNAL", in the form the line input gives them.
void neutral_tables(ToneTable& names, ToneTable& types);

// --- the commands ---

// "tone" + card character + ".dat"; an empty card gives "tone.dat".
std::array<char, 10> tone_file_for_card(const char* card);
// Asks for a card and reads its tone file into the tables: 0, or 1 when the
// file cannot be opened (message 5; the tables are unchanged).
int choose_tone_card();
// Writes both tables into chosen_tone_file from offset 7 on; false when the
// file cannot be opened or written.
bool write_tone_tables();

void show_tone_list();
void edit_tone_file();
void add_tone_file();

// The Tones menu's "Tone list" and "Edit tone file": the card choice first.
void tone_list_command();
void edit_tone_file_command();

}  // namespace tones
