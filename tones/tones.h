// Tone name files: a 12-character name and type for each of the 128 tones of
// the internal memory (tone0.dat) or of a tone card (tone1.dat ... tone9.dat).
#pragma once

#include <array>

#include "tones/tone_format.h"

namespace tones {

// The tables of the tone file last chosen or created, with the editor's edits.
extern ToneTable tone_names;
extern ToneTable tone_types;
// "toneX.dat" as last chosen or created; empty at start.
extern std::array<char, 10> chosen_tone_file;

// Asks for a card and reads its tone file into the tables: 0, or 1 when the
// file cannot be opened (message tone_file_not_found; the tables are unchanged).
int choose_tone_card();
// Writes both tables into chosen_tone_file from offset 7 on; false when the
// file cannot be opened or written. command: the menu command, as the
// history names it.
bool write_tone_tables(const char* command);

void show_tone_list();
void edit_tone_file();
void add_tone_file();

// The Tones menu's "Tone list" and "Edit tone file": the card choice first.
void tone_list_command();
void edit_tone_file_command();

}  // namespace tones
