// The link as the editor's edits use it: opened or the program ends with the
// interface's message, and the current timbre sent whole or one parameter.
#pragma once

namespace midi {

void start_midi_link();
void send_timbre_to_part(int part);
int send_parameter(int part, int offset);

}  // namespace midi
