// The MIDI menu's commands and the transfers behind them, with the link opened
// around each and failures told on the screen.
#pragma once

#include "midi/midi_link.h"

namespace midi {

// Opens the link, or ends the program with the interface's message.
void start_midi_link();

// False when the module did not answer in time; the timbre is then as before.
bool read_timbre_from_part(int part);
int ask_part_number(const char* prompt);

void read_timbre_command();
void send_timbre_command();

}  // namespace midi
