// The MIDI menu's commands and the transfers behind them and auto-send, with
// the link opened around each and failures told on the screen.
#pragma once

namespace midi {

void start_midi_link();
// False when the module did not answer in time; the timbre is then as before.
bool read_timbre_from_part(int part);
void send_timbre_to_part(int part);
int send_parameter(int part, int offset);
int ask_part_number(const char* prompt);

void read_timbre_command();
void send_timbre_command();

}  // namespace midi
